// Runs one primitive button action: brightness through the controller, URLs through xdg-open,
// applications as detached child processes (the launcher refuses NUL bytes before spawning),
// variables and scripts through the user's stores. Composite actions are refused.
#include "actions/executor.hpp"

#include <string_view>
#include <type_traits>

#include "text/text.hpp"
#include "util/process.hpp"

namespace tolvex::actions {

namespace {

using grid::GridAction;

// The level shown is the one the controller returns, not the one asked for, and it also goes into
// the outcome's brightness field. std::to_string promotes the std::uint8_t to int, so 40 with the
// verb "set" reads "Brightness set to 40%.", not a character.
Result<GridActionOutcome> brightness_outcome(brightness::BrightnessResult<std::uint8_t> level,
                                             std::string_view verb) {
  if (!level) return fail(level.error().text());
  return GridActionOutcome{"Brightness " + std::string(verb) + " to " + std::to_string(*level) + "%.",
                           *level};
}

// Trimming is tried only on valid UTF-8; other bytes go to xdg-open exactly as stored.
Result<GridActionOutcome> open_url(const std::string& url) {
  auto failed = [&](const std::string& why) { return fail("Could not open target '" + url + "': " + why); };
  // xdg-open takes the address without surrounding blanks; messages keep it as stored.
  std::string target = text::is_valid_utf8(url) ? text::trimmed(url) : url;
  // The trimmed copy is moved away here, so the messages on both paths use url. Success means only
  // that the spawn was reported as started; no exit status is looked at.
  auto started = process::spawn_detached("xdg-open", {std::move(target)});
  if (!started) return failed(started.error());
  return GridActionOutcome{"Opened URL: " + url, std::nullopt};
}

Result<GridActionOutcome> launch_app(const GridAction::LaunchApp& app) {
  auto failed = [&](const std::string& why) {
    return fail("Could not launch '" + app.command + "': " + why);
  };
  auto started = process::spawn_detached(app.command, app.args);
  if (!started) return failed(started.error());
  return GridActionOutcome{"Launched app: " + app.command, std::nullopt};
}

// Passes the store's own wording on unchanged, whether result or error, and leaves brightness
// empty because no level was read.
Result<GridActionOutcome> message_outcome(Result<std::string> message) {
  if (!message) return fail(std::move(message).error());
  return GridActionOutcome{std::move(message).value(), std::nullopt};
}

}  // namespace

Result<GridActionOutcome> execute_grid_action(const GridAction& action,
                                              brightness::BrightnessController& brightness,
                                              UserStoreSteps* user_stores) {
  // Each alternative has its own members, so the branches are chosen with if constexpr and only
  // the matching one is compiled for a given type. The explicit return type lets a branch return
  // either an outcome or a failure.
  return std::visit(
      [&](const auto& a) -> Result<GridActionOutcome> {
        using A = std::decay_t<decltype(a)>;
        // An unassigned button counts as a success with a message, not as an error.
        if constexpr (std::is_same_v<A, GridAction::None>) {
          return GridActionOutcome{"No action is assigned.", std::nullopt};
        } else if constexpr (std::is_same_v<A, GridAction::BrightnessAdjust>) {
          return brightness_outcome(brightness.adjust_primary(a.delta), "adjusted");
        } else if constexpr (std::is_same_v<A, GridAction::BrightnessSet>) {
          return brightness_outcome(brightness.set_primary(a.value), "set");
        } else if constexpr (std::is_same_v<A, GridAction::OpenUrl>) {
          return open_url(a.url);
        } else if constexpr (std::is_same_v<A, GridAction::LaunchApp>) {
          return launch_app(a);
        } else if constexpr (std::is_same_v<A, GridAction::SetVariable>) {
          // The pointer defaults to null, so it must be tested before the call below.
          if (!user_stores) return fail("Set variable actions must be expanded before execution.");
          return message_outcome(user_stores->set_user_variable(a.name, a.value));
        } else if constexpr (std::is_same_v<A, GridAction::RunScript>) {
          if (!user_stores) return fail("Script actions must be expanded before execution.");
          return message_outcome(user_stores->run_saved_script(a.script_id));
        } else {
          // A new kind added to the variant without its own branch stops the build here, instead
          // of being refused at run time as a multi action.
          static_assert(std::is_same_v<A, GridAction::MultiAction> ||
                        std::is_same_v<A, GridAction::MultiActionSwitch>);
          return fail("Multi actions must be expanded before execution.");
        }
      },
      action.value);
}

}  // namespace tolvex::actions
