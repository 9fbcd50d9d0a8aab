// The web assets compiled into the program: a table sorted by path, each entry one complete
// brotli stream, and the SHA-256 hashes of the script files. The application scheme serves
// requests from it.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tolvex::framework {

struct AssetEntry {
  std::string_view path;  // with a leading "/", e.g. "/index.html"
  const unsigned char* data;
  std::size_t size;
};

struct ScriptHash {
  std::string_view path;
  std::string_view hash;  // "'sha256-{base64 of the digest}'"
};

struct AssetTable {
  std::span<const AssetEntry> entries;  // sorted by path
  std::span<const ScriptHash> script_hashes;
};

// The decompressed bytes of the entry with exactly this key; none when there is no such entry or
// its stream does not decompress.
std::optional<std::string> asset_bytes(const AssetTable& table, std::string_view key);

struct ServedAsset {
  std::string path;  // the entry that answered
  std::string bytes;
  std::string_view content_type;
};

// Answers a request path (percent-encoded, as it came): "" and "/" mean the entry page; a path
// that names no entry is tried with ".html" added, then followed by "/index.html", and finally
// answered with the entry page "/index.html". None only when not even that exists.
std::optional<ServedAsset> serve_asset(const AssetTable& table, std::string_view request_path);

// The media type for a file name by its extension (the content-type table of util, without its
// parameters: "text/css"); "application/octet-stream" when unknown.
std::string_view content_type_for(std::string_view path);

}  // namespace tolvex::framework
