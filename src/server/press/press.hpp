// The press pipeline, the road of a "grid/press" after the connection has read it: find the button
// in a snapshot of the layout store, plan its action (switches flip here), run the plan step by step
// with its delays, record the outcome in the action log, broadcast a brightness change and reply
// to the presser. A press that waits for its turn in the action log's group commit
// (press/log_turn.hpp) parks on a wake signal (press/wake_signal.hpp), which also serves the
// connection.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "grid/model.hpp"
#include "server/wire/messages.hpp"
#include "util/result.hpp"

namespace tolvex::server {
class ServerState;
}

namespace tolvex::server::press {

// What a press acts on, taken from the snapshot when the press arrived.
struct PressTarget {
  std::string layout_id;
  std::string layout_name;
  std::uint64_t index = 0;
  std::string button_label;
  grid::GridTriggerKind trigger = grid::GridTriggerKind::Tap;
  grid::GridAction action;
};

// The active layout (exact id match, first in list order) and the button; a refusal is the error
// the presser is answered with.
Result<PressTarget, wire::WsErrorPair> resolve_press(const grid::GridLayoutStore& store,
                                                     const wire::GridPressRequest& request);

// "{layout id}:{index}:{trigger name}", e.g. "main:3:double_tap".
std::string press_key(std::string_view layout_id, std::uint64_t index, grid::GridTriggerKind trigger);

// Plans and runs the target's action, then its three steps in order: the action log's entry, the
// broadcast of a brightness level the whole plan set, and the "grid/action_result" to `reply`.
// The state and the sink outlive the press.
boost::asio::awaitable<void> run_press(std::shared_ptr<ServerState> state, PressTarget target,
                                       wire::MessageSink& reply);

}  // namespace tolvex::server::press
