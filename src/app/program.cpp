/*
 * Assembles the framework builder and runs it in two steps: what program_builder returns goes to
 * run_program, which has the context built on a separate thread and then gives up control for
 * good.
 */
#include "app/program.hpp"

#include "app/context.hpp"
#include "desktop/setup.hpp"
#include "framework/autostart.hpp"
#include "framework/updater/plugin.hpp"
#include "util/process.hpp"

namespace tolvex::app {

framework::Builder program_builder(framework::CommandHandler handler) {
  framework::Builder builder;
  builder.plugin(framework::autostart_plugin("tolvex", "Tolvex"))
      .plugin(updater::updater_plugin())
      .setup([](framework::App& app) { return desktop::setup_application(app); })
      .invoke_handler(std::move(handler));
  return builder;
}

void run_program(framework::Builder builder, const framework::AssetTable& assets,
                 std::string_view dev_server) {
  // Comes first, so that a write to a closed pipe or socket fails with EPIPE instead of ending the
  // process.
  process::ignore_sigpipe();
  framework::Context context = framework::build_context_on_thread(
      kContextThreadStackSize, "tolvex-context",
      [&assets, dev_server] { return build_application_context(assets, dev_server); });
  builder.run(std::move(context));
}

}  // namespace tolvex::app
