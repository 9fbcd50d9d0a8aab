// The web directory search over temporary trees (the first candidate that holds index.html itself
// or at most two levels down, missing candidates skipped, both printed lines, the display form of
// bytes that are not UTF-8), the candidate list, and the URL lines.
#include "desktop/discovery.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include "desktop/net_namespace.hpp"
#include "framework/app.hpp"
#include "framework/dirs.hpp"
#include "support/temp_dir.hpp"

namespace tolvex::desktop {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::TempDir;
using testing::write_file;

// An application handle that only knows its resource directory.
class ResourceApp : public framework::App {
 public:
  explicit ResourceApp(Result<fs::path> resources) : resources_(std::move(resources)) {}
  Result<fs::path> config_dir() const override { return fail("unused"); }
  Result<fs::path> data_dir() const override { return fail("unused"); }
  Result<fs::path> cache_dir() const override { return fail("unused"); }
  Result<fs::path> resource_dir() const override { return resources_; }
  framework::StateRegistry& registry() override { return registry_; }
  boost::asio::io_context& runtime() override { std::abort(); }
  void run_on_main(std::function<void()>) override {}

 private:
  Result<fs::path> resources_;
  framework::StateRegistry registry_;
};

void index_at(const fs::path& dir) {
  fs::create_directories(dir);
  write_file(dir / "index.html", "<!doctype html>");
}

TEST(FrontendSearch, FirstCandidateWithAnIndexAtMostTwoLevelsDown) {
  TempDir t;
  index_at(t / "direct");
  index_at(t / "late");
  index_at(t / "two/x/y");
  index_at(t / "three/x/y/z");
  write_file(t / "a file", "not a folder");
  fs::create_directories(t / "folder index/index.html");  // a folder named index.html is no page
  fs::create_directory_symlink(t / "direct", t / "linked");
  fs::create_directories(t / "below");
  fs::create_directory_symlink(t / "two/x", t / "below/link");

  struct Case {
    const char* what;
    std::vector<fs::path> candidates;
    fs::path found;
  } cases[] = {
      {"the first candidate wins", {t / "direct", t / "late"}, t / "direct"},
      {"two levels down", {t / "two", t / "late"}, t / "two/x/y"},
      {"three levels down is too deep", {t / "three", t / "late"}, t / "late"},
      {"a file does not stop the search", {t / "a file", t / "late"}, t / "late"},
      {"a missing folder is skipped", {t / "missing", t / "late"}, t / "late"},
      {"an empty path is skipped", {"", t / "late"}, t / "late"},
      {"index.html must be a file", {t / "folder index", t / "late"}, t / "late"},
      {"links are followed", {t / "linked"}, t / "linked"},
      {"links below are followed", {t / "below"}, t / "below/link/y"},
  };
  for (const auto& c : cases) {
    FrontendSearch search = search_frontend_dir(c.candidates);
    EXPECT_EQ(search.dir, c.found) << c.what;
    EXPECT_EQ(search.line, "tolvex frontend dir resolved: " + c.found.string()) << c.what;
  }
}

TEST(FrontendSearch, NotFoundListsEveryCandidateInOrder) {
  TempDir t;
  index_at(t / "deep/1/2/3");
  write_file(t / "a file", "x");
  FrontendSearch search = search_frontend_dir({"", t / "missing", t / "a file", t / "deep"});
  EXPECT_FALSE(search.dir);
  EXPECT_EQ(search.line, "tolvex frontend dir not found. attempted roots: [, " + (t / "missing").string() +
                             ", " + (t / "a file").string() + ", " + (t / "deep").string() + "]");
  EXPECT_EQ(search_frontend_dir({}).line, "tolvex frontend dir not found. attempted roots: []");
}

TEST(FrontendSearch, PathsThatAreNotUtf8ShowReplacementCharacters) {
  TempDir t;
  fs::path odd = t / "web\xff\xfe";
  index_at(odd);
  EXPECT_EQ(search_frontend_dir({odd}).line,
            "tolvex frontend dir resolved: " + (t / "web\xEF\xBF\xBD\xEF\xBF\xBD").string());
  EXPECT_EQ(search_frontend_dir({t / "gone\xc3"}).line,
            "tolvex frontend dir not found. attempted roots: [" + (t / "gone\xEF\xBF\xBD").string() + "]");
  EXPECT_EQ(display_path("caf\xc3\xa9"), "caf\xc3\xa9");
}

TEST(FrontendSearch, FindUnderStopsAtItsDepth) {
  TempDir t;
  index_at(t / "a/b");
  EXPECT_EQ(find_frontend_dir_under(t.path(), 2), t / "a/b");
  EXPECT_EQ(find_frontend_dir_under(t.path(), 1), std::nullopt);
  EXPECT_EQ(find_frontend_dir_under(t / "a/b", 0), t / "a/b");
  EXPECT_EQ(find_frontend_dir_under(t / "nothing here", 2), std::nullopt);
}

TEST(FrontendCandidates, InTheirOrder) {
  fs::path exe_dir = framework::current_executable()->parent_path();
  fs::path fallback = fs::path(TOLVEX_SOURCE_DIR) / "web/dist";
  {
    ScopedEnv dist("TOLVEX_WEB_DIST", "/from/env");
    EXPECT_EQ(frontend_dir_candidates(ResourceApp(fs::path("/res/tolvex"))),
              (std::vector<fs::path>{"/from/env", "/res/tolvex", "/res/tolvex/dist", exe_dir,
                                     exe_dir / "resources", exe_dir.parent_path() / "Resources", fallback}));
  }
  {
    ScopedEnv empty("TOLVEX_WEB_DIST", "");
    auto candidates = frontend_dir_candidates(ResourceApp(fail("no resource directory")));
    EXPECT_EQ(candidates, (std::vector<fs::path>{"", exe_dir, exe_dir / "resources",
                                                 exe_dir.parent_path() / "Resources", fallback}));
  }
  for (const char* value : {static_cast<const char*>(nullptr),
                            "/not\xff"
                            "utf8"}) {
    ScopedEnv dist("TOLVEX_WEB_DIST", value);
    EXPECT_EQ(frontend_dir_candidates(ResourceApp(fail("none"))).front(), exe_dir);
  }
}

TEST(ServerUrls, TheLinesPrintedAtStart) {
  EXPECT_EQ(server_urls_line({"http://127.0.0.1:3875", std::nullopt}),
            "tolvex LAN server URL: http://127.0.0.1:3875 (local)");
  EXPECT_EQ(server_urls_line({"http://127.0.0.1:8080", "http://192.168.1.20:8080"}),
            "tolvex LAN server URLs: http://127.0.0.1:8080 (local), http://192.168.1.20:8080 (LAN)");
  ServerUrls urls = resolve_urls(4242);
  EXPECT_EQ(urls.local_url, "http://127.0.0.1:4242");
  // The LAN URL is the address of this machine's route out (the URL tests of the LAN host try
  // both kinds of network in namespaces of their own).
  std::optional<std::string> lan = testing::route_out_address();
  EXPECT_EQ(urls.network_url, lan ? std::optional<std::string>("http://" + *lan + ":4242") : std::nullopt);
}

}  // namespace
}  // namespace tolvex::desktop
