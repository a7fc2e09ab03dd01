// The sign-in service object: its hourly clean-up and the clients (devices) with their tokens.
// The frontend API itself lives in routes.cpp, sign_ins.cpp, sign_ups.cpp, sessions.cpp and
// views.cpp.
#include "signin/signin_service.h"

#include "app.h"
#include "core/log.h"
#include "core/util.h"
#include "signin/call.h"
#include "signin/queries.h"

namespace talmeris {

SigninService::SigninService(App& app) : app_(app), routes_(routes()) {
  cleanup_source_ = schedule_every(
      3600 * 1000,
      [](gpointer self) -> gboolean {
        static_cast<SigninService*>(self)->cleanup(now_ms());
        return G_SOURCE_CONTINUE;
      },
      this);
}

SigninService::~SigninService() { cancel_source(cleanup_source_); }

std::string SigninService::ensure_client(Call& c) {
  if (c.client_id) return *c.client_id;
  std::string id = random_id("client_");
  app_.db().exec(signin_sql::kInsertClient, id, c.now, c.now);
  c.client_id = id;
  return id;
}

std::string SigninService::client_token(const std::string& client_id) const {
  std::string payload = base64url_encode(json{{"cid", client_id}}.dump());
  return payload + "." + app_.keys().mac(payload);
}

void SigninService::cleanup(int64_t now) {
  try {
    Db& db = app_.db();
    Transaction tx(db, true);
    db.exec(signin_sql::kDropOldTickets, now - 24 * 3600 * 1000LL);
    db.exec(signin_sql::kDropOldPasswordFailures, now - kLockoutWindowMs);
    db.exec(signin_sql::kDropOldOauthStates, now - 24 * 3600 * 1000LL);
    db.exec(signin_sql::kExpireLapsedSessions, now, now, now);
    tx.commit();
  } catch (const std::exception& e) {
    log_line("signin", std::string("cleanup failed: ") + e.what());
  }
}

}  // namespace talmeris
