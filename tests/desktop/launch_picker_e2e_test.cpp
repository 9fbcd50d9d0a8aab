// pick_launch_command through the command host: the desktop portal's FileChooser (a python3-dbusmock
// mock on a private session bus) for a choice, a path with percent-escapes, a cancel; the dialog
// programs zenity, then kdialog (stand-ins on PATH) when no portal answers; null when nothing
// answers; and no session bus at all, where libportal must not be touched.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "desktop/host_fixture.hpp"

namespace tolvex::desktop::testing {
namespace {

using tolvex::testing::read_file;
using tolvex::testing::TempDir;
using tolvex::testing::TempHome;
using tolvex::testing::write_file;

// A session bus of the test's own, with no services to start: nothing answers for the portal
// unless a mock takes its name.
class PrivateBus {
 public:
  PrivateBus() : daemon_(start(dir_)) {
    auto line = daemon_.read_line(std::chrono::seconds(10));
    EXPECT_TRUE(line) << "dbus-daemon gave no address: " << daemon_.output();
    address = line.value_or("");
  }

  std::string address;

 private:
  static Child start(const TempDir& dir) {
    write_file(dir / "bus.conf",
               "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig><type>session</type><listen>unix:dir=" +
                   dir.path().string() +
                   "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                   // The policy of Debian's session bus; without the eavesdrop rules the bus's own
                   // error replies (no such service) never arrive.
                   "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                   "<allow own=\"*\"/></policy></busconfig>\n");
    return Child("/usr/bin/dbus-daemon",
                 {"--config-file=" + (dir / "bus.conf").string(), "--nofork", "--print-address=1"});
  }

  TempDir dir_;
  Child daemon_;
};

// The portal's FileChooser on `bus`, answering every OpenFile with `response` and `uris`; the calls
// it got are in its log.
class PortalMock {
 public:
  PortalMock(const PrivateBus& bus, int response, const json& uris)
      : log_(dir_ / "portal.log"),
        mock_("/usr/bin/python3",
              {"-m", "dbusmock", "--session", "-t",
               std::string(TOLVEX_SOURCE_DIR) + "/tests/desktop/portal_filechooser.py", "-l", log_.string(),
               "-p", json{{"response", response}, {"uris", uris}}.dump()},
              {{"DBUS_SESSION_BUS_ADDRESS", bus.address}, {"PYTHONDONTWRITEBYTECODE", "1"}}) {
    EXPECT_TRUE(mock_.wait_for_output("portal mock ready\n")) << mock_.output();
  }
  std::string log() const { return read_file(log_); }

 private:
  TempDir dir_;
  std::filesystem::path log_;
  Child mock_;
};

// A folder of stand-in dialog programs: each writes its arguments, one per line, to
// "<name>.args", prints `output` and exits with `status`.
class DialogPrograms {
 public:
  void add(const std::string& name, const std::string& output, int status) {
    std::filesystem::path program = dir_ / name;
    write_file(program, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + (dir_ / (name + ".args")).string() +
                            "'\nprintf '" + output + "'\nexit " + std::to_string(status) + "\n");
    chmod(program.c_str(), 0755);
  }
  // The arguments a program was started with, or "" when it never ran.
  std::string args_of(const std::string& name) const { return read_file(dir_ / (name + ".args")); }
  std::string path() const { return dir_.path().string(); }

