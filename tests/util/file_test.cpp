// Atomic writes and their leftovers: the order of the write's system calls and a failing one
// abandoning the write (through a store's home), which names count as a file's temporary files,
// the file of a write still under way staying, and every store's loader removing its own before it
// reads while the rest of the folder stays; and every store's loader keeping an unusable file aside.
#include "util/file.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "grid/fixtures.hpp"
#include "grid/storage.hpp"
#include "scripts/scripts.hpp"
#include "smart_layout/storage.hpp"
#include "support/temp_dir.hpp"
#include "token/token.hpp"
#include "util/store.hpp"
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
  // The first write creates the file and the second replaces it; both paths must end without a
  // temporary file.
  ASSERT_TRUE(write_file_atomic(path, "one"));
  ASSERT_TRUE(write_file_atomic(path, "two"));
  EXPECT_EQ(read_file(path), "two");
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"store.json"}));
}

TEST(AtomicWrite, LeftoverTemporaryFilesOfOneNameAreRemoved) {
  TempDir dir;
  const fs::path path = dir / "store.json";
  // Only the store's name followed by ".tmp-" and nothing but digits counts as a leftover, here
  // tmp-1 and tmp-907316582. The others each miss by one detail: no digits, a letter or suffix
  // after them, a second dash, a longer or different store name, or another ending.
  for (const char* name :
       {"store.json", "store.json.tmp-1", "store.json.tmp-907316582", "store.json.tmp-", "store.json.tmp-12x",
        "store.json.tmp-7.old", "store.json.tmp--3", "xstore.json.tmp-5", "store.json.broken-1700000000000",
        "other.json.tmp-5", "notes.txt"})
    write_file(dir / name, "x");
  // The name fits the pattern, so only its being a folder can keep it.
  fs::create_directory(dir / "store.json.tmp-9");  // a folder is never emptied

  remove_leftover_temp_files(path);
  // Eleven files and one folder went in and two files go, which leaves ten names. The comparison
  // covers the order too, so a new name has to be put in its sorted position.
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
    // A flock lock belongs to the open file description, not to the process. A second open of the
    // same file conflicts with it even inside this process, so this descriptor can play the part
    // of a writer in another program. Opening for reading is enough to take an exclusive lock.
    UniqueFd held{::open((dir / "store.json.tmp-5").c_str(), O_RDONLY | O_CLOEXEC)};
    ASSERT_EQ(::flock(held.fd, LOCK_EX), 0);
    remove_leftover_temp_files(path);
    EXPECT_TRUE(fs::exists(dir / "store.json.tmp-5")) << "a write under way lost its file";
  }
  // The descriptor was closed at the end of the block and its lock went with it. The same name
  // that was spared a moment ago must now be removed, which shows that the lock made the
  // difference and not the name.
  remove_leftover_temp_files(path);
  EXPECT_FALSE(fs::exists(dir / "store.json.tmp-5")) << "a leftover nobody holds stays";
}

TEST(AtomicWrite, WritesSucceedWhileAnotherLoaderRemovesLeftovers) {
  // Two programs on one folder: one saves while the other starts and cleans up before it reads.
  TempDir dir;
  const fs::path path = dir / "store.json";
  std::atomic<bool> writing{true};
  // The loop runs without a pause so that removals fall between the creation of a temporary file
  // and its rename. The lambda holds references to locals, so the thread has to be joined before
  // the test returns.
  std::thread loader([&] {
    while (writing.load()) remove_leftover_temp_files(path);
  });
  int failed = 0;
  // Failures are counted rather than asserted: leaving the test from inside the loop would destroy
  // a thread that is still joinable, which ends the program. Each write has its own number as
  // content, so "199" at the end means the last one landed.
  for (int i = 0; i < 200; ++i)
    if (!write_file_atomic(path, std::to_string(i))) ++failed;
  // The flag must be cleared before the join, or the loader would loop on and the join would never
  // return.
  writing.store(false);
  loader.join();
  EXPECT_EQ(failed, 0) << "of 200 writes";
  EXPECT_EQ(read_file(path), "199");
  // Both threads are done by now, so the folder no longer changes while it is listed.
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"store.json"}));
}

