/*
 * Reads minisign keys and signatures and checks a downloaded file against them. The parsers take a
 * whole minisign file wrapped once more in base64: decode_file removes the outer layer and splits
 * the lines, then the binary lines inside are decoded a second time. verify_file goes from cheap
 * to costly, comparing key ids before it reads the file, and ends with the trusted comment.
 * Failure texts are mostly fragments such as "the key line is malformed", which the caller puts
 * behind its own opening words.
 */
#include "framework/updater/minisign.hpp"

#include <sodium.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "util/file.hpp"

namespace tolvex::updater {
namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
constexpr std::size_t kReadChunk = std::size_t{64} * 1024;

bool decode_base64(std::string_view text, std::vector<unsigned char>& out) {
  // Four characters carry three bytes, and the extra three leave room for an incomplete last
  // group: the 56 characters of a key line get 45 bytes for the 42 they hold.
  out.assign(text.size() / 4 * 3 + 3, 0);
  std::size_t len = 0;
  const char* end = nullptr;
  // Given `end`, libsodium may stop at a foreign character and still report success, so comparing
  // `end` with the end of the text is what rejects trailing characters. No characters are ignored,
  // so a line feed inside the text is a failure too.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &len, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return false;
  out.resize(len);
  return true;
}

// The lines of a decoded file; a final line feed is optional and "\r\n" counts as one.
std::vector<std::string_view> file_lines(std::string_view text) {
  // The views point into `text`, which must outlive them. "a\r\nb\n" gives "a" and "b", while an
  // empty line in the middle is kept and counts.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    std::size_t at = text.find('\n');
    std::string_view line = text.substr(0, at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (at == std::string_view::npos) break;
    text.remove_prefix(at + 1);
  }
  return lines;
}

// `raw` is scratch space from the caller; `out` is written only when the decoded size is exactly
// N.
template <std::size_t N>
bool decode_exact(std::string_view line, std::array<std::uint8_t, N>& out, std::vector<unsigned char>& raw) {
  if (!decode_base64(line, raw) || raw.size() != N) return false;
  std::memcpy(out.data(), raw.data(), N);
  return true;
}

// The text of a minisign file from its base64 form, split into lines.
Result<std::vector<std::string>> decode_file(std::string_view base64_file, std::string_view what) {
  // sodium_init may be called repeatedly: it returns 1 when the library is already set up, so only
  // a negative result is a failure.
  if (sodium_init() < 0) return fail("libsodium could not be initialised");
  std::vector<unsigned char> raw;
  if (!decode_base64(base64_file, raw)) return fail("the " + std::string(what) + " is not base64 text");
  std::string text(raw.begin(), raw.end());
  std::vector<std::string> lines;
  // Copied because the views would dangle once `text` goes out of scope.
  for (std::string_view line : file_lines(text)) lines.emplace_back(line);
  return lines;
}

// Feeds the file to `sink` in pieces of up to 64 KiB. pread takes its own offset, so a file just
// written through `fd` is read from its start without moving the descriptor's position. `err` is
// set only when the result is false.
bool read_all_from_start(int fd, const std::function<void(const unsigned char*, std::size_t)>& sink,
                         int& err) {
  std::vector<unsigned char> buf(kReadChunk);
  off_t offset = 0;
  for (;;) {
    ssize_t n = ::pread(fd, buf.data(), buf.size(), offset);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      err = errno;
      return false;
    }
    if (n == 0) return true;
    sink(buf.data(), static_cast<std::size_t>(n));
    offset += n;
  }
}

}  // namespace

Result<PublicKey> parse_public_key(std::string_view base64_file) {
  Result<std::vector<std::string>> file = decode_file(base64_file, "key");
  if (!file) return fail(std::move(file).error());
  const std::vector<std::string>& lines = *file;
  // Exactly a comment line and a key line; even an additional blank line is refused.
  if (lines.size() != 2 || !lines[0].starts_with(kUntrustedPrefix))
    return fail("the key is not a minisign public-key file");
  std::vector<unsigned char> key;
  // 42 bytes are 2 for the algorithm, 8 for the key id and 32 for the key, hence the offsets 2 and
  // 10 below.
  if (!decode_base64(lines[1], key) || key.size() != 42) return fail("the key line is malformed");
  if (key[0] != 'E' || key[1] != 'd') return fail("the key is not an Ed25519 key");
  PublicKey pk;
  std::memcpy(pk.key_id.data(), key.data() + 2, 8);
  std::memcpy(pk.key.data(), key.data() + 10, 32);
  return pk;
}

