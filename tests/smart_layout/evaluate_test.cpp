// Rule evaluation against the desktop context and the saved layouts.
#include "smart_layout/evaluate.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "rule_fixtures.hpp"

namespace tolvex::smart_layout {
namespace {

using testing::make_rule;
using testing::store_with;
using testing::with_rules;
using Source = SmartLayoutRuleSource;
using Match = SmartLayoutMatchType;

// The context values, owned, for building the view that evaluation reads.
struct Desk {
  // Not blank on purpose: a blank focused application ends evaluation before any rule is looked
  // at, so a desk that sets only a title or a browser still needs a name here.
  std::string focused = "Unknown";
  // Unset means that no title is known, which is distinct from an empty title.
  std::optional<std::string> window;
  // Unset until a browser has reported. An empty string stands for a report that lacked the value,
  // and a rule on it fails as well.
  std::optional<std::string> profile_id, profile_name, tab_title, tab_url;
  std::optional<variables::UserVariables> variables;

  // Sets the four values together, as one report would, so a row that passes "" gets a reported
  // but empty value and not an absent one.
  Desk& browser(std::string id, std::string name, std::string title, std::string url) {
    profile_id = std::move(id), profile_name = std::move(name), tab_title = std::move(title),
    tab_url = std::move(url);
    return *this;
  }
  // The variables are handed over as a pointer into this object, null when there are none. The
  // desk must therefore outlive the returned context and keep its variables unchanged while it is
  // in use.
  SmartLayoutContext view() const {
    return {focused,
            view_of(window),
            view_of(profile_id),
            view_of(profile_name),
            view_of(tab_title),
            view_of(tab_url),
            variables ? &*variables : nullptr};
  }
};

Desk focused(std::string name) {
  Desk d;
  d.focused = std::move(name);
  return d;
}
// Leaves the focused application at "Unknown" and the browser fields unset.
Desk titled(std::string title) {
  Desk d;
  d.window = std::move(title);
  return d;
}
Desk browsing(std::string id, std::string name, std::string title, std::string url) {
  Desk d;
  d.browser(std::move(id), std::move(name), std::move(title), std::move(url));
  return d;
}
// One variable in an otherwise default desk. The other helpers leave the map absent, which
// evaluation must also cope with.
Desk with_variable(std::string name, std::string value) {
  Desk d;
  d.variables = variables::UserVariables{{std::move(name), std::move(value)}};
  return d;
}

// Works on its own copy and returns it, so it can wrap any of the rule helpers below.
SmartLayoutRule url_rule(SmartLayoutRule rule, std::string pattern) {
  rule.browser_tab_url_regex = std::move(pattern);
  return rule;
}
// The matcher is compared with the variable's value. The variable's name is a separate field,
// which make_rule does not take.
SmartLayoutRule variable_rule(std::string variable, std::string matcher, Match match = Match::Contains) {
  SmartLayoutRule rule = make_rule("v", std::move(matcher), "dev", Source::UserVariable, match);
  rule.user_variable_name = std::move(variable);
  return rule;
}
// The target is the layout "dev", so in the table below "dev" as a result means that this rule
// passed.
SmartLayoutRule rule_on(Source source, std::string matcher, Match match = Match::Contains) {
  return make_rule("r", std::move(matcher), "dev", source, match);
}

// The desk is the caller's and lives through the call, so the view built from it stays valid.
// "(none)" is not the id of a layout in these tests and cannot be mistaken for a match.
std::string outcome(const SmartLayoutConfig& config, const Desk& desk, const grid::GridLayoutStore& store) {
  auto r = resolve_layout_for_context(config, desk.view(), store);
  return r ? *r : "(none)";
}

// Each row runs a whole evaluation, not just one comparison. The sources differ in how they
// compare: "contains" on the focused application is a case-insensitive pattern, so "ro+m" finds
// "Chromium", while on a window title it is plain text, so "(a" finds "(A)". A pattern that does
// not compile makes its rule fail and raises no error.
TEST(SmartLayoutEvaluation, ComparesEachSourceAndMatchType) {
  const auto F = Source::FocusedApplication;
  const auto E = Match::Equals;
  struct Case {
    const char* what;
    // Tried in order. Rows with several rules check which one decides.
    std::vector<SmartLayoutRule> rules;
    Desk desk;
    const char* expected;  // "dev" when the rule passes; no layout "default" and no fallback
  } cases[] = {
      // Focused application: equals is same length and ASCII case only; contains is a pattern.
      {"focused equals, other ASCII case", {rule_on(F, "unknown", E)}, focused("Unknown"), "dev"},
      {"focused equals, trimmed both sides", {rule_on(F, " UNKNOWN ", E)}, focused("\tUnknown "), "dev"},
      {"focused equals, prefix only", {rule_on(F, "unknow", E)}, focused("Unknown"), "(none)"},
      {"focused equals, non-ASCII case differs",
       {rule_on(F, "\u00e9cran", E)},
       focused("\u00c9cran"),
       "(none)"},
      {"focused equals, non-ASCII exact", {rule_on(F, "\u00c9CRAN", E)}, focused("\u00c9cran"), "dev"},
      {"focused equals is not a pattern", {rule_on(F, "Unk.*", E)}, focused("Unknown"), "(none)"},
      {"focused contains, anchored pattern", {rule_on(F, "^chrome$")}, focused("Chrome"), "dev"},
      {"focused contains, anchored, longer name", {rule_on(F, "^chrome$")}, focused("Chrome Beta"), "(none)"},
      {"focused contains, searched anywhere", {rule_on(F, "ro+m")}, focused("Chromium"), "dev"},
      {"focused contains, Unicode case folding", {rule_on(F, "\u00e9cran")}, focused("\u00c9CRAN"), "dev"},
      {"focused contains, a dot per character", {rule_on(F, "^\\p{Lu}.{4}$")}, focused("\u00c9cran"), "dev"},
      {"focused contains, named group", {rule_on(F, "(?<n>unk)no")}, focused("Unknown"), "dev"},
      {"focused contains, broken pattern fails", {rule_on(F, "(")}, focused("("), "(none)"},
      {"focused rule ignores the URL pattern",
       {url_rule(rule_on(F, "unknown"), "^never$")},
       focused("Unknown"),
       "dev"},

      // Window title: plain text, ASCII lower-cased on both sides.
      {"title contains", {rule_on(Source::WindowTitle, "EDITOR")}, titled("My Editor \u2014 Draft"), "dev"},
      {"title contains is plain text", {rule_on(Source::WindowTitle, "(a")}, titled("x (A) y"), "dev"},
      {"title equals, trimmed", {rule_on(Source::WindowTitle, "inbox", E)}, titled("  Inbox\n"), "dev"},
      {"title equals, longer title", {rule_on(Source::WindowTitle, "inbox", E)}, titled("Inbox 2"), "(none)"},
      {"title absent", {rule_on(Source::WindowTitle, "x")}, Desk(), "(none)"},
      {"title non-ASCII case differs",
       {rule_on(Source::WindowTitle, "\u00c9")},
       titled("\u00e9t\u00e9"),
       "(none)"},

      // Browser fields, as a LAN client reported them.
      {"profile id equals",
       {rule_on(Source::BrowserProfileId, "WORK-1", E)},
       browsing("Work-1", "", "", ""),
       "dev"},
      {"profile name contains",
       {rule_on(Source::BrowserProfileName, "SON")},
       browsing("", "Personal", "", ""),
       "dev"},
      {"tab title contains, mixed case",
       {rule_on(Source::BrowserTabTitle, "pull REQUEST")},
       browsing("p", "n", "Fix: Pull Request #12", "https://x"),
       "dev"},
      {"tab title equals, differs",
       {rule_on(Source::BrowserTabTitle, "inbox", E)},
       browsing("p", "n", "Inbox (3)", ""),
       "(none)"},
      {"tab URL contains, lower-cased",
       {rule_on(Source::BrowserTabUrl, "github.com/tolvex")},
       browsing("", "", "", "https://GitHub.com/Tolvex/app"),
       "dev"},
      {"browser never reported",
       {rule_on(Source::BrowserTabTitle, "a"), rule_on(Source::BrowserTabUrl, "h")},
       titled("a h"),
       "(none)"},
      {"reported but empty value",
       {rule_on(Source::BrowserProfileName, "a")},
       browsing("a", "", "a", "a"),
       "(none)"},

      // The URL pattern joins the window title and browser rules, case-sensitive on the reported URL.
      {"profile and URL pattern both match",
       {url_rule(rule_on(Source::BrowserProfileId, "work"), "github\\.com/tolvex")},
       browsing("work", "", "", " https://github.com/tolvex/app "),
       "dev"},
      {"URL pattern is case-sensitive",
       {url_rule(rule_on(Source::BrowserProfileId, "work"), "github\\.com/tolvex")},
       browsing("work", "", "", "https://github.com/Tolvex/app"),
       "(none)"},
      {"URL pattern, profile differs",
       {url_rule(rule_on(Source::BrowserProfileId, "home"), "github")},
       browsing("work", "", "", "https://github.com"),
       "(none)"},
      {"URL pattern sees the trimmed URL",
       {url_rule(rule_on(Source::BrowserTabUrl, "x.org"), "^https://x\\.org$")},
       browsing("", "", "", "\thttps://x.org "),
       "dev"},
      {"URL pattern on a title rule, no browser",
       {url_rule(rule_on(Source::WindowTitle, "doc"), ".")},
       titled("Doc"),
       "(none)"},
      {"URL pattern on a title rule, matching tab",
       {url_rule(rule_on(Source::WindowTitle, "doc"), "docs\\.")},
       [] {
         // Needs a title and a browser report together, which no single helper gives. The matcher
         // "doc" is found in the title and "docs\." in the URL, and the rule passes because both
         // hold.
         Desk d = titled("Doc");
         d.browser("", "", "", "https://docs.example");
         return d;
       }(),
       "dev"},
      {"URL pattern that does not compile",
       {url_rule(rule_on(Source::BrowserTabUrl, "x"), "(")},
       browsing("", "", "", "x("),
       "(none)"},
      {"URL pattern with a named group",
       {url_rule(rule_on(Source::BrowserTabUrl, "x"), "^(?<s>https)://")},
       browsing("", "", "", "https://x"),
       "dev"},

      // User variables: by canonical name, value ASCII lower-cased but not trimmed.
      {"variable equals, other case",
       {variable_rule("MODE", "gaming", E)},
       with_variable("MODE", "GaMiNg"),
       "dev"},
      {"variable equals, value has blanks",
       {variable_rule("MODE", "gaming", E)},
       with_variable("MODE", " gaming "),
       "(none)"},
      {"variable contains, value has blanks",
       {variable_rule("MODE", "gaming")},
       with_variable("MODE", " gaming "),
       "dev"},
      {"variable name canonicalised", {variable_rule(" mode ", "on", E)}, with_variable("MODE", "on"), "dev"},
      {"variable missing", {variable_rule("OTHER", "on")}, with_variable("MODE", "on"), "(none)"},
      {"variable map absent", {variable_rule("MODE", "on")}, Desk(), "(none)"},
      {"variable empty value", {variable_rule("MODE", "on")}, with_variable("MODE", ""), "(none)"},
      {"variable rule without a name", {variable_rule("", "on")}, with_variable("", "on"), "(none)"},
      {"variable rule ignores the URL pattern",
       {url_rule(variable_rule("MODE", "on"), "^never$")},
       with_variable("MODE", "on"),
       "dev"},

      // Rule order and skipping.
      {"first passing rule decides",
       {make_rule("a", "unknown", "work"), make_rule("b", "unknown", "dev")},
       focused("Unknown"),
       "work"},
      {"rule for a deleted layout is skipped",
       {make_rule("a", "unknown", "gone"), make_rule("b", "unknown", "dev")},
       focused("Unknown"),
       "dev"},
      {"layout id is compared exactly",
       {make_rule("a", "unknown", "Dev"), make_rule("b", "unknown", " dev")},
       focused("Unknown"),
       "(none)"},
      {"disabled rule is skipped",
       [] {
         // Comes first, would match "Unknown" and names a layout that exists. If the switch were
         // ignored, the result would be "work" instead of "dev".
         SmartLayoutRule off = make_rule("a", "unknown", "work");
         off.enabled = false;
         return std::vector<SmartLayoutRule>{off, make_rule("b", "unknown", "dev")};
       }(),
       focused("Unknown"), "dev"},
      {"blank matcher is skipped", {rule_on(Source::WindowTitle, " \u3000 ")}, titled(" "), "(none)"},
  };
  // Just these two layouts exist. The ids "gone", "Dev" and " dev" used in the rows find nothing,
  // and without a "default" layout a failed rule shows up as "(none)" instead of being hidden by
  // the fallback.
  auto store = store_with({"work", "dev"});
  for (const auto& c : cases) {
    // Supplies the settings around the rules, with evaluation switched on. The row's own rules
    // replace the empty list.
    SmartLayoutConfig config = with_rules({});
    config.rules = c.rules;
    EXPECT_EQ(outcome(config, c.desk, store), c.expected) << c.what;
  }
}

TEST(SmartLayoutEvaluation, SwitchAndBlankFocusDecideBeforeAnyRule) {
  // A "default" layout exists here, so "(none)" below shows that evaluation stopped early. Had the
  // rules merely failed, the answer would have been "default".
  auto store = store_with({"default", "work"});
  // The rule itself would match. The false argument switches the whole configuration off.
  SmartLayoutConfig disabled = with_rules({make_rule("a", "unknown", "work")}, false);
  EXPECT_EQ(outcome(disabled, focused("Unknown"), store), "(none)");

  SmartLayoutConfig browser_rule = with_rules({rule_on(Source::BrowserTabTitle, "mail")});
  // rule_on targets "dev", which this store lacks, and a rule for a missing layout is skipped. It
  // has to point to "work" to be able to pass.
  browser_rule.rules[0].layout_id = "work";
  Desk blank = browsing("p", "n", "Mail", "https://mail");
  // A blank, a tab and an ideographic space: trimming must cover Unicode white space, not just
  // ASCII. The tab title still matches the rule, so the blank focus alone prevents a result.
  blank.focused = " \t\u3000";
  EXPECT_EQ(outcome(browser_rule, blank, store), "(none)");
  // No rule looks at this name. It just has to be non-blank for the browser rule to be reached.
  blank.focused = "x";
  EXPECT_EQ(outcome(browser_rule, blank, store), "work");
}

TEST(SmartLayoutEvaluation, FallsBackToDefaultThenTheConfiguredLayout) {
  struct Case {
    const char* what;
    // Each row has its own store, because the answer depends on which layouts exist: "default" if
    // present, otherwise the trimmed fallback if a layout has exactly that id, otherwise nothing.
    grid::GridLayoutStore store;
    const char* fallback;
    const char* expected;
  } cases[] = {
      {"default wins over the fallback", store_with({"work", "default"}), "work", "default"},
      {"default without a fallback", store_with({"default"}), "", "default"},
      {"trimmed fallback", store_with({"work"}), " work\t", "work"},
      {"fallback compared exactly", store_with({"work"}), "Work", "(none)"},
      {"empty fallback", store_with({"work"}), "", "(none)"},
      {"fallback names a missing layout", store_with({"work"}), "gone", "(none)"},
      {"no layouts at all", store_with({}), "work", "(none)"},
  };
  for (const auto& c : cases) {
    // Both matchers are looked for in the focused application, "Unknown", and are not found there.
    // Their target layouts exist in several rows, so a result comes from the fallback steps and
    // not from a rule.
    SmartLayoutConfig config =
        with_rules({make_rule("a", "never", "work"), make_rule("b", "never", "default")});
    // Stored untrimmed: " work\t" has to be trimmed by evaluation itself, while "Work" still fails
    // on its capital.
    config.fallback_layout_id = c.fallback;
    EXPECT_EQ(outcome(config, focused("Unknown"), c.store), c.expected) << c.what;
  }
}

// Four threads evaluate the same configuration at once, 1600 times in total, with a pattern in
// both rules. Anything that evaluation shares between calls, such as compiled patterns, has to
// stand this.
TEST(SmartLayoutEvaluation, GivesTheSameAnswersFromSeveralThreads) {
  SmartLayoutConfig config =
      with_rules({make_rule("a", "^term(inal)?$", "work"),
                  url_rule(rule_on(Source::BrowserTabUrl, "docs"), "^https://docs\\.")});
  auto store = store_with({"work", "dev"});
  // Decided by the first rule: "^term(inal)?$" matches "Terminal" because case is ignored for the
  // focused application.
  Desk terminal = focused("Terminal");
  // The focused application stays "Unknown", so the first rule fails. The second needs "docs" in
  // the URL and its pattern to match, and gives "dev".
  Desk docs = browsing("", "", "", "https://docs.example");
  std::vector<std::thread> threads;
  // One counter per thread, so no two threads write to the same element. The vector gets its full
  // size before the threads start and is not resized afterwards.
  std::vector<int> wrong(4, 0);
  for (int t = 0; t < 4; ++t) {
    // The index is captured by value, since the loop goes on changing it. Everything else is
    // captured by reference and is only read, apart from the thread's own counter.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        if (outcome(config, terminal, store) != "work") ++wrong[t];
        if (outcome(config, docs, store) != "dev") ++wrong[t];
      }
    });
  }
  // The counters may be read only after every thread has ended. Joining also keeps the captured
  // locals alive for as long as they are used.
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

}  // namespace
}  // namespace tolvex::smart_layout