// What a descriptor names, as the system calls of an atomic write see it: "file <name>" or
// "folder <path>", a temporary file's number written as N.
std::string describe_fd(int fd) {
  // Takes the type from fstat and the name from the link under /proc/self/fd, which follows a
  // rename. A file is therefore described by the name it has at the time of the call. If either
  // lookup fails the answer is "unknown", which matches no expected step.
  struct stat st {};
  std::error_code ec;
  fs::path target = fs::read_symlink("/proc/self/fd/" + std::to_string(fd), ec);
  if (::fstat(fd, &st) != 0 || ec) return "unknown";
  if (S_ISDIR(st.st_mode)) return "folder " + target.string();
  // The number differs from write to write; replacing it makes the steps comparable with fixed
  // text. For example, "store.json.tmp-4711" becomes "store.json.tmp-N".
  return "file " + std::regex_replace(target.filename().string(), std::regex("tmp-[0-9]+"), "tmp-N");
}

// Uses the same replacement as describe_fd, so a file has the same name in the rename step as in
// the write and sync steps.
std::string name_of(const char* path) {
  return std::regex_replace(fs::path(path).filename().string(), std::regex("tmp-[0-9]+"), "tmp-N");
}

// Reads with pread from offset 0, which leaves the descriptor's own position alone, so looking at
// the file does not disturb the write being watched. At most 4096 bytes are returned, and a
// failing read gives an empty text. The descriptor must be open for reading as well as writing.
std::string contents_of(int fd) {
  std::string out(4096, '\0');
  ssize_t n = ::pread(fd, out.data(), out.size(), 0);
  out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return out;
}

// The real system calls, each first noted in `steps`.
struct RecordedCalls {
  std::vector<std::string> steps;
  // The three callbacks are matched by position: write, flush, rename. They capture this, so a
  // copy of the object would still add its steps to the original's list; use the object where it
  // was made.
  AtomicWriteCalls calls{
      [this](int fd, std::string_view bytes) {
        steps.push_back("write " + describe_fd(fd));
        return write_all(fd, bytes);
      },
      [this](int fd) {
        // The contents are read before the flush is passed on, so the step shows which bytes were
        // in the file when the flush was asked for. A flush issued ahead of the write would show
        // as holding "".
        std::string what = describe_fd(fd);
        if (what.starts_with("file ")) what += " holding \"" + contents_of(fd) + "\"";
        steps.push_back("sync " + what);
        return ::fsync(fd);
      },
      [this](const char* from, const char* to) {
        steps.push_back("rename " + name_of(from) + " over " + name_of(to));
        return ::rename(from, to);
      },
  };
};

TEST(AtomicWrite, WritesFlushesRenamesAndFlushesTheFolderInThatOrder) {
  TempDir dir;
  const fs::path path = dir / "store.json";
  write_file(path, "old");
  RecordedCalls recorded;
  {
    // The seam is confined to this block and ends before the recorder its callbacks point to.
    AtomicWriteCallsForTest seam(recorded.calls);
    ASSERT_TRUE(write_file_atomic(path, "new"));
  }
  // The file is flushed with all its bytes before its name replaces the old file, and the folder
  // after that, so a power cut leaves the old file or the whole new one under the name.
  EXPECT_EQ(recorded.steps, (std::vector<std::string>{
                                "write file store.json.tmp-N",
                                "sync file store.json.tmp-N holding \"new\"",
                                "rename store.json.tmp-N over store.json",
                                "sync folder " + dir.path().string(),
                            }));
  EXPECT_EQ(read_file(path), "new");
}

