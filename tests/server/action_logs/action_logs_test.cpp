// The action log: its file (indexing, appends, pages newest first, clearing, repairs) and its home
// (the ids of the run, time stamps, failures printed rather than returned).
#include "server/action_logs/action_logs.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <thread>

#include "json/tree.hpp"
#include "json/write.hpp"
#include "support/temp_dir.hpp"
#include "util/file.hpp"

// This program's write(): the C library's, counting the calls on one file while a WriteCalls
// watches it. inotify merges back-to-back changes of a file into one event, so it cannot tell one
// write from several.
namespace {
// The device and inode together name one file, as an inode number is unique only within its file
// system. An inode of 0 means that nothing is watched. All three are atomic because write() can be
// called from any thread.
std::atomic<dev_t> g_counted_device{0};
std::atomic<ino_t> g_counted_inode{0};
std::atomic<int> g_write_calls{0};
}  // namespace

// Defined in the program itself, this function is found before the C library's when a call to
// write() is linked. The count goes up before the bytes are passed on, so a call that fails or is
// cut short counts as well.
extern "C" ssize_t write(int fd, const void* bytes, size_t count) {
  // With no file watched, each write() costs one atomic load here and no fstat().
  if (const ino_t inode = g_counted_inode.load(); inode != 0) {
    struct stat st {};
    // The descriptor is matched by the identity of its file and not by a path, so it counts
    // however the file was opened.
    if (::fstat(fd, &st) == 0 && st.st_ino == inode && st.st_dev == g_counted_device.load())
      g_write_calls.fetch_add(1);
  }
  // The system call is made directly, since calling ::write here would come back to this function
  // without end. syscall() returns -1 and sets errno just as the library's write() does, so
  // callers handle errors as usual.
  return ::syscall(SYS_write, fd, bytes, count);
}

namespace tolvex::server::action_logs {
namespace {

namespace fs = std::filesystem;
using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;
using tolvex::testing::read_file;
using tolvex::testing::TempDir;
using tolvex::testing::write_file;

// Every field but the message follows from the id or is fixed, so a test can rebuild an entry and
// compare it whole. entry(3) has the time 1700000000003, button 3 and ok false; entry(16) has
// button 0 and ok true.
ActionLogEntry entry(std::uint64_t id, std::string message = "done") {
  return ActionLogEntry{id,         1700000000000 + id, "main",     "Main", id % 16, "Button", "tap",
                        "open_url", std::move(message), id % 2 == 0};
}

// One entry through the group commit's one way in, as a group of one.
Status append(ActionLogStore& store, const ActionLogEntry& e) {
  // The span points at this local string, which lives until append_lines has returned. The line is
  // passed without a line feed, because the store adds that itself.
  const std::string line = json::compact(to_json(e));
  return store.append_lines(std::span(&line, 1));
}

// Gives the exact bytes the file should hold for entry(id), line feed included, so joined results
// can be compared with the file and their sizes with storage_bytes.
std::string line_of(std::uint64_t id) {
  return json::compact(to_json(entry(id))) + "\n";
}

// The entries' lines as a group append takes them, without their line feeds.
std::vector<std::string> lines_without_line_feeds(std::initializer_list<std::uint64_t> ids) {
  std::vector<std::string> lines;
  lines.reserve(ids.size());
  for (std::uint64_t id : ids) lines.push_back(json::compact(to_json(entry(id))));
  return lines;
}

std::vector<std::uint64_t> ids(const ActionLogPage& page) {
  std::vector<std::uint64_t> out;
  for (const auto& e : page.items) out.push_back(e.id);
  return out;
}

// Both ends are included: countdown(250, 151) gives 100 ids. The test for i > 0 matters when `to`
// is 0, since an unsigned i is never below 0 and would wrap round to the largest value instead of
// ending the loop.
std::vector<std::uint64_t> countdown(std::uint64_t from, std::uint64_t to) {
  std::vector<std::uint64_t> out;
  for (std::uint64_t i = from; i >= to && i > 0; --i) out.push_back(i);
  return out;
}

// Runs `fn` while files may grow to `limit` bytes only, so a write beyond it is cut short (and
// fails with EFBIG instead of raising SIGXFSZ).
void with_file_size_limit(std::size_t limit, const std::function<void()>& fn) {
  using SignalAction = struct sigaction;
  // The signal has to be ignored before the limit is lowered, as its default action ends the whole
  // process. The old action is kept and put back last, after the limit is restored.
  SignalAction ignore{};
  SignalAction old_action{};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGXFSZ, &ignore, &old_action);
  rlimit old_limit{};
  ::getrlimit(RLIMIT_FSIZE, &old_limit);
  // Only the soft limit is lowered. The hard limit stays as it was, because a process without
  // privileges could not raise it again afterwards. The limit holds for the whole process, so `fn`
  // should write to no other large file.
  rlimit tight = old_limit;
  tight.rlim_cur = limit;
  // The ASSERT macros return from the function with no value, so this helper has to be void.
  // Callers get their result out through a variable that `fn` captures.
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tight), 0);
  fn();
  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  ::sigaction(SIGXFSZ, &old_action, nullptr);
}

