// Watcher switches and layout-store commits from two threads at once: every commit counts one up
// on the store, every switch flips the active layout; neither may be lost, in memory or on disk.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "desktop/desktop_fixture.hpp"
#include "grid/json.hpp"
#include "json/tree.hpp"

namespace tolvex::desktop {
namespace {

using testing::DesktopFixture;

TEST(ApplyConcurrency, AThousandSwitchesAndCommitsLoseNothing) {
  constexpr int kRounds = 1000;
  grid::GridLayoutStore start = testing::two_layouts();
  start.layouts[1].name = "0";  // the commits' counter
  DesktopFixture f(start);

  std::thread watcher([&] {
    std::string expected_active = "a";
    for (int i = 0; i < kRounds; ++i) {
      // A commit in between must not have brought back an older active layout.
      if (f.active() != expected_active) {
        ADD_FAILURE() << "round " << i << ": switch to " << expected_active << " lost";
        return;
      }
      expected_active = i % 2 == 0 ? "b" : "a";
      f.set_variable("MODE", expected_active);
      auto applied = f.state.apply_smart_layout();
      if (!applied || !*applied) {
        ADD_FAILURE() << "round " << i << ": " << (applied ? "no switch" : applied.error());
        return;
      }
    }
  });
  std::thread commits([&] {
    for (int i = 0; i < kRounds; ++i) {
      auto saved = f.state.server_state->layouts().commit([](Draft<grid::GridLayoutStore>& draft) {
        grid::GridLayoutStore& store = draft.edit();
        store.layouts[1].name = std::to_string(std::stoi(store.layouts[1].name) + 1);
        return Status{};
      });
      if (!saved) {
        ADD_FAILURE() << "commit " << i << ": " << saved.error();
        return;
      }
    }
  });
  watcher.join();
  commits.join();

  auto on_disk = json::read_text(f.layout_file(), grid::read_layout_store);
  ASSERT_TRUE(on_disk) << on_disk.error();
  EXPECT_EQ(*on_disk, f.active_store());
  EXPECT_EQ(on_disk->layouts[1].name, std::to_string(kRounds));
  EXPECT_EQ(on_disk->active_layout_id, "a");  // the last switch (round 999 asks for "a")
}

}  // namespace
}  // namespace tolvex::desktop
