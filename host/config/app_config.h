// The application configuration: one record, built once at start from the settings
// compiled into the program. Nothing is read from a file at run time.
#pragma once

#include <string>
#include <vector>

#include "base/result.h"
#include "shell/window_shell.h"

namespace talmeris::config {

// The page's private scheme: the page is served at talmeris://localhost/.
inline constexpr const char* kPageScheme = "talmeris";
inline constexpr const char* kPageHost = "localhost";
inline constexpr const char* kPageOrigin = "talmeris://localhost";
inline constexpr const char* kDevServerUrl = "http://localhost:5180/";
inline constexpr const char* kDevServerOrigin = "http://localhost:5180";

struct UpdaterSettings {
  std::vector<std::string> endpoints;
  std::string public_key;  // Base64 of minisign's two-line public key text
  bool active = true;
  bool dialog = false;  // the page drives every update step
};

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string publisher;
  std::string short_description;
  std::vector<std::string> icons;
  std::string minimum_macos_version;
  std::string front_end;  // "index.html" from the table, or the dev server's address
  bool dev_server = false;
  std::vector<std::string> link_schemes;  // exactly one: the app link scheme
  UpdaterSettings updater;
  std::vector<std::string> opener_sites;  // "host" or "host:port"
  // Hosts of the medical notice's sources; only the notice's links may open them.
  std::vector<std::string> notice_source_sites;
  std::string web_origin;                  // the product's web origin
  std::string trusted_certificate_pem;     // empty: only the system's authorities
  std::vector<std::string> trusted_hosts;  // hosts the certificate is trusted for
  std::string speech_models;  // dictation: one folder per language with a pocketsphinx model
  std::vector<shell::WindowSettings> windows;
};

AppConfig build_app_config();

// Fails with why the configuration cannot run.
Result<void> validate(const AppConfig& config);

// Hosts named by these addresses (lower case, without port), without repeats.
std::vector<std::string> hosts_of(const std::vector<std::string>& urls);

std::vector<std::string> split_list(std::string_view text, char separator);

}  // namespace talmeris::config
