// The WebSocket wire format without a socket: client records in both forms, payload trees, the
// message texts, brightness error pairs and action labels.
#include "server/wire/messages.hpp"

#include <gtest/gtest.h>

#include "json/parser.hpp"
#include "support/lan_fixture.hpp"

namespace tolvex::server::wire {
namespace {

using grid::GridAction;
using grid::GridTriggerKind;

// Reads a request's payload out of a whole client message, as the connection does.
template <class Reader>
auto payload_of(std::string_view message, Reader reader) {
  // The envelope goes through the same parser the server messages use, so a reader here is handed
  // a parsed payload tree, not text. The `type` is not looked at, which is why later cases can
  // pass "x".
  auto parsed = parse_client_message(message);
  // An EXPECT, because ASSERT macros return void and this function returns a value. It also keeps
  // refusal cases honest: a broken envelope fails the test here instead of passing as a payload
  // the reader refused.
  EXPECT_TRUE(parsed) << message;
  // `decltype` gives this return the reader's own result type, so both returns deduce the same
  // `auto`. Its operand is not evaluated, so the failed `parsed` is not dereferenced.
  if (!parsed) return decltype(reader(parsed->payload))(fail(json::Error{"unreadable message", {}}));
  return reader(parsed->payload);
}

TEST(WsClientRecords, AuthAndMessageEnvelopes) {
  // The unknown field `extra` is skipped without an error.
  auto auth = parse_client_auth(R"({"type":"auth","token":"ABC123","extra":1})");
  ASSERT_TRUE(auth);
  EXPECT_EQ(auth->type, "auth");
  EXPECT_EQ(auth->token, "ABC123");
  // In the array form the fields go by position: type, then token.
  EXPECT_TRUE(parse_client_auth(R"(["auth","ABC123"])"));
  // Column 34 is the closing quote of the second `token` key, so the repeat is reported before its
  // value "B" is read.
  EXPECT_EQ(parse_client_auth(R"({"type":"auth","token":"A","token":"B"})").error(),
            "duplicate field `token` at line 1 column 34");
  // A missing field shows once the object ends: column 15 is the closing brace.
  EXPECT_EQ(parse_client_auth(R"({"type":"auth"})").error(), "missing field `token` at line 1 column 15");
  EXPECT_EQ(parse_client_auth("7").error(),
            "invalid type: integer `7`, expected struct WsClientAuth at line 1 column 1");

  auto without_payload = parse_client_message(R"({"type":"grid/get"})");
  ASSERT_TRUE(without_payload);
  // An absent payload reads as null and the envelope still succeeds, leaving it to each request's
  // reader to refuse null.
  EXPECT_TRUE(without_payload->payload.is_null());
  EXPECT_TRUE(parse_client_message(R"(["grid/get"])"));
  EXPECT_FALSE(parse_client_message(R"({"type":null})"));
  // Repeated keys are refused at the envelope level, in contrast to the payload below.
  EXPECT_FALSE(parse_client_message(R"({"type":"a","payload":1,"payload":2})"));
  // Inside the payload a repeated key keeps its last value.
  auto press =
      payload_of(R"({"type":"grid/press","payload":{"index":1,"index":2}})", read_grid_press_request);
  ASSERT_TRUE(press);
  EXPECT_EQ(press->index, 2u);
}

TEST(WsClientRecords, RequestPayloads) {
  // `reads` is whether the payload reader succeeds. The rows fix several edges:
  // 18446744073709551615 is 2^64 - 1, the largest 64-bit unsigned value; `2e0` is refused although
  // it equals 2; `trigger` may be left out but not null; a short array is fine, one with a third
  // element is not.
  struct Case {
    const char* message;
    bool reads;
  } press_cases[] = {
      {R"({"type":"grid/press","payload":{"index":2}})", true},
      {R"({"type":"grid/press","payload":{"index":2,"trigger":"hold"}})", true},
      {R"({"type":"grid/press","payload":[2,"hold"]})", true},
      {R"({"type":"grid/press","payload":[2]})", true},
      {R"({"type":"grid/press","payload":{"index":18446744073709551615}})", true},
      {R"({"type":"grid/press","payload":{"index":-1}})", false},
      {R"({"type":"grid/press","payload":{"index":2.5}})", false},
      {R"({"type":"grid/press","payload":{"index":2e0}})", false},
      {R"({"type":"grid/press","payload":{"trigger":"tap"}})", false},
      {R"({"type":"grid/press","payload":{"index":2,"trigger":"Tap"}})", false},
      {R"({"type":"grid/press","payload":{"index":2,"trigger":null}})", false},
      {R"({"type":"grid/press","payload":[2,"tap",3]})", false},
      {R"({"type":"grid/press"})", false},
  };
  // `ok()` is compared with `reads` so one loop covers accepted and refused rows, and the message
  // text names the row that failed.
  for (const auto& c : press_cases)
    EXPECT_EQ(payload_of(c.message, read_grid_press_request).ok(), c.reads) << c.message;

  // With no trigger given, the press counts as a tap.
  auto tap = payload_of(R"({"type":"grid/press","payload":[2]})", read_grid_press_request);
  ASSERT_TRUE(tap);
  EXPECT_EQ(tap->trigger, GridTriggerKind::Tap);
  auto hold = payload_of(R"({"type":"grid/press","payload":[2,"hold"]})", read_grid_press_request);
  ASSERT_TRUE(hold);
  EXPECT_EQ(hold->trigger, GridTriggerKind::Hold);

  // 65535 is the top of an unsigned 16-bit value and 65536 is one too many. The reader checks no
  // more than that range, so levels above 100 pass here; the end-to-end cases show 250 ending up
  // as 100.
  auto set = payload_of(R"({"type":"x","payload":{"value":65535}})", read_set_request);
  ASSERT_TRUE(set);
  EXPECT_EQ(set->value, 65535);
  EXPECT_FALSE(payload_of(R"({"type":"x","payload":{"value":65536}})", read_set_request));
  EXPECT_FALSE(payload_of(R"({"type":"x","payload":{"value":-1}})", read_set_request));
  EXPECT_FALSE(payload_of(R"({"type":"x","payload":{"value":null}})", read_set_request));
  // The delta is a signed 16-bit value, tried at both ends, 32767 and -32768. 40000 would fit the
  // unsigned range of a set request but is refused here.
  auto up = payload_of(R"({"type":"x","payload":{"delta":32767}})", read_adjust_request);
  ASSERT_TRUE(up);
  EXPECT_EQ(up->delta, 32767);
  auto down = payload_of(R"({"type":"x","payload":[-32768]})", read_adjust_request);
  ASSERT_TRUE(down);
  EXPECT_EQ(down->delta, -32768);
  EXPECT_FALSE(payload_of(R"({"type":"x","payload":{"delta":40000}})", read_adjust_request));

  // Leaving out `profile` gives one with an empty id, and an absent `incognito` means false.
  auto tab = payload_of(R"({"type":"x","payload":{"tab":{"url":"u"}}})", read_browser_tab_active);
  ASSERT_TRUE(tab);
  EXPECT_EQ(tab->profile.id, "");
  EXPECT_FALSE(tab->tab.incognito);
  // The array form nests: the outer array holds profile then tab, the profile's second element is
  // its name and the tab's third is `incognito`.
  auto arrays = payload_of(R"({"type":"x","payload":[["p","P"],["t","u",true]]})", read_browser_tab_active);
  ASSERT_TRUE(arrays);
  EXPECT_EQ(arrays->profile.name, "P");
  EXPECT_TRUE(arrays->tab.incognito);
  // Unlike the profile, the tab is required.
  EXPECT_FALSE(payload_of(R"({"type":"x","payload":{"profile":{}}})", read_browser_tab_active));
  EXPECT_FALSE(payload_of(R"({"type":"x","payload":{"tab":{"url":null}}})", read_browser_tab_active));
  EXPECT_FALSE(payload_of(R"({"type":"x","payload":{"tab":{},"profile":null}})", read_browser_tab_active));
}

TEST(WsServerMessages, TextsAreSortedAndCompact) {
  // Keys come out in alphabetical order at each level, so `payload` precedes `type`. Comparing
  // whole strings pins that order and the absence of spaces; the end-to-end tests rely on it when
  // they recognise a message by its ending.
  EXPECT_EQ(error_message("unauthorized", "Invalid token"),
            R"({"payload":{"code":"unauthorized","message":"Invalid token"},"type":"error"})");
  EXPECT_EQ(
      grid_action_result_message(7, true, "Executed 3 actions."),
      R"({"payload":{"index":7,"message":"Executed 3 actions.","ok":true},"type":"grid/action_result"})");
  EXPECT_EQ(brightness_state_message(0),
            R"({"payload":{"display":"primary","value":0},"type":"brightness/state"})");
  EXPECT_EQ(brightness_changed_message(100),
            R"({"payload":{"display":"primary","value":100},"type":"brightness/changed"})");
  // The layout text is long, so its two ends are checked, and a failure prints at most 40
  // characters of it.
  std::string layout = grid_layout_message(grid::GridLayout::default_layout());
  EXPECT_TRUE(layout.starts_with(R"({"payload":{"buttons":[)")) << layout.substr(0, 40);
  EXPECT_TRUE(layout.ends_with(R"(,"type":"grid/layout"})"));
}

TEST(WsServerMessages, BrightnessErrorPairs) {
  using E = brightness::BrightnessDomainError;
  // The first of the pair is the code sent to the client, the second the readable message.
  EXPECT_EQ(brightness_error_pair(E::unsupported()),
            (std::pair<std::string, std::string>{"unsupported",
                                                 "Brightness control is unsupported on this device"}));
  EXPECT_EQ(brightness_error_pair(E::permission_denied()),
            (std::pair<std::string, std::string>{"permission_denied", "Brightness permission was denied"}));
  // A backend's own text passes through untrimmed, spaces included.
  EXPECT_EQ(brightness_error_pair(E::backend("  busy ")),
            (std::pair<std::string, std::string>{"backend_error", "  busy "}));
}

TEST(WsServerMessages, SendFunctionsReportTheSinksOutcome) {
  testing::RecordingSink sink;
  // The result says whether the sink took the text, not whether the press worked: a failed press
  // is still sent successfully.
  EXPECT_TRUE(testing::run_coro(send_grid_action_result(sink, 3, false, "Step 1 failed: x")));
  EXPECT_TRUE(
      testing::run_coro(send_brightness_error(sink, brightness::BrightnessDomainError::unsupported())));
  // From here the sink reports failure yet still records the text, which is why three texts are
  // expected below.
  sink.ok = false;
  EXPECT_FALSE(testing::run_coro(send_brightness_state(sink, 5)));
  // Fatal on a mismatch, because the lines below index into `texts`.
  ASSERT_EQ(sink.texts.size(), 3u);
  EXPECT_EQ(sink.texts[0],
            R"({"payload":{"index":3,"message":"Step 1 failed: x","ok":false},"type":"grid/action_result"})");
  EXPECT_EQ(
      sink.texts[1],
      R"({"payload":{"code":"unsupported","message":"Brightness control is unsupported on this device"},"type":"error"})");
}

TEST(WsServerMessages, ActionTypeLabels) {
  // Labels depend on the kind of action, not its contents: a multi action holding a brightness
  // step is still "multi_action". The loop covers just these rows, so a new kind needs a row of
  // its own.
  std::vector<std::pair<GridAction, const char*>> cases = {
      {GridAction::None{}, "none"},
      {GridAction::BrightnessAdjust{5}, "brightness_adjust"},
      {GridAction::BrightnessSet{5}, "brightness_set"},
      {GridAction::OpenUrl{"https://x"}, "open_url"},
      {GridAction::LaunchApp{"app", {}}, "launch_app"},
      {GridAction::SetVariable{"A", "b"}, "set_variable"},
      {GridAction::RunScript{"s"}, "run_script"},
      {testing::multi({testing::step(0, GridAction::BrightnessSet{1})}), "multi_action"},
      {GridAction::MultiActionSwitch{}, "multi_action_switch"},
  };
  for (const auto& [action, label] : cases) EXPECT_EQ(action_type_label(action), label);
}

}  // namespace
}  // namespace tolvex::server::wire
