// The updater: checks the update endpoint, downloads an offered archive with progress,
// verifies its minisign signature and swaps it in for the installed program.
//
// Everything answers on the GLib main context of the thread that made the Updater;
// downloads stream there, hashing and unpacking run on worker threads. Destroying the
// Updater cancels what is running and drops pending answers.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "update/install.h"
#include "update/manifest.h"

namespace talmeris::update {

struct Settings {
  std::string current_version;
  std::vector<std::string> endpoints;     // tried in order until one answers
  std::string public_key;                 // Base64 of minisign's two-line public key text
  std::string platform;                   // manifest platform key, e.g. "linux-x86_64"
  Layout layout;                          // bundle folder and executable names
  std::filesystem::path installed;        // the installed program folder ("" = not known)
  std::string trusted_certificate_pem;    // trusted for `trusted_hosts` only
  std::vector<std::string> trusted_hosts;
  std::string user_agent;
  unsigned io_timeout_seconds = 30;
  std::uint64_t max_manifest_bytes = 1 << 20;
  std::uint64_t max_archive_bytes = 1ull << 30;
};

struct DownloadEvent {
  enum class Kind { Started, Progress, Finished } kind;
  std::optional<std::uint64_t> content_length;  // Started, when the server said
  std::uint64_t chunk_length = 0;               // Progress
};

class Updater {
 public:
  explicit Updater(Settings settings);
  ~Updater();
  Updater(const Updater&) = delete;
  Updater& operator=(const Updater&) = delete;

  // Found: the offer and the id that download/install take. Nothing newer: no offer.
  using CheckDone = std::function<void(std::optional<std::pair<std::uint32_t, Offer>> found, std::string error)>;
  using OnEvent = std::function<void(const DownloadEvent&)>;
  using Done = std::function<void(std::string error)>;  // empty error: success

  void check(CheckDone done);
  // Downloads and verifies; the installed program is not touched.
  void download(std::uint32_t id, OnEvent on_event, Done done);
  // Installs what download() verified.
  void install(std::uint32_t id, Done done);
  void download_and_install(std::uint32_t id, OnEvent on_event, Done done);

  const Settings& settings() const { return settings_; }

  struct Impl;

 private:
  Settings settings_;
  std::shared_ptr<Impl> impl_;
};

// The folder the running program was started from (its executable's folder).
std::filesystem::path running_program_folder();

}  // namespace talmeris::update
