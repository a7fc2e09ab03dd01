/*
 * Turns environment variables into a Settings value, or throws one error that lists everything
 * wrong. Readers add to a shared list of problems and carry on with a fallback or an empty string,
 * so one failed start shows all the mistakes at once. The list is checked only at the end, and no
 * partly filled Settings reaches the caller.
 */
#include "core/settings.h"

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace talmeris {
namespace {

// A variable set to an empty string counts as unset and gives the fallback.
std::string env(const char* name, const std::string& fallback = "") {
  const char* v = std::getenv(name);
  return v && *v ? std::string(v) : fallback;
}

double env_number(const char* name, double fallback, double min, double max,
                  std::vector<std::string>& problems) {
  std::string v = env(name);
  if (v.empty()) return fallback;
  try {
    size_t used = 0;
    double d = std::stod(v, &used);
    // Both bounds are allowed. The whole text must be used: for 80x, stod stops after 2 of 3
    // characters and the value is refused. The comparisons also refuse nan, and text that stod
    // throws on ends up in the same problem entry.
    if (used == v.size() && d >= min && d <= max) return d;
  } catch (const std::exception&) {
  }
  problems.push_back(std::string(name) + " (not a number in range)");
  return fallback;
}

}  // namespace

Settings Settings::from_environment() {
  Settings s;
  std::vector<std::string> problems;
  auto required = [&](const char* name) {
    std::string v = env(name);
    if (v.empty()) problems.push_back(name);
    return v;
  };
  // Unset ports become 0, which is also accepted when given.
  s.signin_port = static_cast<int>(env_number("HCY_SIGNIN_PORT", 0, 0, 65535, problems));
  s.db_port = static_cast<int>(env_number("HCY_DB_PORT", 0, 0, 65535, problems));
  s.web_port = static_cast<int>(env_number("HCY_WEB_PORT", 0, 0, 65535, problems));
  s.tls_cert = required("HCY_TLS_CERT");
  s.tls_key = required("HCY_TLS_KEY");
  s.data_dir = required("HCY_DATA_DIR");
  s.session_seed_file = required("HCY_SESSION_SEED_FILE");
  // Trailing slashes are cut off below, since a browser's Origin header carries none.
  s.web_origin = required("HCY_PUBLIC_WEB_ORIGIN");
  s.anon_key = required("HCY_PUBLIC_SUPABASE_ANON_KEY");
  s.app_scheme = required("HCY_APP_SCHEME");
  s.signin_url = env("HCY_PUBLIC_SIGNIN_URL");
  s.seed_dir = env("HCY_SEED_DIR", std::string(TALMERIS_SOURCE_DIR) + "/services/seed");
  s.web_root = env("HCY_WEB_ROOT", TALMERIS_DEFAULT_WEB_ROOT);
  s.ready_file = env("HCY_READY_FILE");
  s.session_token_ttl_s =
      static_cast<int>(env_number("HCY_SESSION_TOKEN_TTL", 60, 1, 86400, problems));
  s.heartbeat_timeout_s = env_number("HCY_REALTIME_HEARTBEAT_TIMEOUT", 60, 0.2, 86400, problems);
  while (!s.web_origin.empty() && s.web_origin.back() == '/') s.web_origin.pop_back();
  while (!s.signin_url.empty() && s.signin_url.back() == '/') s.signin_url.pop_back();
  if (!problems.empty()) {
    std::string msg = "missing or invalid settings:";
    for (auto& p : problems) msg += " " + p;
    throw std::runtime_error(msg);
  }
  return s;
}

}  // namespace talmeris
