// The brightness controller: error texts, failure mapping, level arithmetic, a fake sysfs backlight
// tree, and setting through a logind stand-in (python3-dbusmock on a private bus).
#include "brightness/brightness.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <gio/gio.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "support/child.hpp"
#include "support/fake_brightness.hpp"
#include "support/temp_dir.hpp"

namespace tolvex::brightness {
namespace {

using Kind = BrightnessDomainError::Kind;
using tolvex::testing::Child;
using tolvex::testing::FakeBrightness;
using tolvex::testing::read_file;
using tolvex::testing::TempDir;
using tolvex::testing::wait_for;
using tolvex::testing::write_file;

// Only the backend form carries caller text: it puts "brightness backend error: " before the
// detail. The other two texts are fixed.
TEST(BrightnessDomainErrorTest, TextForms) {
  EXPECT_EQ(BrightnessDomainError::unsupported().text(), "brightness control is unsupported on this device");
  EXPECT_EQ(BrightnessDomainError::permission_denied().text(), "brightness control permission denied");
  EXPECT_EQ(BrightnessDomainError::backend("Setting brightness failed for device acpi_video0").text(),
            "brightness backend error: Setting brightness failed for device acpi_video0");
}

// Either word is enough, anywhere in the text: "Permission refused" has no "denied", and "request
// denied" has no "permission".
TEST(MapBackendErrorTest, PermissionWordsInAnyCase) {
  for (const char* text : {"Access DENIED by policy", "Permission refused", "ACCESS IS DENIED",
                           "request denied", "Operation not permitted: PERMISSION"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(map_backend_error(text).kind, Kind::PermissionDenied);
  }
}

// The non-ASCII sample must come back byte for byte, so any case folding used for matching must
// not reach the stored text. An empty text is still a Backend error, with an empty detail.
TEST(MapBackendErrorTest, OtherTextsStayBackendUnchanged) {
  for (const char* text : {"Setting brightness failed for device acpi_video0",
                           "Gerät ÄRGER: Zeitüberschreitung", "Failed to list brightness devices", ""}) {
    SCOPED_TRACE(text);
    auto e = map_backend_error(text);
    EXPECT_EQ(e.kind, Kind::Backend);
    EXPECT_EQ(e.backend_text, text);
  }
}

// The sum needs a type wider than its operands. 50 + 32767 = 32817 does not fit in int16_t and
// would turn negative, ending at 0 instead of 100; 20 - 30 = -10 squeezed into uint8_t would be
// 246, ending at 100 instead of 0.
TEST(AdjustPrimaryTest, AddsWithoutWrapAndClamps) {
  struct Case {
    std::uint8_t start;
    std::int16_t step;
    std::uint8_t expected;
  };
  for (const Case& c : std::vector<Case>{
           {20, -30, 0}, {95, 200, 100}, {50, 32767, 100}, {50, -32768, 0}, {40, 5, 45}, {0, 0, 0}}) {
    SCOPED_TRACE(::testing::Message() << int(c.start) << " + " << c.step);
    FakeBrightness fake(c.start);
    auto r = fake.adjust_primary(c.step);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(*r, c.expected);
    // Exactly one set is expected per adjustment, even for a step of 0, and it receives the
    // clamped level rather than the raw sum.
    EXPECT_THAT(fake.sets(), ::testing::ElementsAre(c.expected));
  }
}

// Without a starting level there is nothing to add to, so the read error is handed on with its
// kind and no set is attempted.
TEST(AdjustPrimaryTest, ReadFailureSetsNothing) {
  FakeBrightness fake;
  fake.fail_reads_with(BrightnessDomainError::unsupported());
  auto r = fake.adjust_primary(10);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, Kind::Unsupported);
  EXPECT_TRUE(fake.sets().empty());
}

// Points the system bus at a socket that does not exist, so no test reaches the host's logind.
class NoSystemBus {
 public:
  explicit NoSystemBus(const TempDir& dir) {
    // Copied into a string before setenv runs, because the pointer from getenv may no longer be
    // valid once the variable changes.
    if (const char* old = std::getenv("DBUS_SYSTEM_BUS_ADDRESS")) old_ = old;
    setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + (dir / "no-such-bus").string()).c_str(), 1);
  }
  ~NoSystemBus() {
    // Tests the optional, not the text: a variable that was set but empty goes back to empty, and
    // one that was unset is removed again.
    if (old_)
      setenv("DBUS_SYSTEM_BUS_ADDRESS", old_->c_str(), 1);
    else
      unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
  }

 private:
  std::optional<std::string> old_;
};

