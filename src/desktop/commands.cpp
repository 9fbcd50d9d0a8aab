// The table of desktop commands. None is answered yet: every name falls through to the
// dispatcher's "Command {name} not found".
#include "desktop/commands.hpp"

namespace tolvex::desktop {

framework::Handled handle_command(framework::Invocation&) {
  return framework::Handled::No;
}

}  // namespace tolvex::desktop
