// The program's desktop commands, which the window's page calls through the framework's
// dispatcher. Each command finds DesktopState in the app's registry.
#pragma once

#include "framework/commands.hpp"

namespace tolvex::desktop {

// Handled::No for a name that is not one of the program's commands (the dispatcher then answers
// "Command {name} not found").
framework::Handled handle_command(framework::Invocation& invocation);

}  // namespace tolvex::desktop
