// The context watcher: every 300 ms it refreshes the focus values, reduces the browser context and
// the user variables to one text each, and applies smart layout again when any of the three changed.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "desktop/state.hpp"
#include "server/state/browser_context.hpp"
#include "variables/variables.hpp"

namespace boost::asio {
class io_context;
}

namespace tolvex::desktop {

inline constexpr std::chrono::milliseconds CONTEXT_WATCH_INTERVAL_MS{300};

// "{id}|{name}|{title}|{url}", or empty without a browser context.
std::string browser_signature(const std::optional<server::BrowserContextSnapshot>& context);
// "{NAME}={value}" in name order joined by "|", empty for no variables; nothing is escaped.
std::string variables_signature(const variables::UserVariables& map);

// One watcher's memory between ticks.
class ContextWatch {
 public:
  explicit ContextWatch(DesktopState state) : state_(std::move(state)) {}

  // Compares the focus, the browser context and the variables with the previous tick (updating
  // all three), and applies smart layout when any changed; a failed application is printed.
  // Returns whether it applied.
  bool tick();

 private:
  DesktopState state_;
  std::string last_browser_signature_;
  std::string last_variables_signature_;
};

// Starts the watcher on `io` with its own copy of the state: the first tick at once, then one per
// CONTEXT_WATCH_INTERVAL_MS on a fixed schedule (late ticks follow at once until it is caught
// up). It never ends by itself; a fault inside a tick is printed and the next tick comes as due.
void context_watcher(boost::asio::io_context& io, DesktopState state);

}  // namespace tolvex::desktop