// Each case makes one step fail while a store changes its value, then compares three things: the
// folder, the file's bytes and the value in memory. Before the rename a failure must leave all
// three as they were. After it the new file already has the name, so the change counts as done.
TEST(AtomicWrite, AFailedStepBeforeTheRenameAbandonsTheWriteAndTheStoreKeepsItsValue) {
  struct Case {
    const char* name;
    // Must match one of the four names exactly, since the callbacks compare it as text. A misspelt
    // step would fail nothing, and the write would go through.
    const char* failing;  // the step that fails: "write", "sync file", "rename" or "sync folder"
    int err;
    const char* error;  // none: the write stands
  } cases[] = {
      {"the bytes cannot be written", "write", ENOSPC, "No space left on device (os error 28)"},
      {"the file's flush fails", "sync file", EIO, "Input/output error (os error 5)"},
      {"the rename fails", "rename", EXDEV, "Invalid cross-device link (os error 18)"},
      // The new file is in place by then: memory follows the file.
      {"the folder's flush fails after the rename", "sync folder", EIO, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path path = dir / grid::storage::kLayoutFileName;
    // The first load creates the file with the real system calls, before the seam exists, so the
    // injected failure can hit only the change below.
    auto loaded = grid::storage::load_or_create_layout_store(path);
    ASSERT_TRUE(loaded);
    Store<grid::GridLayoutStore> home(path, *loaded, grid::storage::save_layout_store);
    // Bytes and value are both kept, because a failed change could leave the file intact and still
    // alter memory, or the other way round.
    const std::string before_text = read_file(path);
    const grid::GridLayoutStore before = home.get();

    const std::string failing = c.failing;
    const int err = c.err;
    // Imitates a failing system call, which returns -1 and leaves the reason in errno.
    auto failure = [err] {
      errno = err;
      return -1;
    };
    // The write callback returns the error number itself, while flush and rename return -1 with
    // errno set. That is why failure() serves only the last two.
    AtomicWriteCalls calls{
        [&](int fd, std::string_view bytes) { return failing == "write" ? err : write_all(fd, bytes); },
        [&](int fd) {
          // The file and its folder are flushed through the same callback, so the descriptor's
          // type decides which of the two steps this is.
          const bool folder = describe_fd(fd).starts_with("folder ");
          if (failing == (folder ? "sync folder" : "sync file")) return failure();
          return ::fsync(fd);
        },
        [&](const char* from, const char* to) {
          return failing == "rename" ? failure() : ::rename(from, to);
        },
    };
    // Starts as a failure, so a change that never ran could not pass for a success. It is declared
    // outside the block because it is checked after the seam has ended.
    Result<std::shared_ptr<const grid::GridLayoutStore>> changed = fail(std::string("not run"));
    {
      AtomicWriteCallsForTest seam(calls);
      changed = home.change([](Draft<grid::GridLayoutStore>& draft) -> Status {
        // The new name makes the draft differ from the stored value, so there is something to save
        // and the failing step is reached.
        draft.edit().layouts[0].name = "Renamed";
        return {};
      });
    }
    // Holds for all four cases: an abandoned write removes its temporary file, and in the last
    // case the rename has already used it up.
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{std::string(grid::storage::kLayoutFileName)}))
        << "a temporary file was left behind";
    if (c.error) {
      ASSERT_FALSE(changed);
      EXPECT_EQ(changed.error(), c.error);
      EXPECT_EQ(read_file(path), before_text);
      EXPECT_EQ(home.get(), before);
    } else {
      ASSERT_TRUE(changed) << changed.error();
      EXPECT_EQ(home.get().layouts[0].name, "Renamed");
      // Loading the file again shows that disk and memory agree, and not merely that memory took
      // the new name.
      auto reread = grid::storage::load_or_create_layout_store(path);
      ASSERT_TRUE(reread);
      EXPECT_EQ(*reread, home.get());
    }
  }
}

