// TEMPORARY: see stand_in.hpp.
#include "app/stand_in.hpp"

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include "desktop/startup.hpp"
#include "json/parser.hpp"
#include "server/http/server.hpp"
#include "util/file.hpp"

namespace tolvex::app {

namespace {

// The first match wins when a key is repeated. The pointer leads into `object`, so it is good only
// while that tree lives.
const json::Node* member(const json::Node& object, std::string_view key) {
  for (const auto& m : object.members)
    if (m.key == key) return &m.value;
  return nullptr;
}

}  // namespace

Status stand_in_setup(framework::App& app) {
  auto lan = desktop::start_lan_side();
  // A failure here ends the setup before anything is managed, printed or served.
  if (!lan) return fail(std::move(lan).error());
  auto started = std::make_shared<desktop::LanStartup>(std::move(lan).value());
  app.manage(started);
  print_line(desktop::local_url_line(started->local_url));
  // A bind failure is printed by the server; the window goes on without it.
  (void)server::run_server(app.runtime(), started->state, std::nullopt, started->paths.media);
  return {};
}

framework::Handled stand_in_handler(framework::Invocation& inv) {
  static std::atomic<bool> first{true};
  // The exchange yields true to one caller only, even when commands arrive on several threads.
  if (first.exchange(false)) print_line("stand-in: first command " + inv.name);
  // Text that does not parse is no error: "echo" returns it raw, "fail" uses its default text and
  // "reply_later" waits 0 ms.
  auto args = json::parse_text(inv.args);
  if (inv.name == "echo") {
    inv.reply.ok(inv.args);
  } else if (inv.name == "fail") {
    const json::Node* message = args ? member(*args, "message") : nullptr;
    inv.reply.fail(message && message->is_string() ? message->text : "stand-in failure");
  } else if (inv.name == "throw") {
    throw std::runtime_error("stand-in fault");
  } else if (inv.name == "reply_later") {
    const json::Node* delay = args ? member(*args, "delayMs") : nullptr;
    auto ms = delay && delay->kind == json::Kind::Integer ? delay->magnitude : 0;
    auto timer =
        std::make_shared<boost::asio::steady_timer>(inv.app.runtime(), std::chrono::milliseconds(ms));
    // The handler holds its own timer, since destroying the timer would cancel the wait. It also
    // owns the reply and a copy of the arguments, which must outlast this call. The error code is
    // ignored, so a cancelled wait answers too.
    timer->async_wait(
        [timer, reply = std::move(inv.reply), text = inv.args](auto) mutable { reply.ok(text); });
  } else {
    return framework::Handled::No;
  }
  return framework::Handled::Yes;
}

}  // namespace tolvex::app
