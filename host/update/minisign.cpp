/*
 * Turns minisign's key and signature text into fixed-size byte arrays and checks a file against
 * them with libsodium. The parsers decode Base64, split the text into lines and cut the fields out
 * of a packed binary line at fixed offsets. digest_file hashes the archive piece by piece, and
 * verify_digest brings key, signature and digest together. A failure comes back as an empty or
 * false result with a text in the caller's `error`, which is left alone on success. Every path
 * into libsodium passes ensure_sodium first.
 */
#include "update/minisign.h"

#include <sodium.h>

#include <cstring>
#include <fstream>
#include <vector>

namespace talmeris::update {
namespace {

constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";

// sodium_init answers 0 on the first start and 1 when the library is already running, so both
// count as ready. The static makes the call happen once, even with several threads, and a failure
// is remembered for the rest of the process.
bool ensure_sodium() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

std::optional<std::string> decode_base64(std::string_view text) {
  // Whitespace (line breaks from copy and paste) is not part of the value.
  std::string clean;
  clean.reserve(text.size());
  for (char c : text)
    if (c != '\n' && c != '\r' && c != ' ' && c != '\t') clean.push_back(c);
  // Three bytes for each full group of four characters, plus three spare for a partial group: a
  // 42-byte key line is 56 characters and gets a 45-byte buffer. The real length is cut to size
  // afterwards.
  std::string out(clean.size() / 4 * 3 + 3, '\0');
  size_t length = 0;
  // With no end pointer given, libsodium fails unless the whole text was consumed, so trailing
  // garbage is an error. This variant also requires the "=" padding.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), clean.data(), clean.size(),
                        nullptr, &length, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
    return std::nullopt;
  out.resize(length);
  return out;
}

// Lines of a minisign file: "\n" or "\r\n" endings, one optional final line break.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  // The final line break leaves the text empty and ends the loop, so "a\nb\n" gives two lines,
  // while "a\n\nb" gives three. The views point into the caller's text, which must outlive them.
  while (!text.empty()) {
    auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    // Without this stop, npos + 1 would wrap to 0 and the last line would be added forever.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// The target's size decides how much is copied and `from` is not measured, so callers check the
// total length before they slice.
template <std::size_t N>
void copy_bytes(std::array<std::uint8_t, N>& to, std::string_view from) {
  std::memcpy(to.data(), from.data(), N);
}

}  // namespace

std::optional<PublicKey> parse_public_key(std::string_view base64_text, std::string& error) {
  // The comma operator stores the message first and then yields the empty result; the other early
  // returns work the same way.
  if (!ensure_sodium()) return error = "the signature library could not start", std::nullopt;
  auto text = decode_base64(base64_text);
  if (!text) return error = "the updater public key is not Base64", std::nullopt;
  auto lines = split_lines(*text);
  if (lines.size() != 2 || !lines[0].starts_with(kUntrusted))
    return error = "the updater public key is not a minisign public key", std::nullopt;
  auto raw = decode_base64(lines[1]);
  // The packed line is a 2-byte algorithm, an 8-byte key id and a 32-byte key, 42 bytes in all.
  // The length is tested first, so the fixed offsets below stay in range.
  if (!raw || raw->size() != 2 + 8 + 32 || raw->substr(0, 2) != "Ed")
    return error = "the updater public key is not an Ed25519 minisign key", std::nullopt;
  PublicKey key;
  copy_bytes(key.key_id, std::string_view(*raw).substr(2, 8));
  copy_bytes(key.key, std::string_view(*raw).substr(10, 32));
  return key;
}

std::optional<Signature> parse_signature_text(std::string_view text, std::string& error) {
  if (!ensure_sodium()) return error = "the signature library could not start", std::nullopt;
  auto lines = split_lines(text);
  if (lines.size() != 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted))
    return error = "the update signature is not a minisign signature", std::nullopt;
  auto sig = decode_base64(lines[1]);
  // Same layout as the key line, but with a 64-byte signature at offset 10, 74 bytes in all.
  if (!sig || sig->size() != 2 + 8 + 64) return error = "the update signature line is malformed", std::nullopt;
  auto global = decode_base64(lines[3]);
  if (!global || global->size() != 64) return error = "the update's global signature is malformed", std::nullopt;
  Signature out;
  copy_bytes(out.algorithm, std::string_view(*sig).substr(0, 2));
  copy_bytes(out.key_id, std::string_view(*sig).substr(2, 8));
  copy_bytes(out.signature, std::string_view(*sig).substr(10, 64));
  // Kept without its prefix because the global signature covers only the text after it.
  out.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  copy_bytes(out.global_signature, std::string_view(*global));
  // Legacy "Ed" is still accepted here, so that the verify functions can refuse it with a message
  // of its own.
  bool known = (out.algorithm[0] == 'E' && (out.algorithm[1] == 'D' || out.algorithm[1] == 'd'));
  if (!known) return error = "the update signature uses an unknown algorithm", std::nullopt;
  return out;
}

std::optional<Signature> parse_signature(std::string_view base64_text, std::string& error) {
  if (!ensure_sodium()) return error = "the signature library could not start", std::nullopt;
  auto text = decode_base64(base64_text);
  if (!text) return error = "the update signature is not Base64", std::nullopt;
  return parse_signature_text(*text, error);
}

std::optional<Digest> digest_file(const std::filesystem::path& file, std::string& error) {
  if (!ensure_sodium()) return error = "the signature library could not start", std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in) return error = "the downloaded update cannot be read", std::nullopt;
  crypto_generichash_state state;
  // No key and the longest output, 64 bytes, which is the size of Digest.
  crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
  std::vector<char> buffer(256 * 1024);
  // The last read usually comes up short and sets the fail flag, so the byte count decides what is
  // hashed: 600 KiB arrives as 256, 256 and 88.
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    auto got = in.gcount();
    if (got > 0)
      crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(buffer.data()),
                                static_cast<unsigned long long>(got));
  }
  // The fail flag is normal at end of file; only the bad flag means that reading broke.
  if (in.bad()) return error = "the downloaded update cannot be read", std::nullopt;
  Digest digest;
  crypto_generichash_final(&state, digest.data(), digest.size());
  return digest;
}

