// The autostart entry under a temporary XDG_CONFIG_HOME whose path holds a space and a "%", the
// Exec quoting, and failures as plain texts.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>

#include "framework/autostart.hpp"
#include "support/temp_dir.hpp"

namespace tolvex::testing {
namespace {

namespace fs = std::filesystem;

// Checks the autostart entry by what ends up on disk and by the results the calls return. Each
// Autostart test points XDG_CONFIG_HOME, and where needed HOME, into a fresh TempDir before it
// asks for a path, so entries are written and removed only there. A result is dereferenced for its
// value or asked for its error text. The quoting table calls desktop_exec_quote directly, while
// the first test sees the same quoting inside a written file.
TEST(Autostart, EnableWritesTheEntryDisableRemovesItIsEnabledReportsIt) {
  TempDir dir;
  fs::path config = dir / "my config 100%";
  ScopedEnv env("XDG_CONFIG_HOME", config.string());
  framework::Autostart autostart("tolvex", "Tolvex", "/opt/Tolvex Apps/100%/tolvex");
  fs::path entry = config / "autostart/tolvex.desktop";

  EXPECT_EQ(*autostart.entry_path(), entry);
  EXPECT_FALSE(*autostart.is_enabled());
  ASSERT_TRUE(autostart.enable());
  EXPECT_TRUE(*autostart.is_enabled());
  // The program's own "100%" becomes "100%%" inside Exec; the config folder's "100%" is part of
  // the entry's path and stays single.
  EXPECT_EQ(read_file(entry),
            "[Desktop Entry]\nType=Application\nName=Tolvex\nExec=\"/opt/Tolvex Apps/100%%/tolvex\"\n"
            "Terminal=false\n");
  // Enabling again rewrites the entry; disabling twice is fine.
  ASSERT_TRUE(autostart.enable());
  ASSERT_TRUE(autostart.disable());
  EXPECT_FALSE(fs::exists(entry));
  EXPECT_FALSE(*autostart.is_enabled());
  EXPECT_TRUE(autostart.disable());
}

TEST(Autostart, FallsBackToHomeWhenXdgConfigHomeIsNotAbsolute) {
  TempDir dir;
  // HOME is replaced as well, because the relative XDG value is ignored and the path is then built
  // from HOME.
  ScopedEnv home("HOME", dir.path().string());
  ScopedEnv config("XDG_CONFIG_HOME", "relative/config");
  framework::Autostart autostart("tolvex", "Tolvex", "/usr/bin/tolvex");
  EXPECT_EQ(*autostart.entry_path(), dir / ".config/autostart/tolvex.desktop");
}

TEST(Autostart, FailuresArePlainTexts) {
  TempDir dir;
  ScopedEnv env("XDG_CONFIG_HOME", dir.path().string());
  framework::Autostart autostart("tolvex", "Tolvex", "/usr/bin/tolvex");
  // The autostart folder is a file: nothing can be written under it.
  write_file(dir / "autostart", "not a folder");
  auto enabled = autostart.enable();
  ASSERT_FALSE(enabled);
  EXPECT_EQ(enabled.error(), "Not a directory (os error 20)");
  // A file in the folder's place means there is no entry: that reads as "not enabled" and as
  // nothing to remove, not as an error.
  EXPECT_FALSE(*autostart.is_enabled());
  EXPECT_TRUE(autostart.disable());

  framework::Autostart unknown("tolvex", "Tolvex", "");
  // With the blocking file gone, the empty program path is the only reason left for enable to
  // fail.
  fs::remove(dir / "autostart");
  EXPECT_EQ(unknown.enable().error(), "the program's own path is unknown");
  EXPECT_FALSE(fs::exists(dir / "autostart/tolvex.desktop"));
}

TEST(Autostart, DisableLeavesAnEntryItCannotRemoveAndSaysWhy) {
  TempDir dir;
  ScopedEnv env("XDG_CONFIG_HOME", dir.path().string());
  framework::Autostart autostart("tolvex", "Tolvex", "/usr/bin/tolvex");
  ASSERT_TRUE(autostart.enable());
  // Removing a file needs write permission on its folder, not on the file, so 0555 on the folder
  // is what makes disable fail.
  chmod((dir / "autostart").c_str(), 0555);
  // Root too: the folder's mode is obeyed on this thread.
  with_file_modes_obeyed([&] {
    auto disabled = autostart.disable();
    // A failing ASSERT returns from the lambda only, so the folder's mode is still given back
    // below.
    ASSERT_FALSE(disabled);
    EXPECT_EQ(disabled.error(), "Permission denied (os error 13)");
  });
  chmod((dir / "autostart").c_str(), 0755);
  EXPECT_TRUE(fs::exists(dir / "autostart/tolvex.desktop"));
  EXPECT_TRUE(*autostart.is_enabled());
}

TEST(DesktopExecQuote, QuotesByTheDesktopEntryRules) {
  // Two layers of escaping add up: quoting puts a backslash before a double quote, backtick,
  // dollar sign or backslash, and the entry's string format then doubles each backslash. A quote
  // thus gets two backslashes in front and a backslash becomes four. A tab belongs to the second
  // layer alone and is written as one backslash and a "t".
  const std::pair<const char*, const char*> cases[] = {
      {"/usr/bin/tolvex", R"("/usr/bin/tolvex")"},
      {"/opt/My Apps/tolvex", R"("/opt/My Apps/tolvex")"},
      {"/opt/100%/tolvex", R"("/opt/100%%/tolvex")"},
      {"/opt/%f/tolvex", R"("/opt/%%f/tolvex")"},
      {R"(/opt/"quoted"/tolvex)", R"("/opt/\\"quoted\\"/tolvex")"},
      {"/opt/$HOME/tolvex", R"("/opt/\\$HOME/tolvex")"},
      {"/opt/`cmd`/tolvex", R"("/opt/\\`cmd\\`/tolvex")"},
      {R"(/opt/back\slash/tolvex)", R"("/opt/back\\\\slash/tolvex")"},
      {"/opt/it's/tolvex", R"("/opt/it's/tolvex")"},
      {"/opt/tab\there/tolvex", R"("/opt/tab\there/tolvex")"},
      {"/opt/caf\xc3\xa9/tolvex", "\"/opt/caf\xc3\xa9/tolvex\""},
  };
  for (const auto& [path, quoted] : cases) {
    auto got = framework::desktop_exec_quote(path);
    ASSERT_TRUE(got) << path;
    EXPECT_EQ(*got, quoted) << path;
  }
  // The byte 0xff occurs nowhere in UTF-8, unlike the two bytes of "é" in the table, which pass
  // unchanged.
  EXPECT_EQ(framework::desktop_exec_quote("/opt/\xff/tolvex").error(),
            "the executable path is not valid UTF-8");
  EXPECT_EQ(framework::desktop_exec_quote("/opt/\x01/tolvex").error(),
            "the executable path holds a control character");
}

}  // namespace
}  // namespace tolvex::testing
