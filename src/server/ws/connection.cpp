// One WebSocket connection: the socket side only. It frames, authenticates and forwards; what a
// message means is the dispatch's business.
//
// One reader coroutine always owns the WebSocket read side and hands each message to the serving
// coroutine through a small inbox, so a read is never cancelled; the serving coroutine does every
// write, so at most one write is in flight. The two hand each other their turn through strand-local
// signals that resume the waiter in place, so a message does not hop to another pool thread.
#include "server/ws/connection.hpp"

#include <chrono>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/execution_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/query.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/websocket.hpp>

#include "server/state.hpp"

namespace tolvex::server::ws {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;

namespace {

constexpr auto kAuthTimeout = std::chrono::seconds(10);
constexpr std::size_t kMessageMaxBeforeAuth = 64 * 1024;
constexpr std::size_t kMessageMaxAfterAuth = 1024 * 1024;
// A client that takes nothing for this long is dropped, so a stalled peer cannot hold a
// connection forever.
constexpr auto kWriteTimeout = std::chrono::seconds(60);
constexpr auto kHandshakeTimeout = std::chrono::seconds(10);

constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

struct Event {
  enum class Kind : std::uint8_t { Text, Binary, Control, Closed };
  Kind kind = Kind::Closed;
  std::string data;
};

class StrandSignal;

// A parked coroutine's completion handler, type-erased and move-only.
struct Waiter {
  virtual ~Waiter() = default;
  virtual void resume() = 0;
};

template <typename Handler>
struct WaiterFor final : Waiter {
  explicit WaiterFor(Handler h) : handler(std::move(h)) {}
  void resume() override { std::move(handler)(); }
  Handler handler;
};

// Owns, per io_context, the list of signals, so that a coroutine still parked in one when the
// io_context goes away is destroyed with it (as a pending timer wait would be) instead of keeping
// its session alive forever.
class SignalRegistry final : public asio::execution_context::service {
 public:
  using key_type = SignalRegistry;
  inline static asio::execution_context::id id;

  explicit SignalRegistry(asio::execution_context& context) : asio::execution_context::service(context) {}

  void add(StrandSignal* signal) {
    std::lock_guard lock(mutex_);
    signals_.push_back(signal);
  }
  void remove(StrandSignal* signal) {
    std::lock_guard lock(mutex_);
    std::erase(signals_, signal);
  }

 private:
  void shutdown() override;

  std::mutex mutex_;
  std::vector<StrandSignal*> signals_;
};

// Lets one coroutine on a strand wait until another party on the same strand calls notify().
// A notify with nobody waiting is lost: waiters check their condition before waiting. The waiter
// is resumed through dispatch, so inline when notify() already runs on the strand.
class StrandSignal {
 public:
  explicit StrandSignal(const asio::any_io_executor& executor)
      : executor_(executor),
        registry_(&asio::use_service<SignalRegistry>(asio::query(executor, asio::execution::context))) {
    registry_->add(this);
  }
  StrandSignal(const StrandSignal&) = delete;
  StrandSignal& operator=(const StrandSignal&) = delete;
  ~StrandSignal() { registry_->remove(this); }

  template <typename Token>
  auto async_wait(Token&& token) {
    return asio::async_initiate<Token, void()>(
        [this](auto handler) {
          waiter_ = std::make_unique<WaiterFor<decltype(handler)>>(std::move(handler));
        },
        token);
  }

  void notify() {
    if (!waiter_) return;
    // Taken out first: the resumed coroutine may wait here again before dispatch returns.
    std::unique_ptr<Waiter> waiter = std::move(waiter_);
    asio::dispatch(executor_, [waiter = std::move(waiter)] { waiter->resume(); });
  }

  // Resumes the waiter later, through the strand's queue: for callers inside a Beast operation,
  // where the waiter must not start its own operation on the stream re-entrantly.
  void notify_later() {
    if (!waiter_) return;
    std::unique_ptr<Waiter> waiter = std::move(waiter_);
    asio::post(executor_, [waiter = std::move(waiter)] { waiter->resume(); });
  }

  // Only for the registry's shutdown, when no thread runs the io_context any more.
  std::unique_ptr<Waiter> release() { return std::move(waiter_); }

 private:
  asio::any_io_executor executor_;
  SignalRegistry* registry_;
  std::unique_ptr<Waiter> waiter_;
};

void SignalRegistry::shutdown() {
  std::vector<std::unique_ptr<Waiter>> parked;
  {
    std::lock_guard lock(mutex_);
    for (StrandSignal* signal : signals_) parked.push_back(signal->release());
  }
  // Destroying a parked coroutine may destroy its session and so unregister signals.
  parked.clear();
}

struct Session {
  explicit Session(beast::tcp_stream stream)
      : ws(std::move(stream)), wake(ws.get_executor()), space(ws.get_executor()) {}

  websocket::stream<beast::tcp_stream> ws;
  std::deque<Event> inbox;
  StrandSignal wake;   // the serving coroutine waits here
  StrandSignal space;  // the reader waits here until its message was taken
  bool authenticating = true;
  bool auth_expired = false;
  bool stopping = false;
  bool broadcast_pending = true;  // a broadcast may be waiting (set by the channel's notify)

