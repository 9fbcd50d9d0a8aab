// A system bus that accepts the connection but never answers must not hold a brightness change:
// the controller gives up after its short timeout and writes the sysfs file instead.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "brightness/brightness.hpp"
#include "support/temp_dir.hpp"

namespace tolvex::brightness {
namespace {

using tolvex::testing::read_file;
using tolvex::testing::ScopedEnv;
using tolvex::testing::TempDir;
using tolvex::testing::write_file;

TEST(SilentBusTest, SetFallsBackInsteadOfHanging) {
  TempDir dir;
  const auto socket_path = dir / "silent-bus";
  const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, socket_path.c_str(), sizeof(addr.sun_path) - 1);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  // Connections wait in the backlog; nobody ever accepts or answers them.
  ASSERT_EQ(listen(listener, 8), 0);
  ScopedEnv bus("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + socket_path.string());

  std::filesystem::create_directories(dir / "backlight" / "intel_backlight");
  write_file(dir / "backlight" / "intel_backlight" / "max_brightness", "100\n");
  write_file(dir / "backlight" / "intel_backlight" / "brightness", "10\n");
  SystemBrightnessController controller(dir / "backlight");
  auto r = controller.set_primary(60);
  close(listener);

  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(*r, 60);
  EXPECT_EQ(read_file(dir / "backlight" / "intel_backlight" / "brightness"), "60");
}

}  // namespace
}  // namespace tolvex::brightness
