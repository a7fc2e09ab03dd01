// Sessions: one active session per client, started by a completed sign-in or sign-up; touch,
// session tokens, ending one or all of them.
#include <algorithm>

#include "app.h"
#include "signin/call.h"
#include "signin/queries.h"

namespace talmeris {

namespace {
// The client's session, active and unexpired (an expired one is marked so on the way).
json live_session(Db& db, const std::string& id, const std::optional<std::string>& client,
                  int64_t now) {
  // A caller without a client gets the same answer as one asking for a session that is missing or
  // not its own.
  if (!client) signin_fail("resource_not_found");
  auto s = db.one(signin_sql::kSessionOfClient, id, *client);
  if (!s) signin_fail("resource_not_found");
  if ((*s)["status"] == "active" &&
      ((*s)["expire_at"].get<int64_t>() <= now || (*s)["abandon_at"].get<int64_t>() <= now)) {
    // The status is written and then the step fails; the last argument asks run() to commit in
    // spite of the failure, or the mark would be lost.
    db.exec(signin_sql::kExpireSession, now, id);
    signin_fail("session_invalid", json::object(), "", true);
  }
  // Ended, revoked and already expired sessions all end up here.
  if ((*s)["status"] != "active") signin_fail("session_invalid");
  return *s;
}
}  // namespace

// A new active session for the client; the client keeps one: the others end.
std::string SigninService::start_session(Call& c, const std::string& user_id) {
  Db& db = app_.db();
  std::string client = ensure_client(c);
  // Must come before the insert, or the new session would be ended with the old ones.
  db.exec(signin_sql::kEndClientSessions, c.now, client);
  std::string id = random_id("sess_");
  // Two limits are set: expire_at, which each touch moves on, and abandon_at, which stays fixed
  // for the life of the session.
  db.exec(signin_sql::kInsertSession, id, client, user_id, c.now, c.now + kSessionIdleMs,
          c.now + kSessionMaxMs, c.now, c.now);
  db.exec(signin_sql::kSetLastActiveSession, id, c.now, client);
  return id;
}

std::string SigninService::mint_token(const std::string& user_id, const std::string& session_id) {
  // JWT times are whole seconds, so the milliseconds are cut off: 1,999 gives 1. With a lifetime
  // of 60 the token then expires at 61.
  int64_t iat = now_ms() / 1000;
  return app_.keys().sign_jwt({{"iss", app_.issuer()},
                               {"sub", user_id},
                               {"sid", session_id},
                               {"azp", app_.settings().web_origin},
                               {"iat", iat},
                               {"nbf", iat},
                               {"exp", iat + app_.settings().session_token_ttl_s}});
}

void SigninService::touch_session(Call& c, const std::string& id) {
  Db& db = app_.db();
  json s = live_session(db, id, c.client_id, c.now);
  // Idle time starts afresh but cannot pass the final limit: if now plus kSessionIdleMs is 6,000
  // and abandon_at is 5,000, the session expires at 5,000.
  int64_t expire = std::min(c.now + kSessionIdleMs, s["abandon_at"].get<int64_t>());
  db.exec(signin_sql::kTouchSession, c.now, expire, c.now, id);
  // client_id can be read without a test here, since live_session() fails when there is none.
  db.exec(signin_sql::kSetLastActiveSession, id, c.now, *c.client_id);
  // Read again so the answer shows the times just written; s still holds the old ones.
  c.respond(session_json(*db.one(signin_sql::kSession, id)));
}

void SigninService::session_token(Call& c, const std::string& id) {
  json s = live_session(app_.db(), id, c.client_id, c.now);
  // Minting a token does not extend the session; only touch_session() moves expire_at.
  c.respond({{"object", "token"}, {"jwt", mint_token(s["user_id"], id)}});
}

void SigninService::end_session(Call& c, const std::string& id) {
  Db& db = app_.db();
  if (!c.client_id) signin_fail("resource_not_found");
  auto s = db.one(signin_sql::kSessionOfClient, id, *c.client_id);
  if (!s) signin_fail("resource_not_found");
  // Ending a session twice is no error: one that is no longer active keeps its status and is
  // returned as it is.
  if ((*s)["status"] == "active") db.exec(signin_sql::kEndSession, c.now, id);
  db.exec(signin_sql::kForgetLastActiveSession, c.now, *c.client_id, id);
  c.respond(session_json(*db.one(signin_sql::kSession, id)));
}

void SigninService::end_all_sessions(Call& c) {
  // Without a client there is nothing to end, so this succeeds with a null response.
  if (!c.client_id) return c.respond(nullptr);
  Db& db = app_.db();
  db.exec(signin_sql::kEndClientSessions, c.now, *c.client_id);
  db.exec(signin_sql::kClearLastActiveSession, c.now, *c.client_id);
  // Built after both updates, so the client is shown without its sessions.
  c.respond(client_json(*c.client_id));
}

}  // namespace talmeris
