// The local services as one object: settings, keys, store, feature registry and the three
// HTTPS roles (sign-in, database, web host) on the thread-default GLib main context.
#pragma once
#include <libsoup/soup.h>

#include <memory>
#include <string>

#include "core/db.h"
#include "core/keys.h"
#include "core/settings.h"
#include "gateway/live_sessions.h"
#include "gateway/registry.h"

namespace talmeris {

class Listener;
class Realtime;
class SigninService;
class DatabaseService;
class WebHost;

class App {
 public:
  App(Settings settings, Registry registry);
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Opens the store (migrations, seeds), then listens on the three ports. Throws on failure.
  void start();
  // Stops listening, closes every connection and the store.
  void stop();

  const Settings& settings() const { return settings_; }
  const Keys& keys() const { return keys_; }
  Db& db() { return *db_; }
  // Rings realtime `channel` once the open transaction commits (never when it rolls back), so
  // that a listener fetching on the ring finds what was written.
  void ring(const std::string& channel, const std::string& event, const json& payload);
  // Once the open transaction commits, asks every socket on realtime `channel` again whether it
  // may hear it (after a change of who may: a member removed, a note deleted).
  void recheck(const std::string& channel);
  LiveSessions& live_sessions() { return *live_sessions_; }
  Registry& registry() { return registry_; }
  Realtime& realtime() { return *realtime_; }
  // Issuer of session tokens: the sign-in origin.
  const std::string& issuer() const { return issuer_; }
  int signin_port() const { return signin_port_; }
  int db_port() const { return db_port_; }
  int web_port() const { return web_port_; }
  std::string signin_origin() const;
  std::string db_origin() const;
  std::string web_host_origin() const;

 private:
  Settings settings_;
  Keys keys_;
  Registry registry_;
  std::unique_ptr<Db> db_;
  std::unique_ptr<LiveSessions> live_sessions_;
  std::unique_ptr<Realtime> realtime_;
  std::unique_ptr<SigninService> signin_;
  std::unique_ptr<DatabaseService> database_;
  std::unique_ptr<WebHost> web_;
  SoupServer* signin_server_ = nullptr;
  SoupServer* db_server_ = nullptr;
  SoupServer* web_server_ = nullptr;
  std::unique_ptr<Listener> signin_listener_, db_listener_, web_listener_;
  int signin_port_ = 0, db_port_ = 0, web_port_ = 0;
  std::string issuer_;
};

}  // namespace talmeris
