// The WebSocket wire format with LAN clients, standing alone: the client records and request
// payloads (read from JSON text or from the payload tree), the texts of every server message, the
// error codes and messages the server answers with, the send functions over a MessageSink, and the
// action type label. It knows nothing of the server state, so everything above may use it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "brightness/brightness.hpp"
#include "grid/model.hpp"
#include "json/error.hpp"
#include "json/node.hpp"
#include "util/result.hpp"

namespace tolvex::server::wire {

// The client's first message.
struct WsClientAuth {
  std::string type;
  std::string token;
};

// Every later client message. The payload has been through a value tree, so a key repeated inside
// it keeps the value written last; null when the client left it out.
struct WsClientMessage {
  std::string type;
  json::Node payload;
};

struct GridPressRequest {
  std::uint64_t index = 0;
  grid::GridTriggerKind trigger = grid::GridTriggerKind::Tap;
};

struct SetRequest {
  std::uint16_t value = 0;
};

struct AdjustRequest {
  std::int16_t delta = 0;
};

struct BrowserProfilePayload {
  std::string id;
  std::string name;
};

struct BrowserTabPayload {
  std::string title;
  std::string url;
  bool incognito = false;
};

struct BrowserTabActivePayload {
  BrowserProfilePayload profile;
  BrowserTabPayload tab;
};

// Readers for JSON text nodes and value-tree nodes alike (object and array form).
json::Read<WsClientAuth> read_client_auth(const json::Node& node);
json::Read<WsClientMessage> read_client_message(const json::Node& node);
json::Read<GridPressRequest> read_grid_press_request(const json::Node& node);
json::Read<SetRequest> read_set_request(const json::Node& node);
json::Read<AdjustRequest> read_adjust_request(const json::Node& node);
json::Read<BrowserProfilePayload> read_browser_profile(const json::Node& node);
json::Read<BrowserTabPayload> read_browser_tab(const json::Node& node);
json::Read<BrowserTabActivePayload> read_browser_tab_active(const json::Node& node);

// Parses a frame's text strictly (a key repeated at the top level fails) and reads the record.
Result<WsClientAuth> parse_client_auth(std::string_view text);
Result<WsClientMessage> parse_client_message(std::string_view text);

// An error answer: its code ("unauthorized", "bad_request") and its fixed message.
struct WsErrorPair {
  std::string_view code;
  std::string_view message;
};
namespace errors {
inline constexpr WsErrorPair kMissingAuth{"unauthorized", "Missing auth message"};
inline constexpr WsErrorPair kInvalidAuthPayload{"bad_request", "Invalid auth payload"};
inline constexpr WsErrorPair kInvalidToken{"unauthorized", "Invalid token"};
inline constexpr WsErrorPair kInvalidMessagePayload{"bad_request", "Invalid message payload"};
inline constexpr WsErrorPair kInvalidPressPayload{"bad_request", "Invalid grid/press payload"};
inline constexpr WsErrorPair kInvalidSetPayload{"bad_request", "Invalid brightness/set payload"};
inline constexpr WsErrorPair kInvalidAdjustPayload{"bad_request", "Invalid brightness/adjust payload"};
inline constexpr WsErrorPair kActiveLayoutMissing{"bad_request", "Active layout is missing"};
inline constexpr WsErrorPair kIndexOutOfRange{"bad_request", "Grid button index is out of range"};
}  // namespace errors

// The code and message of a brightness failure as clients see them (the backend's text unchanged).
std::pair<std::string, std::string> brightness_error_pair(brightness::BrightnessDomainError error);

// Complete message texts (sorted keys, compact).
std::string error_message(std::string_view code, std::string_view message);
std::string grid_layout_message(const grid::GridLayout& layout);
std::string brightness_state_message(std::uint8_t level);
std::string brightness_changed_message(std::uint8_t level);
std::string grid_action_result_message(std::uint64_t index, bool ok, std::string_view message);

// Where the send functions put their texts: the connection's WebSocket, or a test's recorder.
// `send_text` completes once the text has been taken, and reports whether that worked.
class MessageSink {
 public:
  virtual ~MessageSink() = default;
  virtual boost::asio::awaitable<bool> send_text(std::string text) = 0;
};

boost::asio::awaitable<bool> send_ws_error(MessageSink& ws, std::string_view code, std::string_view message);
boost::asio::awaitable<bool> send_ws_error(MessageSink& ws, WsErrorPair error);
boost::asio::awaitable<bool> send_brightness_state(MessageSink& ws, std::uint8_t level);
boost::asio::awaitable<bool> send_brightness_error(MessageSink& ws, brightness::BrightnessDomainError error);
boost::asio::awaitable<bool> send_grid_action_result(MessageSink& ws, std::uint64_t index, bool ok,
                                                     std::string message);

// "none", "brightness_adjust", ... "multi_action_switch": the top-level action's wire tag.
std::string_view action_type_label(const grid::GridAction& action);

}  // namespace tolvex::server::wire
