/*
 * Supplies the update tests with temporary folders, keys, signatures, a sample program, archives
 * and a local HTTPS server. Keys, signatures and archives come from the minisign and tar commands,
 * started through run, so both must be on the PATH; when one fails, the helper throws with the
 * command's output. The server answers on its own thread and shares its answers and request counts
 * with the test under one mutex. Tests meanwhile drive the default GLib main loop with spin_until.
 */
#include "test_support.h"

#include <glib/gstdio.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace talmeris::update::testing {

TempDir::TempDir() {
  GError* error = nullptr;
  // GLib replaces the X's with random characters and creates the folder; the returned string must
  // be released with g_free.
  gchar* dir = g_dir_make_tmp("talmeris-update-test-XXXXXX", &error);
  if (!dir) throw std::runtime_error(error->message);
  path_ = dir;
  g_free(dir);
}

TempDir::~TempDir() {
  std::error_code ec;
  // Folders made read-only by a test must still go.
  for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator(); ++it)
    if (it->is_directory(ec) && !it->is_symlink(ec)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

// Starts the program directly, without a shell, so arguments need no quoting. Returns its exit
// code, -1 if it could not be started, or 128 if it did not exit normally, for instance when a
// signal ended it.
int run(const std::vector<std::string>& argv, std::string* output) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  // The argument list must end with a null pointer. The others borrow the strings in `argv`, which
  // live until the call returns.
  args.push_back(nullptr);
  gchar* out = nullptr;
  gchar* err = nullptr;
  gint status = 0;
  GError* error = nullptr;
  if (!g_spawn_sync(nullptr, args.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &out, &err, &status, &error)) {
    g_error_free(error);
    return -1;
  }
  // Standard output comes first and error output after it, not in the order they were printed.
  if (output) *output = std::string(out ? out : "") + (err ? err : "");
  g_free(out);
  g_free(err);
  return g_spawn_check_wait_status(status, nullptr) ? 0 : (WIFEXITED(status) ? WEXITSTATUS(status) : 128);
}

void write_file(const fs::path& file, std::string_view content) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  // Also catches a failed open, because writing to an unopened stream leaves it in a failed state.
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

// A file that cannot be opened gives an empty string, not an exception.
std::string read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string base64(std::string_view bytes) {
  gchar* text = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  std::string out = text;
  g_free(text);
  return out;
}

KeyPair make_keys(const fs::path& dir, const std::string& name) {
  KeyPair k{dir / (name + ".key"), dir / (name + ".pub"), {}};
  std::string log;
  // -W creates the key without a password, so neither this command nor a later signing stops at a
  // prompt.
  if (run({"minisign", "-G", "-W", "-p", k.pub.string(), "-s", k.secret.string()}, &log) != 0)
    throw std::runtime_error("minisign -G failed: " + log);
  // Encodes the whole two-line file, which is the form parse_public_key expects.
  k.pub_base64 = base64(read_file(k.pub));
  return k;
}

std::string sign(const KeyPair& keys, const fs::path& file, bool legacy, const std::string& trusted_comment) {
  // The signature is written next to the signed file, so Talmeris.tar.gz gets
  // Talmeris.tar.gz.minisig, and its text is returned.
  fs::path sig = file.string() + ".minisig";
  std::vector<std::string> argv{"minisign", "-S", "-s", keys.secret.string(), "-m", file.string(), "-x", sig.string()};
  if (legacy) argv.push_back("-l");
  if (!trusted_comment.empty()) {
    argv.push_back("-t");
    argv.push_back(trusted_comment);
  }
  std::string log;
  if (run(argv, &log) != 0) throw std::runtime_error("minisign -S failed: " + log);
  return read_file(sig);
}

// Writes a small script that prints the version and a text file that holds it, so a test can tell
// two copies apart by reading share/version.txt. The permissions add up to 0755.
fs::path make_program(const fs::path& parent, const std::string& version) {
  fs::path dir = parent / "Talmeris";
  fs::create_directories(dir / "share");
  write_file(dir / "talmeris", "#!/bin/sh\necho " + version + "\n");
  fs::permissions(dir / "talmeris", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                        fs::perms::others_read | fs::perms::others_exec);
  write_file(dir / "share" / "version.txt", version);
  return dir;
}

void make_archive(const fs::path& parent, const fs::path& out) {
  std::string log;
  // -C makes the entries start with "Talmeris/" instead of the full path. Only that folder is
  // packed, so `out` may lie beside it in `parent`.
  if (run({"tar", "-C", parent.string(), "-czf", out.string(), "Talmeris"}, &log) != 0)
    throw std::runtime_error("tar failed: " + log);
}

// ---- HTTPS server ------------------------------------------------------------------------

