// The layout store file: loading, migration, saving and concurrent commits (unusable files kept
// aside: the stores' table in util/file_test.cpp).
#include "grid/storage.hpp"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "grid/fixtures.hpp"
#include "grid/json.hpp"
#include "json/tree.hpp"
#include "support/temp_dir.hpp"
#include "util/store.hpp"

namespace tolvex::grid::storage {
namespace {

namespace fs = std::filesystem;
using tolvex::testing::broken_copies;
using tolvex::testing::read_file;
using tolvex::testing::TempDir;
using tolvex::testing::write_file;
// The layout store's file under its home, as the layout home keeps it.
using LayoutHome = Store<GridLayoutStore>;

// Loads, saves and commits the layout store file in temporary folders and checks both the returned
// values and the bytes on disk. Loading returns a valid file as read, wraps a bare layout into a
// store and writes it back, or creates the default store when there is no file. Saving refuses an
// invalid store and otherwise hands back the store it wrote. LayoutHome pairs a value in memory
// with such a file and takes save_layout_store as its writer, so the last two tests check that
// memory and file stay equal through failed saves and concurrent threads.
std::string default_store_text() {
  return testing::starter_store_file();
}

TEST(GridStorage, MissingFileAndFolderGetTheDefaultStore) {
  TempDir dir;
  // Neither folder exists yet, so loading has to create the whole path before it writes. No copy
  // is kept aside, as there was no unusable file.
  fs::path path = dir / "config/nested/grid-layout.json";
  auto store = load_or_create_layout_store(path);
  ASSERT_TRUE(store) << store.error().text;
  EXPECT_EQ(*store, GridLayoutStore::default_store());
  EXPECT_EQ(read_file(path), default_store_text());
  EXPECT_TRUE(broken_copies(path.parent_path()).empty());
}

TEST(GridStorage, ValidStoreIsReturnedAsReadAndItsBytesStay) {
  TempDir dir;
  fs::path path = dir / "grid-layout.json";
  // Reordered keys, unknown fields, stray whitespace and a layout written as an array would come
  // out differently if the store were saved again, so equal bytes at the end prove that loading a
  // valid file leaves it alone.
  const std::string bytes =
      "\n {\"layouts\":[{\"name\":\" Main \",\"layout\":[1,1,1,{},[{\"label\":\"Go\",\"extra\":true}]],"
      "\"id\":\"m\"}],\"activeLayoutId\":\"m\",\"version\":3,\"unknown\":{\"a\":[]}}\t";
  write_file(path, bytes);
  auto store = load_or_create_layout_store(path);
  ASSERT_TRUE(store) << store.error().text;
  EXPECT_EQ(store->version, 3);
  EXPECT_EQ(store->active_layout_id, "m");
  ASSERT_EQ(store->layouts.size(), 1u);
  EXPECT_EQ(store->layouts[0].name, " Main ");
  EXPECT_EQ(store->layouts[0].layout.buttons[0].label, "Go");
  EXPECT_EQ(read_file(path), bytes);
  EXPECT_TRUE(broken_copies(dir.path()).empty());
}

TEST(GridStorage, BareLayoutIsMigratedIntoAStore) {
  TempDir dir;
  fs::path path = dir / "grid-layout.json";
  // There is no layouts list here, just one layout, with its button and action as arrays. The
  // wrapping store gets version 1 and the id default, while the layout keeps its own version 2.
  // Absent fields, such as the style and the interactions, come out with defaults.
  write_file(path, R"({"version":2,"columns":1,"rows":1,"buttons":[["Go",["open_url","https://a"]]]})");
  auto store = load_or_create_layout_store(path);
  ASSERT_TRUE(store) << store.error().text;
  EXPECT_EQ(read_file(path), R"({
  "version": 1,
  "activeLayoutId": "default",
  "layouts": [
    {
      "id": "default",
      "name": "Default Layout",
      "layout": {
        "version": 2,
        "columns": 1,
        "rows": 1,
        "style": {
          "backgroundColor": "",
          "backgroundMediaUrl": ""
        },
        "buttons": [
          {
            "label": "Go",
            "action": {
              "type": "open_url",
              "url": "https://a"
            },
            "interactions": {
              "onTap": null,
              "onDoubleTap": null,
              "onHold": null,
              "onPress": null,
              "onRelease": null
            },
            "style": {
              "backgroundColor": "",
              "backgroundMediaUrl": "",
              "titleHorizontalAlign": "center",
              "titleVerticalAlign": "center",
              "titleFontSize": 16
            }
          }
        ]
      }
    }
  ]
})");
  // The migrated file must read back as the value that loading returned, otherwise this run and
  // the next would work with different stores.
  auto again = json::read_text(read_file(path), read_layout_store);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *store);
  EXPECT_EQ(store->layouts[0].layout.buttons[0].action, GridAction(GridAction::OpenUrl{"https://a"}));
}

TEST(GridStorage, SaveRefusesAnInvalidStoreAndWritesNothing) {
  TempDir dir;
  fs::path path = dir / "grid-layout.json";
  // This text is no store at all, so any write by the refused save would show.
  write_file(path, "previous");
  GridLayoutStore store = GridLayoutStore::default_store();
  store.active_layout_id = " ";
  auto saved = save_layout_store(path, store);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().kind, FileErrorKind::InvalidInput);
  EXPECT_EQ(saved.error().text, "Active layout id cannot be empty.");
  EXPECT_EQ(read_file(path), "previous");
}

