#include "app/context.hpp"

#include "desktop/setup.hpp"
#include "framework/updater/updater.hpp"

namespace tolvex::app {

framework::Context build_application_context(const framework::AssetTable& assets,
                                             std::string_view dev_server) {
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
  c.icon = {32, 32, {kWindowIcon.begin(), kWindowIcon.end()}};
  // The updater plugin reads its release feed and public key here; both are build settings
  // (without a key the build looks for no updates).
  updater::BuildSettings updates = updater::build_settings();
  if (!updates.feed_url.empty()) c.updater.endpoints = {updates.feed_url};
  c.updater.pubkey = updates.public_key;
  c.dev_server = std::string(dev_server);
  // The window "main", on the application's own origin only (in a development build: the
  // development server's), may call the framework commands the page uses. The program's own
  // commands need no grant.
  c.capabilities = {{"main",
                     dev_server.empty() ? "tolvex://localhost" : std::string(dev_server),
                     {"app.version", "autostart.isEnabled", "autostart.enable", "autostart.disable",
                      "updater.check", "updater.downloadAndInstall"}}};
  c.assets = assets;
  return c;
}

}  // namespace tolvex::app
