// Atomic writes and their leftovers: which names count as a file's temporary files, the file of a
// write still under way staying, and every store's loader removing its own before it reads while
// the rest of the folder stays.
#include "util/file.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "grid/storage.hpp"
#include "scripts/scripts.hpp"
#include "smart_layout/storage.hpp"
#include "support/temp_dir.hpp"
#include "token/token.hpp"
#include "variables/variables.hpp"

namespace tolvex {
namespace {

namespace fs = std::filesystem;
using testing::names_in;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

TEST(AtomicWrite, LeavesOnlyTheFile) {
  TempDir dir;
  const fs::path path = dir / "store.json";
  ASSERT_TRUE(write_file_atomic(path, "one"));
  ASSERT_TRUE(write_file_atomic(path, "two"));
  EXPECT_EQ(read_file(path), "two");
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"store.json"}));
}

TEST(AtomicWrite, LeftoverTemporaryFilesOfOneNameAreRemoved) {
  TempDir dir;
  const fs::path path = dir / "store.json";
  for (const char* name :
       {"store.json", "store.json.tmp-1", "store.json.tmp-907316582", "store.json.tmp-", "store.json.tmp-12x",
        "store.json.tmp-7.old", "store.json.tmp--3", "xstore.json.tmp-5", "store.json.broken-1700000000000",
        "other.json.tmp-5", "notes.txt"})
    write_file(dir / name, "x");
  fs::create_directory(dir / "store.json.tmp-9");  // a folder is never emptied

  remove_leftover_temp_files(path);
  EXPECT_EQ(names_in(dir.path()),
            (std::vector<std::string>{"notes.txt", "other.json.tmp-5", "store.json",
                                      "store.json.broken-1700000000000", "store.json.tmp-",
                                      "store.json.tmp--3", "store.json.tmp-12x", "store.json.tmp-7.old",
                                      "store.json.tmp-9", "xstore.json.tmp-5"}));
  remove_leftover_temp_files(dir / "missing-folder" / "store.json");  // nothing to do, no failure
}

TEST(AtomicWrite, ATemporaryFileAWriteStillHoldsIsLeftAlone) {
  TempDir dir;
  const fs::path path = dir / "store.json";
  write_file(dir / "store.json.tmp-5", "half");
  {
    UniqueFd held{::open((dir / "store.json.tmp-5").c_str(), O_RDONLY | O_CLOEXEC)};
    ASSERT_EQ(::flock(held.fd, LOCK_EX), 0);
    remove_leftover_temp_files(path);
    EXPECT_TRUE(fs::exists(dir / "store.json.tmp-5")) << "a write under way lost its file";
  }
  remove_leftover_temp_files(path);
  EXPECT_FALSE(fs::exists(dir / "store.json.tmp-5")) << "a leftover nobody holds stays";
}

TEST(AtomicWrite, WritesSucceedWhileAnotherLoaderRemovesLeftovers) {
  // Two programs on one folder: one saves while the other starts and cleans up before it reads.
  TempDir dir;
  const fs::path path = dir / "store.json";
  std::atomic<bool> writing{true};
  std::thread loader([&] {
    while (writing.load()) remove_leftover_temp_files(path);
  });
  int failed = 0;
  for (int i = 0; i < 200; ++i)
    if (!write_file_atomic(path, std::to_string(i))) ++failed;
  writing.store(false);
  loader.join();
  EXPECT_EQ(failed, 0) << "of 200 writes";
  EXPECT_EQ(read_file(path), "199");
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"store.json"}));
}

TEST(AtomicWrite, EveryStoreLoaderRemovesItsOwnLeftoversAndLoadsNormally) {
  struct Store {
    std::string_view name;
    std::function<bool(const fs::path&)> load;
  };
  const Store stores[] = {
      {grid::storage::kLayoutFileName,
       [](const fs::path& p) { return grid::storage::load_or_create_layout_store(p).ok(); }},
      {variables::kVariablesFileName,
       [](const fs::path& p) { return variables::load_or_create_user_variables(p).ok(); }},
      {scripts::kScriptsFileName,
       [](const fs::path& p) { return scripts::load_or_create_scripts_store(p).ok(); }},
      {smart_layout::SMART_LAYOUT_FILE_NAME,
       [](const fs::path& p) { return smart_layout::load_or_create_config(p).ok(); }},
      {token::kTokenFileName, [](const fs::path& p) { return token::load_or_create_token(p).ok(); }},
  };
  TempDir dir;
  // The stores as a first start leaves them.
  for (const Store& store : stores) ASSERT_TRUE(store.load(dir / store.name)) << store.name;
  const std::vector<std::string> stored = names_in(dir.path());
  std::vector<std::string> contents;
  for (const Store& store : stores) contents.push_back(read_file(dir / store.name));

  // Kills during saves left a cut-off and a whole temporary file of each; beside them lies a file
  // of the user's.
  for (std::size_t i = 0; i < std::size(stores); ++i) {
    const std::string name(stores[i].name);
    write_file(dir / (name + ".tmp-4711"), contents[i].substr(0, contents[i].size() / 2));
    write_file(dir / (name + ".tmp-90210"), contents[i]);
  }
  write_file(dir / "notes.txt", "mine");

  for (std::size_t i = 0; i < std::size(stores); ++i) {
    const std::string name(stores[i].name);
    ASSERT_TRUE(stores[i].load(dir / name)) << name;
    EXPECT_EQ(read_file(dir / name), contents[i]) << name << " was not loaded as it was";
    EXPECT_FALSE(fs::exists(dir / (name + ".tmp-4711"))) << name;
    EXPECT_FALSE(fs::exists(dir / (name + ".tmp-90210"))) << name;
    // The stores not loaded yet keep theirs.
    for (std::size_t later = i + 1; later < std::size(stores); ++later)
      EXPECT_TRUE(fs::exists(dir / (std::string(stores[later].name) + ".tmp-4711"))) << name;
  }
  std::vector<std::string> expected = stored;
  expected.push_back("notes.txt");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names_in(dir.path()), expected);
  EXPECT_EQ(read_file(dir / "notes.txt"), "mine");
}

}  // namespace
}  // namespace tolvex
