// Keeps a window's input in the order the user made it. WebKit hands key events and pointer
// events to the page through queues of their own (each waits until the page has taken the one
// before it), so on a busy machine a click can reach the page before keys typed ahead of it, and
// those keys then land wherever the click moved the focus; keys typed after a click can likewise
// overtake it. An input method in its asynchronous mode (IBus's default) adds a way of its own:
// it takes each key, and when it has no use for it puts a copy back into the display's queue,
// which then goes on to the page. The window hands every display event for its view through here:
//
// - A button event waits while key events handed over before it may not have reached the page.
//   A probe settles that: a key of no meaning sent behind them, through WebKit's key queue and any
//   input method on the way, which the page's side answers (probe_answered()) once its release is
//   in, instead of passing it on.
// - A key waits while button events handed over before it have not reached the page; the page's
//   side reports each one it takes (button_taken()).
// - An input method's copy of a key goes at once: its original went before anything that waits
//   now. A copy of the probe marks how far the probe's own way got.
// - A button event also waits while an input method holds a key handed over before it. The probe
//   vouches for those only when it passed the method too, which it does not once the page's focus
//   left an editable control (the view then hands keys to no input method; a Tab's press moves
//   the focus while the method still holds the release): then the key's copy is waited for. The
//   method answers in order, so a copy, or the probe's, also stands for the keys before it that
//   the method kept for text of its own; a probe it answered at once stands for all before it.
// - Everything that comes after a waiting event waits behind it.
//
// No state holds input for ever: while anything waits, check_progress() is called now and then.
// When nothing moved since the last call (no report from the page, no copy from an input method),
// the page is asked whether it is idle (the ping hook). A busy page answers only when it is free
// again; and WebKit, which hands the page one key at a time, sends the next only once the one
// before is done, so a second ask, sent after the first was answered, comes behind whatever it
// still had. Two answers in a row with nothing moved since the first ask: the page will report
// nothing more, and what was on its way counts as arrived. While an input method holds the probe
// or keys, the page being idle says nothing: the method is given far longer (IBus gives up on its
// own after 25 s and hands the key back). A new document (or a web process that ended) has
// nothing on its way either: its pointer events still waiting are dropped, since they were aimed
// at what the old one showed, and its keys go on.
//
// Without GTK, so that the rule is tested on its own; the GTK side classifies the display's events,
// delivers them, sends the probe and the ping, and passes the page's reports on.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <utility>

namespace tolvex::framework {

// The way a probe went to the view, the shortest first.
enum class ProbePath {
  Direct,          // no input method took it
  MethodAnswered,  // an input method took it and answered at once (IBus's synchronous mode)
  MethodHolds,     // an input method holds it, and gives it back through on_probe_copy()
};

enum class InputKind {
  Key,          // a key press or release for the view
  KeyCopy,      // an input method's copy of a key press or release it took and gave back
  Button,       // a mouse button press or release on the view
  RepeatClick,  // the double or triple press that follows a button press (GDK's own event)
  Motion,       // the pointer moved over the view
  Pointer,      // any other pointer event on the view (scroll, crossing, touch, other buttons)
};

// Probes carry a number, so that the answer of one sent to a page that has gone, or given up on,
// is never taken for a later one's.
inline constexpr unsigned kProbeIds = 8;

// The checks without progress after which what waits goes: one, or while an input method holds
// the probe or keys, this many.
inline constexpr unsigned kInputMethodPatience = 30;

// The keys an input method took that are kept track of: one that answered none of this many since
// (it makes text of its own of them all) is taken to have kept the oldest.
inline constexpr std::size_t kInputMethodHeldKeys = 64;

template <typename Event>
class InputOrder {
 public:
  struct Hooks {
    // Hand an event to the view now; whether an input method took it (to give it back as a copy,
    // or to keep it for text of its own).
    std::function<bool(Event)> deliver;
    std::function<bool(Event, Event)> copy_of;  // whether the second is an input method's copy of the first
    std::function<Event(Event)> keep;           // a copy of an event that has to wait
    std::function<void(Event)> release;  // a kept copy is done with (after its delivery or in its place)
    // Send probe number n, which probe_answered(n) answers.
    std::function<ProbePath(unsigned)> probe;
    std::function<void()> ping;  // ask the page whether it is idle; the answer comes to ping_answered()
  };

