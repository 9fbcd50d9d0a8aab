// The server state: what it starts with, snapshots and the homes of the stores, the active layout
// and its broadcast, the user stores behind variable and script steps, the run status.
#include "server/state/state.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include <nlohmann/json.hpp>

#include "grid/fixtures.hpp"
#include "json/write.hpp"
#include "support/state_fixture.hpp"
#include "support/temp_dir.hpp"
#include "util/file.hpp"

namespace tolvex::server {
namespace {

namespace fs = std::filesystem;
using tolvex::testing::write_file;

// An edit that puts `store` in place of the one in force.
LayoutHome::Edit put(grid::GridLayoutStore store) {
  // The edit owns its copy of the store, so it doesn't depend on the caller's argument staying
  // alive. The lambda is not mutable, so replace() is given a const store and the edit keeps its
  // own intact.
  return [store = std::move(store)](Draft<grid::GridLayoutStore>& draft) {
    draft.replace(store);
    return Status{};
  };
}

// Adds a 2 by 1 layout beside the default one and sets the active id without checking it. Passing
// "missing" therefore builds a store whose active id matches no layout.
grid::GridLayoutStore store_with_active(std::string active) {
  grid::GridLayoutStore store = grid::GridLayoutStore::default_store();
  grid::GridLayout small = grid::GridLayout::default_layout();
  small.columns = 2;
  small.rows = 1;
  // Keeps the button count equal to columns times rows: 2 * 1 = 2.
  small.buttons.resize(2);
  store.layouts.push_back({"small", "Small", small});
  store.active_layout_id = std::move(active);
  return store;
}

// The server state's fixture with one variable already set, on port 3875, over `store`.
struct Fixture : tolvex::testing::StateFixture {
  Fixture() {
    // Set before make() builds the state, so KEEP is there from the start and later tests can tell
    // a lost map from an untouched one.
    EXPECT_TRUE(variables->replace(variables::UserVariables{{"KEEP", "1"}}));
    port = 3875;
  }
  std::shared_ptr<ServerState> make(grid::GridLayoutStore store = grid::GridLayoutStore::default_store()) {
    // The qualified name is needed: this make() hides the base one, and a plain call would call
    // itself.
    return StateFixture::make(std::move(store));
  }
};

TEST(ServerState, StartsWithWhatItWasGiven) {
  Fixture f;
  auto state = f.make();
  EXPECT_EQ(state->current_token(), "ABC123");
  EXPECT_EQ(state->port(), 3875);
  // Dereferenced, so this compares the contents of the stores, not the handles to them.
  EXPECT_EQ(*state->grid_store_snapshot(), grid::GridLayoutStore::default_store());
  EXPECT_EQ(state->current_browser_context(), std::nullopt);
  EXPECT_TRUE(state->switch_states().snapshot().empty());
  EXPECT_EQ(&state->user_stores().scripts(), f.scripts.get()) << "the scripts store is shared, not copied";
  EXPECT_EQ(&state->user_stores().variables(), f.variables.get()) << "the variable map is shared, not copied";
  EXPECT_TRUE(fs::exists(f.log_path));
  EXPECT_EQ(state->events().subscriber_count(), 0u);

  // The change goes in through the token's home and is read back through the state, so the state
  // must not keep a token of its own from the start.
  ASSERT_TRUE(state->token().replace("XYZ789"));
  EXPECT_EQ(state->current_token(), "XYZ789");
  state->browser_context().set(BrowserContextSnapshot{"p1", "Work", "Inbox", "https://mail.example"});
  EXPECT_EQ(state->current_browser_context(),
            (BrowserContextSnapshot{"p1", "Work", "Inbox", "https://mail.example"}));
}

TEST(ServerState, StoreSnapshotsAreSharedAndCopiesAreOwn) {
  Fixture f;
  auto state = f.make(store_with_active("small"));
  // No dereference here: two snapshots with no commit between them must be the same object, not
  // merely equal ones.
  EXPECT_EQ(state->grid_store_snapshot(), state->grid_store_snapshot()) << "a press must not copy the store";

  auto old_snapshot = state->grid_store_snapshot();
  auto committed = state->layouts().commit([](Draft<grid::GridLayoutStore>& draft) {
    draft.edit().active_layout_id = "default";
    // Inside the edit, current() already shows the change, although nothing is in force until the
    // commit succeeds.
    EXPECT_EQ(draft.current().active_layout_id, "default");
    return Status{};
  });
  ASSERT_TRUE(committed) << committed.error();
  EXPECT_EQ(state->grid_store_snapshot(), *committed) << "the saved store is the one in force";
  EXPECT_EQ(state->grid_store_snapshot()->active_layout_id, "default");
  EXPECT_EQ(old_snapshot->active_layout_id, "small") << "a snapshot taken earlier never changes";
}

TEST(ServerState, ActiveLayoutFallsBackToTheStarterLayout) {
  Fixture f;
  auto state = f.make(store_with_active("small"));
  using grid::testing::layout_message;
  using grid::testing::starter_layout_json;
  EXPECT_EQ(state->current_grid_layout().columns, 2);
  // The message follows every version of the store, whether it was made before or not.
  EXPECT_EQ(state->current_grid_layout_message(), layout_message(starter_layout_json(2, 1)));

  // Goes from small to default and back to small. A message kept from an earlier version of the
  // store would show up as the wrong size in one of these steps.
  ASSERT_TRUE(state->layouts().commit(put(store_with_active("default"))));
  EXPECT_EQ(state->current_grid_layout_message(), layout_message(starter_layout_json()));
  ASSERT_TRUE(state->layouts().commit(put(store_with_active("small"))));
  EXPECT_EQ(state->current_grid_layout_message(), layout_message(starter_layout_json(2, 1)));
  EXPECT_EQ(state->current_grid_layout().columns, 2);

  // A store whose active id names no layout never passes a save; one given at start falls back.
  Fixture g;
  // Handed over at construction, not through a commit, which is how an unmatched active id gets
  // into the state at all.
  auto missing = g.make(store_with_active("missing"));
  EXPECT_EQ(missing->current_grid_layout(), grid::GridLayout::default_layout());
  EXPECT_EQ(missing->current_grid_layout().columns, 4);
  EXPECT_EQ(missing->current_grid_layout().rows, 4);
  EXPECT_EQ(missing->current_grid_layout_message(), layout_message(starter_layout_json()));
}

TEST(ServerState, BroadcastsTheActiveLayout) {
  Fixture f;
  // Starting from an unmatched id makes the first text the 4 by 4 starter layout, easy to tell
  // from the 2 by 1 one that the commit sends.
  auto state = f.make(store_with_active("missing"));
  state->broadcast_grid_layout();  // nobody listens: dropped quietly

  auto subscriber = state->events().subscribe();
  state->broadcast_grid_layout();
  ASSERT_TRUE(state->layouts().commit(put(store_with_active("small"))));  // a commit tells them itself

  auto first = subscriber->try_next();
  auto second = subscriber->try_next();
  ASSERT_TRUE(first && second);
  // One explicit broadcast and one commit give two texts. A third would mean that the broadcast
  // made before subscribing was kept, or that the commit sent twice.
  EXPECT_EQ(subscriber->try_next(), std::nullopt);
  for (const std::string* text : {&*first, &*second}) {
    // rfind() with position 0 can match only at the very start, which makes it a prefix check.
    EXPECT_EQ(text->rfind("{\"payload\":{\"buttons\":[", 0), 0u) << *text;
    // The tail is 22 characters long, counting the comma, the quotes and the closing brace.
    // Together with the prefix it pins the key order, which parsing the text would not show.
    EXPECT_EQ(text->substr(text->size() - 22), ",\"type\":\"grid/layout\"}") << *text;
  }
  auto starter = nlohmann::json::parse(*first);
  EXPECT_EQ(starter["payload"]["columns"], 4);
  EXPECT_EQ(starter["payload"]["rows"], 4);
  // One entry for each cell: 4 * 4 = 16.
  EXPECT_EQ(starter["payload"]["buttons"].size(), 16u);
  auto small = nlohmann::json::parse(*second);
  EXPECT_EQ(small["payload"]["columns"], 2);
  EXPECT_EQ(small["payload"]["rows"], 1);
}

TEST(ServerState, RunsASavedScriptByItsTrimmedExactId) {
  Fixture f;
  ASSERT_TRUE(f.scripts->replace(
      scripts::UserScriptsStore{1,
                                {{"s-1", "Say hi", scripts::UserScriptLanguage::Bash, "exit 0", 1, 1},
                                 {"build", "Build it", scripts::UserScriptLanguage::Bash, "exit 0", 1, 1}}}));
  auto state = f.make();

  // The id loses its surrounding white space and must then match whole and in the same case: "
  // build\t\n" finds "build", while "BUILD", "bui" and the empty id find nothing.
  struct Case {
    const char* id;
    const char* outcome;
  } cases[] = {
      {"build", "Started script: Build it"},
      {"  build\t\n", "Started script: Build it"},
      {"s-1", "Started script: Say hi"},
      {"BUILD", "Selected script is missing. Re-link this button action."},
      {"bui", "Selected script is missing. Re-link this button action."},
      {"", "Selected script is missing. Re-link this button action."},
  };
  for (const Case& c : cases) {
    auto r = state->user_stores().run_saved_script(c.id);
    // A started script gives its text as the value and a missing one as the error, so one expected
    // column serves both.
    EXPECT_EQ(r ? *r : r.error(), c.outcome) << c.id;
  }
}

TEST(ServerState, PassesOnAScriptStartFailure) {
  Fixture f;
  ASSERT_TRUE(f.scripts->replace(
      scripts::UserScriptsStore{1, {{"s-1", "Say hi", scripts::UserScriptLanguage::Bash, "exit 0", 1, 1}}}));
  auto state = f.make();
  // Copied into a string, because the pointer from getenv() may no longer be valid once setenv()
  // changes the variable.
  std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  setenv("PATH", f.dir.path().c_str(), 1);  // no interpreter to be found
  auto r = state->user_stores().run_saved_script("s-1");
  // PATH belongs to the whole process, so it is put back before the assertions: a failing ASSERT
  // leaves the test at once and would pass the changed PATH on to later tests.
  setenv("PATH", old_path.c_str(), 1);
  ASSERT_FALSE(r);
  // Only the start is compared, since the rest carries the reason for the failure.
  EXPECT_EQ(r.error().rfind("Could not start script 'Say hi': ", 0), 0u) << r.error();
}

TEST(ServerState, SetsAVariableAndSavesIt) {
  Fixture f;
  auto state = f.make();
  // The name is trimmed and put in upper case before it is stored: "  volume " becomes VOLUME.
  auto r = state->user_stores().set_user_variable("  volume ", "11");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, "Variable VOLUME set.");
  EXPECT_EQ(f.variables->get(), (variables::UserVariables{{"KEEP", "1"}, {"VOLUME", "11"}}));
  // Read back from the file, so the change is shown to be on disk and not in memory alone.
  auto saved = variables::load_or_create_user_variables(f.variables_path);
  ASSERT_TRUE(saved);
  EXPECT_EQ(*saved, f.variables->get());

