// The native open-file dialog of pick_launch_command: the XDG desktop portal's FileChooser over
// the session bus (through libportal, which is GLib only: no parent window, so no GTK), and when no
// portal answers, `zenity`, then `kdialog`. Everything here blocks until the dialog closes: call it
// off the window's thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvex::desktop {

inline constexpr std::string_view kLaunchPickerTitle = "Select app or executable";

// How one way of asking went.
struct PickerAnswer {
  enum class Kind { Chosen, Cancelled, NoAnswer };
  Kind kind = Kind::NoAnswer;
  std::string path;  // Chosen: the full path, bytes that are not UTF-8 replaced by U+FFFD

  static PickerAnswer chosen(std::string path) { return {Kind::Chosen, std::move(path)}; }
  static PickerAnswer cancelled() { return {Kind::Cancelled, {}}; }
  static PickerAnswer no_answer() { return {Kind::NoAnswer, {}}; }
};

// One existing file chosen by the user: its path, or none when the dialog was cancelled or no
// dialog could be shown. Never fails.
std::optional<std::string> pick_launch_command_path();

// The portal's OpenFile with `title`, no filter, no starting folder and no parent window. No
// session bus, or a call the bus or the portal refuses, is no answer; libportal is not touched
// without a session bus.
PickerAnswer pick_with_portal(std::string_view title);

// A dialog program found on PATH: exit status 0 with a path on standard output is a choice, 1 a
// cancel; a program that cannot start or fails otherwise is no answer.
PickerAnswer pick_with_program(const std::string& program, const std::vector<std::string>& args);

}  // namespace tolvex::desktop
