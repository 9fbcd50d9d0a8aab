// Where the per-user folders and the resources are, and the application handle's registry.
#include <gtest/gtest.h>

#include <cstdlib>

#include "framework/app.hpp"
#include "framework/dirs.hpp"
#include "support/temp_dir.hpp"

namespace tolvex::testing {
namespace {

namespace fs = std::filesystem;

// Checks how the per-user folders follow from the environment, how the resource folder follows
// from the executable's path, and that the registry keeps one value for each type. The first test
// changes the environment step by step, so its checks depend on their order.
TEST(AppDirs, FollowTheXdgVariablesOrFallBackUnderHome) {
  TempHome home;
  ScopedEnv cache("XDG_CACHE_HOME",
                  "/var/cache/user");  // given back at the end, as TempHome gives back the rest
  EXPECT_EQ(*framework::app_config_dir("app.tolvex.desktop"), home.config_dir());
  EXPECT_EQ(*framework::app_data_dir("app.tolvex.desktop"), home.data_dir());
  EXPECT_EQ(*framework::app_cache_dir("app.tolvex.desktop"), fs::path("/var/cache/user/app.tolvex.desktop"));

  // Unset, empty or relative values fall back to the folders under HOME.
  unsetenv("XDG_CONFIG_HOME");
  // The three variables take one case each: unset, empty and relative. The final 1 makes setenv
  // overwrite the value already there.
  setenv("XDG_DATA_HOME", "", 1);
  setenv("XDG_CACHE_HOME", "cache", 1);
  EXPECT_EQ(*framework::app_config_dir("app.tolvex.desktop"), home.home() / ".config/app.tolvex.desktop");
  EXPECT_EQ(*framework::app_data_dir("app.tolvex.desktop"), home.home() / ".local/share/app.tolvex.desktop");
  EXPECT_EQ(*framework::app_cache_dir("app.tolvex.desktop"), home.home() / ".cache/app.tolvex.desktop");

  unsetenv("XDG_CACHE_HOME");
  // HOME goes last, since the fallbacks checked above are built from it; without it there is
  // nothing left to resolve.
  unsetenv("HOME");
  EXPECT_EQ(framework::app_cache_dir("x").error(),
            "could not resolve the XDG_CACHE_HOME directory: HOME is not set");
}

TEST(AppDirs, ResourcesLieBesideTheExecutablesFolder) {
  // The executable's name and its folder are dropped, then "share" and the given name are added:
  // "/usr/bin/tolvex" leads to "/usr".
  EXPECT_EQ(framework::resource_dir_for("/usr/bin/tolvex", "tolvex"), fs::path("/usr/share/tolvex"));
  EXPECT_EQ(framework::resource_dir_for("/opt/Tolvex/bin/tolvex", "tolvex"),
            fs::path("/opt/Tolvex/share/tolvex"));
  // The root has no parent to go up to, so the result stays directly under "/".
  EXPECT_EQ(framework::resource_dir_for("/tolvex", "tolvex"), fs::path("/share/tolvex"));
  auto exe = framework::current_executable();
  ASSERT_TRUE(exe);
  // The running executable is the test program itself, so this name must match the one it is built
  // under.
  EXPECT_EQ(exe->filename(), "test_framework");
}

TEST(StateRegistry, HoldsOneValuePerType) {
  framework::StateRegistry registry;
  EXPECT_EQ(registry.state<int>(), nullptr);
  EXPECT_TRUE(registry.manage(std::make_shared<int>(7)));
  // A second value of the same type is refused and the first one kept, as the 7 read back below
  // shows.
  EXPECT_FALSE(registry.manage(std::make_shared<int>(8)));
  EXPECT_TRUE(registry.manage(std::make_shared<std::string>("text")));
  EXPECT_EQ(*registry.state<int>(), 7);
  EXPECT_EQ(*registry.state<std::string>(), "text");
}

}  // namespace
}  // namespace tolvex::testing
