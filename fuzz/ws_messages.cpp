// Feeds arbitrary frame texts to the readers of LAN client messages: the first message (auth), every
// later message and the payload records behind each request type, then the tab report's cleaning.
// These are the first code any LAN peer reaches, so they must never crash, hang or read out of
// bounds, whatever the bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

#include "json/parser.hpp"
#include "server/wire/messages.hpp"
#include "server/ws/dispatch.hpp"

namespace {

namespace wire = tolvex::server::wire;
namespace ws = tolvex::server::ws;

// Every payload reader on one value, as the dispatch would pick them by type.
void read_payloads(const tolvex::json::Node& payload) {
  if (auto press = wire::read_grid_press_request(payload); !press) (void)press.error().text();
  if (auto set = wire::read_set_request(payload); !set) (void)set.error().text();
  if (auto adjust = wire::read_adjust_request(payload); !adjust) (void)adjust.error().text();
  if (auto tab = wire::read_browser_tab_active(payload)) {
    (void)ws::to_browser_context(*tab);
  } else {
    (void)tab.error().text();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);

  if (auto auth = wire::parse_client_auth(text)) (void)ws::auth_accepted(*auth, "FUZZ01");

  if (auto message = wire::parse_client_message(text)) read_payloads(message->payload);

  // The same readers on the whole text, which reaches them in shapes a well-formed envelope
  // would not (arrays, bare scalars, deep nesting).
  if (auto node = tolvex::json::parse_text(text)) {
    read_payloads(*node);
    if (auto auth = wire::read_client_auth(*node); !auth) (void)auth.error().text();
    if (auto message = wire::read_client_message(*node); !message) (void)message.error().text();
  }
  return 0;
}
