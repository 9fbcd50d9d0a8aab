// The action executor: every row's texts, brightness through a fake controller, and real child
// processes (fake xdg-open and fake applications first on PATH that record their argv).
#include "actions/executor.hpp"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/fake_brightness.hpp"
#include "support/temp_dir.hpp"

namespace tolvex::actions {
namespace {

namespace fs = std::filesystem;
using brightness::BrightnessDomainError;
using brightness::BrightnessResult;
using grid::GridAction;
using grid::GridActionStep;
using ::testing::ElementsAre;
using tolvex::testing::FakeBrightness;
using tolvex::testing::read_file;
using tolvex::testing::TempDir;
using tolvex::testing::wait_for;
using tolvex::testing::write_file;

// Runs grid actions through execute_grid_action and compares the outcome or the error text
// exactly. The plain tests hand it a FakeBrightness, which records the levels that were set and
// can be told what to read back or how to fail. The FakePathTest tests put small shell scripts
// first on PATH, which the executor starts as real child processes. A script leaves its pid and
// then its arguments as files in the temporary folder, so a test learns what the child received by
// waiting for those files.
TEST(ExecutorTest, NoneAndRefusedKinds) {
  FakeBrightness fake;
  EXPECT_EQ(*execute_grid_action(GridAction::None{}, fake),
            (GridActionOutcome{"No action is assigned.", {}}));

  struct Case {
    GridAction action;
    const char* error;
  };
  // The switch holds one step while the plain multi action is empty, and both get the same text:
  // the refusal goes by the kind of action, not by whether there are steps to run.
  const std::vector<Case> refused = {
      {GridAction::SetVariable{"MODE", "on"}, "Set variable actions must be expanded before execution."},
      {GridAction::RunScript{"abc"}, "Script actions must be expanded before execution."},
      {GridAction::MultiAction{}, "Multi actions must be expanded before execution."},
      {GridAction::MultiActionSwitch{{GridActionStep{0, GridAction(GridAction::None{})}}, {}, false},
       "Multi actions must be expanded before execution."},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.error);
    auto r = execute_grid_action(c.action, fake);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.error);
  }
  // The one fake is shared by the None action and the whole refused list, so this single check
  // shows that none of them reached the controller.
  EXPECT_TRUE(fake.sets().empty());
}

TEST(ExecutorTest, BrightnessReportsTheLevelReadBack) {
  FakeBrightness fake;
  // 50 is requested and 49 is read back: the message and the returned level carry 49, while sets()
  // still shows that 50 was sent.
  fake.read_back(49);
  EXPECT_EQ(*execute_grid_action(GridAction::BrightnessSet{50}, fake),
            (GridActionOutcome{"Brightness set to 49%.", 49}));
  EXPECT_THAT(fake.sets(), ElementsAre(50));

  // With no fixed read-back value, the results follow the starting level: 20 - 30 = -10 is
  // reported as 0, and 95 + 200 = 295 as 100. A step past either end still succeeds.
  fake.read_back(std::nullopt);
  fake.set_level(20);
  EXPECT_EQ(*execute_grid_action(GridAction::BrightnessAdjust{-30}, fake),
            (GridActionOutcome{"Brightness adjusted to 0%.", 0}));
  fake.set_level(95);
  EXPECT_EQ(*execute_grid_action(GridAction::BrightnessAdjust{200}, fake),
            (GridActionOutcome{"Brightness adjusted to 100%.", 100}));
}

TEST(ExecutorTest, BrightnessFailuresUseTheErrorTextForm) {
  struct Case {
    BrightnessDomainError error;
    const char* text;
  };
  for (const auto& c : std::vector<Case>{
           {BrightnessDomainError::unsupported(), "brightness control is unsupported on this device"},
           {BrightnessDomainError::permission_denied(), "brightness control permission denied"},
           {BrightnessDomainError::backend("Setting brightness failed for device acpi_video0"),
            "brightness backend error: Setting brightness failed for device acpi_video0"}}) {
    SCOPED_TRACE(c.text);
    FakeBrightness fake;
    fake.fail_with(c.error);
    // Setting and adjusting must give the same text for the same failure, so both run against the
    // one configured error.
    for (const GridAction& action :
         {GridAction(GridAction::BrightnessSet{10}), GridAction(GridAction::BrightnessAdjust{5})}) {
      auto r = execute_grid_action(action, fake);
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), c.text);
    }
  }
}

// A folder first on PATH holding fake programs; each records its argv (one NUL-terminated entry
// per argument) and its pid, then runs the rest of its script.
class FakePathTest : public ::testing::Test {
 public:
  // PATH belongs to the whole process, so it must be put back for the tests that follow. An absent
  // PATH is kept apart from an empty one: it is removed again, not set to "".
  ~FakePathTest() override {
    if (old_path_)
      setenv("PATH", old_path_->c_str(), 1);
    else
      unsetenv("PATH");
  }

