// The brightness controller: level arithmetic shared by every controller, the mapping of service
// failures, and the system backlight controller (sysfs for reading, logind for setting).
#include "brightness/brightness.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <gio/gio.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <optional>
#include <system_error>
#include <vector>

#include "text/text.hpp"
#include "util/file.hpp"

namespace tolvex::brightness {

namespace fs = std::filesystem;

// Reads and sets the level of one backlight, converting between percentages and the device's own
// units. A set picks the device that sorts first by name, reads its maximum, scales the
// percentage, asks logind over a private bus connection, and writes the sysfs file only when that
// attempt ends as Unavailable. It then reads the level back through the same path as a plain get.
// The helpers report failures as strings or as a LogindOutcome, and the public methods turn these
// into a BrightnessDomainError.
std::string BrightnessDomainError::text() const {
  switch (kind) {
    case Kind::Unsupported:
      return "brightness control is unsupported on this device";
    case Kind::PermissionDenied:
      return "brightness control permission denied";
    case Kind::Backend:
      break;
  }
  return "brightness backend error: " + backend_text;
}

BrightnessResult<std::uint8_t> BrightnessController::adjust_primary(std::int16_t step) {
  auto current = get_primary();
  if (!current) return fail(std::move(current).error());
  // The sum is clamped as an int before it is narrowed: 90 + 20 gives 110 and becomes 100, while 5
  // - 10 gives -5 and becomes 0 instead of wrapping to 251.
  const int target = std::clamp(static_cast<int>(*current) + static_cast<int>(step), 0, kMaxLevel);
  return set_primary(static_cast<std::uint8_t>(target));
}

BrightnessDomainError map_backend_error(std::string text) {
  // Only the search uses the lowered copy; a Backend error keeps the text in its original case.
  const std::string lower = text::unicode_lower(text);
  for (std::string_view word : {"permission", "access is denied", "denied"}) {
    if (lower.find(word) != std::string::npos) return BrightnessDomainError::permission_denied();
  }
  return BrightnessDomainError::backend(std::move(text));
}

namespace {

// No call to the system bus may hold a press for long.
constexpr int kBusTimeoutMs = 2000;

constexpr const char* kLogindService = "org.freedesktop.login1";
// The auto path lets logind resolve the caller's session, so no session id has to be looked up
// first.
constexpr const char* kLogindSessionPath = "/org/freedesktop/login1/session/auto";
constexpr const char* kLogindSessionInterface = "org.freedesktop.login1.Session";

std::string info_failure(const std::string& name) {
  return "Failed to get brightness device " + name + " information";
}
std::string set_failure(const std::string& name) {
  return "Setting brightness failed for device " + name;
}

std::optional<std::uint64_t> read_number(const fs::path& path) {
  auto content = read_text_file(path);
  if (!content) return std::nullopt;
  std::string_view s = *content;
  // sysfs ends its values with a newline, which from_chars would leave unread and so fail the
  // whole-text check below.
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) {
    s.remove_suffix(1);
  }
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  // The whole remaining text must be one number: "120\n" gives 120, while "12a", "-1", an empty
  // file and a value beyond 64 bits give none.
  if (ec != std::errc() || end != s.data() + s.size() || s.empty()) return std::nullopt;
  return value;
}

// Both values are in device units. read_raw fills max from read_max, so it is never zero there,
// but raw may exceed it until to_percent caps it.
struct RawLevel {
  std::uint64_t raw = 0;
  std::uint64_t max = 0;
};

// Refusing zero protects the division in to_percent, and the 32-bit cap keeps the products in
// to_percent and to_raw far from overflowing 64 bits.
Result<std::uint64_t, std::string> read_max(const BacklightDevice& device) {
  auto max = read_number(device.dir / "max_brightness");
  // Backlight maxima are 32-bit in the kernel and in logind; anything else is not a device value.
  if (!max || *max == 0 || *max > 0xFFFFFFFFu) return fail(info_failure(device.name));
  return *max;
}

Result<RawLevel, std::string> read_raw(const BacklightDevice& device) {
  auto max = read_max(device);
  if (!max) return fail(std::move(max).error());
  // actual_brightness is what the hardware reports; some drivers fail to read it, so the
  // requested value in brightness stands in.
  auto raw = read_number(device.dir / "actual_brightness");
  if (!raw) raw = read_number(device.dir / "brightness");
  if (!raw) return fail(info_failure(device.name));
  return RawLevel{*raw, *max};
}

std::uint8_t to_percent(RawLevel level) {
  const std::uint64_t raw = std::min(level.raw, level.max);
  // Adding half the divisor rounds to the nearest percent: 335 of 1000 gives (67000 + 1000) / 2000
  // = 34. The cap on raw keeps the result within 100, so the cast loses nothing.
  return static_cast<std::uint8_t>((raw * 200 + level.max) / (2 * level.max));
}

std::uint64_t to_raw(std::uint8_t percent, std::uint64_t max) {
  // Rounds to the nearest device step: 50 percent of 255 gives (25500 + 100) / 200 = 128, which
  // to_percent turns back into 50.
  return (static_cast<std::uint64_t>(percent) * max * 2 + 100) / 200;
}

// Runs a private main context until `done` or the timeout; the cancellable is cancelled on timeout
// so the pending operation finishes with an error.
class BusCall {
 public:
  BusCall() : context_(g_main_context_new()), cancellable_(g_cancellable_new()) {
    // GIO delivers an operation's callback to the context that was the thread's default when it
    // started, so this must precede any call. The push and the pop belong to one thread, so the
    // object must be destroyed on the thread that created it.
    g_main_context_push_thread_default(context_);
  }
  ~BusCall() {
    if (connection_) {
      // The connection was opened for this object alone, not taken from GLib's shared bus
      // connection, so closing it disturbs no other user.
      g_dbus_connection_close_sync(connection_, nullptr, nullptr);
      g_object_unref(connection_);
    }
    g_main_context_pop_thread_default(context_);
    // Let finished operations drop their references on this context before it goes.
    while (g_main_context_iteration(context_, FALSE)) {
    }
    g_object_unref(cancellable_);
    g_main_context_unref(context_);
  }
  // The raw references and the pushed context are released once, in the destructor; a copy would
  // release them again.
  BusCall(const BusCall&) = delete;
  BusCall& operator=(const BusCall&) = delete;

