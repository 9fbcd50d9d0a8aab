// The web side of a window: the application scheme over the embedded assets, the navigation
// policy, the command bridge and (in test builds) WebDriver automation.
#include "framework/gtk/webview.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "framework/builder.hpp"
#include "framework/gtk/bridge_scripts.hpp"
#include "framework/input_order.hpp"
#include "framework/view_recovery.hpp"
#include "json/parser.hpp"
#include "util/file.hpp"

namespace tolvex::framework::gtk {

namespace {

struct SchemeData {
  const Context* context;
};

void serve_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  const auto* scheme = static_cast<SchemeData*>(data);
  const char* path = webkit_uri_scheme_request_get_path(request);
  auto asset = serve_asset(scheme->context->assets, path ? path : "");
  std::string body = asset ? std::move(asset->bytes) : std::string("Not Found");
  gsize size = body.size();
  GBytes* bytes = g_bytes_new_take(g_memdup2(body.data(), size), size);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  if (asset) {
    webkit_uri_scheme_response_set_content_type(response, std::string(asset->content_type).c_str());
  } else {
    webkit_uri_scheme_response_set_status(response, 404, "Not Found");
    webkit_uri_scheme_response_set_content_type(response, "text/plain");
  }
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// What a window's signal handlers need; lives as long as the window.
struct WindowData {
  const Context* context;
  Dispatcher* dispatcher;
  std::string label;
  std::string origin;
  std::string page_url;  // the window's page, on the origin
  WebKitWebView* view;
  ViewRecovery recovery{};
  bool stopped_page_pending = false;  // the window's own load of its stopped page, not yet let through
  GtkWidget* script_box = nullptr;    // the box open for the page's alert or confirmation
  WebKitScriptDialog* script_dialog = nullptr;
  bool page_dark = false;    // the page's look, as its world script last reported it
  guint progress_check = 0;  // the timer that checks the page's progress while input waits
  std::unique_ptr<InputOrder<GdkEvent*>> input{};
};

bool on_app_origin(const char* uri, const std::string& origin) {
  return uri != nullptr && std::strncmp(uri, origin.c_str(), origin.size()) == 0 && uri[origin.size()] == '/';
}

constexpr guint kProgressCheckMs = 1000;

// The windows whose views take their input through their InputOrder; never freed.
std::vector<WindowData*>& input_windows() {
  static auto* windows = std::make_unique<std::vector<WindowData*>>().release();
  return *windows;
}

// The modifier bits that carry a probe's number, lowest first; the page reads them back as the
// key event's Shift, Control and Alt.
constexpr GdkModifierType kProbeIdBits[] = {GDK_SHIFT_MASK, GDK_CONTROL_MASK, GDK_MOD1_MASK};
static_assert(1U << std::size(kProbeIdBits) == kProbeIds);

// The bits an input method (IBus, and Fcitx after it) sets on a key event: on one it took (to
// answer later, in its asynchronous mode), and on the copy it gives back, so that it does not
// take the copy again.
constexpr guint kInputMethodTookBit = 1U << 24;
constexpr guint kInputMethodCopyBit = 1U << 25;

// A copy of the window's probe that an input method gave back: our own key of no meaning.
bool probe_copy(const GdkEventKey& key) {
  return (key.state & kInputMethodCopyBit) != 0 && key.send_event != 0 && key.keyval == GDK_KEY_VoidSymbol &&
         key.hardware_keycode == 0;
}

unsigned probe_id(const GdkEventKey& key) {
  unsigned id = 0;
  for (std::size_t bit = 0; bit < std::size(kProbeIdBits); ++bit)
    if ((key.state & kProbeIdBits[bit]) != 0) id |= 1U << bit;
  return id;
}

// The page's side counts the buttons of a mouse (WebKit gives a touchscreen's presses to the page
// as touches, and names no button past the third).
InputKind button_kind(GdkEvent* event) {
  guint button = 0;
  gdk_event_get_button(event, &button);
  GdkDevice* source = gdk_event_get_source_device(event);
  bool touch = source != nullptr && gdk_device_get_source(source) == GDK_SOURCE_TOUCHSCREEN;
  return button >= 1 && button <= 3 && !touch ? InputKind::Button : InputKind::Pointer;
}

// What a display event is for the window's view; none when it is not for the view. While the
// page's box is open, nothing is: the box takes the keys, and GTK drops what goes to the window.
std::optional<InputKind> view_input(const WindowData& window, GdkEvent* event) {
  GtkWidget* target = gtk_get_event_widget(event);
  auto* view = GTK_WIDGET(window.view);
  if (target == nullptr || window.script_box != nullptr) return std::nullopt;
  switch (gdk_event_get_event_type(event)) {
    case GDK_KEY_PRESS:
    case GDK_KEY_RELEASE:
      // Keys come to the top-level window and go on to the view when it has the focus there.
      if (target != gtk_widget_get_toplevel(view) || gtk_window_get_focus(GTK_WINDOW(target)) != view)
        return std::nullopt;
      return (event->key.state & kInputMethodCopyBit) != 0 ? InputKind::KeyCopy : InputKind::Key;
    case GDK_BUTTON_PRESS:
    case GDK_BUTTON_RELEASE:
      return target == view ? std::optional(button_kind(event)) : std::nullopt;
    case GDK_2BUTTON_PRESS:
    case GDK_3BUTTON_PRESS:
      return target == view ? std::optional(InputKind::RepeatClick) : std::nullopt;
    case GDK_MOTION_NOTIFY:
      return target == view ? std::optional(InputKind::Motion) : std::nullopt;
    case GDK_SCROLL:
    case GDK_ENTER_NOTIFY:
    case GDK_LEAVE_NOTIFY:
    case GDK_TOUCH_BEGIN:
    case GDK_TOUCH_UPDATE:
    case GDK_TOUCH_END:
    case GDK_TOUCH_CANCEL:
      return target == view ? std::optional(InputKind::Pointer) : std::nullopt;
    default:
      return std::nullopt;
  }
}

// Every event from the display passes here before GTK's own handling, once: the key events that
// WebKit hands back to GTK when the page did not use them do not come this way again.
// While events wait, the page's progress is checked now and then.
void check_progress_while_waiting(WindowData* window) {
  if (window->progress_check != 0 || !window->input->waiting()) return;
  window->progress_check = g_timeout_add(
      kProgressCheckMs,
      [](gpointer data) -> gboolean {
        auto* window = static_cast<WindowData*>(data);
        window->input->check_progress();
        if (window->input->waiting()) return G_SOURCE_CONTINUE;
        window->progress_check = 0;
        return G_SOURCE_REMOVE;
      },
      window);
}

void on_display_event(GdkEvent* event, gpointer) {
  for (WindowData* window : input_windows()) {
    if (auto kind = view_input(*window, event)) {
      // Only the application's own pages have the world script that reports what they took.
      if (!on_app_origin(webkit_web_view_get_uri(window->view), window->origin))
        gtk_main_do_event(event);
      else if (*kind == InputKind::KeyCopy && probe_copy(event->key))
        window->input->on_probe_copy(probe_id(event->key), event);
      else
        window->input->on_event(*kind, event);
      check_progress_while_waiting(window);
      return;
    }
  }
  gtk_main_do_event(event);
}

// A key event of the probe: a key that means nothing (no text, no command), for the view, with
// the probe's number in its modifiers. It goes the way of the display's key events (an input
// method may take those before any widget has them), and so to the view as they do.
ProbePath send_probe_key(WindowData* window, GdkEventType type, unsigned id) {
  GtkWidget* view = GTK_WIDGET(window->view);
  GdkEvent* event = gdk_event_new(type);
  event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(gtk_widget_get_toplevel(view))));
  event->key.send_event = TRUE;
  event->key.time = GDK_CURRENT_TIME;
  event->key.keyval = GDK_KEY_VoidSymbol;
  event->key.string = g_strdup("");
  for (std::size_t bit = 0; bit < std::size(kProbeIdBits); ++bit)
    if ((id & (1U << bit)) != 0) event->key.state |= kProbeIdBits[bit];
  gdk_event_set_device(event,
                       gdk_seat_get_keyboard(gdk_display_get_default_seat(gtk_widget_get_display(view))));
  gtk_main_do_event(event);
  ProbePath path = (event->key.state & kInputMethodTookBit) != 0   ? ProbePath::MethodHolds
                   : (event->key.state & kInputMethodCopyBit) != 0 ? ProbePath::MethodAnswered
                                                                   : ProbePath::Direct;
  gdk_event_free(event);
  return path;
}