 protected:
  // The members dir_ and bin_ are initialised before this body runs. The old value is copied into
  // a string first, because setenv may invalidate the pointer getenv returned. The old PATH stays
  // behind bin_, so fakes win but ordinary programs are still found.
  FakePathTest() {
    if (const char* old = std::getenv("PATH")) old_path_ = old;
    fs::create_directories(bin_);
    setenv("PATH", (bin_.string() + ":" + old_path_.value_or("/usr/bin:/bin")).c_str(), 1);
  }

  // Records into <dir>/<name>.argv (written whole, then renamed) and <dir>/<name>.pid.
  void add_program(const std::string& name, const std::string& then = "") {
    const auto record = dir_ / name;
    const fs::path script = bin_ / name;
    // The pid comes first, then the arguments through a rename, so whoever sees the .argv file
    // sees all of it. The extra text in "then" runs after both records exist. Paths stand in
    // single quotes, which lets a name such as "my tool" work, but a name holding a single quote
    // would break the script. mv is called by its full path and so does not depend on PATH.
    write_file(script,
               "#!/bin/sh\n"
               "echo $$ > '" +
                   record.string() +
                   ".pid'\n"
                   "for a in \"$@\"; do printf '%s\\000' \"$a\"; done > '" +
                   record.string() +
                   ".tmp'\n"
                   "/bin/mv '" +
                   record.string() + ".tmp' '" + record.string() + ".argv'\n" + then);
    // Without the execute bit the script could not be started as a program.
    fs::permissions(script, fs::perms::owner_all);
  }

  // Nothing means the record did not appear within the wait; an empty vector means the program ran
  // without arguments.
  std::optional<std::vector<std::string>> argv_of(const std::string& name) {
    const auto file = dir_ / (name + ".argv");
    if (!wait_for([&] { return fs::exists(file); })) return std::nullopt;
    std::vector<std::string> args;
    std::string all = read_file(file);
    // A NUL ends every argument, so empty ones survive: the three bytes "a", NUL, NUL give "a"
    // with start moving to 2, then "" with start moving to 3, which ends the loop.
    for (std::size_t start = 0; start < all.size();) {
      std::size_t end = all.find('\0', start);
      args.push_back(all.substr(start, end - start));
      start = end + 1;
    }
    return args;
  }

  pid_t pid_of(const std::string& name) {
    const auto file = dir_ / (name + ".pid");
    // The pid file is written in place, so it can exist while still empty. The newline that echo
    // writes last shows that the number is complete.
    wait_for([&] { return fs::exists(file) && read_file(file).find('\n') != std::string::npos; });
    return static_cast<pid_t>(std::stol(read_file(file)));
  }

  TempDir dir_;
  // Built from dir_, so dir_ has to stay declared above it. The records go into dir_ itself,
  // beside this folder, and so are not on PATH.
  fs::path bin_ = dir_ / "bin";
  FakeBrightness brightness_;

 private:
  std::optional<std::string> old_path_;
};

// Gone from the process table: not running and not left as a zombie.
bool reaped(pid_t pid) {
  // A zombie keeps its /proc entry until its parent waits for it, so a missing entry shows that
  // the child has ended and was collected.
  return !fs::exists("/proc/" + std::to_string(pid));
}

TEST_F(FakePathTest, OpenUrlPassesTheTrimmedUrlAndReportsItAsStored) {
  add_program("xdg-open");
  // The blanks at both ends, including the no-break space U+00A0, are dropped for the child but
  // kept in the message. The inner blank, $HOME and the quotes must arrive unchanged, which a
  // shell in between would alter.
  const std::string url = " \thttps://example.com/a b?home=$HOME&q='1'\"2\"\u00a0\n";
  auto r = execute_grid_action(GridAction::OpenUrl{url}, brightness_);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, (GridActionOutcome{"Opened URL: " + url, {}}));
  EXPECT_THAT(argv_of("xdg-open"),
              ::testing::Optional(ElementsAre("https://example.com/a b?home=$HOME&q='1'\"2\"")));
}

TEST_F(FakePathTest, OpenUrlWithEmptyUrlStillStartsXdgOpen) {
  add_program("xdg-open");
  auto r = execute_grid_action(GridAction::OpenUrl{""}, brightness_);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->message, "Opened URL: ");
  // One empty argument, not zero arguments: the record is a single NUL.
  EXPECT_THAT(argv_of("xdg-open"), ::testing::Optional(ElementsAre("")));
}