HttpsServer::HttpsServer() {
  GError* error = nullptr;
  certificate_ = g_tls_certificate_new_from_files(TEST_TLS_CERT, TEST_TLS_KEY, &error);
  if (!certificate_) throw std::runtime_error(std::string("test certificate: ") + error->message);
  listener_ = g_socket_listener_new();
  GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
  // Port 0 lets the system pick a free port, which is read back from `bound` below.
  GSocketAddress* address = g_inet_socket_address_new(loopback, 0);
  GSocketAddress* bound = nullptr;
  if (!g_socket_listener_add_address(listener_, address, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, nullptr, &bound,
                                     &error))
    throw std::runtime_error(std::string("listen: ") + error->message);
  port_ = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound));
  g_object_unref(bound);
  g_object_unref(address);
  g_object_unref(loopback);
  cancellable_ = g_cancellable_new();
  // Started last, since serve uses the certificate, listener and cancellable set up above.
  thread_ = std::thread([this] { serve(); });
}

HttpsServer::~HttpsServer() {
  // Cancelling wakes the thread if it is waiting in accept or a read. It must be joined before the
  // objects it uses are released.
  g_cancellable_cancel(cancellable_);
  thread_.join();
  g_socket_listener_close(listener_);
  g_object_unref(listener_);
  g_object_unref(cancellable_);
  g_object_unref(certificate_);
}

void HttpsServer::set(const std::string& path, Answer answer) {
  std::lock_guard lock(mutex_);
  answers_[path] = std::move(answer);
}

std::string HttpsServer::url(const std::string& path) const {
  return "https://localhost:" + std::to_string(port_) + path;
}

// Counts requests for paths without an answer too; a path never asked for gives 0.
int HttpsServer::requests(const std::string& path) const {
  std::lock_guard lock(mutex_);
  auto it = counts_.find(path);
  return it == counts_.end() ? 0 : it->second;
}

void HttpsServer::serve() {
  // A context of its own keeps this thread's GLib sources out of the default one, which spin_until
  // runs on the test's thread.
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  while (!g_cancellable_is_cancelled(cancellable_)) {
    GSocketConnection* connection = g_socket_listener_accept(listener_, nullptr, cancellable_, nullptr);
    // Accept returns null on an error or when cancelled; the loop condition then decides whether
    // to go on.
    if (!connection) continue;
    GIOStream* tls = g_tls_server_connection_new(G_IO_STREAM(connection), certificate_, nullptr);
    // A client that breaks off the handshake, for example because it rejects the certificate, is
    // dropped without being counted.
    if (tls && g_tls_connection_handshake(G_TLS_CONNECTION(tls), cancellable_, nullptr)) {
      GInputStream* in = g_io_stream_get_input_stream(tls);
      GOutputStream* out = g_io_stream_get_output_stream(tls);
      std::string request;
      char buffer[4096];
      // Reads up to the blank line that ends the headers, giving up at 64 KiB; a request body is
      // not looked at.
      while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
        gssize n = g_input_stream_read(in, buffer, sizeof buffer, cancellable_, nullptr);
        if (n <= 0) break;
        request.append(buffer, static_cast<std::size_t>(n));
      }
      // The path lies between the first two spaces: in "GET /a HTTP/1.1" they are at 3 and 6, so
      // two characters are taken from position 4.
      std::string path;
      if (auto sp = request.find(' '); sp != std::string::npos)
        path = request.substr(sp + 1, request.find(' ', sp + 1) - sp - 1);
      Answer answer("not found", 404);
      {
        // The answer is copied under the lock, so a later set cannot change it while it is being
        // sent. Counting comes before sending, so a client that has its reply is already counted.
        std::lock_guard lock(mutex_);
        counts_[path]++;
        if (auto it = answers_.find(path); it != answers_.end()) answer = it->second;
      }
      std::string head = "HTTP/1.1 " + std::to_string(answer.status) + " X\r\nConnection: close\r\n";
      if (answer.send_length) head += "Content-Length: " + std::to_string(answer.body.size()) + "\r\n";
      head += "\r\n";
      std::string_view body = answer.body;
      // The announced length stays that of the full body. With 1000 bytes cut after 400, the
      // client is promised 1000 and sees the connection close early, like a broken download.
      if (answer.cut_after) body = body.substr(0, *answer.cut_after);
      g_output_stream_write_all(out, head.data(), head.size(), nullptr, cancellable_, nullptr);
      g_output_stream_write_all(out, body.data(), body.size(), nullptr, cancellable_, nullptr);
      g_io_stream_close(tls, nullptr, nullptr);
    }
    if (tls) g_object_unref(tls);
    g_object_unref(connection);
  }
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
}

// Runs the default main context so that callbacks on this thread can fire. `done` is tested before
// the deadline, so a condition that already holds succeeds even with 0 seconds.
bool spin_until(const std::function<bool()>& done, int seconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    // FALSE means it does not wait for events, so the deadline is checked regularly; the short
    // sleep keeps the loop from using a full core.
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(1000);
  }
  return true;
}

}  // namespace talmeris::update::testing