  explicit InputOrder(Hooks hooks) : hooks_(std::move(hooks)) {}
  InputOrder(const InputOrder&) = delete;
  InputOrder& operator=(const InputOrder&) = delete;
  ~InputOrder() {
    for (auto& waiting : waiting_) hooks_.release(waiting.second);
    for (auto& held : held_) hooks_.release(held.key);
  }

  // An event from the display for the view: delivered at once, or kept until its turn.
  void on_event(InputKind kind, Event event) {
    if (kind == InputKind::KeyCopy) {
      ++progress_;
      auto original = std::find_if(held_.begin(), held_.end(),
                                   [&](const HeldKey& held) { return hooks_.copy_of(held.key, event); });
      if (original != held_.end()) let_go_of_held(original + 1);
      deliver(kind, event);
      drain();
      return;
    }
    if (!waiting_.empty()) {
      queue(kind, event);
      return;
    }
    if (kind == InputKind::Button && !keys_settled()) {
      start_wait(kind, event);
      drain();  // which sends the probe
      return;
    }
    if (kind == InputKind::Key && buttons_out()) {
      start_wait(kind, event);
      return;
    }
    deliver(kind, event);
  }

  // An input method's copy of probe number `id`: it goes on at once, and the probe now follows
  // every key event handed over so far. The copy of a probe given up on goes no further.
  void on_probe_copy(unsigned id, Event event) {
    ++progress_;
    auto probe = std::find_if(probes_.begin(), probes_.end(), [id](const Probe& p) { return p.id == id; });
    if (probe == probes_.end()) return;
    std::uint64_t sent = probe->sent_after;
    let_go_of_held(std::find_if(held_.begin(), held_.end(),
                                [sent](const HeldKey& held) { return held.key_number >= sent; }));
    probe->keys = keys_delivered_;
    probe->with_method = false;
    hooks_.deliver(event);
  }

  // The page took a key event: the page moves, nothing more.
  void key_taken() { ++progress_; }

  // The page took a button event. One the window never handed over (a test driver's click)
  // counts for nothing.
  void button_taken() {
    ++progress_;
    if (buttons_taken_ < buttons_delivered_) ++buttons_taken_;
    drain();
  }

  // Probe number `id` reached the page, and with it every key event handed over before it. An
  // answer for no probe on its way (one given up on) only shows that the page moves.
  void probe_answered(unsigned id) {
    ++progress_;
    auto answered = std::find_if(probes_.begin(), probes_.end(), [id](const Probe& p) { return p.id == id; });
    if (answered == probes_.end()) return;
    keys_settled_ = std::max(keys_settled_, answered->keys);
    probes_.erase(probes_.begin(), answered + 1);
    drain();
  }

  // Called now and then while events wait: when nothing moved for long enough, the page is asked
  // whether it is idle.
  void check_progress() {
    if (waiting_.empty() || progress_ != progress_seen_) {
      silent_checks_ = 0;
      idle_answers_ = 0;
    } else if (++silent_checks_ >= silence_needed() && !ping_pending_) {
      ping_pending_ = true;
      progress_at_ping_ = progress_;
      hooks_.ping();
    }
    progress_seen_ = progress_;
  }

  // The page was idle when it answered; the second such answer with still nothing moved lets
  // what waits go.
  void ping_answered() {
    ping_pending_ = false;
    if (waiting_.empty() || progress_ != progress_at_ping_ || ++idle_answers_ < 2) return;
    idle_answers_ = 0;
    settle();
    ++progress_;
    drain();
  }

  // The page went (a new document, a web process that ended): nothing it was sent is on its way
  // any more; the pointer events waiting for it are dropped, and the keys go on.
  void page_gone() {
    settle();
    ++progress_;
    std::deque<std::pair<InputKind, Event>> keys;
    for (auto& waiting : waiting_) {
      if (waiting.first == InputKind::Key)
        keys.push_back(waiting);
      else
        hooks_.release(waiting.second);
    }
    waiting_ = std::move(keys);
    drain();
  }

  bool waiting() const { return !waiting_.empty(); }

 private:
  struct Probe {
    unsigned id;
    std::uint64_t sent_after;  // the key events handed over before it was sent
    std::uint64_t keys;        // the key events handed over before its last leg
    bool with_method;          // an input method holds it
  };

