// A compressed copy against its file: which copies decode to exactly the file's bytes; the
// verdicts kept by the files' identities: one stands while both files stay as they were, and goes
// when either changes, also when the file is edited and given its old date again, and a pair that
// changed within the check's own tick of the clock is neither kept nor answers; and the checker's
// threads.
#include "server/http/copies.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/compression.hpp"
#include "support/temp_dir.hpp"
#include "util/file.hpp"

namespace tolvex::server::files {
namespace {

namespace fs = std::filesystem;
using testing::brotli_bytes;
using testing::gzip_bytes;
using testing::TempDir;
using testing::write_file;

// A script larger than the reading chunks, so that decoding and comparing go on across them.
std::string long_script() {
  std::string text;
  for (int i = 0; text.size() < 300'000; ++i)
    text += "export const key" + std::to_string(i) + " = { label: 'Key " + std::to_string(i * 7919 % 10007) +
            "', index: " + std::to_string(i) + " };\n";
  return text;
}

bool decodes(const fs::path& copy, Coding coding, const fs::path& plain) {
  UniqueFd copy_fd(::open(copy.c_str(), O_RDONLY | O_CLOEXEC));
  UniqueFd plain_fd(::open(plain.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat st {};
  if (!copy_fd.ok() || !plain_fd.ok() || ::fstat(plain_fd.get(), &st) != 0) return false;
  return decodes_to(copy_fd.get(), coding, plain_fd.get(), static_cast<std::uint64_t>(st.st_size));
}

TEST(CopyCheck, OnlyOneWholeStreamOfTheFilesExactBytesAnswers) {
  const std::string small = "<!doctype html><title>panel</title>";
  const std::string large = long_script();
  std::string other = large;
  other[other.size() / 2] = '#';  // the same length, one byte apart
  const std::string zeros(100'000, '\0');
  std::string bad_check = gzip_bytes(small);
  bad_check[bad_check.size() - 6] ^= 0x01;  // the gzip trailer's check sum
  struct Case {
    const char* name;
    const std::string& plain;
    std::string copy;
    Coding coding;
    bool answers;
  } cases[] = {
      {"brotli of the file", small, brotli_bytes(small), Coding::Brotli, true},
      {"gzip of the file", small, gzip_bytes(small), Coding::Gzip, true},
      {"brotli of a large file", large, brotli_bytes(large), Coding::Brotli, true},
      {"gzip of a large file", large, gzip_bytes(large), Coding::Gzip, true},
      {"brotli of an empty file", "", brotli_bytes(""), Coding::Brotli, true},
      {"gzip of zeros written by hand", zeros, testing::gzip_of_zeros(zeros.size()), Coding::Gzip, true},
      {"gzip of one zero less", zeros, testing::gzip_of_zeros(zeros.size() - 1), Coding::Gzip, false},
      {"gzip taken for brotli", small, gzip_bytes(small), Coding::Brotli, false},
      {"brotli taken for gzip", small, brotli_bytes(small), Coding::Gzip, false},
      {"brotli of a file one byte apart", large, brotli_bytes(other), Coding::Brotli, false},
      {"gzip of a file one byte apart", large, gzip_bytes(other), Coding::Gzip, false},
      {"brotli of the file and more", small, brotli_bytes(small + "x"), Coding::Brotli, false},
      {"gzip of the file and more", large, gzip_bytes(large + "x"), Coding::Gzip, false},
      {"brotli of the file cut short", small, brotli_bytes(small.substr(0, small.size() - 1)), Coding::Brotli,
       false},
      {"gzip of the file cut short", large, gzip_bytes(large.substr(0, large.size() - 1)), Coding::Gzip,
       false},
      {"a brotli stream cut off", large, brotli_bytes(large).substr(0, brotli_bytes(large).size() / 2),
       Coding::Brotli, false},
      {"a gzip stream without its trailer", small, gzip_bytes(small).substr(0, gzip_bytes(small).size() - 8),
       Coding::Gzip, false},
      {"a gzip stream with a wrong check sum", small, bad_check, Coding::Gzip, false},
      {"bytes after the brotli stream", small, brotli_bytes(small) + "tail", Coding::Brotli, false},
      {"bytes after the gzip member", small, gzip_bytes(small) + "tail", Coding::Gzip, false},
      {"an empty copy", small, "", Coding::Brotli, false},
      {"not compressed at all", small, small, Coding::Gzip, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_file(dir / "file", c.plain);
    write_file(dir / "copy", c.copy);
    EXPECT_EQ(decodes(dir / "copy", c.coding, dir / "file"), c.answers);
  }
}

FileIdentity identity(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return identity_of(st);
}

CopyPair pair_of(const fs::path& plain, const fs::path& copy, Coding coding) {
  return {plain, identity(plain), copy, identity(copy), coding};
}

bool ask(CopyVerdicts& verdicts, const fs::path& plain, const fs::path& copy, Coding coding) {
  return verdicts.answers(pair_of(plain, copy, coding));
}

// Waits until the clock has moved past the files' last change, so that the next check's verdict is
// kept.
void settle(const fs::path& plain, const fs::path& copy) {
  EXPECT_TRUE(testing::settle_files(plain));
  EXPECT_TRUE(testing::settle_files(copy));
}

TEST(CopyVerdicts, AKeptVerdictGoesWhenEitherFileChangesWhateverTheDates) {
  TempDir dir;
  const fs::path plain = dir / "index.html", copy = dir / "index.html.gz";
  write_file(plain, "<!doctype html><title>one</title>");
  write_file(copy, gzip_bytes("<!doctype html><title>one</title>"));
  CopyVerdicts verdicts;
  settle(plain, copy);
  EXPECT_TRUE(ask(verdicts, plain, copy, Coding::Gzip));
  EXPECT_EQ(verdicts.remembered(), 1u);
  EXPECT_TRUE(ask(verdicts, plain, copy, Coding::Gzip)) << "the kept verdict";

  // Edited in place to as many bytes and given its old time again (touch -r): device, inode, size
  // and modification time are as they were, the change time is not.
  struct stat before {};
  ASSERT_EQ(::stat(plain.c_str(), &before), 0);
  write_file(plain, "<!doctype html><title>two</title>");
  const timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, plain.c_str(), times, 0), 0);
  struct stat after {};
  ASSERT_EQ(::stat(plain.c_str(), &after), 0);
  ASSERT_EQ(after.st_ino, before.st_ino);
  ASSERT_EQ(after.st_size, before.st_size);
  ASSERT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  settle(plain, copy);
  EXPECT_FALSE(ask(verdicts, plain, copy, Coding::Gzip)) << "the old copy answered for new bytes";
  EXPECT_FALSE(ask(verdicts, plain, copy, Coding::Gzip)) << "the kept verdict";

  // A new copy of the new bytes, dated as the old one: it answers.
  struct stat old_copy {};
  ASSERT_EQ(::stat(copy.c_str(), &old_copy), 0);
  write_file(copy, gzip_bytes("<!doctype html><title>two</title>"));
  const timespec copy_times[2] = {old_copy.st_atim, old_copy.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, copy.c_str(), copy_times, 0), 0);
  settle(plain, copy);
  EXPECT_TRUE(ask(verdicts, plain, copy, Coding::Gzip));

  // Replaced by another file under the name (cp -p, rsync -t: a new inode with the old date).
  const fs::path elsewhere = dir / "elsewhere.html";
  write_file(elsewhere, "<!doctype html><title>six</title>");
  const timespec plain_times[2] = {after.st_atim, after.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, elsewhere.c_str(), plain_times, 0), 0);
  fs::rename(elsewhere, plain);
  settle(plain, copy);
  EXPECT_FALSE(ask(verdicts, plain, copy, Coding::Gzip));
  EXPECT_EQ(verdicts.remembered(), 1u) << "one verdict per copy";

  // Looked at before a change, checked after it: no verdict, though the copy is of the new bytes.
  const FileIdentity looked_at = identity(plain);
  write_file(plain, "<!doctype html><title>two</title>");
  settle(plain, copy);
  EXPECT_FALSE(verdicts.answers({plain, looked_at, copy, identity(copy), Coding::Gzip}));
  EXPECT_TRUE(ask(verdicts, plain, copy, Coding::Gzip));
}

TEST(CopyVerdicts, KeepsNoMoreThanItsLimitAndStaysRight) {
  TempDir dir;
  CopyVerdicts verdicts(2);
  std::vector<fs::path> plains;
  for (int i = 0; i < 5; ++i) {
    const std::string text = "file " + std::to_string(i);
    plains.push_back(dir / ("f" + std::to_string(i)));
    write_file(plains.back(), text);
    // The odd ones' copies are of other bytes.
    write_file(dir / ("f" + std::to_string(i) + ".br"), brotli_bytes(i % 2 == 0 ? text : text + "!"));
  }
  ASSERT_TRUE(testing::settle_files(dir.path()));
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 5; ++i) {
      fs::path copy = plains[static_cast<std::size_t>(i)];
      copy += ".br";
      EXPECT_EQ(ask(verdicts, plains[static_cast<std::size_t>(i)], copy, Coding::Brotli), i % 2 == 0) << i;
      EXPECT_LE(verdicts.remembered(), 2u);
    }
  }
}

// A large script with a brotli copy of its bytes (good.js) and one with a copy of other bytes
// (bad.js), settled.
void write_good_and_bad(const TempDir& dir) {
  const std::string script = long_script();
  write_file(dir / "good.js", script);
  write_file(dir / "good.js.br", brotli_bytes(script));
  write_file(dir / "bad.js", script);
  write_file(dir / "bad.js.br", brotli_bytes(script + ";"));
  ASSERT_TRUE(testing::settle_files(dir.path()));
}

TEST(CopyVerdicts, WorkerThreadsAskingAtOnceAllGetTheRightVerdict) {
  TempDir dir;
  ASSERT_NO_FATAL_FAILURE(write_good_and_bad(dir));
  CopyVerdicts verdicts;
  std::atomic<int> wrong{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < 4; ++t) {
    workers.emplace_back([&] {
      for (int i = 0; i < 25; ++i) {
        if (!ask(verdicts, dir / "good.js", dir / "good.js.br", Coding::Brotli)) ++wrong;
        if (ask(verdicts, dir / "bad.js", dir / "bad.js.br", Coding::Brotli)) ++wrong;
      }
    });
  }
  for (auto& worker : workers) worker.join();
  EXPECT_EQ(wrong.load(), 0);
}

long long nanoseconds(const timespec& t) {
  return t.tv_sec * 1'000'000'000LL + t.tv_nsec;
}

TEST(CopyVerdicts, APairThatChangedWithinTheChecksOwnTickIsNeitherKeptNorAnswers) {
  // Two good pairs, one whose copy changed last and one whose file did, each checked with a clock
  // that reads that last change time (the check's own tick: a change right after it could leave
  // every time as it was) and then a nanosecond later.
  TempDir dir;
  const std::string text = "<!doctype html><title>panel</title>";
  write_file(dir / "a.html", text);
  write_file(dir / "b.html.gz", gzip_bytes(text));
  ASSERT_TRUE(testing::settle_files(dir.path()));
  write_file(dir / "a.html.gz", gzip_bytes(text));
  write_file(dir / "b.html", text);
  struct Case {
    const char* name;
    CopyPair pair;
    bool copy_changed_last;
  } cases[] = {
      {"the copy changed within the tick", pair_of(dir / "a.html", dir / "a.html.gz", Coding::Gzip), true},
      {"the file changed within the tick", pair_of(dir / "b.html", dir / "b.html.gz", Coding::Gzip), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const timespec last = c.copy_changed_last ? c.pair.copy_identity.changed : c.pair.plain_identity.changed;
    const timespec other = c.copy_changed_last ? c.pair.plain_identity.changed : c.pair.copy_identity.changed;
    ASSERT_LT(nanoseconds(other), nanoseconds(last));
    timespec now = last;
    CopyVerdicts verdicts(CopyVerdicts::kMaxVerdicts, [&] { return now; });
    EXPECT_FALSE(verdicts.answers(c.pair));
    EXPECT_EQ(verdicts.remembered(), 0u);
    EXPECT_EQ(verdicts.known(c.pair), std::nullopt);
    now.tv_nsec += 1;
    EXPECT_TRUE(verdicts.answers(c.pair));
    EXPECT_EQ(verdicts.remembered(), 1u);
    EXPECT_EQ(verdicts.known(c.pair), true);
  }
}

TEST(CopyChecker, ChecksOnItsOwnThreadsAndEachPairOnceAtATime) {
  TempDir dir;
  ASSERT_NO_FATAL_FAILURE(write_good_and_bad(dir));
  CopyVerdicts verdicts;
  std::mutex mutex;
  std::vector<bool> good, bad;
  bool on_the_asking_thread = false;
  const std::thread::id asking = std::this_thread::get_id();
  CopyChecker checker(verdicts);
  auto record = [&](std::vector<bool>& into) {
    return [&](bool answer) {
      std::lock_guard lock(mutex);
      into.push_back(answer);
      on_the_asking_thread = on_the_asking_thread || std::this_thread::get_id() == asking;
    };
  };
  // The same pairs asked for many times at once, as a page load's requests do.
  for (int i = 0; i < 20; ++i) {
    checker.check(pair_of(dir / "good.js", dir / "good.js.br", Coding::Brotli), record(good));
    checker.check(pair_of(dir / "bad.js", dir / "bad.js.br", Coding::Brotli), record(bad));
  }
  EXPECT_TRUE(testing::wait_for([&] {
    std::lock_guard lock(mutex);
    return good.size() == 20 && bad.size() == 20;
  }));
  std::lock_guard lock(mutex);
  EXPECT_EQ(good, std::vector<bool>(20, true));
  EXPECT_EQ(bad, std::vector<bool>(20, false));
  EXPECT_FALSE(on_the_asking_thread);
  EXPECT_EQ(verdicts.remembered(), 2u);
}

TEST(CopyChecker, StoppingAnswersEveryWaiterOnce) {
  TempDir dir;
  const std::string script = long_script();
  for (int i = 0; i < 8; ++i) {
    write_file(dir / ("f" + std::to_string(i) + ".js"), script + std::to_string(i));
    write_file(dir / ("f" + std::to_string(i) + ".js.gz"), gzip_bytes(script + std::to_string(i)));
  }
  ASSERT_TRUE(testing::settle_files(dir.path()));
  CopyVerdicts verdicts;
  std::atomic<int> answered{0};
  {
    CopyChecker checker(verdicts, 1);
    for (int round = 0; round < 5; ++round)
      for (int i = 0; i < 8; ++i) {
        const fs::path plain = dir / ("f" + std::to_string(i) + ".js");
        checker.check(pair_of(plain, fs::path(plain) += ".gz", Coding::Gzip), [&](bool) { ++answered; });
      }
    // Stopped with checks waiting and one under way: each is answered, once.
    checker.stop();
    EXPECT_EQ(answered.load(), 40);
    std::optional<bool> after_stop;
    checker.check(pair_of(dir / "f0.js", dir / "f0.js.gz", Coding::Gzip),
                  [&](bool answer) { after_stop = answer; });
    EXPECT_EQ(after_stop, false) << "answered at once, without a check";
  }
  EXPECT_EQ(answered.load(), 40);
}

}  // namespace
}  // namespace tolvex::server::files
