// Baseline for the start-up benchmark: a bare GTK 3 window with one WebKitWebView loading the
// same page from a custom scheme (files read from the web folder on disk), with a stand-in
// bridge that answers the editor's start-up calls from a fixed table. Prints "bare: first
// message" when the page's first message arrives. BENCH_SANDBOX=1 turns on WebKit's sandbox as the
// program does. BENCH_STATIC_PAGE=1 shows a static page instead (the idle benchmark's baseline)
// and prints "bare: static page" once it has loaded.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Every call goes to native code (so the first one is seen there, as in the program) and is then
// answered from a fixed table of what a desktop program answers at start and on Home, so the
// editor reaches the same idle Home page it shows in the program.
const char* kBridge = R"JS(
(() => {
  const layout = (buttons) => ({ version: 1, columns: 2, rows: 1,
      style: { backgroundColor: '', backgroundMediaUrl: '' }, buttons });
  const table = {
    get_server_info: { port: 3875, token: 'K7Q2ZP', localUrl: 'http://127.0.0.1:3875',
        networkUrl: 'http://192.168.1.24:3875' },
    get_server_dashboard: { websocketServerRunning: true, websocketClientCount: 0, lastServerError: null },
    get_grid_layouts: { version: 1, activeLayoutId: 'main', layouts: [{ id: 'main', name: 'Main',
        layout: layout([{ label: 'Open', action: { type: 'open_url', url: 'https://tolvex.app' } },
                        { label: 'Brighter', action: { type: 'brightness_adjust', delta: 10 } }]) }] },
    list_media_assets: [],
    get_user_scripts_store: { version: 1, scripts: [] },
    'autostart.isEnabled': false,
    get_variables_snapshot: { systemVariables: [], userVariables: [] },
    get_smart_layout_config: { version: 1, enabled: false, fallbackLayoutId: 'main', rules: [] },
    get_action_logs_page: { page: 1, pageSize: 100, totalCount: 0, totalPages: 1, items: [] },
    get_action_logs_stats: { totalCount: 0, storageBytes: 0 },
    'app.version': '1.0.0',
  };
  window.__tolvexBridge = Object.freeze({
    invoke: (name, args) => window.webkit.messageHandlers.bench.postMessage(String(name)).then(() => {
      if (!(name in table)) throw new Error(`Command ${name} not found`);
      return JSON.parse(JSON.stringify(table[name]));
    }),
  });
})();)JS";

const char* content_type(const std::string& path) {
  auto ends = [&](const char* ext) { return path.size() >= strlen(ext) && path.ends_with(ext); };
  if (ends(".html")) return "text/html";
  if (ends(".js")) return "text/javascript";
  if (ends(".css")) return "text/css";
  if (ends(".png")) return "image/png";
  return "application/octet-stream";
}

void serve(WebKitURISchemeRequest* request, gpointer) {
  std::string path = webkit_uri_scheme_request_get_path(request);
  if (path.empty() || path == "/") path = "/index.html";
  gchar* file = g_build_filename(BENCH_WEB_DIR, path.c_str(), nullptr);
  gchar* bytes = nullptr;
  gsize size = 0;
  if (!g_file_get_contents(file, &bytes, &size, nullptr)) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
  } else {
    GInputStream* stream = g_memory_input_stream_new_from_data(bytes, static_cast<gssize>(size), g_free);
    webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(size), content_type(path));
    g_object_unref(stream);
  }
  g_free(file);
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
  static bool first = true;
  if (first) {
    first = false;
    std::fputs("bare: first message\n", stderr);
    std::fflush(stderr);
  }
  webkit_script_message_reply_return_value(reply, value);
  return TRUE;
}

const char* kStaticPage =
    "<!doctype html><html><body style=\"font-family: sans-serif\"><h1>Static page</h1>"
    "<p>Nothing on this page changes.</p></body></html>";

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  std::fputs("bare: static page\n", stderr);
  std::fflush(stderr);
}

}  // namespace

int main() {
  gtk_init(nullptr, nullptr);
  WebKitWebContext* context = webkit_web_context_new();
  if (std::getenv("BENCH_SANDBOX")) webkit_web_context_set_sandbox_enabled(context, TRUE);
  webkit_web_context_register_uri_scheme(context, "bench", serve, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "bench");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "bench");
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_add_script(
      content, webkit_user_script_new(kBridge, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
  g_signal_connect(content, "script-message-with-reply-received::bench", G_CALLBACK(on_message), nullptr);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "bench", nullptr);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1120, 820);
  GtkWidget* view = GTK_WIDGET(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  if (std::getenv("BENCH_STATIC_PAGE")) {
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kStaticPage, nullptr);
  } else {
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bench://localhost/index.html");
  }
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
