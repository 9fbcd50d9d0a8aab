// The autostart plugin: a login autostart entry in $XDG_CONFIG_HOME/autostart (or
// ~/.config/autostart) that starts the program by its absolute path. The plugin registers an
// Autostart in the state registry and answers the page's autostart.isEnabled, autostart.enable
// and autostart.disable.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "framework/plugin.hpp"
#include "util/result.hpp"

namespace tolvex::framework {

class Autostart {
 public:
  // `entry_name` is the file name without ".desktop"; `app_name` goes into Name=.
  Autostart(std::string entry_name, std::string app_name, std::filesystem::path executable);

  // Whether the entry exists. Errors are plain texts.
  Result<bool> is_enabled() const;
  // Writes the entry anew (creating the folder).
  Status enable() const;
  // Removes the entry; nothing to remove is fine.
  Status disable() const;

  // The entry's path under the current environment.
  Result<std::filesystem::path> entry_path() const;
  // The entry's bytes.
  Result<std::string> entry_text() const;

 private:
  std::string entry_name_;
  std::string app_name_;
  std::filesystem::path executable_;
};

// The path as one Exec= argument: double-quoted with `"`, backquote, `$` and `\` escaped, `%`
// doubled, then the Desktop Entry string escapes applied. Fails for text that is not UTF-8 or
// holds a control character that an entry cannot carry.
Result<std::string> desktop_exec_quote(std::string_view path);

// The plugin for the running executable; the entry is "{entry_name}.desktop".
Plugin autostart_plugin(std::string entry_name, std::string app_name);

}  // namespace tolvex::framework
