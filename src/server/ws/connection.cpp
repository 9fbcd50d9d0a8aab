// One WebSocket connection: the socket side only. It frames, authenticates and forwards; what a
// message means is the dispatch's business.
//
// One reader coroutine always owns the WebSocket read side and hands each message to the serving
// coroutine through a small inbox, so a read is never cancelled; the serving coroutine does every
// write, so at most one write is in flight. The two hand each other their turn through strand
// signals that resume the waiter in place, so a message does not hop to another pool thread.
#include "server/ws/connection.hpp"

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/websocket.hpp>

#include "server/state/state.hpp"
#include "server/ws/dispatch.hpp"
#include "server/ws/strand_signal.hpp"

namespace tolvex::server::ws {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;

namespace {

constexpr auto kAuthTimeout = std::chrono::seconds(10);
constexpr std::size_t kMessageMaxBeforeAuth = std::size_t{64} * 1024;
constexpr std::size_t kMessageMaxAfterAuth = std::size_t{1024} * 1024;
// A client that takes nothing for this long is dropped, so a stalled peer cannot hold a
// connection forever.
constexpr auto kWriteTimeout = std::chrono::seconds(60);
constexpr auto kHandshakeTimeout = std::chrono::seconds(10);
// After a refusal the client has this long to answer the close frame.
constexpr auto kRefusalCloseTimeout = std::chrono::seconds(2);

constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

struct Event {
  enum class Kind : std::uint8_t { Text, Binary, Control, Closed };
  Kind kind = Kind::Closed;
  std::string data;
};

struct Session {
  explicit Session(beast::tcp_stream stream)
      : ws(std::move(stream)), wake(ws.get_executor()), space(ws.get_executor()) {}

  websocket::stream<beast::tcp_stream> ws;
  std::deque<Event> inbox;
  StrandSignal wake;           // the serving coroutine waits here
  StrandSignal space;          // the reader waits here until its message was taken
  bool awaiting_first = true;  // until the first message was taken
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

  // The client is gone: its reader saw the end of the connection.
  bool peer_gone() const { return !inbox.empty() && inbox.back().kind == Event::Kind::Closed; }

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

// The dashboard's client count, raised after authentication and lowered on every way out.
class ClientCount {
 public:
  explicit ClientCount(RuntimeState& runtime) : runtime_(&runtime) {
    runtime_->websocket_client_count.fetch_add(1);
  }
  ClientCount(const ClientCount&) = delete;
  ClientCount& operator=(const ClientCount&) = delete;
  ~ClientCount() { runtime_->websocket_client_count.fetch_sub(1); }

