// Settings of the local services, read from the environment (the names of the build
// profile .local/profile.env plus a few service-only knobs).
#pragma once
#include <cstdint>
#include <string>

namespace talmeris {

struct Settings {
  int signin_port = 0;  // 0: an ephemeral port (tests)
  int db_port = 0;
  int web_port = 0;
  std::string tls_cert;
  std::string tls_key;
  std::string data_dir;
  std::string seed_dir;
  std::string web_root;
  std::string session_seed_file;
  std::string web_origin;  // HCY_PUBLIC_WEB_ORIGIN: the only Origin the sign-in service accepts
  std::string signin_url;  // HCY_PUBLIC_SIGNIN_URL: issuer of session tokens ("" = from the port)
  std::string anon_key;    // HCY_PUBLIC_SUPABASE_ANON_KEY
  std::string app_scheme;  // HCY_APP_SCHEME
  std::string ready_file;  // HCY_READY_FILE: written with the bound ports once listening
  int session_token_ttl_s = 60;
  double heartbeat_timeout_s = 60;
  // A connection with no byte either way for this long is closed (realtime sockets get at
  // least a quarter more than the heartbeat timeout, which decides for them).
  double idle_timeout_s = 75;
  // A connection that has not finished its TLS handshake by then is closed.
  double handshake_timeout_s = 30;

  // Reads the environment; throws std::runtime_error naming every missing setting.
  static Settings from_environment();
};

}  // namespace talmeris
