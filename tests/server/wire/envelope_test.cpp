/*
 * Pins the exact text of a WebSocket envelope: payload before type, keys sorted at every depth, no
 * spaces.
 */
#include "server/wire/envelope.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "json/write.hpp"

namespace tolvex::server::wire {
namespace {

TEST(WsEnvelope, WritesCompactTextWithSortedKeys) {
  // ordered_json keeps the order of insertion, so value stands before display until json::sorted()
  // reorders them.
  nlohmann::ordered_json inserted = nlohmann::ordered_json::object();
  inserted["value"] = 40;
  inserted["display"] = "primary";
  nlohmann::ordered_json nested = nlohmann::ordered_json::object();
  nested["zeta"] = nlohmann::ordered_json::array({nlohmann::ordered_json{{"b", 1}, {"a", nullptr}}});
  // Covers escaping: UTF-8 bytes and the slash stay as they are, while the quotes and the control
  // character are escaped.
  nested["Alpha"] = "caf\xC3\xA9 \"/\" \x01";

  struct Case {
    const char* type;
    nlohmann::json payload;
    const char* expected;
  } cases[] = {
      {"error", nlohmann::json{{"code", "unauthorized"}, {"message", "Invalid token"}},
       R"({"payload":{"code":"unauthorized","message":"Invalid token"},"type":"error"})"},
      {"brightness/state", json::sorted(inserted),
       R"({"payload":{"display":"primary","value":40},"type":"brightness/state"})"},
      {"x", 0, R"({"payload":0,"type":"x"})"},
      {"x", nullptr, R"({"payload":null,"type":"x"})"},
      {"grid/layout", json::sorted(nested),
       "{\"payload\":{\"Alpha\":\"caf\xC3\xA9 \\\"/\\\" "
       "\\u0001\",\"zeta\":[{\"a\":null,\"b\":1}]},\"type\":\"grid/layout\"}"},
  };
  // The loop variable is not const, since moving from a const payload would copy it.
  for (Case& c : cases) EXPECT_EQ(ws_envelope(c.type, std::move(c.payload)), c.expected);
}

}  // namespace
}  // namespace tolvex::server::wire
