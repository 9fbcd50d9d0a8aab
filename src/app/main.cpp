// The program's entry: the framework with its plugins, the setup step and the desktop commands,
// over the web application compiled into the program.
#include "app/context.hpp"
#include "app/program.hpp"
#include "desktop/commands.hpp"

// The program takes no arguments; they are never read.
int main(int, char**) {
  using namespace tolvex;
  app::run_program(app::program_builder(desktop::handle_command), app::kEmbeddedAssets);
}