// The probe: behind every key handed over before it (an input method on the way takes it too,
// and gives it back behind their copies), and answered by the world script.
ProbePath send_probe(WindowData* window, unsigned id) {
  ProbePath press = send_probe_key(window, GDK_KEY_PRESS, id);
  ProbePath release = send_probe_key(window, GDK_KEY_RELEASE, id);
  return std::max(press, release);  // the farther way of the two
}

// The page's main thread runs this only when it is free: a busy page answers late.
void send_ping(WindowData* window) {
  webkit_web_view_evaluate_javascript(
      window->view, "0", -1, kBridgeWorld, nullptr, nullptr,
      [](GObject* view, GAsyncResult* result, gpointer data) {
        // A page that went answers with an error, which is as good: nothing more comes from it.
        GError* error = nullptr;
        if (JSCValue* value =
                webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error))
          g_object_unref(value);
        g_clear_error(&error);
        static_cast<WindowData*>(data)->input->ping_answered();
      },
      window);
}

void take_input_through_order(WindowData* window) {
  window->input = std::make_unique<InputOrder<GdkEvent*>>(InputOrder<GdkEvent*>::Hooks{
      [](GdkEvent* event) {
        gtk_main_do_event(event);
        return (event->type == GDK_KEY_PRESS || event->type == GDK_KEY_RELEASE) &&
               (event->key.state & kInputMethodTookBit) != 0;
      },
      // The input method's copy is the original event with a bit more in its state.
      [](GdkEvent* original, GdkEvent* copy) {
        return original->type == copy->type && original->key.time == copy->key.time &&
               original->key.hardware_keycode == copy->key.hardware_keycode;
      },
      [](GdkEvent* event) { return gdk_event_copy(event); }, [](GdkEvent* event) { gdk_event_free(event); },
      [window](unsigned id) { return send_probe(window, id); }, [window] { send_ping(window); }});
  if (input_windows().empty()) gdk_event_handler_set(on_display_event, nullptr, nullptr);
  input_windows().push_back(window);
}

