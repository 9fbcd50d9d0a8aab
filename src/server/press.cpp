// The "grid/press" pipeline on top of the planner and the plan runner.
#include "server/press.hpp"

#include "server/action_planner.hpp"
#include "server/plan_runner.hpp"
#include "server/state.hpp"

namespace tolvex::server::press {

// Finds the active layout by a linear scan that stops at the first matching id, then picks the
// button by its position in that layout. A missing layout is reported before the index is looked
// at.
Result<PressTarget, ws::WsErrorPair> resolve_press(const grid::GridLayoutStore& store,
                                                   const ws::GridPressRequest& request) {
  const grid::SavedGridLayout* active = nullptr;
  for (const auto& saved : store.layouts) {
    if (saved.id == store.active_layout_id) {
      active = &saved;
      break;
    }
  }
  if (active == nullptr) return fail(ws::errors::kActiveLayoutMissing);
  const auto& buttons = active->layout.buttons;
  // Checked before the cast and the subscript below: with 12 buttons, index 11 is the last
  // accepted, and an empty layout refuses every index.
  if (request.index >= buttons.size()) return fail(ws::errors::kIndexOutOfRange);
  const grid::GridButton& button = buttons[static_cast<std::size_t>(request.index)];
  return PressTarget{active->id,   active->name,    request.index,
                     button.label, request.trigger, button.action_for_trigger(request.trigger)};
}

// Joins the three parts with colons: layout "home" and index 3 give "home:3:" followed by the
// trigger's name.
std::string press_key(std::string_view layout_id, std::uint64_t index, grid::GridTriggerKind trigger) {
  std::string key(layout_id);
  key += ':';
  key += std::to_string(index);
  key += ':';
  key += grid::trigger_name(trigger);
  return key;
}

// Turns a planning error or a failed step into a result with `ok` false and the error as its
// message, so both still reach the action log below.
boost::asio::awaitable<PressResult> run_press(std::shared_ptr<ServerState> state, PressTarget target) {
  std::string_view type_label = ws::action_type_label(target.action);
  std::string key = press_key(target.layout_id, target.index, target.trigger);

  PressResult result;
  std::optional<std::uint8_t> level;
  // When planning fails, no step runs and `level` stays empty.
  auto plan = action_planner::plan_actions(target.action, *state, key);
  if (!plan) {
    result.message = std::move(plan).error();
  } else {
    auto outcome = co_await action_planner::execute_planned_actions(state, std::move(plan).value());
    if (outcome) {
      result.ok = true;
      result.message = std::move(outcome->message);
      level = outcome->brightness;
    } else {
      result.message = std::move(outcome).error();
    }
  }

  // Log, then broadcast, then (in the caller) reply: the presser's connection forwards the
  // broadcast only after its reply has gone out.
  state->record_action_log(target.layout_id, target.layout_name, static_cast<std::size_t>(target.index),
                           target.button_label, std::string(grid::trigger_name(target.trigger)),
                           std::string(type_label), result.ok, result.message);
  // `level` is empty when no step reported a brightness, and then nothing is broadcast.
  if (result.ok && level) broadcast_brightness(*state, *level);
  co_return result;
}

// An unreadable payload or an unresolved target is answered with an error and leaves no log entry.
// Once the target is resolved, a failure goes out as an action result instead.
boost::asio::awaitable<void> handle_grid_press(std::shared_ptr<ServerState> state, const json::Node& payload,
                                               ws::MessageSink& ws) {
  auto request = ws::read_grid_press_request(payload);
  if (!request) {
    co_await ws::send_ws_error(ws, ws::errors::kInvalidPressPayload);
    co_return;
  }
  // A snapshot shares the immutable store: layout changes during the press do not reach it.
  std::shared_ptr<const grid::GridLayoutStore> store = state->grid_store_snapshot();
  auto target = resolve_press(*store, *request);
  // Drops this coroutine's share of the snapshot before the press, which may wait out long delays;
  // `*store` must not be read after this.
  store.reset();
  if (!target) {
    co_await ws::send_ws_error(ws, target.error());
    co_return;
  }
  PressResult result = co_await run_press(state, std::move(target).value());
  co_await ws::send_grid_action_result(ws, request->index, result.ok, std::move(result.message));
}

}  // namespace tolvex::server::press
