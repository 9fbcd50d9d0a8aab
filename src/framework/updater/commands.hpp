// The page's updater commands, "updater.check" and "updater.downloadAndInstall", as the bridge
// calls them: JSON arguments in, a JSON result or a plain error text out, and download progress
// as events. Every reply and event is handed to `post` (the framework's run-on-main-loop), so the
// bridge sees them on its own thread, events before the reply.
//
//   updater.check              -> null, or {"version", "currentVersion", "date", "notes"}
//                                 (date and notes are null when the feed has none)
//   updater.downloadAndInstall -> events {"event":"started","contentLength":N|null},
//                                 {"event":"progress","chunkLength":N}..., {"event":"finished"};
//                                 then null. It installs the update the last check found.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "framework/updater/updater.hpp"

namespace tolvex::updater {

class UpdaterCommands {
 public:
  using Post = std::function<void(std::function<void()>)>;
  using Emit = std::function<void(const nlohmann::json& event)>;
  struct Reply {
    std::function<void(const nlohmann::json& value)> resolve;
    std::function<void(const std::string& error)> reject;
  };

  UpdaterCommands(UpdaterConfig config, Post post);
  ~UpdaterCommands();

  // Whether `name` is one of the two commands.
  static bool handles(std::string_view name);
  // Starts the command; false (and nothing called) when `name` is not one of the two. `emit` may
  // be empty when the page listens to no events.
  bool call(std::string_view name, const nlohmann::json& args, Emit emit, Reply reply);

 private:
  struct State;
  std::shared_ptr<State> state_;
  std::unique_ptr<Updater> updater_;  // last: its worker stops before the state goes
};

}  // namespace tolvex::updater