Result<Signature> parse_signature(std::string_view base64_file) {
  Result<std::vector<std::string>> file = decode_file(base64_file, "signature");
  if (!file) return fail(std::move(file).error());
  const std::vector<std::string>& lines = *file;
  if (lines.size() != 4 || !lines[0].starts_with(kUntrustedPrefix) || !lines[2].starts_with(kTrustedPrefix))
    return fail("the signature is not a minisign signature file");
  std::vector<unsigned char> sig;
  // 74 bytes are 2 for the algorithm, 8 for the key id and 64 for the signature.
  if (!decode_base64(lines[1], sig) || sig.size() != 74) return fail("the signature line is malformed");
  Signature s;
  if (sig[0] == 'E' && sig[1] == 'd')
    s.prehashed = false;
  else if (sig[0] == 'E' && sig[1] == 'D')
    s.prehashed = true;
  else
    return fail("the signature uses an unknown algorithm");
  std::memcpy(s.key_id.data(), sig.data() + 2, 8);
  std::memcpy(s.signature.data(), sig.data() + 10, 64);
  // The rest of the line is kept untrimmed, because the global signature covers these bytes and a
  // changed space would make it fail.
  s.trusted_comment = lines[2].substr(kTrustedPrefix.size());
  std::vector<unsigned char> raw;
  if (!decode_exact(lines[3], s.global_signature, raw)) return fail("the global signature is malformed");
  return s;
}

std::string key_id_text(const KeyId& id) {
  // minisign shows the id as a little-endian 64-bit number in hexadecimal.
  std::string out;
  char hex[3];
  // The test comes before the decrement, so `i` runs from 7 down to 0 without wrapping. The stored
  // bytes 28 9C 0A 1E 7B 4F 3C 5D print as "5D3C4F7B1E0A9C28".
  for (std::size_t i = id.size(); i-- > 0;) {
    std::snprintf(hex, sizeof hex, "%02X", id[i]);
    out += hex;
  }
  return out;
}

// A matching id proves nothing by itself, since it is only a label in the file; it gives a clearer
// error than a failed signature would.
Status check_key_id(const PublicKey& key, const Signature& signature) {
  if (signature.key_id == key.key_id) return {};
  return fail("it was signed with another key (key id " + key_id_text(signature.key_id) + ", expected " +
              key_id_text(key.key_id) + ")");
}

Status verify_file(const PublicKey& key, const Signature& signature, int fd) {
  if (sodium_init() < 0) return fail("libsodium could not be initialised");
  if (Status s = check_key_id(key, signature); !s) return s;
  int err = 0;
  bool verified = false;
  if (signature.prehashed) {
    crypto_generichash_state state;
    // The hash is built piece by piece, so memory use does not grow with the file. The output
    // length given here is part of the hash and must equal the one given to
    // crypto_generichash_final.
    crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
    if (!read_all_from_start(
            fd, [&](const unsigned char* p, std::size_t n) { crypto_generichash_update(&state, p, n); }, err))
      return fail("it cannot be read back: " + FileError::from_errno(err).text);
    unsigned char digest[crypto_generichash_BYTES_MAX];
    crypto_generichash_final(&state, digest, sizeof digest);
    verified =
        crypto_sign_verify_detached(signature.signature.data(), digest, sizeof digest, key.key.data()) == 0;
  } else {
    // The legacy algorithm signs the whole file, so it is read whole (the download cap bounds it).
    std::vector<unsigned char> content;
    if (!read_all_from_start(
            fd, [&](const unsigned char* p, std::size_t n) { content.insert(content.end(), p, p + n); }, err))
      return fail("it cannot be read back: " + FileError::from_errno(err).text);
    verified = crypto_sign_verify_detached(signature.signature.data(), content.data(), content.size(),
                                           key.key.data()) == 0;
  }
  if (!verified) return fail("its signature does not match the downloaded file");
  return verify_trusted_comment(key, signature);
}

Status verify_trusted_comment(const PublicKey& key, const Signature& signature) {
  if (sodium_init() < 0) return fail("libsodium could not be initialised");
  // The signed message is the 64 signature bytes followed directly by the comment. This ties the
  // comment to one file signature: moved to another release's signature, it no longer verifies.
  std::vector<unsigned char> global(signature.signature.begin(), signature.signature.end());
  global.insert(global.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
  if (crypto_sign_verify_detached(signature.global_signature.data(), global.data(), global.size(),
                                  key.key.data()) != 0)
    return fail("the trusted comment of its signature does not verify");
  return {};
}

}  // namespace tolvex::updater