// The world script's reports: "key" and "button" for each key and button event the page took,
// "probe {n}" when probe n is in.
void on_input_reported(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* window = static_cast<WindowData*>(data);
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_string(value)) return;
  char* report = jsc_value_to_string(value);
  std::string_view text(report);
  constexpr std::string_view kProbe = "probe ";
  if (text == "key") {
    window->input->key_taken();
  } else if (text == "button") {
    window->input->button_taken();
  } else if (text.starts_with(kProbe) && text.size() == kProbe.size() + 1 && text.back() >= '0' &&
             static_cast<unsigned>(text.back() - '0') < kProbeIds) {
    window->input->probe_answered(static_cast<unsigned>(text.back() - '0'));
  }
  g_free(report);
}

void on_look_reported(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_string(value)) return;
  char* look = jsc_value_to_string(value);
  static_cast<WindowData*>(data)->page_dark = std::strcmp(look, "dark") == 0;
  g_free(look);
}

gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                       gpointer data) {
  auto* window = static_cast<WindowData*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    // Nothing is downloaded: a response the view cannot show is dropped.
    if (!webkit_response_policy_decision_is_mime_type_supported(WEBKIT_RESPONSE_POLICY_DECISION(decision))) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    return FALSE;
  }
  // Only the application's own pages are shown, in this window. That also keeps a file dropped
  // on the window from replacing the page, while the page's own drop events still arrive.
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  bool shown = false;
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    // The one other page is the stopped page, which only the window itself loads (as about:blank).
    bool stopped_page =
        window->stopped_page_pending && uri != nullptr && std::strcmp(uri, "about:blank") == 0;
    bool app_page = on_app_origin(uri, window->origin);
    if (stopped_page || app_page) window->stopped_page_pending = false;
    // While the stopped page is shown, the application's page comes only from its Reload button.
    if (app_page && window->recovery.stopped()) window->recovery.on_page_requested();
    shown = stopped_page || app_page;
  }
  if (shown)
    webkit_policy_decision_use(decision);
  else
    webkit_policy_decision_ignore(decision);
  return TRUE;
}

