// The database service role: user actions, server functions, stored procedures, table
// reads, the public media store and the realtime socket's HTTP side.
#pragma once
#include <libsoup/soup.h>

#include <string>

#include "core/http.h"

namespace talmeris {

class App;

class DatabaseService {
 public:
  explicit DatabaseService(App& app);
  void attach(SoupServer* server);

  static constexpr size_t kDefaultBodyLimit = 1 << 20;

 private:
  static void handle(SoupServer*, SoupServerMessage* msg, const char*, GHashTable* query,
                     gpointer self);
  static void handle_socket_upgrade(SoupServer*, SoupServerMessage* msg, const char*,
                                    GHashTable* query, gpointer self);
  RouteTable<const Request> routes();
  bool key_ok(const Request& req) const;
  void user_action(const Request& req);
  void function(const Request& req, const std::string& name);
  void rpc(const Request& req, const std::string& name);
  void table(const Request& req, const std::string& name);
  void storage(const Request& req, const std::string& object_path);
  size_t body_limit(const std::string& path) const;

  App& app_;
  RouteTable<const Request> routes_;
};

}  // namespace talmeris
