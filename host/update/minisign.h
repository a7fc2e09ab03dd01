// minisign signatures: the public key of the build profile and the detached signature
// that the update manifest carries, both as Base64 of minisign's own text files.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace talmeris::update {

struct PublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct Signature {
  std::array<std::uint8_t, 2> algorithm{};  // "ED" (prehashed) or "Ed" (legacy)
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  // without the "trusted comment: " prefix
  std::array<std::uint8_t, 64> global_signature{};

  bool prehashed() const { return algorithm[0] == 'E' && algorithm[1] == 'D'; }
};

// Both answer nullopt and set `error` when the text is not what minisign writes.
// `base64_text`: standard Base64 of the two-line public key file.
std::optional<PublicKey> parse_public_key(std::string_view base64_text, std::string& error);
// `base64_text`: standard Base64 of the four-line signature file.
std::optional<Signature> parse_signature(std::string_view base64_text, std::string& error);
// The signature file's own text (four lines).
std::optional<Signature> parse_signature_text(std::string_view text, std::string& error);

using Digest = std::array<std::uint8_t, 64>;  // BLAKE2b-512

// Streams a file through BLAKE2b-512.
std::optional<Digest> digest_file(const std::filesystem::path& file, std::string& error);

// Checks a prehashed signature against the digest of the signed file: key id, the Ed25519
// signature over the digest, then the global signature over signature and trusted comment.
// Legacy (non-prehashed) signatures are refused.
bool verify_digest(const PublicKey& key, const Signature& signature, const Digest& digest, std::string& error);

// parse + digest + verify_digest in one call.
bool verify_file(const PublicKey& key, const Signature& signature, const std::filesystem::path& file,
                 std::string& error);

}  // namespace talmeris::update