 private:
  RuntimeState* runtime_;
};

// When a client message and a broadcast are both ready, either goes first with equal chance, drawn
// anew each time: a client that keeps sending cannot hold back the broadcasts, nor a flood of
// broadcasts the client's own requests.
bool broadcast_goes_first(bool client_ready, bool broadcast_pending) {
  if (!broadcast_pending) return false;
  if (!client_ready) return true;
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
  // Later control frames are Beast's business alone (they would pile up while an attempt waits).
  s->awaiting_first = false;
  co_return s->pop();
}

// A callback for any thread that wakes the connection's coroutine on its own strand.
std::function<void()> waker(const std::shared_ptr<Session>& s) {
  return [executor = s->ws.get_executor(), weak = std::weak_ptr<Session>(s)] {
    asio::post(executor, [weak] {
      if (auto live = weak.lock()) live->wake.notify();
    });
  };
}

// The error, then the close frame without status. The connection stops waiting for authentication
// as the error goes out, and the close handshake gets a short time of its own.
asio::awaitable<void> refuse(std::shared_ptr<Session> s, AuthWaiting::Place& place, WsErrorPair error) {
  place.release();
  WsSink sink(s);
  // Neither the error nor the close frame is checked: the connection ends either way.
  bool sent = co_await send_ws_error(sink, error);
  (void)sent;
  if (!s->stopping) {
    websocket::stream_base::timeout timeouts{};
    timeouts.handshake_timeout = kRefusalCloseTimeout;
    timeouts.idle_timeout = websocket::stream_base::none();
    timeouts.keep_alive_pings = false;
    s->ws.set_option(timeouts);
    auto [ec] = co_await s->ws.async_close(websocket::close_reason{}, use_tuple);
    (void)ec;
  }
}

// Waits until the attempt may be checked: first in its address's line and the address's delay
// passed. False when the connection ended first.
asio::awaitable<bool> wait_for_turn(std::shared_ptr<Session> s, AuthThrottle& throttle,
                                    const AuthThrottle::Attempt& attempt) {
  asio::steady_timer timer(s->ws.get_executor());
  for (;;) {
    if (s->stopping || s->peer_gone()) co_return false;
    std::optional<AuthThrottle::Clock::duration> wait = throttle.wait_before_check(attempt);
    if (wait && *wait <= AuthThrottle::Clock::duration::zero()) co_return true;
    if (wait) {
      timer.expires_after(*wait);
      timer.async_wait([weak = std::weak_ptr<Session>(s)](beast::error_code ec) {
        auto live = weak.lock();
        if (!ec && live) live->wake.notify();
      });
    }
    // Woken by the timer, by the throttle when the attempts ahead have left, or by the reader.
    co_await s->wake.async_wait(asio::use_awaitable);
  }
}

// The first message and its check, in the address's turn. True when the client is authenticated;
// otherwise the refusal has been sent (or the connection is gone).
asio::awaitable<bool> authenticate(std::shared_ptr<Session> s, WsShared& shared, AuthWaiting::Place& place,
                                   std::uint32_t peer, asio::steady_timer::time_point deadline) {
  std::optional<Event> first = co_await first_event(s, deadline);
  // A close frame first has been answered by the close handshake already: nothing may follow it.
  if (first && first->kind == Event::Kind::Closed) co_return false;
  if (!first || first->kind != Event::Kind::Text) {
    co_await refuse(s, place, errors::kMissingAuth);
    co_return false;
  }
  Result<WsClientAuth> auth = parse_client_auth(first->data);
  if (!auth) {
    co_await refuse(s, place, errors::kInvalidAuthPayload);
    co_return false;
  }
  std::optional<AuthThrottle::Attempt> attempt = shared.throttle.enter(peer, waker(s));
  if (!attempt) {
    // Too many attempts of this address wait already: refused without looking at the token.
    co_await refuse(s, place, errors::kInvalidToken);
    co_return false;
  }
  const bool turn = co_await wait_for_turn(s, shared.throttle, *attempt);
  if (!turn) co_return false;
  const bool accepted = auth_accepted(*auth, shared.state->current_token());
  shared.throttle.record(std::move(*attempt), accepted);
  if (!accepted) {
    co_await refuse(s, place, errors::kInvalidToken);
    co_return false;
  }
  co_return true;
}

// After authentication: the greeting, then client messages and broadcasts in turn until the
// connection ends.
asio::awaitable<void> pump(std::shared_ptr<Session> s, std::shared_ptr<ServerState> state,
                           AuthWaiting::Place& place) {
  ClientCount count(state->runtime());
  // Subscribe before the greeting so a layout change in between is not lost.
  std::unique_ptr<BroadcastSubscriber> subscriber = state->events().subscribe();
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
  // No longer waiting for authentication once the greeting goes out.
  place.release();
  bool greeted = co_await send_greeting(*state, sink);
  if (!greeted) co_return;

  for (;;) {
    if (s->stopping) co_return;
    const bool client_ready = !s->inbox.empty();
    if (broadcast_goes_first(client_ready, s->broadcast_pending)) {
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
        co_await handle_client_text(state, event.data, sink);
        break;
      case Event::Kind::Binary:
      case Event::Kind::Control:
        break;  // pongs and binary messages are ignored; Beast answers pings
      case Event::Kind::Closed:
        co_return;
    }
  }
}

// The connection's life after the upgrade: authentication, then the message pump.
asio::awaitable<void> serve(std::shared_ptr<Session> s, WsShared& shared, AuthWaiting::Place& place,
                            std::uint32_t peer, asio::steady_timer::time_point deadline) {
  bool authenticated = co_await authenticate(s, shared, place, peer, deadline);
  if (!authenticated) co_return;
  s->ws.read_message_max(kMessageMaxAfterAuth);
  co_await pump(s, shared.state, place);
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
  std::optional<AuthWaiting::Place> place = shared->waiting.enter(peer_ipv4);
  if (!place) {
    co_await write_plain(stream, request.version(), http::status::service_unavailable);
    co_return;
  }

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
  // Beast answers pings itself; a control frame before any message still counts as a first message
  // that is not text.
  Session* raw = s.get();
  s->ws.control_callback([raw](websocket::frame_type kind, beast::string_view) {
    if (raw->awaiting_first && kind != websocket::frame_type::close)
      raw->push_from_read({Event::Kind::Control, {}});
  });

  auto [ec] = co_await s->ws.async_accept(request, use_tuple);
  if (ec) co_return;

  // The authentication time-out counts from here, the start of the connection task.
  auto deadline = asio::steady_timer::clock_type::now() + kAuthTimeout;
  asio::co_spawn(s->ws.get_executor(), read_loop(s), asio::detached);
  try {
    co_await serve(s, *shared, *place, peer_ipv4, deadline);
  } catch (...) {
    // A fault ends only this connection; the reader is still woken and the socket closed below.
  }
  s->shut();
}

}  // namespace tolvex::server::ws
