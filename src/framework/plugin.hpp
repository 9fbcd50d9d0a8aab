// A framework plugin: commands the page may call (behind the window's permissions) and an
// initialisation that runs once the application handle exists, before the setup step; it reads
// its settings from the application context.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "framework/commands.hpp"

namespace tolvex::framework {

class App;
struct Context;

struct Plugin {
  std::string name;
  std::function<void(App&, const Context&)> init;           // may be empty
  std::vector<std::pair<std::string, CommandFn>> commands;  // full names, e.g. "autostart.enable"
};

}  // namespace tolvex::framework