bool verify_digest(const PublicKey& key, const Signature& signature, const Digest& digest, std::string& error) {
  if (!ensure_sodium()) return error = "the signature library could not start", false;
  if (!signature.prehashed()) return error = "the update signature is not a prehashed (ED) signature", false;
  // The key id is not part of what Ed25519 signs, so it needs its own comparison.
  if (sodium_memcmp(key.key_id.data(), signature.key_id.data(), key.key_id.size()) != 0)
    return error = "the update was signed with another key", false;
  if (crypto_sign_verify_detached(signature.signature.data(), digest.data(), digest.size(), key.key.data()) != 0)
    return error = "the update's signature does not match the downloaded archive", false;
  // The trusted comment is only trusted once the global signature covers it.
  std::string signed_part(reinterpret_cast<const char*>(signature.signature.data()), signature.signature.size());
  // The signed message is the 64 raw signature bytes followed directly by the comment text.
  signed_part += signature.trusted_comment;
  if (crypto_sign_verify_detached(signature.global_signature.data(),
                                  reinterpret_cast<const unsigned char*>(signed_part.data()), signed_part.size(),
                                  key.key.data()) != 0)
    return error = "the update's trusted comment was altered", false;
  return true;
}

bool verify_file(const PublicKey& key, const Signature& signature, const std::filesystem::path& file,
                 std::string& error) {
  // Refuse a legacy signature before reading a large file.
  if (!signature.prehashed()) return error = "the update signature is not a prehashed (ED) signature", false;
  auto digest = digest_file(file, error);
  // When the file could not be read, verification is skipped and digest_file's message stays in
  // `error`.
  return digest && verify_digest(key, signature, *digest, error);
}

}  // namespace talmeris::update
