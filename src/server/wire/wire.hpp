// The WebSocket wire format with LAN clients, on its own below everything in server/: the client
// records and request payloads, the texts of every server message, the error answers and the send
// functions over a MessageSink (wire/messages.hpp), and the frame of every message the server
// sends (wire/envelope.hpp). It knows nothing of the server state, the press pipeline or the
// connection, which all use it.
#pragma once

#include "server/wire/envelope.hpp"
#include "server/wire/messages.hpp"
