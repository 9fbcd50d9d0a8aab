// Keeps a window's input in the order the user made it. WebKit hands key events and pointer
// events to the page through queues of their own (a key waits until the page has taken the one
// before it), so on a busy machine a click can reach the page before keys typed ahead of it, and
// those keys then land wherever the click moved the focus. The window hands every display event
// for its view through here: a button event waits while keys handed over before it have not yet
// reached the page, and everything that comes after a waiting event waits behind it.
//
// The page's side reports each key event it takes (key_taken()). A key that never shows in the
// page (one an input method kept for itself) would hold a click for ever, so a click that waits
// also sends a probe: a key of no meaning that goes through WebKit's key queue behind the keys
// handed over before it, and that the page's side answers (probe_answered()) instead of passing
// it on. A page that makes no progress at all for a while (check_progress() finds nothing taken
// since its last call) gets what waits as it is. Without GTK, so that the rule is tested on its
// own; the GTK side classifies the display's events, delivers them and sends the probe.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <utility>

namespace tolvex::framework {

enum class InputKind {
  Key,          // a key press or release for the view
  Button,       // a pointer button press or release on the view
  RepeatClick,  // the double or triple press that follows a button press (GDK's own event)
  Motion,       // the pointer moved over the view
  Pointer,      // any other pointer event on the view (scroll, crossing, touch)
};

template <typename Event>
class InputOrder {
 public:
  struct Hooks {
    std::function<void(Event)> deliver;  // hand an event to the view now
    std::function<Event(Event)> keep;    // a copy of an event that has to wait
    std::function<void(Event)> release;  // a kept copy is done with (after its delivery or in its place)
    std::function<void()> probe;         // send the probe; its answer comes to probe_answered()
  };

  explicit InputOrder(Hooks hooks) : hooks_(std::move(hooks)) {}
  InputOrder(const InputOrder&) = delete;
  InputOrder& operator=(const InputOrder&) = delete;
  ~InputOrder() {
    for (auto& waiting : waiting_) hooks_.release(waiting.second);
  }

  // An event from the display for the view: delivered at once, or kept until its turn.
  void on_event(InputKind kind, Event event) {
    if (waiting_.empty()) {
      if (kind != InputKind::Button || clear()) {
        deliver(kind, event);
        return;
      }
      waiting_.emplace_back(kind, hooks_.keep(event));
      ++progress_;  // the wait starts now, not at the last report
      ensure_probe();
      return;
    }
    // The view counts a double click from its presses' times; GDK's extra event would add one
    // more press once the kept ones go.
    if (kind == InputKind::RepeatClick) return;
    // Only the newest position of a pointer that moves while events wait matters.
    if (kind == InputKind::Motion && waiting_.back().first == InputKind::Motion) {
      hooks_.release(waiting_.back().second);
      waiting_.back().second = hooks_.keep(event);
      return;
    }
    waiting_.emplace_back(kind, hooks_.keep(event));
  }

  // The page took a key event. One the window never handed over (a synthetic key of a test
  // driver) counts for nothing.
  void key_taken() {
    if (keys_taken_ < keys_delivered_) ++keys_taken_;
    ++progress_;
    drain();
  }

  // A probe reached the page (they come back in the order they went): so did every key handed
  // over before it.
  void probe_answered() {
    if (probes_.empty()) return;
    keys_taken_ = std::max(keys_taken_, probes_.front());
    probes_.pop_front();
    ++progress_;
    drain();
  }

  // Called now and then while events wait: when the page reported nothing since the last call,
  // what waits goes as it is (the page is stuck, or its reports are lost); the keys on their way
  // are still counted, so that their late reports do not count for later keys.
  void check_progress() {
    if (!waiting_.empty() && progress_ == progress_seen_) {
      while (!waiting_.empty()) deliver_front();
    }
    progress_seen_ = progress_;
  }

  // The page went (a new document, a web process that ended): what waits is delivered now, and
  // nothing it was sent is counted as on its way any more.
  void page_gone() {
    while (!waiting_.empty()) deliver_front();
    keys_taken_ = keys_delivered_;
    probes_.clear();
  }

  bool waiting() const { return !waiting_.empty(); }

 private:
  std::uint64_t keys_out() const { return keys_delivered_ - keys_taken_; }
  // A click may go: every key handed over has reached the page, and so has the probe, whose own
  // key events would otherwise reach the page after the click (an engine takes a key on the
  // focused control for keyboard use and draws its focus ring).
  bool clear() const { return keys_out() == 0 && probes_.empty(); }

  void deliver(InputKind kind, Event event) {
    hooks_.deliver(event);
    if (kind == InputKind::Key) ++keys_delivered_;
  }

  void deliver_front() {
    auto [kind, event] = waiting_.front();
    waiting_.pop_front();
    deliver(kind, event);
    hooks_.release(event);
  }

  void drain() {
    while (!waiting_.empty()) {
      if (waiting_.front().first == InputKind::Button && !clear()) {
        ensure_probe();
        return;
      }
      deliver_front();
    }
  }

  // One probe at a time: when it comes back, a click that still waits sends the next.
  void ensure_probe() {
    if (!probes_.empty()) return;
    probes_.push_back(keys_delivered_);
    hooks_.probe();
  }

  Hooks hooks_;
  std::deque<std::pair<InputKind, Event>> waiting_;
  std::uint64_t keys_delivered_ = 0;  // key events handed to the view
  std::uint64_t keys_taken_ = 0;      // of those, the ones the page took (or never will)
  std::deque<std::uint64_t> probes_;  // for each probe on its way, keys_delivered_ when it went
  std::uint64_t progress_ = 0;        // counts reports from the page (and the starts of waits)
  std::uint64_t progress_seen_ = 0;   // progress_ at the last check_progress()
};

}  // namespace tolvex::framework
