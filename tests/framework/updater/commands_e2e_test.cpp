// The page's updater commands over a real release server: the JSON the page gets back, the
// progress events before the reply, and every reply handed to the main-loop stand-in.
#include "framework/updater/commands.hpp"

#include <deque>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "framework/updater/release_fixtures.hpp"

namespace tolvex::updater {
namespace {

using nlohmann::json;
using testing::InstalledProgram;
using testing::ReleaseSite;

// Stands in for the GTK main loop: posted work runs on the test's thread when it drains.
class MainLoop {
 public:
  // The returned function keeps a bare pointer to this loop, so the loop must outlive every
  // updater built with it. The lock is there because work may be posted from another thread while
  // the test drains.
  UpdaterCommands::Post poster() {
    return [this](std::function<void()> fn) {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(fn));
    };
  }
  // Runs posted work until `done` holds.
  bool run_until(const std::function<bool()>& done) {
    // The polled condition both drains the queue and tests `done`, so a reply posted after one
    // pass is picked up by a later one. The result is false when 60 seconds pass without `done`
    // holding.
    return testing::wait_for(
        [&] {
          std::deque<std::function<void()>> batch;
          {
            std::lock_guard lock(mutex_);
            // Taking the whole batch under the lock and running it unlocked lets a posted function
            // post again without deadlocking on the mutex. What it adds waits for the next pass.
            batch.swap(queue_);
          }
          for (auto& fn : batch) fn();
          return done();
        },
        std::chrono::seconds(60));
  }
  std::thread::id id = std::this_thread::get_id();

 private:
  std::mutex mutex_;
  std::deque<std::function<void()>> queue_;
};

// What the page sees of one call: the events, then the reply.
struct PageCall {
  std::vector<json> events;
  // A reply of JSON null is a filled optional holding null, which keeps "nothing to report" apart
  // from "not answered yet".
  std::optional<json> value;
  std::optional<std::string> error;
  bool all_on_main = true;
  bool answered() const { return value || error; }
};

// The release site is shared by the suite, while the installed program and the loop are new for
// each test, so an install in one test cannot change the executable another one starts from.
class UpdaterCommandsE2e : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { site_ = std::make_unique<ReleaseSite>(); }
  static void TearDownTestSuite() { site_.reset(); }

  // The installed version is fixed at 1.0.9 and the server's certificate is accepted through the
  // extra authority file. A feed offering 1.0.10 is newer by number although it sorts before 1.0.9
  // as text.
  std::unique_ptr<UpdaterCommands> commands(const std::string& feed_url) {
    UpdaterConfig c;
    c.feed_url = feed_url;
    c.public_key = site_->key.public_key;
    c.extra_ca_file = site_->ca.ca_file.string();
    c.executable = program_.executable;
    c.current_version = "1.0.9";
    return std::make_unique<UpdaterCommands>(c, loop_.poster());
  }

  // Blocks until the command replies and returns a copy of what the page saw. The record is shared
  // with the callbacks because a timeout does not stop the test at once, and a late callback must
  // still find it alive.
  PageCall call(UpdaterCommands& commands, std::string_view name) {
    auto page = std::make_shared<PageCall>();
    auto on_main = [this, page] {
      if (std::this_thread::get_id() != loop_.id) page->all_on_main = false;
    };
    bool known = commands.call(
        name, "{}",
        [page, on_main](const std::string& event) {
          on_main();
          // Checked as each event arrives, since the separate fields of the finished record no
          // longer show whether an event came before or after the reply.
          EXPECT_FALSE(page->answered()) << "an event after the reply";
          page->events.push_back(json::parse(event));
        },
        [page, on_main](const std::string& v) {
          on_main();
          page->value = json::parse(v);
        },
        [page, on_main](const std::string& e) {
          on_main();
          page->error = e;
        });
    // These are EXPECT checks because the ASSERT macros return without a value and cannot be used
    // in a function that returns one.
    EXPECT_TRUE(known) << name;
    EXPECT_TRUE(loop_.run_until([&] { return page->answered(); })) << name << " got no reply";
    EXPECT_TRUE(page->all_on_main) << name;
    return *page;
  }

  static std::unique_ptr<ReleaseSite> site_;
  InstalledProgram program_;
  MainLoop loop_;
};
std::unique_ptr<ReleaseSite> UpdaterCommandsE2e::site_;

