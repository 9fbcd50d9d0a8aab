#include "framework/updater/plugin.hpp"

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "framework/app.hpp"
#include "framework/commands.hpp"
#include "framework/context.hpp"
#include "framework/dirs.hpp"
#include "framework/updater/commands.hpp"
#include "util/file.hpp"

namespace tolvex::updater {

UpdaterConfig context_config(const framework::Context& context, std::filesystem::path executable) {
  UpdaterConfig config = build_config(std::move(executable));
  config.feed_url = context.updater.endpoints.empty() ? std::string() : context.updater.endpoints.front();
  config.public_key = context.updater.pubkey;
  config.current_version = context.version;
  return config;
}

framework::Plugin updater_plugin(Configure configure) {
  // Made in init, once the application exists; the commands only run after that, on the main
  // thread like init itself.
  auto commands = std::make_shared<std::shared_ptr<UpdaterCommands>>();
  framework::Plugin plugin;
  plugin.name = "updater";
  plugin.init = [commands, configure = std::move(configure)](framework::App& app,
                                                             const framework::Context& context) {
    *commands = std::make_shared<UpdaterCommands>(
        configure(context), [&app](std::function<void()> fn) { app.run_on_main(std::move(fn)); });
    app.manage(*commands);
  };
  for (std::string_view name : UpdaterCommands::kNames) {
    plugin.commands.emplace_back(std::string(name), [commands, name](framework::Invocation& inv) {
      if (!*commands) return inv.reply.fail("The updater is not running");
      // The answer comes later, from the updater's worker through the main loop. The bridge has
      // no channel for download progress, so the page gets none.
      auto reply = std::make_shared<framework::Reply>(std::move(inv.reply));
      // The page shows its own fixed text for a failure; the failure's own goes to standard error.
      std::string what =
          name == UpdaterCommands::kNames[0] ? "update check failed: " : "update installation failed: ";
      (*commands)->call(
          name, inv.args, {}, [reply](std::string result) { reply->ok(std::move(result)); },
          [reply, what = std::move(what)](std::string error) {
            print_line(what + error);
            reply->fail(std::move(error));
          });
    });
  }
  return plugin;
}

framework::Plugin updater_plugin() {
  return updater_plugin([](const framework::Context& context) {
    auto executable = framework::current_executable();
    return context_config(context, executable ? *executable : std::filesystem::path());
  });
}

}  // namespace tolvex::updater