  void push(Event event) {
    inbox.push_back(std::move(event));
    wake.notify();
  }

  // push() for the control callback, which runs inside Beast's read operation.
  void push_from_read(Event event) {
    inbox.push_back(std::move(event));
    wake.notify_later();
  }

  Event pop() {
    Event event = std::move(inbox.front());
    inbox.pop_front();
    space.notify();
    return event;
  }

  void shut() {
    stopping = true;
    space.notify();
    wake.notify();
    beast::error_code ignored;
    beast::get_lowest_layer(ws).socket().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    beast::get_lowest_layer(ws).socket().close(ignored);
  }
};

// Reads until the connection ends, one message at a time; waits for its message to be taken
// before reading the next, so a busy connection does not buffer without bound.
asio::awaitable<void> read_loop(std::shared_ptr<Session> s) {
  try {
    while (!s->stopping) {
      beast::flat_buffer buffer;
      auto [ec, n] = co_await s->ws.async_read(buffer, use_tuple);
      if (ec) {
        s->push({Event::Kind::Closed, {}});
        co_return;
      }
      s->push({s->ws.got_text() ? Event::Kind::Text : Event::Kind::Binary,
               beast::buffers_to_string(buffer.data())});
      while (!s->inbox.empty() && !s->stopping) {
        co_await s->space.async_wait(asio::use_awaitable);
      }
    }
  } catch (...) {
    s->push({Event::Kind::Closed, {}});
  }
}

class WsSink final : public MessageSink {
 public:
  explicit WsSink(std::shared_ptr<Session> s) : s_(std::move(s)) {}

  asio::awaitable<bool> send_text(std::string text) override {
    if (s_->stopping) co_return false;
    asio::steady_timer guard(s_->ws.get_executor());
    guard.expires_after(kWriteTimeout);
    guard.async_wait([s = s_](beast::error_code ec) {
      if (!ec) s->shut();
    });
    s_->ws.text(true);
    auto [ec, n] = co_await s_->ws.async_write(asio::buffer(text), use_tuple);
    guard.cancel();
    co_return !ec;
  }

 private:
  std::shared_ptr<Session> s_;
};

// Counts a connection as authenticating from the upgrade until authentication ends.
class AwaitingAuthSlot {
 public:
  explicit AwaitingAuthSlot(std::atomic<int>& count) : count_(&count) {}
  AwaitingAuthSlot(const AwaitingAuthSlot&) = delete;
  AwaitingAuthSlot& operator=(const AwaitingAuthSlot&) = delete;
  ~AwaitingAuthSlot() { release(); }
  void release() {
    if (count_) count_->fetch_sub(1);
    count_ = nullptr;
  }

 private:
  std::atomic<int>* count_;
};

// The dashboard's client count, raised after authentication and lowered on every way out.
class ClientCount {
 public:
  explicit ClientCount(std::shared_ptr<RuntimeState> runtime) : runtime_(std::move(runtime)) {
    runtime_->websocket_client_count.fetch_add(1);
  }
  ClientCount(const ClientCount&) = delete;
  ClientCount& operator=(const ClientCount&) = delete;
  ~ClientCount() { runtime_->websocket_client_count.fetch_sub(1); }

