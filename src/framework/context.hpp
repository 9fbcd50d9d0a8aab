// The application context: everything the framework is started with besides the program's code.
// Built once before the event loop and read-only afterwards.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "framework/assets.hpp"
#include "framework/commands.hpp"

namespace tolvex::framework {

struct WindowConfig {
  std::string label;
  std::string url;  // relative to the application scheme's root, e.g. "index.html"
  std::string title;
  int width = 800;
  int height = 600;
  int min_width = 0;  // 0: no minimum
  int min_height = 0;
};

struct PackageInfo {
  std::string name;
  std::string version;
  std::string description;
  std::string authors;
};

struct UpdaterConfig {
  std::vector<std::string> endpoints;
  std::string pubkey;
};

// 8 bits per channel RGBA, rows top to bottom.
struct Icon {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;
};

struct Context {
  std::string product_name;
  std::string version;     // reported by app.version
  std::string identifier;  // names the per-user folders
  std::string scheme;      // the application scheme; pages live at {scheme}://localhost/
  // Development builds only: the origin of the web development server (e.g.
  // "http://127.0.0.1:1420") that the windows load their pages from instead, with its live
  // reload; it then takes the application scheme's place for navigation and the bridge. Empty in
  // the built program.
  std::string dev_server;
  PackageInfo package;
  std::vector<WindowConfig> windows;  // created at start, in this order
  Icon icon;
  UpdaterConfig updater;
  std::vector<Capability> capabilities;
  AssetTable assets;
};

}  // namespace tolvex::framework
