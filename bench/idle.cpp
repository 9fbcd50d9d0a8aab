// Idle benchmark: what an open window costs while nothing happens. Starts the program
// (`bench_tolvex`) with fresh XDG folders, lets the page settle on Home, then opens Layouts (with
// the layout editor open) and Logs through the sidebar (real clicks, by `xdotool`), and on each
// view measures, over a window of seconds, the CPU time of the process and all its descendants
// (the WebKit processes) as a percentage of one core, and their wakeups per second (the context
// switches of all their threads). Beside it, a bare GTK + WebKit window showing a static page
// (`bench_bare_window` with BENCH_STATIC_PAGE=1). Needs a display, a session bus and xdotool:
//   xvfb-run -a dbus-run-session -- build/release/bench/bench_idle [runs] [seconds]
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/child.hpp"
#include "window_family.hpp"

namespace {

namespace fs = std::filesystem;

// CPU ticks per process and context switches per thread, keyed so that a thread that ends or
// starts between two samples only counts for the time it was seen.
struct Usage {
  std::map<pid_t, double> cpu_seconds;
  std::map<std::pair<pid_t, pid_t>, long> switches;
};

Usage sample(pid_t root) {
  static const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
  Usage usage;
  for (pid_t pid : bench::family(root)) {
    const std::string base = "/proc/" + std::to_string(pid);
    auto rest = bench::stat_fields(base);
    if (!rest) continue;
    std::string field;
    // Fields 14 and 15 (utime, stime): the 12th and 13th after the command name.
    for (int i = 0; i < 11; ++i) *rest >> field;
    double utime = 0, stime = 0;
    *rest >> utime >> stime;
    usage.cpu_seconds[pid] = (utime + stime) / ticks;
    std::error_code ec;
    for (const auto& task : fs::directory_iterator(base + "/task", ec)) {
      pid_t tid = std::atoi(task.path().filename().c_str());
      std::ifstream status(task.path() / "status");
      std::string line;
      long total = 0;
      while (std::getline(status, line)) {
        if (line.starts_with("voluntary_ctxt_switches:") || line.starts_with("nonvoluntary_ctxt_switches:"))
          total += std::atol(line.substr(line.find(':') + 1).c_str());
      }
      usage.switches[{pid, tid}] = total;
    }
  }
  return usage;
}

struct Idle {
  double cpu_percent = 0;
  double wakeups = 0;
};

Idle measure(pid_t root, std::chrono::seconds window) {
  Usage before = sample(root);
  auto start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(window);
  Usage after = sample(root);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  double cpu = 0;
  for (const auto& [pid, value] : after.cpu_seconds) {
    auto it = before.cpu_seconds.find(pid);
    cpu += value - (it == before.cpu_seconds.end() ? 0 : it->second);
  }
  long switches = 0;
  for (const auto& [key, value] : after.switches) {
    auto it = before.switches.find(key);
    switches += value - (it == before.switches.end() ? 0 : it->second);
  }
  return {100 * cpu / seconds, static_cast<double>(switches) / seconds};
}

// A real click on the window of `pid` at a point of the page (the sidebar's entries sit at fixed
// places: the sidebar does not scroll and the window opens at its default size).
bool click(pid_t pid, int x, int y) {
  std::string command = "xdotool search --sync --onlyvisible --pid " + std::to_string(pid) +
                        " | head -n 1 | xargs -I{} xdotool mousemove --window {} " + std::to_string(x) + " " +
                        std::to_string(y) + " click 1";
  return std::system(command.c_str()) == 0;
}

struct Point {
  int x, y;
};

// What to click to reach a view: Home is where the page starts; Layouts is its sidebar entry,
// then the first layout's card, which opens the layout editor.
struct View {
  std::string name;
  std::vector<Point> clicks;
};

const std::vector<View> kViews = {{"Home", {}}, {"Layouts", {{80, 151}, {410, 247}}}, {"Logs", {{80, 351}}}};

// A program started with fresh XDG folders; `found` tells whether `marker` came within a minute.
// Ending it kills the whole family (the WebKit processes go with the program) and removes the
// temporary HOME.
class WindowRun {
 public:
  WindowRun(const std::string& path, const std::vector<std::string>& env, const std::string& marker) {
    char home_template[] = "/tmp/tolvex-bench-XXXXXX";
    if (!mkdtemp(home_template)) return;
    home_ = home_template;
    try {
      child_.emplace(path, std::vector<std::string>{}, bench::fresh_home_options(home_, env));
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s: %s\n", path.c_str(), e.what());
      return;
    }
    found = child_->wait_for_output(marker, std::chrono::seconds(60));
  }
  WindowRun(const WindowRun&) = delete;
  WindowRun& operator=(const WindowRun&) = delete;
  ~WindowRun() {
    if (child_)
      for (pid_t member : bench::family(child_->pid())) kill(member, SIGKILL);
    child_.reset();
    std::error_code ec;
    if (!home_.empty()) fs::remove_all(home_, ec);
  }
  pid_t pid() const { return child_->pid(); }
  std::string output() const { return child_ ? child_->output() : std::string(); }

