// One WebSocket connection: the socket side only. It frames, authenticates and forwards; what a
// message means is the dispatch's business.
//
// A connection lives on one thread (its socket's io_context) from the upgrade to its end: the read,
// the dispatch, the press and the reply run there without a hand-off. The read side is a chain of
// reads that keeps one message at most waiting in the session (so a read is never cancelled and a
// busy connection buffers nothing more); the serving coroutine takes it and waits on a wake signal
// when there is nothing to do. Control frames stay inside the read: Beast answers a ping with its
// pong and skips a pong, before the first message as after it and between the fragments of one,
// so only data messages reach the session. The write side is one queue drained by a chain of
// writes, one in flight: every message the connection sends goes through it, in the order it was
// queued. A broadcast is taken from the subscription only when nothing else waits, so a connection
// that falls behind skips what the broadcast channel drops, while its replies are never dropped.
//
// From its first message on, a connection is kept alive by pings of its own: one silent for half
// the idle time is pinged, and one that answers nothing for the idle time is closed. The silence
// counts only while nothing sent is on its way to the client (a write in flight, or bytes its TCP
// has not acknowledged yet), so a phone on a slow link that is still taking a large message, and
// cannot answer a ping queued behind it, is not dropped; what is on its way must make progress
// within the write limit instead. While a message waits to be taken (the connection is busy, with
// a long press say) it is not the client that is silent. A new token revokes the connection's
// login: it runs no message it takes afterwards and is refused as a wrong token is, once a message
// in hand is done; from the revocation on it sends nothing but that refusal (neither what was
// queued, nor a broadcast, nor the result of the message in hand).
//
// An idle connection holds little: the WebSocket stream with its pending read, the session with
// its two timers (one of them waiting for the next look), the serving coroutine parked on its
// signal, the broadcast subscription and its login; the HTTP request and the handshake's frames are
// gone once it is authenticated.
#include "server/ws/connection.hpp"

#include <algorithm>
#include <cassert>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/websocket.hpp>

#include "server/limits/send_progress.hpp"
#include "server/press/wake_signal.hpp"
#include "server/state/state.hpp"
#include "server/ws/dispatch.hpp"

namespace tolvex::server::ws {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using press::WakeSignal;

namespace {

constexpr auto kAuthTimeout = std::chrono::seconds(10);
constexpr std::size_t kMessageMaxBeforeAuth = std::size_t{64} * 1024;
constexpr std::size_t kMessageMaxAfterAuth = std::size_t{1024} * 1024;
// A client that takes nothing of what is on its way to it for this long is dropped, so a stalled
// peer cannot hold a connection forever.
constexpr auto kWriteTimeout = std::chrono::seconds(60);
// While something is on its way, it is looked at this often at most (and at an eighth of the idle
// time when that is shorter).
constexpr auto kLongestLook = std::chrono::seconds(5);
constexpr auto kHandshakeTimeout = std::chrono::seconds(10);
// After a refusal the client has this long to answer the close frame.
constexpr auto kRefusalCloseTimeout = std::chrono::seconds(2);
constexpr auto kRefusalWriteTimeout = std::chrono::seconds(30);
// An upgrade that finds every waiting place taken, and none to take yet, holds on this long for one
// before it is refused.
constexpr auto kMaxHold = std::chrono::seconds(5);

constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

using Clock = std::chrono::steady_clock;
using Request = http::request<http::string_body>;

struct Event {
  enum class Kind : std::uint8_t { Text, Binary, Closed };
  Kind kind = Kind::Closed;
  std::string data;
};

// Where a connection is in its life. Ended may follow any phase (the client may go, or the server
// stop, at any moment); every other step is one of those may_follow() names.
enum class Phase : std::uint8_t {
  Upgrading,      // the handshake's answer goes out
  AwaitingFirst,  // silent so far, holding a waiting place, at most kAuthTimeout
  Checking,       // the first message arrived; its check waits for the address's turn
  Refusing,       // the refusal (an error, or none when the token was never judged), then the close
  Serving,        // authenticated: the greeting, then client messages, broadcasts in between; a new
                  // token revokes it, and it is refused in turn
  Ended,
};

constexpr bool may_follow(Phase from, Phase to) {
  switch (to) {
    case Phase::Upgrading:
      return false;
    case Phase::AwaitingFirst:
      return from == Phase::Upgrading;
    case Phase::Checking:
      return from == Phase::AwaitingFirst;
    case Phase::Refusing:
      return from == Phase::AwaitingFirst || from == Phase::Checking || from == Phase::Serving;
    case Phase::Serving:
      return from == Phase::Checking;
    case Phase::Ended:
      return true;
  }
  return false;
}

// Why the wait for the first message ended without one.
enum class Interrupt : std::uint8_t { None, AuthTimeout, Displaced };

// The read side: at most one read in flight; Ended once it saw the end of the connection.
enum class Reader : std::uint8_t { Idle, Reading, Ended };

// The write side: at most one write in flight, a reply (queued by a sender who waits for it) or a
// forwarded broadcast.
enum class Writer : std::uint8_t { Idle, WritingReply, WritingBroadcast };

// A client message in hand holds the broadcasts back until its replies are out, so they come first.
enum class Handling : std::uint8_t { Nothing, ClientMessage };

using Timer = asio::basic_waitable_timer<Clock, asio::wait_traits<Clock>, asio::io_context::executor_type>;

// Logged in from its authentication to its end, unless a new token revokes it first.
struct Session final : std::enable_shared_from_this<Session>, TokenHome::Login {
  Session(tcp::socket socket, std::chrono::milliseconds idle)
      : ws(std::move(socket)),
        wake(press::io_context_of(ws.get_executor())),
        watch(press::io_context_of(ws.get_executor())),
        idle_timeout(idle) {}
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  ~Session() override { log_out(); }