TEST_F(FakePathTest, LaunchAppPassesEveryArgumentVerbatim) {
  add_program("fake-app");
  // Each of these would be split, expanded, unquoted or lost if the command line went through a
  // shell, except "--x=1", which must not be taken for an option on the way.
  const std::vector<std::string> args = {"two words", "$HOME", "'single'", "\"double\"",
                                         "",          "*",     "a;b|c",    "--x=1"};
  auto r = execute_grid_action(GridAction::LaunchApp{"fake-app", args}, brightness_);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, (GridActionOutcome{"Launched app: fake-app", {}}));
  EXPECT_THAT(argv_of("fake-app"), ::testing::Optional(args));
}

TEST_F(FakePathTest, CommandWithBlankIsOneProgramName) {
  add_program("my tool");
  // The decoy: splitting "my tool" at the blank would start this program and leave my.pid behind.
  add_program("my");
  auto r = execute_grid_action(GridAction::LaunchApp{"my tool", {}}, brightness_);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->message, "Launched app: my tool");
  EXPECT_THAT(argv_of("my tool"), ::testing::Optional(ElementsAre()));
  EXPECT_FALSE(fs::exists(dir_ / "my.pid"));
}

TEST_F(FakePathTest, MissingProgramsGiveTheSystemText) {
  // PATH shrinks to the still empty bin_, so an xdg-open installed on the machine cannot be found.
  // The destructor restores the full value.
  setenv("PATH", bin_.c_str(), 1);
  auto app = execute_grid_action(GridAction::LaunchApp{"no-such-tolvex-app", {"x"}}, brightness_);
  ASSERT_FALSE(app.ok());
  EXPECT_EQ(app.error(), "Could not launch 'no-such-tolvex-app': No such file or directory (os error 2)");

  auto url = execute_grid_action(GridAction::OpenUrl{" https://tolvex.app"}, brightness_);
  ASSERT_FALSE(url.ok());
  EXPECT_EQ(url.error(),
            "Could not open target ' https://tolvex.app': No such file or directory (os error 2)");
}

TEST_F(FakePathTest, NulBytesAreRefusedWithTheRowsText) {
  // Both programs exist, so a call that cut its text at the NUL would find something to start.
  add_program("xdg-open");
  add_program("fake-app");
  // The length is given because a plain C string would end at the NUL: 9 characters, the NUL and
  // "b" make 11.
  const std::string nul_url("https://a\0b", 11);
  auto url = execute_grid_action(GridAction::OpenUrl{nul_url}, brightness_);
  ASSERT_FALSE(url.ok());
  EXPECT_EQ(url.error(), "Could not open target '" + nul_url + "': Invalid argument (os error 22)");

  const std::string nul_command("fake-app\0x", 10);
  auto command = execute_grid_action(GridAction::LaunchApp{nul_command, {}}, brightness_);
  ASSERT_FALSE(command.ok());
  EXPECT_EQ(command.error(), "Could not launch '" + nul_command + "': Invalid argument (os error 22)");

  auto arg =
      execute_grid_action(GridAction::LaunchApp{"fake-app", {"ok", std::string("a\0b", 3)}}, brightness_);
  ASSERT_FALSE(arg.ok());
  EXPECT_EQ(arg.error(), "Could not launch 'fake-app': Invalid argument (os error 22)");

  EXPECT_FALSE(fs::exists(dir_ / "xdg-open.pid"));
  EXPECT_FALSE(fs::exists(dir_ / "fake-app.pid"));
}

TEST_F(FakePathTest, DoesNotWaitForTheChildAndLeavesNoZombie) {
  // exec replaces the shell, so the recorded pid is that of sleep itself. Without it the later
  // kill would end the shell and leave sleep running.
  add_program("sleeper", "exec /bin/sleep 30\n");
  auto r = execute_grid_action(GridAction::LaunchApp{"sleeper", {}}, brightness_);
  ASSERT_TRUE(r.ok()) << r.error();
  // Returned while the child still sleeps.
  const pid_t pid = pid_of("sleeper");
  ASSERT_TRUE(wait_for([&] { return argv_of("sleeper").has_value(); }));
  // Signal 0 delivers nothing and merely asks whether the process exists.
  EXPECT_EQ(kill(pid, 0), 0);
  kill(pid, SIGKILL);
  EXPECT_TRUE(wait_for([&] { return reaped(pid); }));

  // The first child was ended by a signal; this one exits by itself, and it must be collected as
  // well.
  add_program("quick");
  ASSERT_TRUE(execute_grid_action(GridAction::LaunchApp{"quick", {}}, brightness_).ok());
  const pid_t quick = pid_of("quick");
  ASSERT_TRUE(argv_of("quick").has_value());
  EXPECT_TRUE(wait_for([&] { return reaped(quick); }));
}

}  // namespace
}  // namespace tolvex::actions
