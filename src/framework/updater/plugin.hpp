// The updater as a framework plugin: the page's "updater.check" and "updater.downloadAndInstall"
// (see commands.hpp), with the release feed and the public key read from the application context.
#pragma once

#include <filesystem>
#include <functional>

#include "framework/plugin.hpp"
#include "framework/updater/updater.hpp"

namespace tolvex::updater {

// The updater's configuration for an application: the first feed address and the public key of
// the context's updater settings, the context's version as the running one, the extra
// authorities of the build settings, and `executable` as the file an installation replaces.
UpdaterConfig context_config(const framework::Context& context, std::filesystem::path executable);

// Makes the configuration once the application starts.
using Configure = std::function<UpdaterConfig(const framework::Context&)>;

// The plugin over the configuration that `configure` makes.
framework::Plugin updater_plugin(Configure configure);
// The program's plugin: context_config for the running executable.
framework::Plugin updater_plugin();

}  // namespace tolvex::updater
