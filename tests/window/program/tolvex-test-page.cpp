// The program as `tolvex` runs it (plugins, the real setup step, the desktop commands) over the
// window tests' page instead of the web application, with a few test commands in front of the
// desktop ones for the bridge tests:
//   "echo" answers its arguments; "fail" fails with the text in "message"; "reply_later" answers
//   its arguments from a runtime thread after "delayMs" milliseconds; "throw" throws.
// Built only with TOLVEX_TEST_AUTOMATION, so no build of `tolvex` carries these commands.
#include <chrono>
#include <memory>
#include <stdexcept>

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include "app/context.hpp"
#include "app/program.hpp"
#include "desktop/commands.hpp"
#include "json/parser.hpp"

namespace {

using namespace tolvex;

const json::Node* member(const json::Node& object, std::string_view key) {
  for (const auto& m : object.members)
    if (m.key == key) return &m.value;
  return nullptr;
}

framework::Handled test_commands(framework::Invocation& inv) {
  auto args = json::parse_text(inv.args);
  if (inv.name == "echo") {
    inv.reply.ok(inv.args);
  } else if (inv.name == "fail") {
    const json::Node* message = args ? member(*args, "message") : nullptr;
    inv.reply.fail(message && message->is_string() ? message->text : "test failure");
  } else if (inv.name == "throw") {
    throw std::runtime_error("test fault");
  } else if (inv.name == "reply_later") {
    const json::Node* delay = args ? member(*args, "delayMs") : nullptr;
    auto ms = delay && delay->kind == json::Kind::Integer ? delay->magnitude : 0;
    auto timer =
        std::make_shared<boost::asio::steady_timer>(inv.app.runtime(), std::chrono::milliseconds(ms));
    timer->async_wait(
        [timer, reply = std::move(inv.reply), text = inv.args](auto) mutable { reply.ok(text); });
  } else {
    return desktop::handle_command(inv);
  }
  return framework::Handled::Yes;
}

}  // namespace

int main(int, char**) {
  app::run_program(app::program_builder(test_commands), app::kEmbeddedAssets);
}
