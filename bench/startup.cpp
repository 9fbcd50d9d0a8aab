// Start-up benchmark: the program (`bench_tolvex`, which is `tolvex` printing one line at the
// page's first bridge call) against a bare GTK + WebKit window loading the same web application,
// five runs each, alternating. Each run starts with fresh XDG folders and is timed from exec to the
// page's first message reaching native code (the line each program prints for it); once the page
// is idle, the proportional set size of the process and all its descendants (the WebKit
// processes) is summed. Needs a display and a session bus:
//   xvfb-run -a dbus-run-session -- build/release/bench/bench_startup [runs]
#include <signal.h>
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
#include <string_view>
#include <thread>
#include <vector>

#include "support/child.hpp"
#include "window_family.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using tolvex::testing::Child;

struct Program {
  std::string name;
  std::string path;
  std::string marker;
  std::vector<std::string> env;
  bool lan_server = false;  // gets TOLVEX_PORT, a port of its own for each run
};

constexpr std::string_view kPortTaken = "tolvex LAN server failed: Address already in use";

struct Sample {
  double startup_ms = 0;
  double pss_mib = 0;
};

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

// A run whose port another program took is no sample of the program: `taken` says so.
std::optional<Sample> run_once(const Program& program, bool& taken) {
  char home_template[] = "/tmp/tolvex-bench-XXXXXX";
  if (!mkdtemp(home_template)) return std::nullopt;
  std::string home = home_template;
  std::vector<std::string> env = program.env;
  if (program.lan_server) env.push_back("TOLVEX_PORT=" + std::to_string(tolvex::testing::free_port()));
  Child::Options options = bench::fresh_home_options(home, env);

  auto start = Clock::now();
  std::optional<Child> child;
  try {
    child.emplace(program.path, std::vector<std::string>{}, options);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", program.name.c_str(), e.what());
    return std::nullopt;
  }

  std::optional<Sample> sample;
  if (child->wait_for_output(program.marker, std::chrono::seconds(60))) {
    Sample s;
    s.startup_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    // Idle: the page has drawn and settled; give it a moment, then sum the family's PSS.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    double kib = 0;
    for (pid_t member : bench::family(child->pid())) kib += pss_kib(member);
    s.pss_mib = kib / 1024;
    sample = s;
  } else {
    std::fprintf(stderr, "%s: no \"%s\" within 60 s; it printed:\n%s\n", program.name.c_str(),
                 program.marker.c_str(), child->output().c_str());
  }
  taken = child->output().find(kPortTaken) != std::string::npos;
  // The WebKit processes go with the program; the child itself is reaped by its object.
  for (pid_t member : bench::family(child->pid())) kill(member, SIGKILL);
  child.reset();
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
  const std::vector<Program> programs = {
      {"tolvex", TOLVEX_PROGRAM, "bench: first call", {}, true},
      {"bare window", BARE_WINDOW, "bare: first message", {}},
      {"bare window + sandbox", BARE_WINDOW, "bare: first message", {"BENCH_SANDBOX=1"}},
  };
  std::vector<std::vector<Sample>> samples(programs.size());
  for (int i = 0; i < runs; ++i) {
    for (std::size_t p = 0; p < programs.size(); ++p) {
      std::optional<Sample> s;
      bool taken = true;
      for (int attempt = 0; taken && attempt < 5; ++attempt) s = run_once(programs[p], taken);
      if (!s || taken) return 1;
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
