// The context watcher on a steady timer of the runtime.
#include "desktop/context_watcher.hpp"

#include <exception>
#include <memory>

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include "util/file.hpp"

namespace tolvex::desktop {

// Polls the focused window, the browser context and the user variables on a timer, and applies
// smart layout when one of them differs from the tick before. The two signature functions flatten
// their input to one string, so tick can detect a change by plain comparison; the focus is
// compared with the values held in DesktopState instead. context_watcher arms the timer of a
// shared Watcher, and run_tick arms it again after each tick. The pending wait handler holds the
// shared pointer that keeps the watcher alive.
std::string browser_signature(const std::optional<server::BrowserContextSnapshot>& context) {
  if (!context) return {};
  return context->profile_id + "|" + context->profile_name + "|" + context->tab_title + "|" +
         context->tab_url;
}

std::string variables_signature(const variables::UserVariables& map) {
  std::string out;
  bool first = true;
  for (const auto& [name, value] : map) {
    if (!first) out += '|';
    first = false;
    out += name;
    out += '=';
    out += value;
  }
  return out;
}

bool ContextWatch::tick() {
  auto [name, title] = variables::detect_current_focused_application();
  bool focus_changed = state_.current_focused_application() != name || state_.current_window_title() != title;
  if (focus_changed) state_.set_current_focused_application(std::move(name), std::move(title));

  std::string browser = browser_signature(state_.server_state->current_browser_context());
  // The remembered signature starts empty, and a present context yields at least "|||", so the
  // first tick with a browser context counts as a change.
  bool browser_changed = browser != last_browser_signature_;
  if (browser_changed) last_browser_signature_ = std::move(browser);

  std::string variables = variables_signature(*state_.user_variables->snapshot());
  bool variables_changed = variables != last_variables_signature_;
  if (variables_changed) last_variables_signature_ = std::move(variables);

  // The remembered values are already updated here, so a failed application is not repeated until
  // something changes again.
  if (!focus_changed && !browser_changed && !variables_changed) return false;
  if (auto applied = state_.apply_smart_layout(); !applied)
    print_line("smart layout apply failed after context change: " + applied.error());
  return true;
}

namespace {

struct Watcher : std::enable_shared_from_this<Watcher> {
  Watcher(boost::asio::io_context& io, DesktopState state) : timer(io), watch(std::move(state)) {}

  void run_tick() {
    try {
      watch.tick();
    } catch (const std::exception& e) {
      print_line(std::string("context watcher tick failed: ") + e.what());
    } catch (...) {
      print_line("context watcher tick failed");
    }
    // A fixed schedule from the start: a late tick does not push the later ones back.
    timer.expires_at(timer.expiry() + CONTEXT_WATCH_INTERVAL_MS);
    timer.async_wait([self = shared_from_this()](const boost::system::error_code& ec) {
      if (!ec) self->run_tick();
    });
  }

  boost::asio::steady_timer timer;
  ContextWatch watch;
};

}  // namespace

void context_watcher(boost::asio::io_context& io, DesktopState state) {
  auto watcher = std::make_shared<Watcher>(io, std::move(state));
  // This sets the base that run_tick adds the interval to. If the first tick takes 700 ms, the
  // waits due at 300 and 600 ms complete at once and the next falls at 900 ms.
  watcher->timer.expires_at(boost::asio::steady_timer::clock_type::now());
  watcher->timer.async_wait([watcher](const boost::system::error_code& ec) {
    if (!ec) watcher->run_tick();
  });
}

}  // namespace tolvex::desktop
