// What the window benchmarks share: the options that start a program with fresh XDG folders under
// a temporary HOME, and the process with all its descendants (the WebKit processes), found through
// the parent ids in /proc.
#pragma once

#include <sys/types.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/child.hpp"

extern char** environ;

namespace bench {

// The fields of a process's /proc/<pid>/stat after its command name (which may hold spaces and
// parentheses), starting with the state; none when the process is gone.
inline std::optional<std::istringstream> stat_fields(const std::filesystem::path& process) {
  std::ifstream stat(process / "stat");
  std::string line;
  if (!std::getline(stat, line)) return std::nullopt;
  auto close = line.rfind(')');
  if (close == std::string::npos || close + 2 > line.size()) return std::nullopt;
  return std::istringstream(line.substr(close + 2));
}

inline std::vector<pid_t> family(pid_t root) {
  std::map<pid_t, std::vector<pid_t>> children;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    pid_t pid = std::atoi(entry.path().filename().c_str());
    if (pid <= 0) continue;
    auto rest = stat_fields(entry.path());
    if (!rest) continue;
    char state;
    pid_t ppid;
    *rest >> state >> ppid;
    children[ppid].push_back(pid);
  }
  std::vector<pid_t> out{root};
  for (std::size_t i = 0; i < out.size(); ++i)
    for (pid_t child : children[out[i]]) out.push_back(child);
  return out;
}

// `env` holds "NAME=value" entries added to the program's environment.
inline tolvex::testing::Child::Options fresh_home_options(const std::string& home,
                                                          const std::vector<std::string>& env) {
  tolvex::testing::Child::Options options;
  // Every XDG_ variable goes, so the program finds only the fresh folders.
  for (char** e = environ; *e; ++e) {
    std::string_view entry = *e;
    if (entry.starts_with("XDG_"))
      options.env.push_back({std::string(entry.substr(0, entry.find('='))), std::nullopt});
  }
  for (auto [name, value] : {std::pair{"HOME", home},
                             {"XDG_CONFIG_HOME", home + "/.config"},
                             {"XDG_DATA_HOME", home + "/.local/share"},
                             {"XDG_CACHE_HOME", home + "/.cache"},
                             {"NO_AT_BRIDGE", "1"}})
    options.env.push_back({name, value});
  for (const auto& e : env) options.env.push_back({e.substr(0, e.find('=')), e.substr(e.find('=') + 1)});
  options.out = tolvex::testing::Child::Stream::Inherit;
  return options;
}

}  // namespace bench