// The page's alerts and confirmations in the window's own box: the program's name as its title and
// the page's text as its message (as text, never markup), modal to the window. The page waits for
// the answer as with WebKit's own box, while the window's main loop runs on. Only OK confirms:
// Cancel, Escape and closing the box give the page false.
void on_script_box_response(GtkDialog* box, gint response, gpointer data) {
  auto* window = static_cast<WindowData*>(data);
  WebKitScriptDialog* dialog = window->script_dialog;
  window->script_box = nullptr;
  window->script_dialog = nullptr;
  if (webkit_script_dialog_get_dialog_type(dialog) != WEBKIT_SCRIPT_DIALOG_ALERT)
    webkit_script_dialog_confirm_set_confirmed(dialog, response == GTK_RESPONSE_OK);
  webkit_script_dialog_close(dialog);
  webkit_script_dialog_unref(dialog);
  gtk_widget_destroy(GTK_WIDGET(box));
}

struct ThemeLook {
  std::string name;  // without a "-dark" ending
  bool dark;
};

// The look GTK gives every window: GTK_THEME ("name" or "name:variant") when it is set, else the
// settings' theme and its dark preference.
ThemeLook system_look(GtkSettings* settings) {
  std::string name;
  bool dark = false;
  if (const char* forced = std::getenv("GTK_THEME"); forced != nullptr && *forced != '\0') {
    std::string_view theme(forced);
    auto cut = theme.find(':');
    name = theme.substr(0, cut);
    dark = cut != std::string_view::npos && theme.substr(cut + 1) == "dark";
  } else {
    gchar* theme = nullptr;
    gboolean prefer_dark = FALSE;
    g_object_get(settings, "gtk-theme-name", &theme, "gtk-application-prefer-dark-theme", &prefer_dark,
                 nullptr);
    name = theme != nullptr ? theme : "Adwaita";
    g_free(theme);
    dark = prefer_dark != FALSE;
  }
  constexpr std::string_view kDarkEnding = "-dark";
  if (name.size() > kDarkEnding.size() && name.ends_with(kDarkEnding)) {
    name.resize(name.size() - kDarkEnding.size());
    dark = true;
  }
  return {name, dark};
}

