/*
 * Derives an Ed25519 key pair and a separate MAC key from one 32-byte seed, then signs and checks
 * JWTs with the pair and computes MACs with the other key. Loading decodes the seed text and hands
 * it to from_seed, which also creates the cache of verified tokens; copies of a Keys share that
 * cache. A session check asks the cache first, and on a miss goes through the signature and then
 * the claims, storing the token only when everything has passed. The cache has its own mutex,
 * because const methods change it.
 */
#include "core/keys.h"

#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <unordered_map>

#include "core/util.h"

namespace talmeris {

// Maps the full token text to its claims and the issuer it was checked against. Both methods take
// the mutex, and find returns a copy, so no reference into the map outlives the lock.
struct Keys::VerifiedTokens {
  static constexpr size_t kMax = 10000;
  struct Entry {
    SessionClaims claims;
    std::string issuer;
  };
  std::mutex mutex;
  std::unordered_map<std::string, Entry> entries;

  std::optional<SessionClaims> find(std::string_view token, const std::string& issuer,
                                    int64_t now_s) {
    std::lock_guard lock(mutex);
    auto it = entries.find(std::string(token));
    // A hit needs the same issuer and an expiry still ahead. An expired entry counts as a miss but
    // stays in the map until remember makes room.
    if (it == entries.end() || it->second.issuer != issuer || it->second.claims.expires_at <= now_s)
      return std::nullopt;
    return it->second.claims;
  }
  void remember(std::string_view token, const std::string& issuer, const SessionClaims& claims,
                int64_t now_s) {
    std::lock_guard lock(mutex);
    // Expired entries are swept only when the map is full. If all 10000 are still live, the whole
    // map is emptied, which costs no more than checking those signatures again.
    if (entries.size() >= kMax) {
      std::erase_if(entries, [&](const auto& e) { return e.second.claims.expires_at <= now_s; });
      if (entries.size() >= kMax) entries.clear();
    }
    entries[std::string(token)] = {claims, issuer};
  }
};

Keys Keys::load(const std::string& seed_file) {
  std::ifstream in(seed_file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read the session seed file " + seed_file);
  std::stringstream buf;
  buf << in.rdbuf();
  std::string text = trim(buf.str());
  std::array<unsigned char, 32> seed{};
  size_t len = 0;
  // Line breaks and spaces inside the text are skipped. Text for more than 32 bytes fails in the
  // decoder; shorter text decodes well, so the length needs its own test.
  if (sodium_base642bin(seed.data(), seed.size(), text.data(), text.size(), "\n\r ", &len, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      len != seed.size())
    throw std::runtime_error("the session seed file must hold 32 bytes in base64");
  Keys k = from_seed(seed);
  sodium_memzero(seed.data(), seed.size());
  return k;
}

Keys Keys::from_seed(const std::array<unsigned char, 32>& seed) {
  Keys k;
  // Without this the pointer stays null and verify_session_token would dereference it, so a usable
  // Keys has to come from here or from load.
  k.verified_ = std::make_shared<VerifiedTokens>();
  crypto_sign_seed_keypair(k.pk_.data(), k.sk_.data(), seed.data());
  static const char context[] = "talmeris client token key v1";
  // The seed is the hash key and the context string the message, without its terminating zero.
  // Changing the string changes the MAC key, so MACs made earlier no longer match.
  crypto_generichash(k.mac_key_.data(), k.mac_key_.size(),
                     reinterpret_cast<const unsigned char*>(context), sizeof context - 1,
                     seed.data(), seed.size());
  return k;
}

std::string Keys::sign_jwt(const json& claims) const {
  json header = {{"alg", "EdDSA"}, {"typ", "JWT"}, {"kid", kKeyId}};
  // The signature covers the encoded text, not the JSON, so a verifier needs no agreement on key
  // order or spacing.
  std::string signing_input =
      base64url_encode(header.dump()) + "." + base64url_encode(claims.dump());
  unsigned char sig[crypto_sign_BYTES];
  crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(signing_input.data()),
                       signing_input.size(), sk_.data());
  return signing_input + "." +
         base64url_encode(std::string_view(reinterpret_cast<const char*>(sig), sizeof sig));
}

std::optional<json> Keys::verify_jwt(std::string_view token) const {
  if (token.size() > 4096) return std::nullopt;
  auto d1 = token.find('.');
  if (d1 == std::string_view::npos) return std::nullopt;
  auto d2 = token.find('.', d1 + 1);
  // Exactly two dots are accepted, and d2 is tested before it is used as a search start.
  if (d2 == std::string_view::npos || token.find('.', d2 + 1) != std::string_view::npos)
    return std::nullopt;
  auto header = base64url_decode(token.substr(0, d1));
  auto payload = base64url_decode(token.substr(d1 + 1, d2 - d1 - 1));
  auto sig = base64url_decode(token.substr(d2 + 1));
  if (!header || !payload || !sig || sig->size() != crypto_sign_BYTES) return std::nullopt;
  // With exceptions turned off, bad JSON yields a discarded value, which the is_object test
  // refuses.
  json h = json::parse(*header, nullptr, false);
  // Types are checked before reading: a header such as {"alg": 5} is malformed, not a fault.
  if (!h.is_object() || !h.contains("alg") || h["alg"] != "EdDSA") return std::nullopt;
  // Taken from the token as received; encoding the parsed JSON again could give other bytes and
  // fail the check.
  std::string_view signing_input = token.substr(0, d2);
  if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(sig->data()),
                                  reinterpret_cast<const unsigned char*>(signing_input.data()),
                                  signing_input.size(), pk_.data()) != 0)
    return std::nullopt;
  json claims = json::parse(*payload, nullptr, false);
  if (!claims.is_object()) return std::nullopt;
  return claims;
}

