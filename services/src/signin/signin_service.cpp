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

// Every answer carries a fresh token, so a device in use keeps renewing its own while a copy
// left somewhere stops working kClientTokenLifeMs after it was made.
std::string SigninService::client_token(const std::string& client_id) const {
  std::string payload = base64url_encode(
      json{{"cid", client_id}, {"exp", (now_ms() + kClientTokenLifeMs) / 1000}}.dump());
  return payload + "." + app_.keys().mac(payload);
}

void SigninService::cleanup(int64_t now) {
  try {
    cleanup(app_.db(), now);
  } catch (const std::exception& e) {
    log_line("signin", std::string("cleanup failed: ") + e.what());
  }
}

void SigninService::cleanup(Db& db, int64_t now) {
  Transaction tx(db, true);
  db.exec(signin_sql::kDropSpentTickets, now);
  db.exec(signin_sql::kDropOldPasswordFailures, now - kLockoutWindowMs);
  db.exec(signin_sql::kDropOldCodeEvents, now - kCodeWindowMs);
  db.exec(signin_sql::kDropSpentOauthStates, now);
  db.exec(signin_sql::kDropOldSignIns, now - kAttemptLifeMs);
  db.exec(signin_sql::kDropOldSignUps, now - kAttemptLifeMs);
  db.exec(signin_sql::kExpireLapsedSessions, now, now, now);
  db.exec(signin_sql::kDropIdleClients, now - kAttemptLifeMs);
  tx.commit();
}

}  // namespace talmeris
