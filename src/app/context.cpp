#include "app/context.hpp"

#include "desktop/setup.hpp"
#include "framework/updater/updater.hpp"

namespace tolvex::app {

framework::Context build_application_context(const framework::AssetTable& assets) {
  framework::Context c;
  c.product_name = "Tolvex";
  c.version = "1.0.9";
  c.identifier = std::string(desktop::kAppIdentifier);
  c.scheme = "tolvex";
  c.package = {"tolvex_desktop", "1.0.9", "Tolvex desktop app with LAN server", "Tolvex"};
  c.windows = {{.label = "main",
                .url = "index.html",
                .title = "Tolvex",
                .width = 1120,
                .height = 820,
                .min_width = 900,
                .min_height = 680}};
  c.icon = {32, 32, draw_icon(32)};
  // The updater plugin reads its release feed and public key here; both are build settings
  // (without a key the build looks for no updates).
  updater::BuildSettings updates = updater::build_settings();
  if (!updates.feed_url.empty()) c.updater.endpoints = {updates.feed_url};
  c.updater.pubkey = updates.public_key;
  // The window "main", on the application's own origin only, may call the framework commands
  // the page uses. The program's own commands need no grant.
  c.capabilities = {{"main",
                     "tolvex://localhost",
                     {"app.version", "autostart.isEnabled", "autostart.enable", "autostart.disable",
                      "updater.check", "updater.downloadAndInstall"}}};
  c.assets = assets;
  return c;
}

std::vector<std::uint8_t> draw_icon(int size) {
  // Proportions of the "T" in sixteenths of the side: the bar, then the stem.
  auto in_letter = [size](int x, int y) {
    auto at = [size](int sixteenths) { return sixteenths * size / 16; };
    bool bar = y >= at(4) && y < at(7) && x >= at(3) && x < at(13);
    bool stem = y >= at(7) && y < at(13) && x >= at(6) + size / 32 && x < at(10) - size / 32;
    return bar || stem;
  };
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(size) * size * 4);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * size + x) * 4];
      bool white = in_letter(x, y);
      p[0] = white ? 0xff : 0x18;
      p[1] = white ? 0xff : 0x67;
      p[2] = white ? 0xff : 0xd8;
      p[3] = 0xff;
    }
  }
  return rgba;
}

}  // namespace tolvex::app
