// The updater plugin as the framework wires it: its commands behind the program's own
// permissions, its feed and key from the application context, answered through the main loop.
#include "framework/updater/plugin.hpp"

#include <optional>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/context.hpp"
#include "framework/commands.hpp"
#include "framework/context.hpp"
#include "framework/fake_app.hpp"
#include "framework/updater/release_fixtures.hpp"

namespace tolvex::updater {
namespace {

using framework::Answer;
using nlohmann::json;
using testing::InstalledProgram;
using testing::ReleaseSite;

constexpr const char* kAppOrigin = "tolvex://localhost";

class UpdaterPluginE2e : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { site_ = std::make_unique<ReleaseSite>(); }
  static void TearDownTestSuite() { site_.reset(); }

  // Starts the plugin the way the framework does, with the program's own context pointed at the
  // test feed and key. Only the test authority and the executable differ from the program's.
  void start(const std::string& feed_url) {
    context_.updater = {{feed_url}, site_->key.public_key};
    plugin_ = updater_plugin([this](const framework::Context& context) {
      UpdaterConfig config = context_config(context, program_.executable);
      config.extra_ca_file = site_->ca.ca_file.string();
      return config;
    });
    plugin_.init(app_, context_);
    for (auto& [name, fn] : plugin_.commands) dispatcher_.add_framework_command(name, fn);
    dispatcher_.set_capabilities(context_.capabilities);
  }

  Answer call(const std::string& name, const std::string& window = "main",
              const std::string& origin = kAppOrigin) {
    std::optional<Answer> answer;
    dispatcher_.submit(window, origin, name, "{}", [&](Answer a) { answer = std::move(a); });
    EXPECT_TRUE(testing::wait_for(
        [&] {
          app_.drain();
          return answer.has_value();
        },
        std::chrono::seconds(60)))
        << name << " got no answer";
    return answer.value_or(Answer{false, "no answer"});
  }

  static std::unique_ptr<ReleaseSite> site_;
  InstalledProgram program_;
  testing::FakeApp app_;
  framework::Dispatcher dispatcher_{app_};
  framework::Context context_ = app::build_application_context({});
  framework::Plugin plugin_;
};
std::unique_ptr<ReleaseSite> UpdaterPluginE2e::site_;

TEST_F(UpdaterPluginE2e, OnlyTheMainWindowsOwnPagesCheckAndInstall) {
  start(site_->feed_for("latest.json", "1.0.10", site_->server->url("/files/release"),
                        site_->prehashed_signature));

  // Other windows and origins are refused before the updater sees the call.
  const std::vector<std::pair<std::string, std::string>> strangers = {
      {"main", "http://127.0.0.1:3875"}, {"main", "null"},      {"main", "tolvex://localhost.example"},
      {"main", "https://localhost"},     {"other", kAppOrigin}, {"Main", kAppOrigin}};
  for (const auto& [window, origin] : strangers) {
    for (const char* name : {"updater.check", "updater.downloadAndInstall"}) {
      SCOPED_TRACE(window + " " + origin + " " + name);
      EXPECT_EQ(call(name, window, origin), (Answer{false, std::string("Command ") + name +
                                                               " not allowed on window \"" + window + "\""}));
    }
  }
  // None of those checks ran: nothing has been found to install.
  EXPECT_EQ(call("updater.downloadAndInstall"),
            (Answer{false, "No update to install: check for updates first"}));

  // The page's shapes: the release found, then null once it is installed.
  Answer found = call("updater.check");
  ASSERT_TRUE(found.ok) << found.text;
  EXPECT_EQ(json::parse(found.text), json::parse(R"({"version":"1.0.10","currentVersion":"1.0.9",
                                                     "date":"2025-03-01T12:00:00Z","body":"Faster presses."})"));
  EXPECT_EQ(call("updater.downloadAndInstall"), (Answer{true, "null"}));
  EXPECT_EQ(testing::read_file(program_.executable), site_->release_bytes);
}

}  // namespace
}  // namespace tolvex::updater
