// The application handle without a window: the identifier's folders, a runtime that runs work on
// its own threads and is joined when the handle goes, and the main-thread queue the host drains.
#include "framework/headless.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include "framework/dirs.hpp"
#include "support/temp_dir.hpp"

namespace tolvex::testing {
namespace {

using namespace std::chrono_literals;

TEST(HeadlessApp, FoldersOfItsIdentifier) {
  TempHome home;
  framework::HeadlessApp app("app.tolvex.desktop", 1);
  EXPECT_EQ(*app.config_dir(), home.config_dir());
  EXPECT_EQ(*app.data_dir(), home.data_dir());
  auto exe = framework::current_executable();
  EXPECT_EQ(*app.resource_dir(), framework::resource_dir_for(*exe, exe->filename().string()));
}

TEST(HeadlessApp, RunsWorkOnTheRuntimeAndMainThreadWorkWhereItIsDrained) {
  framework::HeadlessApp app("app.tolvex.desktop", 2);
  std::thread::id host = std::this_thread::get_id();
  std::atomic<bool> on_runtime{false};
  std::thread::id ran_on;
  // A runtime task hands its result to the main thread, as a command's late reply does.
  boost::asio::post(app.runtime(), [&] {
    on_runtime = std::this_thread::get_id() != host;
    app.run_on_main([&] {
      ran_on = std::this_thread::get_id();
      app.run_on_main([] {});  // queued while draining: runs in the same drain
    });
  });
  EXPECT_EQ(app.drain(5s), 2);
  EXPECT_TRUE(on_runtime);
  EXPECT_EQ(ran_on, host);
  EXPECT_EQ(app.drain(), 0);
}

TEST(HeadlessApp, StoppingDropsPendingWorkAndJoins) {
  auto app = std::make_unique<framework::HeadlessApp>("app.tolvex.desktop", 2);
  auto held = std::make_shared<int>(0);
  auto timer = std::make_shared<boost::asio::steady_timer>(app->runtime(), 1h);
  timer->async_wait([held, timer](auto) {});
  timer.reset();
  app.reset();  // returns although an hour-long wait is pending
  EXPECT_EQ(held.use_count(), 1);
}

}  // namespace
}  // namespace tolvex::testing