// The write() calls on one file, from its creation until it goes.
class WriteCalls {
 public:
  // The file has to exist already, since its identity is read once here. A file later created anew
  // under the same path is not the one being counted.
  explicit WriteCalls(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    // The inode is stored last because a value other than 0 switches the counting on. By then the
    // count is back at 0 and the device is the right one.
    g_write_calls = 0;
    g_counted_device = st.st_dev;
    g_counted_inode = st.st_ino;
  }
  // Putting the inode back to 0 ends the counting. The watched file is kept in globals, so just
  // one WriteCalls can be in use at a time.
  ~WriteCalls() { g_counted_inode = 0; }
  WriteCalls(const WriteCalls&) = delete;
  WriteCalls& operator=(const WriteCalls&) = delete;

  // The calls since the last take.
  int take() { return g_write_calls.exchange(0); }
};

// The inotify events of one file, read after the fact.
class FileEvents {
 public:
  // IN_NONBLOCK makes the read() in take() fail once no event is left, which ends its loop.
  // Without it, take() would wait for an event that may never come.
  explicit FileEvents(const fs::path& path) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    ::inotify_add_watch(fd_, path.c_str(), IN_OPEN | IN_MODIFY | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE);
  }
  ~FileEvents() { ::close(fd_); }
  // A copy would hold the same descriptor, and both destructors would close it.
  FileEvents(const FileEvents&) = delete;
  FileEvents& operator=(const FileEvents&) = delete;

  // "open", "write" and "close" in the order they happened since the last call.
  std::vector<std::string> take() {
    std::vector<std::string> seen;
    // The buffer is read as inotify_event records, so it needs their alignment. One read() can
    // bring several events, and the outer loop goes on until the queue is empty.
    alignas(inotify_event) char buf[4096];
    for (ssize_t n; (n = ::read(fd_, buf, sizeof buf)) > 0;) {
      for (char* p = buf; p < buf + n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(p);
        if (event->mask & IN_OPEN) seen.emplace_back("open");
        if (event->mask & IN_MODIFY) seen.emplace_back("write");
        // A descriptor opened for writing and one opened for reading report their closing by
        // different bits. Both become "close", so reads of the log show up in the list too.
        if (event->mask & (IN_CLOSE_WRITE | IN_CLOSE_NOWRITE)) seen.emplace_back("close");
        // An event is a fixed header followed by `len` bytes of name, so the step has to include
        // both to land on the next header.
        p += sizeof(inotify_event) + event->len;
      }
    }
    return seen;
  }

 private:
  int fd_;
};

// Neither the file nor its folder "config" exists beforehand. Making them is the normal first
// start, so nothing may be printed.
TEST(ActionLog, EmptyLogCreatesItsFileAndFolder) {
  TempDir dir;
  auto path = dir / "config" / "action-logs.jsonl";
  CaptureStderr();
  auto store = ActionLogStore::open(path);
  EXPECT_EQ(GetCapturedStderr(), "");
  EXPECT_TRUE(fs::exists(path));

  ActionLogPage page = store.page(1, 100);
  EXPECT_EQ(page.page, 1u);
  EXPECT_EQ(page.page_size, 100u);
  EXPECT_EQ(page.total_count, 0u);
  // An empty log still has one page, which keeps page 1 a valid answer and leaves the clamping of
  // page numbers a range to work with.
  EXPECT_EQ(page.total_pages, 1u);
  EXPECT_TRUE(page.items.empty());
  EXPECT_EQ(json::compact(to_json(page)),
            R"({"page":1,"pageSize":100,"totalCount":0,"totalPages":1,"items":[]})");
  EXPECT_EQ(json::compact(to_json(store.stats())), R"({"totalCount":0,"storageBytes":0})");
}

