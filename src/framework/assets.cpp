/*
 * Answers a request path from a table of brotli-compressed files held in memory. serve_asset
 * decodes the path, derives up to four keys from it and asks asset_bytes for each in turn; the
 * first key that yields bytes wins. asset_bytes finds the entry by binary search and unpacks it,
 * so the table must be sorted by path. The content type comes from the key that answered, not from
 * the request. Nothing is cached: each hit is decompressed anew.
 */
#include "framework/assets.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <memory>
#include <utility>

#include "text/text.hpp"
#include "util/content_types.hpp"

namespace tolvex::framework {

namespace {

// Working buffers for decompression, in and out.
constexpr std::size_t kChunk = 4096;

std::optional<std::string> decompress(const unsigned char* data, std::size_t size) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!decoder) return std::nullopt;
  std::string out;
  std::array<std::uint8_t, kChunk> in_buf{};
  std::array<std::uint8_t, kChunk> out_buf{};
  std::size_t offset = 0;
  std::size_t avail_in = 0;
  const std::uint8_t* next_in = in_buf.data();
  for (;;) {
    // Refills only once the decoder has used up its input, since it advances next_in and avail_in
    // itself and unread bytes would otherwise be lost. An entry of 10000 bytes is fed as 4096,
    // 4096 and 1808.
    if (avail_in == 0 && offset < size) {
      avail_in = std::min(kChunk, size - offset);
      std::copy_n(data + offset, avail_in, in_buf.begin());
      offset += avail_in;
      next_in = in_buf.data();
    }
    std::size_t avail_out = out_buf.size();
    std::uint8_t* next_out = out_buf.data();
    auto result =
        BrotliDecoderDecompressStream(decoder.get(), &avail_in, &next_in, &avail_out, &next_out, nullptr);
    // Output is taken before the result is examined, because the call that reports success can
    // also deliver the last bytes. avail_out is the room left over, so the difference is what was
    // written.
    out.append(reinterpret_cast<const char*>(out_buf.data()), out_buf.size() - avail_out);
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        // Bytes after the end of the stream mean it is not one complete stream.
        if (avail_in != 0 || offset != size) return std::nullopt;
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
        // An entry of size 0 ends here too, on the first pass.
        if (offset == size) return std::nullopt;  // truncated
        break;
      // The output buffer was full. The next pass offers it afresh and keeps any input not yet
      // read.
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        break;
      default:
        return std::nullopt;
    }
  }
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes once, from left to right, and keeps a malformed escape as it stands: "%41%zz" gives
// "A%zz" and "%2541" gives "%41". An escape cut off by the end of the text is also copied
// literally.
std::string percent_decode(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    int hi = -1, lo = -1;
    if (s[i] == '%' && i + 2 < s.size()) {
      hi = hex_value(s[i + 1]);
      lo = hex_value(s[i + 2]);
    }
    if (hi >= 0 && lo >= 0) {
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

constexpr std::string_view kEntryPage = "/index.html";

}  // namespace

std::optional<std::string> asset_bytes(const AssetTable& table, std::string_view key) {
  auto it = std::lower_bound(table.entries.begin(), table.entries.end(), key,
                             [](const AssetEntry& e, std::string_view k) { return e.path < k; });
  // lower_bound gives the first path not less than the key, which may be a different entry or the
  // end, so equality still has to be checked.
  if (it == table.entries.end() || it->path != key) return std::nullopt;
  return decompress(it->data, it->size);
}

std::optional<ServedAsset> serve_asset(const AssetTable& table, std::string_view request_path) {
  std::string path = percent_decode(request_path);
  if (path.empty() || path.front() != '/') path.insert(path.begin(), '/');
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  // For "/docs/" the keys are "/docs/", "/docs.html", "/docs/index.html" and "/index.html".
  // Trailing slashes are dropped only for the second and third, so the exact path is still tried
  // first.
  std::string candidates[] = {path == "/" ? std::string(kEntryPage) : path, trimmed + ".html",
                              (trimmed == "/" ? "" : trimmed) + std::string(kEntryPage),
                              std::string(kEntryPage)};
  // An entry that exists but does not decompress counts as absent, and the next key is tried.
  for (auto& candidate : candidates) {
    if (auto bytes = asset_bytes(table, candidate))
      return ServedAsset{candidate, std::move(*bytes), content_type_for(candidate)};
  }
  return std::nullopt;
}

// The scheme's responses take the media type alone.
std::string_view content_type_for(std::string_view path) {
  // The extension is sought in the last path segment only, so the dot in "/v1.2/readme" does not
  // count and the file gets the octet-stream type.
  auto slash = path.rfind('/');
  auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return content_types::kOctetStream;
  return content_types::media_type(content_types::for_extension(name.substr(dot + 1)));
}

}  // namespace tolvex::framework
