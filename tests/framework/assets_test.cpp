// The embedded asset table, generated at build time from asset_fixture/ by the real generator:
// every file round-trips (the web build's compressed copies beside their files are left out), the
// script hashes match, requests fall back as the window expects, and a stream that does not
// decompress counts as missing.
#include <gtest/gtest.h>

#include <sodium.h>

#include <algorithm>
#include <filesystem>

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

std::string sha256_hash(const std::string& bytes) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  char b64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
  return "'sha256-" + std::string(b64) + "'";
}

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
  const AssetTable& table = kFixtureAssets;
  std::vector<std::string> paths;
  for (const auto& h : table.script_hashes) {
    paths.emplace_back(h.path);
    EXPECT_EQ(h.hash.size(), 53u);
    EXPECT_EQ(h.hash, sha256_hash(read_file(kFixture / std::string(h.path.substr(1))))) << h.path;
  }
  EXPECT_EQ(paths, (std::vector<std::string>{"/assets/app-1a2b3c4d.js", "/assets/chunk.mjs", "/sw.js"}));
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