TEST(GridStorage, SaveWritesPrettyTextAndReturnsTheStore) {
  TempDir dir;
  fs::path path = dir / "new/folder/grid-layout.json";
  GridLayoutStore store;
  store.active_layout_id = "a";
  store.layouts.push_back({"a", "A", testing::layout_of(1, 1)});
  auto saved = save_layout_store(path, store);
  ASSERT_TRUE(saved) << saved.error().text;
  EXPECT_EQ(*saved, store);
  std::string text = read_file(path);
  // Pins the two-space indent and, with the check below, that no newline follows the closing
  // brace.
  EXPECT_TRUE(
      text.starts_with("{\n  \"version\": 1,\n  \"activeLayoutId\": \"a\",\n  \"layouts\": [\n    {\n"));
  EXPECT_TRUE(text.ends_with("\n  ]\n}"));
  // Nothing but the target is left in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(path.parent_path()), fs::directory_iterator()), 1);
}

TEST(GridStorage, FailedSaveLeavesThePreviousFileAndMemory) {
  TempDir dir;
  // A plain file stands where the parent folder should be, so the target can neither be created
  // nor opened. The message carries the system's error number, 20 for ENOTDIR on Linux.
  fs::path blocker = dir / "not-a-folder";
  write_file(blocker, "x");
  fs::path path = blocker / "grid-layout.json";
  auto saved = save_layout_store(path, GridLayoutStore::default_store());
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().text, "Not a directory (os error 20)");
  // Loading fails too, instead of returning a default store that never reached the disk.
  auto loaded = load_or_create_layout_store(path);
  ASSERT_FALSE(loaded);
  EXPECT_EQ(read_file(blocker), "x");

  // Through the store's home: a failing save changes neither memory nor the good file.
  GridLayoutStore next = GridLayoutStore::default_store();
  next.layouts[0].name = "Renamed";
  LayoutHome blocked(path, GridLayoutStore::default_store(), save_layout_store);
  auto failed = blocked.replace(next);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "Not a directory (os error 20)");
  EXPECT_EQ(blocked.get(), GridLayoutStore::default_store());
  fs::path good = dir / "grid-layout.json";
  // The store returned by the save seeds the home, so memory and file start out equal.
  LayoutHome home(good, *save_layout_store(good, GridLayoutStore::default_store()), save_layout_store);
  GridLayoutStore invalid = next;
  // Zero columns makes save_layout_store refuse inside replace. Its text reaches the caller, and
  // neither memory nor file takes the new value.
  invalid.layouts[0].layout.columns = 0;
  auto refused = home.replace(invalid);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Grid columns must be between 1 and 8.");
  EXPECT_EQ(home.get(), GridLayoutStore::default_store());
  EXPECT_EQ(read_file(good), default_store_text());
}

