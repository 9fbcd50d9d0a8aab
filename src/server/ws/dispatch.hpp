// What a client message means, apart from the socket: the token check of the first message, the
// greeting, and the dispatch table of later messages, whose handlers take the parsed payload and
// send their replies through a wire::MessageSink (testable without a socket).
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "server/state/browser_context.hpp"
#include "server/wire/messages.hpp"

namespace tolvex::server {
class ServerState;
}

namespace tolvex::server::ws {

// Whether a first message (read with parse_client_auth) authenticates: type "auth" and the token,
// compared in constant time.
bool auth_accepted(const wire::WsClientAuth& auth, std::string_view token);

// Handles one authenticated client message by its type; unknown types are ignored.
boost::asio::awaitable<void> handle_ws_client_message(std::shared_ptr<ServerState> state,
                                                      wire::WsClientMessage message, wire::MessageSink& ws);

// A text frame after authentication: "Invalid message payload" when it is not a wire::WsClientMessage,
// otherwise handle_ws_client_message.
boost::asio::awaitable<void> handle_client_text(std::shared_ptr<ServerState> state, std::string_view text,
                                                wire::MessageSink& ws);

// The greeting after authentication: "grid/layout", then "brightness/state" when the level can be
// read. False when a send failed.
boost::asio::awaitable<bool> send_greeting(ServerState& state, wire::MessageSink& ws);

// Cleans a tab report (trim, cut by code points, fallback names); none when the URL is blank.
std::optional<BrowserContextSnapshot> to_browser_context(const wire::BrowserTabActivePayload& payload);

}  // namespace tolvex::server::ws
