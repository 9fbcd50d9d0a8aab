// The embedded asset table, generated at build time from asset_fixture/ by the real generator:
// every file round-trips (the web build's compressed copies beside their files are left out), the
// script hashes match, requests fall back as the window expects, and a stream that does not
// decompress counts as missing.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "framework/assets.hpp"
#include "support/temp_dir.hpp"

namespace tolvex::testing {
extern const framework::AssetTable kFixtureAssets;
}

namespace tolvex::testing {
namespace {

namespace fs = std::filesystem;
using framework::AssetTable;

const fs::path kFixture = fs::path(TOLVEX_SOURCE_DIR) / "tests/framework/asset_fixture";

// The fixture's copies of its script for the LAN server; "img/tiles.gz" has no plain file beside it.
const std::vector<std::string> kCompressedCopies = {"/assets/app-1a2b3c4d.js.br",
                                                    "/assets/app-1a2b3c4d.js.gz"};

TEST(AssetTable, EveryFileRoundTripsAndTheTableIsSorted) {
  std::vector<std::string> keys;
  for (const auto& e : fs::recursive_directory_iterator(kFixture)) {
    std::string key = "/" + fs::relative(e.path(), kFixture).generic_string();
    bool copy = std::find(kCompressedCopies.begin(), kCompressedCopies.end(), key) != kCompressedCopies.end();
    if (e.is_regular_file() && !copy) keys.push_back(key);
  }
  std::sort(keys.begin(), keys.end());
  EXPECT_NE(std::find(keys.begin(), keys.end(), "/img/tiles.gz"), keys.end());

  const AssetTable& table = kFixtureAssets;
  ASSERT_EQ(table.entries.size(), keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    EXPECT_EQ(table.entries[i].path, keys[i]);
    auto bytes = framework::asset_bytes(table, keys[i]);
    ASSERT_TRUE(bytes) << keys[i];
    EXPECT_EQ(*bytes, read_file(kFixture / keys[i].substr(1))) << keys[i];
  }
  // The incompressible file spans several 4096-byte input buffers, the script several output ones.
  EXPECT_EQ(framework::asset_bytes(table, "/assets/noise.bin")->size(), 12000u);
  EXPECT_GT(framework::asset_bytes(table, "/assets/app-1a2b3c4d.js")->size(), 3 * 4096u);
  EXPECT_EQ(framework::asset_bytes(table, "/empty.txt"), "");
  for (const auto& copy : kCompressedCopies)
    EXPECT_EQ(framework::asset_bytes(table, copy), std::nullopt) << copy;
}

TEST(AssetTable, RecordsTheHashOfEveryScriptFile) {
  // `openssl dgst -sha256 -binary FILE | base64` of each fixture script.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"/assets/app-1a2b3c4d.js", "'sha256-D6sjiroLAUcV1QuITY4S0ub27PxDRUG0Ksu3t1wic7s='"},
      {"/assets/chunk.mjs", "'sha256-lpCeHc6FylNP2IgfbINpqKh+Bt9aS/ge9Epy2xlbBwQ='"},
      {"/sw.js", "'sha256-M/1/q1tKZiNgYJo2liZEpXO5Ijd4K0qJDSzeLigNKC0='"},
  };
  std::vector<std::pair<std::string, std::string>> recorded;
  for (const auto& h : kFixtureAssets.script_hashes) recorded.emplace_back(h.path, h.hash);
  EXPECT_EQ(recorded, expected);
}

TEST(AssetTable, RequestPathsFallBackToTheEntryPage) {
  struct Case {
    const char* request;
    const char* served;
  };
  const Case cases[] = {
      {"", "/index.html"},
      {"/", "/index.html"},
      {"/index.html", "/index.html"},
      {"/about", "/about.html"},
      {"/about.html", "/about.html"},
      {"/docs", "/docs/index.html"},
      {"/docs/", "/docs/index.html"},
      {"/name%20with%20space.txt", "/name with space.txt"},
      {"img/icon.png", "/img/icon.png"},
      {"/missing.js", "/index.html"},
      {"/assets/", "/index.html"},
      {"/%zz", "/index.html"},
  };
  for (const auto& c : cases) {
    auto served = framework::serve_asset(kFixtureAssets, c.request);
    ASSERT_TRUE(served) << c.request;
    EXPECT_EQ(served->path, c.served) << c.request;
    EXPECT_EQ(served->bytes, read_file(kFixture / (served->path.substr(1)))) << c.request;
  }
}

TEST(AssetTable, AStreamThatDoesNotDecompressIsMissing) {
  // A valid stream of "<p>x</p>" (quality 11), then the same cut short, with garbage after it,
  // and plain garbage; the entry page itself is broken, so nothing serves.
  const unsigned char good[] = {0x8b, 0x03, 0x80, 0x3c, 0x70, 0x3e, 0x78, 0x3c, 0x2f, 0x70, 0x3e, 0x03};
  const unsigned char truncated[] = {0x8b, 0x03, 0x80, 0x3c, 0x70, 0x3e};
  const unsigned char trailing[] = {0x8b, 0x03, 0x80, 0x3c, 0x70, 0x3e, 0x78,
                                    0x3c, 0x2f, 0x70, 0x3e, 0x03, 0x00};
  const unsigned char garbage[] = {0xff, 0xff, 0xff, 0xff};
  const framework::AssetEntry entries[] = {
      {"/garbage.js", garbage, sizeof garbage},
      {"/good.html", good, sizeof good},
      {"/index.html", truncated, sizeof truncated},
      {"/trailing.html", trailing, sizeof trailing},
  };
  AssetTable table{entries, {}};
  EXPECT_EQ(framework::asset_bytes(table, "/good.html"), "<p>x</p>");
  EXPECT_EQ(framework::asset_bytes(table, "/index.html"), std::nullopt);
  EXPECT_EQ(framework::asset_bytes(table, "/trailing.html"), std::nullopt);
  EXPECT_EQ(framework::asset_bytes(table, "/garbage.js"), std::nullopt);
  EXPECT_EQ(framework::serve_asset(table, "/garbage.js"), std::nullopt);
  EXPECT_EQ(framework::serve_asset(table, "/good")->path, "/good.html");
  EXPECT_EQ(framework::asset_bytes(AssetTable{}, "/index.html"), std::nullopt);
}

TEST(AssetTable, ContentTypes) {
  const std::pair<const char*, const char*> cases[] = {
      {"/index.html", "text/html"},
      {"/assets/index-dfteT4dA.js", "text/javascript"},
      {"/assets/chunk.mjs", "text/javascript"},
      {"/assets/index-vhzz3mu5.css", "text/css"},
      {"/manifest.webmanifest", "application/manifest+json"},
      {"/icons/icon-256.png", "image/png"},
      {"/logo.SVG", "image/svg+xml"},
      {"/clip.webm", "video/webm"},
      {"/font.woff2", "font/woff2"},
      {"/data.json", "application/json"},
      {"/no-extension", "application/octet-stream"},
      {"/dir.js/file", "application/octet-stream"},
      {"/archive.tar.zst", "application/octet-stream"},
  };
  for (const auto& [path, type] : cases) EXPECT_EQ(framework::content_type_for(path), type) << path;
}

}  // namespace
}  // namespace tolvex::testing