TEST(ActionLog, AppendWritesOneCompactLine) {
  TempDir dir;
  auto path = dir / "action-logs.jsonl";
  auto store = ActionLogStore::open(path);
  // The label holds a real line feed and the layout name holds quotes. Both have to be escaped in
  // the JSON: a raw line feed would split the entry into two lines, and the log finds its entries
  // by their lines.
  ASSERT_TRUE(
      append(store, ActionLogEntry{7, 1700000000123, "main", "Main \"one\"", 3, "Vol\n+", "double_tap",
                                   "brightness_adjust", "Brightness set to 40%", true}));
  const std::string expected =
      R"({"id":7,"timestampMs":1700000000123,"layoutId":"main","layoutName":"Main \"one\"","buttonIndex":3,)"
      R"("buttonLabel":"Vol\n+","trigger":"double_tap","actionType":"brightness_adjust",)"
      R"("resultMessage":"Brightness set to 40%","ok":true})"
      "\n";
  EXPECT_EQ(read_file(path), expected);
  EXPECT_EQ(store.stats().total_count, 1u);
  EXPECT_EQ(store.stats().storage_bytes, expected.size());

  ASSERT_TRUE(append(store, entry(8)));
  EXPECT_EQ(store.stats().total_count, 2u);
  EXPECT_EQ(store.stats().storage_bytes, expected.size() + line_of(8).size());
  // The store's own byte count is compared with the size on disk, so a count that drifts from the
  // file after a second append is noticed.
  EXPECT_EQ(fs::file_size(path), store.stats().storage_bytes);

  ActionLogPage page = store.page(1, 100);
  ASSERT_EQ(page.items.size(), 2u);
  EXPECT_EQ(page.items[0], entry(8));
  EXPECT_EQ(page.items[1].button_label, "Vol\n+");
  EXPECT_EQ(page.items[1].layout_name, "Main \"one\"");
}

TEST(ActionLog, PagesNewestFirstWithClampedArguments) {
  TempDir dir;
  auto store = ActionLogStore::open(dir / "action-logs.jsonl");
  for (std::uint64_t i = 1; i <= 250; ++i) ASSERT_TRUE(append(store, entry(i)));

  // The size is clamped to 1..500 first, and the page then to 1..total_pages as counted with that
  // size. Size 0 becomes 1, which makes 250 pages; size 1000 becomes 500, which makes one. With
  // size 249 there are two pages, and the second holds the single entry left over, id 1. Page 0
  // becomes the first page and page 99 the last.
  struct Case {
    std::uint32_t page, size;
    std::uint32_t shown_page, shown_size, total_pages;
    std::vector<std::uint64_t> ids;
  } cases[] = {
      {1, 100, 1, 100, 3, countdown(250, 151)},
      {2, 100, 2, 100, 3, countdown(150, 51)},
      {3, 100, 3, 100, 3, countdown(50, 1)},
      {0, 100, 1, 100, 3, countdown(250, 151)},
      {99, 100, 3, 100, 3, countdown(50, 1)},
      {1, 0, 1, 1, 250, {250}},
      {250, 1, 250, 1, 250, {1}},
      {4000000000u, 1, 250, 1, 250, {1}},
      {1, 1000, 1, 500, 1, countdown(250, 1)},
      {2, 500, 1, 500, 1, countdown(250, 1)},
      {2, 249, 2, 249, 2, {1}},
  };
  for (const Case& c : cases) {
    // Names the failing case as page/size, since all the cases share the checks below.
    SCOPED_TRACE(std::to_string(c.page) + "/" + std::to_string(c.size));
    ActionLogPage page = store.page(c.page, c.size);
    EXPECT_EQ(page.page, c.shown_page);
    EXPECT_EQ(page.page_size, c.shown_size);
    EXPECT_EQ(page.total_pages, c.total_pages);
    EXPECT_EQ(page.total_count, 250u);
    EXPECT_EQ(ids(page), c.ids);
  }
}

TEST(ActionLog, PageAndStatsAsTheWindowGetsThem) {
  TempDir dir;
  auto store = ActionLogStore::open(dir / "action-logs.jsonl");
  ASSERT_TRUE(append(store, entry(1)));
  ASSERT_TRUE(append(store, entry(2, "Step 1 failed: \"x\"")));
  EXPECT_EQ(
      json::compact(to_json(store.page(1, 1))),
      R"({"page":1,"pageSize":1,"totalCount":2,"totalPages":2,"items":[{"id":2,"timestampMs":1700000000002,)"
      R"("layoutId":"main","layoutName":"Main","buttonIndex":2,"buttonLabel":"Button","trigger":"tap",)"
      R"("actionType":"open_url","resultMessage":"Step 1 failed: \"x\"","ok":true}]})");
  ActionLogStats stats = store.stats();
  // The byte count is put into the expected text from the stats themselves, so this checks the
  // form of the JSON. The number is checked against the file further down.
  EXPECT_EQ(json::compact(to_json(stats)),
            R"({"totalCount":2,"storageBytes":)" + std::to_string(stats.storage_bytes) + "}");
  EXPECT_EQ(stats.storage_bytes, fs::file_size(dir / "action-logs.jsonl"));
}

