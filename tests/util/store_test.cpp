// A store's home: what change saves and puts in force, and what it leaves alone (an edit that
// changes nothing, a refusal, a failed save), over a save that records its calls.
#include "util/store.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tolvex {
namespace {

// A store of words whose save refuses an empty list (as a store's own validation would), fails
// with a file error while `broken` is set, and returns the list sorted (the stored form).
struct Words {
  std::vector<std::vector<std::string>> saved;
  bool broken = false;
  Store<std::vector<std::string>> store{
      "/words.json", {"b", "a"}, [this](const auto&, const auto& words) { return save(words); }};

  FileResult<std::vector<std::string>> save(std::vector<std::string> words) {
    if (words.empty()) return fail(FileError::invalid_input("At least one word."));
    if (broken) return fail(FileError::from_errno(EACCES));
    std::sort(words.begin(), words.end());
    saved.push_back(words);
    return words;
  }
};

Status add(Draft<std::vector<std::string>>& draft, std::string word) {
  draft.edit().push_back(std::move(word));
  return {};
}

TEST(Store, ChangeSavesTheEditedCopyAndPutsTheSavedFormInForce) {
  Words w;
  auto before = w.store.snapshot();
  std::vector<std::string> seen_in_force;
  auto changed = w.store.change([](auto& draft) { return add(draft, "c"); },
                                [&](const std::vector<std::string>& in_force) {
                                  seen_in_force = in_force;
                                  // Still under the writer lock, yet readers are not held up.
                                  EXPECT_EQ(w.store.get(), in_force);
                                });
  ASSERT_TRUE(changed) << changed.error();
  const std::vector<std::string> sorted = {"a", "b", "c"};
  EXPECT_EQ(**changed, sorted) << "what the save returned, not the edited copy";
  EXPECT_EQ(w.store.get(), sorted);
  EXPECT_EQ(seen_in_force, sorted);
  EXPECT_EQ(w.saved, (std::vector<std::vector<std::string>>{sorted}));
  EXPECT_EQ(*before, (std::vector<std::string>{"b", "a"})) << "a snapshot taken earlier never changes";
  EXPECT_EQ(w.store.path(), "/words.json");
}

TEST(Store, WhatChangeLeavesAlone) {
  struct Case {
    const char* what;
    bool broken;
    std::function<Status(Draft<std::vector<std::string>>&)> edit;
    std::optional<std::string> error;  // none: nothing changed, and that is no error
  } cases[] = {
      {"an edit that only looks", false,
       [](auto& draft) {
         EXPECT_EQ(draft.current().size(), 2u);
         return Status{};
       },
       std::nullopt},
      {"a refusal after an edit", false,
       [](auto& draft) -> Status {
         draft.edit().clear();
         return fail("No, thank you.");
       },
       "No, thank you."},
      {"the store's own validation", false,
       [](auto& draft) {
         draft.replace({});
         return Status{};
       },
       "At least one word."},
      {"a failed save", true, [](auto& draft) { return add(draft, "c"); }, "Permission denied (os error 13)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Words w;
    w.broken = c.broken;
    bool in_force_ran = false;
    auto changed = w.store.change(c.edit, [&](const auto&) { in_force_ran = true; });
    if (c.error) {
      ASSERT_FALSE(changed);
      EXPECT_EQ(changed.error(), *c.error);
    } else {
      ASSERT_TRUE(changed);
      EXPECT_EQ(*changed, nullptr);
    }
    EXPECT_FALSE(in_force_ran);
    EXPECT_TRUE(w.saved.empty());
    EXPECT_EQ(w.store.get(), (std::vector<std::string>{"b", "a"}));
  }
}

TEST(Store, ReplaceSavesEvenTheValueInForce) {
  Words w;
  ASSERT_TRUE(w.store.replace({"a", "b"}));
  ASSERT_TRUE(w.store.replace({"a", "b"}));
  EXPECT_EQ(w.saved.size(), 2u);
}

}  // namespace
}  // namespace tolvex