TEST_F(UpdaterCommandsE2e, ChecksThenInstallsWithProgressEventsBeforeTheReply) {
  auto updater = commands(site_->feed_for("latest.json", "1.0.10", site_->server->url("/files/release"),
                                          site_->prehashed_signature));
  // The install depends on a release found by an earlier check on the same object, so asking for
  // it first must give an error.
  PageCall early = call(*updater, "updater.downloadAndInstall");
  EXPECT_EQ(early.error, "No update to install: check for updates first");

  PageCall check = call(*updater, "updater.check");
  ASSERT_TRUE(check.value) << check.error.value_or("");
  EXPECT_EQ(*check.value, json::parse(R"({"version":"1.0.10","currentVersion":"1.0.9",
                                          "date":"2025-03-01T12:00:00Z","body":"Faster presses."})"));

  PageCall install = call(*updater, "updater.downloadAndInstall");
  ASSERT_TRUE(install.value) << install.error.value_or("");
  EXPECT_EQ(*install.value, nullptr);
  // One start, at least two pieces and one finish make four. The release is padded to at least
  // 300000 bytes so that it does not arrive in a single piece.
  ASSERT_GE(install.events.size(), 4u);
  const std::uint64_t size = site_->release_bytes.size();
  EXPECT_EQ(install.events.front(), json({{"event", "started"}, {"contentLength", size}}));
  EXPECT_EQ(install.events.back(), json({{"event", "finished"}}));
  std::uint64_t sum = 0;
  // Skips the first and last events, which were checked above. Writing `i + 1 < size` rather than
  // `i < size - 1` avoids unsigned wrap-around on an empty list.
  for (std::size_t i = 1; i + 1 < install.events.size(); ++i) {
    EXPECT_EQ(install.events[i]["event"], "progress");
    sum += install.events[i]["chunkLength"].get<std::uint64_t>();
  }
  EXPECT_EQ(sum, size);
  EXPECT_EQ(testing::read_file(program_.executable), site_->release_bytes);

  // The update is installed: a second download needs a new check.
  EXPECT_EQ(call(*updater, "updater.downloadAndInstall").error,
            "No update to install: check for updates first");
}

TEST_F(UpdaterCommandsE2e, NoNewerReleaseIsNullAndFailuresArePlainTexts) {
  std::string url = site_->server->url("/files/release");
  auto same = commands(site_->feed_for("same.json", "1.0.9", url, site_->prehashed_signature));
  PageCall none = call(*same, "updater.check");
  ASSERT_TRUE(none.value) << none.error.value_or("");
  EXPECT_EQ(*none.value, nullptr);

  // The feed is a single opening brace, so the input ends after column 1, which is the position in
  // the expected text.
  auto broken = commands(site_->feed("broken.json", "{"));
  EXPECT_EQ(call(*broken, "updater.check").error,
            "The release feed is not valid JSON: EOF while parsing an object at line 1 column 1");

  auto tampered = commands(
      site_->feed_for("tampered.json", "1.0.10", url,
                      testing::with_signature_line(site_->legacy_signature, 2, "trusted comment: altered")));
  ASSERT_TRUE(call(*tampered, "updater.check").value);
  PageCall refused = call(*tampered, "updater.downloadAndInstall");
  EXPECT_EQ(refused.error,
            "The update cannot be trusted: the trusted comment of its signature does not verify");
  // Covers the folder as well as the bytes, so a partial download left beside the program would
  // fail here too.
  EXPECT_TRUE(program_.untouched());
}

TEST_F(UpdaterCommandsE2e, AnswersOnlyItsTwoNames) {
  EXPECT_TRUE(UpdaterCommands::handles("updater.check"));
  EXPECT_TRUE(UpdaterCommands::handles("updater.downloadAndInstall"));
  // Near misses: other verbs, another prefix, no prefix and a different case, which shows that the
  // match is exact.
  for (const char* other : {"updater.install", "updater.download", "app.version", "check", "Updater.check"})
    EXPECT_FALSE(UpdaterCommands::handles(other)) << other;
  auto updater = commands(site_->server->url("/files/latest.json"));
  bool called = false;
  // One callback serves as event, value and error handler, so a call to any of the three sets the
  // flag.
  auto mark = [&](const std::string&) { called = true; };
  EXPECT_FALSE(updater->call("updater.install", "{}", mark, mark, mark));
  EXPECT_FALSE(called);
}

}  // namespace
}  // namespace tolvex::updater
