// What the window does when its web process ends: reload, the stopped page after three ends
// within a minute (and never a reload loop), a fresh count after the stopped page's Reload; the
// standard-error lines; and the stopped page's markup.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "framework/view_recovery.hpp"

namespace tolvex::testing {
namespace {

using framework::Recovery;
using framework::ViewEnd;
using framework::ViewRecovery;

// One step of a story: at `ms` milliseconds, the web process ends (and `expected` is what the
// window does), or, with no expectation (Press), the stopped page's Reload is pressed.
struct Step {
  int ms;
  std::optional<Recovery> expected;
};

void play(const std::vector<Step>& story) {
  ViewRecovery recovery;
  const auto start = ViewRecovery::Clock::now();
  for (std::size_t i = 0; i < story.size(); ++i) {
    SCOPED_TRACE("step " + std::to_string(i) + " at " + std::to_string(story[i].ms) + " ms");
    auto now = start + std::chrono::milliseconds(story[i].ms);
    if (!story[i].expected) {
      recovery.on_page_requested();
      EXPECT_FALSE(recovery.stopped());
      continue;
    }
    EXPECT_EQ(recovery.on_end(now), *story[i].expected);
    EXPECT_EQ(recovery.stopped(), *story[i].expected != Recovery::ReloadPage);
  }
}

constexpr auto Reload = Recovery::ReloadPage;
constexpr auto Stop = Recovery::ShowStoppedPage;
constexpr auto Again = Recovery::ShowStoppedPageAgain;
constexpr auto Empty = Recovery::LeaveEmpty;
const std::optional<Recovery> Press;  // the stopped page's Reload

TEST(ViewRecovery, ThreeEndsWithinAMinuteShowTheStoppedPage) {
  play({{0, Reload}, {1000, Reload}, {2000, Stop}});
  play({{0, Reload}, {0, Reload}, {0, Stop}});
  play({{0, Reload}, {30000, Reload}, {59999, Stop}});
}

TEST(ViewRecovery, EndsOlderThanAMinuteNoLongerCount) {
  play({{0, Reload}, {30000, Reload}, {60000, Reload}, {90000, Reload}, {90001, Stop}});
  // A page that ends now and then is reloaded every time.
  std::vector<Step> seldom;
  for (int i = 0; i < 20; ++i) seldom.push_back({i * 31000, Reload});
  play(seldom);
}

TEST(ViewRecovery, TheStoppedPageIsShownAgainUntilItTooEndsThreeTimesWithinAMinute) {
  play({{0, Reload}, {1, Reload}, {2, Stop}, {10, Again}, {20, Again}, {30, Empty}});
  play({{0, Reload}, {1, Reload}, {2, Stop}, {10, Again}, {70000, Again}, {80000, Again}, {129999, Empty}});
}

TEST(ViewRecovery, TheStoppedPagesReloadCountsAfresh) {
  play({{0, Reload}, {1, Reload}, {2, Stop}, {3000, Press}, {3001, Reload}, {3002, Reload}, {3003, Stop}});
  // Reload pressed after the built-in page itself ended twice: three more tries for the page.
  play({{0, Reload},
        {1, Reload},
        {2, Stop},
        {3, Again},
        {4, Again},
        {5, Press},
        {6, Reload},
        {7, Reload},
        {8, Stop}});
}

TEST(ViewRecovery, OneLinePerEndSaysWhyAndWhatTheWindowDoes) {
  struct Case {
    ViewEnd why;
    Recovery what;
    const char* line;
  };
  const Case cases[] = {
      {ViewEnd::Crashed, Reload, "tolvex web process ended (crashed): reloading the page"},
      {ViewEnd::ExceededMemoryLimit, Reload,
       "tolvex web process ended (exceeded its memory limit): reloading the page"},
      {ViewEnd::EndedOnRequest, Reload, "tolvex web process ended (ended on request): reloading the page"},
      {ViewEnd::Crashed, Stop,
       "tolvex web process ended (crashed, 3 times within 60 s): showing the stopped page"},
      {ViewEnd::ExceededMemoryLimit, Again,
       "tolvex web process ended (exceeded its memory limit): showing the stopped page again"},
      {ViewEnd::Crashed, Empty,
       "tolvex web process ended (crashed, 3 times within 60 s): leaving the window empty"},
  };
  for (const auto& c : cases) EXPECT_EQ(framework::view_end_line(c.why, c.what), c.line);
}

TEST(StoppedPage, SaysWhatHappenedAsTextAndLoadsNothingFromElsewhere) {
  std::string html = framework::stopped_page_html("Tol<vex>", "tolvex://localhost/index.html?a=1&b=\"2\"");
  EXPECT_NE(html.find("<h1>The view stopped</h1>"), std::string::npos);
  EXPECT_NE(html.find("so Tol&lt;vex&gt; did not reload it again."), std::string::npos);
  EXPECT_NE(html.find("data-page=\"tolvex://localhost/index.html?a=1&amp;b=&quot;2&quot;\">Reload</button>"),
            std::string::npos);
  EXPECT_NE(html.find("prefers-color-scheme: dark"), std::string::npos);
  for (const char* fetch : {"src=", "href=", "url(", "@import", "http"})
    EXPECT_EQ(html.find(fetch), std::string::npos) << fetch;
}

}  // namespace
}  // namespace tolvex::testing
