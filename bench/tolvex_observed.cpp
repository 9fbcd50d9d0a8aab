// The start-up benchmark's build of the program: exactly what `tolvex` runs (the same builder,
// setup step, commands and embedded web application), plus one line, "bench: first call {name}",
// when the page's first bridge call reaches native code.
#include <cstdio>
#include <string>

#include "app/context.hpp"
#include "app/program.hpp"
#include "desktop/commands.hpp"

int main(int, char**) {
  using namespace tolvex;
  framework::Builder builder = app::program_builder(desktop::handle_command);
  builder.observe_calls([first = true](const std::string& name) mutable {
    if (!first) return;
    first = false;
    std::fprintf(stderr, "bench: first call %s\n", name.c_str());
    std::fflush(stderr);
  });
  app::run_program(std::move(builder), app::kEmbeddedAssets);
}
