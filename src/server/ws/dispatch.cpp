// Authentication check, the greeting, the dispatch table of client messages, and the cleaning of
// tab reports.
#include "server/ws/dispatch.hpp"

#include <algorithm>
#include <array>

#include "server/press/press.hpp"
#include "server/state/state.hpp"
#include "text/text.hpp"
#include "token/token.hpp"

namespace tolvex::server::ws {

namespace {

using HandlerFn = boost::asio::awaitable<void> (*)(std::shared_ptr<ServerState>& state,
                                                   const json::Node& payload, wire::MessageSink& ws);

boost::asio::awaitable<void> on_grid_get(std::shared_ptr<ServerState>& state, const json::Node&,
                                         wire::MessageSink& ws) {
  co_await ws.send_text(state->current_grid_layout_message());
}

// A handler whose payload must read as its request: one that does not is answered with `Refusal`.
template <auto Read, const wire::WsErrorPair& Refusal, auto Body>
boost::asio::awaitable<void> with_request(std::shared_ptr<ServerState>& state, const json::Node& payload,
                                          wire::MessageSink& ws) {
  auto request = Read(payload);
  if (!request) {
    co_await wire::send_ws_error(ws, Refusal);
    co_return;
  }
  co_await Body(state, std::move(request).value(), ws);
}

boost::asio::awaitable<void> on_grid_press(std::shared_ptr<ServerState>& state,
                                           wire::GridPressRequest request, wire::MessageSink& ws) {
  // A snapshot shares the immutable store: layout changes during the press do not reach it.
  std::shared_ptr<const grid::GridLayoutStore> store = state->grid_store_snapshot();
  auto target = press::resolve_press(*store, request);
  store.reset();
  if (!target) {
    co_await wire::send_ws_error(ws, target.error());
    co_return;
  }
  co_await press::run_press(state, std::move(target).value(), ws);
}

boost::asio::awaitable<void> on_brightness_get(std::shared_ptr<ServerState>& state, const json::Node&,
                                               wire::MessageSink& ws) {
  auto level = state->brightness().get_primary();
  if (level)
    co_await wire::send_brightness_state(ws, *level);
  else
    co_await wire::send_brightness_error(ws, std::move(level).error());
}

// A changed level reaches every client (this one included) through the broadcast; an error only
// this client.
boost::asio::awaitable<void> finish_brightness_change(ServerState& state,
                                                      brightness::BrightnessResult<std::uint8_t> level,
                                                      wire::MessageSink& ws) {
  if (level)
    state.broadcast_brightness(*level);
  else
    co_await wire::send_brightness_error(ws, std::move(level).error());
}

boost::asio::awaitable<void> on_brightness_set(std::shared_ptr<ServerState>& state, wire::SetRequest request,
                                               wire::MessageSink& ws) {
  auto value = static_cast<std::uint8_t>(std::min<int>(request.value, brightness::kMaxLevel));
  co_await finish_brightness_change(*state, state->brightness().set_primary(value), ws);
}

boost::asio::awaitable<void> on_brightness_adjust(std::shared_ptr<ServerState>& state,
                                                  wire::AdjustRequest request, wire::MessageSink& ws) {
  co_await finish_brightness_change(*state, state->brightness().adjust_primary(request.delta), ws);
}

boost::asio::awaitable<void> on_browser_tab_active(std::shared_ptr<ServerState>& state,
                                                   const json::Node& payload, wire::MessageSink&) {
  // Tab reports get no answer, not even for a payload that does not read.
  auto report = wire::read_browser_tab_active(payload);
  if (!report) co_return;
  if (auto snapshot = to_browser_context(*report)) state->browser_context().set(std::move(*snapshot));
  co_return;
}

struct Handler {
  std::string_view type;
  HandlerFn run;
};

constexpr std::array<Handler, 6> kHandlers{{
    {"grid/get", on_grid_get},
    {"grid/press",
     with_request<wire::read_grid_press_request, wire::errors::kInvalidPressPayload, on_grid_press>},
    {"brightness/get", on_brightness_get},
    {"brightness/set",
     with_request<wire::read_set_request, wire::errors::kInvalidSetPayload, on_brightness_set>},
    {"brightness/adjust",
     with_request<wire::read_adjust_request, wire::errors::kInvalidAdjustPayload, on_brightness_adjust>},
    {"browser/tab_active", on_browser_tab_active},
}};

// The longest texts a tab report keeps, in code points.
constexpr std::size_t kUrlLimit = 2048;
constexpr std::size_t kTitleLimit = 2048;
constexpr std::size_t kProfileLimit = 128;

// Trim, then keep at most `limit` code points.
std::string clean(std::string_view s, std::size_t limit) {
  return std::string(text::first_chars(text::trim(s), limit));
}

}  // namespace

bool auth_accepted(const wire::WsClientAuth& auth, std::string_view token) {
  // Both checks run, so a wrong type and a wrong token take the same path.
  bool type_ok = auth.type == "auth";
  bool token_ok = token::tokens_equal(auth.token, token);
  return type_ok && token_ok;
}

boost::asio::awaitable<void> handle_ws_client_message(std::shared_ptr<ServerState> state,
                                                      wire::WsClientMessage message, wire::MessageSink& ws) {
  for (const Handler& handler : kHandlers) {
    if (handler.type == message.type) {
      co_await handler.run(state, message.payload, ws);
      co_return;
    }
  }
  // Any other type, a second "auth" included, is ignored.
}

boost::asio::awaitable<void> handle_client_text(std::shared_ptr<ServerState> state, std::string_view text,
                                                wire::MessageSink& ws) {
  auto message = wire::parse_client_message(text);
  if (!message) {
    co_await wire::send_ws_error(ws, wire::errors::kInvalidMessagePayload);
    co_return;
  }
  co_await handle_ws_client_message(std::move(state), std::move(message).value(), ws);
}

boost::asio::awaitable<bool> send_greeting(ServerState& state, wire::MessageSink& ws) {
  bool sent = co_await ws.send_text(state.current_grid_layout_message());
  if (!sent) co_return false;
  auto level = state.brightness().get_primary();
  if (!level) co_return true;  // no readable brightness: the layout alone
  co_return co_await wire::send_brightness_state(ws, *level);
}

std::optional<BrowserContextSnapshot> to_browser_context(const wire::BrowserTabActivePayload& payload) {
  std::string url = clean(payload.tab.url, kUrlLimit);
  if (url.empty()) return std::nullopt;
  std::string title = clean(payload.tab.title, kTitleLimit);
  if (title.empty()) title = "Untitled";
  bool incognito = payload.tab.incognito;
  std::string profile_id = clean(payload.profile.id, kProfileLimit);
  if (profile_id.empty()) profile_id = incognito ? "chrome-incognito" : "chrome-default";
  std::string profile_name = clean(payload.profile.name, kProfileLimit);
  if (profile_name.empty()) profile_name = incognito ? "Incognito" : "Default";
  return BrowserContextSnapshot{std::move(profile_id), std::move(profile_name), std::move(title),
                                std::move(url)};
}

}  // namespace tolvex::server::ws
