// What the check of the web build's compressed copies costs: a copy answers for its file only once
// it was decoded and found to be the file's exact bytes, and that verdict stands while neither file
// changes. For the entry page and the largest script of the web build (web/dist, or the folder
// given as the first argument), in copies of them in a temporary folder:
//   Check/first     the choice of a copy for a request accepting both, with no verdict yet (what
//                   the first request pays: the brotli copy decoded and compared)
//   Check/repeated  the same with the verdict kept (what every later request pays)
//   Request/...     whole GET requests on one keep-alive loopback connection to a LAN server:
//                   the plain file, the brotli copy after a change to the file's status (so it is
//                   checked again), and the brotli copy with its verdict kept.
// Usage: bench_web_files [web folder] [Google Benchmark flags]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "server/http/files.hpp"
#include "server/http/server.hpp"
#include "support/state_fixture.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
namespace files = tolvex::server::files;

struct Site {
  tolvex::testing::TempDir dir;
  fs::path web = dir / "web";
  std::vector<std::string> names;  // relative to `web`: the entry page, then the largest script
};

std::unique_ptr<Site> site;

// The entry page and the largest script that have both copies, copied with their copies (times kept).
void make_site(const fs::path& dist) {
  site = std::make_unique<Site>();
  fs::path largest;
  std::uintmax_t largest_size = 0;
  for (const auto& entry : fs::recursive_directory_iterator(dist)) {
    const fs::path& p = entry.path();
    if (p.extension() != ".js" || !fs::exists(p.string() + ".br") || !fs::exists(p.string() + ".gz"))
      continue;
    if (fs::file_size(p) > largest_size) {
      largest_size = fs::file_size(p);
      largest = p;
    }
  }
  if (largest.empty() || !fs::exists(dist / "index.html.br"))
    throw std::runtime_error("no built web folder with compressed copies at " + dist.string());
  for (const fs::path& file : {dist / "index.html", largest}) {
    const fs::path relative = fs::relative(file, dist);
    for (const char* suffix : {"", ".br", ".gz"}) {
      fs::path from = file.string() + suffix, to = site->web / (relative.string() + suffix);
      fs::create_directories(to.parent_path());
      fs::copy_file(from, to, fs::copy_options::overwrite_existing);
      fs::last_write_time(to, fs::last_write_time(from));
    }
    site->names.push_back(relative.string());
    std::printf("%s: %ju bytes, brotli %ju, gzip %ju\n", relative.c_str(), fs::file_size(file),
                fs::file_size(file.string() + ".br"), fs::file_size(file.string() + ".gz"));
  }
}

// A change of the file's status only (its mode set again): its change time moves, so the copies
// are checked anew.
void touch_status(const fs::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0 || ::chmod(file.c_str(), st.st_mode & 07777) != 0)
    throw std::runtime_error("cannot change " + file.string());
}

// Until the clock has moved past the files' last change: from then on verdicts are kept.
void settle() {
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

constexpr const char* kAccept = "gzip, deflate, br";

void check(benchmark::State& state, std::size_t file, bool first) {
  const fs::path plain = site->web / site->names[file];
  auto verdicts = std::make_unique<files::CopyVerdicts>();
  settle();
  for (auto _ : state) {
    if (first) {
      state.PauseTiming();
      verdicts = std::make_unique<files::CopyVerdicts>();
      state.ResumeTiming();
    }
    files::Variant variant = files::choose_variant(*verdicts, plain, kAccept, false);
    if (variant.coding != files::Coding::Brotli) state.SkipWithError("the copy did not answer");
    benchmark::DoNotOptimize(variant);
  }
}

// One keep-alive connection that sends GET requests and reads whole answers.
class Connection {
 public:
  explicit Connection(std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int on = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0)
      throw std::runtime_error("cannot connect");
  }
  ~Connection() { ::close(fd_); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // The answer's Content-Encoding ("" for none); throws on a broken answer.
  std::string get(const std::string& target, bool compressed) {
    std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    if (compressed) request += std::string("Accept-Encoding: ") + kAccept + "\r\n";
    request += "\r\n";
    if (::send(fd_, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
      throw std::runtime_error("send failed");
    std::size_t end;
    while ((end = buffer_.find("\r\n\r\n")) == std::string::npos) fill();
    const std::string head = buffer_.substr(0, end);
    const std::size_t length_at = head.find("Content-Length: ");
    if (head.find(" 200 ") == std::string::npos || length_at == std::string::npos)
      throw std::runtime_error("unexpected answer: " + head);
    const std::size_t length = std::stoul(head.substr(length_at + 16));
    while (buffer_.size() < end + 4 + length) fill();
    buffer_.erase(0, end + 4 + length);
    const std::size_t coding_at = head.find("Content-Encoding: ");
    return coding_at == std::string::npos
               ? ""
               : head.substr(coding_at + 18, head.find("\r\n", coding_at) - coding_at - 18);
  }

 private:
  void fill() {
    char chunk[65536];
    ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) throw std::runtime_error("connection ended");
    buffer_.append(chunk, static_cast<std::size_t>(n));
  }
  int fd_ = -1;
  std::string buffer_;
};

struct Server {
  tolvex::testing::StateFixture fixture{tolvex::testing::store_with({})};
  std::unique_ptr<tolvex::server::LanServer> lan;
  Server() {
    auto started = tolvex::server::LanServer::start(fixture.state, site->web, std::nullopt, 1);
    if (!started) throw std::runtime_error("cannot start: " + started.error());
    lan = std::move(started).value();
  }
};

enum class Mode { Plain, First, Repeated };

void request(benchmark::State& state, std::size_t file, Mode mode) {
  Server server;
  Connection connection(server.lan->port());
  const std::string target = "/" + site->names[file];
  const fs::path plain = site->web / site->names[file];
  const char* expected = mode == Mode::Plain ? "" : "br";
  settle();
  for (auto _ : state) {
    if (mode == Mode::First) touch_status(plain);
    if (connection.get(target, mode != Mode::Plain) != expected)
      state.SkipWithError("not the expected answer");
  }
}

int run(int argc, char** argv) {
  fs::path dist = fs::path(TOLVEX_SOURCE_DIR) / "web/dist";
  if (argc > 1 && argv[1][0] != '-') {
    dist = argv[1];
    --argc;
    ++argv;
  }
  make_site(dist);
  const char* labels[] = {"entry page", "largest script"};
  for (std::size_t file = 0; file < site->names.size(); ++file) {
    const std::string label = labels[file];
    benchmark::RegisterBenchmark(("Check/first/" + label).c_str(), check, file, true)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("Check/repeated/" + label).c_str(), check, file, false)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("Request/plain/" + label).c_str(), request, file, Mode::Plain)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("Request/brotli-first/" + label).c_str(), request, file, Mode::First)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("Request/brotli-repeated/" + label).c_str(), request, file, Mode::Repeated)
        ->Unit(benchmark::kMicrosecond);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_web_files: %s\n", e.what());
    return 1;
  }
}