void add_style(GtkWidget* widget, gpointer provider) {
  gtk_style_context_add_provider(gtk_widget_get_style_context(widget), GTK_STYLE_PROVIDER(provider),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  if (GTK_IS_CONTAINER(widget)) gtk_container_forall(GTK_CONTAINER(widget), add_style, provider);
}

// The box in the page's light or dark look: the theme's own light or dark variant on the box and
// everything in it, and only where the page's look is not the one GTK gives every window. The
// application-wide dark preference is left alone: WebKit hands it on to the page's own
// colour-scheme preference.
void give_page_look(GtkWidget* box, bool dark) {
  ThemeLook system = system_look(gtk_widget_get_settings(box));
  if (system.dark == dark) return;
  // GTK keeps the named provider; it falls back to the theme's light variant, and then to its
  // default theme, where the asked one is missing.
  GtkCssProvider* provider = gtk_css_provider_get_named(system.name.c_str(), dark ? "dark" : nullptr);
  add_style(box, provider);
}

gboolean on_script_dialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer data) {
  auto* window = static_cast<WindowData*>(data);
  WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(dialog);
  // The page never asks for text; a prompt keeps WebKit's own box.
  if (type == WEBKIT_SCRIPT_DIALOG_PROMPT || window->script_box != nullptr) return FALSE;
  bool alert = type == WEBKIT_SCRIPT_DIALOG_ALERT;
  GtkWidget* box =
      gtk_message_dialog_new(GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(view))),
                             static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                             alert ? GTK_MESSAGE_INFO : GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s",
                             webkit_script_dialog_get_message(dialog));
  gtk_window_set_title(GTK_WINDOW(box), window->context->product_name.c_str());
  if (!alert) gtk_dialog_add_button(GTK_DIALOG(box), "_Cancel", GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(box), "_OK", GTK_RESPONSE_OK);
  gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
  give_page_look(box, window->page_dark);
  window->script_box = box;
  window->script_dialog = webkit_script_dialog_ref(dialog);
  g_signal_connect(box, "response", G_CALLBACK(on_script_box_response), window);
  gtk_widget_show(box);
  return TRUE;
}

// A box whose page has gone answers as cancelled and closes.
void close_script_box(WindowData* window) {
  if (window->script_box != nullptr) gtk_dialog_response(GTK_DIALOG(window->script_box), GTK_RESPONSE_CANCEL);
}

ViewEnd view_end(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      return ViewEnd::ExceededMemoryLimit;
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
      return ViewEnd::EndedOnRequest;
    default:
      return ViewEnd::Crashed;
  }
}

// A view whose web process ended stays blank until something is loaded: WebKit starts a new
// process for the next load.
void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* window = static_cast<WindowData*>(data);
  close_script_box(window);
  window->input->page_gone();
  Recovery what = window->recovery.on_end(ViewRecovery::Clock::now());
  print_line(view_end_line(view_end(reason), what));
  switch (what) {
    case Recovery::ReloadPage: {
      // The page that was shown, when it was one of the application's.
      const char* shown = webkit_web_view_get_uri(view);
      std::string url = on_app_origin(shown, window->origin) ? shown : window->page_url;
      webkit_web_view_load_uri(view, url.c_str());
      break;
    }
    case Recovery::ShowStoppedPage:
    case Recovery::ShowStoppedPageAgain: {
      // Not on the application's origin, so the page has no bridge.
      std::string html = stopped_page_html(window->context->product_name, window->page_url);
      window->stopped_page_pending = true;
      webkit_web_view_load_html(view, html.c_str(), nullptr);
      break;
    }
    case Recovery::LeaveEmpty:
      break;
  }
}

// A new document has none of the reports of the one before.
void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event == WEBKIT_LOAD_COMMITTED) static_cast<WindowData*>(data)->input->page_gone();
}

GtkWidget* refuse_new_window(WebKitWebView*, WebKitNavigationAction*, gpointer) {
  return nullptr;
}

void reply_to_page(WebKitScriptMessageReply* reply, JSCContext* js, const Answer& answer) {
  std::string text = (answer.ok ? "1" : "0") + answer.text;
  GBytes* bytes = g_bytes_new(text.data(), text.size());
  JSCValue* value = jsc_value_new_string_from_bytes(js, bytes);
  webkit_script_message_reply_return_value(reply, value);
  g_object_unref(value);
  g_bytes_unref(bytes);
}

