// Builder::run on GTK: the framework starts, creates the windows, runs setup and the event loop.
#include <gtk/gtk.h>

#include <memory>
#include <string>

#include "framework/app.hpp"
#include "framework/builder.hpp"
#include "framework/dirs.hpp"
#include "framework/gtk/webview.hpp"
#include "framework/runtime.hpp"
#include "json/write.hpp"
#include "util/file.hpp"

#include <nlohmann/json.hpp>

namespace tolvex::framework {

namespace {

class GtkApp final : public App {
 public:
  GtkApp(std::string identifier, std::filesystem::path executable, boost::asio::io_context& io)
      : identifier_(std::move(identifier)), executable_(std::move(executable)), io_(io) {}

  Result<std::filesystem::path> config_dir() const override { return app_config_dir(identifier_); }
  Result<std::filesystem::path> data_dir() const override { return app_data_dir(identifier_); }
  Result<std::filesystem::path> cache_dir() const override { return app_cache_dir(identifier_); }
  // Follows the binary's file name, so a renamed binary looks in another folder.
  Result<std::filesystem::path> resource_dir() const override {
    if (executable_.empty()) return fail("the program's own path is unknown");
    return resource_dir_for(executable_, executable_.filename().string());
  }
  StateRegistry& registry() override { return registry_; }
  boost::asio::io_context& runtime() override { return io_; }

  // May be called from any thread. Default priority puts the task ahead of GTK's redraws, which
  // run at idle priority. `fn` must not throw, since the exception would pass through GLib's C
  // frames.
  void run_on_main(std::function<void()> fn) override {
    using Task = std::function<void()>;
    // GLib owns the task until its destroy notify takes it back, after the one run.
    auto task = std::make_unique<Task>(std::move(fn));
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          (*static_cast<Task*>(data))();
          return G_SOURCE_REMOVE;
        },
        task.release(), [](gpointer data) { const std::unique_ptr<Task> done(static_cast<Task*>(data)); });
  }

 private:
  std::string identifier_;
  std::filesystem::path executable_;
  boost::asio::io_context& io_;
  StateRegistry registry_;
};

[[noreturn]] void cannot_start(const Context& context, const std::string& error) {
  print_line("error while running " + context.product_name + " app: " + error);
  exit_now(101);
}

}  // namespace

// Commands, capabilities and the handler are in place before the first window is created, so a
// page's first call finds them. Setup runs after the windows exist but before gtk_main(), so work
// it posts with run_on_main waits for the loop.
void Builder::run(Context context) {
  // Everything made here lives until the process ends; nothing is torn down, so each is
  // released from its owner on purpose.
  Context* ctx = std::make_unique<Context>(std::move(context)).release();
  auto data_dir = app_data_dir(ctx->identifier);
  // cannot_start() never returns, so the path is read below without another check.
  if (!data_dir) cannot_start(*ctx, data_dir.error());
  auto cache_dir = app_cache_dir(ctx->identifier);
  if (!cache_dir) cannot_start(*ctx, cache_dir.error());
  auto executable = current_executable();
  // An unknown path is not fatal: the product name stands in below, and resource_dir() reports the
  // error when asked.
  std::filesystem::path exe = executable ? *executable : std::filesystem::path();

  g_set_prgname(exe.empty() ? ctx->product_name.c_str() : exe.filename().c_str());
  g_set_application_name(ctx->product_name.c_str());
  // No arguments are handed to GTK: the program takes none, so none can change what it does.
  GError* error = nullptr;
  if (!gtk_init_with_args(nullptr, nullptr, nullptr, nullptr, nullptr, &error))
    cannot_start(*ctx, error != nullptr ? error->message : "could not initialise GTK");

  // The App comes before the Dispatcher, which keeps a reference to it for posting answers.
  GtkApp* app =
      std::make_unique<GtkApp>(ctx->identifier, exe, start_runtime(default_runtime_threads())).release();
  Dispatcher* dispatcher = std::make_unique<Dispatcher>(*app).release();
  // Reply::ok() takes JSON text, so the version is encoded once here: 1.2.0 goes out in quotes. A
  // plugin command of the same name, added later, replaces this one.
  dispatcher->add_framework_command("app.version", [version = json::compact(nlohmann::json(ctx->version))](
                                                       Invocation& inv) { inv.reply.ok(version); });
  for (auto& plugin : plugins_) {
    // init is optional and runs before the plugin's own commands are registered.
    if (plugin.init) plugin.init(*app, *ctx);
    for (auto& [name, fn] : plugin.commands) dispatcher->add_framework_command(name, std::move(fn));
  }
  dispatcher->set_capabilities(ctx->capabilities);
  dispatcher->set_handler(std::move(handler_));
  dispatcher->set_observer(std::move(observer_));

  // Subfolders of its own keep WebKit's files apart from the application's.
  gtk::WebSetup web{ctx, dispatcher, *data_dir / "webview", *cache_dir / "webview"};
  WebKitWebContext* web_context = gtk::create_web_context(web);
  for (const auto& window : ctx->windows) gtk::create_window(web_context, web, window);

  if (setup_) {
    if (auto done = setup_(*app); !done) {
      print_line("Failed to setup app: " + done.error());
      exit_now(101);
    }
  }
  // Closing a window ends the process from its destroy handler, so the exit below is reached only
  // when something quits the loop.
  gtk_main();
  exit_now(0);
}

}  // namespace tolvex::framework