  // False when there is no system bus to talk to (no address, nothing listening, handshake failed).
  bool connect() {
    GError* error = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
    if (!address) {
      g_clear_error(&error);
      return false;
    }
    // The callback writes to this stack object, so connect must not return before the callback has
    // run; wait guarantees that.
    Pending pending;
    g_dbus_connection_new_for_address(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, cancellable_,
        [](GObject*, GAsyncResult* res, gpointer data) {
          auto* p = static_cast<Pending*>(data);
          p->connection = g_dbus_connection_new_for_address_finish(res, &p->error);
          p->done = true;
        },
        &pending);
    g_free(address);
    wait(pending);
    // The reason for a failed connection is dropped, since callers only learn that the bus is
    // unavailable.
    g_clear_error(&pending.error);
    connection_ = pending.connection;
    return connection_ != nullptr;
  }

  // nullptr on success, else the error (owned by the caller).
  GError* set_brightness(const std::string& device, std::uint64_t raw) {
    Pending pending;
    const auto value = static_cast<guint32>(std::min<std::uint64_t>(raw, G_MAXUINT32));
    // The signature "(ssu)" takes the subsystem, the device name and a 32-bit value, hence the
    // guint32 above. Without auto-start, an absent logind comes back as an error instead of being
    // launched. The call consumes the floating variant.
    g_dbus_connection_call(
        connection_, kLogindService, kLogindSessionPath, kLogindSessionInterface, "SetBrightness",
        g_variant_new("(ssu)", "backlight", device.c_str(), value), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START,
        kBusTimeoutMs, cancellable_,
        [](GObject* source, GAsyncResult* res, gpointer data) {
          auto* p = static_cast<Pending*>(data);
          GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, &p->error);
          if (reply) g_variant_unref(reply);
          p->done = true;
        },
        &pending);
    wait(pending);
    return pending.error;
  }

 private:
  // Callbacks run inside wait's own loop on the same thread, so done needs no atomic or lock.
  struct Pending {
    bool done = false;
    GDBusConnection* connection = nullptr;
    GError* error = nullptr;
  };

  void wait(Pending& pending) {
    // The timer outlasts the call's own 2000 ms timeout by 500 ms, so a slow SetBrightness
    // normally ends by itself; connecting is given no other timeout here.
    GSource* timer = g_timeout_source_new(kBusTimeoutMs + 500);
    g_source_set_callback(
        timer,
        [](gpointer data) -> gboolean {
          // Cancelling does not end the loop by itself: wait goes on until the operation's
          // callback sets done, because that callback still points at the caller's Pending.
          g_cancellable_cancel(static_cast<GCancellable*>(data));
          return G_SOURCE_REMOVE;
        },
        cancellable_, nullptr);
    g_source_attach(timer, context_);
    while (!pending.done) g_main_context_iteration(context_, TRUE);
    // Without this, a timer left over from connect could fire during set_brightness and cancel it.
    g_source_destroy(timer);
    g_source_unref(timer);
  }

