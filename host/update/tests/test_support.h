// Helpers shared by the updater tests: temporary folders, running the real minisign and
// tar tools (argument vectors, no shell), and a small HTTPS server on the loopback.
#pragma once

#include <gio/gio.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace talmeris::update::testing {

namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir();
  ~TempDir();
  const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  fs::path path_;
};

// Runs a program with arguments; answers its exit status (-1 when it could not start).
int run(const std::vector<std::string>& argv, std::string* output = nullptr);

void write_file(const fs::path& file, std::string_view content);
std::string read_file(const fs::path& file);
std::string base64(std::string_view bytes);

// minisign key pair in `dir`: answers the Base64 of the public key file (the profile form).
struct KeyPair {
  fs::path secret, pub;
  std::string pub_base64;
};
KeyPair make_keys(const fs::path& dir, const std::string& name);
// Signs `file` with minisign; `legacy` makes a non-prehashed signature. Answers the
// signature file's text.
std::string sign(const KeyPair& keys, const fs::path& file, bool legacy = false,
                 const std::string& trusted_comment = "");

// An installed program folder <parent>/Talmeris with an executable "talmeris" whose text
// names the version, and a data file.
fs::path make_program(const fs::path& parent, const std::string& version);
// tar -czf of <parent>/Talmeris.
void make_archive(const fs::path& parent, const fs::path& out);

// One canned answer of the HTTPS server.
struct Answer {
  int status = 200;
  std::string body;
  bool send_length = true;               // else the body ends when the connection closes
  std::optional<std::size_t> cut_after;  // close after this many body bytes

  Answer() = default;
  explicit Answer(std::string content, int code = 200) : status(code), body(std::move(content)) {}
  Answer& without_length() {
    send_length = false;
    return *this;
  }
  Answer& cut(std::size_t bytes) {
    cut_after = bytes;
    return *this;
  }
};

// HTTPS on 127.0.0.1 with the build profile's certificate; one connection at a time.
class HttpsServer {
 public:
  HttpsServer();
  ~HttpsServer();
  void set(const std::string& path, Answer answer);
  std::string url(const std::string& path) const;  // https://localhost:<port><path>
  int requests(const std::string& path) const;

 private:
  void serve();
  GSocketListener* listener_ = nullptr;
  GTlsCertificate* certificate_ = nullptr;
  GCancellable* cancellable_ = nullptr;
  std::uint16_t port_ = 0;
  mutable std::mutex mutex_;
  std::map<std::string, Answer> answers_;
  std::map<std::string, int> counts_;
  std::thread thread_;
};

// Runs the default main context until `done` or a generous limit; false on the limit.
bool spin_until(const std::function<bool()>& done, int seconds = 30);

}  // namespace talmeris::update::testing