TEST(ActionLog, UnreadableLinesCountButAreNotShown) {
  TempDir dir;
  auto path = dir / "action-logs.jsonl";
  // Entry 3 has an odd id and therefore ok false. The erased length is that of `,"ok":false`, so
  // an even id would leave broken JSON instead of a missing key.
  std::string no_ok = line_of(3);
  no_ok.erase(no_ok.find(",\"ok\":"), std::string(",\"ok\":false").size());
  // The key goes in right after the opening brace. An entry with a key the reader does not know is
  // still shown, so 6 is among the expected ids.
  std::string unknown_key = line_of(6);
  unknown_key.insert(1, "\"extra\":[1,2],");
  std::string float_id = line_of(7);
  // The first seven characters, `{"id":7`, are replaced so that the id becomes 7.0. The reader
  // does not take a number with a fraction part as an id, and the line is skipped.
  float_id.replace(0, 7, "{\"id\":7.0");
  std::string trailing = line_of(8);
  // The text goes in before the line feed, so it stays on the entry's own line. Anything but white
  // space after the object makes the line unreadable, while the padding of entry 10 below is
  // accepted.
  trailing.insert(trailing.size() - 1, " x");
  std::string padded = line_of(10);
  padded.insert(padded.size() - 1, " \t\r");
  // These are sixteen lines, counting the empty one, the blank one and the three long runs of
  // letters. Runs of 8191, 8192 and 8193 characters move the line ends that follow them by a byte
  // each, and the entries behind them must still be found.
  write_file(path, line_of(1) + "\n" + "not json\n" + no_ok + std::string(8191, 'x') + "\n" + line_of(4) +
                       std::string(8192, 'y') + "\n" + std::string(8193, 'z') + "\n" + line_of(5) +
                       unknown_key + float_id + trailing + "[]\n" + padded + "   \n" + line_of(11));

  auto store = ActionLogStore::open(path);
  ActionLogPage page = store.page(1, 100);
  EXPECT_EQ(page.total_count, 16u);
  EXPECT_EQ(ids(page), (std::vector<std::uint64_t>{11, 10, 6, 5, 4, 1}));
  EXPECT_EQ(page.items[2].layout_id, "main");

  // Skipped lines still take their places in the page arithmetic.
  EXPECT_EQ(ids(store.page(1, 4)), (std::vector<std::uint64_t>{11, 10}));
  EXPECT_EQ(ids(store.page(4, 4)), (std::vector<std::uint64_t>{1}));
}

TEST(ActionLog, RepairsAMissingFinalLineFeedAtOpen) {
  TempDir dir;
  auto path = dir / "action-logs.jsonl";
  std::string last = line_of(2);
  last.pop_back();
  write_file(path, line_of(1) + last);

  auto store = ActionLogStore::open(path);
  // The line feed is there before any append, so opening the log can itself change the file.
  EXPECT_EQ(read_file(path), line_of(1) + line_of(2));
  EXPECT_EQ(store.stats().total_count, 2u);
  EXPECT_EQ(store.stats().storage_bytes, fs::file_size(path));

  ASSERT_TRUE(append(store, entry(3)));
  EXPECT_EQ(read_file(path), line_of(1) + line_of(2) + line_of(3));
  EXPECT_EQ(ids(store.page(1, 10)), (std::vector<std::uint64_t>{3, 2, 1}));

  // A partial line left without its line feed stays one unreadable line.
  write_file(path, line_of(1) + "{\"id\":2,");
  // From here only `partial` is used. The file was rewritten after `store` had indexed it, so its
  // index no longer describes the contents.
  auto partial = ActionLogStore::open(path);
  ASSERT_TRUE(append(partial, entry(3)));
  EXPECT_EQ(read_file(path), line_of(1) + "{\"id\":2,\n" + line_of(3));
  ActionLogPage page = partial.page(1, 10);
  EXPECT_EQ(page.total_count, 3u);
  EXPECT_EQ(ids(page), (std::vector<std::uint64_t>{3, 1}));
}

