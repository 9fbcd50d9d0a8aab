// Commands from the page: an invocation with its one reply, the program's handler, the
// framework's own commands behind the window's permissions, and the dispatcher that answers
// calls one at a time in arrival order.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tolvex::framework {

// The largest request a call may carry (its argument text or bytes). The largest the page sends is
// an upload of 80 MiB as a base64 data URL, about 107 MiB with its JSON; a larger one is refused
// before anything reads it, so no call can hold the window for minutes or take gigabytes.
inline constexpr std::size_t kMaxRequestBytes = std::size_t{112} * 1024 * 1024;

// What a call ends with: a JSON result text, or a plain error text.
struct Answer {
  bool ok = false;
  std::string text;
  friend bool operator==(const Answer&, const Answer&) = default;
};

// The one answer of a call. It may be moved to another thread; the first ok() or fail() counts
// and later ones are ignored. A reply destroyed unanswered fails the call, so no call waits for
// ever.
class Reply {
 public:
  using Sink = std::function<void(Answer)>;

  Reply() = default;
  Reply(std::string command, Sink sink);
  Reply(Reply&&) noexcept = default;
  Reply& operator=(Reply&& other) noexcept;
  ~Reply();

  void ok(std::string json);
  void fail(std::string text);
  // Holds a call that has not been answered yet (false once answered or moved from).
  bool pending() const { return state_ != nullptr; }

 private:
  void send(Answer answer);
  struct State {
    std::string command;
    Sink sink;
  };
  std::unique_ptr<State> state_;
};

class App;

struct Invocation {
  App& app;
  std::string name;
  std::string args;  // the argument object as JSON text; "{}" when the page passed none
  Reply reply;
  bool bytes = false;  // the page passed raw bytes instead of a JSON value; `args` holds them
};

enum class Handled : bool { No = false, Yes = true };

// The program's command handler. Yes: it answered, or will answer, `reply` (it may move it to
// another thread and answer there). No: the name is not one of its commands; it must leave the
// reply alone.
using CommandHandler = std::function<Handled(Invocation&)>;

// One of the framework's own commands; it answers `reply`, now or later.
using CommandFn = std::function<void(Invocation&)>;

// The framework commands that the pages of one window on one origin may call.
struct Capability {
  std::string window;  // matched exactly
  std::string origin;  // e.g. "tolvex://localhost"
  std::vector<std::string> commands;
};

// Runs on the main thread. Calls are answered one at a time in arrival order: while
// a call's reply is outstanding, later calls wait in the queue; the thread itself is never
// blocked and no nested loop runs. A call larger than kMaxRequestBytes is refused in its turn
// without being read, and after a large call the memory it took goes back to the system.
class Dispatcher {
 public:
  using Deliver = std::function<void(Answer)>;

  // Answers come back to the dispatcher's thread through app.run_on_main.
  explicit Dispatcher(App& app);
  ~Dispatcher();
  Dispatcher(const Dispatcher&) = delete;
  Dispatcher& operator=(const Dispatcher&) = delete;

  void add_framework_command(std::string name, CommandFn fn);
  void set_capabilities(std::vector<Capability> capabilities);
  void set_handler(CommandHandler handler);
  // Told the name of every call as it arrives, before it is queued (for measuring start-up).
  void set_observer(std::function<void(const std::string& name)> observer);

  // Queues a call made by a page of `window` at `origin`; `deliver` receives its one answer on
  // the dispatcher's thread.
  void submit(std::string window, std::string origin, std::string name, std::string args, Deliver deliver);
  // The same for a call whose argument is raw bytes (an ArrayBuffer or typed array on the page).
  void submit_bytes(std::string window, std::string origin, std::string name, std::string bytes,
                    Deliver deliver);

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace tolvex::framework