  websocket::stream<tcp::socket> ws;
  beast::flat_buffer buffer;        // the read in progress
  std::optional<Event> inbox;       // read and not yet taken; the next read waits for it to be taken
  WakeSignal wake;                  // the serving coroutine waits here
  std::vector<std::string> outbox;  // queued, not yet written, oldest first
  std::string in_flight;            // the message being written
  std::uint64_t replies_queued = 0;
  std::uint64_t replies_written = 0;
  // Set from the greeting on; its notify only marks a broadcast as pending.
  std::unique_ptr<BroadcastSubscriber> subscriber;
  // The looks of the keep-alive and of the write limit. Sends and messages received only note their
  // time; a look comes when a ping or the end is due, or soon after a write that did not go out at
  // once (most do: the socket takes it as the write starts), and then as often as kLongestLook while
  // anything is on its way.
  Timer watch;
  Clock::time_point watch_at = Clock::time_point::max();  // the look due; max: none
  Clock::time_point write_since{};                        // when the write in flight began
  Clock::time_point last_sent = Clock::now();             // when the last write or ping was done
  // The client's silence: since it was last heard, less the time something was on its way to it.
  Clock::time_point heard_at = Clock::now();
  Clock::duration paused{};
  Clock::time_point paused_to = heard_at;  // the end of the last pause counted
  Clock::time_point ping_sent{};           // while a ping is out
  Clock::time_point progress_at{};         // the last progress of what is on its way
  std::uint64_t acknowledged_seen = 0;     // the kernel's counts at the last look
  std::uint64_t received_seen = 0;
  std::chrono::milliseconds idle_timeout;
  Phase phase = Phase::Upgrading;
  Reader reader = Reader::Idle;
  Writer writer = Writer::Idle;
  Handling handling = Handling::Nothing;
  Interrupt interrupt = Interrupt::None;
  bool broadcast_pending = true;  // a broadcast may be waiting (set by the channel's notify)
  bool kept_alive = false;        // pinged when silent (from the first message to the refusal)
  bool pinging = false;           // a ping is being written
  bool ping_out = false;          // pinged since the client was last heard
  bool was_on_its_way = false;    // at the last look

  void to(Phase next) {
    assert(may_follow(phase, next));
    phase = next;
  }

  // On the thread that changed the token: the serving coroutine learns it on its own.
  void on_revoked() override {
    asio::post(ws.get_executor(), [weak = weak_from_this()] {
      if (auto live = weak.lock()) live->wake.notify();
    });
  }
  bool ended() const { return phase == Phase::Ended; }
  // Revoked: nothing but the refusal goes out from the moment the token changed, whatever was
  // queued or answered meanwhile.
  bool withheld() const { return revoked() && phase != Phase::Refusing; }
  // The first reason wins: a time-out after the place was taken changes nothing.
  void interrupt_first_wait(Interrupt why) {
    if (interrupt == Interrupt::None) interrupt = why;
    wake.notify();
  }

