// The product web host: the built page (unknown paths fall back to index.html), the update
// manifest and archives under /escritorio/, and the social sign-in start with a local consent
// page that ends by opening the app link scheme with a one-time ticket.
#pragma once
#include <libsoup/soup.h>

#include <cstdint>
#include <string>

#include "core/http.h"

namespace talmeris {

class App;
class SigninService;

class WebHost {
 public:
  WebHost(App& app, SigninService& signin);
  void attach(SoupServer* server);

  static constexpr int64_t kMaxOpenStates = 1000;

 private:
  static void handle(SoupServer*, SoupServerMessage* msg, const char*, GHashTable* query,
                     gpointer self);
  RouteTable<const Request> routes();
  void update_file(const Request& req, const std::string& rel);
  void social_start(const Request& req, const std::string& provider);
  void consent_page(const Request& req, const std::string& provider);
  void consent_answer(const Request& req, const std::string& provider);
  void static_file(const Request& req);

  App& app_;
  SigninService& signin_;
  RouteTable<const Request> routes_;
};

}  // namespace talmeris
