// Signatures made by the real minisign tool, checked by our verifier.
#include <gtest/gtest.h>

#include "test_support.h"
#include "update/minisign.h"

namespace talmeris::update {
namespace {

using namespace testing;

// Each test gets a fresh key pair and a freshly packed archive, so it may change the archive or
// add keys without affecting the others.
class MinisignTest : public ::testing::Test {
 protected:
  void SetUp() override {
    keys_ = make_keys(dir_.path(), "release");
    archive_ = dir_ / "Talmeris.tar.gz";
    make_program(dir_.path(), "1.1.50");
    make_archive(dir_.path(), archive_);
    std::string error;
    auto key = parse_public_key(keys_.pub_base64, error);
    ASSERT_TRUE(key) << error;
    key_ = *key;
  }

  // The manifest form: Base64 of the four-line signature file.
  std::string signed_b64(bool legacy = false) { return base64(sign(keys_, archive_, legacy)); }

  // Takes the same two steps as a real update, parsing and then verifying. If parsing fails, the
  // second step is skipped and `error` keeps the parser's message.
  bool verifies(const std::string& signature_b64, std::string& error) {
    auto signature = parse_signature(signature_b64, error);
    return signature && verify_file(key_, *signature, archive_, error);
  }

  TempDir dir_;
  KeyPair keys_;
  PublicKey key_;
  std::filesystem::path archive_;
};

TEST_F(MinisignTest, GoodPrehashedSignaturePasses) {
  std::string error;
  EXPECT_TRUE(verifies(signed_b64(), error)) << error;
}

TEST_F(MinisignTest, TrustedCommentWithTimestampAndFileIsKept) {
  std::string text = sign(keys_, archive_, false, "timestamp:1765000000\tfile:Talmeris.tar.gz");
  std::string error;
  auto signature = parse_signature(base64(text), error);
  ASSERT_TRUE(signature) << error;
  // Equality shows that the prefix was removed and the tab kept: whitespace is dropped only from
  // Base64 text, not from the decoded lines.
  EXPECT_EQ(signature->trusted_comment, "timestamp:1765000000\tfile:Talmeris.tar.gz");
  EXPECT_TRUE(verify_file(key_, *signature, archive_, error)) << error;
}

TEST_F(MinisignTest, FlippedByteInTheArchiveIsRejected) {
  // Signed before the archive changes, so the signature belongs to the original bytes.
  std::string signature = signed_b64();
  std::string bytes = read_file(archive_);
  // XOR with 1 changes the byte whatever its value was.
  bytes[bytes.size() / 2] ^= 0x01;
  write_file(archive_, bytes);
  std::string error;
  EXPECT_FALSE(verifies(signature, error));
  EXPECT_NE(error.find("does not match"), std::string::npos) << error;
}

TEST_F(MinisignTest, SignatureFromAnotherKeyIsRejectedByKeyId) {
  KeyPair other = make_keys(dir_.path(), "other");
  std::string error;
  // This signature is valid for the archive under the other key, and the differing key id is found
  // before any Ed25519 check runs.
  EXPECT_FALSE(verifies(base64(sign(other, archive_)), error));
  EXPECT_NE(error.find("another key"), std::string::npos) << error;
}

TEST_F(MinisignTest, AlteredKeyIdIsRejected) {
  // Same signature bytes, key id changed: must not pass even though the Ed25519 part would.
  std::string text = sign(keys_, archive_);
  std::string error;
  auto signature = parse_signature_text(text, error);
  ASSERT_TRUE(signature) << error;
  // XOR with 0xFF flips all eight bits, so the id is certain to differ.
  signature->key_id[0] ^= 0xFF;
  EXPECT_FALSE(verify_file(key_, *signature, archive_, error));
  EXPECT_NE(error.find("another key"), std::string::npos) << error;
}

TEST_F(MinisignTest, TamperedTrustedCommentIsRejected) {
  std::string text = sign(keys_, archive_, false, "timestamp:1765000000\tfile:Talmeris.tar.gz");
  auto at = text.find("timestamp:1765000000");
  ASSERT_NE(at, std::string::npos);
  // Replaces the 10 characters of "timestamp:" and the 10 digits with a text of equal length. The
  // archive's own signature stays intact, so the failure must come from the global one.
  text.replace(at, 20, "timestamp:1999999999");
  std::string error;
  EXPECT_FALSE(verifies(base64(text), error));
  EXPECT_NE(error.find("trusted comment"), std::string::npos) << error;
}

TEST_F(MinisignTest, LegacyNonPrehashedSignatureIsRejected) {
  std::string error;
  // Parsing accepts the legacy form; verify_file then refuses it before reading the archive.
  EXPECT_FALSE(verifies(signed_b64(/*legacy=*/true), error));
  EXPECT_NE(error.find("prehashed"), std::string::npos) << error;
}

TEST_F(MinisignTest, ProfileKeyFormIsTheBase64OfTheTwoLineFile) {
  // 113 bytes of text -> 152 Base64 characters, as the configuration stores it.
  EXPECT_EQ(keys_.pub_base64.size(), 152u);
  std::string error;
  // Each input fails at a different point: "!" is not a Base64 character, one line is not the two
  // of a key file, and two lines are not the four of a signature file.
  EXPECT_FALSE(parse_public_key("not base64 !!", error));
  EXPECT_FALSE(parse_public_key(base64("just one line\n"), error));
  EXPECT_FALSE(parse_signature(base64("untrusted comment: x\nAAAA\n"), error));
}

}  // namespace
}  // namespace talmeris::update