  void heard(Clock::time_point now) {
    heard_at = now;
    paused = {};
    paused_to = now;
    ping_out = false;
  }
  // Time in which something was on its way does not count as the client's silence.
  void pause(Clock::time_point from, Clock::time_point to) {
    from = std::max(from, paused_to);
    if (to > from) paused += to - from;
    paused_to = std::max(paused_to, to);
  }
  Clock::duration silence(Clock::time_point now) const { return now - heard_at - paused; }
  Clock::duration look_period() const { return std::min<Clock::duration>(idle_timeout / 8, kLongestLook); }

  // From the first message on: pinged after half the idle time of silence, and closed after the
  // whole once the ping has been out for half of it too, so a ping sent late still gets its time.
  void keep_alive() {
    kept_alive = true;
    heard(Clock::now());
    watch_by(heard_at + idle_timeout / 2);
  }

  // Makes sure a look comes by `at`.
  void watch_by(Clock::time_point at) {
    if (ended() || watch_at <= at) return;
    watch_at = at;
    // A later wait, if any, ends aborted.
    watch.expires_at(at);
    watch.async_wait([weak = weak_from_this()](beast::error_code ec) {
      auto self = weak.lock();
      if (ec || !self) return;
      self->watch_at = Clock::time_point::max();
      self->look();
    });
  }

  // The keep-alive and the write limit. What is on its way (a write in flight, or bytes the
  // kernel holds until the client's TCP acknowledges them) pauses the silence, and must make
  // progress (bytes acknowledged) at least every kWriteTimeout: so a client that takes nothing is
  // dropped by the write limit, one that takes what it is sent but answers nothing by the
  // keep-alive, and a slow reader, taking a large message bit by bit, by neither.
  void look() {
    if (ended()) return;
    const auto now = Clock::now();
    const std::optional<SendProgress> tcp = send_progress(ws.next_layer().native_handle());
    const bool writing = writer != Writer::Idle || pinging;
    const bool on_its_way = writing || (tcp && tcp->on_its_way > 0);
    if (tcp && tcp->received != received_seen) {
      received_seen = tcp->received;
      if (kept_alive) heard(now);
    }
    if (on_its_way) {
      if (!was_on_its_way) progress_at = writing ? write_since : last_sent;
      if (tcp && tcp->acknowledged != acknowledged_seen) progress_at = now;
      if (now - progress_at >= kWriteTimeout) {
        shut();
        return;
      }
      // Still held by the kernel since the last write was done.
      if (!writing) pause(last_sent, now);
    }
    if (tcp) acknowledged_seen = tcp->acknowledged;
    was_on_its_way = on_its_way;

    Clock::time_point next = Clock::time_point::max();
    if (on_its_way) next = std::min(now + look_period(), progress_at + kWriteTimeout);
    if (kept_alive) {
      // A message waits to be taken or is in hand: it is not the client that is silent.
      if (inbox || handling != Handling::Nothing) heard(now);
      if (!on_its_way) {
        const Clock::duration quiet = silence(now);
        const Clock::duration half = idle_timeout / 2;
        if (ping_out && quiet >= idle_timeout && now - ping_sent >= half) {
          shut();
          return;
        }
        if (!ping_out && quiet >= half) {
          ping(now);
          next = std::min(next, now + look_period());
        } else if (ping_out) {
          next = std::min(next, std::max(now + (idle_timeout - quiet), ping_sent + half));
        } else {
          next = std::min(next, now + (half - quiet));
        }
      }
    }
    if (next != Clock::time_point::max()) watch_by(next);
  }

  void ping(Clock::time_point now) {
    pinging = true;
    ping_out = true;
    ping_sent = now;
    ws.async_ping({}, [self = shared_from_this()](beast::error_code ec) {
      self->pinging = false;
      if (ec) {
        self->shut();
        return;
      }
      // Its answer has its time from here.
      self->ping_sent = self->last_sent = Clock::now();
    });
  }

  // Starts the next read unless one runs, a message waits or the connection ended.
  void read_next() {
    if (reader != Reader::Idle || inbox || ended()) return;
    reader = Reader::Reading;
    ws.async_read(buffer,
                  [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_read(ec); });
  }

