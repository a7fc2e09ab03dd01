/*
 * Builds the local services in start() and takes them down in stop(). start() opens the store and
 * applies migrations and seeds, creates realtime and the three services, attaches each service to
 * its own server, and only then opens the listeners, so that the first request finds its handlers
 * in place. The bound ports then give the origins and, unless one is configured, the issuer.
 * ring() and recheck() go through the store's commit queue, so sockets hear of a change once it is
 * committed.
 */
#include "app.h"

#include <glib/gstdio.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "core/listener.h"
#include "core/log.h"
#include "core/migrations.h"
#include "core/util.h"
#include "gateway/database_service.h"
#include "realtime/realtime.h"
#include "signin/signin_service.h"
#include "webhost/web_host.h"

namespace talmeris {

namespace {

// TLS is set up by our own Listener, which hands finished connections to the server.
SoupServer* new_server() {
  return SOUP_SERVER(g_object_new(SOUP_TYPE_SERVER, "server-header", "talmeris-services", nullptr));
}

void write_ready_file(const std::string& path, const json& info) {
  // The inner block closes the stream before the rename, which swaps the whole file in at once: a
  // reader waiting for the path never meets half of it.
  std::string tmp = path + ".tmp";
  {
    std::ofstream out(tmp, std::ios::trunc);
    out << info.dump() << "\n";
  }
  std::filesystem::rename(tmp, path);
}

}  // namespace

// settings_ is declared before keys_ and so is ready when the seed file is read; the parameter has
// been moved from by then.
App::App(Settings settings, Registry registry)
    : settings_(std::move(settings)),
      keys_(Keys::load(settings_.session_seed_file)),
      registry_(std::move(registry)) {}

App::~App() { stop(); }

// Captures copies, since the call may run after the caller's strings are gone. With no transaction
// open it runs at once.
void App::ring(const std::string& channel, const std::string& event, const json& payload) {
  db_->after_commit(
      [this, channel, event, payload] { realtime_->broadcast(channel, event, payload); });
}

void App::recheck(const std::string& channel) {
  db_->after_commit([this, channel] { realtime_->recheck(channel); });
}

std::string App::signin_origin() const {
  return "https://localhost:" + std::to_string(signin_port_);
}
std::string App::db_origin() const { return "https://localhost:" + std::to_string(db_port_); }
std::string App::web_host_origin() const {
  return "https://localhost:" + std::to_string(web_port_);
}

void App::start() {
  std::filesystem::create_directories(settings_.data_dir);
  // replace also narrows a directory that was already there, which keeps other users out of the
  // store, outbox and media below it.
  std::filesystem::permissions(settings_.data_dir, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::replace);
  std::filesystem::create_directories(settings_.data_dir + "/outbox");
  std::filesystem::create_directories(settings_.data_dir + "/media");
  db_ = std::make_unique<Db>(settings_.data_dir + "/talmeris.sqlite3");
  apply_migrations(*db_, embedded_migrations());
  apply_seeds(*db_, embedded_seeds());
  live_sessions_ = std::make_unique<LiveSessions>(*db_);

  Realtime::Options rt;
  rt.heartbeat_timeout_s = settings_.heartbeat_timeout_s;
  // Joining a channel: the public key, or a session token of an active session, and the
  // channel's own rule (member channels, features' memberships) from the registry.
  rt.identify = [this](const std::string& token) -> std::optional<std::string> {
    // No token or the public key gives an empty user id, which may_hear passes to the registry as
    // no member; nullopt means the token was neither the key nor an active session.
    if (token.empty() || constant_time_equal(token, settings_.anon_key)) return "";
    auto member = session_member(*this, token, now_ms());
    return member ? std::optional(member->user_id) : std::nullopt;
  };
  rt.may_hear = [this](const std::string& channel, const std::string& who) {
    return registry_.may_join(*db_, channel,
                              who.empty() ? std::nullopt : std::optional(Member{who, ""}));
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
  signin_server_ = new_server();
  db_server_ = new_server();
  web_server_ = new_server();
  signin_->attach(signin_server_);
  database_->attach(db_server_);
  web_->attach(web_server_);
  Listener::Limits limits;
  limits.handshake_timeout_s = settings_.handshake_timeout_s;
  // Realtime sockets are idle between heartbeats; their own timeout decides for them.
  limits.idle_timeout_s = std::max(settings_.idle_timeout_s, settings_.heartbeat_timeout_s * 1.25);
  signin_listener_ = std::make_unique<Listener>(signin_server_, cert, limits);
  db_listener_ = std::make_unique<Listener>(db_server_, cert, limits);
  web_listener_ = std::make_unique<Listener>(web_server_, cert, limits);
  g_object_unref(cert);
  signin_port_ = signin_listener_->listen_loopback(settings_.signin_port, "sign-in service");
  db_port_ = db_listener_->listen_loopback(settings_.db_port, "database service");
  web_port_ = web_listener_->listen_loopback(settings_.web_port, "web host");
  // Needs the port just bound when no sign-in URL is configured, so it can't move above the listen
  // calls.
  issuer_ = settings_.signin_url.empty() ? signin_origin() : settings_.signin_url;
  signin_->cleanup(now_ms());

  log_line("services", "sign-in " + signin_origin() + ", database " + db_origin() + ", web " +
                           web_host_origin() + " (data in " + settings_.data_dir + ")");
  // Written last, so a process that waits for the file finds all three ports listening.
  if (!settings_.ready_file.empty())
    write_ready_file(settings_.ready_file, {{"signin_port", signin_port_},
                                            {"db_port", db_port_},
                                            {"web_port", web_port_},
                                            {"pid", getpid()}});
}

// Listeners go before the servers they were given, servers before the services attached to them,
// and the store last. The null checks and resets let this run twice, or after a start() that threw
// halfway, which matters because the destructor calls it again.
void App::stop() {
  if (realtime_) realtime_->close_all();
  signin_listener_.reset();
  db_listener_.reset();
  web_listener_.reset();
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
  live_sessions_.reset();
  if (db_) {
    db_->checkpoint();
    db_.reset();
  }
}

}  // namespace talmeris
