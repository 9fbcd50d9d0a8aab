// Message handling without a socket: the authentication check, the greeting, the dispatch table
// driven through a recording sink, and the cleaning of tab reports.
#include "server/ws/dispatch.hpp"

#include <gtest/gtest.h>

#include "grid/fixtures.hpp"
#include "support/lan_fixture.hpp"

namespace tolvex::server::ws {
namespace {

// Authentication runs in two stages, and the table pins which one refuses. Parsing rejects text
// that isn't JSON, a missing token and a repeated key, while it lets through the array form and
// unknown keys. A wrong type such as "hello" still parses, so it is refused by auth_accepted and
// counts as InvalidToken, as do tokens that differ in case, length or leading space.
TEST(WsAuth, ChecksTypeAndTokenExactly) {
  enum class Outcome { Accepted, InvalidPayload, InvalidToken };
  struct Case {
    const char* text;
    Outcome outcome;
  } cases[] = {
      {R"({"type":"auth","token":"ABC123"})", Outcome::Accepted},
      {R"(["auth","ABC123"])", Outcome::Accepted},
      {R"({"token":"ABC123","type":"auth","x":null})", Outcome::Accepted},
      {R"({"type":"hello","token":"ABC123"})", Outcome::InvalidToken},
      {R"({"type":"auth","token":"abc123"})", Outcome::InvalidToken},
      {R"({"type":"auth","token":"ABC12"})", Outcome::InvalidToken},
      {R"({"type":"auth","token":" ABC123"})", Outcome::InvalidToken},
      {R"({"type":"auth","token":""})", Outcome::InvalidToken},
      {R"({"type":"auth"})", Outcome::InvalidPayload},
      {R"({"type":"auth","token":"ABC123","type":"auth"})", Outcome::InvalidPayload},
      {"ABC123", Outcome::InvalidPayload},
      {"", Outcome::InvalidPayload},
  };
  // auth_accepted is reached only when parsing gave a value, since dereferencing an empty optional
  // is undefined.
  for (const auto& c : cases) {
    auto auth = wire::parse_client_auth(c.text);
    Outcome outcome = !auth                            ? Outcome::InvalidPayload
                      : auth_accepted(*auth, "ABC123") ? Outcome::Accepted
                                                       : Outcome::InvalidToken;
    EXPECT_EQ(outcome, c.outcome) << c.text;
  }
}

// GoogleTest builds a new fixture for each TEST_F, so levels set and texts recorded in one test
// don't reach the next. Within a test the state persists from one handle() call to the next.
class Dispatch : public ::testing::Test {
 protected:
  std::vector<std::string> handle(std::string_view text) {
    // Without this, replies to earlier messages would still be in the result, and the empty-reply
    // checks would fail.
    sink_.texts.clear();
    testing::run_coro(handle_client_text(fixture_.state, text, sink_));
    return sink_.texts;
  }
  testing::StateFixture fixture_{testing::store_with({})};
  testing::RecordingSink sink_;
};

// The rows share one state and their order matters: the adjust row starts from the level left by
// the set row before it.
TEST_F(Dispatch, TableRows) {
  using V = std::vector<std::string>;
  EXPECT_EQ(handle(R"({"type":"brightness/get","payload":"ignored"})"),
            V{R"({"payload":{"display":"primary","value":40},"type":"brightness/state"})"});
  EXPECT_EQ(handle(R"({"type":"grid/get"})").size(), 1u);
  EXPECT_EQ(handle(R"({"type":"brightness/set","payload":{"value":250}})"), V{});  // the broadcast tells
  // 250 is clamped to 100 before it reaches the device, whereas the negative value further down is
  // refused as a bad payload.
  EXPECT_EQ(fixture_.brightness->sets(), std::vector<std::uint8_t>{100});
  EXPECT_EQ(handle(R"({"type":"brightness/adjust","payload":{"delta":-15}})"), V{});
  // sets() accumulates over the test: the delta of -15 is applied to the clamped 100, not to the
  // requested 250, giving 85.
  EXPECT_EQ(fixture_.brightness->sets(), (std::vector<std::uint8_t>{100, 85}));
  EXPECT_EQ(
      handle(R"({"type":"brightness/set","payload":{"value":-5}})"),
      V{R"({"payload":{"code":"bad_request","message":"Invalid brightness/set payload"},"type":"error"})"});
  EXPECT_EQ(
      handle(R"({"type":"brightness/adjust","payload":{"delta":1.5}})"),
      V{R"({"payload":{"code":"bad_request","message":"Invalid brightness/adjust payload"},"type":"error"})"});
  EXPECT_EQ(
      handle(R"({"type":"grid/press","payload":{"index":0}})"),
      V{R"({"payload":{"code":"bad_request","message":"Grid button index is out of range"},"type":"error"})"});
  EXPECT_EQ(handle(R"({"type":"browser/tab_active","payload":{"tab":{"url":"https://x/"}}})"), V{});
  // The report carried no profile, so the default id was filled in before the context was stored.
  EXPECT_EQ(fixture_.state->current_browser_context()->profile_id, "chrome-default");
  // A malformed tab report gets no reply, unlike a malformed brightness payload. A repeated auth
  // and an unknown type, here one with a trailing space, are also met with silence; text that
  // isn't JSON gets an error.
  EXPECT_EQ(handle(R"({"type":"browser/tab_active","payload":7})"), V{});
  EXPECT_EQ(handle(R"({"type":"auth","token":"ABC123"})"), V{});
  EXPECT_EQ(handle(R"({"type":"brightness/get "})"), V{});
  EXPECT_EQ(handle("{"),
            V{R"({"payload":{"code":"bad_request","message":"Invalid message payload"},"type":"error"})"});
}

TEST_F(Dispatch, BrightnessChangesAreBroadcastAndErrorsAreNot) {
  // Subscribe before the first change, so that its broadcast is there to be read.
  auto subscriber = fixture_.state->events().subscribe();
  EXPECT_EQ(handle(R"({"type":"brightness/set","payload":{"value":30}})"), std::vector<std::string>{});
  EXPECT_EQ(subscriber->try_next(),
            R"({"payload":{"display":"primary","value":30},"type":"brightness/changed"})");
  fixture_.brightness->fail_with(brightness::BrightnessDomainError::backend("no device"));
  EXPECT_EQ(handle(R"({"type":"brightness/set","payload":{"value":30}})"),
            std::vector<std::string>{
                R"({"payload":{"code":"backend_error","message":"no device"},"type":"error"})"});
  // The first broadcast was already taken, so an empty queue shows both that the failed set
  // published nothing and that the successful one published just once.
  EXPECT_EQ(subscriber->try_next(), std::nullopt);
}

TEST_F(Dispatch, GreetingStopsAtAFailedSendAndSkipsAnUnreadableLevel) {
  EXPECT_TRUE(testing::run_coro(send_greeting(*fixture_.state, sink_)));
  ASSERT_EQ(sink_.texts.size(), 2u);
  EXPECT_TRUE(sink_.texts[0].ends_with(R"("type":"grid/layout"})"));
  EXPECT_TRUE(sink_.texts[1].ends_with(R"("type":"brightness/state"})"));

  sink_.texts.clear();
  // A level that can't be read drops the second message only; the greeting still returns true.
  fixture_.brightness->fail_with(brightness::BrightnessDomainError::unsupported());
  EXPECT_TRUE(testing::run_coro(send_greeting(*fixture_.state, sink_)));
  EXPECT_EQ(sink_.texts.size(), 1u);

  sink_.texts.clear();
  sink_.ok = false;
  // The brightness failure has to be lifted here. Otherwise the level would be skipped anyway, and
  // a single text would not show that the failed send stopped the greeting. The sink records the
  // text even when it reports failure, hence one and not zero.
  fixture_.brightness->fail_with(std::nullopt);
  EXPECT_FALSE(testing::run_coro(send_greeting(*fixture_.state, sink_)));
  EXPECT_EQ(sink_.texts.size(), 1u);
}

TEST(Greeting, MissingActiveLayoutSendsTheStarterLayout) {
  // The store holds a button, but its active layout id "gone" matches nothing, so the starter
  // layout is sent in place of the stored content.
  testing::StateFixture fixture(
      testing::store_with({testing::button("only", grid::GridAction::None{})}, "gone"));
  testing::RecordingSink sink;
  EXPECT_TRUE(testing::run_coro(send_greeting(*fixture.state, sink)));
  ASSERT_FALSE(sink.texts.empty());
  EXPECT_EQ(sink.texts[0], grid::testing::layout_message(grid::testing::starter_layout_json()));
  EXPECT_EQ(sink.texts[0].find(R"("label":"only")"), std::string::npos);
}

TEST(BrowserContext, CleansAndFillsIn) {
  auto context = [](std::string profile_id, std::string profile_name, std::string title, std::string url,
                    bool incognito) {
    return to_browser_context(
        {{std::move(profile_id), std::move(profile_name)}, {std::move(title), std::move(url), incognito}});
  };
  EXPECT_EQ(context("", "", "", "https://a/", false),
            (BrowserContextSnapshot{"chrome-default", "Default", "Untitled", "https://a/"}));
  EXPECT_EQ(context("", "", "", "https://a/", true),
            (BrowserContextSnapshot{"chrome-incognito", "Incognito", "Untitled", "https://a/"}));
  // Trimming covers Unicode spaces such as U+00A0 and U+3000 as well as ASCII ones. The incognito
  // flag changes nothing here because the profile id and name are given.
  EXPECT_EQ(context(" work ", "\u00a0Work\u3000", "\tDocs\n", "  https://a/  ", true),
            (BrowserContextSnapshot{"work", "Work", "Docs", "https://a/"}));
  // The URL is the one field without a fallback: if it is empty after trimming, the whole report
  // is dropped.
  EXPECT_EQ(context("p", "n", "t", " \u2003 ", false), std::nullopt);
  EXPECT_EQ(context("p", "n", "t", "", false), std::nullopt);

  std::string long_url = " https://a/" + std::string(3000, 'x');
  auto cut = context("", "", "", long_url, false);
  ASSERT_TRUE(cut);
  // Trimming comes before cutting. Cutting first would count the leading space and leave 2047
  // characters of the URL.
  EXPECT_EQ(cut->tab_url, long_url.substr(1, 2048));

  std::string accented;
  for (int i = 0; i < 2048; ++i) accented += "\u00e9";
  // Two characters over the limit, each two bytes in UTF-8. A limit counted in bytes would keep
  // only 1024 of them.
  auto whole = context("", "", accented + "\u00e9\u00e9", "https://a/", false);
  EXPECT_EQ(whole->tab_title, accented);  // 2048 code points kept, 4096 bytes

  std::string emoji;
  for (int i = 0; i < 130; ++i) emoji += "\U0001F600";
  auto profile = context(emoji, emoji, "", "https://a/", false);
  // Profile id and name have a shorter limit, 128 code points. Each emoji takes four bytes, so 130
  // of them are cut to 512 bytes; counting UTF-16 units would leave 64 emoji.
  EXPECT_EQ(profile->profile_id.size(), 128u * 4);
  EXPECT_EQ(profile->profile_name.size(), 128u * 4);
}

}  // namespace
}  // namespace tolvex::server::ws