  void on_read(beast::error_code ec) {
    reader = ec ? Reader::Ended : Reader::Idle;
    if (ec) {
      // A control frame that came first stays the first event.
      if (!inbox) inbox = Event{Event::Kind::Closed, {}};
    } else if (!inbox) {
      inbox = Event{ws.got_text() ? Event::Kind::Text : Event::Kind::Binary,
                    beast::buffers_to_string(buffer.data())};
      if (kept_alive) heard(Clock::now());
    }
    buffer.consume(buffer.size());
    wake.notify();
  }

  // The client is gone: its reader saw the end of the connection.
  bool peer_gone() const { return inbox && inbox->kind == Event::Kind::Closed; }

  // The waiting event; the next read starts at once.
  Event take() {
    Event event = std::move(*inbox);
    inbox.reset();
    read_next();
    return event;
  }

  // Queues a message; its number is reached by replies_written once it is written.
  std::uint64_t queue(std::string text) {
    outbox.push_back(std::move(text));
    const std::uint64_t number = ++replies_queued;
    write_next();
    return number;
  }

  // Drops what waits to be written; its senders learn it from withheld().
  void drop_queued() {
    if (outbox.empty()) return;
    replies_written += outbox.size();
    outbox.clear();
    wake.notify();
  }

  // Starts the next write unless one runs: the oldest queued message, or else a broadcast unless a
  // client message is in hand or the login was revoked.
  void write_next() {
    if (writer != Writer::Idle || ended()) return;
    if (withheld()) drop_queued();
    if (!outbox.empty()) {
      in_flight = std::move(outbox.front());
      outbox.erase(outbox.begin());
      start_write(Writer::WritingReply);
      return;
    }
    if (!subscriber || !broadcast_pending || handling != Handling::Nothing || revoked()) return;
    std::optional<std::string> text = subscriber->try_next();
    if (!text) {
      broadcast_pending = false;
      return;
    }
    in_flight = std::move(*text);
    start_write(Writer::WritingBroadcast);
  }

  void start_write(Writer kind) {
    writer = kind;
    const auto since = Clock::now();
    write_since = since;
    ws.text(true);
    ws.async_write(asio::buffer(in_flight),
                   [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_write(ec); });
    // A write the socket took at once has its completion queued already, ahead of this look.
    asio::post(ws.get_executor(), [weak = weak_from_this(), since] {
      auto self = weak.lock();
      if (self && self->writer != Writer::Idle && self->write_since == since)
        self->watch_by(Clock::now() + self->look_period());
    });
  }

  void on_write(beast::error_code ec) {
    const Writer done = writer;
    writer = Writer::Idle;
    last_sent = Clock::now();
    pause(write_since, last_sent);
    // An idle connection keeps no copy of its last message (assigning an empty string would keep
    // its buffer).
    std::string().swap(in_flight);
    if (ec) {
      shut();
      return;
    }
    if (done == Writer::WritingReply) {
      ++replies_written;
      wake.notify();
    }
    write_next();
  }

  void shut() {
    to(Phase::Ended);
    log_out();
    watch.cancel();
    subscriber.reset();
    outbox.clear();
    beast::error_code ignored;
    ws.next_layer().shutdown(tcp::socket::shutdown_both, ignored);
    ws.next_layer().close(ignored);
    // Last: the waiter resumes in place and finds the connection ended.
    wake.notify();
  }
};

class WsSink final : public wire::MessageSink {
 public:
  explicit WsSink(std::shared_ptr<Session> s) : s_(std::move(s)) {}

  // Returns once the message is written, or false when the connection ended before, or a new
  // token revoked its login (the message then stays unsent).
  asio::awaitable<bool> send_text(std::string text) override {
    if (s_->ended() || s_->withheld()) co_return false;
    const std::uint64_t number = s_->queue(std::move(text));
    while (s_->replies_written < number) {
      if (s_->ended()) co_return false;
      co_await s_->wake.async_wait(asio::use_awaitable);
    }
    co_return !s_->withheld();
  }

