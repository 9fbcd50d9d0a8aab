// The press pipeline on top of the planner and the plan runner.
#include "server/press/press.hpp"

#include "server/action_planner/action_planner.hpp"
#include "server/press/log_turn.hpp"
#include "server/press/plan_runner.hpp"
#include "server/state/state.hpp"

namespace tolvex::server::press {

// Turns a press request into an owned PressTarget, runs its action and reports the outcome.
// resolve_press refuses a missing layout or button before anything runs, and copies what it needs,
// so run_press no longer depends on the snapshot. press_key names the switch entry that planning
// works with. A plan error and a failed step both end in the same PressResult, so either one is
// still logged and answered.
Result<PressTarget, wire::WsErrorPair> resolve_press(const grid::GridLayoutStore& store,
                                                     const wire::GridPressRequest& request) {
  const grid::SavedGridLayout* active = nullptr;
  for (const auto& saved : store.layouts) {
    if (saved.id == store.active_layout_id) {
      active = &saved;
      break;
    }
  }
  if (active == nullptr) return fail(wire::errors::kActiveLayoutMissing);
  const auto& buttons = active->layout.buttons;
  // Compared as 64 bits before the cast below narrows it. With 4 buttons, index 3 passes and 4 is
  // refused; an empty layout refuses every index.
  if (request.index >= buttons.size()) return fail(wire::errors::kIndexOutOfRange);
  const grid::GridButton& button = buttons[static_cast<std::size_t>(request.index)];
  return PressTarget{active->id,   active->name,    request.index,
                     button.label, request.trigger, button.action_for_trigger(request.trigger)};
}

std::string press_key(std::string_view layout_id, std::uint64_t index, grid::GridTriggerKind trigger) {
  std::string key(layout_id);
  key += ':';
  key += std::to_string(index);
  key += ':';
  key += grid::trigger_name(trigger);
  return key;
}

namespace {

struct PressResult {
  bool ok = false;
  std::string message;
};

}  // namespace

boost::asio::awaitable<void> run_press(std::shared_ptr<ServerState> state, PressTarget target,
                                       wire::MessageSink& reply) {
  // Built first, because the layout id is moved out of the target into the log entry below.
  const std::string key = press_key(target.layout_id, target.index, target.trigger);

  PressResult result;
  // Stays empty when planning or a step fails, or when no step reported a level; then nothing is
  // broadcast.
  std::optional<std::uint8_t> level;
  auto plan = action_planner::plan_actions(target.action, state->switch_states(), key);
  if (!plan) {
    result.message = std::move(plan).error();
  } else {
    auto outcome =
        co_await execute_planned_actions(state->brightness(), state->user_stores(), std::move(plan).value());
    if (outcome) {
      result.ok = true;
      result.message = std::move(outcome->message);
      level = outcome->brightness;
    } else {
      result.message = std::move(outcome).error();
    }
  }

  // Log, then broadcast, then reply. The presser's connection forwards no broadcast while it
  // handles the press, so the presser reads its reply before the level its own press set.
  const std::uint64_t index = target.index;
  action_logs::ActionLogEntry entry;
  entry.layout_id = std::move(target.layout_id);
  entry.layout_name = std::move(target.layout_name);
  entry.button_index = target.index;
  entry.button_label = std::move(target.button_label);
  entry.trigger = std::string(grid::trigger_name(target.trigger));
  entry.action_type = std::string(wire::action_type_label(target.action));
  entry.ok = result.ok;
  // Copied, not moved: the reply at the end still needs the text.
  entry.result_message = result.message;
  co_await record_entry(state->action_log(), std::move(entry));
  if (result.ok && level) state->broadcast_brightness(*level);
  co_await wire::send_grid_action_result(reply, index, result.ok, std::move(result.message));
}

}  // namespace tolvex::server::press
