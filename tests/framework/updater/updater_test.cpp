/*
 * Covers the answers an updater gives without a release server, and the settings that
 * build_config() fills in. check_now() runs one check on a fresh updater and waits for its answer,
 * so each test can compare a plain error text.
 */
#include "framework/updater/updater.hpp"

#include <future>

#include <gtest/gtest.h>

namespace tolvex::updater {
namespace {

CheckResult check_now(UpdaterConfig config) {
  Updater updater(std::move(config));
  std::promise<CheckResult> done;
  auto result = done.get_future();
  updater.check([&](CheckResult r) { done.set_value(std::move(r)); });
  // EXPECT is used because ASSERT returns without a value and so does not compile in a function
  // that returns one.
  EXPECT_EQ(result.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  return result.get();
}

TEST(Updater, WithoutAKeyOrAFeedUpdatesAreNotConfigured) {
  // A build without a signing key never reaches the network.
  UpdaterConfig no_key = build_config("/nonexistent/tolvex");
  no_key.public_key = "";
  EXPECT_EQ(check_now(no_key).error(), "Updates are not configured for this build");

  // Key and version are set, so the empty feed address alone causes the refusal.
  UpdaterConfig no_feed;
  no_feed.public_key = "key";
  no_feed.current_version = "1.0.9";
  EXPECT_EQ(check_now(no_feed).error(), "Updates are not configured for this build");
}

TEST(Updater, BuildSettingsCarryTheVersionAndTheExecutable) {
  UpdaterConfig config = build_config("/opt/tolvex/bin/tolvex");
  EXPECT_EQ(config.current_version, "1.0.9");
  EXPECT_EQ(config.executable, "/opt/tolvex/bin/tolvex");
  EXPECT_EQ(config.max_download_bytes, 256u * 1024 * 1024);
  EXPECT_TRUE(config.feed_url.starts_with("https://")) << config.feed_url;
}

TEST(Updater, AnInvalidKeyIsReportedAsSuch) {
  UpdaterConfig config;
  // Getting the key error instead of a connection error shows that the key is examined before the
  // feed is fetched.
  config.feed_url = "https://127.0.0.1:1/latest.json";
  config.public_key = "bm90IGEga2V5";
  config.current_version = "1.0.9";
  EXPECT_EQ(check_now(config).error(),
            "The update key of this build is invalid: the key is not a minisign public-key file");
}

}  // namespace
}  // namespace tolvex::updater
