// The file services' decisions without HTTP: path decoding and refusals, containment through real
// paths, content types and byte ranges.
#include "server/http/files.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace tolvex::server::files {
namespace {

TEST(FilePaths, DecodingAndRefusals) {
  EXPECT_EQ(decode_path("/a%20b/%C3%A9.png"), "/a b/\xC3\xA9.png");
  EXPECT_EQ(decode_path("/%2e%2E/x"), "/../x");
  EXPECT_EQ(decode_path("/plain"), "/plain");
  for (const char* bad : {"/a%", "/a%2", "/a%zz", "/a%00b", "/a\\b", "/a%5cb", "/a%5Cb"})
    EXPECT_EQ(decode_path(bad), std::nullopt) << bad;

  EXPECT_EQ(relative_path("/photos//cat.png"), std::filesystem::path("photos/cat.png"));
  EXPECT_EQ(relative_path("/./photos/./cat.png/"), std::filesystem::path("photos/cat.png"));
  EXPECT_EQ(relative_path(""), std::filesystem::path());
  EXPECT_EQ(relative_path("/a..b/...png"), std::filesystem::path("a..b/...png"));
  for (const char* bad : {"/..", "/../x", "/a/../b", "/a/..", "..//x"})
    EXPECT_EQ(relative_path(bad), std::nullopt) << bad;
}

TEST(FilePaths, OnlyRealPathsInsideTheFolderAreFound) {
  testing::TempDir dir;
  std::filesystem::create_directories(dir / "root/sub");
  std::filesystem::create_directories(dir / "rootless");
  testing::write_file(dir / "root/sub/a.png", "a");
  testing::write_file(dir / "rootless/b.png", "b");
  testing::write_file(dir / "outside.txt", "o");
  std::filesystem::create_symlink(dir / "outside.txt", dir / "root/out.png");
  std::filesystem::create_symlink("sub/a.png", dir / "root/in.png");
  std::filesystem::create_directory_symlink(dir / "rootless", dir / "root/sibling");

  auto root = dir / "root";
  EXPECT_EQ(find_in_folder(root, "sub/a.png").found, Found::File);
  EXPECT_EQ(find_in_folder(root, "in.png").found, Found::File);  // a link that stays inside
  EXPECT_EQ(find_in_folder(root, "sub").found, Found::Folder);
  EXPECT_EQ(find_in_folder(root, "").found, Found::Folder);
  EXPECT_EQ(find_in_folder(root, "out.png").found, Found::Missing);
  EXPECT_EQ(find_in_folder(root, "sibling/b.png").found, Found::Missing);  // "root" is a prefix of "rootless"
  EXPECT_EQ(find_in_folder(root, "missing.png").found, Found::Missing);
  EXPECT_EQ(find_in_folder(dir / "nowhere", "a").found, Found::Missing);
}

TEST(FileTypes, WebAndMediaTables) {
  EXPECT_EQ(web_content_type("index.html"), "text/html; charset=utf-8");
  EXPECT_EQ(web_content_type("a/app.JS"), "text/javascript; charset=utf-8");
  EXPECT_EQ(web_content_type("sw.mjs"), "text/javascript; charset=utf-8");
  EXPECT_EQ(web_content_type("s.css"), "text/css; charset=utf-8");
  EXPECT_EQ(web_content_type("manifest.webmanifest"), "application/manifest+json");
  EXPECT_EQ(web_content_type("m.wasm"), "application/wasm");
  EXPECT_EQ(web_content_type("noext"), "application/octet-stream");
  EXPECT_EQ(media_content_type("photo.JPG"), "image/jpeg");
  EXPECT_EQ(media_content_type("clip.mov"), "video/quicktime");
  EXPECT_EQ(media_content_type("page.html"), "application/octet-stream");
  EXPECT_EQ(media_content_type("script.js"), "application/octet-stream");
  EXPECT_EQ(media_content_type(".png"), "application/octet-stream");
}

TEST(FileRanges, SingleByteRanges) {
  struct Case {
    const char* header;
    std::uint64_t size;
    RangeKind kind;
    std::uint64_t first, last;
  } cases[] = {
      {"bytes=0-0", 10, RangeKind::Partial, 0, 0},
      {"bytes=2-5", 10, RangeKind::Partial, 2, 5},
      {"bytes=5-", 10, RangeKind::Partial, 5, 9},
      {"bytes=3-100", 10, RangeKind::Partial, 3, 9},
      {"bytes=-4", 10, RangeKind::Partial, 6, 9},
      {"bytes=-40", 10, RangeKind::Partial, 0, 9},
      {" bytes= 1 - 2 ", 10, RangeKind::Partial, 1, 2},
      {"bytes=10-", 10, RangeKind::Unsatisfiable, 0, 0},
      {"bytes=-0", 10, RangeKind::Unsatisfiable, 0, 0},
      {"bytes=0-", 0, RangeKind::Unsatisfiable, 0, 0},
      {"bytes=5-2", 10, RangeKind::Whole, 0, 0},
      {"bytes=1-2,4-5", 10, RangeKind::Whole, 0, 0},
      {"bytes=a-b", 10, RangeKind::Whole, 0, 0},
      {"bytes=-", 10, RangeKind::Whole, 0, 0},
      {"lines=1-2", 10, RangeKind::Whole, 0, 0},
      {"bytes=99999999999999999999-", 10, RangeKind::Whole, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header);
    RangeRequest r = parse_range(c.header, c.size);
    EXPECT_EQ(r.kind, c.kind);
    if (r.kind == RangeKind::Partial) {
      EXPECT_EQ(r.range.first, c.first);
      EXPECT_EQ(r.range.last, c.last);
    }
  }
}

}  // namespace
}  // namespace tolvex::server::files