TEST(ActionLog, BytesAddedByAnotherProgramDoNotSwallowEntries) {
  TempDir dir;
  auto path = dir / "action-logs.jsonl";
  auto store = ActionLogStore::open(path);
  ASSERT_TRUE(append(store, entry(1)));
  // The rewrite goes round the store, whose index knows one line at this point. The added bytes
  // have no line feed, so an entry put straight behind them would become part of an unreadable
  // line.
  write_file(path, read_file(path) + "{\"half");
  ASSERT_TRUE(append(store, entry(2)));
  EXPECT_EQ(read_file(path), line_of(1) + "{\"half\n" + line_of(2));
  EXPECT_EQ(ids(store.page(1, 10)), (std::vector<std::uint64_t>{2, 1}));
  // The count takes in the foreign line as well as the two entries, so an append has to bring the
  // index up to date with bytes the store did not write.
  EXPECT_EQ(store.stats().total_count, 3u);
  EXPECT_EQ(store.stats().storage_bytes, fs::file_size(path));
}

TEST(ActionLog, ClearEmptiesTheFileAndTheIndex) {
  TempDir dir;
  auto path = dir / "action-logs.jsonl";
  auto store = ActionLogStore::open(path);
  for (std::uint64_t i = 1; i <= 3; ++i) ASSERT_TRUE(append(store, entry(i)));
  ASSERT_TRUE(store.clear());
  EXPECT_EQ(read_file(path), "");
  EXPECT_EQ(store.stats().total_count, 0u);
  EXPECT_EQ(store.stats().storage_bytes, 0u);
  EXPECT_TRUE(store.page(1, 100).items.empty());

  ASSERT_TRUE(append(store, entry(4)));
  EXPECT_EQ(read_file(path), line_of(4));
  // The new entry starts at offset 0 again. Offsets kept from before the clear would make this
  // read look in the wrong place.
  EXPECT_EQ(ids(store.page(1, 100)), (std::vector<std::uint64_t>{4}));

  // Reopening indexes exactly what was written.
  auto reopened = ActionLogStore::open(path);
  EXPECT_EQ(reopened.stats().total_count, 1u);
  EXPECT_EQ(ids(reopened.page(1, 100)), (std::vector<std::uint64_t>{4}));
}

TEST(ActionLog, FailedOperationsReportTheirErrors) {
  TempDir dir;
  write_file(dir / "blocker", "x");
  auto store = ActionLogStore::open(dir / "action-logs.jsonl");
  // A folder in place of the file makes opening it for writing fail. The store was opened while
  // the file was fine, so these errors show that append and clear go by the path each time.
  fs::remove(dir / "action-logs.jsonl");
  fs::create_directory(dir / "action-logs.jsonl");
  auto appended = append(store, entry(1));
  ASSERT_FALSE(appended);
  EXPECT_EQ(appended.error(), "Is a directory (os error 21)");
  auto cleared = store.clear();
  ASSERT_FALSE(cleared);
  EXPECT_EQ(cleared.error(), "Is a directory (os error 21)");
}

TEST(ActionLog, AppendsLandAfterAFailedOpen) {
  TempDir dir;
  auto path = dir / "action-logs.jsonl";
  fs::create_directory(path);
  CaptureStderr();
  // Opening gives back a store even when both steps fail. The errors go to stderr, which is why
  // the test captures it.
  auto store = ActionLogStore::open(path);
  EXPECT_EQ(GetCapturedStderr(),
            "failed to initialize action logs file: Is a directory (os error 21)\n"
            "failed to index action logs file: Is a directory (os error 21)\n");
  EXPECT_EQ(store.stats().total_count, 0u);

  fs::remove(path);
  // With the folder gone, this append has to create the file. The store then counts and pages as
  // if it had been opened normally.
  ASSERT_TRUE(append(store, entry(1)));
  ASSERT_TRUE(append(store, entry(2)));
  EXPECT_EQ(read_file(path), line_of(1) + line_of(2));
  EXPECT_EQ(store.stats().total_count, 2u);
  EXPECT_EQ(store.stats().storage_bytes, fs::file_size(path));
  EXPECT_EQ(ids(store.page(1, 100)), (std::vector<std::uint64_t>{2, 1}));
}

TEST(ActionLog, OpenReportsAFolderThatCannotBeMade) {
  TempDir dir;
  write_file(dir / "blocker", "x");
  CaptureStderr();
  auto store = ActionLogStore::open(dir / "blocker" / "sub" / "action-logs.jsonl");
  std::string printed = GetCapturedStderr();
  // rfind with position 0 looks for the text at the very start and nowhere else. Just the
  // beginning of this line is compared; the two lines after it are checked in full.
  EXPECT_EQ(printed.rfind("failed to prepare action logs dir: ", 0), 0u) << printed;
  EXPECT_NE(printed.find("\nfailed to initialize action logs file: Not a directory (os error 20)\n"),
            std::string::npos)
      << printed;
  EXPECT_NE(printed.find("\nfailed to index action logs file: Not a directory (os error 20)\n"),
            std::string::npos)
      << printed;
  EXPECT_FALSE(append(store, entry(1)));
  // Reading a log that cannot be opened gives an empty page and not an error.
  EXPECT_TRUE(store.page(1, 100).items.empty());
}

