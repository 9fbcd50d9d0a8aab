// TEMPORARY stand-ins for the setup step and the command handler, so the window can be shown and
// the bridge exercised before the real ones exist. Both go when the desktop setup step and the
// program's commands arrive.
#pragma once

#include "framework/app.hpp"
#include "framework/commands.hpp"

namespace tolvex::app {

// Starts the LAN side (stores, server state) and its server on the runtime, like the real setup.
Status stand_in_setup(framework::App& app);

// "echo" answers its arguments; "fail" fails with the text in "message"; "reply_later" answers
// its arguments from a runtime thread after "delayMs" milliseconds; "throw" throws. Prints
// "stand-in: first command {name}" once, for the start-up benchmark.
framework::Handled stand_in_handler(framework::Invocation& invocation);

}  // namespace tolvex::app
