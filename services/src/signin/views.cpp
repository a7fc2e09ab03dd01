// The JSON views of the frontend API's objects (environment, client, user, session, sign-in and
// sign-up attempts) as every answer carries them.
#include "app.h"
#include "signin/call.h"
#include "signin/queries.h"

namespace talmeris {

// These are fixed literals, not read from the checks or the factor lists, so a change to what
// sign-in offers has to be repeated here.
void SigninService::get_environment(Call& c) {
  c.respond({{"object", "environment"},
             {"auth_config",
              {{"identification_strategies", {"email_address"}},
               {"first_factors", {"password", "reset_password_email_code", "ticket"}},
               {"password_min_length", 8}}},
             {"display_config", {{"application_name", "Talmeris"}, {"after_sign_out_url", "/"}}}});
}

void SigninService::get_client(Call& c) {
  // A caller without a client gets null; reading does not create one, unlike ensure_client.
  c.respond(c.client_id ? client_json(*c.client_id) : json(nullptr));
}

// Gives null for an unknown id, so session_json can carry a null user. Columns are copied by name,
// and a null name stays null in first_name and last_name.
json SigninService::user_json(const std::string& user_id) {
  auto u = app_.db().one(signin_sql::kUserView, user_id);
  if (!u) return nullptr;
  json& r = *u;
  std::string first = r["first_name"].is_string() ? r["first_name"].get<std::string>() : "";
  std::string last = r["last_name"].is_string() ? r["last_name"].get<std::string>() : "";
  // Trimming removes the joining space when a name is absent: "Ana" with no last name gives "Ana "
  // and then "Ana". With neither name the result is empty, and full_name becomes null.
  std::string full = trim(first + " " + last);
  return {{"object", "user"},
          {"id", r["id"]},
          {"primary_email_address_id", r["email_id"]},
          {"email_addresses",
           json::array(
               {{{"object", "email_address"},
                 {"id", r["email_id"]},
                 {"email_address", r["email"]},
                 {"verification", {{"status", "verified"}, {"strategy", r["email_strategy"]}}}}})},
          {"first_name", r["first_name"]},
          {"last_name", r["last_name"]},
          {"full_name", full.empty() ? json(nullptr) : json(full)},
          {"image_url", r["image_url"]},
          {"password_enabled", r["has_password"].get<int64_t>() != 0},
          {"public_metadata", json::object()},
          {"unsafe_metadata", json::object()},
          {"created_at", r["created_at"]},
          {"updated_at", r["updated_at"]}};
}

// Needs a full session row, with both limits and the user id. Each call on an active session mints
// a new token, and the member is read again for every session shown.
json SigninService::session_json(const json& row) {
  std::string status = row["status"];
  int64_t now = now_ms();
  // The stored status can still say active after a limit has passed, because the clean-up that
  // marks it runs hourly. Reaching either limit is enough, and a limit equal to now already counts
  // as passed.
  if (status == "active" &&
      (row["expire_at"].get<int64_t>() <= now || row["abandon_at"].get<int64_t>() <= now))
    status = "expired";
  return {{"object", "session"},
          {"id", row["id"]},
          {"status", status},
          {"user", user_json(row["user_id"])},
          {"last_active_token",
           status == "active"
               ? json{{"object", "token"}, {"jwt", mint_token(row["user_id"], row["id"])}}
               : json(nullptr)},
          {"last_active_at", row["last_active_at"]},
          {"expire_at", row["expire_at"]},
          {"abandon_at", row["abandon_at"]},
          {"created_at", row["created_at"]},
          {"updated_at", row["updated_at"]}};
}

// Gathers the client's live sessions and its current attempts through the other views. It gives
// null if the client row is gone, which can happen while a token naming it is still around.
json SigninService::client_json(const std::string& client_id) {
  Db& db = app_.db();
  auto c = db.one(signin_sql::kClient, client_id);
  if (!c) return nullptr;
  json sessions = json::array();
  int64_t now = now_ms();
  for (auto& row : db.rows(signin_sql::kLiveSessionsOfClient, client_id, now, now))
    sessions.push_back(session_json(row));
  // The stored id may point to a session that has since ended. It is shown only if it is among the
  // sessions just listed; a null id matches none and stays null.
  json last = (*c)["last_active_session_id"];
  bool last_live = false;
  for (auto& s : sessions) last_live = last_live || s["id"] == last;
  // An id that is set may still lead to null, since the attempt views return null when their row
  // no longer exists.
  return {{"object", "client"},
          {"id", client_id},
          {"sessions", sessions},
          {"sign_in",
           (*c)["sign_in_id"].is_string() ? sign_in_json((*c)["sign_in_id"]) : json(nullptr)},
          {"sign_up",
           (*c)["sign_up_id"].is_string() ? sign_up_json((*c)["sign_up_id"]) : json(nullptr)},
          {"last_active_session_id", last_live ? last : json(nullptr)},
          {"created_at", (*c)["created_at"]},
          {"updated_at", (*c)["updated_at"]}};
}

// Combines the attempt with the member's current factors, read afresh, so a password added since
// the attempt began shows up.
json SigninService::sign_in_json(const std::string& id) {
  auto r = app_.db().one(signin_sql::kSignIn, id);
  if (!r) return nullptr;
  json& s = *r;
  json factors = json::array();
  // An attempt not tied to a member keeps an empty factor list.
  if (s["user_id"].is_string()) {
    auto u = app_.db().one(signin_sql::kUserFactors, s["user_id"].get<std::string>());
    if (u) {
      // The password is offered only if the member has one; the e-mail code is offered either way,
      // so members created by social sign-in have a factor too.
      if ((*u)["has_password"].get<int64_t>()) factors.push_back({{"strategy", "password"}});
      factors.push_back({{"strategy", "reset_password_email_code"},
                         {"safe_identifier", (*u)["email"]},
                         {"email_address_id", (*u)["email_id"]}});
    }
  }
  json verification = nullptr;
  if (s["factor_strategy"].is_string()) {
    // A strategy without a status counts as unverified. Only that status can turn into expired
    // here, so a verified or failed result keeps its meaning after the code's time is up. The
    // number check covers rows with no expiry.
    std::string status =
        s["factor_status"].is_string() ? s["factor_status"].get<std::string>() : "unverified";
    if (status == "unverified" && s["code_expires_at"].is_number() &&
        s["code_expires_at"].get<int64_t>() <= now_ms())
      status = "expired";
    verification = {{"status", status},
                    {"strategy", s["factor_strategy"]},
                    {"attempts", s["code_attempts"]},
                    {"expire_at", s["code_expires_at"]}};
  }
  return {{"object", "sign_in"},
          {"id", s["id"]},
          {"status", s["status"]},
          {"identifier", s["identifier"]},
          {"supported_first_factors", factors},
          {"first_factor_verification", verification},
          {"created_session_id", s["created_session_id"]},
          {"created_at", s["created_at"]}};
}

// Picks its fields one by one, so a column added to the row, or one like the password hash,
// doesn't reach the answer by itself.
json SigninService::sign_up_json(const std::string& id) {
  auto r = app_.db().one(signin_sql::kSignUp, id);
  if (!r) return nullptr;
  json& s = *r;
  bool complete = s["status"] == "complete";
  json verification = nullptr;
  if (s["verification_status"].is_string()) {
    std::string status = s["verification_status"];
    // Expiry is worked out on reading and not stored. A code sent at time t with a life of 600000
    // ms shows as expired from t + 600000 on, that moment included.
    if (status == "unverified" && s["code_expires_at"].is_number() &&
        s["code_expires_at"].get<int64_t>() <= now_ms())
      status = "expired";
    verification = {{"status", status},
                    {"strategy", "email_code"},
                    {"attempts", s["code_attempts"]},
                    {"expire_at", s["code_expires_at"]}};
  }
  // missing_fields can be a constant because create_sign_up refuses a call without address or
  // password before writing a row. What remains open is the address, listed as unverified until
  // the sign-up is complete.
  return {{"object", "sign_up"},
          {"id", s["id"]},
          {"status", s["status"]},
          {"email_address", s["email"]},
          {"required_fields", {"email_address", "password"}},
          {"missing_fields", json::array()},
          {"unverified_fields", complete ? json::array() : json::array({"email_address"})},
          {"verifications", {{"email_address", verification}}},
          {"created_session_id", s["created_session_id"]},
          {"created_user_id", s["created_user_id"]},
          {"created_at", s["created_at"]}};
}

}  // namespace talmeris
