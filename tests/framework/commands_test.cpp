// The dispatcher: one answer per call in arrival order, a handler that answers later from
// another thread holds the queue without blocking it, faults still answer, and the texts.
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "framework/commands.hpp"
#include "framework/fake_app.hpp"

namespace tolvex::testing {
namespace {

using framework::Answer;
using framework::Handled;
using framework::Invocation;

// Runs the Dispatcher on a FakeApp and compares the full list of answers, in order. A test
// installs its handler, submits calls with a Recorder callback that stores each answer under the
// call's name, then drains the app's queue before it looks at the answers. Draining runs the
// posted work on the test's own thread, so no main loop is needed. The last test uses Reply alone,
// with a plain sink in place of the dispatcher.
struct Recorder {
  std::vector<std::pair<std::string, Answer>> answers;
  // The callback keeps a pointer to this Recorder, so the Recorder must stay where it is until the
  // last call is answered.
  framework::Dispatcher::Deliver for_call(std::string tag) {
    return [this, tag = std::move(tag)](Answer a) { answers.emplace_back(tag, std::move(a)); };
  }
};

class DispatcherTest : public ::testing::Test {
 protected:
  // The name doubles as the tag of the recorded answer. The default window and origin are the pair
  // that the permission test grants.
  void submit(const std::string& name, const std::string& args = "{}", const std::string& window = "main",
              const std::string& origin = "tolvex://localhost") {
    dispatcher.submit(window, origin, name, args, recorder.for_call(name));
  }
  FakeApp app;
  // Declared after app because it is constructed from it, and members are built in the order they
  // are declared.
  framework::Dispatcher dispatcher{app};
  Recorder recorder;
  std::vector<std::string> started;
};

TEST_F(DispatcherTest, ALaterReplyHoldsTheQueueAndCallsRunInArrivalOrder) {
  framework::Reply held;
  dispatcher.set_handler([&](Invocation& inv) {
    started.push_back(inv.name);
    // Moving the reply out keeps the call open after the handler returns; Handled::Yes says only
    // that the call was taken, not that it was answered.
    if (inv.name == "slow")
      held = std::move(inv.reply);
    else if (inv.name == "quick")
      inv.reply.ok(inv.args);
    else
      return Handled::No;
    return Handled::Yes;
  });
  submit("slow", R"({"n":1})");
  submit("quick", R"({"n":2})");
  submit("quick", R"({"n":3})");
  app.drain();
  // The second call has not started: the first still waits for its answer.
  EXPECT_EQ(started, (std::vector<std::string>{"slow"}));
  EXPECT_TRUE(recorder.answers.empty());

  // join returns once the answer has been given, so the drain after it finds the queue released
  // and runs both waiting calls in one go.
  std::thread([&] { held.ok(R"("done")"); }).join();
  app.drain();
  EXPECT_EQ(started, (std::vector<std::string>{"slow", "quick", "quick"}));
  ASSERT_EQ(recorder.answers.size(), 3u);
  EXPECT_EQ(recorder.answers[0].second, (Answer{true, R"("done")"}));
  EXPECT_EQ(recorder.answers[1].second, (Answer{true, R"({"n":2})"}));
  EXPECT_EQ(recorder.answers[2].second, (Answer{true, R"({"n":3})"}));
}

TEST_F(DispatcherTest, TheObserverHearsEachCallAsItArrivesEvenWhileTheQueueWaits) {
  framework::Reply held;
  std::vector<std::string> observed;
  dispatcher.set_observer([&](const std::string& name) { observed.push_back(name); });
  dispatcher.set_handler([&](Invocation& inv) {
    // The other two calls are declined and so answered as not found, which still makes three
    // answers at the end.
    if (inv.name != "slow") return Handled::No;
    held = std::move(inv.reply);
    return Handled::Yes;
  });
  submit("slow");
  submit("app.version");
  submit("missing");
  // Compared before any drain and with "slow" unanswered, so the observer must have been told
  // during submit itself.
  EXPECT_EQ(observed, (std::vector<std::string>{"slow", "app.version", "missing"}));
  held.ok("null");
  app.drain();
  EXPECT_EQ(observed.size(), 3u);  // told once per call, not again when it runs
  EXPECT_EQ(recorder.answers.size(), 3u);
}

TEST_F(DispatcherTest, EveryCallGetsExactlyOneAnswer) {
  // Each name stands for one way a handler can end. All are submitted before the drain, so a fault
  // in one must not stop the calls behind it.
  dispatcher.set_handler([&](Invocation& inv) {
    if (inv.name == "twice") {
      inv.reply.ok("1");
      // The first answer settles the call: this one and the failure after it are dropped, and only
      // "1" is recorded.
      inv.reply.ok("2");
      inv.reply.fail("3");
    } else if (inv.name == "throws") {
      throw std::runtime_error("disk on fire");
    } else if (inv.name == "throws-int") {
      // A thrown value that is no std::exception has no text to pass on, so the answer ends at
      // "failed".
      throw 7;
    } else if (inv.name == "answers-then-throws") {
      inv.reply.ok("true");
      // The call was answered before the throw, so the fault does not replace "true".
      throw std::runtime_error("late fault");
    } else if (inv.name == "forgets") {
      // handled, but the reply is dropped unanswered
    } else if (inv.name == "declines-after-answering") {
      inv.reply.ok("null");
      // Declining would normally answer "not found", but the answer given just before stands.
      return Handled::No;
    } else {
      return Handled::No;
    }
    return Handled::Yes;
  });
  for (const char* name : {"twice", "throws", "throws-int", "answers-then-throws", "forgets",
                           "declines-after-answering", "unknown_command"})
    submit(name);
  app.drain();
  const std::vector<std::pair<std::string, Answer>> expected = {
      {"twice", {true, "1"}},
      {"throws", {false, "Command throws failed: disk on fire"}},
      {"throws-int", {false, "Command throws-int failed"}},
      {"answers-then-throws", {true, "true"}},
      {"forgets", {false, "Command forgets ended without an answer"}},
      {"declines-after-answering", {true, "null"}},
      {"unknown_command", {false, "Command unknown_command not found"}},
  };
  EXPECT_EQ(recorder.answers, expected);
}

TEST_F(DispatcherTest, MissingArgumentsArriveAsAnEmptyObject) {
  std::vector<std::string> args;
  dispatcher.set_handler([&](Invocation& inv) {
    args.push_back(inv.args);
    inv.reply.ok("null");
    return Handled::Yes;
  });
  // An empty string reaches the handler as "{}", so a handler can parse its arguments without a
  // check for empty text.
  submit("a", "");
  submit("b", R"({"x":[1,2]})");
  app.drain();
  EXPECT_EQ(args, (std::vector<std::string>{"{}", R"({"x":[1,2]})"}));
}

TEST_F(DispatcherTest, FrameworkCommandsNeedTheWindowsPermission) {
  dispatcher.add_framework_command("app.version", [](Invocation& inv) { inv.reply.ok(R"("1.0.9")"); });
  dispatcher.add_framework_command("app.hide", [](Invocation& inv) { inv.reply.ok("null"); });
  // Window, origin and command must all match one capability. The calls below each break one part:
  // "app.hide" is not listed, "other" is another window, the http address is another origin, and
  // "Main" differs only in case.
  dispatcher.set_capabilities({{"main", "tolvex://localhost", {"app.version"}}});
  std::vector<std::string> handled;
  dispatcher.set_handler([&](Invocation& inv) {
    handled.push_back(inv.name);
    return Handled::No;
  });
  submit("app.version");
  submit("app.hide");
  submit("app.version", "{}", "other");
  // The refusal names the window but not the origin, so this text reads the same as for a command
  // missing from the list of "main".
  submit("app.version", "{}", "main", "http://127.0.0.1:3875");
  submit("app.version", "{}", "Main");
  // This name was not added as a framework command here, so despite its dot it goes to the
  // handler, whose No becomes "not found" rather than "not allowed".
  submit("updater.check");
  app.drain();
  const std::vector<std::pair<std::string, Answer>> expected = {
      {"app.version", {true, R"("1.0.9")"}},
      {"app.hide", {false, R"(Command app.hide not allowed on window "main")"}},
      {"app.version", {false, R"(Command app.version not allowed on window "other")"}},
      {"app.version", {false, R"(Command app.version not allowed on window "main")"}},
      {"app.version", {false, R"(Command app.version not allowed on window "Main")"}},
      {"updater.check", {false, "Command updater.check not found"}},
  };
  EXPECT_EQ(recorder.answers, expected);
  // Framework names never reach the program's handler, allowed or not.
  EXPECT_EQ(handled, (std::vector<std::string>{"updater.check"}));
}

TEST_F(DispatcherTest, NoHandlerAnswersNotFound) {
  // With no handler set, the call still gets its answer instead of holding the queue.
  submit("get_server_info");
  app.drain();
  ASSERT_EQ(recorder.answers.size(), 1u);
  EXPECT_EQ(recorder.answers[0].second, (Answer{false, "Command get_server_info not found"}));
}

// A request larger than the largest the page sends (an 80 MiB upload as a data URL) is refused
// in its turn, before anything reads it; one of the largest size still reaches the handler.
TEST_F(DispatcherTest, ARequestLargerThanTheLimitIsRefusedUnreadInItsTurn) {
  std::vector<std::pair<std::string, std::size_t>> handled;
  dispatcher.set_handler([&](Invocation& inv) {
    handled.emplace_back(inv.name, inv.args.size());
    inv.reply.ok("null");
    return Handled::Yes;
  });
  // Base64 makes 4 bytes of every 3, so 80 MiB grows to about 106.7 MiB and stays below 112 MiB
  // (112 * 1048576 = 117440512).
  constexpr std::size_t kLimit = 117'440'512;  // 112 MiB
  submit("before");
  // One byte over the limit is refused, and exactly the limit in the next call is accepted, which
  // pins the comparison on both sides.
  submit("set_grid_layout", std::string(kLimit + 1, ' '));
  // Spaces alone are no JSON value, yet the handler gets them: the dispatcher hands arguments on
  // without parsing them.
  submit("upload_media_asset", std::string(kLimit, ' '));
  // Raw bytes come in through another method but meet the same limit and wait in the same queue.
  dispatcher.submit_bytes("main", "tolvex://localhost", "raw", std::string(kLimit + 1, '\0'),
                          recorder.for_call("raw"));
  submit("after");
  app.drain();
  const std::vector<std::pair<std::string, Answer>> expected = {
      {"before", {true, "null"}},
      {"set_grid_layout",
       {false,
        "Command set_grid_layout refused: its request of 117440513 bytes is larger than the limit of "
        "117440512 "
        "bytes"}},
      {"upload_media_asset", {true, "null"}},
      {"raw",
       {false,
        "Command raw refused: its request of 117440513 bytes is larger than the limit of 117440512 bytes"}},
      {"after", {true, "null"}},
  };
  EXPECT_EQ(recorder.answers, expected);
  // The refused calls are absent, so the handler never saw them. The size 2 is the default
  // argument "{}".
  EXPECT_EQ(handled, (std::vector<std::pair<std::string, std::size_t>>{
                         {"before", 2}, {"upload_media_asset", kLimit}, {"after", 2}}));
}

TEST(Reply, AReplacedOrDestroyedPendingReplyFailsItsCall) {
  std::vector<Answer> got;
  // The sink refers to got, which is declared outside the inner block so that it outlives both
  // replies.
  auto sink = [&](Answer a) { got.push_back(std::move(a)); };
  {
    framework::Reply first("first", sink);
    framework::Reply second("second", sink);
    EXPECT_TRUE(first.pending());
    // Assignment first fails the call that "first" held, then takes over the call of "second".
    first = std::move(second);  // "first" is overwritten unanswered
    EXPECT_TRUE(first.pending());
    // The moved-from reply is what this test checks: it holds no call and answers nothing.
    EXPECT_FALSE(second.pending());  // NOLINT(bugprone-use-after-move)
    second.ok("ignored");
  }
  // The second failure comes from the end of the block, where the variable "first" is destroyed
  // while holding the call named "second".
  EXPECT_EQ(got, (std::vector<Answer>{{false, "Command first ended without an answer"},
                                      {false, "Command second ended without an answer"}}));
}

}  // namespace
}  // namespace tolvex::testing
