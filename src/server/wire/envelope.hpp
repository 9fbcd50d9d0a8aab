// The frame of every message the server sends over the WebSocket: {"payload":...,"type":"..."},
// compact, with the keys of every object in ascending byte order.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace tolvex::server::wire {

// `payload` is a sorted value tree (records become one through json::sorted(to_json(...))).
std::string ws_envelope(std::string_view type, nlohmann::json payload);

}  // namespace tolvex::server::wire