TEST(ActionLog, AFailedAppendLeavesNoPartialEntry) {
  TempDir dir;
  auto path = dir / "action-logs.jsonl";
  auto store = ActionLogStore::open(path);
  ASSERT_TRUE(append(store, entry(1)));
  const std::string before = read_file(path);

  // Let the file grow by only a few bytes, so the write is cut short.
  Status appended;
  // The line of entry 2 is longer than 10 bytes, so its start fits and the rest is refused. The
  // bytes already written have to be cut off again, or the next entry would follow a broken line.
  with_file_size_limit(before.size() + 10, [&] { appended = append(store, entry(2)); });

  ASSERT_FALSE(appended);
  EXPECT_EQ(appended.error(), "File too large (os error 27)");
  EXPECT_EQ(read_file(path), before);
  EXPECT_EQ(store.stats().total_count, 1u);
  EXPECT_EQ(store.stats().storage_bytes, before.size());

  ASSERT_TRUE(append(store, entry(3)));
  EXPECT_EQ(read_file(path), before + line_of(3));
  EXPECT_EQ(ids(store.page(1, 100)), (std::vector<std::uint64_t>{3, 1}));
}

TEST(ActionLog, AGroupOfEntriesIsOneOpenOneWriteAndOneClose) {
  TempDir dir;
  auto path = dir / "action-logs.jsonl";
  auto store = ActionLogStore::open(path);
  ASSERT_TRUE(append(store, entry(1)));
  // Both watchers start after the first append, so its steps are not counted, and the file they
  // need exists.
  FileEvents events(path);
  WriteCalls writes(path);
  const std::vector<std::string> lines = lines_without_line_feeds({2, 3, 4});
  ASSERT_TRUE(store.append_lines(lines));
  // The events are taken before the file is read below, because read_file and page open and close
  // it too and would add events of their own.
  EXPECT_EQ(events.take(), (std::vector<std::string>{"open", "write", "close"}));
  EXPECT_EQ(writes.take(), 1);

  EXPECT_EQ(read_file(path), line_of(1) + line_of(2) + line_of(3) + line_of(4));
  EXPECT_EQ(ids(store.page(1, 100)), (std::vector<std::uint64_t>{4, 3, 2, 1}));
  EXPECT_EQ(store.stats().storage_bytes, fs::file_size(path));
  // Each entry of the group has its own offset: a page of one shows the second newest alone.
  EXPECT_EQ(ids(store.page(2, 1)), (std::vector<std::uint64_t>{3}));

  // A lone entry costs the same three steps.
  events.take();  // the reads above
  ASSERT_TRUE(append(store, entry(5)));
  EXPECT_EQ(events.take(), (std::vector<std::string>{"open", "write", "close"}));
  EXPECT_EQ(writes.take(), 1);
}

TEST(ActionLog, AGroupWhoseWriteFailsIsCutBackWhole) {
  TempDir dir;
  auto path = dir / "action-logs.jsonl";
  auto store = ActionLogStore::open(path);
  ASSERT_TRUE(append(store, entry(1)));
  const std::string before = read_file(path);
  const std::vector<std::string> lines = lines_without_line_feeds({2, 3, 4});

  // Room for the first entry of the group and a part of the second.
  Status appended;
  with_file_size_limit(before.size() + line_of(2).size() + 20, [&] { appended = store.append_lines(lines); });
  ASSERT_FALSE(appended);
  EXPECT_EQ(appended.error(), "File too large (os error 27)");
  EXPECT_EQ(read_file(path), before) << "no entry of the group stays behind";
  EXPECT_EQ(store.stats().total_count, 1u);
  EXPECT_EQ(store.stats().storage_bytes, before.size());

  // The same lines can be given again after the failure, and each is then in the file once.
  ASSERT_TRUE(store.append_lines(lines));
  EXPECT_EQ(read_file(path), before + line_of(2) + line_of(3) + line_of(4));
  EXPECT_EQ(ids(store.page(1, 100)), (std::vector<std::uint64_t>{4, 3, 2, 1}));
}

