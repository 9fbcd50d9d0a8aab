// Desktop command figures for the two largest arguments the page can send: an upload of a 60 MB
// data URL and a layout store of 10,000 layouts, each through the dispatcher and the command
// handler on a headless application handle (the setup step in a temporary home, a real LAN
// server), next to the store's own work alone (the media library's save of the same data URL, the
// layout file's save of the same store). The difference is what the command path adds: reading
// the argument object and writing the reply. Then what a request too large to take costs (a layout
// of 10^6 buttons, refused unread) and the memory a 60 MB upload and a store of 10,000 layouts leave
// behind once they are saved.
// Usage: bench_commands [rounds]  (the home lives in a temporary folder removed at the end)
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "assets/assets.hpp"
#include "desktop/commands.hpp"
#include "desktop/setup.hpp"
#include "desktop/state.hpp"
#include "framework/commands.hpp"
#include "framework/headless.hpp"
#include "grid/json.hpp"
#include "grid/storage.hpp"
#include "json/write.hpp"
#include "server/state/state.hpp"
#include "support/child.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct Host {
  tolvex::framework::HeadlessApp app{"app.tolvex.desktop"};
  std::optional<tolvex::framework::Dispatcher> dispatcher;

  tolvex::framework::Answer answer(std::string name, std::string args) {
    std::optional<tolvex::framework::Answer> answer;
    dispatcher->submit("main", "tolvex://localhost", std::move(name), std::move(args),
                       [&](const tolvex::framework::Answer& a) { answer = a; });
    while (!answer) app.drain(std::chrono::milliseconds(10));
    return *answer;
  }

  // One call, answered; false when it failed.
  bool call(std::string name, std::string args) {
    tolvex::framework::Answer a = answer(std::move(name), std::move(args));
    if (!a.ok) std::fprintf(stderr, "failed: %s\n", a.text.substr(0, 200).c_str());
    return a.ok;
  }
};

// The resident set of this process.
double resident_mb() {
  long pages = 0, resident = 0;
  std::ifstream statm("/proc/self/statm");
  statm >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / 1e6;
}

// The arguments of set_grid_layout with a layout of `count` buttons, one button's text repeated.
std::string huge_layout_args(std::size_t count) {
  tolvex::grid::GridLayout layout = tolvex::grid::GridLayout::default_layout();
  layout.buttons.resize(1);
  const std::string text = tolvex::json::compact(tolvex::grid::to_json(layout));
  const std::string button = tolvex::json::compact(tolvex::grid::to_json(layout.buttons[0]));
  const std::size_t at = text.find(button);
  std::string args = R"({"layout":)" + text.substr(0, at);
  args.reserve(args.size() + (button.size() + 1) * count + text.size());
  for (std::size_t i = 0; i < count; ++i) {
    if (i) args += ',';
    args += button;
  }
  args += text.substr(at + button.size());
  args += '}';
  return args;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  std::string tmpl = (fs::temp_directory_path() / "tolvex-bench-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) return 1;
  const fs::path home = tmpl;
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
  // The commands timed here do not go through the LAN server, so a port that another program took
  // before the server bound it changes no figure.
  ::setenv("TOLVEX_PORT", std::to_string(tolvex::testing::free_port()).c_str(), 1);

  Host host;
  if (!tolvex::desktop::setup_application(host.app)) return 1;
  host.dispatcher.emplace(host.app);
  host.dispatcher->set_handler(tolvex::desktop::handle_command);
  auto state = host.app.state<tolvex::desktop::DesktopState>();

  // 60 MB of data URL, 45,000,000 bytes once decoded.
  constexpr std::size_t kPayloadChars = 60'000'000;
  const std::string data_url = "data:image/png;base64," + std::string(kPayloadChars, 'A');
  const std::string upload_args = R"({"fileName":"big.png","dataUrl":")" + data_url + R"("})";
  // Memory: the request is the page's, so it exists before and after; what stays is the command's.
  const double before_upload = resident_mb();
  if (!host.call("upload_media_asset", upload_args)) return 1;
  const double after_upload = resident_mb();
  std::printf("resident memory around a 60 MB upload: %.0f MB before, %.0f MB once stored (%+.0f MB)\n",
              before_upload, after_upload, after_upload - before_upload);

  tolvex::grid::GridLayoutStore many;
  many.active_layout_id = "l0";
  for (int i = 0; i < 10'000; ++i)
    many.layouts.push_back(
        {"l" + std::to_string(i), "Layout " + std::to_string(i), tolvex::grid::GridLayout::default_layout()});
  const std::string store_args = R"({"store":)" + tolvex::json::compact(tolvex::grid::to_json(many)) + "}";
  std::printf("upload argument: %.1f MB; store argument: %.1f MB (10,000 layouts)\n",
              static_cast<double>(upload_args.size()) / 1e6, static_cast<double>(store_args.size()) / 1e6);

  const double before_store = resident_mb();
  if (!host.call("set_grid_layouts", store_args)) return 1;
  const double after_store = resident_mb();
  std::printf(
      "resident memory around set_grid_layouts of 10,000 layouts: %.0f MB before, %.0f MB once saved (%+.0f "
      "MB)\n",
      before_store, after_store, after_store - before_store);

  std::vector<double> upload_command, upload_store, layouts_command, layouts_store, layouts_get;
  for (int i = 0; i < rounds; ++i) {
    auto start = Clock::now();
    if (!host.call("upload_media_asset", upload_args)) return 1;
    upload_command.push_back(ms_since(start));

    start = Clock::now();
    if (!tolvex::assets::save_asset_from_data_url(state->media_dir, "big.png", data_url, std::nullopt))
      return 1;
    upload_store.push_back(ms_since(start));
    fs::remove_all(state->media_dir);
    fs::create_directories(state->media_dir);

    start = Clock::now();
    if (!host.call("set_grid_layouts", store_args)) return 1;
    layouts_command.push_back(ms_since(start));

    start = Clock::now();
    if (!tolvex::grid::storage::save_layout_store(state->server_state->layouts().path(), many)) return 1;
    layouts_store.push_back(ms_since(start));

    start = Clock::now();
    if (!host.call("get_grid_layouts", "{}")) return 1;
    layouts_get.push_back(ms_since(start));
  }

  std::printf("upload_media_asset, 60 MB: %.0f ms (the media library's save alone: %.0f ms)\n",
              median(upload_command), median(upload_store));
  std::printf("set_grid_layouts, 10,000 layouts: %.0f ms (the layout file's save alone: %.0f ms)\n",
              median(layouts_command), median(layouts_store));
  std::printf("get_grid_layouts, 10,000 layouts: %.0f ms\n", median(layouts_get));
  std::printf("(medians of %d rounds)\n", rounds);

  {
    std::string huge = huge_layout_args(1'000'000);
    const double size_mb = static_cast<double>(huge.size()) / 1e6;
    auto start = Clock::now();
    tolvex::framework::Answer refused = host.answer("set_grid_layout", std::move(huge));
    std::printf("set_grid_layout, 10^6 buttons (%.0f MB): %s in %.0f ms\n", size_mb,
                refused.ok ? "accepted" : "refused", ms_since(start));
  }

  fs::remove_all(home);
  return 0;
}