  GMainContext* context_;
  GCancellable* cancellable_;
  GDBusConnection* connection_ = nullptr;
};

// Needs a non-null error. It tries the GLib error code first, then the remote D-Bus name, and last
// the wording of the message.
bool is_access_denied(const GError* error) {
  if (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_ACCESS_DENIED)) return true;
  if (g_dbus_error_is_remote_error(error)) {
    gchar* name = g_dbus_error_get_remote_error(error);
    const bool denied = name && std::strcmp(name, "org.freedesktop.DBus.Error.AccessDenied") == 0;
    g_free(name);
    if (denied) return true;
  }
  const std::string lower = text::unicode_lower(error->message ? error->message : "");
  return lower.find("denied") != std::string::npos || lower.find("permission") != std::string::npos;
}

// Denied ends a set with an error; Unavailable, which covers every other failure, leads on to the
// sysfs file.
enum class LogindOutcome { Set, Denied, Unavailable };

LogindOutcome set_through_logind(const std::string& device, std::uint64_t raw) {
  BusCall call;
  if (!call.connect()) return LogindOutcome::Unavailable;
  GError* error = call.set_brightness(device, raw);
  if (!error) return LogindOutcome::Set;
  const bool denied = is_access_denied(error);
  g_error_free(error);
  return denied ? LogindOutcome::Denied : LogindOutcome::Unavailable;
}

bool write_sysfs(const fs::path& file, std::uint64_t raw) {
  // There is no O_CREAT, so a missing brightness file is a failure and never creates a new one.
  const int fd = ::open(file.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) return false;
  const std::string text = std::to_string(raw);
  ssize_t written;
  do {
    written = ::write(fd, text.data(), text.size());
  } while (written < 0 && errno == EINTR);
  // sysfs takes each write as a complete value, so a short write counts as failure and the rest is
  // not sent separately.
  const bool ok = written == static_cast<ssize_t>(text.size());
  // close comes first in the condition so the descriptor is released even when the write failed.
  return ::close(fd) == 0 && ok;
}

}  // namespace

SystemBrightnessController::SystemBrightnessController(fs::path backlight_root)
    : root_(std::move(backlight_root)) {}

BrightnessResult<BacklightDevice> SystemBrightnessController::first_device() const {
  std::error_code ec;
  fs::directory_iterator it(root_, ec);
  // A machine without the backlight class has no device at all.
  if (ec == std::errc::no_such_file_or_directory) return fail(BrightnessDomainError::unsupported());
  if (ec) return fail(map_backend_error("Failed to list brightness devices"));
  std::vector<BacklightDevice> devices;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return fail(map_backend_error("Failed to list brightness devices"));
    std::error_code dir_ec;
    // Entries of the backlight class are symbolic links, which is_directory follows. The separate
    // error code means an entry that cannot be examined is skipped without failing the listing.
    if (!fs::is_directory(it->path(), dir_ec)) continue;
    devices.push_back({it->path().filename().string(), it->path()});
  }
  // A failed increment turns the iterator into the end iterator, so the loop stops and the error
  // has to be caught here.
  if (ec) return fail(map_backend_error("Failed to list brightness devices"));
  if (devices.empty()) return fail(BrightnessDomainError::unsupported());
  // Directory order is unspecified; sorting makes reads and sets agree on the same device.
  std::sort(devices.begin(), devices.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  return std::move(devices.front());
}

BrightnessResult<std::uint8_t> SystemBrightnessController::get_primary() {
  auto device = first_device();
  if (!device) return fail(std::move(device).error());
  auto level = read_raw(*device);
  if (!level) return fail(map_backend_error(std::move(level).error()));
  return to_percent(*level);
}

BrightnessResult<std::uint8_t> SystemBrightnessController::set_primary(std::uint8_t level) {
  auto device = first_device();
  if (!device) return fail(std::move(device).error());
  auto max = read_max(*device);
  if (!max) return fail(map_backend_error(std::move(max).error()));
  const std::uint64_t raw = to_raw(level, *max);
  switch (set_through_logind(device->name, raw)) {
    case LogindOutcome::Set:
      break;
    case LogindOutcome::Denied:
      // A refusal from logind is final, and the file is not tried after it.
      return fail(BrightnessDomainError::permission_denied());
    case LogindOutcome::Unavailable:
      if (!write_sysfs(device->dir / "brightness", raw))
        return fail(map_backend_error(set_failure(device->name)));
      break;
  }
  // The result can differ from the request on coarse devices: with a maximum of 7, 50 percent
  // becomes raw 4, which reads back as 57.
  return get_primary();
}

}  // namespace tolvex::brightness
