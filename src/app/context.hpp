// The application's built-in configuration: identity, the window "main", the updater's settings,
// the icon and the permissions over the framework's commands, with the embedded web assets.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "framework/context.hpp"

namespace tolvex::app {

inline constexpr std::size_t kContextThreadStackSize = std::size_t{8} * 1024 * 1024;

// The table generated from the web build folder at build time.
extern const framework::AssetTable kEmbeddedAssets;

// The web development server that development builds load their window's page from (`make dev`).
inline constexpr std::string_view kDevServerUrl = "http://127.0.0.1:1420";

// The context over `assets`; with a `dev_server`, the window loads its page from that server
// instead, and only its pages may call the framework's commands.
framework::Context build_application_context(const framework::AssetTable& assets,
                                             std::string_view dev_server = {});

// The 32 by 32 window icon, RGBA, every pixel opaque: the picture of every icon of the project
// (a bold white "T" centred on #1867d8), compiled in from icons/window-icon.rgba.
extern const std::array<std::uint8_t, std::size_t{32} * 32 * 4> kWindowIcon;

}  // namespace tolvex::app
