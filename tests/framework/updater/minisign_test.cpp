/*
 * Checks the parsing of minisign keys and signatures and the verification of a file against them,
 * using material made by the real minisign command. Valid texts are the starting point, and each
 * refusal case damages one part and expects the exact message for it. Verification takes the
 * parsed key, the parsed signature and an open file descriptor, so the fixture's helper goes
 * through both parsers first.
 */
#include "framework/updater/minisign.hpp"

#include <fcntl.h>

#include <gtest/gtest.h>

#include "framework/updater/release_fixtures.hpp"
#include "util/file.hpp"

namespace tolvex::updater {
namespace {

using testing::base64;
using testing::read_file;
using testing::SigningKey;
using testing::TempDir;
using testing::with_signature_line;
using testing::write_file;

class Minisign : public ::testing::Test {
 protected:
  // Two key pairs are made so that a well-formed signature by the wrong key can be tried. The
  // signed file is 200013 bytes long, which leaves room to damage its middle.
  void SetUp() override {
    key_ = testing::make_signing_key(dir_.path(), "release");
    other_ = testing::make_signing_key(dir_.path(), "other");
    write_file(release_, std::string(200000, 'x') + "release bytes");
  }

  // A text that does not parse is recorded as a test failure and also returned as an error,
  // because reading the value of a failed result must be avoided. The descriptor stays open until
  // verification has returned.
  Status verify(const std::string& public_key, const std::string& signature,
                const std::filesystem::path& file) {
    Result<PublicKey> key = parse_public_key(public_key);
    EXPECT_TRUE(key.ok()) << key.error();
    Result<Signature> sig = parse_signature(signature);
    EXPECT_TRUE(sig.ok()) << sig.error();
    if (!key || !sig) return fail("unreadable fixture");
    UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    return verify_file(*key, *sig, fd.get());
  }

  // Must stay declared before `release_`, whose initializer uses it, since members are initialized
  // in order of declaration.
  TempDir dir_;
  SigningKey key_, other_;
  std::filesystem::path release_ = dir_ / "release";
};

TEST_F(Minisign, VerifiesLegacyAndPrehashedSignatures) {
  for (bool legacy : {true, false}) {
    std::string signature = testing::sign_file(key_, release_, legacy, "version 1.0.10");
    Result<Signature> sig = parse_signature(signature);
    ASSERT_TRUE(sig.ok()) << sig.error();
    // The parser learns the kind of signature from the text itself and is not told which one to
    // expect.
    EXPECT_EQ(sig->prehashed, !legacy);
    EXPECT_EQ(sig->trusted_comment, "version 1.0.10");
    EXPECT_EQ(key_id_text(sig->key_id), key_.key_id);
    Status s = verify(key_.public_key, signature, release_);
    EXPECT_TRUE(s.ok()) << (legacy ? "legacy: " : "prehashed: ") << s.error();
  }
}

TEST_F(Minisign, RefusesAnotherKeyATamperedFileAndATamperedTrustedComment) {
  for (bool legacy : {true, false}) {
    SCOPED_TRACE(legacy ? "legacy" : "prehashed");
    std::string by_other = testing::sign_file(other_, release_, legacy);
    // The message names both key ids, which tells a wrong key apart from a damaged file.
    EXPECT_EQ(verify(key_.public_key, by_other, release_).error(),
              "it was signed with another key (key id " + other_.key_id + ", expected " + key_.key_id + ")");

    std::string signature = testing::sign_file(key_, release_, legacy);
    std::filesystem::path tampered = dir_ / "tampered";
    std::string bytes = read_file(release_);
    // Flips the lowest bit of one byte in the middle, turning 'x' into 'y'. The length stays the
    // same, so only the content can give the change away.
    bytes[100000] ^= 1;
    write_file(tampered, bytes);
    EXPECT_EQ(verify(key_.public_key, signature, tampered).error(),
              "its signature does not match the downloaded file");

    // The file and its own signature still match here. Only the global signature, which covers the
    // trusted comment, can catch this change.
    std::string comment = with_signature_line(signature, 2, "trusted comment: tolvex test release 2");
    EXPECT_EQ(verify(key_.public_key, comment, release_).error(),
              "the trusted comment of its signature does not verify");
  }
}

TEST_F(Minisign, ReadsOnlyWellFormedKeys) {
  std::string pub = testing::unbase64(key_.public_key);
  std::string key_line = testing::lines_of(pub)[1];
  // The decoded key line starts with two algorithm letters, followed by the key id and the key.
  // Changing the second letter alone keeps the length right, so the algorithm check is what
  // refuses it.
  std::string raw_key = testing::unbase64(key_line);
  std::string not_ed = raw_key;
  not_ed[1] = 'D';
  struct Case {
    std::string text;
    const char* error;
  } cases[] = {
      {"", "the key is not a minisign public-key file"},
      {"RWQ not base64!", "the key is not base64 text"},
      {key_line, "the key is not a minisign public-key file"},  // the bare key line is not the file
      {base64("untrusted comment: k\n" + key_line + "\nextra\n"),
       "the key is not a minisign public-key file"},
      {base64("comment: k\n" + key_line + "\n"), "the key is not a minisign public-key file"},
      {base64("untrusted comment: k\n" + key_line.substr(4) + "\n"), "the key line is malformed"},
      {base64("untrusted comment: k\n" + base64(not_ed) + "\n"), "the key is not an Ed25519 key"},
  };
  // In the table, cutting four characters from the key line leaves valid base64 that is three
  // bytes short, so it fails as malformed and not as bad base64.
  for (const Case& c : cases) {
    Result<PublicKey> r = parse_public_key(c.text);
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error(), c.error) << c.text;
  }
  // The accepted counterpart to the refusals above, tolerating differences in line endings only.
  EXPECT_TRUE(parse_public_key(base64("untrusted comment: k\r\n" + key_line)).ok());  // CR LF, no final LF
}

TEST_F(Minisign, ReadsOnlyWellFormedSignatures) {
  std::string signature = testing::sign_file(key_, release_, false);
  std::vector<std::string> lines = testing::lines_of(testing::unbase64(signature));
  std::string unknown = testing::unbase64(lines[1]);
  // The second letter tells legacy `Ed` from prehashed `ED`, so an 'x' there matches neither.
  unknown[1] = 'x';
  struct Case {
    std::string text;
    const char* error;
  } cases[] = {
      {"%%%", "the signature is not base64 text"},
      {base64(lines[0] + "\n" + lines[1] + "\n" + lines[2] + "\n"),
       "the signature is not a minisign signature file"},
      {with_signature_line(signature, 2, "comment: x"), "the signature is not a minisign signature file"},
      {with_signature_line(signature, 0, "comment: x"), "the signature is not a minisign signature file"},
      {with_signature_line(signature, 1, lines[1].substr(0, 40)), "the signature line is malformed"},
      {with_signature_line(signature, 1, base64(unknown)), "the signature uses an unknown algorithm"},
      {with_signature_line(signature, 3, "AAAA"), "the global signature is malformed"},
  };
  // The signature line cut to 40 characters still decodes, to 30 bytes, so its length is what gets
  // refused. The same holds for the four-character global signature, which decodes to three bytes.
  for (const Case& c : cases) {
    Result<Signature> r = parse_signature(c.text);
    ASSERT_FALSE(r.ok()) << testing::unbase64(c.text);
    EXPECT_EQ(r.error(), c.error);
  }
}

}  // namespace
}  // namespace tolvex::updater