// Writes the texts exactly as given, so a test decides whether a value ends in a newline. A
// nullopt leaves that file out altogether, which differs from an empty file.
void make_device(const std::filesystem::path& dir, std::string_view max,
                 std::optional<std::string_view> brightness,
                 std::optional<std::string_view> actual = std::nullopt) {
  std::filesystem::create_directories(dir);
  write_file(dir / "max_brightness", max);
  if (brightness) write_file(dir / "brightness", *brightness);
  if (actual) write_file(dir / "actual_brightness", *actual);
}

class SysfsTest : public ::testing::Test {
 protected:
  // Declared first because the members below take their paths from it. Destruction runs in
  // reverse, so the bus address is restored before the folder goes. The root folder is not created
  // here; a test that wants devices builds them after the controller exists.
  TempDir dir;
  NoSystemBus no_bus{dir};
  std::filesystem::path root = dir / "backlight";
  SystemBrightnessController controller{root};
};

TEST_F(SysfsTest, NoDevicesIsUnsupported) {
  // A missing class folder and an empty one both mean no backlight.
  EXPECT_EQ(controller.first_device().error().kind, Kind::Unsupported);
  std::filesystem::create_directories(root);
  EXPECT_EQ(controller.get_primary().error().kind, Kind::Unsupported);
  EXPECT_EQ(controller.set_primary(50).error().kind, Kind::Unsupported);
  EXPECT_EQ(controller.adjust_primary(5).error().kind, Kind::Unsupported);
}

TEST_F(SysfsTest, UnreadableListingIsBackendError) {
  // A file where the class folder should be cannot be listed, whoever runs the test.
  write_file(root, "");
  auto device = controller.first_device();
  ASSERT_FALSE(device.ok());
  EXPECT_EQ(device.error().kind, Kind::Backend);
  EXPECT_EQ(device.error().backend_text, "Failed to list brightness devices");
  auto level = controller.get_primary();
  // The listing failure has to come through get_primary as it is, not turn into "unsupported",
  // which is kept for a device list that could be read and is empty.
  ASSERT_FALSE(level.ok());
  EXPECT_EQ(level.error().text(), "brightness backend error: Failed to list brightness devices");
}

TEST_F(SysfsTest, FirstDeviceIsFirstByNameAndNothingIsCached) {
  // Created in reverse name order, so taking the device made first would give the wrong answer.
  make_device(root / "zz_video", "10\n", "10\n");
  make_device(root / "acpi_video0", "10\n", "3\n");
  // Sorts ahead of "acpi_video0", since '_' comes before 'c' in ASCII. A listing that did not skip
  // plain files would pick it.
  write_file(root / "a_stray_file", "");
  auto d = controller.first_device();
  ASSERT_TRUE(d.ok());
  EXPECT_EQ(d->name, "acpi_video0");
  EXPECT_EQ(d->dir, root / "acpi_video0");
  EXPECT_EQ(*controller.get_primary(), 30);

  // Now the first folder by name. The same controller must answer 7/10 = 70, so neither the device
  // nor its level may be kept from the calls above.
  make_device(root / "aa_new", "10\n", "7\n");
  EXPECT_EQ(*controller.get_primary(), 70);
}

// Worked values: 128/255 = 50.2 gives 50, 2/3 = 66.7 gives 67, and 1/200 = 0.5 rounds up to 1. An
// actual_brightness of 49 wins over a brightness of 80, and 150 of 100 is capped at 100.
TEST_F(SysfsTest, LevelIsRoundedPercentPreferringActualBrightness) {
  struct Case {
    const char* max;
    const char* brightness;
    std::optional<const char*> actual;
    std::uint8_t expected;
  };
  for (const Case& c : std::vector<Case>{{"255\n", "128\n", std::nullopt, 50},
                                         {"3", "2", std::nullopt, 67},
                                         {"3", "1", std::nullopt, 33},
                                         {"200\n", "1\n", std::nullopt, 1},
                                         {"200\n", "0\n", std::nullopt, 0},
                                         {"937\n", "937\n", std::nullopt, 100},
                                         {"100\n", "80\n", "49\n", 49},
                                         {"100\n", "150\n", std::nullopt, 100}}) {
    SCOPED_TRACE(::testing::Message() << c.max << "/" << c.brightness);
    // Clears the actual_brightness file of an earlier case. Otherwise the last case would read the
    // 49 left by the one before it.
    std::filesystem::remove_all(root);
    make_device(root / "intel_backlight", c.max, c.brightness, c.actual);
    auto r = controller.get_primary();
    ASSERT_TRUE(r.ok()) << r.error().text();
    EXPECT_EQ(*r, c.expected);
  }
}