  bool found = false;

 private:
  std::string home_;
  std::optional<tolvex::testing::Child> child_;
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::atoi(argv[1]) : 3;
  auto window = std::chrono::seconds(argc > 2 ? std::atoi(argv[2]) : 10);
  const auto settle = std::chrono::seconds(8);
  if (!std::getenv("DISPLAY")) {
    std::fprintf(stderr, "no DISPLAY: run under xvfb-run -a dbus-run-session -- %s\n", argv[0]);
    return 2;
  }
  if (std::system("command -v xdotool >/dev/null") != 0) {
    std::fprintf(stderr, "xdotool is missing (scripts/bootstrap installs it)\n");
    return 2;
  }
  std::map<std::string, std::vector<Idle>> results;
  for (int i = 0; i < runs; ++i) {
    {
      // A window whose LAN port another program took idles without its server: start it again.
      std::optional<WindowRun> started;
      for (int attempt = 0; attempt < 5; ++attempt) {
        started.emplace(
            TOLVEX_PROGRAM,
            std::vector<std::string>{"TOLVEX_PORT=" + std::to_string(tolvex::testing::free_port())},
            "bench: first call");
        if (started->output().find("tolvex LAN server failed: Address already in use") == std::string::npos)
          break;
      }
      WindowRun& program = *started;
      if (!program.found) {
        std::fprintf(stderr, "tolvex: no first call within 60 s; it printed:\n%s\n",
                     program.output().c_str());
        return 1;
      }
      for (const auto& view : kViews) {
        for (const auto& point : view.clicks) {
          if (!click(program.pid(), point.x, point.y)) {
            std::fprintf(stderr, "could not click %s in the window\n", view.name.c_str());
            return 1;
          }
          std::this_thread::sleep_for(std::chrono::seconds(1));
        }
        std::this_thread::sleep_for(settle);
        Idle idle = measure(program.pid(), window);
        results["tolvex " + view.name].push_back(idle);
        std::fprintf(stderr, "run %d tolvex %-8s %6.2f %% %8.0f wakeups/s\n", i + 1, view.name.c_str(),
                     idle.cpu_percent, idle.wakeups);
      }
    }
    WindowRun bare(BARE_WINDOW, {"BENCH_STATIC_PAGE=1"}, "bare: static page");
    if (!bare.found) {
      std::fprintf(stderr, "bare window: no static page within 60 s; it printed:\n%s\n",
                   bare.output().c_str());
      return 1;
    }
    std::this_thread::sleep_for(settle);
    Idle idle = measure(bare.pid(), window);
    results["bare window, static page"].push_back(idle);
    std::fprintf(stderr, "run %d bare window     %6.2f %% %8.0f wakeups/s\n", i + 1, idle.cpu_percent,
                 idle.wakeups);
  }
  std::printf("%-26s %22s %22s\n", "idle, median of runs", "CPU % of a core", "wakeups per second");
  std::vector<std::string> order;
  for (const auto& view : kViews) order.push_back("tolvex " + view.name);
  order.emplace_back("bare window, static page");
  bool met = true;
  for (const auto& name : order) {
    std::vector<double> cpu, wakeups;
    for (const auto& idle : results[name]) {
      cpu.push_back(idle.cpu_percent);
      wakeups.push_back(idle.wakeups);
    }
    std::printf("%-26s %22.2f %22.0f\n", name.c_str(), median(cpu), median(wakeups));
    if (name.starts_with("tolvex") && median(cpu) > 1.0) met = false;
  }
  std::printf("target: <= 1 %% of a core on Home, Layouts and Logs: %s\n", met ? "met" : "not met");
  return 0;
}
