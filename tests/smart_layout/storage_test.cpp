// The file "smart-layout.json": loading, normalising and saving (unusable files kept aside: the
// stores' table in util/file_test.cpp).
#include "smart_layout/storage.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "rule_fixtures.hpp"
#include "support/temp_dir.hpp"

namespace tolvex::smart_layout {
namespace {

namespace fs = std::filesystem;
using testing::make_rule;
using testing::with_rules;
using tolvex::testing::names_in;
using tolvex::testing::read_file;
using tolvex::testing::TempDir;
using tolvex::testing::write_file;

// Compared byte for byte, so the key order, the two-space indent and the missing newline at the
// end are all part of the format.
constexpr const char* kDefaultFile =
    "{\n"
    "  \"version\": 1,\n"
    "  \"enabled\": false,\n"
    "  \"fallbackLayoutId\": \"default\",\n"
    "  \"rules\": []\n"
    "}";

TEST(SmartLayoutFile, MissingFileBecomesTheDefault) {
  TempDir dir;
  // Neither "nested" nor "config" exists yet, so the loader has to create the folders before it
  // can write.
  fs::path path = dir / "nested/config/smart-layout.json";
  auto loaded = load_or_create_config(path);
  ASSERT_TRUE(loaded) << loaded.error().text;
  EXPECT_EQ(*loaded, default_config());
  EXPECT_EQ(read_file(path), kDefaultFile);
  // A single name in the folder means that no temporary file stays behind after the write.
  EXPECT_EQ(names_in(path.parent_path()), std::vector<std::string>{"smart-layout.json"});
}

TEST(SmartLayoutFile, UsableFileIsNormalisedInMemoryButNotRewritten) {
  // `bytes` is the file as found on disk and `expected` the configuration it must load as.
  struct Case {
    std::string bytes;
    SmartLayoutConfig expected;
  } cases[] = {
      {R"({"version":1})", with_rules({}, false)},
      {"{\"version\":1,\"enabled\":true,\"fallbackLayoutId\":\"work\",\"rules\":[]}\n \t\n",
       [] {
         // Here the file itself says "enabled": true. The first case leaves that key out and must
         // load as disabled, with no rules.
         SmartLayoutConfig c = with_rules({});
         c.fallback_layout_id = "work";
         return c;
       }()},
      {R"({"version": 4, "fallbackLayoutId": "  work ", "rules": [
          {"id": " a ", "appMatcher": " code ", "layoutId": " dev ", "source": "user_variable",
           "userVariableName": " mode ", "browserTabUrlRegex": " x "}]})",
       [] {
         // The file gives this rule no "matchType", which must load as the Contains that
         // make_rule() fills in by default.
         SmartLayoutRule rule = make_rule("a", "code", "dev", SmartLayoutRuleSource::UserVariable);
         rule.user_variable_name = "MODE";
         rule.browser_tab_url_regex = "x";
         // with_rules() sets version 1, so the file's version 4 has to be replaced on loading.
         SmartLayoutConfig c = with_rules({rule}, false);
         c.fallback_layout_id = "work";
         return c;
       }()},
  };
  for (const auto& c : cases) {
    // A fresh folder for each case keeps the listing below free of files from earlier ones.
    TempDir dir;
    fs::path path = dir / "smart-layout.json";
    write_file(path, c.bytes);
    auto loaded = load_or_create_config(path);
    ASSERT_TRUE(loaded) << c.bytes << ": " << loaded.error().text;
    EXPECT_EQ(*loaded, c.expected) << c.bytes;
    // The spaces around "work" are gone in memory but still in the file: loading a usable file
    // must not touch the user's text.
    EXPECT_EQ(read_file(path), c.bytes);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"smart-layout.json"});
  }
}

