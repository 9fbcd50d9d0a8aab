/*
 * Decides what a window does after its web process ends, and builds the log line and the HTML for
 * that decision. on_end keeps the times of recent ends and a flag for the built-in page having
 * taken over; both together select the Recovery value, which view_end_line puts into words. When
 * the button of the page from stopped_page_html is used, on_page_requested has to be called, or
 * later ends are still judged as the built-in page's.
 */
#include "framework/view_recovery.hpp"

#include <algorithm>
#include <iterator>
#include <utility>

namespace tolvex::framework {

namespace {

// One pass over the input, so the ampersand of an entity just written is not escaped again. Bytes
// of multi-byte UTF-8 characters match no entry and pass through unchanged.
std::string escape_html(std::string_view text) {
  static constexpr std::pair<char, std::string_view> kEntities[] = {
      {'&', "&amp;"}, {'<', "&lt;"}, {'>', "&gt;"}, {'"', "&quot;"}, {'\'', "&#39;"}};
  std::string out;
  for (char c : text) {
    const auto* entity =
        std::find_if(std::begin(kEntities), std::end(kEntities), [c](auto& e) { return e.first == c; });
    if (entity == std::end(kEntities))
      out += c;
    else
      out += entity->second;
  }
  return out;
}

// The editor's own colours and type, with nothing loaded from elsewhere: the page must show
// when nothing else can.
constexpr std::string_view kPageHead = R"HTML(<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="color-scheme" content="light dark">
<title>The view stopped</title>
<style>
:root { color-scheme: light dark; --bg: #eef3fa; --text: #0f1c2f; --muted: #4a6286; --fill: #1f70dc;
  --accent: #2e8fff; --ring: #2e8fff75; }
@media (prefers-color-scheme: dark) {
  :root { --bg: #07111f; --text: #e5efff; --muted: #a3b9da; --fill: #2872d8; --accent: #47a1ff; --ring: #47a1ff80; }
}
html, body { height: 100%; margin: 0; }
body { display: grid; place-items: center; background: var(--bg); color: var(--text);
  font: 16px/1.5 Sora, Manrope, 'Segoe UI Variable', Aptos, Calibri, sans-serif; }
main { max-width: 30rem; padding: 24px; }
h1 { margin: 0 0 8px; font-size: 1.5rem; line-height: 1.25; }
p { margin: 0 0 20px; color: var(--muted); }
button { min-height: 38px; padding: 8px 16px; border: 0; border-radius: 10px; background: var(--fill);
  color: #fff; font: inherit; font-size: 0.9rem; font-weight: 600; cursor: pointer; }
button:hover { filter: brightness(1.07); }
button:focus-visible { outline: 2px solid var(--accent); outline-offset: 2px; box-shadow: 0 0 0 4px var(--ring); }
</style>
</head>
<body>
<main>
<h1>The view stopped</h1>
)HTML";

// The script stands after the button, so querySelector finds it at once. location.replace also
// drops the built-in page from the history, so going back does not return to it.
constexpr std::string_view kPageTail = R"HTML(
</main>
<script>
document.querySelector('button').addEventListener('click', (event) =>
  location.replace(event.currentTarget.dataset.page));
</script>
</body>
</html>
)HTML";

std::string_view reason_text(ViewEnd why) {
  switch (why) {
    case ViewEnd::Crashed:
      return "crashed";
    case ViewEnd::ExceededMemoryLimit:
      return "exceeded its memory limit";
    case ViewEnd::EndedOnRequest:
      return "ended on request";
  }
  return "ended";
}

}  // namespace

// Times must not go backwards, since expiry is checked from the front only. Ends at 0, 20 and 59 s
// make three and stop the reloading; with the last at 60 s the first has expired, two remain and
// the page is reloaded.
Recovery ViewRecovery::on_end(Clock::time_point now) {
  while (!ends_.empty() && now - ends_.front() >= kEndsWithin) ends_.pop_front();
  ends_.push_back(now);
  bool too_often = ends_.size() >= static_cast<std::size_t>(kEndsBeforeStopping);
  if (stopped_) return too_often ? Recovery::LeaveEmpty : Recovery::ShowStoppedPageAgain;
  if (!too_often) return Recovery::ReloadPage;
  // From here the built-in page's own ends are counted.
  stopped_ = true;
  // Otherwise the page's three ends would still count, and the built-in page's first end soon
  // after would already give LeaveEmpty.
  ends_.clear();
  return Recovery::ShowStoppedPage;
}

void ViewRecovery::on_page_requested() {
  stopped_ = false;
  ends_.clear();
}

std::string view_end_line(ViewEnd why, Recovery what) {
  // The parenthesis opened here is closed by each return below, after the count where the limit
  // was reached: "(crashed, 3 times within 60 s)".
  std::string line = "tolvex web process ended (" + std::string(reason_text(why));
  std::string too_often = ", " + std::to_string(ViewRecovery::kEndsBeforeStopping) + " times within " +
                          std::to_string(ViewRecovery::kEndsWithin.count()) + " s";
  switch (what) {
    case Recovery::ReloadPage:
      return line + "): reloading the page";
    case Recovery::ShowStoppedPage:
      return line + too_often + "): showing the stopped page";
    case Recovery::ShowStoppedPageAgain:
      return line + "): showing the stopped page again";
    case Recovery::LeaveEmpty:
      return line + too_often + "): leaving the window empty";
  }
  return line + ")";
}

std::string stopped_page_html(std::string_view product_name, std::string_view page_url) {
  std::string html(kPageHead);
  html += "<p>The page in this window kept stopping, so " + escape_html(product_name) +
          " did not reload it again. Your layouts and settings are safe, and phones connected to the panel "
          "keep working.</p>\n";
  html += "<button type=\"button\" autofocus data-page=\"" + escape_html(page_url) + "\">Reload</button>";
  html += kPageTail;
  return html;
}

}  // namespace tolvex::framework
