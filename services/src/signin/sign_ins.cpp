// Sign-in attempts: by password, by one-time ticket (social sign-in), or by a reset code that
// leads to a new password; the lock after repeated wrong passwords.
#include <algorithm>

#include "app.h"
#include "signin/call.h"
#include "signin/checks.h"
#include "signin/queries.h"

namespace talmeris {

// Chooses by strategy: a ticket completes at once, a reset request sends a code, and anything else
// is a password sign-in. No strategy at all is allowed: with a password it signs in, without one
// it only records who is signing in.
void SigninService::create_sign_in(Call& c) {
  Db& db = app_.db();
  std::string strategy = c.text("strategy").value_or("");
  if (strategy == "ticket") {
    std::string ticket = c.required("ticket");
    // The ticket is spent before its member is read, so a second request with it changes no row
    // and is refused. If a later line fails, the transaction is not committed and the ticket
    // remains unspent.
    db.exec(signin_sql::kUseTicket, c.now, hash_hex(ticket), c.now);
    if (db.changes() != 1) signin_fail("ticket_invalid", {{"param_name", "ticket"}});
    // Read without testing for a row, because the update just changed the row with this hash.
    auto t = db.one(signin_sql::kTicketUser, hash_hex(ticket));
    std::string user_id = (*t)["user_id"];
    std::string client = ensure_client(c);
    std::string id = random_id("sia_");
    // The session comes before the attempt, as the attempt's row stores the session id.
    std::string session = start_session(c, user_id);
    auto email = db.one(signin_sql::kUserEmail, user_id);
    db.exec(signin_sql::kInsertTicketSignIn, id, client, (*email)["email"].get<std::string>(),
            user_id, session, c.now, c.now);
    db.exec(signin_sql::kSetClientSignIn, id, c.now, client);
    return c.respond(sign_in_json(id));
  }
  if (strategy == "reset_password_email_code") {
    std::string email = checked_email(c.required("identifier"), "identifier");
    auto user = db.one(signin_sql::kUserIdByEmail, email);
    if (!user) signin_fail("form_identifier_not_found", {{"param_name", "identifier"}});
    std::string client = ensure_client(c);
    std::string id = random_id("sia_");
    // The code is hashed together with the attempt id, so the id has to be made before the row can
    // be written; attempts that share a code still differ in their input.
    std::string code = issue_code(db, email, c.now);
    db.exec(signin_sql::kInsertResetSignIn, id, client, email, (*user)["id"].get<std::string>(),
            hash_hex(code, id), c.now + kCodeLifeMs, c.now, c.now);
    db.exec(signin_sql::kSetClientSignIn, id, c.now, client);
    // The readable code exists only in this mail; the database gets its hash. The mail waits in
    // the call until run() has committed.
    c.mail.push_back({"reset_password", email, code});
    return c.respond(sign_in_json(id));
  }
  // Only the first 40 bytes of the unknown name are repeated, so a long value cannot swell the
  // answer.
  if (!strategy.empty() && strategy != "password")
    signin_fail("form_param_format_invalid", {{"param_name", "strategy"}},
                "Unknown strategy " + strategy.substr(0, 40));
  std::string email = checked_email(c.required("identifier"), "identifier");
  auto password = c.text("password");
  auto user = db.one(signin_sql::kUserIdByEmail, email);
  if (!user) signin_fail("form_identifier_not_found", {{"param_name", "identifier"}});
  // A caller who named the password strategy must send one. Without a strategy an attempt is
  // stored instead, to be completed later through attempt_first_factor().
  if (!password || password->empty()) {
    if (strategy == "password")
      signin_fail("form_param_missing", {{"param_name", "password"}}, "Enter password.");
    std::string client = ensure_client(c);
    std::string id = random_id("sia_");
    db.exec(signin_sql::kInsertIdentifiedSignIn, id, client, email,
            (*user)["id"].get<std::string>(), c.now, c.now);
    db.exec(signin_sql::kSetClientSignIn, id, c.now, client);
    return c.respond(sign_in_json(id));
  }
  // The shared pointer keeps the call alive while a worker checks the password.
  password_sign_in(c.shared_from_this(), email, *password, std::nullopt);
}

// Works in two transactions. The first checks the lock and the member, records a provisional
// failure and hands the hash to a worker; the second, run by resume(), opens the session. With
// sign_in_id it completes that attempt, otherwise it creates one that is already complete.
void SigninService::password_sign_in(std::shared_ptr<Call> call, const std::string& email,
                                     const std::string& password,
                                     std::optional<std::string> sign_in_id) {
  Db& db = app_.db();
  Call& c = *call;
  // Checked before anything else, so a locked address answers the same to every password.
  if (auto locked = locked_for_ms(email))
    signin_fail("user_locked", {{"lockout_expires_in_seconds", (*locked + 999) / 1000}});
  auto user = db.one(signin_sql::kUserPasswordByEmail, email);
  if (!user) signin_fail("form_identifier_not_found", {{"param_name", "identifier"}});
  // A member who came through social sign-in may have no password to compare with.
  if (!(*user)["password_hash"].is_string())
    signin_fail("strategy_for_user_invalid", {{"param_name", "password"}});
  std::string user_id = (*user)["id"];
  // verify() expects room, so this is asked before the call is paused. A busy answer comes before
  // the insert below and costs the member no failure.
  if (!passwords_.has_room()) signin_fail("service_busy");
  // The attempt counts as a failure while it is checked, so parallel guesses cannot all pass
  // the lock before any of them is recorded; a right password takes it back.
  db.exec(signin_sql::kInsertPasswordFailure, email, c.now);
  std::string hash = (*user)["password_hash"];
  // From here on run() returns without answering, and the callback must resume the call.
  c.pause();
  // Everything is captured by value, as the references passed in are gone by the time the worker
  // is done.
  passwords_.verify(hash, password, [this, call, email, user_id, sign_in_id](bool ok) {
    resume(call, [&] {
      Call& c = *call;
      Db& db = app_.db();
      // The provisional failure was committed by the first transaction, so failing here leaves it
      // counted.
      if (!ok) signin_fail("form_password_incorrect", {{"param_name", "password"}});
      db.exec(signin_sql::kClearPasswordFailures, email);
      std::string client = ensure_client(c);
      std::string id = sign_in_id.value_or(random_id("sia_"));
      std::string session = start_session(c, user_id);
      if (sign_in_id)
        db.exec(signin_sql::kCompletePasswordSignIn, session, c.now, id);
      else
        db.exec(signin_sql::kInsertPasswordSignIn, id, client, email, user_id, session, c.now,
                c.now);
      db.exec(signin_sql::kSetClientSignIn, id, c.now, client);
      c.respond(sign_in_json(id));
    });
  });
}

// Returns the time left on the lock, or nothing when the address is free. The lock lasts until the
// oldest counted failure leaves the window: with a failure at 1,000, a window of 10,000 and the
// time at 4,000, 7,000 ms are left. The caller rounds up to seconds, so 7,001 ms is reported as 8.
std::optional<int64_t> SigninService::locked_for_ms(const std::string& email) {
  int64_t now = now_ms();
  auto st = app_.db().prepare(signin_sql::kRecentPasswordFailures);
  st.bind_all(email, now - kLockoutWindowMs);
  if (!st.step() || st.i64(0) < kLockoutFailures) return std::nullopt;
  return st.i64(1) + kLockoutWindowMs - now;
}

void SigninService::get_sign_in(Call& c, const std::string& id) {
  // Called for its ownership check alone; the answer is built from the id.
  owned_attempt(app_.db(), signin_sql::kSignInOfClient, id, c.client_id);
  c.respond(sign_in_json(id));
}

void SigninService::prepare_first_factor(Call& c, const std::string& id) {
  Db& db = app_.db();
  json s = owned_attempt(db, signin_sql::kSignInOfClient, id, c.client_id);
  std::string strategy = c.text("strategy").value_or("reset_password_email_code");
  if (strategy != "reset_password_email_code")
    signin_fail("form_param_format_invalid", {{"param_name", "strategy"}},
                "Only reset_password_email_code sends a code.");
  // A code can be sent again while the first factor is open, but not once it is verified or the
  // attempt is complete.
  if (s["status"] != "needs_first_factor" || !s["user_id"].is_string())
    signin_fail("sign_in_status_invalid");
  std::string code = issue_code(db, s["identifier"].get<std::string>(), c.now);
  // Replaces the previous code and its count of wrong tries, and makes the reset code the
  // attempt's factor even if it began as a plain identified one.
  db.exec(signin_sql::kSendResetCode, hash_hex(code, id), c.now + kCodeLifeMs, c.now, id);
  c.mail.push_back({"reset_password", s["identifier"].get<std::string>(), code});
  c.respond(sign_in_json(id));
}

void SigninService::attempt_first_factor(Call& c, const std::string& id) {
  Db& db = app_.db();
  json s = owned_attempt(db, signin_sql::kSignInOfClient, id, c.client_id);
  std::string strategy = c.required("strategy");
  if (s["status"] != "needs_first_factor") signin_fail("sign_in_status_invalid");
  if (strategy == "password") {
    std::string password = c.required("password");
    // The address comes from the stored attempt and not from the request, so a caller cannot
    // switch members halfway. Passing the id completes this attempt instead of adding another.
    return password_sign_in(c.shared_from_this(), s["identifier"], password, id);
  }
  if (strategy != "reset_password_email_code")
    signin_fail("form_param_format_invalid", {{"param_name", "strategy"}},
                "Unknown strategy " + strategy.substr(0, 40));
  std::string code = c.required("code");
  // Without a code sent for this attempt there is nothing to compare with.
  if (s["factor_strategy"] != "reset_password_email_code") signin_fail("verification_missing");
  // The callback stores the new count in this flow's own table. The next statement marks the code
  // verified, so check_code() must not return normally for a wrong one.
  check_code(db, s, id, s["identifier"].get<std::string>(), code, "factor_status", c.now,
             [&](int64_t attempts, bool exhausted) {
               db.exec(signin_sql::kCountWrongResetCode, attempts,
                       exhausted ? "failed" : "unverified", c.now, id);
             });
  db.exec(signin_sql::kResetCodeVerified, c.now, id);
  c.respond(sign_in_json(id));
}

// Like password_sign_in(), split around a worker: the checks run first, and the password, sessions
// and attempt change only after the hash is ready.
void SigninService::reset_password(Call& c, const std::string& id) {
  Db& db = app_.db();
  json s = owned_attempt(db, signin_sql::kSignInOfClient, id, c.client_id);
  if (s["status"] != "needs_new_password") signin_fail("sign_in_status_invalid");
  std::string password = c.required("password");
  // Refuses a weak or breached password before a worker spends time and memory on it.
  check_new_password(password, password_breached(password));
  if (!passwords_.has_room()) signin_fail("service_busy");
  auto call = c.pause();
  // Copied out now, because s is gone when the callback runs.
  std::string user_id = s["user_id"];
  std::string email = s["identifier"];
  passwords_.hash(password, [this, call, id, user_id, email](std::optional<std::string> hash) {
    resume(call, [&] {
      Call& c = *call;
      Db& db = app_.db();
      // Not a SigninError, so run() logs it and answers internal_error, and nothing is changed.
      if (!hash) throw std::runtime_error("password hashing failed");
      // The attempt is read again because another request may have completed it, or clean-up
      // removed it, while the password was being hashed. Of two parallel resets only the first
      // gets past this check.
      auto again = db.one(signin_sql::kSignInStatus, id);
      if (!again || (*again)["status"] != "needs_new_password")
        signin_fail("sign_in_status_invalid");
      db.exec(signin_sql::kSetPassword, *hash, c.now, user_id);
      // The member has proved control of the address, so the lock from earlier wrong passwords is
      // lifted too.
      db.exec(signin_sql::kClearPasswordFailures, email);
      // A new password ends every session of the member, whatever the caller asked: the
      // reset may be what locks out whoever learnt the old one.
      db.exec(signin_sql::kRevokeUserSessions, c.now, user_id);
      // Must follow the revocation, or the caller's new session would be revoked along with the
      // rest.
      std::string session = start_session(c, user_id);
      db.exec(signin_sql::kCompleteResetSignIn, session, c.now, id);
      c.respond(sign_in_json(id));
    });
  });
}

std::string SigninService::issue_ticket(const std::string& user_id, int64_t now) {
  // Only the hash is stored, so the returned ticket cannot be recovered later. create_sign_in()
  // hashes what it receives in the same way to find the row, and accepts it while the time is
  // still before expires_at.
  std::string ticket = random_token(32);
  app_.db().exec(signin_sql::kInsertTicket, hash_hex(ticket), user_id, now + kTicketLifeMs, now);
  return ticket;
}

}  // namespace talmeris
