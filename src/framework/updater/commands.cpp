#include "framework/updater/commands.hpp"

#include <mutex>
#include <optional>

#include <nlohmann/json.hpp>

namespace tolvex::updater {

namespace {

constexpr std::string_view kCheck = "updater.check";
constexpr std::string_view kDownloadAndInstall = "updater.downloadAndInstall";

nlohmann::json text_or_null(const std::string& text) { return text.empty() ? nlohmann::json() : nlohmann::json(text); }

}  // namespace

struct UpdaterCommands::State {
  Post post;
  std::string current_version;
  std::mutex mutex;
  std::optional<Update> found;  // the update the last check offered
};

UpdaterCommands::UpdaterCommands(UpdaterConfig config, Post post) : state_(std::make_shared<State>()) {
  state_->post = std::move(post);
  state_->current_version = config.current_version;
  updater_ = std::make_unique<Updater>(std::move(config));
}

UpdaterCommands::~UpdaterCommands() = default;

bool UpdaterCommands::handles(std::string_view name) { return name == kCheck || name == kDownloadAndInstall; }

bool UpdaterCommands::call(std::string_view name, const nlohmann::json& /*args*/, Emit emit, Reply reply) {
  std::shared_ptr<State> state = state_;
  if (name == kCheck) {
    updater_->check([state, reply = std::move(reply)](CheckResult result) {
      state->post([state, reply, result = std::move(result)] {
        if (!result) return reply.reject(result.error());
        {
          std::lock_guard lock(state->mutex);
          state->found = *result;
        }
        if (!*result) return reply.resolve(nullptr);
        const Update& u = **result;
        reply.resolve({{"version", u.version},
                       {"currentVersion", state->current_version},
                       {"date", text_or_null(u.date)},
                       {"notes", text_or_null(u.notes)}});
      });
    });
    return true;
  }
  if (name == kDownloadAndInstall) {
    std::optional<Update> update;
    {
      std::lock_guard lock(state->mutex);
      update = state->found;
    }
    if (!update) {
      state->post([reply = std::move(reply)] { reply.reject("No update to install: check for updates first"); });
      return true;
    }
    auto send = [state, emit](nlohmann::json event) {
      if (emit) state->post([emit, event = std::move(event)] { emit(event); });
    };
    // Only the updater's worker touches `started`.
    auto started = std::make_shared<bool>(false);
    auto progress = [send, started](std::uint64_t chunk, std::optional<std::uint64_t> length) {
      if (!*started) {
        *started = true;
        send({{"event", "started"}, {"contentLength", length ? nlohmann::json(*length) : nlohmann::json()}});
      }
      send({{"event", "progress"}, {"chunkLength", chunk}});
    };
    updater_->download_and_install(
        std::move(*update), progress, [state, send, started, reply = std::move(reply)](Status result) {
          if (result) {
            if (!*started) send({{"event", "started"}, {"contentLength", 0}});
            send({{"event", "finished"}});
          }
          state->post([state, reply, result = std::move(result)] {
            if (!result) return reply.reject(result.error());
            {
              std::lock_guard lock(state->mutex);
              state->found.reset();
            }
            reply.resolve(nullptr);
          });
        });
    return true;
  }
  return false;
}

}  // namespace tolvex::updater
