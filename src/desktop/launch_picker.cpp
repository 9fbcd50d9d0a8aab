// The launch picker: portal first, then the dialog programs.
#include "desktop/launch_picker.hpp"

#include <gio/gio.h>
#include <libportal/portal.h>

#include "text/text.hpp"
#include "util/process.hpp"

namespace tolvex::desktop {

namespace {

// The calls of one pick run on a main context of their own, pushed on this thread, so the portal's
// reply and its Response signal come here and nowhere near the window's loop.
struct PortalWait {
  XdpPortal* portal = nullptr;
  bool done = false;
  GVariant* result = nullptr;
  GError* error = nullptr;
};

void on_open_file_done(GObject*, GAsyncResult* result, gpointer data) {
  auto* wait = static_cast<PortalWait*>(data);
  wait->result = xdp_portal_open_file_finish(wait->portal, result, &wait->error);
  wait->done = true;
}

PickerAnswer answer_of(GVariant* result) {
  const char** uris = nullptr;
  if (!g_variant_lookup(result, "uris", "^a&s", &uris) || uris == nullptr) return PickerAnswer::cancelled();
  PickerAnswer answer = PickerAnswer::cancelled();
  if (uris[0] != nullptr) {
    if (gchar* file = g_filename_from_uri(uris[0], nullptr, nullptr)) {
      answer = PickerAnswer::chosen(text::lossy_utf8(file));
      g_free(file);
    }
  }
  g_free(uris);
  return answer;
}

}  // namespace

PickerAnswer pick_with_portal(std::string_view title) {
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  PickerAnswer answer = PickerAnswer::no_answer();
  // libportal ends the process when there is no session bus; ask for the bus first.
  if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
    PortalWait wait;
    wait.portal = xdp_portal_new();
    std::string title_text(title);
    xdp_portal_open_file(wait.portal, nullptr, title_text.c_str(), nullptr, nullptr, nullptr,
                         XDP_OPEN_FILE_FLAG_NONE, nullptr, on_open_file_done, &wait);
    while (!wait.done) g_main_context_iteration(context, TRUE);
    if (wait.result) {
      answer = answer_of(wait.result);
      g_variant_unref(wait.result);
    } else if (wait.error && wait.error->domain == G_IO_ERROR &&
               (wait.error->code == G_IO_ERROR_CANCELLED || wait.error->code == G_IO_ERROR_FAILED)) {
      // The portal's own Response: cancelled, or ended some other way. Either way a dialog was
      // there and is gone; a second one would surprise the user.
      answer = PickerAnswer::cancelled();
    }
    if (wait.error) g_error_free(wait.error);
    g_object_unref(wait.portal);
    g_object_unref(bus);
  }
  // What the calls left queued on the context belongs to them alone.
  while (g_main_context_iteration(context, FALSE)) {
  }
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
  return answer;
}

PickerAnswer pick_with_program(const std::string& program, const std::vector<std::string>& args) {
  auto ran = process::run_captured(program, args);
  if (!ran) return PickerAnswer::no_answer();
  if (ran->exit_code == 1) return PickerAnswer::cancelled();
  if (ran->exit_code != 0) return PickerAnswer::no_answer();
  std::string path = std::move(ran->stdout_bytes);
  if (!path.empty() && path.back() == '\n') path.pop_back();
  if (path.empty()) return PickerAnswer::cancelled();
  return PickerAnswer::chosen(text::lossy_utf8(path));
}

std::optional<std::string> pick_launch_command_path() {
  const std::string title(kLaunchPickerTitle);
  PickerAnswer answer = pick_with_portal(title);
  if (answer.kind == PickerAnswer::Kind::NoAnswer)
    answer = pick_with_program("zenity", {"--file-selection", "--title=" + title});
  if (answer.kind == PickerAnswer::Kind::NoAnswer)
    answer = pick_with_program("kdialog", {"--title", title, "--getopenfilename"});
  if (answer.kind != PickerAnswer::Kind::Chosen) return std::nullopt;
  return std::move(answer.path);
}

}  // namespace tolvex::desktop
