// What the program learns from its surroundings at start: the web directory that the LAN server
// serves to phones (searched among fixed candidate folders) and the URLs under which the server is
// reached (the loopback one and, when the machine has a route out, the LAN one).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tolvex::framework {
class App;
}

namespace tolvex::desktop {

// Folder levels searched below each candidate.
inline constexpr std::uint8_t FRONTEND_SEARCH_DEPTH = 2;

struct ServerUrls {
  std::string local_url;                   // http://127.0.0.1:{port}
  std::optional<std::string> network_url;  // http://{LAN address}:{port}, none without a route out
};

// The LAN address is the local end of a UDP socket connected towards a documentation address
// (nothing is sent); a loopback address or any failure gives no LAN URL.
ServerUrls resolve_urls(std::uint16_t port);

// "tolvex LAN server URLs: {} (local), {} (LAN)", or "tolvex LAN server URL: {} (local)" without a
// LAN URL.
std::string server_urls_line(const ServerUrls& urls);

// The candidates in order: TOLVEX_WEB_DIST (when set and valid UTF-8, an empty value as an empty
// path), the resource directory and its "dist", the executable's folder, its "resources" and its
// parent's "Resources", then the build's fallback (the repository's web build).
std::vector<std::filesystem::path> frontend_dir_candidates(const framework::App& app);

struct FrontendSearch {
  std::optional<std::filesystem::path> dir;
  std::string line;  // "tolvex frontend dir resolved: {}" or "... not found. attempted roots: [{}]"
};
// The first candidate that holds a regular "index.html" itself or at most FRONTEND_SEARCH_DEPTH
// levels below; candidates that do not exist are skipped.
FrontendSearch search_frontend_dir(const std::vector<std::filesystem::path>& candidates);

// search_frontend_dir over the app's candidates; prints its line.
std::optional<std::filesystem::path> resolve_frontend_dir(const framework::App& app);

// The first folder at or below `dir`, at most `depth` levels down and depth first in listing order,
// that holds a regular file "index.html" (symbolic links followed).
std::optional<std::filesystem::path> find_frontend_dir_under(const std::filesystem::path& dir,
                                                             std::uint8_t depth);

// The path's text with byte sequences that are not UTF-8 replaced by U+FFFD.
std::string display_path(const std::filesystem::path& path);

}  // namespace tolvex::desktop