TEST(ActionLog, ALogThatCanBeWrittenButNotReadCountsEveryEntry) {
  TempDir dir;
  auto path = dir / "action-logs.jsonl";
  write_file(path, line_of(1));
  fs::permissions(path, fs::perms::owner_write);
  // Root can read a file whatever its mode says, so the missing read permission has to be made to
  // count while the log is opened and used.
  tolvex::testing::with_file_modes_obeyed([&] {
    CaptureStderr();
    auto store = ActionLogStore::open(path);
    EXPECT_EQ(GetCapturedStderr(), "failed to index action logs file: Permission denied (os error 13)\n");
    EXPECT_TRUE(append(store, entry(2)));
    EXPECT_TRUE(append(store, entry(3)));
    // The count is 2 although the file holds three lines, since entry 1 could not be read when the
    // log was opened. The byte count below does include it, as a file's size can be learned
    // without reading it.
    EXPECT_EQ(store.stats().total_count, 2u);
    EXPECT_EQ(store.stats().storage_bytes, (line_of(1) + line_of(2) + line_of(3)).size());
  });
  // read_file needs the read permission back to check what was written.
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(read_file(path), line_of(1) + line_of(2) + line_of(3));
}

TEST(ActionLog, EntryReaderRequiresEveryKey) {
  const std::string full = json::compact(to_json(entry(2)));
  auto parsed = nlohmann::ordered_json::parse(full);
  // Each turn leaves out one key and puts the complete line after the shortened one. The single id
  // 2 shows that the file was read and that the shortened line was skipped; had it been accepted,
  // two entries would be listed.
  for (const auto& item : parsed.items()) {
    nlohmann::ordered_json without = parsed;
    without.erase(item.key());
    TempDir dir;
    auto path = dir / "action-logs.jsonl";
    write_file(path, json::compact(without) + "\n" + full + "\n");
    auto store = ActionLogStore::open(path);
    EXPECT_EQ(ids(store.page(1, 10)), (std::vector<std::uint64_t>{2})) << "without " << item.key();
  }
}

// An entry as a press records it (the log gives it its id and time).
ActionLogEntry entry_of(std::string layout_id, std::string layout_name, std::uint64_t index,
                        std::string label, std::string trigger, std::string type, bool ok,
                        std::string message) {
  // Inside this function the variable hides the function entry() above.
  ActionLogEntry entry;
  entry.layout_id = std::move(layout_id);
  entry.layout_name = std::move(layout_name);
  entry.button_index = index;
  entry.button_label = std::move(label);
  entry.trigger = std::move(trigger);
  entry.action_type = std::move(type);
  entry.ok = ok;
  entry.result_message = std::move(message);
  return entry;
}

TEST(ActionLogHome, RecordsWithIdsOfThisRun) {
  TempDir dir;
  const auto path = dir / "action-logs.jsonl";
  // The file already holds id 50 from an earlier run. The new entries still get 1 and 2, so an id
  // can occur twice in one file, and pages follow the place in the file, not the size of the id.
  write_file(path,
             R"({"id":50,"timestampMs":1,"layoutId":"a","layoutName":"A","buttonIndex":0,"buttonLabel":"",)"
             R"("trigger":"tap","actionType":"none","resultMessage":"old","ok":true})"
             "\n");
  ActionLog log(path);
  // The clock is read on both sides of the two calls, so their time stamps must lie between the
  // readings, whatever the machine's speed.
  const std::uint64_t before = unix_millis();
  log.record(entry_of("main", "Main", 3, "Vol+", "hold", "brightness_adjust", false, "Brightness failed"));
  log.record(entry_of("main", "Main", 4, "Site", "tap", "open_url", true, "Opened"));
  const std::uint64_t after = unix_millis();

  auto page = log.page(1, 100);
  EXPECT_EQ(page.total_count, 3u);
  ASSERT_EQ(page.items.size(), 3u);
  EXPECT_EQ(page.items[0].id, 2u);
  EXPECT_EQ(page.items[1].id, 1u);
  EXPECT_EQ(page.items[2].id, 50u);
  const auto& first = page.items[1];
  EXPECT_EQ(first.layout_id, "main");
  EXPECT_EQ(first.layout_name, "Main");
  EXPECT_EQ(first.button_index, 3u);
  EXPECT_EQ(first.button_label, "Vol+");
  EXPECT_EQ(first.trigger, "hold");
  EXPECT_EQ(first.action_type, "brightness_adjust");
  EXPECT_EQ(first.result_message, "Brightness failed");
  EXPECT_FALSE(first.ok);
  EXPECT_GE(first.timestamp_ms, before);
  EXPECT_LE(first.timestamp_ms, after);

  auto stats = log.stats();
  EXPECT_EQ(stats.total_count, 3u);
  EXPECT_EQ(stats.storage_bytes, fs::file_size(path));
}