// In order: a missing maximum, a level that is no number, a zero maximum that would be divided by,
// a negative one, one beyond 64 bits, and one beyond 32 bits (5000000000 is over 4294967295).
TEST_F(SysfsTest, UnreadableDeviceInformationNamesTheDevice) {
  for (auto broken : {std::pair<const char*, const char*>{"", "5"},
                      {"100", "lots"},
                      {"0", "0"},
                      {"-5", "1"},
                      {"99999999999999999999", "1"},
                      {"5000000000", "1"}}) {
    std::filesystem::remove_all(root);
    make_device(root / "intel_backlight", broken.first, broken.second);
    // An empty maximum marks the missing-file case. make_device has just written an empty file,
    // which is removed here.
    if (!*broken.first) std::filesystem::remove(root / "intel_backlight" / "max_brightness");
    auto r = controller.get_primary();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, Kind::Backend);
    EXPECT_EQ(r.error().backend_text, "Failed to get brightness device intel_backlight information");
  }
}

// 50% of 255 is 127.5, written as 128; reading back, 128/255 = 50.2 gives 50 again. The raw value
// is written without a newline.
TEST_F(SysfsTest, SetWithoutSystemBusWritesRoundedRawValueAndReadsBack) {
  make_device(root / "intel_backlight", "255\n", "10\n");
  auto r = controller.set_primary(50);
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(read_file(root / "intel_backlight" / "brightness"), "128");
  EXPECT_EQ(*r, 50);

  ASSERT_TRUE(controller.set_primary(100).ok());
  EXPECT_EQ(read_file(root / "intel_backlight" / "brightness"), "255");
  ASSERT_TRUE(controller.set_primary(0).ok());
  EXPECT_EQ(read_file(root / "intel_backlight" / "brightness"), "0");
}

TEST_F(SysfsTest, SetReturnsTheLevelReadBackNotTheRequestedOne) {
  // The hardware reports its own value through actual_brightness.
  make_device(root / "intel_backlight", "100\n", "10\n", "49\n");
  // The set writes to brightness, but the read-back prefers actual_brightness. That is a plain
  // file here and keeps its 49, so the two differ.
  auto r = controller.set_primary(50);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(read_file(root / "intel_backlight" / "brightness"), "50");
  EXPECT_EQ(*r, 49);
}

TEST_F(SysfsTest, FailedWriteIsBackendErrorNamingTheDevice) {
  // No brightness file is made, which leaves the name free for the folder below. The
  // actual_brightness value keeps the device readable, so the error comes from the write and not
  // from reading the device.
  make_device(root / "acpi_video0", "100\n", std::nullopt, "10\n");
  // A folder in place of the file cannot be opened for writing, whoever runs the test.
  std::filesystem::create_directories(root / "acpi_video0" / "brightness");
  auto r = controller.set_primary(40);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, Kind::Backend);
  EXPECT_EQ(r.error().backend_text, "Setting brightness failed for device acpi_video0");
}

bool have_program(const std::string& path) {
  return access(path.c_str(), X_OK) == 0;
}