  // The leading digit breaks the name rule. The refusal must leave the map with its two entries,
  // KEEP and VOLUME.
  auto refused = state->user_stores().set_user_variable("9lives", "x");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Variable name must start with A-Z.");
  EXPECT_EQ(f.variables->get().size(), 2u);
}

TEST(ServerState, AFailedVariableSaveLeavesTheMap) {
  Fixture f;
  // A folder where the file is: the save cannot rename the new file over it.
  fs::remove(f.variables_path);
  // Makes the folder and a child in one call. The plain file has to be removed first, as a folder
  // can't be created where a file stands.
  fs::create_directories(f.variables_path / "blocked");
  auto state = f.make();
  auto r = state->user_stores().set_user_variable("volume", "11");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Is a directory (os error 21)");
  // A failed save must not leave VOLUME in memory, or the map would differ from what is stored.
  EXPECT_EQ(f.variables->get(), (variables::UserVariables{{"KEEP", "1"}}));
}

TEST(ServerState, ConcurrentVariableChangesLoseNothing) {
  Fixture f;
  auto state = f.make();
  constexpr int kPerThread = 15;
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        // The name holds the thread and the step, such as T1_7, so no writer overwrites another's
        // entry and a lost update shows as a missing name.
        auto r =
            state->user_stores().set_user_variable("T" + std::to_string(t) + "_" + std::to_string(i), "v");
        EXPECT_TRUE(r) << r.error();
      }
    });
  // A desktop-style writer through the same home at the same time.
  threads.emplace_back([&] {
    for (int i = 0; i < kPerThread; ++i) {
      // Reading the current map and replacing it happen within one change. Taking the map with
      // get() and storing it later would wipe out whatever the other threads saved in between.
      auto r = f.variables->change([&](Draft<variables::UserVariables>& draft) -> Status {
        auto next = variables::upsert_user_variable(draft.current(), "D_" + std::to_string(i), "d");
        // Returning the error gives up this change without replacing the draft.
        if (!next) return fail(std::move(next).error());
        draft.replace(std::move(next).value());
        return {};
      });
      EXPECT_TRUE(r) << r.error();
    }
  });
  for (auto& t : threads) t.join();

  auto map = f.variables->get();
  // KEEP plus 15 names from each of three writers: 1 + 3 * 15 = 46.
  EXPECT_EQ(map.size(), 1u + 3u * kPerThread);
  for (int i = 0; i < kPerThread; ++i) {
    EXPECT_TRUE(map.contains("T0_" + std::to_string(i)));
    EXPECT_TRUE(map.contains("T1_" + std::to_string(i)));
    EXPECT_TRUE(map.contains("D_" + std::to_string(i)));
  }
  auto saved = variables::load_or_create_user_variables(f.variables_path);
  ASSERT_TRUE(saved);
  EXPECT_EQ(*saved, map) << "the file holds what memory holds";
}

