// The command host: the program's setup step, LAN server and desktop commands without a window, for
// page tests that reach the commands through a stand-in bridge. It runs the setup step on a
// headless application handle (the same stores, start-up lines, web folder search, smart layout,
// watcher and LAN server as `tolvex`), then reads one request per line on standard input,
//   {"id":N,"name":"get_grid_layouts","args":{...}}     ("args" may be left out)
// and writes one reply per line on standard output, in the order the commands answer:
//   {"id":N,"ok":true,"value":...}   or   {"id":N,"ok":false,"error":"..."}
// Commands are answered one at a time in arrival order, as in the window. A line that is not such a
// request gets {"id":...,"ok":false,"error":"..."} with the id when it has one, else null.
// Exit status: 0 once standard input ends and every request is answered, 101 when setup fails, 1
// when the LAN server cannot bind (a host that serves nothing is of no use to a page test).
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>
#include <thread>

#include <nlohmann/json.hpp>

#include "desktop/commands.hpp"
#include "framework/commands.hpp"
#include "framework/headless.hpp"
#include "json/parser.hpp"
#include "json/tree.hpp"
#include "json/write.hpp"
#include "util/file.hpp"
#include "util/process.hpp"

#include "headless_start.hpp"

namespace {

using namespace tolvex;

// The text of a value inside its one-line request, as it was written (the parser's columns count
// bytes of the line and start at a container's bracket); scalars are short and written anew.
std::string raw_text(std::string_view line, const json::Node& node) {
  if (!node.is_object() && !node.is_array()) return json::compact(json::to_tree(node));
  std::size_t begin = node.start.column - 1;
  return std::string(line.substr(begin, node.end.column - begin));
}

std::string json_string(std::string_view text) {
  return json::compact(nlohmann::ordered_json(std::string(text)));
}

void write_reply(const std::string& id, const framework::Answer& answer) {
  std::string line =
      "{\"id\":" + id + ",\"ok\":" +
      (answer.ok ? "true,\"value\":" + answer.text : "false,\"error\":" + json_string(answer.text)) + "}\n";
  // Replies come from the main thread only; one write per line keeps each line whole.
  (void)write_all(STDOUT_FILENO, line);
}

struct Request {
  std::string id = "null";
  std::string name;
  std::string args = "{}";
  std::optional<std::string> error;
};

Request parse_request(std::string_view line) {
  Request request;
  auto node = json::parse_text(line);
  if (!node) {
    request.error = "Malformed request: " + node.error().text();
    return request;
  }
  if (!node->is_object()) {
    request.error = "Malformed request: not an object";
    return request;
  }
  const json::Node* name = nullptr;
  for (const json::Member& m : node->members) {
    if (m.key == "id")
      request.id = raw_text(line, m.value);
    else if (m.key == "name")
      name = &m.value;
    else if (m.key == "args")
      request.args = raw_text(line, m.value);
  }
  if (!name || !name->is_string())
    request.error = "Malformed request: \"name\" must be a string";
  else
    request.name = name->text;
  return request;
}

}  // namespace

int main() {
  process::ignore_sigpipe();
  // Requests can be tens of megabytes (an upload's data URL): read them through a buffer.
  std::ios::sync_with_stdio(false);
  framework::HeadlessApp app{std::string(desktop::kAppIdentifier)};
  if (int started = testing::start_headless(app); started != 0) return started;

  framework::Dispatcher dispatcher(app);
  dispatcher.set_handler(desktop::handle_command);

  std::atomic<int> unanswered{0};
  std::atomic<bool> input_ended{false};
  std::thread reader([&] {
    std::string line;
    while (std::getline(std::cin, line)) {
      if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
      ++unanswered;
      app.run_on_main([&, request = parse_request(line)]() mutable {
        if (request.error) {
          write_reply(request.id, {false, *request.error});
          --unanswered;
          return;
        }
        dispatcher.submit("main", "tolvex://localhost", std::move(request.name), std::move(request.args),
                          [&, id = request.id](const framework::Answer& answer) {
                            write_reply(id, answer);
                            --unanswered;
                          });
      });
    }
    input_ended = true;
    app.run_on_main([] {});
  });

  while (!(input_ended.load() && unanswered.load() == 0)) app.drain(std::chrono::milliseconds(200));
  reader.join();
  return 0;
}