TEST(ActionLogHome, CurrentIsTheNewestHundred) {
  TempDir dir;
  ActionLog log(dir / "action-logs.jsonl");
  // The ids run from 1 to 120, so the newest hundred are 120 down to 21.
  for (int i = 0; i < 120; ++i) log.record(entry_of("main", "Main", 0, "B", "tap", "none", true, "ok"));
  auto items = log.current();
  ASSERT_EQ(items.size(), 100u);
  EXPECT_EQ(items.front().id, 120u);
  EXPECT_EQ(items.back().id, 21u);
}

TEST(ActionLogHome, IdsGoOnAfterAClearAndAfterFailures) {
  TempDir dir;
  const auto path = dir / "action-logs.jsonl";
  ActionLog log(path);
  log.record(entry_of("main", "Main", 0, "B", "tap", "none", true, "one"));
  log.record(entry_of("main", "Main", 0, "B", "tap", "none", true, "two"));
  log.clear();
  EXPECT_EQ(read_file(path), "");
  EXPECT_EQ(log.stats().total_count, 0u);
  EXPECT_EQ(log.stats().storage_bytes, 0u);

  log.record(entry_of("main", "Main", 0, "B", "tap", "none", true, "three"));
  ASSERT_EQ(log.current().size(), 1u);
  // Clearing empties the file and its index but does not restart the ids: "three" is the third
  // record of the run.
  EXPECT_EQ(log.current()[0].id, 3u);

  fs::remove(path);
  fs::create_directory(path);
  CaptureStderr();
  log.record(entry_of("main", "Main", 0, "B", "tap", "none", true, "four"));
  log.clear();
  EXPECT_EQ(GetCapturedStderr(),
            "failed to append action log: Is a directory (os error 21)\n"
            "failed to clear action logs: Is a directory (os error 21)\n");
  // Neither the failed append nor the failed clear changes the count, which still stands for
  // "three".
  EXPECT_EQ(log.stats().total_count, 1u);

  fs::remove(path);
  log.record(entry_of("main", "Main", 0, "B", "tap", "none", true, "five"));
  auto items = log.current();
  // The index still knew "three" from the file that was removed. Once "five" has created a new
  // file, the old entry must be gone from the index, or the page would point at bytes that do not
  // exist.
  ASSERT_EQ(items.size(), 1u) << "the entry of the recreated file";
  EXPECT_EQ(items[0].id, 5u) << "a failed append still used its id";
}

TEST(ActionLogHome, RecordsFromManyThreadsGetOneLineEachWithIdsInFileOrder) {
  constexpr int kThreads = 16;
  constexpr int kEach = 100;
  TempDir dir;
  const auto path = dir / "action-logs.jsonl";
  ActionLog log(path);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // `t` is captured by value because the loop goes on changing it while the threads run. It is
    // recorded as the button index, which later tells whose line it is.
    threads.emplace_back([&log, t] {
      for (int i = 0; i < kEach; ++i)
        log.record(entry_of("main", "Main", static_cast<std::uint64_t>(t), "B", "tap", "none", true, "ok"));
    });
  }
  // All threads have to be done before the file is read, or the text and the totals below could
  // differ.
  for (auto& t : threads) t.join();

  const std::string text = read_file(path);
  std::vector<std::uint64_t> in_file;
  std::vector<int> per_button(kThreads, 0);
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = text.find('\n', start);
    ASSERT_NE(end, std::string::npos) << "a line without its line feed";
    auto read = json::read_text(std::string_view(text).substr(start, end - start), read_entry);
    ASSERT_TRUE(read) << text.substr(start, end - start);
    in_file.push_back(read->id);
    // at() throws if a line carries a button index outside 0..15, where [] would write past the
    // vector.
    ++per_button.at(read->button_index);
    start = end + 1;
  }
  ASSERT_EQ(in_file.size(), static_cast<std::size_t>(kThreads * kEach));
  // The 1600 ids must be 1 to 1600 in file order. That holds only if an entry gets its id and its
  // place in the file in the same order, even with 16 threads recording at once.
  for (std::size_t i = 0; i < in_file.size(); ++i) ASSERT_EQ(in_file[i], i + 1) << "ids follow the file";
  EXPECT_EQ(per_button, std::vector<int>(kThreads, kEach));
  EXPECT_EQ(log.stats().total_count, in_file.size());
  EXPECT_EQ(log.stats().storage_bytes, text.size());
  EXPECT_EQ(log.page(1, 1).items.at(0).id, in_file.size());
}

}  // namespace
}  // namespace tolvex::server::action_logs
