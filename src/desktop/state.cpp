// DesktopState's accessors, the pruning of rules against the layouts, and applying smart layout.
#include "desktop/state.hpp"

#include "grid/storage.hpp"
#include "smart_layout/evaluate.hpp"
#include "smart_layout/normalize.hpp"

namespace tolvex::desktop {

server::ServerInfo DesktopState::server_info() const {
  return {port, server_state->current_token(), local_url, network_url};
}

variables::UserVariables DesktopState::read_user_variables() const {
  return user_variables->get();
}

void DesktopState::set_user_variables(variables::UserVariables map) const {
  user_variables->lock_writer().replace(std::move(map));
}

scripts::UserScriptsStore DesktopState::user_scripts_store() const {
  return scripts_store->get();
}

void DesktopState::set_user_scripts_store(scripts::UserScriptsStore store) const {
  scripts_store->lock_writer().replace(std::move(store));
}

smart_layout::SmartLayoutConfig DesktopState::smart_layout_config() const {
  return smart_layout->get();
}

void DesktopState::set_smart_layout_config(smart_layout::SmartLayoutConfig config) const {
  smart_layout->lock_writer().replace(std::move(config));
}

std::string DesktopState::current_focused_application() const {
  return focused_application->get();
}

std::optional<std::string> DesktopState::current_window_title() const {
  return window_title->get();
}

void DesktopState::set_current_focused_application(std::string name, std::optional<std::string> title) const {
  focused_application->lock_writer().replace(std::move(name));
  window_title->lock_writer().replace(std::move(title));
}

variables::VariablesSnapshot DesktopState::variables_snapshot() const {
  auto browser = server_state->current_browser_context();
  auto title = current_window_title();
  auto variables = user_variables->snapshot();
  auto focused = current_focused_application();
  auto field = [&](std::string server::BrowserContextSnapshot::*member) -> std::optional<std::string> {
    if (!browser) return std::nullopt;
    return (*browser).*member;
  };
  return variables::build_snapshot(
      *variables, focused, title, field(&server::BrowserContextSnapshot::profile_id),
      field(&server::BrowserContextSnapshot::profile_name), field(&server::BrowserContextSnapshot::tab_title),
      field(&server::BrowserContextSnapshot::tab_url));
}

Status DesktopState::prune_smart_layout_rules_for_store(const grid::GridLayoutStore& store) const {
  auto writer = smart_layout->lock_writer();
  smart_layout::SmartLayoutConfig pruned = smart_layout::prune_rules_for_store(writer.current(), store);
  if (pruned == writer.current()) return {};
  auto saved = smart_layout::save_config(smart_layout_path, pruned);
  if (!saved) return fail(std::move(saved).error().text);
  writer.replace(std::move(saved).value());
  return {};
}

Result<bool> DesktopState::apply_smart_layout() const {
  smart_layout::SmartLayoutConfig config = smart_layout_config();
  {
    auto writer = server_state->grid_store().lock_writer();
    const grid::GridLayoutStore& store = writer.current();
    auto browser = server_state->current_browser_context();
    std::string focused = current_focused_application();
    std::optional<std::string> title = current_window_title();
    auto variables = user_variables->snapshot();

    smart_layout::SmartLayoutContext context;
    context.focused_application = focused;
    context.window_title = smart_layout::view_of(title);
    if (browser) {
      context.browser_profile_id = browser->profile_id;
      context.browser_profile_name = browser->profile_name;
      context.browser_tab_title = browser->tab_title;
      context.browser_tab_url = browser->tab_url;
    }
    context.user_variables = variables.get();

    auto wanted = smart_layout::resolve_layout_for_context(config, context, store);
    if (!wanted || *wanted == store.active_layout_id) return false;
    grid::GridLayoutStore next = store;
    next.active_layout_id = std::move(*wanted);
    auto saved = grid::storage::save_layout_store(grid_layout_path, next);
    if (!saved) return fail(std::move(saved).error().text);
    writer.replace(std::move(saved).value());
  }
  // After the lock: the message carries whatever is in force by then, so the last one sent always
  // shows the final state.
  server_state->broadcast_grid_layout();
  return true;
}

}  // namespace tolvex::desktop
