// minisign public keys and signatures, and their verification with libsodium: the legacy
// algorithm ("Ed", Ed25519 over the file) and the pre-hashed one ("ED", Ed25519 over the file's
// BLAKE2b-512 hash), the key id, and the global signature over the trusted comment.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace tolvex::updater {

using KeyId = std::array<std::uint8_t, 8>;

struct PublicKey {
  KeyId key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct Signature {
  bool prehashed = false;
  KeyId key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  // the text after "trusted comment: "
  std::array<std::uint8_t, 64> global_signature{};
};

// Both are read from the base64 text of the whole minisign file (.pub or .minisig), the form the
// build settings and the release feed carry.
Result<PublicKey> parse_public_key(std::string_view base64_file);
Result<Signature> parse_signature(std::string_view base64_file);

// The key id as minisign prints it ("5D3C4F7B1E0A9C28").
std::string key_id_text(const KeyId& id);

// Whether the signature names the key's id; the error reads "it was signed with another key (...)".
Status check_key_id(const PublicKey& key, const Signature& signature);

// Verifies the trusted comment's global signature (over the file signature and the comment), so
// what the comment says can be trusted before the file is at hand.
Status verify_trusted_comment(const PublicKey& key, const Signature& signature);

// Verifies the whole content of the open file `fd` (read from offset 0) against `signature`:
// key id, file signature, then the trusted comment's global signature.
Status verify_file(const PublicKey& key, const Signature& signature, int fd);

}  // namespace tolvex::updater
