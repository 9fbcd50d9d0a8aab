/*
 * Answers calls one at a time: submit() and submit_bytes() hand a call to Impl::add(), pump()
 * takes the oldest when none is outstanding, and start() runs it with a Reply. The Reply's sink
 * posts the answer through App::run_on_main, and that task delivers it, clears `busy` and pumps
 * again. The queue and `busy` have no lock, so calls must be submitted on the main thread, while a
 * Reply may be answered from another.
 */
#include "framework/commands.hpp"

#include <malloc.h>

#include <algorithm>
#include <deque>
#include <exception>
#include <map>

#include "framework/app.hpp"

namespace tolvex::framework {

namespace {

// After a call this large, the freed memory of its parse goes back to the system at once instead of
// staying with the allocator.
constexpr std::size_t kTrimAfterBytes = std::size_t{1024} * 1024;

// The page script words its own refusal the same way; change both together.
std::string too_large_text(const std::string& name, std::size_t size) {
  return "Command " + name + " refused: its request of " + std::to_string(size) +
         " bytes is larger than the limit of " + std::to_string(kMaxRequestBytes) + " bytes";
}

}  // namespace

Reply::Reply(std::string command, Sink sink)
    : state_(std::make_unique<State>(State{std::move(command), std::move(sink)})) {}

// Overwriting a pending reply fails its call first, so that call does not hold up the queue. The
// self-check keeps a self-move from failing its own call.
Reply& Reply::operator=(Reply&& other) noexcept {
  if (this != &other) {
    if (pending()) send({false, "Command " + state_->command + " ended without an answer"});
    state_ = std::move(other.state_);
  }
  return *this;
}

Reply::~Reply() {
  if (pending()) send({false, "Command " + state_->command + " ended without an answer"});
}

void Reply::ok(std::string json) {
  send({true, std::move(json)});
}

void Reply::fail(std::string text) {
  send({false, std::move(text)});
}

void Reply::send(Answer answer) {
  if (!state_) return;
  // Taken out before the sink runs, so pending() is already false inside it and a second answer
  // finds nothing to send.
  auto state = std::move(state_);
  state->sink(std::move(answer));
}

struct Dispatcher::Impl : std::enable_shared_from_this<Impl> {
  struct Call {
    std::string window, origin, name, args;
    Deliver deliver;
    bool bytes = false;
    // Kept because add() empties the args of an oversized call, while its refusal still names the
    // size.
    std::size_t size = 0;  // of the request as it came
  };

  explicit Impl(App& a) : app(a) {}

  // One Capability must match window, origin and name together; an empty list allows no framework
  // command.
  bool allowed(const Call& call) const {
    return std::any_of(capabilities.begin(), capabilities.end(), [&](const Capability& c) {
      return c.window == call.window && c.origin == call.origin &&
             std::find(c.commands.begin(), c.commands.end(), call.name) != c.commands.end();
    });
  }

  void add(Call call) {
    if (observer) observer(call.name);
    // Exactly 112 MiB (117440512 bytes) still passes; one byte more is refused.
    call.size = call.args.size();
    // Too large to be read: only its refusal waits for its turn.
    if (call.size > kMaxRequestBytes) std::string().swap(call.args);
    queue.push_back(std::move(call));
    pump();
  }

  void pump() {
    while (!busy && !queue.empty()) {
      Call call = std::move(queue.front());
      queue.pop_front();
      busy = true;
      start(std::move(call));
    }
  }

  // The answer always comes back through `post`, so a reply given inside the command is
  // delivered after the command returned, and the queue moves on without recursion.
  void start(Call call) {
    std::weak_ptr<Impl> weak = weak_from_this();
    App* target = &app;
    Deliver deliver = std::move(call.deliver);
    const bool large = call.size > kTrimAfterBytes;
    // Empty raw bytes are a real argument and stay empty.
    if (call.args.empty() && !call.bytes) call.args = "{}";
    Invocation inv{app, call.name, std::move(call.args),
                   Reply(call.name,
                         [weak, target, deliver, large](Answer answer) {
                           target->run_on_main([weak, deliver, large, answer = std::move(answer)] {
                             deliver(answer);
                             if (large) ::malloc_trim(0);
                             // The answer is delivered even if the dispatcher is gone; only the
                             // queue needs it.
                             if (auto self = weak.lock()) {
                               self->busy = false;
                               self->pump();
                             }
                           });
                         }),
                   call.bytes};
    // If the command answered or moved its reply away before throwing, the fail() calls below do
    // nothing, and a moved reply still owes the answer.
    try {
      if (call.size > kMaxRequestBytes) {
        inv.reply.fail(too_large_text(call.name, call.size));
      } else if (auto it = framework_commands.find(call.name); it != framework_commands.end()) {
        if (allowed(call))
          it->second(inv);
        else
          inv.reply.fail("Command " + call.name + " not allowed on window \"" + call.window + "\"");
      } else if (!handler || (handler(inv) == Handled::No && inv.reply.pending())) {
        // After a Yes, a reply left unanswered in `inv` fails the call when `inv` is destroyed.
        inv.reply.fail("Command " + call.name + " not found");
      }
    } catch (const std::exception& e) {
      inv.reply.fail("Command " + call.name + " failed: " + e.what());
    } catch (...) {
      inv.reply.fail("Command " + call.name + " failed");
    }
  }

  App& app;
  std::map<std::string, CommandFn, std::less<>> framework_commands;
  std::vector<Capability> capabilities;
  CommandHandler handler;
  std::function<void(const std::string&)> observer;
  std::deque<Call> queue;
  // Stays true until the posted answer has been delivered, not just while the command runs.
  bool busy = false;
};

Dispatcher::Dispatcher(App& app) : impl_(std::make_shared<Impl>(app)) {}
Dispatcher::~Dispatcher() = default;

void Dispatcher::add_framework_command(std::string name, CommandFn fn) {
  impl_->framework_commands[std::move(name)] = std::move(fn);
}

void Dispatcher::set_capabilities(std::vector<Capability> capabilities) {
  impl_->capabilities = std::move(capabilities);
}

void Dispatcher::set_handler(CommandHandler handler) {
  impl_->handler = std::move(handler);
}

void Dispatcher::set_observer(std::function<void(const std::string& name)> observer) {
  impl_->observer = std::move(observer);
}

void Dispatcher::submit(std::string window, std::string origin, std::string name, std::string args,
                        Deliver deliver) {
  impl_->add({std::move(window), std::move(origin), std::move(name), std::move(args), std::move(deliver)});
}

void Dispatcher::submit_bytes(std::string window, std::string origin, std::string name, std::string bytes,
                              Deliver deliver) {
  // Call is filled by position: four strings, the deliver function, then the bytes flag.
  // Exchanging two of the strings would still compile.
  impl_->add(
      {std::move(window), std::move(origin), std::move(name), std::move(bytes), std::move(deliver), true});
}

}  // namespace tolvex::framework