TEST(ServerState, DashboardFollowsTheRunStatus) {
  Fixture f;
  auto state = f.make();
  EXPECT_EQ(json::compact(to_json(state->dashboard_status())),
            R"({"websocketServerRunning":false,"websocketClientCount":0,"lastServerError":null})");

  state->runtime().mark_server_stopped("Address already in use (os error 98)");
  // The second raw string needs the x delimiter: the error text ends in a parenthesis followed by
  // a quote, which would close a plain raw string early.
  EXPECT_EQ(json::compact(to_json(state->dashboard_status())),
            R"({"websocketServerRunning":false,"websocketClientCount":0,)"
            R"x("lastServerError":"Address already in use (os error 98)"})x");

  // Running again clears the stored error, so the JSON goes back to null.
  state->runtime().mark_server_running();
  // The client count is a counter of its own, changed directly and not by the run status calls.
  state->runtime().websocket_client_count += 2;
  EXPECT_EQ(json::compact(to_json(state->dashboard_status())),
            R"({"websocketServerRunning":true,"websocketClientCount":2,"lastServerError":null})");

  // Stopping without an error text is the ordinary stop: not running, and no error to report.
  state->runtime().mark_server_stopped(std::nullopt);
  ServerDashboardStatus stopped = state->dashboard_status();
  EXPECT_FALSE(stopped.websocket_server_running);
  EXPECT_EQ(stopped.last_server_error, std::nullopt);
}

TEST(ServerState, ServerInfoJson) {
  EXPECT_EQ(
      json::compact(to_json(ServerInfo{3875, "ABC123", "http://127.0.0.1:3875", "http://192.168.1.5:3875"})),
      R"({"port":3875,"token":"ABC123","localUrl":"http://127.0.0.1:3875","networkUrl":"http://192.168.1.5:3875"})");
  // A missing network address is written as null and its key stays, so a reader finds the same
  // four keys either way.
  EXPECT_EQ(json::compact(to_json(ServerInfo{80, "ZZZ999", "http://127.0.0.1:80", std::nullopt})),
            R"({"port":80,"token":"ZZZ999","localUrl":"http://127.0.0.1:80","networkUrl":null})");
}

}  // namespace
}  // namespace tolvex::server