// A private bus daemon with a logind stand-in, reachable as the system bus while it lives.
class LogindMockTest : public ::testing::Test {
 protected:
  // The order matters: the daemon must report its address before the variable can point to it, and
  // the variable must be set before the mock starts and joins that bus. A missing program fails
  // the test rather than skipping it.
  void SetUp() override {
    // scripts/bootstrap installs both.
    ASSERT_TRUE(have_program("/usr/bin/dbus-daemon")) << "dbus-daemon is missing";
    ASSERT_TRUE(have_program("/usr/bin/python3") && dbusmock_importable()) << "python3-dbusmock is missing";
    make_device(root / "intel_backlight", "200\n", "20\n");
    // The open policy lets the mock own org.freedesktop.login1 and lets the clients call it,
    // without the host's bus configuration. The socket lies in the temporary folder.
    write_file(dir / "bus.conf",
               "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig><type>session</type><listen>unix:path=" +
                   (dir / "bus").string() +
                   "</listen><auth>EXTERNAL</auth>"
                   "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                   "<allow eavesdrop=\"true\"/><allow own=\"*\"/><allow user=\"*\"/></policy></busconfig>\n");
    Child::Options daemon_options;
    daemon_options.err = Child::Stream::Inherit;
    // --nofork keeps the daemon in the process that Child started, so that ending the Child ends
    // the daemon. --print-address=1 sends the address to standard output, where it is read next.
    daemon_.emplace("/usr/bin/dbus-daemon",
                    std::vector<std::string>{"--config-file=" + (dir / "bus.conf").string(), "--nofork",
                                             "--nopidfile", "--print-address=1"},
                    daemon_options);
    // Waits for the daemon to announce its address. If it exits without printing a line, the empty
    // text fails the assertion.
    address_ = daemon_->read_line().value_or("");
    ASSERT_FALSE(address_.empty());
    if (const char* old = std::getenv("DBUS_SYSTEM_BUS_ADDRESS")) old_address_ = old;
    setenv("DBUS_SYSTEM_BUS_ADDRESS", address_.c_str(), 1);

    Child::Options mock_options;
    mock_options.out = Child::Stream::Discard;
    mock_options.err = Child::Stream::Inherit;
    mock_.emplace("/usr/bin/python3",
                  std::vector<std::string>{"-m", "dbusmock", "--system", "--template", "logind"},
                  mock_options);
    GError* error = nullptr;
    // A connection of the fixture's own, because g_bus_get_sync shares one per process and could
    // still point to an earlier test's bus. The message-bus flag makes GIO register with the
    // daemon, which must happen before calls are routed.
    bus_ = g_dbus_connection_new_for_address_sync(
        address_.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    ASSERT_NE(bus_, nullptr) << error->message;
    // A started process is not yet a ready service; owning the name shows that the mock has joined
    // the bus.
    ASSERT_TRUE(wait_for([&] { return name_has_owner("org.freedesktop.login1"); }, std::chrono::seconds(20)));
  }

  void TearDown() override {
    // googletest runs TearDown even after a fatal failure in SetUp, so the connection may not
    // exist.
    if (bus_) {
      g_dbus_connection_close_sync(bus_, nullptr, nullptr);
      g_object_unref(bus_);
    }
    // The mock goes before the daemon, so that it does not lose its bus while still running.
    mock_.reset();
    daemon_.reset();
    if (old_address_)
      setenv("DBUS_SYSTEM_BUS_ADDRESS", old_address_->c_str(), 1);
    else
      unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
  }

  static bool dbusmock_importable() {
    Child check("/usr/bin/python3", {"-c", "import dbusmock, dbus"});
    return check.wait_exit(std::chrono::seconds(60)) == 0;
  }

  // Returns a reply that the caller must unref, or null after recording a test failure. A floating
  // args value is consumed by the call.
  GVariant* call(const char* path, const char* interface, const char* method, GVariant* args) {
    GError* error = nullptr;
    GVariant* reply =
        g_dbus_connection_call_sync(bus_, "org.freedesktop.login1", path, interface, method, args, nullptr,
                                    G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    if (!reply) {
      ADD_FAILURE() << method << ": " << error->message;
      g_error_free(error);
    }
    return reply;
  }

  // Polled by wait_for while the mock starts, so a failed call just counts as "not yet" and
  // records no test failure.
  bool name_has_owner(const char* name) {
    GVariant* reply = g_dbus_connection_call_sync(
        bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
        g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
    if (!reply) return false;
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned;
  }

  // The session object that "auto" resolves to, with SetBrightness running `code`.
  void add_session(const char* code) {
    GVariantBuilder methods;
    g_variant_builder_init(&methods, G_VARIANT_TYPE("a(ssss)"));
    // The fields are name, input signature, output signature and Python code. "ssu" stands for
    // subsystem, device name and raw value; the method returns nothing.
    g_variant_builder_add(&methods, "(ssss)", "SetBrightness", "ssu", "", code);
    // g_variant_new consumes the builder, so it needs no clearing. The null stands for an empty
    // property dictionary.
    GVariant* reply = call("/org/freedesktop/login1", "org.freedesktop.DBus.Mock", "AddObject",
                           g_variant_new("(ssa{sv}a(ssss))", "/org/freedesktop/login1/session/auto",
                                         "org.freedesktop.login1.Session", nullptr, &methods));
    if (reply) g_variant_unref(reply);
  }

  // The arguments of every SetBrightness call, as "subsystem name raw".
  std::vector<std::string> set_brightness_calls() {
    std::vector<std::string> out;
    GVariant* reply = call("/org/freedesktop/login1/session/auto", "org.freedesktop.DBus.Mock",
                           "GetMethodCalls", g_variant_new("(s)", "SetBrightness"));
    if (!reply) return out;
    // The reply is a tuple whose first member is the list of calls. Getting a child returns a new
    // reference, which is why the loops unref what they take.
    GVariant* calls = g_variant_get_child_value(reply, 0);
    for (gsize i = 0; i < g_variant_n_children(calls); ++i) {
      GVariant* entry = g_variant_get_child_value(calls, i);
      // Child 0 of an entry is the time of the call; child 1 holds the arguments.
      GVariant* args = g_variant_get_child_value(entry, 1);
      std::string line;
      for (gsize j = 0; j < g_variant_n_children(args); ++j) {
        // Arguments arrive wrapped in variants and must be unwrapped before their type can be
        // tested. An unexpected type becomes "?", which makes the comparison fail instead of
        // reading the value wrongly.
        GVariant* boxed = g_variant_get_child_value(args, j);
        GVariant* v = g_variant_get_variant(boxed);
        if (!line.empty()) line += ' ';
        if (g_variant_is_of_type(v, G_VARIANT_TYPE_STRING))
          line += g_variant_get_string(v, nullptr);
        else if (g_variant_is_of_type(v, G_VARIANT_TYPE_UINT32))
          line += std::to_string(g_variant_get_uint32(v));
        else
          line += "?";
        g_variant_unref(v);
        g_variant_unref(boxed);
      }
      out.push_back(line);
      g_variant_unref(args);
      g_variant_unref(entry);
    }
    g_variant_unref(calls);
    g_variant_unref(reply);
    return out;
  }

  TempDir dir;
  std::filesystem::path root = dir / "backlight";
  // Built before SetUp changes the bus address, so the tests rely on the controller looking the
  // bus up when it sets a level, not when it is constructed.
  SystemBrightnessController controller{root};
  std::optional<Child> daemon_, mock_;
  std::string address_;
  std::optional<std::string> old_address_;
  GDBusConnection* bus_ = nullptr;
};

// A set through logind: the session's SetBrightness (none: there is no session object), the level
// asked for, then what logind was asked, what the file holds and what the set returned.
struct LogindCase {
  const char* name;
  std::optional<const char*> set_brightness;
  std::uint8_t level;
  // Compared only when there is a session object, since without one there is no call log to ask
  // for.
  std::vector<std::string> calls;
  // The newline tells who wrote last: "20\n" is the text from SetUp, untouched, while a value
  // without one was written by the controller.
  std::string file;
  std::optional<std::uint8_t> result;  // none: refused as permission denied
};

// The device maximum is 200, so raw values are twice the percentage: 37 gives 74, 80 gives 160 and
// 5 gives 10. A refusal must leave the file alone, because writing it would get round logind's
// decision; other errors go on to the file.
const LogindCase kLogindCases[] = {
    // logind did the work with the raw value; the file was not written, so the read-back shows
    // the old level.
    {"SetsThroughLogindWithTheRawValue", "", 37, {"backlight intel_backlight 74"}, "20\n", 10},
    {"AccessDeniedIsPermissionDeniedWithoutFallback",
     "raise dbus.exceptions.DBusException('Not session owner', "
     "name='org.freedesktop.DBus.Error.AccessDenied')",
     80,
     {"backlight intel_backlight 160"},
     "20\n",
     std::nullopt},
    {"OtherErrorFallsBackToTheFile",
     "raise dbus.exceptions.DBusException('No such device', name='org.freedesktop.DBus.Error.Failed')",
     80,
     {"backlight intel_backlight 160"},
     "160",
     80},
    {"MissingSessionObjectFallsBackToTheFile", std::nullopt, 5, {}, "10", 5},
};

// Without this, googletest would print the struct as raw bytes. It is found through the namespace
// of LogindCase, so the two must stay together.
void PrintTo(const LogindCase& c, std::ostream* os) {
  *os << c.name;
}

// The fixture is built anew for each case, so the mock's call log starts empty and the file holds
// 20 again.
class LogindSet : public LogindMockTest, public ::testing::WithParamInterface<LogindCase> {};

TEST_P(LogindSet, AsksLogindFirst) {
  const LogindCase& c = GetParam();
  // Has to come before the set, or the controller would find no session and go to the file.
  if (c.set_brightness) add_session(*c.set_brightness);
  auto r = controller.set_primary(c.level);
  if (c.set_brightness) {
    EXPECT_EQ(set_brightness_calls(), c.calls);
  }
  EXPECT_EQ(read_file(root / "intel_backlight" / "brightness"), c.file);
  if (c.result) {
    ASSERT_TRUE(r.ok()) << r.error().text();
    // Widened to int because a uint8_t would be printed as a character when the check fails.
    EXPECT_EQ(int{*r}, int{*c.result});
  } else {
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, Kind::PermissionDenied);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, LogindSet, ::testing::ValuesIn(kLogindCases),
                         [](const ::testing::TestParamInfo<LogindCase>& info) {
                           // Becomes part of the test name, so case names must be unique and made
                           // of letters, digits or underscores.
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace tolvex::brightness
