// The context thread's two fatal ends, and the program's built-in configuration.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

#include "app/context.hpp"
#include "framework/builder.hpp"
#include "framework/updater/updater.hpp"

namespace tolvex::testing {
namespace {

// Checks the helper that builds a Context on a thread of its own, and the values that the
// program's configuration puts into one. The first test looks at the thread from inside the build
// callback and brings its findings out through the returned Context and a captured variable. The
// death tests run a failing build in a child process and match its exit code and error output. The
// remaining tests build the real configuration and compare its fields.
TEST(ContextThread, BuildsOnAThreadOfTheGivenStack) {
  std::size_t stack = 0;
  auto context = framework::build_context_on_thread(app::kContextThreadStackSize, "tolvex-context", [&] {
    pthread_attr_t attr;
    // Reads the attributes of the running thread, so the stack size is the one it really got, not
    // the one asked for. The attribute object must be destroyed afterwards.
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
    // Linux limits a thread name to 16 bytes with its terminating null; "tolvex-context" needs 15.
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    framework::Context c;
    c.product_name = name;
    return c;
  });
  EXPECT_EQ(context.product_name, "tolvex-context");
  // At least 8 MiB rather than exactly, since the system may give a thread more than it asked for.
  EXPECT_GE(stack, 8u * 1024 * 1024);
}

TEST(ContextThreadDeathTest, APanickingBuildEndsTheProcessWith101) {
  // The "threadsafe" style starts the test program anew for the child, instead of going on in a
  // fork of a process that may have other threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(framework::build_context_on_thread(app::kContextThreadStackSize, "tolvex-context",
                                                 []() -> framework::Context { throw std::bad_alloc(); }),
              ::testing::ExitedWithCode(101), "^the application context panicked during creation\n$");
}

TEST(ContextThreadDeathTest, AThreadThatCannotStartEndsTheProcessWith101) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // No machine gives a thread a stack of 64 TiB.
  constexpr std::size_t kHuge = std::size_t{64} << 40;
  // The message counts in MiB: 64 TiB is 64 * 1048576 = 67108864 MiB. The system's error text and
  // number are left open by the pattern.
  EXPECT_EXIT(
      framework::build_context_on_thread(kHuge, "tolvex-context", [] { return framework::Context{}; }),
      ::testing::ExitedWithCode(101),
      "^unable to create thread with 67108864MiB stack: .* \\(os error [0-9]+\\)\n$");
}

TEST(ApplicationContext, TheWindowIconIsTheOpaqueBlueTileWithAWhiteTOfTheIconFiles) {
  auto context = app::build_application_context({});
  // These sizes are asserted because the reads below index the pixels without a bounds check: 32 *
  // 32 pixels of 4 bytes are 4096 bytes.
  ASSERT_EQ(context.icon.width, 32);
  ASSERT_EQ(context.icon.height, 32);
  ASSERT_EQ(context.icon.rgba.size(), 4096u);
  // The very pixels that the icon script drew with every other icon.
  std::ifstream drawn(TOLVEX_SOURCE_DIR "/src/app/icons/window-icon.rgba", std::ios::binary);
  // The extra parentheses keep this from being parsed as a function declaration. A file that
  // cannot be opened gives an empty vector, which fails the comparison.
  std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(drawn)), std::istreambuf_iterator<char>());
  EXPECT_EQ(context.icon.rgba, file);
  auto pixel = [&](int x, int y) {
    // Rows lie one after another from the top, four bytes a pixel: (7, 10) starts at byte (10 * 32
    // + 7) * 4 = 1308.
    const auto* p = &context.icon.rgba[static_cast<std::size_t>(y * 32 + x) * 4];
    return std::array<int, 4>{p[0], p[1], p[2], p[3]};
  };
  using Px = std::array<int, 4>;
  for (int i = 0; i < 32 * 32; ++i) ASSERT_EQ(context.icon.rgba[i * 4 + 3], 0xff) << i;
  // Corners, beside the crossbar's ends, beside the stem, below it.
  for (auto [x, y] : {std::pair{0, 0}, {31, 0}, {0, 31}, {31, 31}, {7, 10}, {24, 10}, {12, 20}, {16, 24}})
    EXPECT_EQ(pixel(x, y), (Px{0x18, 0x67, 0xd8, 0xff})) << x << "," << y;
  // The crossbar's ends and middle, the stem's top and foot.
  for (auto [x, y] : {std::pair{8, 8}, {23, 13}, {16, 10}, {13, 14}, {18, 23}})
    EXPECT_EQ(pixel(x, y), (Px{0xff, 0xff, 0xff, 0xff})) << x << "," << y;
  // The letter sits in the middle: as much blue left of it as right of it.
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) EXPECT_EQ(pixel(x, y), pixel(31 - x, y)) << x << "," << y;
}

TEST(ApplicationContext, OneHttpsFeedTheBuildsKeyAndTheFrameworkCommandsOfTheMainWindow) {
  auto context = app::build_application_context({});
  ASSERT_EQ(context.updater.endpoints.size(), 1u);
  const std::string& feed = context.updater.endpoints.front();
  EXPECT_TRUE(feed.starts_with("https://") && feed.ends_with("/latest.json")) << feed;
  EXPECT_EQ(context.updater.pubkey, updater::build_settings().public_key);

  // Asserted because front() on an empty vector is undefined. A second capability would fail here
  // too, so nothing is granted beyond the list below.
  ASSERT_EQ(context.capabilities.size(), 1u);
  const framework::Capability& main = context.capabilities.front();
  EXPECT_EQ(main.window, "main");
  EXPECT_EQ(main.origin, "tolvex://localhost");
  EXPECT_EQ(main.commands,
            (std::vector<std::string>{"app.version", "autostart.isEnabled", "autostart.enable",
                                      "autostart.disable", "updater.check", "updater.downloadAndInstall"}));
  // The built program loads no page from a development server.
  EXPECT_EQ(context.dev_server, "");
}

TEST(ApplicationContext, ADevelopmentBuildGrantsTheFrameworkCommandsToTheDevelopmentServerOnly) {
  auto built = app::build_application_context({});
  auto dev = app::build_application_context({}, app::kDevServerUrl);
  EXPECT_EQ(dev.dev_server, "http://127.0.0.1:1420");
  ASSERT_EQ(dev.capabilities.size(), 1u);
  ASSERT_FALSE(built.capabilities.empty());
  EXPECT_EQ(dev.capabilities.front().window, "main");
  // The development origin replaces the program's own one instead of joining it, as there is a
  // single capability.
  EXPECT_EQ(dev.capabilities.front().origin, "http://127.0.0.1:1420");
  EXPECT_EQ(dev.capabilities.front().commands, built.capabilities.front().commands);
  // Everything else is the program's own configuration.
  ASSERT_EQ(dev.windows.size(), 1u);
  EXPECT_EQ(dev.windows.front().url, "index.html");
  EXPECT_EQ(dev.version, built.version);
  EXPECT_EQ(dev.icon.rgba, built.icon.rgba);
}

}  // namespace
}  // namespace tolvex::testing
