// Authentication check, failure throttle and the dispatch table of client messages.
#include "server/ws/dispatch.hpp"

#include <algorithm>
#include <array>

#include "server/press.hpp"
#include "server/state.hpp"
#include "token/token.hpp"

namespace tolvex::server::ws {

namespace {

using HandlerFn = boost::asio::awaitable<void> (*)(std::shared_ptr<ServerState>& state,
                                                   const json::Node& payload, MessageSink& ws);

boost::asio::awaitable<void> on_grid_get(std::shared_ptr<ServerState>& state, const json::Node&,
                                         MessageSink& ws) {
  co_await send_grid_layout(ws, state->current_grid_layout());
}

boost::asio::awaitable<void> on_grid_press(std::shared_ptr<ServerState>& state, const json::Node& payload,
                                           MessageSink& ws) {
  co_await press::handle_grid_press(state, payload, ws);
}

boost::asio::awaitable<void> on_brightness_get(std::shared_ptr<ServerState>& state, const json::Node&,
                                               MessageSink& ws) {
  auto level = state->brightness->get_primary();
  if (level)
    co_await send_brightness_state(ws, *level);
  else
    co_await send_brightness_error(ws, std::move(level).error());
}

// A changed level reaches every client (this one included) through the broadcast; an error only
// this client.
boost::asio::awaitable<void> finish_brightness_change(ServerState& state,
                                                      brightness::BrightnessResult<std::uint8_t> level,
                                                      MessageSink& ws) {
  if (level)
    broadcast_brightness(state, *level);
  else
    co_await send_brightness_error(ws, std::move(level).error());
}

boost::asio::awaitable<void> on_brightness_set(std::shared_ptr<ServerState>& state, const json::Node& payload,
                                               MessageSink& ws) {
  auto request = read_set_request(payload);
  if (!request) {
    co_await send_ws_error(ws, errors::kInvalidSetPayload);
    co_return;
  }
  auto value = static_cast<std::uint8_t>(std::min<std::uint16_t>(request->value, brightness::kMaxLevel));
  co_await finish_brightness_change(*state, state->brightness->set_primary(value), ws);
}

boost::asio::awaitable<void> on_brightness_adjust(std::shared_ptr<ServerState>& state,
                                                  const json::Node& payload, MessageSink& ws) {
  auto request = read_adjust_request(payload);
  if (!request) {
    co_await send_ws_error(ws, errors::kInvalidAdjustPayload);
    co_return;
  }
  co_await finish_brightness_change(*state, state->brightness->adjust_primary(request->delta), ws);
}

boost::asio::awaitable<void> on_browser_tab_active(std::shared_ptr<ServerState>& state,
                                                   const json::Node& payload, MessageSink&) {
  // Tab reports get no answer, not even for a payload that does not read.
  auto report = read_browser_tab_active(payload);
  if (!report) co_return;
  if (auto snapshot = to_browser_context(std::move(report).value())) state->set_browser_context(*snapshot);
  co_return;
}

struct Handler {
  std::string_view type;
  HandlerFn run;
};

constexpr std::array<Handler, 6> kHandlers{{
    {"grid/get", on_grid_get},
    {"grid/press", on_grid_press},
    {"brightness/get", on_brightness_get},
    {"brightness/set", on_brightness_set},
    {"brightness/adjust", on_brightness_adjust},
    {"browser/tab_active", on_browser_tab_active},
}};

}  // namespace

AuthOutcome check_auth(std::string_view text, std::string_view token) {
  auto auth = parse_client_auth(text);
  if (!auth) return AuthOutcome::InvalidPayload;
  // Both checks run, so a wrong type and a wrong token take the same path.
  bool type_ok = auth->type == "auth";
  bool token_ok = token::tokens_equal(auth->token, token);
  return type_ok && token_ok ? AuthOutcome::Accepted : AuthOutcome::InvalidToken;
}

std::chrono::milliseconds AuthThrottle::record_failure(std::uint32_t peer, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  if (failures_.size() >= kMaxPeers && !failures_.contains(peer)) {
    // Forget peers whose failures are all outside the window; if that frees nothing, start over.
    std::erase_if(failures_, [&](const auto& entry) { return entry.second.back() + kWindow <= now; });
    if (failures_.size() >= kMaxPeers) failures_.clear();
  }
  auto& times = failures_[peer];
  std::erase_if(times, [&](Clock::time_point t) { return t + kWindow <= now; });
  std::size_t earlier = times.size();
  times.push_back(now);
  if (earlier < kFreeFailures) return std::chrono::milliseconds(0);
  std::size_t doublings = std::min<std::size_t>(earlier - kFreeFailures, 3);
  return std::min(kMaxDelay, kFirstDelay * (1 << doublings));
}

void AuthThrottle::record_success(std::uint32_t peer) {
  std::lock_guard lock(mutex_);
  failures_.erase(peer);
}

boost::asio::awaitable<void> handle_ws_client_message(std::shared_ptr<ServerState> state,
                                                      WsClientMessage message, MessageSink& ws) {
  for (const Handler& handler : kHandlers) {
    if (handler.type == message.type) {
      co_await handler.run(state, message.payload, ws);
      co_return;
    }
  }
  // Any other type, a second "auth" included, is ignored.
}

boost::asio::awaitable<void> handle_client_text(std::shared_ptr<ServerState> state, std::string_view text,
                                                MessageSink& ws) {
  auto message = parse_client_message(text);
  if (!message) {
    co_await send_ws_error(ws, errors::kInvalidMessagePayload);
    co_return;
  }
  co_await handle_ws_client_message(std::move(state), std::move(message).value(), ws);
}

boost::asio::awaitable<bool> send_greeting(ServerState& state, MessageSink& ws) {
  bool sent = co_await send_grid_layout(ws, state.current_grid_layout());
  if (!sent) co_return false;
  auto level = state.brightness->get_primary();
  if (!level) co_return true;  // no readable brightness: the layout alone
  co_return co_await send_brightness_state(ws, *level);
}

}  // namespace tolvex::server::ws
