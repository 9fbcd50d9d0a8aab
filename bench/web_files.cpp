// What the web build's files cost to serve: a compressed copy answers for its file only once it was
// decoded and found to be the file's exact bytes (on the checker's threads, off the workers), that
// verdict stands while neither file changes, and every answer carries an entity tag of the file's
// whole identity and is sent only while the file stays in that state. For the entry page and the
// largest script of the web build (web/dist, or the folder given as the first argument), in copies
// of them in a temporary folder:
//   Check/first      the choice of a copy for a request accepting both, with no verdict yet (what
//                    the first request pays: the brotli copy decoded and compared), on this thread
//   Check/elsewhere  the same check on the checker's threads, the verdict back here
//   Check/repeated   the choice with the verdict kept (what every later request pays)
//   Request/...      whole GET requests on one keep-alive loopback connection to a LAN server:
//                    the plain file after a change to its status (a new identity, so a new tag)
//                    and repeated; the brotli copy after such a change (checked again) and with its
//                    verdict kept; and a 304 to the current tag.
//   Beside/...       a request for the entry page on a new connection to a one-worker server while
//                    another connection's request has a copy checked that decodes to 1 GiB.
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
#include <fstream>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "server/http/files.hpp"
#include "server/http/server.hpp"
#include "support/compression.hpp"
#include "support/state_fixture.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
namespace files = tolvex::server::files;

constexpr std::uintmax_t kHuge = std::uintmax_t{1} << 30;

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
  // A gibibyte of zeros that takes no room, and its gzip copy.
  const fs::path huge = site->web / "huge.bin";
  { std::ofstream(huge.string()).close(); }
  fs::resize_file(huge, kHuge);
  std::ofstream(huge.string() + ".gz", std::ios::binary) << tolvex::testing::gzip_of_zeros(kHuge);
}

// A change of the file's status only (its mode set again): its change time moves, so the copies
// are checked anew.
void touch_status(const fs::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0 || ::chmod(file.c_str(), st.st_mode & 07777) != 0)
    throw std::runtime_error("cannot change " + file.string());
}

// Until the clock has moved past the files' last change: from then on copies are sent and
// validators given.
void settle() {
  if (!tolvex::testing::settle_files(site->web)) throw std::runtime_error("the files never settled");
}

constexpr const char* kAccept = "gzip, deflate, br";

