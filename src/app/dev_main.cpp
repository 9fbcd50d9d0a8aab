// The program's development build, `tolvex-dev` (`make dev`): the very program `tolvex` is, but
// its window loads the page from the web development server, with the server's live reload,
// instead of the copy compiled into the program. Only that server's pages get the bridge.
#include "app/context.hpp"
#include "app/program.hpp"
#include "desktop/commands.hpp"

int main(int, char**) {
  using namespace tolvex;
  app::run_program(app::program_builder(desktop::handle_command), {}, app::kDevServerUrl);
}
