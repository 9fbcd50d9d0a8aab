// The web directory search and the URL discovery.
#include "desktop/discovery.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <cstdlib>
#include <system_error>

#include "framework/app.hpp"
#include "framework/dirs.hpp"
#include "text/text.hpp"
#include "util/file.hpp"

namespace tolvex::desktop {

namespace fs = std::filesystem;

namespace {

// TEST-NET-3: routed like any internet address, so the kernel picks the interface of the default
// route, yet it belongs to nobody.
constexpr const char* kRouteProbeAddress = "203.0.113.1";
constexpr std::uint16_t kRouteProbePort = 9;

// Lets the kernel pick the source address by binding, connecting and then reading the socket's own
// end. Each failing step returns none, and resolve_urls then leaves the LAN URL out.
std::optional<std::string> lan_address() {
  UniqueFd sock{::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)};
  if (!sock.ok()) return std::nullopt;
  sockaddr_in any{};
  any.sin_family = AF_INET;
  // The wildcard address with port 0 leaves both choices to the kernel; the concrete address is
  // only fixed by the connect below.
  any.sin_addr.s_addr = htonl(INADDR_ANY);
  if (::bind(sock.get(), reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0) return std::nullopt;
  sockaddr_in probe{};
  probe.sin_family = AF_INET;
  probe.sin_port = htons(kRouteProbePort);
  ::inet_pton(AF_INET, kRouteProbeAddress, &probe.sin_addr);
  // Connecting a UDP socket only chooses the route and the local address; nothing is sent.
  if (::connect(sock.get(), reinterpret_cast<const sockaddr*>(&probe), sizeof probe) != 0)
    return std::nullopt;
  sockaddr_in local{};
  socklen_t length = sizeof local;
  if (::getsockname(sock.get(), reinterpret_cast<sockaddr*>(&local), &length) != 0) return std::nullopt;
  if ((ntohl(local.sin_addr.s_addr) >> 24) == 127) return std::nullopt;
  char text[INET_ADDRSTRLEN] = {};
  if (::inet_ntop(AF_INET, &local.sin_addr, text, sizeof text) == nullptr) return std::nullopt;
  return std::string(text);
}

// True for a plain file as well as a folder. A file does no harm as a candidate, because it can
// neither contain an index nor be listed, so the search below it returns none.
bool has_metadata(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// stat follows links, so a link to a regular file counts, while a folder named index.html does
// not.
bool holds_index(const fs::path& dir) {
  struct stat st {};
  return ::stat((dir / "index.html").c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

ServerUrls resolve_urls(std::uint16_t port) {
  ServerUrls urls;
  urls.local_url = "http://127.0.0.1:" + std::to_string(port);
  if (auto host = lan_address()) urls.network_url = "http://" + *host + ":" + std::to_string(port);
  return urls;
}

std::string server_urls_line(const ServerUrls& urls) {
  if (urls.network_url)
    return "tolvex LAN server URLs: " + urls.local_url + " (local), " + *urls.network_url + " (LAN)";
  return "tolvex LAN server URL: " + urls.local_url + " (local)";
}

std::vector<fs::path> frontend_dir_candidates(const framework::App& app) {
  std::vector<fs::path> candidates;
  if (const char* value = std::getenv("TOLVEX_WEB_DIST"); value != nullptr && text::is_valid_utf8(value))
    candidates.emplace_back(value);
  if (auto resources = app.resource_dir()) {
    candidates.push_back(*resources);
    candidates.push_back(*resources / "dist");
  }
  if (auto executable = framework::current_executable()) {
    fs::path folder = executable->parent_path();
    candidates.push_back(folder);
    candidates.push_back(folder / "resources");
    // A folder that is just the root has no parent to look in. For an executable in /opt/app/bin
    // this adds /opt/app/Resources.
    if (folder.has_relative_path()) candidates.push_back(folder.parent_path() / "Resources");
  }
  candidates.emplace_back(TOLVEX_WEB_DIST_FALLBACK);
  return candidates;
}

// Order decides: the first candidate with a hit wins, even if a later one holds its index at a
// shallower level. The line for a failed search lists the skipped candidates too, so a missing
// folder shows up in the output.
FrontendSearch search_frontend_dir(const std::vector<fs::path>& candidates) {
  for (const fs::path& candidate : candidates) {
    if (!has_metadata(candidate)) continue;
    auto found = find_frontend_dir_under(candidate, FRONTEND_SEARCH_DEPTH);
    if (found) return {found, "tolvex frontend dir resolved: " + display_path(*found)};
  }
  std::string roots;
  for (const fs::path& candidate : candidates) {
    // Comparing addresses rather than paths identifies the first element, so a path that occurs
    // twice still gets its separator.
    if (&candidate != &candidates.front()) roots += ", ";
    roots += display_path(candidate);
  }
  return {std::nullopt, "tolvex frontend dir not found. attempted roots: [" + roots + "]"};
}

std::optional<fs::path> resolve_frontend_dir(const framework::App& app) {
  FrontendSearch search = search_frontend_dir(frontend_dir_candidates(app));
  print_line(search.line);
  return search.dir;
}

// With depth 2, a/b/index.html below dir is found and a/b/c/index.html is not. The folder itself
// is tested before its children, and the zero check comes before the recursion, so the unsigned
// depth never wraps. The limit also ends a walk through links that lead back to a parent.
std::optional<fs::path> find_frontend_dir_under(const fs::path& dir, std::uint8_t depth) {
  if (holds_index(dir)) return dir;
  if (depth == 0) return std::nullopt;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return std::nullopt;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return std::nullopt;
    std::error_code kind;
    if (!fs::is_directory(it->path(), kind)) continue;  // follows links; unreadable entries are skipped
    if (auto found = find_frontend_dir_under(it->path(), static_cast<std::uint8_t>(depth - 1))) return found;
  }
  return std::nullopt;
}

// For output only: replaced bytes cannot be turned back, so the search itself keeps and returns
// the original path.
std::string display_path(const fs::path& path) {
  return text::lossy_utf8(path.native());
}

}  // namespace tolvex::desktop
