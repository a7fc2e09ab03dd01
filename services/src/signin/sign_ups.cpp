// Sign-up attempts: the password is hashed at once, the member is created only when the
// e-mail code is verified; members of social sign-in are created from a verified address.
#include <algorithm>

#include "app.h"
#include "signin/call.h"
#include "signin/checks.h"
#include "signin/queries.h"

namespace talmeris {

namespace {

// Lets nullable name columns go back into an insert: a JSON null, or a value that isn't a string,
// becomes nullopt. Calling get on null directly would throw.
std::optional<std::string> optional_text(const json& v) {
  return v.is_string() ? std::optional<std::string>(v.get<std::string>()) : std::nullopt;
}

// The caller's sign-up for an e-mail code step (the only verification offered).
json sign_up_for_code(Db& db, const SigninService::Call& c, const std::string& id) {
  // Looking the row up with the caller's client id keeps one client from working on another's
  // sign-up. A missing strategy counts as email_code.
  json s = owned_attempt(db, signin_sql::kSignUpOfClient, id, c.client_id);
  std::string strategy = c.text("strategy").value_or("email_code");
  if (strategy != "email_code")
    signin_fail("form_param_format_invalid", {{"param_name", "strategy"}},
                "Only email_code is offered.");
  return s;
}

// Codes are sent and checked only while the sign-up waits for its address.
void require_unverified(const json& s) {
  // The order decides the error: a completed sign-up is told it is already verified, and other
  // states get the general status error.
  if (s["status"] == "complete") signin_fail("verification_already_verified");
  if (s["status"] != "missing_requirements") signin_fail("sign_up_status_invalid");
}

}  // namespace

// Works in two halves around the password hash. Checks that need no hash run first, while the call
// can still be refused directly; the rows are written in the callback once the hash is ready.
void SigninService::create_sign_up(Call& c) {
  Db& db = app_.db();
  std::string email = checked_email(c.required("email_address"), "email_address");
  std::string password = c.required("password");
  auto first = c.text("first_name");
  auto last = c.text("last_name");
  // size() counts bytes, not letters: 50 two-byte letters make 100 and pass, one more fails. When
  // both names are too long, first_name is the one reported.
  if ((first && first->size() > 100) || (last && last->size() > 100))
    signin_fail("form_param_format_invalid",
                {{"param_name", first && first->size() > 100 ? "first_name" : "last_name"}},
                "Names are at most 100 bytes.");
  if (db.one(signin_sql::kEmailTaken, email))
    signin_fail("form_identifier_exists", {{"param_name", "email_address"}});
  check_new_password(password, password_breached(password));
  // Asked before the call is paused, so a full worker is answered right away and no paused call is
  // left waiting.
  if (!passwords_.has_room()) signin_fail("service_busy");
  auto call = c.pause();
  // The callback outlives this function, so it holds the paused call and copies of the fields. The
  // email is looked up again inside because a member with that address may have been created while
  // the hash was running.
  passwords_.hash(password, [this, call, email, first, last](std::optional<std::string> hash) {
    resume(call, [&] {
      Call& c = *call;
      Db& db = app_.db();
      if (!hash) throw std::runtime_error("password hashing failed");
      if (db.one(signin_sql::kEmailTaken, email))
        signin_fail("form_identifier_exists", {{"param_name", "email_address"}});
      // Left until the checks have passed, so a refused sign-up adds no client row. The sign-up
      // row needs this id.
      std::string client = ensure_client(c);
      std::string id = random_id("sua_");
      db.exec(signin_sql::kInsertSignUp, id, client, email, *hash, first, last, c.now, c.now);
      db.exec(signin_sql::kSetClientSignUp, id, c.now, client);
      c.respond(sign_up_json(id));
    });
  });
}

void SigninService::get_sign_up(Call& c, const std::string& id) {
  // The returned row is dropped: the call is here for its ownership check, and sign_up_json reads
  // the sign-up by id alone.
  owned_attempt(app_.db(), signin_sql::kSignUpOfClient, id, c.client_id);
  c.respond(sign_up_json(id));
}

void SigninService::prepare_verification(Call& c, const std::string& id) {
  Db& db = app_.db();
  json s = sign_up_for_code(db, c, id);
  require_unverified(s);
  // The address may have been taken since the sign-up was created, so this is checked before a
  // code is issued.
  if (db.one(signin_sql::kEmailTaken, s["email"].get<std::string>()))
    signin_fail("form_identifier_exists", {{"param_name", "email_address"}});
  std::string code = issue_code(db, s["email"].get<std::string>(), c.now);
  // The row gets a hash made from the code and the sign-up id; the readable code goes only into
  // the mail. It expires kCodeLifeMs, 600000 ms, after c.now.
  db.exec(signin_sql::kSendVerifyCode, hash_hex(code, id), c.now + kCodeLifeMs, c.now, id);
  c.mail.push_back({"verify_email", s["email"].get<std::string>(), code});
  c.respond(sign_up_json(id));
}

void SigninService::attempt_verification(Call& c, const std::string& id) {
  Db& db = app_.db();
  json s = sign_up_for_code(db, c, id);
  std::string code = c.required("code");
  require_unverified(s);
  // The lines below create a member, so a wrong code must leave check_code by throwing. The
  // callback stores the new count, and the status turns to failed once the attempts are used up.
  check_code(db, s, id, s["email"].get<std::string>(), code, "verification_status", c.now,
             [&](int64_t attempts, bool exhausted) {
               db.exec(signin_sql::kCountWrongVerifyCode, attempts,
                       exhausted ? "failed" : "unverified", c.now, id);
             });
  std::string email = s["email"];
  if (db.one(signin_sql::kEmailTaken, email))
    signin_fail("form_identifier_exists", {{"param_name", "email_address"}});
  std::string user_id = random_id("user_");
  // The hash made in create_sign_up moves to the member, so the password isn't needed again. The
  // member comes before the session, and both ids must exist before the sign-up is completed with
  // them.
  db.exec(signin_sql::kInsertVerifiedUser, user_id, email, random_id("idn_"),
          s["password_hash"].get<std::string>(), optional_text(s["first_name"]),
          optional_text(s["last_name"]), c.now, c.now);
  std::string session = start_session(c, user_id);
  db.exec(signin_sql::kCompleteSignUp, user_id, session, c.now, id);
  c.respond(sign_up_json(id));
}

bool SigninService::password_breached(const std::string& password) {
  std::string lower = password;
  // The lookup uses lower case, so "PassWord1" is searched as "password1". The unsigned char
  // parameter matters: tolower is undefined for negative char values.
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char ch) { return std::tolower(ch); });
  return app_.db().one(signin_sql::kPasswordBreached, lower).has_value();
}

std::optional<std::string> SigninService::member_for_provider(const std::string& provider,
                                                              const std::string& email,
                                                              int64_t now) {
  Db& db = app_.db();
  std::string id;
  if (auto u = db.one(signin_sql::kUserForProvider, provider, email)) {
    // An account the provider never vouched for is the password's alone.
    if ((*u)["has_password"].get<int64_t>() && !(*u)["linked"].get<int64_t>()) return std::nullopt;
    id = (*u)["id"];
  } else {
    id = random_id("user_");
    db.exec(signin_sql::kInsertSocialUser, id, email, random_id("idn_"), now, now);
  }
  // Runs for new and existing members alike, so a member just created here also gets its provider
  // record.
  db.exec(signin_sql::kTouchSocialAccount, provider, id, now);
  return id;
}

}  // namespace talmeris
