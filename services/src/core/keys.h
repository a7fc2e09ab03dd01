// Signing keys of the sign-in service, derived from the Ed25519 seed file of the profile:
// session tokens (EdDSA JWTs that the database service verifies) and client tokens (MACs).
#pragma once
#include <sodium.h>

#include <array>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace talmeris {

using json = nlohmann::json;

struct SessionClaims {
  std::string user_id;     // sub
  std::string session_id;  // sid
  int64_t expires_at = 0;  // exp, seconds
};

class Keys {
 public:
  // The seed file holds 32 random bytes in base64 (tools/settings.sh writes it).
  static Keys load(const std::string& seed_file);
  static Keys from_seed(const std::array<unsigned char, 32>& seed);

  static constexpr const char* kKeyId = "talmeris-local-1";

  std::string sign_jwt(const json& claims) const;
  // Signature and header only; the claims are returned for the caller to check.
  std::optional<json> verify_jwt(std::string_view token) const;

  // Session token checks: signature, issuer, expiry (and not-before), subject and session. A
  // token that passed is remembered until it expires, so its signature is checked once: only
  // what the token itself says is cached, never whether its session is still active.
  std::optional<SessionClaims> verify_session_token(std::string_view token,
                                                    const std::string& issuer, int64_t now_s,
                                                    std::string* why = nullptr) const;

  // Keyed MAC for client tokens (a key of its own, derived from the seed).
  std::string mac(std::string_view data) const;
  json jwks() const;

 private:
  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> pk_{};
  std::array<unsigned char, crypto_sign_SECRETKEYBYTES> sk_{};
  std::array<unsigned char, crypto_auth_KEYBYTES> mac_key_{};
  struct VerifiedTokens;
  std::shared_ptr<VerifiedTokens> verified_;
};

}  // namespace talmeris
