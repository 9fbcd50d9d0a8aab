// Child processes started through the launcher: arguments, exit codes, captured streams,
// descriptor and signal hygiene, and reaping of detached children; the open-file limit.
#include "util/process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/temp_dir.hpp"

namespace tolvex::process {
namespace {

using testing::TempDir;
using testing::wait_for;

// Succeeds whenever the program could be started and captured, whatever its exit code. On failure
// it records the error and returns an empty result, so the caller's checks fail instead of
// dereferencing nothing.
Captured run_ok(const std::string& program, const std::vector<std::string>& args) {
  auto r = run_captured(program, args);
  EXPECT_TRUE(r) << (r ? "" : r.error());
  return r ? *r : Captured{};
}

TEST(RunCaptured, ArgumentsArriveVerbatimWithoutAShell) {
  // printf repeats its format for every further argument, so each one appears in its own brackets
  // and an empty one as []. A shell in between would have expanded $HOME and * and removed the
  // quotes.
  auto c = run_ok("printf", {"[%s]\n", "two words", "$HOME", "\"double\" 'single'", "*", ""});
  EXPECT_EQ(c.stdout_bytes, "[two words]\n[$HOME]\n[\"double\" 'single']\n[*]\n[]\n");
  EXPECT_EQ(c.stderr_bytes, "");
  EXPECT_EQ(c.exit_code, 0);
}

TEST(RunCaptured, ReportsExitCodesAndSignals) {
  struct Case {
    const char* script;
    int exit_code;
  } cases[] = {
      {"exit 0", 0},         {"echo out; echo err >&2; exit 3", 3}, {"exit 255", 255}, {"kill -9 $$", -1},
      {"kill -TERM $$", -1},
  };
  // $$ is the shell's own process id, so the kill cases end the shell by a signal. It then has no
  // exit code, and -1 stands for that.
  for (const auto& c : cases) EXPECT_EQ(run_ok("sh", {"-c", c.script}).exit_code, c.exit_code) << c.script;

  auto both = run_ok("sh", {"-c", "echo out; echo err >&2; exit 3"});
  EXPECT_EQ(both.stdout_bytes, "out\n");
  EXPECT_EQ(both.stderr_bytes, "err\n");
}

TEST(RunCaptured, StandardInputIsAtEndOfFile) {
  // At end of file read fails and the shell takes the else branch. An inherited terminal would
  // make it, and cat below, wait for input.
  auto c = run_ok("sh", {"-c", "if read line; then echo got; else echo eof; fi"});
  EXPECT_EQ(c.stdout_bytes, "eof\n");
  EXPECT_EQ(run_ok("cat", {}).stdout_bytes, "");
}

TEST(RunCaptured, DrainsLargeOutputOnBothStreamsTogether) {
  // Alternating between the streams fills one pipe while the other is being read: a reader that
  // drained one stream to its end first would block forever.
  auto c = run_ok("sh", {"-c",
                         "head -c 1048576 /dev/zero | tr '\\0' e >&2;"
                         "head -c 1048576 /dev/zero | tr '\\0' o;"
                         "head -c 1048576 /dev/zero | tr '\\0' e >&2"});
  EXPECT_EQ(c.exit_code, 0);
  EXPECT_EQ(c.stdout_bytes, std::string(1048576, 'o'));
  // Standard error gets two of the three blocks of 1 MiB, one before and one after the block on
  // standard output.
  EXPECT_EQ(c.stderr_bytes, std::string(std::size_t{2} * 1048576, 'e'));
}

TEST(RunCaptured, KeepsOutputBytesAsTheyCame) {
  // The doubled backslashes reach printf as octal escapes, which it turns into the bytes 0xff and
  // 0.
  auto c = run_ok("printf", {"a\\377\\000b"});
  // The length 4 is given because the text would otherwise end at its zero byte.
  EXPECT_EQ(c.stdout_bytes, std::string("a\xff\0b", 4));
}

TEST(Launcher, MissingProgramIsAnErrorNotAnExitCode) {
  auto captured = run_captured("tolvex-test-no-such-program", {});
  ASSERT_FALSE(captured);
  EXPECT_EQ(captured.error(), "No such file or directory (os error 2)");

  auto detached = spawn_detached("tolvex-test-no-such-program", {"x"});
  ASSERT_FALSE(detached);
  EXPECT_EQ(detached.error(), "No such file or directory (os error 2)");
}

TEST(Launcher, RefusesNulBytesBeforeSpawning) {
  TempDir dir;
  auto marker = dir / "ran";
  // The length 10 keeps the zero byte and the x after it. Passed on as a C string, the argument
  // would silently shrink to "touch-me".
  const std::string nul_arg("touch-me\0x", 10);
  struct Case {
    std::string program;
    std::vector<std::string> args;
  } cases[] = {
      {"touch", {marker.string(), nul_arg}},
      {std::string("touch\0", 6), {marker.string()}},
  };
  for (const auto& c : cases) {
    auto captured = run_captured(c.program, c.args);
    ASSERT_FALSE(captured);
    EXPECT_EQ(captured.error(), "Invalid argument (os error 22)");
    auto detached = spawn_detached(c.program, c.args);
    ASSERT_FALSE(detached);
    EXPECT_EQ(detached.error(), "Invalid argument (os error 22)");
  }
  // Both commands name the marker, so running either with its text cut at the zero byte would have
  // created it.
  EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST(Launcher, ChildInheritsNoDescriptorAboveStandardStreams) {
  TempDir dir;
  int leaked = ::open((dir / "open-file").c_str(), O_CREAT | O_WRONLY, 0600);  // no O_CLOEXEC on purpose
  ASSERT_GE(leaked, 3);
  const std::string fd_path = "/proc/self/fd/" + std::to_string(leaked);
  // The check for descriptor 1 proves that the /proc lookup works, so a missing "leaked" means
  // something. The closing true keeps the exit code at 0 when the last test is false.
  auto c = run_ok("sh", {"-c", "[ -e /proc/self/fd/1 ] && echo stdout-open; [ -e " + fd_path +
                                   " ] && echo leaked; true"});
  ::close(leaked);
  EXPECT_EQ(c.stdout_bytes, "stdout-open\n");

  auto fds = run_ok("ls", {"/proc/self/fd"});
  // ls itself holds one descriptor (3) for the folder it lists.
  EXPECT_EQ(fds.stdout_bytes, "0\n1\n2\n3\n");
}

TEST(Launcher, ChildStartsWithDefaultSigpipeAndEmptyMask) {
  struct sigaction old_pipe;
  ::sigaction(SIGPIPE, nullptr, &old_pipe);
  ignore_sigpipe();
  sigset_t block, old_mask;
  sigemptyset(&block);
  sigaddset(&block, SIGTERM);
  sigaddset(&block, SIGUSR1);
  ::pthread_sigmask(SIG_BLOCK, &block, &old_mask);

  // Ignored signals and the blocked mask both survive exec, so the launcher has to reset them in
  // the child. grep reads its own status and so reports what a started program really gets.
  auto c = run_ok("grep", {"-E", "^Sig(Blk|Ign):", "/proc/self/status"});

  ::pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  ::sigaction(SIGPIPE, &old_pipe, nullptr);

  EXPECT_NE(c.stdout_bytes.find("SigBlk:\t0000000000000000\n"), std::string::npos) << c.stdout_bytes;
  auto ign = c.stdout_bytes.find("SigIgn:\t");
  ASSERT_NE(ign, std::string::npos);
  // "SigIgn:\t" is 8 characters long and 16 hex digits follow. Signal n has bit n - 1, so SIGPIPE,
  // 13 on Linux, is 0x1000. Only this bit is checked, as other signals may have been ignored
  // before the test began.
  unsigned long long ignored = std::stoull(c.stdout_bytes.substr(ign + 8, 16), nullptr, 16);
  EXPECT_EQ(ignored & (1ull << (SIGPIPE - 1)), 0u) << c.stdout_bytes;
}

TEST(SpawnDetached, ChildIsReapedByItsPid) {
  TempDir dir;
  auto marker = dir / "done";
  // The argument after the script becomes $0, so the marker's path arrives as $1 and needs no
  // quoting inside the script.
  auto pid = spawn_detached("sh", {"-c", "echo ran > \"$1\"", "sh", marker.string()});
  ASSERT_TRUE(pid) << pid.error();
  ASSERT_GT(*pid, 0);
  // A zombie keeps its /proc entry; only a reaped child loses it.
  const auto proc = std::filesystem::path("/proc") / std::to_string(*pid);
  EXPECT_TRUE(wait_for([&] { return !std::filesystem::exists(proc); }));
  errno = 0;
  // ECHILD means the child has already been waited for. One still running would give 0, and a
  // zombie its pid.
  EXPECT_EQ(::waitpid(*pid, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
  EXPECT_EQ(testing::read_file(marker), "ran\n");
}

TEST(SpawnDetached, ReturnsWhileTheChildStillRuns) {
  // The child waits for a file that the test creates after the call returned.
  TempDir dir;
  auto go = dir / "go";
  auto pid = spawn_detached("sh", {"-c", "while [ ! -e \"$1\" ]; do sleep 0.01; done", "sh", go.string()});
  ASSERT_TRUE(pid) << pid.error();
  const auto proc = std::filesystem::path("/proc") / std::to_string(*pid);
  // The child cannot end before the file "go" exists, so this does not depend on timing.
  EXPECT_TRUE(std::filesystem::exists(proc));
  testing::write_file(go, "");
  EXPECT_TRUE(wait_for([&] { return !std::filesystem::exists(proc); }));
}

}  // namespace
}  // namespace tolvex::process

namespace tolvex::process {
namespace {

TEST(OpenFileLimit, TheSoftLimitRisesToTheHardOneAndChildrenInheritIt) {
  rlimit limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
  // A hard limit under 512 leaves too little room above the 256 set below, and for an unlimited
  // one ulimit prints a word instead of a number.
  if (limit.rlim_max < 512 || limit.rlim_max == RLIM_INFINITY)
    GTEST_SKIP() << "hard limit " << limit.rlim_max;
  const rlim_t hard = limit.rlim_max;
  // Lowering the soft limit first gives the call something to raise, even where the two limits
  // were equal.
  limit.rlim_cur = 256;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);

  raise_open_file_limit();
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
  EXPECT_EQ(limit.rlim_cur, hard);
  EXPECT_EQ(limit.rlim_max, hard);
  // ulimit -n prints the soft limit, so the child must show the raised value and not 256.
  EXPECT_EQ(run_ok("sh", {"-c", "ulimit -n"}).stdout_bytes, std::to_string(hard) + "\n");
}

}  // namespace
}  // namespace tolvex::process