 private:
  std::shared_ptr<Session> s_;
};

// The dashboard's client count, raised after authentication and lowered on every way out (or as a
// revoked connection is refused).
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

// The first message, or nothing when the connection ends or `deadline` passes first.
asio::awaitable<std::optional<Event>> first_event(std::shared_ptr<Session> s, Clock::time_point deadline) {
  asio::steady_timer timer(s->ws.get_executor());
  timer.expires_at(deadline);
  timer.async_wait([weak = std::weak_ptr<Session>(s)](beast::error_code ec) {
    auto live = weak.lock();
    if (ec || !live) return;
    live->interrupt_first_wait(Interrupt::AuthTimeout);
  });
  // A message that arrived is taken even when the place was taken meanwhile: it was not silent.
  while (!s->inbox) {
    if (s->ended() || s->interrupt != Interrupt::None) co_return std::nullopt;
    co_await s->wake.async_wait(asio::use_awaitable);
  }
  s->to(Phase::Checking);
  s->keep_alive();
  co_return s->take();
}

// A callback for any thread that wakes the connection's coroutine on its own thread.
std::function<void()> waker(const std::shared_ptr<Session>& s) {
  return [executor = s->ws.get_executor(), weak = std::weak_ptr<Session>(s)] {
    asio::post(executor, [weak] {
      if (auto live = weak.lock()) live->wake.notify();
    });
  };
}

// The error (none for a connection whose token was never judged, so the panel keeps it), then the
// close frame without status; the close handshake gets a short time of its own.
asio::awaitable<void> send_refusal(std::shared_ptr<Session> s, std::optional<wire::WsErrorPair> error) {
  if (!s->ended()) s->to(Phase::Refusing);
  if (error) {
    WsSink sink(s);
    // Neither the error nor the close frame is checked: the connection ends either way.
    bool sent = co_await wire::send_ws_error(sink, *error);
    (void)sent;
  }
  if (!s->ended()) {
    s->kept_alive = false;
    websocket::stream_base::timeout timeouts{};
    timeouts.handshake_timeout = kRefusalCloseTimeout;
    timeouts.idle_timeout = websocket::stream_base::none();
    timeouts.keep_alive_pings = false;
    s->ws.set_option(timeouts);
    auto [ec] = co_await s->ws.async_close(websocket::close_reason{}, use_tuple);
    (void)ec;
  }
}

// A refusal before authentication: the connection stops waiting for it as the error goes out.
asio::awaitable<void> refuse(std::shared_ptr<Session> s, AuthWaiting::Place& place,
                             std::optional<wire::WsErrorPair> error) {
  place.release();
  co_await send_refusal(std::move(s), error);
}

// Waits until the attempt may be checked: first in its address's line and the address's delay
// passed. False when the connection ended first.
asio::awaitable<bool> wait_for_turn(std::shared_ptr<Session> s, AuthThrottle& throttle,
                                    const AuthThrottle::Attempt& attempt) {
  asio::steady_timer timer(s->ws.get_executor());
  for (;;) {
    if (s->ended() || s->peer_gone()) co_return false;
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

// The first message and its check, in the address's turn. True when the client is authenticated
// (and logged in); otherwise the refusal has been sent (or the connection is gone).
asio::awaitable<bool> authenticate(std::shared_ptr<Session> s, WsShared& shared, AuthWaiting::Place& place,
                                   std::uint32_t peer, Clock::time_point deadline) {
  // The first data message: control frames before it, or between its fragments, stay in the read.
  std::optional<Event> first = co_await first_event(s, deadline);
  // From its first message on, a connection is bounded by the throttle's line, not a waiting place.
  if (first) place.release();
  // A close frame first has been answered by the close handshake already: nothing may follow it.
  if (first && first->kind == Event::Kind::Closed) co_return false;
  if (!first && s->interrupt == Interrupt::Displaced) {
    co_await refuse(s, place, std::nullopt);
    co_return false;
  }
  if (!first || first->kind != Event::Kind::Text) {
    co_await refuse(s, place, wire::errors::kMissingAuth);
    co_return false;
  }
  Result<wire::WsClientAuth> auth = wire::parse_client_auth(first->data);
  if (!auth) {
    co_await refuse(s, place, wire::errors::kInvalidAuthPayload);
    co_return false;
  }
  std::optional<AuthThrottle::Attempt> attempt = shared.throttle.enter(peer, waker(s));
  if (!attempt) {
    // Too many attempts of this address wait already: closed without looking at the token, and
    // without "unauthorized", which would cost a right token its place in the panel.
    co_await refuse(s, place, std::nullopt);
    co_return false;
  }
  const bool turn = co_await wait_for_turn(s, shared.throttle, *attempt);
  if (!turn) co_return false;
  // Checked and logged in at once: a new token either came before the check, or revokes the login.
  const bool accepted = shared.state->token().admit(
      *s, [&](std::string_view in_force) { return auth_accepted(*auth, in_force); });
  shared.throttle.record(std::move(*attempt), accepted);
  if (!accepted) co_await refuse(s, place, wire::errors::kInvalidToken);
  co_return accepted;
}

// The upgrade's answer; the request goes with this frame once it is sent.
asio::awaitable<bool> accept_upgrade(std::shared_ptr<Session> s, Request request) {
  auto [ec] = co_await s->ws.async_accept(request, use_tuple);
  co_return !ec;
}

// The connection's life after the upgrade request: the handshake, authentication, then client
// messages until the connection ends, while the writer forwards the broadcasts. The serving loop
// is written here, not in a coroutine of its own, so an idle connection keeps one frame fewer.
asio::awaitable<void> run_connection(std::shared_ptr<Session> s, std::shared_ptr<WsShared> shared,
                                     AuthWaiting::Place place, std::uint32_t peer, Request request) {
  try {
    const bool upgraded = co_await accept_upgrade(s, std::move(request));
    if (!upgraded) co_return;
    s->to(Phase::AwaitingFirst);
    // The authentication time-out counts from here, the start of the connection task.
    const auto deadline = Clock::now() + kAuthTimeout;
    s->read_next();
    const bool authenticated = co_await authenticate(s, *shared, place, peer, deadline);
    if (!authenticated) {
      s->shut();
      co_return;
    }
    s->to(Phase::Serving);
    s->ws.read_message_max(kMessageMaxAfterAuth);

    ServerState& state = *shared->state;
    std::optional<ClientCount> count(std::in_place, state.runtime());
    // Subscribe before the greeting so a layout change in between is not lost; forwarded from the
    // greeting on.
    std::unique_ptr<BroadcastSubscriber> subscriber = state.events().subscribe();
    subscriber->set_notify([executor = s->ws.get_executor(), weak = std::weak_ptr<Session>(s)] {
      asio::post(executor, [weak] {
        if (auto live = weak.lock()) {
          live->broadcast_pending = true;
          live->write_next();
        }
      });
    });

    WsSink sink(s);
    // No longer waiting for authentication once the greeting goes out.
    place.release();
    const bool greeted = co_await send_greeting(state, sink);
    if (greeted && !s->ended()) {
      s->subscriber = std::move(subscriber);
      s->write_next();
    }
    // A message taken after the token changed is never run; one in hand then (a press) ends first.
    while (greeted && !s->ended() && !s->revoked()) {
      if (!s->inbox) {
        co_await s->wake.async_wait(asio::use_awaitable);
        continue;
      }
      Event event = s->take();
      if (event.kind == Event::Kind::Closed) break;
      // Binary messages are ignored.
      if (event.kind != Event::Kind::Text || s->revoked()) continue;
      s->handling = Handling::ClientMessage;
      co_await handle_client_text(shared->state, event.data, sink);
      s->handling = Handling::Nothing;
      // A broadcast held back goes before the next client message is taken: neither a client that
      // keeps sending nor a flood of broadcasts holds the other back.
      s->write_next();
    }
    if (s->revoked() && !s->ended()) {
      // Refused as a wrong token is, so the panel asks for the new one; nothing else follows the
      // token's change, neither a broadcast nor a reply.
      count.reset();
      s->subscriber.reset();
      s->drop_queued();
      co_await send_refusal(s, wire::errors::kInvalidToken);
    }
  } catch (...) {
    // A fault ends only this connection.
  }
  s->shut();
}

asio::awaitable<void> refuse_upgrade(tcp::socket socket, unsigned version) {
  try {
    beast::tcp_stream stream(std::move(socket));
    http::response<http::string_body> res{http::status::service_unavailable, version};
    res.keep_alive(false);
    res.prepare_payload();
    stream.expires_after(kRefusalWriteTimeout);
    auto [ec, n] = co_await http::async_write(stream, res, use_tuple);
    (void)ec;
    beast::error_code ignored;
    stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
  } catch (...) {
    // Nothing else to do for a refused upgrade.
  }
}

// Waits in the line for a waiting place while every one is taken and those that could be taken are
// still in their grace, or go first to holds ahead of this one: woken when a place is given back or
// the line moves, or when a grace ends. None when waiting cannot help, a newcomer that needs a place
// more took this one's turn, or the hold runs out.
asio::awaitable<std::optional<AuthWaiting::Place>> hold_for_place(AuthWaiting& waiting, std::uint32_t peer,
                                                                  FairPlaces::Evict evict) {
  auto executor = co_await asio::this_coro::executor;
  const auto deadline = Clock::now() + kMaxHold;
  auto timer = std::make_shared<asio::steady_timer>(executor);
  // Every wake is posted here and this coroutine starts its wait without a turn of the loop after
  // its look, so a wake after the look always finds the wait to cancel.
  std::optional<FairPlaces::Hold> hold =
      waiting.hold(peer, [executor, weak = std::weak_ptr<asio::steady_timer>(timer)] {
        asio::post(executor, [weak] {
          if (auto live = weak.lock()) live->cancel();
        });
      });
  if (!hold) co_return std::nullopt;
  for (;;) {
    std::optional<AuthWaiting::Place> place = waiting.enter(*hold, evict);
    if (place) co_return place;
    const auto now = Clock::now();
    if (!waiting.in_line(*hold) || now >= deadline) co_return std::nullopt;
    const auto retry = std::min(waiting.retry_at(*hold, now).value_or(deadline), deadline);
    if (retry <= now) {
      // A place came up since the try: look again, after a turn of the loop.
      co_await asio::post(executor, asio::use_awaitable);
      continue;
    }
    timer->expires_at(retry);
    auto [ec] = co_await timer->async_wait(use_tuple);
    (void)ec;  // a cancel is a wake
  }
}

// Sets the upgraded stream's options and serves the connection in a coroutine of its own.
void start_connection(std::shared_ptr<Session> s, std::shared_ptr<WsShared> shared, AuthWaiting::Place place,
                      std::uint32_t peer_ipv4, Request request) {
  websocket::stream_base::timeout timeouts{};
  timeouts.handshake_timeout = kHandshakeTimeout;
  timeouts.idle_timeout = websocket::stream_base::none();
  timeouts.keep_alive_pings = false;
  s->ws.set_option(timeouts);
  s->ws.set_option(websocket::stream_base::decorator(
      [](websocket::response_type& res) { res.set(http::field::access_control_allow_origin, "*"); }));
  // Every message leaves as one frame, so no part of it waits behind another.
  s->ws.auto_fragment(false);
  // A ping or a pong is an answer too (Beast answers the pings itself).
  Session* raw = s.get();
  s->ws.control_callback([raw](websocket::frame_type kind, beast::string_view) {
    if (kind != websocket::frame_type::close) raw->heard(Clock::now());
  });
  s->ws.read_message_max(kMessageMaxBeforeAuth);
  auto executor = s->ws.get_executor();
  asio::co_spawn(
      executor,
      run_connection(std::move(s), std::move(shared), std::move(place), peer_ipv4, std::move(request)),
      asio::detached);
}

// For an upgrade that found no waiting place at once: holds on for one, then the connection; a 503
// when none comes.
asio::awaitable<void> admit_later(std::shared_ptr<Session> s, std::shared_ptr<WsShared> shared,
                                  FairPlaces::Evict evict, std::uint32_t peer_ipv4, Request request) {
  try {
    std::optional<AuthWaiting::Place> place = co_await hold_for_place(shared->waiting, peer_ipv4, evict);
    if (!place) {
      co_await refuse_upgrade(std::move(s->ws.next_layer()), request.version());
      co_return;
    }
    start_connection(std::move(s), std::move(shared), std::move(*place), peer_ipv4, std::move(request));
  } catch (...) {
    // A fault ends only this upgrade.
  }
}

}  // namespace

void ws_upgrade(tcp::socket socket, Request request, std::shared_ptr<WsShared> shared,
                std::uint32_t peer_ipv4) {
  auto executor = socket.get_executor();
  auto s = std::make_shared<Session>(std::move(socket), shared->idle_timeout);
  // Told on the newcomer's thread; the connection learns it on its own.
  FairPlaces::Evict evict = [executor, weak = std::weak_ptr<Session>(s)] {
    asio::post(executor, [weak] {
      if (auto live = weak.lock()) live->interrupt_first_wait(Interrupt::Displaced);
    });
  };
  if (std::optional<AuthWaiting::Place> place = shared->waiting.enter(peer_ipv4, evict)) {
    start_connection(std::move(s), std::move(shared), std::move(*place), peer_ipv4, std::move(request));
    return;
  }
  asio::co_spawn(
      executor, admit_later(std::move(s), std::move(shared), std::move(evict), peer_ipv4, std::move(request)),
      asio::detached);
}

}  // namespace tolvex::server::ws
