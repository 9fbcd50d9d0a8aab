// What a window does when WebKit's web process ends under its page (a crash, the system killing
// it for memory): it reloads the page, and when the page keeps ending it shows a small built-in
// page with a Reload button instead of reloading forever. Without GTK, so that the rule is tested
// on its own; the GTK side connects it to the web view.
#pragma once

#include <chrono>
#include <deque>
#include <string>
#include <string_view>

namespace tolvex::framework {

// Why the web process ended, as WebKit reports it.
enum class ViewEnd { Crashed, ExceededMemoryLimit, EndedOnRequest };

enum class Recovery {
  ReloadPage,            // load the window's page again
  ShowStoppedPage,       // the page ended too often: show the built-in page instead
  ShowStoppedPageAgain,  // the built-in page's own process ended: show it once more
  LeaveEmpty,            // even the built-in page keeps ending: load nothing more
};

class ViewRecovery {
 public:
  using Clock = std::chrono::steady_clock;

  // This many ends within kEndsWithin stop the reloading (and, for the built-in page, its
  // showing again).
  static constexpr int kEndsBeforeStopping = 3;
  static constexpr std::chrono::seconds kEndsWithin{60};

  Recovery on_end(Clock::time_point now);
  // The window's page is being loaded from the built-in page (its Reload button): the ends are
  // counted afresh.
  void on_page_requested();
  bool stopped() const { return stopped_; }

 private:
  std::deque<Clock::time_point> ends_;
  bool stopped_ = false;
};

// The one line printed on standard error for an end: why, and what the window does.
std::string view_end_line(ViewEnd why, Recovery what);

// The built-in page: plain text in the system's light or dark colours, and a Reload button that
// goes to `page_url` (the window's page on the application's origin).
std::string stopped_page_html(std::string_view product_name, std::string_view page_url);

}  // namespace tolvex::framework
