/*
 * Switches starting at login on and off by writing or removing one desktop entry file. That file
 * is the only record of the setting: is_enabled looks at the disk, and the path is worked out from
 * the environment on each call. enable builds its text through entry_text, which relies on
 * desktop_exec_quote for the program path. The plugin creates one Autostart, which its three
 * commands share and which init puts into the app's registry.
 */
#include "framework/autostart.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "framework/app.hpp"
#include "framework/dirs.hpp"
#include "text/text.hpp"
#include "util/file.hpp"
#include "util/xdg.hpp"

namespace tolvex::framework {

Autostart::Autostart(std::string entry_name, std::string app_name, std::filesystem::path executable)
    : entry_name_(std::move(entry_name)),
      app_name_(std::move(app_name)),
      executable_(std::move(executable)) {}

Result<std::filesystem::path> Autostart::entry_path() const {
  auto config = xdg_base_dir("XDG_CONFIG_HOME", ".config");
  if (!config) return fail(std::move(config).error());
  return *config / "autostart" / (entry_name_ + ".desktop");
}

Result<std::string> Autostart::entry_text() const {
  // An unknown program path stops only enable, which needs this text; is_enabled and disable work
  // without it.
  if (executable_.empty()) return fail("the program's own path is unknown");
  auto exec = desktop_exec_quote(executable_.string());
  if (!exec) return fail(std::move(exec).error());
  return "[Desktop Entry]\nType=Application\nName=" + app_name_ + "\nExec=" + *exec + "\nTerminal=false\n";
}

Result<bool> Autostart::is_enabled() const {
  auto path = entry_path();
  if (!path) return fail(std::move(path).error());
  struct stat st {};
  // stat follows symbolic links, so a link to a regular file counts as enabled and a dangling link
  // as not enabled. A folder of that name gives false.
  if (::stat(path->c_str(), &st) == 0) return S_ISREG(st.st_mode);
  // Both codes mean that no entry can be there: the file or a folder is absent, or a part of the
  // path is not a folder. Other failures, such as denied access, leave the answer open and are
  // reported.
  if (errno == ENOENT || errno == ENOTDIR) return false;
  return fail(FileError::from_errno(errno).text);
}

Status Autostart::enable() const {
  auto path = entry_path();
  if (!path) return fail(std::move(path).error());
  auto text = entry_text();
  if (!text) return fail(std::move(text).error());
  // Path and text are both ready before the write, so a failure in either leaves an existing entry
  // untouched.
  if (auto written = write_file_atomic(*path, *text, 0644); !written)
    return fail(std::move(written).error().text);
  return {};
}

Status Autostart::disable() const {
  auto path = entry_path();
  if (!path) return fail(std::move(path).error());
  if (::unlink(path->c_str()) != 0 && errno != ENOENT && errno != ENOTDIR)
    return fail(FileError::from_errno(errno).text);
  return {};
}

// Escapes in two passes, the reverse of how an entry is read. For /opt/a$b the first pass gives
// "/opt/a\$b" and the second "/opt/a\\$b"; a single backslash in the path ends up as four.
Result<std::string> desktop_exec_quote(std::string_view path) {
  if (!text::is_valid_utf8(path)) return fail("the executable path is not valid UTF-8");
  std::string quoted = "\"";
  for (char c : path) {
    // Tab and newline pass because the second pass has escapes for them. The cast matters where
    // char is signed: the bytes of non-ASCII characters would be negative there and be refused as
    // control characters.
    if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n')
      return fail("the executable path holds a control character");
    // Quoting level: these four are escaped inside double quotes, and % starts a field code.
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  // String level, applied before the quoting is read: backslashes and line breaks.
  std::string out;
  // This pass must cover the whole quoted text, as it also has to double the backslashes that the
  // first pass added.
  for (char c : quoted) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '\n')
      out += "\\n";
    else if (c == '\t')
      out += "\\t";
    else
      out += c;
  }
  return out;
}

Plugin autostart_plugin(std::string entry_name, std::string app_name) {
  // Failing to find the executable does not stop the plugin: the path stays empty and the error
  // appears when enable is called.
  auto exe = current_executable();
  auto autostart = std::make_shared<Autostart>(std::move(entry_name), std::move(app_name),
                                               exe ? *exe : std::filesystem::path());
  auto answer = [](Reply& reply, const Status& status) {
    if (status)
      reply.ok("null");
    else
      reply.fail(status.error());
  };
  Plugin plugin;
  plugin.name = "autostart";
  // The init function and the commands each hold a shared pointer, so the object outlives this
  // function.
  plugin.init = [autostart](App& app, const Context&) { app.manage(autostart); };
  plugin.commands = {
      {"autostart.isEnabled",
       [autostart](Invocation& inv) {
         auto enabled = autostart->is_enabled();
         if (enabled)
           inv.reply.ok(*enabled ? "true" : "false");
         else
           inv.reply.fail(enabled.error());
       }},
      {"autostart.enable", [autostart, answer](Invocation& inv) { answer(inv.reply, autostart->enable()); }},
      {"autostart.disable",
       [autostart, answer](Invocation& inv) { answer(inv.reply, autostart->disable()); }},
  };
  return plugin;
}

}  // namespace tolvex::framework