gboolean on_bridge_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                           gpointer data) {
  auto* window = static_cast<WindowData*>(data);
  JSCContext* js = jsc_value_get_context(message);
  // The bridge world exists only in the main frame of the application's pages; a message that
  // still arrives while another page is shown is refused.
  if (!on_app_origin(webkit_web_view_get_uri(window->view), window->origin)) {
    reply_to_page(reply, js, {false, "The command bridge is only open to the application's own pages"});
    return TRUE;
  }
  GBytes* bytes = jsc_value_to_string_as_bytes(message);
  gsize size = 0;
  const char* raw = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  std::string text(raw ? raw : "", size);
  g_bytes_unref(bytes);
  auto cut = text.find('\n');
  auto name = json::parse_text(std::string_view(text).substr(0, cut));
  if (cut == std::string::npos || !name || !name->is_string()) {
    reply_to_page(reply, js, {false, "Malformed command message"});
    return TRUE;
  }
  webkit_script_message_reply_ref(reply);
  g_object_ref(js);
  auto deliver = [reply, js](const Answer& answer) {
    reply_to_page(reply, js, answer);
    webkit_script_message_reply_unref(reply);
    g_object_unref(js);
  };
  std::string args = text.substr(cut + 1);
  if (!args.empty() && args[0] == kBytesMark) {
    gsize length = 0;
    guchar* decoded = g_base64_decode(args.c_str() + 1, &length);
    std::string raw = decoded ? std::string(reinterpret_cast<const char*>(decoded), length) : std::string();
    g_free(decoded);
    window->dispatcher->submit_bytes(window->label, window->origin, std::move(name->text), std::move(raw),
                                     std::move(deliver));
  } else {
    window->dispatcher->submit(window->label, window->origin, std::move(name->text), std::move(args),
                               std::move(deliver));
  }
  return TRUE;
}

// WebKit's URL patterns name no port ("scheme://host/path"): the bridge's scripts go to the
// origin's host, and the message handler checks each message against the whole origin.
std::string script_pattern(const std::string& origin) {
  auto host = origin.find("://");
  auto port = host == std::string::npos ? host : origin.find(':', host + 3);
  return origin.substr(0, port) + "/*";
}

WebKitUserContentManager* bridge_content(WindowData* window) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  std::string pattern = script_pattern(window->origin);
  const char* allow[] = {pattern.c_str(), nullptr};
  WebKitUserScript* world_script = webkit_user_script_new_for_world(
      kWorldScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
      kBridgeWorld, allow, nullptr);
  WebKitUserScript* page_script =
      webkit_user_script_new(bridge_page_script().c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(content, world_script);
  webkit_user_content_manager_add_script(content, page_script);
  webkit_user_script_unref(world_script);
  webkit_user_script_unref(page_script);
  std::string signal = std::string("script-message-with-reply-received::") + kBridgeHandler;
  g_signal_connect(content, signal.c_str(), G_CALLBACK(on_bridge_message), window);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kBridgeHandler,
                                                                         kBridgeWorld);
  std::string input_signal = std::string("script-message-received::") + kInputHandler;
  g_signal_connect(content, input_signal.c_str(), G_CALLBACK(on_input_reported), window);
  webkit_user_content_manager_register_script_message_handler_in_world(content, kInputHandler, kBridgeWorld);
  std::string look_signal = std::string("script-message-received::") + kLookHandler;
  g_signal_connect(content, look_signal.c_str(), G_CALLBACK(on_look_reported), window);
  webkit_user_content_manager_register_script_message_handler_in_world(content, kLookHandler, kBridgeWorld);
  return content;
}

GdkPixbuf* icon_pixbuf(const Icon& icon) {
  if (icon.width <= 0 || icon.height <= 0 ||
      icon.rgba.size() != static_cast<std::size_t>(icon.width) * static_cast<std::size_t>(icon.height) * 4)
    return nullptr;
  GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
  GdkPixbuf* pixbuf =
      gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height, icon.width * 4);
  g_bytes_unref(bytes);
  return pixbuf;
}

#ifdef TOLVEX_TEST_AUTOMATION
// Test builds only: WebKitWebDriver drives the window when WEBKIT_INSPECTOR_SERVER is set.
WebKitWebView* automation_view = nullptr;

