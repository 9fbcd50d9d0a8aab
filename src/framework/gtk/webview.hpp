// Internal to the GTK side of the framework: the web context with the application scheme and
// the bridge, and the windows built on it.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <string>

#include "framework/commands.hpp"
#include "framework/context.hpp"

namespace tolvex::framework::gtk {

struct WebSetup {
  const Context* context;
  Dispatcher* dispatcher;
  std::filesystem::path data_dir;   // website data (local storage, databases)
  std::filesystem::path cache_dir;  // caches
};

// The one web context of the process: website data under the given folders and the
// application scheme serving the embedded assets.
WebKitWebContext* create_web_context(const WebSetup& setup);

// A top-level window with one web view showing the window's page; closing it ends the process.
GtkWidget* create_window(WebKitWebContext* web_context, const WebSetup& setup, const WindowConfig& config);

// The origin of the application's pages: "tolvex://localhost", or a development build's server.
std::string app_origin(const Context& context);

}  // namespace tolvex::framework::gtk