 private:
  std::shared_ptr<RuntimeState> runtime_;
};

bool coin_flip() {
  thread_local std::mt19937 gen{std::random_device{}()};
  return (gen() & 1u) != 0;
}

// The first message, or nothing when the connection ends or `deadline` passes first.
asio::awaitable<std::optional<Event>> first_event(std::shared_ptr<Session> s,
                                                  asio::steady_timer::time_point deadline) {
  asio::steady_timer timer(s->ws.get_executor());
  timer.expires_at(deadline);
  timer.async_wait([weak = std::weak_ptr<Session>(s)](beast::error_code ec) {
    auto live = weak.lock();
    if (ec || !live) return;
    live->auth_expired = true;
    live->wake.notify();
  });
  while (s->inbox.empty()) {
    if (s->stopping || s->auth_expired) co_return std::nullopt;
    co_await s->wake.async_wait(asio::use_awaitable);
  }
  co_return s->pop();
}

asio::awaitable<void> refuse(std::shared_ptr<Session> s, WsErrorPair error) {
  WsSink sink(s);
  // Neither the error nor the close frame is checked: the connection ends either way.
  bool sent = co_await send_ws_error(sink, error);
  (void)sent;
  if (!s->stopping) {
    auto [ec] = co_await s->ws.async_close(websocket::close_reason{}, use_tuple);
    (void)ec;
  }
}

asio::awaitable<void> serve(std::shared_ptr<Session> s, std::shared_ptr<WsShared> shared, std::uint32_t peer,
                            AwaitingAuthSlot& awaiting, asio::steady_timer::time_point deadline) {
  ServerState& state = *shared->state;

  std::optional<Event> first = co_await first_event(s, deadline);
  // A close frame first has been answered by the close handshake already: nothing may follow it.
  if (first && first->kind == Event::Kind::Closed) co_return;
  if (!first || first->kind != Event::Kind::Text) {
    co_await refuse(s, errors::kMissingAuth);
    co_return;
  }
  switch (check_auth(first->data, state.current_token())) {
    case AuthOutcome::InvalidPayload:
      co_await refuse(s, errors::kInvalidAuthPayload);
      co_return;
    case AuthOutcome::InvalidToken: {
      auto delay = shared->throttle.record_failure(peer);
      if (delay.count() > 0) {
        asio::steady_timer timer(s->ws.get_executor());
        timer.expires_after(delay);
        co_await timer.async_wait(use_tuple);
      }
      co_await refuse(s, errors::kInvalidToken);
      co_return;
    }
    case AuthOutcome::Accepted:
      break;
  }
  shared->throttle.record_success(peer);
  s->authenticating = false;
  s->ws.read_message_max(kMessageMaxAfterAuth);
  awaiting.release();

  ClientCount count(shared->state->runtime);
  // Subscribe before the greeting so a layout change in between is not lost.
  std::unique_ptr<BroadcastSubscriber> subscriber = state.events->subscribe();
  auto executor = s->ws.get_executor();
  std::weak_ptr<Session> weak = s;
  subscriber->set_notify([executor, weak] {
    asio::post(executor, [weak] {
      if (auto live = weak.lock()) {
        live->broadcast_pending = true;
        live->wake.notify();
      }
    });
  });

  WsSink sink(s);
  bool greeted = co_await send_greeting(state, sink);
  if (!greeted) co_return;

  for (;;) {
    if (s->stopping) co_return;
    bool client_ready = !s->inbox.empty();
    bool take_broadcast = s->broadcast_pending && (!client_ready || coin_flip());
    if (take_broadcast) {
      if (std::optional<std::string> text = subscriber->try_next()) {
        bool forwarded = co_await sink.send_text(std::move(*text));
        if (!forwarded) co_return;
        continue;
      }
      s->broadcast_pending = false;
    }
    if (!client_ready) {
      co_await s->wake.async_wait(asio::use_awaitable);
      continue;
    }
    Event event = s->pop();
    switch (event.kind) {
      case Event::Kind::Text:
        co_await handle_client_text(shared->state, event.data, sink);
        break;
      case Event::Kind::Binary:
      case Event::Kind::Control:
        break;  // pongs and binary messages are ignored; Beast answers pings
      case Event::Kind::Closed:
        co_return;
    }
  }
}

asio::awaitable<void> write_plain(beast::tcp_stream& stream, unsigned version, http::status status) {
  http::response<http::string_body> res{status, version};
  res.keep_alive(false);
  res.prepare_payload();
  stream.expires_after(std::chrono::seconds(30));
  auto [ec, n] = co_await http::async_write(stream, res, use_tuple);
  (void)ec;
  beast::error_code ignored;
  stream.socket().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
}

}  // namespace

asio::awaitable<void> ws_upgrade(beast::tcp_stream stream, http::request<http::string_body> request,
                                 std::shared_ptr<WsShared> shared, std::uint32_t peer_ipv4) {
  try {
    if (shared->awaiting_auth.fetch_add(1) >= kMaxAwaitingAuth) {
      shared->awaiting_auth.fetch_sub(1);
      co_await write_plain(stream, request.version(), http::status::service_unavailable);
      co_return;
    }
    AwaitingAuthSlot awaiting(shared->awaiting_auth);

    auto s = std::make_shared<Session>(std::move(stream));
    beast::get_lowest_layer(s->ws).expires_never();
    websocket::stream_base::timeout timeouts{};
    timeouts.handshake_timeout = kHandshakeTimeout;
    timeouts.idle_timeout = websocket::stream_base::none();
    timeouts.keep_alive_pings = false;
    s->ws.set_option(timeouts);
    s->ws.set_option(websocket::stream_base::decorator(
        [](websocket::response_type& res) { res.set(http::field::access_control_allow_origin, "*"); }));
    s->ws.read_message_max(kMessageMaxBeforeAuth);
    // Beast answers pings itself; while authenticating, any control frame still counts as a first
    // message that is not text.
    Session* raw = s.get();
    s->ws.control_callback([raw](websocket::frame_type kind, beast::string_view) {
      if (raw->authenticating && kind != websocket::frame_type::close)
        raw->push_from_read({Event::Kind::Control, {}});
    });

    auto [ec] = co_await s->ws.async_accept(request, use_tuple);
    if (ec) co_return;

    // The authentication time-out counts from here, the start of the connection task.
    auto deadline = asio::steady_timer::clock_type::now() + kAuthTimeout;
    asio::co_spawn(s->ws.get_executor(), read_loop(s), asio::detached);
    try {
      co_await serve(s, shared, peer_ipv4, awaiting, deadline);
    } catch (...) {
      // A fault ends only this connection.
    }
    s->shut();
  } catch (...) {
  }
}

}  // namespace tolvex::server::ws