bool automation_requested() {
  return std::getenv("WEBKIT_INSPECTOR_SERVER") != nullptr;
}

WebKitWebView* automation_create_view(WebKitAutomationSession*, gpointer) {
  return automation_view;
}

void automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  const auto* context = static_cast<const Context*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, context->product_name.c_str());
  unsigned major = 0, minor = 0, micro = 0;
  std::sscanf(context->version.c_str(), "%u.%u.%u", &major, &minor, &micro);
  webkit_application_info_set_version(info, major, minor, micro);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(automation_create_view), nullptr);
}
#endif

}  // namespace

std::string app_origin(const Context& context) {
  if (!context.dev_server.empty()) return context.dev_server;
  return context.scheme + "://localhost";
}

WebKitWebContext* create_web_context(const WebSetup& setup) {
  std::string data = setup.data_dir.string();
  std::string cache = setup.cache_dir.string();
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  WebKitWebContext* web_context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  // The web process runs in WebKit's bubblewrap sandbox.
  webkit_web_context_set_sandbox_enabled(web_context, TRUE);
  const char* scheme = setup.context->scheme.c_str();
  // The web context owns the scheme's data from here and hands it back to its destroy notify.
  auto scheme_data = std::make_unique<SchemeData>(SchemeData{setup.context});
  webkit_web_context_register_uri_scheme(
      web_context, scheme, serve_scheme_request, scheme_data.release(),
      [](gpointer data) { const std::unique_ptr<SchemeData> done(static_cast<SchemeData*>(data)); });
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
#ifdef TOLVEX_TEST_AUTOMATION
  if (automation_requested()) {
    webkit_web_context_set_automation_allowed(web_context, TRUE);
    g_signal_connect(web_context, "automation-started", G_CALLBACK(automation_started),
                     const_cast<Context*>(setup.context));
  }
#endif
  return web_context;
}

GtkWidget* create_window(WebKitWebContext* web_context, const WebSetup& setup, const WindowConfig& config) {
  // Never freed: the process ends when the window closes.
  std::string origin = app_origin(*setup.context);
  WindowData* data = std::make_unique<WindowData>(WindowData{setup.context, setup.dispatcher, config.label,
                                                             origin, origin + "/" + config.url, nullptr})
                         .release();
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), config.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), config.width, config.height);
  if (config.min_width > 0 || config.min_height > 0) {
    GdkGeometry hints{};
    hints.min_width = config.min_width;
    hints.min_height = config.min_height;
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  if (GdkPixbuf* icon = icon_pixbuf(setup.context->icon)) {
    gtk_window_set_icon(GTK_WINDOW(window), icon);
    g_object_unref(icon);
  }

  WebKitUserContentManager* content = bridge_content(data);
  bool automated = false;
#ifdef TOLVEX_TEST_AUTOMATION
  automated = automation_view == nullptr && automation_requested();
#endif
  auto* view =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "user-content-manager",
                                   content, "is-controlled-by-automation", automated, nullptr));
  g_object_unref(content);
  data->view = view;
  take_input_through_order(data);
#ifdef TOLVEX_TEST_AUTOMATION
  if (automated) automation_view = view;
#endif
#ifndef NDEBUG
  webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(view), TRUE);
#endif
  g_signal_connect(view, "decide-policy", G_CALLBACK(decide_policy), data);
  g_signal_connect(view, "create", G_CALLBACK(refuse_new_window), data);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), data);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), data);
  g_signal_connect(view, "script-dialog", G_CALLBACK(on_script_dialog), data);
  g_signal_connect_swapped(view, "close", G_CALLBACK(gtk_widget_destroy), window);
  // Closing the window ends the program at once: nothing running elsewhere is waited for.
  g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer) { exit_now(0); }), nullptr);

  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  webkit_web_view_load_uri(view, data->page_url.c_str());
  gtk_widget_show_all(window);
  gtk_window_present(GTK_WINDOW(window));
  return window;
}

}  // namespace tolvex::framework::gtk
