// The page's updater commands, "updater.check" and "updater.downloadAndInstall", as the bridge
// calls them: the argument object as JSON text in, a JSON result text or a plain error text out,
// and download progress as JSON event texts. Every reply and event is handed to `post` (the
// framework's run-on-main-loop), so the bridge sees them on its own thread, events before the
// reply.
//
//   updater.check              -> null, or {"version","currentVersion","date","body"}
//                                 (body is the feed's notes; date and body are null when the
//                                 feed has none)
//   updater.downloadAndInstall -> events {"event":"started","contentLength":N|null},
//                                 {"event":"progress","chunkLength":N}..., {"event":"finished"};
//                                 then null. It installs the update the last check found.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "framework/updater/updater.hpp"

namespace tolvex::updater {

class UpdaterCommands {
 public:
  static constexpr std::array<std::string_view, 2> kNames = {"updater.check", "updater.downloadAndInstall"};

  using Post = std::function<void(std::function<void()>)>;
  using Emit = std::function<void(std::string event_json)>;
  using Resolve = std::function<void(std::string result_json)>;
  using Reject = std::function<void(std::string error)>;

  UpdaterCommands(UpdaterConfig config, Post post);
  ~UpdaterCommands();

  // Whether `name` is one of kNames.
  static bool handles(std::string_view name);
  // Starts the command and answers exactly once, through `post`; false (and nothing called) when
  // `name` is not one of kNames. The arguments are not read. `emit` may be empty when the page
  // listens to no events.
  bool call(std::string_view name, std::string_view args_json, Emit emit, Resolve resolve, Reject reject);

 private:
  struct State;
  std::shared_ptr<State> state_;
  std::unique_ptr<Updater> updater_;  // last: its worker stops before the state goes
};

}  // namespace tolvex::updater
