// The program's desktop commands, which the window's page calls through the framework's
// dispatcher. Each command that needs it finds DesktopState in the app's registry.
#pragma once

#include <string_view>
#include <vector>

#include "framework/commands.hpp"

namespace tolvex::desktop {

// Handled::No for a name that is not one of the program's commands, compared exactly (the
// dispatcher then answers "Command {name} not found"). A waiting command (run_user_script,
// pick_launch_command) replies later from a thread of its own.
framework::Handled handle_command(framework::Invocation& invocation);

// The names of the commands, in the table's order.
std::vector<std::string_view> command_names();

}  // namespace tolvex::desktop
