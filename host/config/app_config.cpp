/*
 * Assembles the program's configuration from the constants of the build profile and checks such a
 * configuration for consistency. build_app_config turns the profile's comma-separated opener list
 * into sites with split_list, and its service URLs into bare host names with hosts_of. It does not
 * check its own result; validate does that separately and returns the message of the first rule
 * that is broken.
 */
#include "config/app_config.h"

#include <algorithm>
#include <cctype>

#include "bridge/url.h"
#include "config/build_profile.h"

namespace talmeris::config {

// Items are trimmed and empty ones dropped, so " a, ,b," gives "a" and "b", and a blank text gives
// an empty list.
std::vector<std::string> split_list(std::string_view text, char separator) {
  std::vector<std::string> items;
  while (!text.empty()) {
    auto end = text.find(separator);
    std::string_view item = text.substr(0, end);
    while (!item.empty() && std::isspace(static_cast<unsigned char>(item.front())))
      item.remove_prefix(1);
    while (!item.empty() && std::isspace(static_cast<unsigned char>(item.back())))
      item.remove_suffix(1);
    if (!item.empty()) items.emplace_back(item);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return items;
}

std::vector<std::string> hosts_of(const std::vector<std::string>& urls) {
  std::vector<std::string> hosts;
  for (const auto& url : urls) {
    auto parsed = bridge::parse_url(url);
    // An address that cannot be read, or has no host, is skipped without an error. Ports are
    // dropped, so two URLs that differ only in port yield one host.
    if (!parsed || parsed->host.empty()) continue;
    if (std::find(hosts.begin(), hosts.end(), parsed->host) == hosts.end())
      hosts.push_back(parsed->host);
  }
  return hosts;
}

AppConfig build_app_config() {
  AppConfig c;
  c.product_name = "Talmeris";
  c.version = std::string(profile::kVersion);
  c.identifier = std::string(profile::kIdentifier);
  c.publisher = "Halcyra";
  c.short_description = "Talmeris — terminal de telemetría biológica y espiritual";
  c.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
             "icons/icon.ico"};
  c.minimum_macos_version = "10.13";
  c.dev_server = profile::kDevServer;
  c.front_end = c.dev_server ? kDevServerUrl : "index.html";
  c.link_schemes = {std::string(profile::kAppScheme)};
  c.updater.endpoints = {std::string(profile::kUpdateEndpoint)};
  c.updater.public_key = std::string(profile::kUpdaterPublicKey);
  c.opener_sites = split_list(profile::kOpenerHosts, ',');
  // parse_url lower-cases the host and opener_scope_allows compares exactly, so a site with a
  // capital letter would match nothing.
  for (auto& site : c.opener_sites)
    std::transform(site.begin(), site.end(), site.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
  c.notice_source_sites = {
      "world.openfoodfacts.org", "www.who.int",    "www.fda.gov", "www.nih.gov",
      "www.nimh.nih.gov",        "medlineplus.gov"};
  c.web_origin = std::string(profile::kWebOrigin);
  c.trusted_certificate_pem = std::string(profile::kTrustedCertificatePem);
  c.trusted_hosts = hosts_of({std::begin(profile::kServiceUrls), std::end(profile::kServiceUrls)});
  c.speech_models = std::string(profile::kSpeechModels);

  shell::WindowSettings main;
  // The same label is required by validate and is the default window_label of the bridge policy;
  // under another one, that policy would refuse the window's calls.
  main.label = "main";
  // The dev server replaces the packaged page here and in front_end, so both depend on the same
  // flag.
  main.url = c.dev_server ? kDevServerUrl : std::string(kPageOrigin) + "/";
  main.title = "Talmeris";
  main.inner_size = {1440, 900};
  main.min_inner_size = {880, 620};
  c.windows = {main};
  return c;
}

namespace {

// Three characters is the shortest possible form, as in "a.b".
bool is_reverse_dns(std::string_view name) {
  if (name.size() < 3 || name.find('.') == std::string_view::npos) return false;
  if (name.front() == '.' || name.back() == '.' || name.find("..") != std::string_view::npos)
    return false;
  return std::all_of(name.begin(), name.end(), [](unsigned char ch) {
    return std::isalnum(ch) || ch == '.' || ch == '-' || ch == '_';
  });
}

bool is_semver(std::string_view v) {
  int parts = 0;
  for (auto& part : split_list(v, '.')) {
    if (part.empty() ||
        !std::all_of(part.begin(), part.end(), [](unsigned char ch) { return std::isdigit(ch); }))
      return false;
    ++parts;
  }
  return parts == 3;
}

// Tests the length and the characters without decoding anything.
bool is_base64(std::string_view text) {
  return !text.empty() && text.size() % 4 == 0 &&
         std::all_of(text.begin(), text.end(), [](unsigned char ch) {
           return std::isalnum(ch) || ch == '+' || ch == '/' || ch == '=';
         });
}

}  // namespace

Result<void> validate(const AppConfig& c) {
  if (!is_semver(c.version))
    return Error{"version \"" + c.version + "\" is not a semantic version"};
  if (!is_reverse_dns(c.identifier))
    return Error{"application identifier \"" + c.identifier + "\" is not a reverse-DNS name"};
  // The size is tested first, so front() is not reached on an empty list; the endpoint and window
  // rules below rely on the same order.
  if (c.link_schemes.size() != 1 || !is_reverse_dns(c.link_schemes.front()))
    return Error{"the app link scheme must be exactly one reverse-DNS name"};
  if (c.updater.endpoints.size() != 1 || !c.updater.endpoints.front().starts_with("https://"))
    return Error{"the update endpoint must be one https address"};
  if (c.updater.public_key.size() != 152 || !is_base64(c.updater.public_key))
    return Error{"the updater public key must be 152 characters of Base64"};
  if (c.opener_sites.empty()) return Error{"the opener scope names no site"};
  if (c.windows.size() != 1 || c.windows.front().label != "main")
    return Error{"the window list must hold the one window \"main\""};
  // An empty certificate is valid and means that none is configured. For any other text only the
  // PEM header line is looked for; the contents are not parsed.
  if (!c.trusted_certificate_pem.empty() &&
      c.trusted_certificate_pem.find("-----BEGIN CERTIFICATE-----") == std::string::npos)
    return Error{"the trusted certificate is not a PEM certificate"};
  return {};
}

}  // namespace talmeris::config
