// The LAN token file and token generation.
#include "token/token.hpp"

#include <sodium.h>

#include <cstdlib>

#include "text/text.hpp"

namespace tolvex::token {

namespace {

// The file holds a secret: only its owner may read it.
constexpr unsigned kTokenFileMode = 0600;

// Must run before random bytes are drawn. sodium_init gives 1 when the library was already
// initialised, which passes; only a negative result ends the process.
void ensure_sodium() {
  // sodium_init is thread-safe and idempotent; the static makes it run once.
  static const int initialised = sodium_init();
  if (initialised < 0) std::abort();  // no usable random source: nothing safe to do
}

Result<void, FileError> write_token(const std::filesystem::path& path, std::string_view token) {
  return write_file_atomic(path, token, kTokenFileMode);
}

}  // namespace

bool is_valid_token(std::string_view text) {
  if (text.size() != kTokenLength) return false;
  // Lower case is refused, not converted: "ab12cd" is no valid token.
  for (char c : text)
    if (!text::is_ascii_upper(c) && !text::is_ascii_digit(c)) return false;
  return true;
}

std::string generate_token() {
  ensure_sodium();
  std::string token(kTokenLength, '\0');
  for (char& c : token)
    c = kTokenAlphabet[randombytes_uniform(static_cast<std::uint32_t>(kTokenAlphabet.size()))];
  return token;
}

FileResult<std::string> load_or_create_token(const std::filesystem::path& path) {
  remove_leftover_temp_files(path);
  // A failed read, whatever its cause, and content that is no token both fall through to a new
  // token. read_text_file has checked the UTF-8 that trim needs.
  if (auto content = read_text_file(path)) {
    std::string_view candidate = text::trim(*content);
    if (is_valid_token(candidate)) return std::string(candidate);
  }
  std::string token = generate_token();
  // The new token is returned only once it is on disk, so a caller never gets one that the file
  // does not hold.
  if (auto written = write_token(path, token); !written) return fail(std::move(written).error());
  return token;
}

FileResult<std::string> save_token(const std::filesystem::path& path, std::string_view text) {
  // trim needs valid UTF-8, so other bytes go on untrimmed; they contain a non-ASCII byte and fail
  // the check below. "  AB12CD\n" is saved as "AB12CD".
  std::string_view candidate = text::is_valid_utf8(text) ? text::trim(text) : text;
  if (!is_valid_token(candidate))
    return fail(FileError::invalid_input("Token must be exactly " + std::to_string(kTokenLength) +
                                         " characters using A-Z and 0-9 only"));
  if (auto written = write_token(path, candidate); !written) return fail(std::move(written).error());
  return std::string(candidate);
}

bool tokens_equal(std::string_view a, std::string_view b) {
  // sodium_memcmp reads the same number of bytes from both sides, so the lengths must match first.
  if (a.size() != b.size()) return false;
  if (a.empty()) return true;
  return sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace tolvex::token
