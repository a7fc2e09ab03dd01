#include "app.h"

#include <glib/gstdio.h>
#include <netinet/in.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "core/log.h"
#include "core/migrations.h"
#include "core/util.h"
#include "gateway/database_service.h"
#include "realtime/realtime.h"
#include "signin/signin_service.h"
#include "webhost/web_host.h"

namespace talmeris {

namespace {

SoupServer* new_server(GTlsCertificate* cert) {
  return SOUP_SERVER(g_object_new(SOUP_TYPE_SERVER, "tls-certificate", cert, "server-header",
                                  "talmeris-services", nullptr));
}

// A listening socket with a deep accept queue (the library's default of 10 drops bursts of
// connections, e.g. a thousand realtime clients arriving at once).
GSocket* loopback_socket(GSocketFamily family, int port, GError** err) {
  GSocket* sock = g_socket_new(family, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, err);
  if (!sock) return nullptr;
  if (family == G_SOCKET_FAMILY_IPV6)
    g_socket_set_option(sock, IPPROTO_IPV6, IPV6_V6ONLY, 1, nullptr);
  g_socket_set_listen_backlog(sock, 1024);
  GInetAddress* lo = g_inet_address_new_loopback(family);
  GSocketAddress* addr = g_inet_socket_address_new(lo, static_cast<guint16>(port));
  bool ok = g_socket_bind(sock, addr, TRUE, err) && g_socket_listen(sock, err);
  g_object_unref(addr);
  g_object_unref(lo);
  if (!ok) g_clear_object(&sock);
  return sock;
}

// Listens on 127.0.0.1 (and ::1 where available) and answers the bound port.
int listen_loopback(SoupServer* server, int port, const char* role) {
  GError* err = nullptr;
  GSocket* v4 = loopback_socket(G_SOCKET_FAMILY_IPV4, port, &err);
  if (!v4 || !soup_server_listen_socket(server, v4, SOUP_SERVER_LISTEN_HTTPS, &err)) {
    std::string msg = std::string(role) + ": cannot listen on 127.0.0.1:" + std::to_string(port) +
                      ": " + (err ? err->message : "unknown error");
    g_clear_error(&err);
    if (v4) g_object_unref(v4);
    throw std::runtime_error(msg);
  }
  int bound = port;
  if (GSocketAddress* local = g_socket_get_local_address(v4, nullptr)) {
    bound = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(local));
    g_object_unref(local);
  }
  g_object_unref(v4);
  // "localhost" may resolve to ::1 first; serve it there too when the machine has IPv6.
  if (GSocket* v6 = loopback_socket(G_SOCKET_FAMILY_IPV6, bound, &err)) {
    if (!soup_server_listen_socket(server, v6, SOUP_SERVER_LISTEN_HTTPS, &err)) g_clear_error(&err);
    g_object_unref(v6);
  } else {
    g_clear_error(&err);
  }
  return bound;
}

void write_ready_file(const std::string& path, const json& info) {
  std::string tmp = path + ".tmp";
  {
    std::ofstream out(tmp, std::ios::trunc);
    out << info.dump() << "\n";
  }
  std::filesystem::rename(tmp, path);
}

}  // namespace

App::App(Settings settings, Registry registry)
    : settings_(std::move(settings)),
      keys_(Keys::load(settings_.session_seed_file)),
      registry_(std::move(registry)) {}

App::~App() { stop(); }

std::string App::signin_origin() const {
  return "https://localhost:" + std::to_string(signin_port_);
}
std::string App::db_origin() const { return "https://localhost:" + std::to_string(db_port_); }
std::string App::web_host_origin() const {
  return "https://localhost:" + std::to_string(web_port_);
}

void App::start() {
  std::filesystem::create_directories(settings_.data_dir);
  std::filesystem::create_directories(settings_.data_dir + "/outbox");
  std::filesystem::create_directories(settings_.data_dir + "/media");
  db_ = std::make_unique<Db>(settings_.data_dir + "/talmeris.sqlite3");
  apply_migrations(*db_, embedded_migrations());
  apply_seeds(*db_, embedded_seeds());

  Realtime::Options rt;
  rt.heartbeat_timeout_s = settings_.heartbeat_timeout_s;
  rt.access_token_ok = [this](const std::string& token) {
    return constant_time_equal(token, settings_.anon_key) ||
           keys_.verify_session_token(token, issuer_, now_ms() / 1000).has_value();
  };
  realtime_ = std::make_unique<Realtime>(rt);
  signin_ = std::make_unique<SigninService>(*this);
  database_ = std::make_unique<DatabaseService>(*this);
  web_ = std::make_unique<WebHost>(*this, *signin_);

  GError* err = nullptr;
  GTlsCertificate* cert =
      g_tls_certificate_new_from_files(settings_.tls_cert.c_str(), settings_.tls_key.c_str(), &err);
  if (!cert) {
    std::string msg = std::string("cannot load the TLS certificate: ") + (err ? err->message : "");
    g_clear_error(&err);
    throw std::runtime_error(msg);
  }
  signin_server_ = new_server(cert);
  db_server_ = new_server(cert);
  web_server_ = new_server(cert);
  g_object_unref(cert);
  signin_->attach(signin_server_);
  database_->attach(db_server_);
  web_->attach(web_server_);
  signin_port_ = listen_loopback(signin_server_, settings_.signin_port, "sign-in service");
  db_port_ = listen_loopback(db_server_, settings_.db_port, "database service");
  web_port_ = listen_loopback(web_server_, settings_.web_port, "web host");
  issuer_ = settings_.signin_url.empty() ? signin_origin() : settings_.signin_url;
  signin_->cleanup(now_ms());

  log_line("services", "sign-in " + signin_origin() + ", database " + db_origin() + ", web " +
                           web_host_origin() + " (data in " + settings_.data_dir + ")");
  if (!settings_.ready_file.empty())
    write_ready_file(settings_.ready_file, {{"signin_port", signin_port_},
                                            {"db_port", db_port_},
                                            {"web_port", web_port_},
                                            {"pid", getpid()}});
}

void App::stop() {
  if (realtime_) realtime_->close_all();
  for (SoupServer** s : {&signin_server_, &db_server_, &web_server_}) {
    if (*s) {
      soup_server_disconnect(*s);
      g_object_unref(*s);
      *s = nullptr;
    }
  }
  web_.reset();
  database_.reset();
  signin_.reset();
  realtime_.reset();
  if (db_) {
    db_->checkpoint();
    db_.reset();
  }
}

}  // namespace talmeris
