// The WebSocket message frame.
#include "server/wire/envelope.hpp"

#include <nlohmann/json.hpp>

#include "json/write.hpp"

namespace tolvex::server::wire {

// Builds the object that frames a payload with its type; its keys are kept sorted, whatever order
// they are set in.
std::string ws_envelope(std::string_view type, nlohmann::json payload) {
  nlohmann::json message = nlohmann::json::object();
  message["payload"] = std::move(payload);
  message["type"] = std::string(type);
  return json::compact(message);
}

}  // namespace tolvex::server::wire