TEST(SmartLayoutFile, SaveWritesTheNormalisedFormAndReturnsIt) {
  TempDir dir;
  // Saving, like loading, has to create the missing folders.
  fs::path path = dir / "a/b/smart-layout.json";
  SmartLayoutRule rule = make_rule(" r1 ", " ^code$ ", " dev\t", SmartLayoutRuleSource::BrowserTabTitle,
                                   SmartLayoutMatchType::Equals);
  // A tab title rule has no use for a variable name, yet the name is kept and upper-cased, so "x"
  // is written as "X".
  rule.user_variable_name = "x";
  SmartLayoutConfig config = with_rules({rule, make_rule("r2", "firefox", "web")});
  // Written as 1, whatever positive number the caller passes.
  config.version = 9;
  config.fallback_layout_id = " web ";

  auto saved = save_config(path, config);
  ASSERT_TRUE(saved) << saved.error().text;
  // Fields that are empty, such as "browserTabUrlRegex", are written too, and sources and match
  // types appear under their snake_case names.
  EXPECT_EQ(read_file(path),
            "{\n"
            "  \"version\": 1,\n"
            "  \"enabled\": true,\n"
            "  \"fallbackLayoutId\": \"web\",\n"
            "  \"rules\": [\n"
            "    {\n"
            "      \"id\": \"r1\",\n"
            "      \"appMatcher\": \"^code$\",\n"
            "      \"layoutId\": \"dev\",\n"
            "      \"browserTabUrlRegex\": \"\",\n"
            "      \"userVariableName\": \"X\",\n"
            "      \"enabled\": true,\n"
            "      \"matchType\": \"equals\",\n"
            "      \"source\": \"browser_tab_title\"\n"
            "    },\n"
            "    {\n"
            "      \"id\": \"r2\",\n"
            "      \"appMatcher\": \"firefox\",\n"
            "      \"layoutId\": \"web\",\n"
            "      \"browserTabUrlRegex\": \"\",\n"
            "      \"userVariableName\": \"\",\n"
            "      \"enabled\": true,\n"
            "      \"matchType\": \"contains\",\n"
            "      \"source\": \"focused_application\"\n"
            "    }\n"
            "  ]\n"
            "}");
  auto reloaded = load_or_create_config(path);
  ASSERT_TRUE(reloaded);
  // What save_config() returns equals what a later load gives, so a caller can go on with the
  // returned value without reading the file again.
  EXPECT_EQ(*reloaded, *saved);
  EXPECT_EQ(saved->rules[0].id, "r1");
  EXPECT_EQ(names_in(path.parent_path()), std::vector<std::string>{"smart-layout.json"});  // no temp files
}

TEST(SmartLayoutFile, SaveRefusesWithoutWriting) {
  TempDir dir;
  fs::path path = dir / "smart-layout.json";
  auto refused = save_config(path, with_rules({make_rule("", "x", "l")}));
  ASSERT_FALSE(refused);
  // InvalidInput marks a configuration that was refused; the text is the message of the
  // normalisation, unchanged.
  EXPECT_EQ(refused.error().kind, FileErrorKind::InvalidInput);
  EXPECT_EQ(refused.error().text, "Smart layout rule 1 id cannot be empty.");
  EXPECT_FALSE(fs::exists(path));

  // The second half starts from an existing file. The repeated id "a" is found before the file is
  // opened for writing, so the earlier contents survive.
  write_file(path, "{\"version\":1}");
  EXPECT_FALSE(save_config(path, with_rules({make_rule("a", "x", "l"), make_rule("a", "y", "m")})));
  EXPECT_EQ(read_file(path), "{\"version\":1}");
}

TEST(SmartLayoutFile, LoaderReportsAWriteItCannotDo) {
  TempDir dir;
  // A regular file stands where the parent folder would have to be, so the folder cannot be
  // created.
  write_file(dir / "blocker", "a file where a folder should be");
  auto loaded = load_or_create_config(dir / "blocker/smart-layout.json");
  ASSERT_FALSE(loaded);
  // Error 20 is ENOTDIR on Linux; the system's reason reaches the caller as text.
  EXPECT_EQ(loaded.error().text, "Not a directory (os error 20)");
  // The loader must not clear the obstacle away to make room for its folder.
  EXPECT_EQ(read_file(dir / "blocker"), "a file where a folder should be");
}

}  // namespace
}  // namespace tolvex::smart_layout
