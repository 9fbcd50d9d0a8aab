// Action log figures on a generated log of 1,000,000 entries: opening and indexing, reading the
// newest and the oldest page at 100 per page, appending one entry, and index memory per line.
// Usage: bench_action_log [entries]  (the log lives in a temporary folder removed at the end)
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/write.hpp"
#include "server/action_logs/action_logs.hpp"

namespace {

namespace fs = std::filesystem;
using tolvex::server::action_logs::ActionLogEntry;
using tolvex::server::action_logs::ActionLogStore;
using Clock = std::chrono::steady_clock;

ActionLogEntry make_entry(std::uint64_t id) {
  return ActionLogEntry{id,
                        1700000000000 + id * 37,
                        "layout-" + std::to_string(id % 7),
                        "Living room panel",
                        id % 16,
                        "Button " + std::to_string(id % 16 + 1),
                        id % 3 == 0 ? "double_tap" : "tap",
                        "brightness_set",
                        "Brightness set to " + std::to_string(id % 101) + "%",
                        id % 5 != 0};
}

void write_log(const fs::path& path, std::uint64_t entries) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) std::exit(1);
  std::string chunk;
  for (std::uint64_t id = 1; id <= entries; ++id) {
    chunk += tolvex::json::compact(tolvex::server::action_logs::to_json(make_entry(id)));
    chunk += '\n';
    if (chunk.size() > (1u << 20) || id == entries) {
      if (::write(fd, chunk.data(), chunk.size()) != static_cast<ssize_t>(chunk.size())) std::exit(1);
      chunk.clear();
    }
  }
  ::close(fd);
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const std::uint64_t entries = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1000000;
  std::string tmpl = (fs::temp_directory_path() / "tolvex-bench-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) return 1;
  const fs::path dir = tmpl;
  const fs::path path = dir / "action-logs.jsonl";

  write_log(path, entries);
  std::printf("log: %llu entries, %.1f MiB\n", static_cast<unsigned long long>(entries),
              static_cast<double>(fs::file_size(path)) / (1024.0 * 1024.0));

  // Opening and indexing (the first run also warms the page cache; the median of the rest counts).
  std::vector<double> open_times;
  for (int i = 0; i < 6; ++i) {
    auto start = Clock::now();
    ActionLogStore store = ActionLogStore::open(path);
    open_times.push_back(seconds_since(start));
  }
  std::printf("open + index: first %.3f s, median of warm runs %.3f s\n", open_times.front(),
              median(std::vector<double>(open_times.begin() + 1, open_times.end())));

  // Index memory: heap growth while one store is alive.
  std::size_t before = mallinfo2().uordblks;
  auto store = std::make_unique<ActionLogStore>(ActionLogStore::open(path));
  std::size_t after = mallinfo2().uordblks;
  std::printf("index memory: %.2f bytes per line\n",
              static_cast<double>(after - before) / static_cast<double>(std::max<std::uint64_t>(entries, 1)));

  const auto last_page = static_cast<std::uint32_t>((entries + 99) / 100);
  for (auto [name, number] : {std::pair{"page 1", std::uint32_t{1}}, std::pair{"last page", last_page}}) {
    constexpr int kRounds = 500;
    std::size_t items = 0;
    auto start = Clock::now();
    for (int i = 0; i < kRounds; ++i) items += store->page(number, 100).items.size();
    std::printf("%s at 100 per page: %.3f ms (%zu items)\n", name, seconds_since(start) * 1000.0 / kRounds,
                items / kRounds);
  }

  {
    constexpr int kRounds = 5000;
    std::vector<double> times;
    times.reserve(kRounds);
    for (int i = 0; i < kRounds; ++i) {
      auto entry = make_entry(entries + 1 + i);
      auto start = Clock::now();
      // One entry as the group commit writes a group of one: its line, then the append.
      const std::string line = tolvex::json::compact(to_json(entry));
      if (!store->append_lines(std::span(&line, 1))) return 1;
      times.push_back(seconds_since(start));
    }
    double total = 0;
    for (double t : times) total += t;
    std::printf("append: mean %.1f us, median %.1f us\n", total / kRounds * 1e6, median(times) * 1e6);
  }

  store.reset();
  fs::remove_all(dir);
  return 0;
}
