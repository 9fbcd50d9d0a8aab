/*
 * Turns the page's two updater commands into calls on the updater, and their outcomes into JSON
 * texts. A check stores the update it offers in a state shared with the callbacks; an install
 * takes that stored update, so it is refused until a check has offered one. The updater's
 * callbacks don't call the page's functions themselves but post them, in the order the updater
 * reports.
 */
#include "framework/updater/commands.hpp"

#include <algorithm>
#include <mutex>
#include <optional>

#include <nlohmann/json.hpp>

#include "json/write.hpp"

namespace tolvex::updater {

namespace {

using nlohmann::ordered_json;

ordered_json text_or_null(const std::string& text) {
  return text.empty() ? ordered_json() : ordered_json(text);
}

}  // namespace

// Each callback holds a share of this, so a reply that runs after the commands object has gone
// still finds it. The mutex guards only found; the other fields are set once, in the constructor.
struct UpdaterCommands::State {
  Post post;
  std::string current_version;
  std::mutex mutex;
  std::optional<Update> found;  // the update the last check offered
};

UpdaterCommands::UpdaterCommands(UpdaterConfig config, Post post) : state_(std::make_shared<State>()) {
  state_->post = std::move(post);
  // Copied before config is moved into the updater below.
  state_->current_version = config.current_version;
  updater_ = std::make_unique<Updater>(std::move(config));
}

UpdaterCommands::~UpdaterCommands() = default;

bool UpdaterCommands::handles(std::string_view name) {
  return std::find(kNames.begin(), kNames.end(), name) != kNames.end();
}

bool UpdaterCommands::call(std::string_view name, std::string_view /*args_json*/, Emit emit, Resolve resolve,
                           Reject reject) {
  std::shared_ptr<State> state = state_;
  if (name == kNames[0]) {
    updater_->check([state, resolve = std::move(resolve), reject = std::move(reject)](CheckResult result) {
      state->post([state, resolve, reject, result = std::move(result)] {
        if (!result) return reject(result.error());
        {
          // A check that offers nothing clears an earlier offer too; a failed one returned above
          // and leaves it in place.
          std::lock_guard lock(state->mutex);
          state->found = *result;
        }
        if (!*result) return resolve("null");
        const Update& u = **result;
        resolve(json::compact(ordered_json{{"version", u.version},
                                           {"currentVersion", state->current_version},
                                           {"date", text_or_null(u.date)},
                                           {"body", text_or_null(u.notes)}}));
      });
    });
    return true;
  }
  if (name != kNames[1]) return false;

  std::optional<Update> update;
  {
    std::lock_guard lock(state->mutex);
    // A copy, so the lock isn't held during the install and a failed install can be tried again.
    update = state->found;
  }
  if (!update) {
    state->post([reject = std::move(reject)] { reject("No update to install: check for updates first"); });
    return true;
  }
  auto send = [state, emit = std::move(emit)](const ordered_json& event) {
    if (emit) state->post([emit, text = json::compact(event)] { emit(text); });
  };
  // Only the updater's worker thread touches `started`.
  auto started = std::make_shared<bool>(false);
  auto progress = [send, started](std::uint64_t chunk, std::optional<std::uint64_t> length) {
    if (!*started) {
      *started = true;
      send({{"event", "started"}, {"contentLength", length ? ordered_json(*length) : ordered_json()}});
    }
    send({{"event", "progress"}, {"chunkLength", chunk}});
  };
  updater_->download_and_install(
      std::move(*update), progress,
      [state, send, started, resolve = std::move(resolve), reject = std::move(reject)](Status result) {
        if (result) {
          // With no chunk reported, the page still gets a started event, with length 0, before
          // finished.
          if (!*started) send({{"event", "started"}, {"contentLength", 0}});
          send({{"event", "finished"}});
        }
        state->post([state, resolve, reject, result = std::move(result)] {
          if (!result) return reject(result.error());
          {
            std::lock_guard lock(state->mutex);
            // After a successful install the next one needs a new check.
            state->found.reset();
          }
          resolve("null");
        });
      });
  return true;
}

}  // namespace tolvex::updater