std::optional<SessionClaims> Keys::verify_session_token(std::string_view token,
                                                        const std::string& issuer, int64_t now_s,
                                                        std::string* why) const {
  auto fail = [&](const char* reason) -> std::optional<SessionClaims> {
    if (why) *why = reason;
    return std::nullopt;
  };
  // A hit skips the signature and all the claim checks below. The reason is written only on
  // failure, so on success why keeps its old content.
  if (auto known = verified_->find(token, issuer, now_s)) return known;
  auto claims = verify_jwt(token);
  if (!claims) return fail("bad signature or malformed token");
  const json& c = *claims;
  if (!c.contains("iss") || !c["iss"].is_string() || c["iss"] != issuer)
    return fail("wrong issuer");
  if (!c.contains("exp") || !c["exp"].is_number_integer()) return fail("no expiry");
  // A token is already expired in the second exp names, the same limit that find applies.
  if (c["exp"].get<int64_t>() <= now_s) return fail("expired");
  // A missing nbf is fine; one that is present may lie up to 5 seconds ahead to allow for clock
  // differences: at 100, 105 passes and 106 fails.
  if (c.contains("nbf") && (!c["nbf"].is_number_integer() || c["nbf"].get<int64_t>() > now_s + 5))
    return fail("not yet valid");
  if (!c.contains("sub") || !c["sub"].is_string() || !c.contains("sid") || !c["sid"].is_string())
    return fail("not a session token");
  SessionClaims verified{c["sub"], c["sid"], c["exp"]};
  // Must come after the last check, since a remembered token is not examined again.
  verified_->remember(token, issuer, verified, now_s);
  return verified;
}

std::string Keys::mac(std::string_view data) const {
  unsigned char out[crypto_auth_BYTES];
  crypto_auth(out, reinterpret_cast<const unsigned char*>(data.data()), data.size(),
              mac_key_.data());
  return base64url_encode(std::string_view(reinterpret_cast<const char*>(out), sizeof out));
}

// Publishes the public key alone, under the same kid that sign_jwt puts in its headers, so a
// verifier can match a token to this key.
json Keys::jwks() const {
  return {{"keys",
           json::array({{{"kty", "OKP"},
                         {"crv", "Ed25519"},
                         {"alg", "EdDSA"},
                         {"use", "sig"},
                         {"kid", kKeyId},
                         {"x", base64url_encode(std::string_view(
                                   reinterpret_cast<const char*>(pk_.data()), pk_.size()))}}})}};
}

}  // namespace talmeris
