// The program as the framework runs it: the autostart plugin first, the updater plugin second,
// the setup step, a command handler, and the application context built on its own thread over a
// table of embedded web assets. `tolvex` runs it with the desktop commands and the web
// application; test and benchmark builds of the program run the very same with their own
// handler, page or call observer.
#pragma once

#include <string_view>

#include "framework/assets.hpp"
#include "framework/builder.hpp"
#include "framework/commands.hpp"

namespace tolvex::app {

// The builder with the plugins, the setup step and `handler`.
framework::Builder program_builder(framework::CommandHandler handler);

// Builds the context over `assets` (or, in a development build, `dev_server`) on a thread with an
// 8 MiB stack, then runs the builder.
[[noreturn]] void run_program(framework::Builder builder, const framework::AssetTable& assets,
                              std::string_view dev_server = {});

}  // namespace tolvex::app