// The checker's threads wait as a server's do; each round checks the file anew after a change of
// its status.
void check_elsewhere(benchmark::State& state, std::size_t file) {
  const fs::path plain = site->web / site->names[file];
  files::CopyVerdicts verdicts;
  files::CopyChecker checker(verdicts);
  for (auto _ : state) {
    state.PauseTiming();
    touch_status(plain);
    settle();
    files::VariantChoice choice(plain, kAccept, false);
    const files::CopyPair* pair = choice.question();
    if (pair == nullptr) state.SkipWithError("no copy");
    state.ResumeTiming();
    std::promise<bool> answered;
    checker.check(*pair, [&](bool answers) { answered.set_value(answers); });
    if (!answered.get_future().get()) state.SkipWithError("the copy did not answer");
  }
}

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

  // The answer's Content-Encoding ("" for none), and its ETag in `etag`; throws on a broken answer or
  // one of another status.
  std::string get(const std::string& target, bool compressed, const std::string& if_none_match = {},
                  int status = 200) {
    std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    if (compressed) request += std::string("Accept-Encoding: ") + kAccept + "\r\n";
    if (!if_none_match.empty()) request += "If-None-Match: " + if_none_match + "\r\n";
    request += "\r\n";
    if (::send(fd_, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
      throw std::runtime_error("send failed");
    std::size_t end;
    while ((end = buffer_.find("\r\n\r\n")) == std::string::npos) fill();
    const std::string head = buffer_.substr(0, end);
    const std::size_t length_at = head.find("Content-Length: ");
    if (head.find(" " + std::to_string(status) + " ") == std::string::npos ||
        (status == 200 && length_at == std::string::npos))
      throw std::runtime_error("unexpected answer: " + head);
    const std::size_t length = status == 200 ? std::stoul(head.substr(length_at + 16)) : 0;
    etag = field(head, "ETag");
    while (buffer_.size() < end + 4 + length) fill();
    buffer_.erase(0, end + 4 + length);
    return field(head, "Content-Encoding");
  }

  // Sends a request and leaves its answer unread.
  void send_only(const std::string& target) {
    const std::string request =
        "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept-Encoding: gzip\r\n\r\n";
    if (::send(fd_, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
      throw std::runtime_error("send failed");
  }

  std::string etag;

 private:
  static std::string field(const std::string& head, const std::string& name) {
    const std::size_t at = head.find("\r\n" + name + ": ");
    if (at == std::string::npos) return {};
    const std::size_t from = at + name.size() + 4;
    return head.substr(from, head.find("\r\n", from) - from);
  }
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
  explicit Server(unsigned threads = 1) {
    auto started = tolvex::server::LanServer::start(fixture.state, site->web, std::nullopt, threads);
    if (!started) throw std::runtime_error("cannot start: " + started.error());
    lan = std::move(started).value();
  }
};

enum class Mode { PlainFirst, Plain, BrotliFirst, BrotliRepeated, Revalidated };

void request(benchmark::State& state, std::size_t file, Mode mode) {
  Server server;
  Connection connection(server.lan->port());
  const std::string target = "/" + site->names[file];
  const fs::path plain = site->web / site->names[file];
  const bool compressed = mode == Mode::BrotliFirst || mode == Mode::BrotliRepeated;
  const char* expected = compressed ? "br" : "";
  settle();
  connection.get(target, compressed);
  const std::string current = connection.etag;
  for (auto _ : state) {
    if (mode == Mode::PlainFirst || mode == Mode::BrotliFirst) {
      state.PauseTiming();
      touch_status(plain);
      settle();
      state.ResumeTiming();
    }
    if (mode == Mode::Revalidated) {
      connection.get(target, false, current, 304);
    } else if (connection.get(target, compressed) != expected) {
      state.SkipWithError("not the expected answer");
    }
  }
}

// Whether this process holds `path` open (the server runs in it).
bool held_open(const fs::path& path) {
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    if (fs::read_symlink(entry.path(), ec) == path) return true;
  }
  return false;
}

void beside_a_large_check(benchmark::State& state) {
  const fs::path copy = fs::canonical(site->web / "huge.bin.gz");
  settle();
  for (auto _ : state) {
    state.PauseTiming();
    auto server = std::make_unique<Server>();
    auto checked = std::make_unique<Connection>(server->lan->port());
    checked->send_only("/huge.bin");
    while (!held_open(copy)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    state.ResumeTiming();
    Connection page(server->lan->port());
    page.get("/" + site->names[0], true);
    state.PauseTiming();
    checked.reset();
    server.reset();
    state.ResumeTiming();
  }
}

constexpr int kFirstRounds = 300;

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
    benchmark::RegisterBenchmark(("Check/elsewhere/" + label).c_str(), check_elsewhere, file)
        ->Unit(benchmark::kMicrosecond)
        ->Iterations(kFirstRounds);
    benchmark::RegisterBenchmark(("Check/repeated/" + label).c_str(), check, file, false)
        ->Unit(benchmark::kMicrosecond);
    // A first request waits for the clock to pass the change (untimed): a few hundred rounds.
    benchmark::RegisterBenchmark(("Request/plain-first/" + label).c_str(), request, file, Mode::PlainFirst)
        ->Unit(benchmark::kMicrosecond)
        ->Iterations(kFirstRounds);
    benchmark::RegisterBenchmark(("Request/plain/" + label).c_str(), request, file, Mode::Plain)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("Request/brotli-first/" + label).c_str(), request, file, Mode::BrotliFirst)
        ->Unit(benchmark::kMicrosecond)
        ->Iterations(kFirstRounds);
    benchmark::RegisterBenchmark(("Request/brotli-repeated/" + label).c_str(), request, file,
                                 Mode::BrotliRepeated)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("Request/revalidated/" + label).c_str(), request, file, Mode::Revalidated)
        ->Unit(benchmark::kMicrosecond);
  }
  benchmark::RegisterBenchmark("Beside/a-1GiB-check/entry page", beside_a_large_check)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(5);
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
