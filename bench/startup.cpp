// Start-up benchmark: the program (`bench_tolvex`, which is `tolvex` printing one line at the
// page's first bridge call) against a bare GTK + WebKit window loading the same web application,
// five runs each, alternating. Each run starts with fresh XDG folders and is timed from exec to the
// page's first message reaching native code (the line each program prints for it); once the page
// is idle, the proportional set size of the process and all its descendants (the WebKit
// processes) is summed. Needs a display and a session bus:
//   xvfb-run -a dbus-run-session -- build/release/bench/bench_startup [runs]
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Program {
  std::string name;
  std::string path;
  std::string marker;
  std::vector<std::string> env;
};

struct Sample {
  double startup_ms = 0;
  double pss_mib = 0;
};

// Every descendant of `root`, found through the parent ids in /proc.
std::vector<pid_t> family(pid_t root) {
  std::map<pid_t, std::vector<pid_t>> children;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    pid_t pid = std::atoi(entry.path().filename().c_str());
    if (pid <= 0) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state;
    pid_t ppid;
    rest >> state >> ppid;
    children[ppid].push_back(pid);
  }
  std::vector<pid_t> out{root};
  for (std::size_t i = 0; i < out.size(); ++i)
    for (pid_t child : children[out[i]]) out.push_back(child);
  return out;
}

double pss_kib(pid_t pid) {
  std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string key;
  double value;
  while (rollup >> key) {
    if (key == "Pss:") {
      rollup >> value;
      return value;
    }
  }
  return 0;
}

std::optional<Sample> run_once(const Program& program) {
  char home_template[] = "/tmp/tolvex-bench-XXXXXX";
  if (!mkdtemp(home_template)) return std::nullopt;
  std::string home = home_template;
  std::vector<std::string> env_strings = {"HOME=" + home, "XDG_CONFIG_HOME=" + home + "/.config",
                                          "XDG_DATA_HOME=" + home + "/.local/share",
                                          "XDG_CACHE_HOME=" + home + "/.cache", "NO_AT_BRIDGE=1"};
  for (char** e = environ; *e; ++e) {
    std::string s = *e;
    if (!s.starts_with("HOME=") && !s.starts_with("XDG_")) env_strings.push_back(s);
  }
  for (const auto& e : program.env) env_strings.push_back(e);
  std::vector<char*> envp;
  envp.reserve(env_strings.size() + 1);
  for (auto& e : env_strings) envp.push_back(e.data());
  envp.push_back(nullptr);

  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
  std::string path = program.path;
  char* argv[] = {path.data(), nullptr};
  pid_t pid = -1;
  auto start = Clock::now();
  int err = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (err != 0) return std::nullopt;

  std::string output;
  std::optional<Sample> sample;
  auto deadline = start + std::chrono::seconds(60);
  while (Clock::now() < deadline && output.find(program.marker) == std::string::npos) {
    pollfd p{fds[0], POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char buf[4096];
    ssize_t n = read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    output.append(buf, static_cast<std::size_t>(n));
  }
  if (output.find(program.marker) != std::string::npos) {
    Sample s;
    s.startup_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    // Idle: the page has drawn and settled; give it a moment, then sum the family's PSS.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    double kib = 0;
    for (pid_t member : family(pid)) kib += pss_kib(member);
    s.pss_mib = kib / 1024;
    sample = s;
  } else {
    std::fprintf(stderr, "%s: no \"%s\" within 60 s; it printed:\n%s\n", program.name.c_str(),
                 program.marker.c_str(), output.c_str());
  }
  for (pid_t member : family(pid)) kill(member, SIGKILL);
  waitpid(pid, nullptr, 0);
  close(fds[0]);
  std::error_code ec;
  fs::remove_all(home, ec);
  return sample;
}

struct Stats {
  double min, median, max;
};

Stats stats(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return {v.front(), v[v.size() / 2], v.back()};
}

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::atoi(argv[1]) : 5;
  if (!std::getenv("DISPLAY")) {
    std::fprintf(stderr, "no DISPLAY: run under xvfb-run -a dbus-run-session -- %s\n", argv[0]);
    return 2;
  }
  std::string port = "TOLVEX_PORT=" + std::to_string(40000 + getpid() % 20000);
  const std::vector<Program> programs = {
      {"tolvex", TOLVEX_PROGRAM, "bench: first call", {port}},
      {"bare window", BARE_WINDOW, "bare: first message", {}},
      {"bare window + sandbox", BARE_WINDOW, "bare: first message", {"BENCH_SANDBOX=1"}},
  };
  std::vector<std::vector<Sample>> samples(programs.size());
  for (int i = 0; i < runs; ++i) {
    for (std::size_t p = 0; p < programs.size(); ++p) {
      auto s = run_once(programs[p]);
      if (!s) return 1;
      samples[p].push_back(*s);
      std::fprintf(stderr, "run %d %-22s %7.1f ms %7.1f MiB\n", i + 1, programs[p].name.c_str(),
                   s->startup_ms, s->pss_mib);
    }
  }
  std::printf("%-22s %28s %28s\n", "", "start-up ms (min/med/max)", "PSS MiB (min/med/max)");
  std::vector<Stats> time_stats, pss_stats;
  for (std::size_t p = 0; p < programs.size(); ++p) {
    std::vector<double> t, m;
    for (const auto& s : samples[p]) {
      t.push_back(s.startup_ms);
      m.push_back(s.pss_mib);
    }
    time_stats.push_back(stats(t));
    pss_stats.push_back(stats(m));
    std::printf("%-22s %8.1f %8.1f %8.1f    %8.1f %8.1f %8.1f\n", programs[p].name.c_str(), time_stats[p].min,
                time_stats[p].median, time_stats[p].max, pss_stats[p].min, pss_stats[p].median,
                pss_stats[p].max);
  }
  for (std::size_t p = 1; p < programs.size(); ++p)
    std::printf("tolvex / %-14s start-up %.2fx (target <= 1.15x), memory %+.1f MiB (target <= +20 MiB)\n",
                programs[p].name.c_str(), time_stats[0].median / time_stats[p].median,
                pss_stats[0].median - pss_stats[p].median);
  return 0;
}
