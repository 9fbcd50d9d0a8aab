// The program's entry: the framework configured with its plugins, the setup step and the command
// handler; the application context built on a thread of its own; then the event loop.
#include "app/context.hpp"
#include "app/stand_in.hpp"
#include "framework/autostart.hpp"
#include "framework/builder.hpp"
#include "framework/updater/plugin.hpp"
#include "util/process.hpp"

namespace tolvex::app {

[[noreturn]] void run() {
  framework::Builder builder;
  builder.plugin(framework::autostart_plugin("tolvex", "Tolvex"))
      .plugin(updater::updater_plugin())
      .setup(stand_in_setup)
      .invoke_handler(stand_in_handler);
  framework::Context context = framework::build_context_on_thread(
      kContextThreadStackSize, "tolvex-context", [] { return build_application_context(kEmbeddedAssets); });
  builder.run(std::move(context));
}

}  // namespace tolvex::app

// The program takes no arguments; they are never read.
int main(int, char**) {
  tolvex::process::ignore_sigpipe();
  tolvex::app::run();
}