TEST(AtomicWrite, EveryStoreLoaderRemovesItsOwnLeftoversAndLoadsNormally) {
  // Hides the Store template inside this test. The loaders return different types, so each is
  // wrapped to give a plain bool and one loop can run them all.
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
  // All the stores share one folder, so a loader that cleaned up more than its own leftovers would
  // be caught.
  TempDir dir;
  // The stores as a first start leaves them.
  for (const Store& store : stores) ASSERT_TRUE(store.load(dir / store.name)) << store.name;
  // Taken before any leftovers are planted, this is the list of names the folder has to return to.
  const std::vector<std::string> stored = names_in(dir.path());
  std::vector<std::string> contents;
  // The entries line up with stores by index, and the loops below rely on that.
  for (const Store& store : stores) contents.push_back(read_file(dir / store.name));

  // Kills during saves left a cut-off and a whole temporary file of each; beside them lies a file
  // of the user's.
  for (std::size_t i = 0; i < std::size(stores); ++i) {
    const std::string name(stores[i].name);
    // The half copy stands for a write killed midway and the whole copy for one killed just before
    // its rename. Neither may survive or take the place of the store's own file.
    write_file(dir / (name + ".tmp-4711"), contents[i].substr(0, contents[i].size() / 2));
    write_file(dir / (name + ".tmp-90210"), contents[i]);
  }
  write_file(dir / "notes.txt", "mine");

  for (std::size_t i = 0; i < std::size(stores); ++i) {
    const std::string name(stores[i].name);
    // The stores are loaded one after another, so after the first load its own leftovers are gone
    // while those of the other four must still be there.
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
  // names_in is compared as an ordered list, so the added name has to be sorted into place.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names_in(dir.path()), expected);
  EXPECT_EQ(read_file(dir / "notes.txt"), "mine");
}

TEST(BrokenCopy, EveryStoreKeepsAnUnusableFileAsideAndWritesItsDefault) {
  struct Store {
    std::string_view name;
    // Loading must succeed although the file is unusable. A loader that reported an error would
    // give false here, just like one that returned some other value.
    std::function<bool(const fs::path&)> loads_default;  // loads, and gets the store's default value
    // The exact text expected on disk, including indentation and the absence of a final newline,
    // so a change of the output format shows up here too.
    std::string default_file;
  };
  const Store layouts{grid::storage::kLayoutFileName,
                      [](const fs::path& p) {
                        auto loaded = grid::storage::load_or_create_layout_store(p);
                        return loaded && *loaded == grid::GridLayoutStore::default_store();
                      },
                      grid::testing::starter_store_file()};
  const Store variables{variables::kVariablesFileName,
                        [](const fs::path& p) {
                          auto loaded = variables::load_or_create_user_variables(p);
                          return loaded && loaded->empty();
                        },
                        "{\n  \"version\": 1,\n  \"userVariables\": []\n}"};
  const Store scripts{scripts::kScriptsFileName,
                      [](const fs::path& p) {
                        auto loaded = scripts::load_or_create_scripts_store(p);
                        // Version 1 with an empty list of scripts, the same value that
                        // default_file spells out as JSON.
                        return loaded && *loaded == scripts::UserScriptsStore{1, {}};
                      },
                      "{\n  \"version\": 1,\n  \"scripts\": []\n}"};
  const Store rules{smart_layout::SMART_LAYOUT_FILE_NAME,
                    [](const fs::path& p) {
                      auto loaded = smart_layout::load_or_create_config(p);
                      return loaded && *loaded == smart_layout::default_config();
                    },
                    "{\n  \"version\": 1,\n  \"enabled\": false,\n  \"fallbackLayoutId\": \"default\",\n"
                    "  \"rules\": []\n}"};

  // Starts from a store file that is otherwise valid, so the label's length is the only reason to
  // refuse it.
  std::string label_of_33 = grid::testing::starter_store_file();
  // The length 14 is that of "Brightness -10". If the starter store lost this label, find would
  // return npos and replace would throw instead of quietly testing an unchanged file.
  label_of_33.replace(label_of_33.find("Brightness -10"), 14, std::string(33, 'x'));
  const std::string id121(121, 'i');
  const std::string value4097(4097, 'x');
  // Some of the files are not readable as JSON at all; others parse but break a rule of their
  // store, such as a repeated id or a pattern that does not compile. Both kinds have to end the
  // same way. The store member is a reference, so the four stores above must outlive this array.
  const struct {
    const Store& store;
    const char* what;
    std::string bytes;
  } cases[] = {
      {layouts, "empty", ""},
      {layouts, "white space", " \n\t "},
      {layouts, "syntax error", "{\"version\":1,"},
      {layouts, "byte-order mark", "\xEF\xBB\xBF" + grid::testing::starter_store_file()},
      {layouts, "not UTF-8", "{\"version\":1,\"activeLayoutId\":\"\xff\",\"layouts\":[]}"},
      {layouts, "label of 33 characters", label_of_33},
      {layouts, "bare layout failing validation",
       R"({"version":1,"columns":2,"rows":2,"buttons":[{"label":"a"},{"label":"b"},{"label":"c"}]})"},
      {layouts, "valid store with two values", grid::testing::starter_store_file() + " {}"},

      {variables, "empty", ""},
      {variables, "not JSON", "not json"},
      {variables, "byte-order mark", "\xEF\xBB\xBF{\"version\":1,\"userVariables\":[]}"},
      {variables, "not UTF-8", "{\"version\":1,\"userVariables\":[{\"name\":\"A\",\"value\":\"\xff\"}]}"},
      {variables, "version 0", R"({"version":0,"userVariables":[]})"},
      {variables, "version 256", R"({"version":256,"userVariables":[]})"},
      {variables, "no variables", R"({"version":1})"},
      {variables, "repeated key", R"({"version":1,"userVariables":[],"version":1})"},
      {variables, "value of 4097 characters",
       R"({"version":1,"userVariables":[{"name":"A","value":")" + value4097 + R"("}]})"},
      {variables, "names equal but for case",
       R"({"version":1,"userVariables":[{"name":"foo","value":"1"},{"name":"FOO","value":"2"}]})"},
      {variables, "a system variable's name",
       R"({"version":1,"userVariables":[{"name":"current_window_title","value":"1"}]})"},
      {variables, "name starting with a digit",
       R"({"version":1,"userVariables":[{"name":"9x","value":"1"}]})"},
      {variables, "value not text", R"({"version":1,"userVariables":[{"name":"A","value":1}]})"},
      {variables, "trailing text", R"({"version":1,"userVariables":[]} trailing)"},

      {scripts, "empty", ""},
      {scripts, "array", "[]"},
      {scripts, "no version", R"({"scripts":[]})"},
      {scripts, "version 0", R"({"version":0,"scripts":[]})"},
      {scripts, "id of 121 characters",
       R"({"version":1,"scripts":[{"id":")" + id121 + R"(","name":"n","language":"bash","code":"c"}]})"},
      {scripts, "repeated id",
       std::string(R"({"version":1,"scripts":[{"id":"a","name":"n","language":"bash","code":"c"},)") +
           R"({"id":"a","name":"m","language":"bash","code":"c"}]})"},
      {scripts, "unknown language",
       R"({"version":1,"scripts":[{"id":"a","name":"n","language":"ruby","code":"c"}]})"},
      {scripts, "fractional time",
       R"({"version":1,"scripts":[{"id":"a","name":"n","language":"bash","code":"c","createdAtMs":1.5}]})"},
      {scripts, "blank code",
       R"({"version":1,"scripts":[{"id":"a","name":"n","language":"bash","code":"  "}]})"},
      {scripts, "repeated key", R"({"version":1,"scripts":[],"scripts":[]})"},
      {scripts, "cut UTF-8",
       "{\"version\":1,\"scripts\":[{\"id\":\"a\",\"name\":\"\xc3\",\"language\":\"bash\",\"code\":\"c\"}]}"},

      {rules, "empty", ""},
      {rules, "not JSON", "{\"version\": 1,"},
      {rules, "byte-order mark", "\xEF\xBB\xBF{\"version\":1}"},
      {rules, "not UTF-8", "{\"version\":1,\"fallbackLayoutId\":\"\xff\"}"},
      {rules, "trailing value", "{\"version\":1} []"},
      {rules, "refused by the reader", R"({"version":1,"rules":[{"id":"a","appMatcher":"x"}]})"},
      {rules, "version 0 with rules",
       R"({"version":0,"rules":[{"id":"a","appMatcher":"x","layoutId":"l"}]})"},
      {rules, "pattern that does not compile",
       R"({"version":1,"rules":[{"id":"a","appMatcher":"(","layoutId":"l"}]})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.store.name) + ", " + c.what);
    // A new folder for each case keeps the count of names below exact.
    TempDir dir;
    const std::string name(c.store.name);
    write_file(dir / name, c.bytes);
    EXPECT_TRUE(c.store.loads_default(dir / name));
    // The default must also be on disk, not only in the returned value, or the next start would
    // find no usable file.
    EXPECT_EQ(read_file(dir / name), c.store.default_file);
    // Beside it only the kept copy, "<name>.broken-<unix-ms>", with the bytes as they were.
    const std::vector<std::string> names = names_in(dir.path());
    // Stops here on any other count, because names[1] is read below. The store's name comes first
    // since it is a prefix of the copy's name.
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0], name);
    EXPECT_TRUE(names[1].starts_with(name + ".broken-")) << names[1];
    // Compared byte for byte: the copy must not be trimmed, repaired or re-encoded, and an empty
    // file is kept as an empty copy.
    EXPECT_EQ(read_file(dir / names[1]), c.bytes);
  }
}

}  // namespace
}  // namespace tolvex
