// The layout store's home: "grid-layout.json", the store in force (which every press reads) and its
// writer lock, and the two ways it changes: the layout-store commit of every change made on the
// desktop side, and a switch of the active layout by smart layout. Both tell every LAN client.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "grid/model.hpp"
#include "server/state/broadcast.hpp"
#include "smart_layout/storage.hpp"
#include "util/result.hpp"
#include "util/store.hpp"

namespace tolvex::server {

class LayoutHome {
 public:
  // `rules` is the smart-layout configuration's home, whose rules follow the layouts they name.
  LayoutHome(std::filesystem::path path, grid::GridLayoutStore store,
             std::shared_ptr<smart_layout::SmartLayoutHome> rules, std::shared_ptr<BroadcastChannel> events);

  const std::filesystem::path& path() const { return store_.path(); }
  // A snapshot shares the immutable store: cheap, and later changes do not reach it.
  std::shared_ptr<const grid::GridLayoutStore> snapshot() const { return store_.snapshot(); }
  // The active layout, or the starter layout when no saved layout has the active id.
  grid::GridLayout active_layout() const;
  // The "grid/layout" message of active_layout(), made once per version of the store: greetings,
  // "grid/get" answers and broadcasts send the same text.
  std::string active_layout_message() const;
  // "grid/layout" with the active layout, to every authenticated connection.
  void broadcast() const;

  using Edit = std::function<Status(Draft<grid::GridLayoutStore>&)>;

  // The layout-store commit, the one order in which a layout change made on the desktop side takes
  // effect. Under the writer lock, `edit` changes a copy of the store in force (leaving the draft
  // untouched: nothing to change, and nothing happens); it is saved, put in force, and the rules
  // whose layout went are dropped (their file saved only then). Then the active layout goes to
  // every LAN client, also when the rules could not be saved, since panels must show what a press
  // runs. The store as saved (none when nothing changed), or the first error's text: the edit's or
  // the save's (nothing changed then), or the rules' save's.
  Result<std::shared_ptr<const grid::GridLayoutStore>> commit(const Edit& edit);

  // Makes the layout that `pick` names for the store in force the active one (none, or the one
  // already active: nothing happens): saved, put in force and sent to every LAN client. The set of
  // layouts stays, so no rule is pruned. True when it switched, or the save's error text. Under the
  // writer lock from the pick to the replacement, so a switch and a commit never overwrite each
  // other.
  using Pick = std::function<std::optional<std::string>(const grid::GridLayoutStore&)>;
  Result<bool> switch_active(const Pick& pick);

  // Runs `read(const GridLayoutStore&)` under the writer lock: the layouts it sees stay until it
  // returns (a rules save checked against them).
  template <class F>
  decltype(auto) hold(F&& read) {
    return store_.hold(std::forward<F>(read));
  }

 private:
  Store<grid::GridLayoutStore> store_;
  std::shared_ptr<smart_layout::SmartLayoutHome> rules_;
  std::shared_ptr<BroadcastChannel> events_;
  // The last "grid/layout" message and the store version it was made from.
  mutable std::mutex message_mutex_;
  mutable std::shared_ptr<const grid::GridLayoutStore> message_store_;
  mutable std::string message_;
};

}  // namespace tolvex::server
