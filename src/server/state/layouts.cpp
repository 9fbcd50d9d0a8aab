// The layout store's home: its commit, the smart-layout switch and the "grid/layout" message.
#include "server/state/layouts.hpp"

#include "grid/references.hpp"
#include "grid/storage.hpp"
#include "server/wire/messages.hpp"

namespace tolvex::server {

namespace {

grid::GridLayout layout_in_force(const grid::GridLayoutStore& store) {
  if (auto active = grid::references::active_layout_from_store(store)) return std::move(*active);
  return grid::GridLayout::default_layout();
}

}  // namespace

LayoutHome::LayoutHome(std::filesystem::path path, grid::GridLayoutStore store,
                       std::shared_ptr<smart_layout::SmartLayoutHome> rules,
                       std::shared_ptr<BroadcastChannel> events)
    : store_(std::move(path), std::move(store), grid::storage::save_layout_store),
      rules_(std::move(rules)),
      events_(std::move(events)) {}

grid::GridLayout LayoutHome::active_layout() const {
  return layout_in_force(*snapshot());
}

std::string LayoutHome::active_layout_message() const {
  auto store = snapshot();
  {
    std::lock_guard lock(message_mutex_);
    if (message_store_ == store) return message_;
  }
  // Made outside the lock; two callers that meet here make the same text.
  std::string text = wire::grid_layout_message(layout_in_force(*store));
  std::lock_guard lock(message_mutex_);
  message_store_ = std::move(store);
  message_ = text;
  return text;
}

void LayoutHome::broadcast() const {
  (void)events_->send(active_layout_message());  // no connection: nothing to tell
}

Result<std::shared_ptr<const grid::GridLayoutStore>> LayoutHome::commit(const Edit& edit) {
  Status pruned;
  // The rules are pruned under the layouts' writer lock, so a rules save checked against the
  // layouts (hold) never lands between the two.
  auto saved = store_.change(edit, [&](const grid::GridLayoutStore& in_force) {
    pruned = smart_layout::prune_smart_layout_rules_for_store(*rules_, in_force);
  });
  if (!saved) return fail(std::move(saved).error());
  if (!*saved) return saved;
  broadcast();
  if (!pruned) return fail(std::move(pruned).error());
  return saved;
}

Result<bool> LayoutHome::switch_active(const Pick& pick) {
  auto switched = store_.change([&](Draft<grid::GridLayoutStore>& draft) {
    std::optional<std::string> wanted = pick(draft.current());
    if (wanted && *wanted != draft.current().active_layout_id)
      draft.edit().active_layout_id = std::move(*wanted);
    return Status{};
  });
  if (!switched) return fail(std::move(switched).error());
  if (!*switched) return false;
  // After the lock: the message carries whatever is in force by then, so the last one sent always
  // shows the final state.
  broadcast();
  return true;
}

}  // namespace tolvex::server
