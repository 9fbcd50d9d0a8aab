// Message handling without a socket: the authentication check, the failure throttle, the greeting
// and the dispatch table, driven through a recording sink.
#include "server/ws/dispatch.hpp"

#include <gtest/gtest.h>

#include "lan_fixture.hpp"

namespace tolvex::server::ws {
namespace {

using namespace std::chrono_literals;

// The outcome tells two kinds of refusal apart. InvalidToken means both values could be read but
// one is wrong, such as type "hello", a lower-case token or a leading blank, since nothing is
// trimmed or folded. InvalidPayload means the pair could not be read: no token key, a repeated key
// even with the same value, bare text or an empty message. Key order and extra keys do not matter.
TEST(WsAuth, ChecksTypeAndTokenExactly) {
  struct Case {
    const char* text;
    AuthOutcome outcome;
  } cases[] = {
      {R"({"type":"auth","token":"ABC123"})", AuthOutcome::Accepted},
      {R"(["auth","ABC123"])", AuthOutcome::Accepted},
      {R"({"token":"ABC123","type":"auth","x":null})", AuthOutcome::Accepted},
      {R"({"type":"hello","token":"ABC123"})", AuthOutcome::InvalidToken},
      {R"({"type":"auth","token":"abc123"})", AuthOutcome::InvalidToken},
      {R"({"type":"auth","token":"ABC12"})", AuthOutcome::InvalidToken},
      {R"({"type":"auth","token":" ABC123"})", AuthOutcome::InvalidToken},
      {R"({"type":"auth","token":""})", AuthOutcome::InvalidToken},
      {R"({"type":"auth"})", AuthOutcome::InvalidPayload},
      {R"({"type":"auth","token":"ABC123","type":"auth"})", AuthOutcome::InvalidPayload},
      {"ABC123", AuthOutcome::InvalidPayload},
      {"", AuthOutcome::InvalidPayload},
  };
  for (const auto& c : cases) EXPECT_EQ(check_auth(c.text, "ABC123"), c.outcome) << c.text;
}

TEST(WsAuthThrottle, DelaysAfterFiveFailuresAndForgetsOnSuccess) {
  AuthThrottle throttle;
  auto t0 = AuthThrottle::Clock::now();
  std::vector<long> delays;
  // Ten failures one second apart. The first five cost nothing, the sixth gives 1000, and each
  // further one doubles that until it stays at 8000. Times are passed in, so the test never
  // sleeps.
  for (int i = 0; i < 10; ++i) delays.push_back(throttle.record_failure(1, t0 + i * 1s).count());
  EXPECT_EQ(delays, (std::vector<long>{0, 0, 0, 0, 0, 1000, 2000, 4000, 8000, 8000}));
  EXPECT_EQ(throttle.record_failure(2, t0 + 10s).count(), 0);  // another address
  // A success clears the count, so the next failure is again a first one and costs nothing instead
  // of 8000.
  throttle.record_success(1);
  EXPECT_EQ(throttle.record_failure(1, t0 + 11s).count(), 0);

  // Failures older than the window no longer count.
  AuthThrottle windowed;
  for (int i = 0; i < 5; ++i) (void)windowed.record_failure(7, t0);
  // The five failures at t0 are 59 s old and still count, which makes this the sixth.
  EXPECT_EQ(windowed.record_failure(7, t0 + 59s).count(), 1000);
  // By now those five have expired. Even if the failure at 59 s still counted, this would be the
  // second one, well under the limit.
  EXPECT_EQ(windowed.record_failure(7, t0 + 121s).count(), 0);
}

class Dispatch : public ::testing::Test {
 protected:
  // Clearing the sink first makes the result the direct replies to this one message. The fixture's
  // state is kept, so brightness levels and the browser context carry over from one call to the
  // next.
  std::vector<std::string> handle(std::string_view text) {
    sink_.texts.clear();
    testing::run_coro(handle_client_text(fixture_.state, text, sink_));
    return sink_.texts;
  }
  testing::StateFixture fixture_;
  testing::RecordingSink sink_;
};

TEST_F(Dispatch, TableRows) {
  using V = std::vector<std::string>;
  EXPECT_EQ(handle(R"({"type":"brightness/get","payload":"ignored"})"),
            V{R"({"payload":{"display":"primary","value":40},"type":"brightness/state"})"});
  EXPECT_EQ(handle(R"({"type":"grid/get"})").size(), 1u);
  // 250 is clamped to 100 rather than refused, as the recorded level below shows.
  EXPECT_EQ(handle(R"({"type":"brightness/set","payload":{"value":250}})"), V{});  // the broadcast tells
  EXPECT_EQ(fixture_.brightness->sets(), std::vector<std::uint8_t>{100});
  // The delta applies to the level left by the previous message: 100 - 15 = 85.
  EXPECT_EQ(handle(R"({"type":"brightness/adjust","payload":{"delta":-15}})"), V{});
  EXPECT_EQ(fixture_.brightness->sets(), (std::vector<std::uint8_t>{100, 85}));
  // A negative value is refused, unlike one that is too high, which is clamped.
  EXPECT_EQ(
      handle(R"({"type":"brightness/set","payload":{"value":-5}})"),
      V{R"({"payload":{"code":"bad_request","message":"Invalid brightness/set payload"},"type":"error"})"});
  EXPECT_EQ(
      handle(R"({"type":"brightness/adjust","payload":{"delta":1.5}})"),
      V{R"({"payload":{"code":"bad_request","message":"Invalid brightness/adjust payload"},"type":"error"})"});
  EXPECT_EQ(
      handle(R"({"type":"grid/press","payload":{"index":0}})"),
      V{R"({"payload":{"code":"bad_request","message":"Grid button index is out of range"},"type":"error"})"});
  // The report names no profile, so the stored context gets the id "chrome-default".
  EXPECT_EQ(handle(R"({"type":"browser/tab_active","payload":{"tab":{"url":"https://x/"}}})"), V{});
  EXPECT_EQ(fixture_.state->current_browser_context()->profile_id, "chrome-default");
  // A malformed tab report is dropped without the error reply that a bad brightness payload gets.
  EXPECT_EQ(handle(R"({"type":"browser/tab_active","payload":7})"), V{});
  EXPECT_EQ(handle(R"({"type":"auth","token":"ABC123"})"), V{});
  // Types are compared exactly: the trailing blank makes this an unknown type, which gets no
  // reply.
  EXPECT_EQ(handle(R"({"type":"brightness/get "})"), V{});
  EXPECT_EQ(handle("{"),
            V{R"({"payload":{"code":"bad_request","message":"Invalid message payload"},"type":"error"})"});
}

TEST_F(Dispatch, BrightnessChangesAreBroadcastAndErrorsAreNot) {
  // Subscribed before the change, so that the broadcast has a receiver.
  auto subscriber = fixture_.state->events->subscribe();
  EXPECT_EQ(handle(R"({"type":"brightness/set","payload":{"value":30}})"), std::vector<std::string>{});
  EXPECT_EQ(subscriber->try_next(),
            R"({"payload":{"display":"primary","value":30},"type":"brightness/changed"})");
  fixture_.brightness->fail_with(brightness::BrightnessDomainError::backend("no device"));
  EXPECT_EQ(handle(R"({"type":"brightness/set","payload":{"value":30}})"),
            std::vector<std::string>{
                R"({"payload":{"code":"backend_error","message":"no device"},"type":"error"})"});
  // The failed change reached the sender as an error and left nothing for subscribers.
  EXPECT_EQ(subscriber->try_next(), std::nullopt);
}

TEST_F(Dispatch, GreetingStopsAtAFailedSendAndSkipsAnUnreadableLevel) {
  EXPECT_TRUE(testing::run_coro(send_greeting(*fixture_.state, sink_)));
  ASSERT_EQ(sink_.texts.size(), 2u);
  EXPECT_TRUE(sink_.texts[0].ends_with(R"("type":"grid/layout"})"));
  EXPECT_TRUE(sink_.texts[1].ends_with(R"("type":"brightness/state"})"));

  sink_.texts.clear();
  // Without a readable level the greeting still succeeds, with the layout alone.
  fixture_.brightness->fail_with(brightness::BrightnessDomainError::unsupported());
  EXPECT_TRUE(testing::run_coro(send_greeting(*fixture_.state, sink_)));
  EXPECT_EQ(sink_.texts.size(), 1u);

  sink_.texts.clear();
  sink_.ok = false;
  // Makes the level readable again, so the single recorded text can only come from stopping after
  // the failed send. The sink records a text even when it reports failure.
  fixture_.brightness->fail_with(std::nullopt);
  EXPECT_FALSE(testing::run_coro(send_greeting(*fixture_.state, sink_)));
  EXPECT_EQ(sink_.texts.size(), 1u);
}

TEST(Greeting, MissingActiveLayoutSendsTheStarterLayout) {
  // The store has a layout with the button "only", but its active id "gone" names none.
  testing::StateFixture fixture(
      testing::store_with({testing::button("only", grid::GridAction::None{})}, "gone"));
  testing::RecordingSink sink;
  EXPECT_TRUE(testing::run_coro(send_greeting(*fixture.state, sink)));
  ASSERT_FALSE(sink.texts.empty());
  EXPECT_EQ(sink.texts[0], grid_layout_message(grid::GridLayout::default_layout()));
  // The stored layout must not be picked in place of the missing one.
  EXPECT_EQ(sink.texts[0].find(R"("label":"only")"), std::string::npos);
}

}  // namespace
}  // namespace tolvex::server::ws