TEST(GridStorage, ConcurrentCommitsLeaveFileAndMemoryEqual) {
  TempDir dir;
  fs::path path = dir / "grid-layout.json";
  GridLayoutStore a = GridLayoutStore::default_store();
  GridLayoutStore b = GridLayoutStore::default_store();
  // Two layouts against the one in a, so the final layout count tells which base the last commit
  // came from.
  b.layouts.push_back({"second", "Second", testing::layout_of(2, 3)});
  b.active_layout_id = "second";
  LayoutHome home(path, *load_or_create_layout_store(path), save_layout_store);

  // Whole stores put in place; each commit names itself in the first layout's name.
  auto committer = [&](const GridLayoutStore& base, const std::string& tag) {
    // Each name, a0 to a24 and b0 to b24, is committed once, and each commit puts the version back
    // to that of its base. Without distinct names, two separate commits would look like the same
    // value to the changers.
    for (int i = 0; i < 25; ++i) {
      GridLayoutStore next = base;
      next.layouts[0].name = tag + std::to_string(i);
      ASSERT_TRUE(home.replace(next));
    }
  };
  // Changes applied to the current value under the writer lock count the version up from what
  // they found. Each notes the commit and the count it built on: no two may have built on the
  // same value, and the final value holds every change made since the last commit.
  constexpr int kChangers = 2, kChangesEach = 10;
  std::mutex seen_mutex;
  std::set<std::pair<std::string, int>> built_on;
  std::map<std::string, int> changes_on;  // commit name: changes applied on top of it
  int duplicates = 0;
  auto changer = [&] {
    for (int i = 0; i < kChangesEach; ++i)
      ASSERT_TRUE(home.change([&](Draft<GridLayoutStore>& draft) {
        GridLayoutStore& s = draft.edit();
        // A lock of the test's own guards the set, the map and the counter, so the records stay
        // intact even if the home let two changes run at once.
        std::lock_guard lock(seen_mutex);
        // A pair of name and version already in the set means that two changes started from the
        // same value, so one of them was lost.
        if (!built_on.emplace(s.layouts[0].name, s.version).second) ++duplicates;
        ++changes_on[s.layouts[0].name];
        // Gives the next change on the same commit a new pair to find: b7 with 1, then b7 with 2.
        ++s.version;
        return Status{};
      }));
  };
  std::thread t1(committer, std::cref(a), "a");
  std::thread t2(committer, std::cref(b), "b");
  std::vector<std::thread> changers;
  for (int c = 0; c < kChangers; ++c) changers.emplace_back(changer);
  // All threads have to finish before the set, the map and the counter are read, as those reads
  // take no lock.
  t1.join();
  t2.join();
  for (auto& t : changers) t.join();

  auto on_disk = json::read_text(read_file(path), read_layout_store);
  ASSERT_TRUE(on_disk) << on_disk.error();
  GridLayoutStore memory = home.get();
  EXPECT_EQ(*on_disk, memory);
  EXPECT_EQ(built_on.size(), static_cast<std::size_t>(kChangers * kChangesEach));
  EXPECT_EQ(duplicates, 0) << "changes built on a value another change had replaced";
  // A commit starts at version 1 and each change adds one: if b24 came last and three changes
  // followed, the version must be 4. A lower number means a lost change. A name without changes
  // yields 0 from the map.
  EXPECT_EQ(int{memory.version}, 1 + changes_on[memory.layouts[0].name]) << memory.layouts[0].name;
  // The rest is the last commit's store.
  GridLayoutStore last = memory.layouts.size() == 1 ? a : b;
  // Commits and changes vary only the name and the version, so these are taken from memory and all
  // the rest must equal the base.
  last.layouts[0].name = memory.layouts[0].name;
  last.version = memory.version;
  EXPECT_EQ(memory, last);
  // The folder holds just the target, so no save left another file behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace tolvex::grid::storage
