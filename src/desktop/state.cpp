// DesktopState's accessors and applying smart layout.
#include "desktop/state.hpp"

#include "smart_layout/evaluate.hpp"

namespace tolvex::desktop {

// The braces fill ServerInfo by position, so this order must match the order of its fields.
server::ServerInfo DesktopState::server_info() const {
  return {port, server_state->current_token(), local_url, network_url};
}

smart_layout::SmartLayoutConfig DesktopState::smart_layout_config() const {
  return smart_layout->get();
}

std::string DesktopState::current_focused_application() const {
  return focused_application->get();
}

std::optional<std::string> DesktopState::current_window_title() const {
  return window_title->get();
}

// This can be const because it changes the cells behind the shared pointers and not the pointers
// themselves. Each copy of DesktopState holding these cells sees the new values.
void DesktopState::set_current_focused_application(std::string name, std::optional<std::string> title) const {
  focused_application->set(std::move(name));
  window_title->set(std::move(title));
}

// The sources are read one after another, not under a common lock, so the result may mix values
// from slightly different moments. The local `variables` holds the snapshot while build_snapshot
// reads through it.
variables::VariablesSnapshot DesktopState::variables_snapshot() const {
  auto browser = server_state->current_browser_context();
  auto title = current_window_title();
  auto variables = user_variables->snapshot();
  auto focused = current_focused_application();
  // Picks one string out of the browser context by member pointer. With no context all four
  // browser values are none; with one, a field that is empty is passed on as an empty string, not
  // as none.
  auto field = [&](std::string server::BrowserContextSnapshot::*member) -> std::optional<std::string> {
    if (!browser) return std::nullopt;
    return (*browser).*member;
  };
  return variables::build_snapshot(
      *variables, focused, title, field(&server::BrowserContextSnapshot::profile_id),
      field(&server::BrowserContextSnapshot::profile_name), field(&server::BrowserContextSnapshot::tab_title),
      field(&server::BrowserContextSnapshot::tab_url));
}

// The rules are taken once, before the switch, so a configuration saved during this call does not
// affect its pick. The callback only chooses: it returns a layout, or none, and switch_active acts
// on the answer.
Result<bool> DesktopState::apply_smart_layout() const {
  auto config = smart_layout->snapshot();
  // The context is read under the layouts' writer lock, right before the pick, so a switch always
  // starts from the store in force.
  return server_state->layouts().switch_active(
      [&](const grid::GridLayoutStore& store) -> std::optional<std::string> {
        auto browser = server_state->current_browser_context();
        std::string focused = current_focused_application();
        std::optional<std::string> title = current_window_title();
        auto variables = user_variables->snapshot();

        // The context keeps a bare pointer to the variables, so the locals above must live until
        // resolve_layout_for_context returns. Moving them into a narrower scope would leave that
        // pointer dangling.
        smart_layout::SmartLayoutContext context;
        context.focused_application = focused;
        context.window_title = smart_layout::view_of(title);
        // Without a browser context these four fields keep the values they were created with.
        if (browser) {
          context.browser_profile_id = browser->profile_id;
          context.browser_profile_name = browser->profile_name;
          context.browser_tab_title = browser->tab_title;
          context.browser_tab_url = browser->tab_url;
        }
        context.user_variables = variables.get();
        return smart_layout::resolve_layout_for_context(*config, context, store);
      });
}

}  // namespace tolvex::desktop