  struct HeldKey {
    Event key;                 // a kept copy of the key event an input method took
    std::uint64_t key_number;  // the key events handed over before it
  };

  unsigned silence_needed() const {
    bool with_method = !held_.empty() || std::any_of(probes_.begin(), probes_.end(),
                                                     [](const Probe& p) { return p.with_method; });
    return with_method ? kInputMethodPatience : 1;
  }

  // Every key event handed over has reached the page, and so has every probe, whose own key
  // events would otherwise reach the page after the click (an engine takes a key on the focused
  // control for keyboard use and draws its focus ring); no input method holds one.
  bool keys_settled() const { return keys_settled_ == keys_delivered_ && probes_.empty() && held_.empty(); }
  bool buttons_out() const { return buttons_taken_ < buttons_delivered_; }

  void deliver(InputKind kind, Event event) {
    bool taken = hooks_.deliver(event);
    if (kind == InputKind::Key && taken) {
      if (held_.size() == kInputMethodHeldKeys) let_go_of_held(held_.begin() + 1);
      held_.push_back({hooks_.keep(event), keys_delivered_});
    }
    if (kind == InputKind::Key || kind == InputKind::KeyCopy) ++keys_delivered_;
    if (kind == InputKind::Button) ++buttons_delivered_;
  }

  void start_wait(InputKind kind, Event event) {
    waiting_.emplace_back(kind, hooks_.keep(event));
    ++progress_;  // the wait starts now, not at the last report
  }

  void queue(InputKind kind, Event event) {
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

  void drain() {
    while (!waiting_.empty()) {
      InputKind kind = waiting_.front().first;
      if (kind == InputKind::Button && !keys_settled()) {
        // The probe on its way answers for the keys before it; keys handed over since (an input
        // method's late copies) need one of their own once it is back. Keys an input method
        // holds are answered for by their copies.
        if (probes_.empty() && keys_settled_ != keys_delivered_) send_probe();
        return;
      }
      if (kind == InputKind::Key && buttons_out()) return;
      auto event = waiting_.front().second;
      waiting_.pop_front();
      deliver(kind, event);
      hooks_.release(event);
    }
  }

  void send_probe() {
    unsigned id = next_probe_id_;
    next_probe_id_ = (next_probe_id_ + 1) % kProbeIds;
    probes_.push_back({id, keys_delivered_, keys_delivered_, false});
    ProbePath path = hooks_.probe(id);
    probes_.back().with_method = path == ProbePath::MethodHolds;
    // A method that answers at once is done with what it took before.
    if (path == ProbePath::MethodAnswered) let_go_of_held(held_.end());
  }

  // The input method is done with the keys it took before `end`.
  void let_go_of_held(typename std::deque<HeldKey>::iterator end) {
    for (auto held = held_.begin(); held != end; ++held) hooks_.release(held->key);
    held_.erase(held_.begin(), end);
  }

  // What was handed over counts as arrived, and no probe or input method is waited for any more.
  void settle() {
    keys_settled_ = keys_delivered_;
    buttons_taken_ = buttons_delivered_;
    probes_.clear();
    let_go_of_held(held_.end());
  }

  Hooks hooks_;
  std::deque<std::pair<InputKind, Event>> waiting_;
  std::uint64_t keys_delivered_ = 0;     // key events (and input methods' copies) handed to the view
  std::uint64_t keys_settled_ = 0;       // of those, the ones a probe answered for
  std::uint64_t buttons_delivered_ = 0;  // button events handed to the view
  std::uint64_t buttons_taken_ = 0;      // of those, the ones the page took
  std::deque<Probe> probes_;             // on their way, oldest first
  std::deque<HeldKey> held_;             // key events an input method took and has not answered, oldest first
  unsigned next_probe_id_ = 0;
  std::uint64_t progress_ = 0;          // counts what moved: reports, copies, the starts of waits
  std::uint64_t progress_seen_ = 0;     // progress_ at the last check_progress()
  std::uint64_t progress_at_ping_ = 0;  // progress_ when the pending ping went
  unsigned silent_checks_ = 0;          // checks in a row that found nothing moved
  unsigned idle_answers_ = 0;           // pings answered in a row with nothing moved
  bool ping_pending_ = false;
};

}  // namespace tolvex::framework
