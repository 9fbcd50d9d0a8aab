// The WebSocket wire format: record readers, message texts and the send functions.
#include "server/wire/messages.hpp"

#include <nlohmann/json.hpp>

#include "grid/json.hpp"
#include "json/parser.hpp"
#include "json/record.hpp"
#include "json/tree.hpp"
#include "json/write.hpp"
#include "server/wire/envelope.hpp"

namespace tolvex::server::wire {

namespace {

using json::Check;
using json::Field;
using json::Need;
using json::Node;

// Turns client JSON into records and server results into message texts. Each record reader hands
// its field table to json::read_struct, and the table for the active tab calls the profile and tab
// readers for its nested objects; the two parse functions start from raw text instead of a node.
// In the other direction, a builder fills a payload and has ws_envelope frame it, and a send
// function awaits the sink with that text and passes on its bool. Nothing is kept between calls.
Check read_payload(const Node& value, WsClientMessage& record) {
  // The payload goes through a value tree: a repeated key keeps its last value.
  record.payload = json::from_tree(json::to_tree(value));
  return {};
}

const Field<WsClientAuth> kAuthFields[] = {
    {"type", Need::Required, json::field<&WsClientAuth::type>},
    {"token", Need::Required, json::field<&WsClientAuth::token>},
};
// Only the type must be there: {"type":"grid/get"} reads with a default payload. The payload may
// have any shape at this stage, since the tables below state what each request needs.
const Field<WsClientMessage> kMessageFields[] = {
    {"type", Need::Required, json::field<&WsClientMessage::type>},
    {"payload", Need::Default, read_payload},
};
// A press may leave out its trigger: {"index":3} is complete and gets the record's default.
const Field<GridPressRequest> kPressFields[] = {
    {"index", Need::Required, json::field<&GridPressRequest::index>},
    {"trigger", Need::Default, json::read_only_field<&GridPressRequest::trigger, grid::read_trigger>},
};
const Field<SetRequest> kSetFields[] = {
    {"value", Need::Required, json::field<&SetRequest::value>},
};
const Field<AdjustRequest> kAdjustFields[] = {
    {"delta", Need::Required, json::field<&AdjustRequest::delta>},
};
const Field<BrowserProfilePayload> kProfileFields[] = {
    {"id", Need::Default, json::field<&BrowserProfilePayload::id>},
    {"name", Need::Default, json::field<&BrowserProfilePayload::name>},
};
const Field<BrowserTabPayload> kTabFields[] = {
    {"title", Need::Default, json::field<&BrowserTabPayload::title>},
    {"url", Need::Default, json::field<&BrowserTabPayload::url>},
    {"incognito", Need::Default, json::field<&BrowserTabPayload::incognito>},
};
// The tab must be present but may be empty: {"tab":{}} reads, since none of the tab's own fields
// is required. The profile may be left out altogether.
const Field<BrowserTabActivePayload> kTabActiveFields[] = {
    {"profile", Need::Default,
     json::read_only_field<&BrowserTabActivePayload::profile, read_browser_profile>},
    {"tab", Need::Required, json::read_only_field<&BrowserTabActivePayload::tab, read_browser_tab>},
};

// Shared by the state and changed messages, so both have the same payload. Level 40 as
// "brightness/state" gives {"payload":{"display":"primary","value":40},"type":"brightness/state"}.
std::string brightness_payload_message(std::string_view type, std::uint8_t level) {
  nlohmann::json payload = nlohmann::json::object();
  payload["value"] = level;
  payload["display"] = "primary";
  return ws_envelope(type, std::move(payload));
}

}  // namespace

json::Read<WsClientAuth> read_client_auth(const Node& node) {
  return json::read_struct(node, "struct WsClientAuth", kAuthFields);
}
json::Read<WsClientMessage> read_client_message(const Node& node) {
  return json::read_struct(node, "struct WsClientMessage", kMessageFields);
}
json::Read<GridPressRequest> read_grid_press_request(const Node& node) {
  return json::read_struct(node, "struct GridPressRequest", kPressFields);
}
json::Read<SetRequest> read_set_request(const Node& node) {
  return json::read_struct(node, "struct SetRequest", kSetFields);
}
json::Read<AdjustRequest> read_adjust_request(const Node& node) {
  return json::read_struct(node, "struct AdjustRequest", kAdjustFields);
}
json::Read<BrowserProfilePayload> read_browser_profile(const Node& node) {
  return json::read_struct(node, "struct BrowserProfilePayload", kProfileFields);
}
json::Read<BrowserTabPayload> read_browser_tab(const Node& node) {
  return json::read_struct(node, "struct BrowserTabPayload", kTabFields);
}
json::Read<BrowserTabActivePayload> read_browser_tab_active(const Node& node) {
  return json::read_struct(node, "struct BrowserTabActivePayload", kTabActiveFields);
}

Result<WsClientAuth> parse_client_auth(std::string_view text) {
  return json::read_text(text, read_client_auth);
}
Result<WsClientMessage> parse_client_message(std::string_view text) {
  return json::read_text(text, read_client_message);
}

// Gives the code and text for an "error" message. The error is taken by value so that the
// backend's text can be moved out of it.
std::pair<std::string, std::string> brightness_error_pair(brightness::BrightnessDomainError error) {
  using Kind = brightness::BrightnessDomainError::Kind;
  switch (error.kind) {
    case Kind::Unsupported:
      return {"unsupported", "Brightness control is unsupported on this device"};
    case Kind::PermissionDenied:
      return {"permission_denied", "Brightness permission was denied"};
    case Kind::Backend:
      // Leaves the switch for the return below, which also ends the function for a value outside
      // the cases. Without a default label, compilers can warn when a new kind is not handled.
      break;
  }
  return {"backend_error", std::move(error.backend_text)};
}

std::string error_message(std::string_view code, std::string_view message) {
  nlohmann::json payload = nlohmann::json::object();
  payload["code"] = std::string(code);
  payload["message"] = std::string(message);
  return ws_envelope("error", std::move(payload));
}

// The layout's JSON is sorted first, because ws_envelope expects a sorted tree and orders only the
// keys it adds itself.
std::string grid_layout_message(const grid::GridLayout& layout) {
  return ws_envelope("grid/layout", json::sorted(grid::to_json(layout)));
}

std::string brightness_state_message(std::uint8_t level) {
  return brightness_payload_message("brightness/state", level);
}

std::string brightness_changed_message(std::uint8_t level) {
  return brightness_payload_message("brightness/changed", level);
}

// The index tells the client which button the result belongs to, and ok separates success from
// failure within the same message type.
std::string grid_action_result_message(std::uint64_t index, bool ok, std::string_view message) {
  nlohmann::json payload = nlohmann::json::object();
  payload["index"] = index;
  payload["ok"] = ok;
  payload["message"] = std::string(message);
  return ws_envelope("grid/action_result", std::move(payload));
}

// An Asio awaitable starts only when it is awaited, so the sink and the viewed texts must live
// until then, and the sink until the send ends. The built text is a temporary that lasts for the
// whole co_await expression.
boost::asio::awaitable<bool> send_ws_error(MessageSink& ws, std::string_view code, std::string_view message) {
  co_return co_await ws.send_text(error_message(code, message));
}

boost::asio::awaitable<bool> send_ws_error(MessageSink& ws, WsErrorPair error) {
  co_return co_await ws.send_text(error_message(error.code, error.message));
}

boost::asio::awaitable<bool> send_brightness_state(MessageSink& ws, std::uint8_t level) {
  co_return co_await ws.send_text(brightness_state_message(level));
}

// The pair's strings are kept in the coroutine's frame, so the views passed to error_message stay
// valid.
boost::asio::awaitable<bool> send_brightness_error(MessageSink& ws, brightness::BrightnessDomainError error) {
  auto [code, message] = brightness_error_pair(std::move(error));
  co_return co_await ws.send_text(error_message(code, message));
}

// Takes the message by value, so the coroutine owns it and the caller's string may go before the
// send runs.
boost::asio::awaitable<bool> send_grid_action_result(MessageSink& ws, std::uint64_t index, bool ok,
                                                     std::string message) {
  co_return co_await ws.send_text(grid_action_result_message(index, ok, message));
}

std::string_view action_type_label(const grid::GridAction& action) {
  // The kind is used directly as the index, so the tags must stay in the order of the action
  // kinds.
  return grid::kActionTags[action.kind()];
}

}  // namespace tolvex::server::wire