 private:
  TempDir dir_;
};

// The reply's value to pick_launch_command from a host with `env`.
json pick(std::vector<Child::EnvChange> env) {
  CommandHost host(std::move(env));
  EXPECT_TRUE(host.started());
  json reply = host.call("pick_launch_command");
  EXPECT_EQ(reply["ok"], true) << reply;
  host.child.close_input();
  EXPECT_EQ(host.child.wait_exit(), 0) << host.child.output();
  return reply["value"];
}

constexpr const char* kZenityArgs = "--file-selection\n--title=Select app or executable\n";
constexpr const char* kKdialogArgs = "--title\nSelect app or executable\n--getopenfilename\n";

TEST(LaunchPicker, ThePortalsChoiceIsItsPathWithTheEscapesDecoded) {
  TempHome home;
  struct Case {
    int response;
    json uris;
    json reply;
  };
  const Case cases[] = {
      {0, {"file:///opt/apps/run"}, "/opt/apps/run"},
      {0, {"file:///opt/My%20Apps/caf%C3%A9%20%E2%9C%93"}, "/opt/My Apps/café ✓"},
      // Bytes that are not UTF-8 become U+FFFD.
      {0, {"file:///opt/caf%E9"}, "/opt/caf\xEF\xBF\xBD"},
      // Cancelled, or ended some other way: a dialog was shown and is gone, so no second one.
      {1, json::array(), nullptr},
      {2, json::array(), nullptr},
      // Chosen with no file.
      {0, json::array(), nullptr},
  };
  for (const Case& c : cases) {
    PrivateBus bus;
    PortalMock portal(bus, c.response, c.uris);
    DialogPrograms dialogs;
    dialogs.add("zenity", "/from/zenity", 0);
    EXPECT_EQ(pick({{"DBUS_SESSION_BUS_ADDRESS", bus.address}, {"PATH", dialogs.path()}}), c.reply) << c.uris;
    EXPECT_EQ(dialogs.args_of("zenity"), "") << "zenity ran after the portal answered";
    // One OpenFile: no parent window, the title, and no filter or starting folder among the options.
    std::string log = portal.log();
    EXPECT_NE(log.find("OpenFile \"\" \"Select app or executable\""), std::string::npos) << log;
    EXPECT_EQ(log.find("filters"), std::string::npos) << log;
    EXPECT_EQ(log.find("current_folder"), std::string::npos) << log;
  }
}

TEST(LaunchPicker, WithoutAPortalTheDialogProgramsAreAskedInTurn) {
  TempHome home;
  struct Program {
    const char* name;
    const char* output;
    int status;
  };
  struct Case {
    std::vector<Program> programs;
    json reply;
    std::string zenity_args, kdialog_args;
  };
  const Case cases[] = {
      {{{"zenity", "/usr/bin/app\\n", 0}, {"kdialog", "/from/kdialog\\n", 0}},
       "/usr/bin/app",
       kZenityArgs,
       ""},
      // zenity's cancel is the answer.
      {{{"zenity", "", 1}, {"kdialog", "/from/kdialog\\n", 0}}, nullptr, kZenityArgs, ""},
      // zenity that fails otherwise (no display) is no answer: kdialog is asked.
      {{{"zenity", "", 5}, {"kdialog", "/home/me/run me\\n", 0}},
       "/home/me/run me",
       kZenityArgs,
       kKdialogArgs},
      {{{"kdialog", "/opt/caf\\351\\n", 0}}, "/opt/caf\xEF\xBF\xBD", "", kKdialogArgs},
      {{{"kdialog", "", 1}}, nullptr, "", kKdialogArgs},
      // Nothing to ask.
      {{}, nullptr, "", ""},
  };
  for (const Case& c : cases) {
    PrivateBus bus;
    DialogPrograms dialogs;
    for (const Program& p : c.programs) dialogs.add(p.name, p.output, p.status);
    EXPECT_EQ(pick({{"DBUS_SESSION_BUS_ADDRESS", bus.address}, {"PATH", dialogs.path()}}), c.reply);
    EXPECT_EQ(dialogs.args_of("zenity"), c.zenity_args);
    EXPECT_EQ(dialogs.args_of("kdialog"), c.kdialog_args);
  }
}

TEST(LaunchPicker, WithoutASessionBusThePortalIsNotAsked) {
  TempHome home;
  TempDir runtime;
  DialogPrograms dialogs;
  dialogs.add("zenity", "/usr/bin/app\\n", 0);
  // No bus address, none in the runtime folder, and no display to start one for.
  EXPECT_EQ(pick({{"DBUS_SESSION_BUS_ADDRESS", std::nullopt},
                  {"DISPLAY", std::nullopt},
                  {"XDG_RUNTIME_DIR", runtime.path().string()},
                  {"PATH", dialogs.path()}}),
            "/usr/bin/app");
  EXPECT_EQ(dialogs.args_of("zenity"), kZenityArgs);
}

}  // namespace
}  // namespace tolvex::desktop::testing
