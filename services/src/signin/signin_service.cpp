#include "signin/signin_service.h"

#include <algorithm>
#include <functional>
#include <map>

#include "app.h"
#include "core/log.h"
#include "core/util.h"

namespace talmeris {

// --- errors ---------------------------------------------------------------------------------

namespace {

struct ErrorText {
  int status;
  const char* message;
  const char* long_message;
};

const std::map<std::string, ErrorText>& error_texts() {
  static const std::map<std::string, ErrorText> texts = {
      {"origin_invalid",
       {403, "Invalid origin", "Requests are only accepted from the product's web origin."}},
      {"authentication_invalid",
       {401, "Invalid client token",
        "The client token is invalid. Discard it and continue without one."}},
      {"request_body_invalid",
       {400, "Invalid request body", "The request body must be a JSON object or form data."}},
      {"request_body_too_large",
       {413, "Request body too large", "The request body is larger than 64 KiB."}},
      {"form_param_missing", {422, "Enter a value", "A required field is missing."}},
      {"form_param_format_invalid", {422, "is invalid", "A field has an invalid format."}},
      {"form_password_length_too_short",
       {422, "Passwords must be 8 characters or more.", "Passwords must be 8 characters or more."}},
      {"form_password_length_too_long",
       {422, "Passwords must be 256 bytes or fewer.", "Passwords must be 256 bytes or fewer."}},
      {"form_password_pwned",
       {422, "Password has been found in an online data breach.",
        "Password has been found in an online data breach. For account safety, please use a "
        "different password."}},
      {"form_identifier_exists",
       {422, "That email address is taken. Please try another.",
        "That email address is taken. Please try another."}},
      {"form_identifier_not_found",
       {422, "Couldn't find your account.", "Couldn't find your account."}},
      {"form_password_incorrect",
       {422, "Password is incorrect. Try again, or use another method.",
        "Password is incorrect. Try again, or use another method."}},
      {"strategy_for_user_invalid",
       {422, "This account has no password.",
        "This account has no password. Use another way to sign in."}},
      {"form_code_incorrect", {422, "Incorrect code", "Incorrect code"}},
      {"verification_expired",
       {422, "This verification has expired.",
        "This verification has expired. Request a new code."}},
      {"verification_failed",
       {422, "Too many failed attempts.", "Too many failed attempts. Request a new code."}},
      {"verification_missing",
       {422, "No code was sent.", "No code was sent for this step. Request a code first."}},
      {"verification_already_verified",
       {422, "This verification has already been verified.",
        "This verification has already been verified."}},
      {"ticket_invalid",
       {422, "Invalid ticket", "The ticket is invalid, expired or already used."}},
      {"sign_in_status_invalid",
       {422, "This step is not possible now.",
        "The sign-in attempt is not in a state that allows this step."}},
      {"sign_up_status_invalid",
       {422, "This step is not possible now.",
        "The sign-up attempt is not in a state that allows this step."}},
      {"user_locked",
       {403, "Your account is locked.",
        "Too many wrong passwords. Your account is locked for a while; try again later."}},
      {"resource_not_found",
       {404, "Resource not found",
        "The requested sign-in, sign-up or session does not exist for this client."}},
      {"session_invalid",
       {401, "Session is not active", "The session is no longer active. Sign in again."}},
      {"not_found", {404, "Not found", "No such endpoint."}},
      {"method_not_allowed",
       {405, "Method not allowed", "This endpoint does not take this method."}},
      {"internal_error", {500, "Something went wrong", "The request could not be completed."}},
  };
  return texts;
}

struct SigninError : std::runtime_error {
  std::string code;
  json meta;
  std::string message;
  bool keep_writes;
  SigninError(std::string code, json meta, std::string message, bool keep)
      : std::runtime_error(code),
        code(std::move(code)),
        meta(std::move(meta)),
        message(std::move(message)),
        keep_writes(keep) {}
};

// keep_writes: commit what the step wrote (a failed code attempt still counts).
[[noreturn]] void signin_fail(const std::string& code, json meta = json::object(),
                              std::string message = "", bool keep_writes = false) {
  throw SigninError(code, std::move(meta), std::move(message), keep_writes);
}

json error_body(const std::string& code, const json& meta, const std::string& message) {
  auto it = error_texts().find(code);
  const ErrorText& t = it != error_texts().end() ? it->second : error_texts().at("internal_error");
  json e = {{"code", code},
            {"message", message.empty() ? t.message : message},
            {"long_message", message.empty() ? t.long_message : message}};
  if (!meta.empty()) e["meta"] = meta;
  return {{"errors", json::array({e})}};
}

int error_status(const std::string& code) {
  auto it = error_texts().find(code);
  return it == error_texts().end() ? 500 : it->second.status;
}

}  // namespace

// --- a request in flight ------------------------------------------------------------------------

struct SigninService::Call : std::enable_shared_from_this<SigninService::Call> {
  SoupServerMessage* msg = nullptr;
  Request req;
  json body = json::object();
  std::optional<std::string> client_id;
  bool set_client_header = false;
  int64_t now = 0;
  std::vector<OutgoingMail> mail;
  std::shared_ptr<Reply> paused;  // set while an answer waits for a worker
  bool pending = false;           // the step handed work to a worker
  json response;
  bool has_response = false;

  void respond(const json& r) {
    response = r;
    has_response = true;
  }
  std::optional<std::string> text(const char* name) const {
    auto it = body.find(name);
    if (it == body.end() || it->is_null()) return std::nullopt;
    if (!it->is_string())
      signin_fail("form_param_format_invalid", {{"param_name", name}},
                  std::string(name) + " must be text");
    return it->get<std::string>();
  }
  std::string required(const char* name) const {
    auto v = text(name);
    if (!v || trim(*v).empty())
      signin_fail("form_param_missing", {{"param_name", name}}, "Enter " + std::string(name) + ".");
    return *v;
  }
  bool flag(const char* name) const {
    auto it = body.find(name);
    if (it == body.end() || it->is_null()) return false;
    if (it->is_boolean()) return it->get<bool>();
    if (it->is_string()) return *it == "true" || *it == "1";
    signin_fail("form_param_format_invalid", {{"param_name", name}},
                std::string(name) + " must be true or false");
  }
};

// --- plumbing ----------------------------------------------------------------------------------

SigninService::SigninService(App& app) : app_(app) {
  cleanup_source_ = schedule_every(
      3600 * 1000,
      [](gpointer self) -> gboolean {
        static_cast<SigninService*>(self)->cleanup(now_ms());
        return G_SOURCE_CONTINUE;
      },
      this);
}

SigninService::~SigninService() { cancel_source(cleanup_source_); }

void SigninService::attach(SoupServer* server) {
  soup_server_add_handler(server, nullptr, handle, this, nullptr);
  install_body_limit(
      server, [](const std::string&) { return kBodyLimit; },
      [this](SoupServerMessage* msg) {
        reply_json(msg, 413, error_body("request_body_too_large", json::object(), ""));
        (void)this;
      });
}

namespace {

void allow_origin(SoupServerMessage* msg, const std::string& origin) {
  set_header(msg, "Access-Control-Allow-Origin", origin);
  set_header(msg, "Vary", "Origin");
  set_header(msg, "Access-Control-Expose-Headers", "authorization");
}

std::optional<json> parse_body(const Request& req) {
  std::string_view raw = req.body();
  if (trim(raw).empty()) return json::object();
  std::string type = req.header("Content-Type").value_or("");
  if (type.find("application/x-www-form-urlencoded") != std::string::npos) {
    std::string copy(raw);
    GHashTable* form = soup_form_decode(copy.c_str());
    if (!form) return std::nullopt;
    json out = json::object();
    GHashTableIter it;
    gpointer k, v;
    g_hash_table_iter_init(&it, form);
    while (g_hash_table_iter_next(&it, &k, &v))
      out[static_cast<const char*>(k)] = v ? static_cast<const char*>(v) : "";
    g_hash_table_unref(form);
    return out;
  }
  return parse_json_object(raw);
}

std::vector<std::string> segments(const std::string& path) {
  std::vector<std::string> out;
  size_t start = 1;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    out.push_back(
        path.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  if (!out.empty() && out.back().empty()) out.pop_back();
  return out;
}

}  // namespace

void SigninService::handle(SoupServer*, SoupServerMessage* msg, const char*, GHashTable* query,
                           gpointer self) {
  auto* service = static_cast<SigninService*>(self);
  auto call = std::make_shared<Call>();
  call->msg = msg;
  call->req = Request::from(msg, query);
  call->now = now_ms();
  const std::string& web_origin = service->app_.settings().web_origin;

  // The public key is for servers checking tokens: no browser origin rule applies.
  if (call->req.path == "/.well-known/jwks.json") {
    if (call->req.method != "GET" && call->req.method != "HEAD")
      return reply_json(msg, 405, error_body("method_not_allowed", json::object(), ""));
    set_header(msg, "Cache-Control", "public, max-age=300");
    return reply_json(msg, 200, service->app_.keys().jwks());
  }
  auto origin = call->req.header("Origin");
  if (!origin || *origin != web_origin)
    return reply_json(msg, 403, error_body("origin_invalid", json::object(), ""));
  allow_origin(msg, web_origin);
  if (call->req.method == "OPTIONS") {
    set_header(msg, "Access-Control-Allow-Methods", "GET, POST, DELETE, OPTIONS");
    set_header(msg, "Access-Control-Allow-Headers", "authorization, content-type");
    set_header(msg, "Access-Control-Max-Age", "600");
    return reply_empty(msg, 204);
  }
  if (body_over_limit(msg))
    return reply_json(msg, 413, error_body("request_body_too_large", json::object(), ""));
  auto body = parse_body(call->req);
  if (!body) return reply_json(msg, 400, error_body("request_body_invalid", json::object(), ""));
  call->body = std::move(*body);

  // The client token: tampered ones are refused, unknown (well-signed) ones are ignored.
  if (auto auth = call->req.header("Authorization")) {
    std::string token = trim(*auth);
    if (starts_with(token, "Bearer ")) token = trim(token.substr(7));
    if (!token.empty()) {
      auto dot = token.find('.');
      std::optional<std::string> payload;
      if (dot != std::string::npos &&
          constant_time_equal(service->app_.keys().mac(token.substr(0, dot)),
                              token.substr(dot + 1)))
        payload = base64url_decode(token.substr(0, dot));
      json p = payload ? json::parse(*payload, nullptr, false) : json();
      if (!p.is_object() || !p.contains("cid") || !p["cid"].is_string())
        return reply_json(msg, 401, error_body("authentication_invalid", json::object(), ""));
      std::string cid = p["cid"];
      if (service->app_.db().one("SELECT 1 FROM signin_clients WHERE id = ?", cid))
        call->client_id = cid;
    }
  }
  service->route(*call);
}

// Runs one step of a call inside a transaction and answers, unless the step handed work to a
// worker (then the worker's continuation runs the next step).
static void run_step(SigninService::Call& c, Db& db, bool write, const std::function<void()>& step,
                     const std::function<json()>& client_now,
                     const std::function<void()>& after_commit,
                     const std::function<void(int, const json&)>& send) {
  try {
    json client;
    {
      Transaction tx(db, write);
      try {
        step();
        if (!c.pending && c.has_response) client = client_now();
      } catch (const SigninError& e) {
        if (e.keep_writes) tx.commit();
        throw;
      }
      tx.commit();
    }
    if (c.pending) return;
    after_commit();
    send(200, {{"response", c.response}, {"client", client}});
  } catch (const SigninError& e) {
    after_commit();
    send(error_status(e.code), error_body(e.code, e.meta, e.message));
  } catch (const std::exception& e) {
    log_line("signin", std::string("request failed: ") + e.what());
    send(500, error_body("internal_error", json::object(), ""));
  }
}

void SigninService::flush_mail(Call& c) {
  for (auto& m : c.mail) deliver_mail(app_.settings().data_dir, m, c.now);
  c.mail.clear();
}

void SigninService::route(Call& c) {
  auto shared = c.shared_from_this();
  const std::string& m = c.req.method;
  auto seg = segments(c.req.path);
  std::function<void()> step;
  bool write = m != "GET" && m != "HEAD";
  bool known_path = true;

  auto is = [&](std::initializer_list<const char*> parts) {
    if (seg.size() != parts.size()) return false;
    size_t i = 0;
    for (const char* p : parts) {
      if (*p != '*' && seg[i] != p) return false;
      ++i;
    }
    return true;
  };
  auto method = [&](const char* want, std::function<void()> fn) {
    if (m == want || (std::string(want) == "GET" && m == "HEAD")) step = std::move(fn);
  };

  if (is({"v1", "environment"})) {
    method("GET", [&] { get_environment(c); });
  } else if (is({"v1", "client"})) {
    method("GET", [&] { get_client(c); });
  } else if (is({"v1", "client", "sign_ins"})) {
    method("POST", [&] { create_sign_in(c); });
  } else if (is({"v1", "client", "sign_ins", "*"})) {
    method("GET", [&] { get_sign_in(c, seg[3]); });
  } else if (is({"v1", "client", "sign_ins", "*", "prepare_first_factor"})) {
    method("POST", [&] { prepare_first_factor(c, seg[3]); });
  } else if (is({"v1", "client", "sign_ins", "*", "attempt_first_factor"})) {
    method("POST", [&] { attempt_first_factor(c, seg[3]); });
  } else if (is({"v1", "client", "sign_ins", "*", "reset_password"})) {
    method("POST", [&] { reset_password(c, seg[3]); });
  } else if (is({"v1", "client", "sign_ups"})) {
    method("POST", [&] { create_sign_up(c); });
  } else if (is({"v1", "client", "sign_ups", "*"})) {
    method("GET", [&] { get_sign_up(c, seg[3]); });
  } else if (is({"v1", "client", "sign_ups", "*", "prepare_verification"})) {
    method("POST", [&] { prepare_verification(c, seg[3]); });
  } else if (is({"v1", "client", "sign_ups", "*", "attempt_verification"})) {
    method("POST", [&] { attempt_verification(c, seg[3]); });
  } else if (is({"v1", "client", "sessions"})) {
    method("DELETE", [&] { end_all_sessions(c); });
  } else if (is({"v1", "client", "sessions", "*", "touch"})) {
    method("POST", [&] { touch_session(c, seg[3]); });
  } else if (is({"v1", "client", "sessions", "*", "tokens"})) {
    method("POST", [&] { session_token(c, seg[3]); });
  } else if (is({"v1", "client", "sessions", "*", "end"})) {
    method("POST", [&] { end_session(c, seg[3]); });
  } else {
    known_path = false;
  }
  if (!step) {
    const char* code = known_path ? "method_not_allowed" : "not_found";
    return reply_json(c.msg, error_status(code), error_body(code, json::object(), ""));
  }
  run_step(
      c, app_.db(), write, step,
      [&] { return c.client_id ? client_json(*c.client_id) : json(nullptr); },
      [&] { flush_mail(c); },
      [this, shared](int status, const json& body) {
        if (shared->client_id)
          set_header(shared->msg, "authorization", client_token(*shared->client_id));
        if (shared->paused)
          shared->paused->json_answer(status, body);
        else
          reply_json(shared->msg, status, body);
      });
}

// --- objects -----------------------------------------------------------------------------------

std::string SigninService::client_token(const std::string& client_id) const {
  std::string payload = base64url_encode(json{{"cid", client_id}}.dump());
  return payload + "." + app_.keys().mac(payload);
}

std::string SigninService::ensure_client(Call& c) {
  if (c.client_id) return *c.client_id;
  std::string id = random_id("client_");
  app_.db().exec("INSERT INTO signin_clients (id, created_at, updated_at) VALUES (?, ?, ?)", id,
                 c.now, c.now);
  c.client_id = id;
  return id;
}

std::string SigninService::mint_token(const std::string& user_id, const std::string& session_id) {
  int64_t iat = now_ms() / 1000;
  return app_.keys().sign_jwt({{"iss", app_.issuer()},
                               {"sub", user_id},
                               {"sid", session_id},
                               {"azp", app_.settings().web_origin},
                               {"iat", iat},
                               {"nbf", iat},
                               {"exp", iat + app_.settings().session_token_ttl_s}});
}

json SigninService::user_json(const std::string& user_id) {
  auto u = app_.db().one(
      "SELECT id, email, email_id, email_strategy, password_hash IS NOT NULL AS has_password, "
      "first_name, "
      "last_name, image_url, created_at, updated_at FROM signin_users WHERE id = ?",
      user_id);
  if (!u) return nullptr;
  json& r = *u;
  std::string first = r["first_name"].is_string() ? r["first_name"].get<std::string>() : "";
  std::string last = r["last_name"].is_string() ? r["last_name"].get<std::string>() : "";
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

json SigninService::session_json(const json& row) {
  std::string status = row["status"];
  int64_t now = now_ms();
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

json SigninService::client_json(const std::string& client_id) {
  Db& db = app_.db();
  auto c = db.one("SELECT * FROM signin_clients WHERE id = ?", client_id);
  if (!c) return nullptr;
  json sessions = json::array();
  int64_t now = now_ms();
  for (auto& row : db.rows("SELECT * FROM signin_sessions WHERE client_id = ? AND status = "
                           "'active' AND expire_at > ? AND "
                           "abandon_at > ? ORDER BY created_at",
                           client_id, now, now))
    sessions.push_back(session_json(row));
  json last = (*c)["last_active_session_id"];
  bool last_live = false;
  for (auto& s : sessions) last_live = last_live || s["id"] == last;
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

json SigninService::sign_in_json(const std::string& id) {
  auto r = app_.db().one("SELECT * FROM signin_sign_ins WHERE id = ?", id);
  if (!r) return nullptr;
  json& s = *r;
  json factors = json::array();
  if (s["user_id"].is_string()) {
    auto u = app_.db().one(
        "SELECT email, email_id, password_hash IS NOT NULL AS has_password FROM signin_users WHERE "
        "id = ?",
        s["user_id"].get<std::string>());
    if (u) {
      if ((*u)["has_password"].get<int64_t>()) factors.push_back({{"strategy", "password"}});
      factors.push_back({{"strategy", "reset_password_email_code"},
                         {"safe_identifier", (*u)["email"]},
                         {"email_address_id", (*u)["email_id"]}});
    }
  }
  json verification = nullptr;
  if (s["factor_strategy"].is_string()) {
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

json SigninService::sign_up_json(const std::string& id) {
  auto r = app_.db().one("SELECT * FROM signin_sign_ups WHERE id = ?", id);
  if (!r) return nullptr;
  json& s = *r;
  bool complete = s["status"] == "complete";
  json verification = nullptr;
  if (s["verification_status"].is_string()) {
    std::string status = s["verification_status"];
    if (status == "unverified" && s["code_expires_at"].is_number() &&
        s["code_expires_at"].get<int64_t>() <= now_ms())
      status = "expired";
    verification = {{"status", status},
                    {"strategy", "email_code"},
                    {"attempts", s["code_attempts"]},
                    {"expire_at", s["code_expires_at"]}};
  }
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

// A new active session for the client; the client keeps one: the others end.
std::string SigninService::start_session(Call& c, const std::string& user_id) {
  Db& db = app_.db();
  std::string client = ensure_client(c);
  db.exec(
      "UPDATE signin_sessions SET status = 'ended', updated_at = ? WHERE client_id = ? AND status "
      "= 'active'",
      c.now, client);
  std::string id = random_id("sess_");
  db.exec(
      "INSERT INTO signin_sessions (id, client_id, user_id, status, last_active_at, expire_at, "
      "abandon_at, "
      "created_at, updated_at) VALUES (?, ?, ?, 'active', ?, ?, ?, ?, ?)",
      id, client, user_id, c.now, c.now + kSessionIdleMs, c.now + kSessionMaxMs, c.now, c.now);
  db.exec("UPDATE signin_clients SET last_active_session_id = ?, updated_at = ? WHERE id = ?", id,
          c.now, client);
  return id;
}

bool SigninService::password_breached(const std::string& password) {
  std::string lower = password;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char ch) { return std::tolower(ch); });
  return app_.db().one("SELECT 1 FROM breached_passwords WHERE password = ?", lower).has_value();
}

std::optional<int64_t> SigninService::locked_for_ms(const std::string& email) {
  int64_t now = now_ms();
  auto st = app_.db().prepare(
      "SELECT COUNT(*), MIN(at) FROM signin_password_failures WHERE email = ? AND at > ?");
  st.bind_all(email, now - kLockoutWindowMs);
  if (!st.step() || st.i64(0) < kLockoutFailures) return std::nullopt;
  return st.i64(1) + kLockoutWindowMs - now;
}

namespace {

void check_new_password(const std::string& password, bool breached) {
  // Counted in characters (UTF-8 code points), limited in bytes.
  size_t chars = g_utf8_validate(password.data(), password.size(), nullptr)
                     ? g_utf8_strlen(password.data(), password.size())
                     : password.size();
  if (chars < 8) signin_fail("form_password_length_too_short", {{"param_name", "password"}});
  if (password.size() > 256)
    signin_fail("form_password_length_too_long", {{"param_name", "password"}});
  if (breached) signin_fail("form_password_pwned", {{"param_name", "password"}});
}

std::string checked_email(const std::string& raw, const char* param) {
  std::string email = normalize_email(raw);
  if (!email_looks_valid(email))
    signin_fail("form_param_format_invalid", {{"param_name", param}},
                "Enter a valid email address.");
  return email;
}

}  // namespace

// --- endpoints -----------------------------------------------------------------------------------

void SigninService::get_environment(Call& c) {
  c.respond({{"object", "environment"},
             {"auth_config",
              {{"identification_strategies", {"email_address"}},
               {"first_factors", {"password", "reset_password_email_code", "ticket"}},
               {"password_min_length", 8}}},
             {"display_config", {{"application_name", "Talmeris"}, {"after_sign_out_url", "/"}}}});
}

void SigninService::get_client(Call& c) {
  c.respond(c.client_id ? client_json(*c.client_id) : json(nullptr));
}

void SigninService::create_sign_in(Call& c) {
  Db& db = app_.db();
  std::string strategy = c.text("strategy").value_or("");
  if (strategy == "ticket") {
    std::string ticket = c.required("ticket");
    db.exec(
        "UPDATE signin_tickets SET used_at = ? WHERE token_hash = ? AND used_at IS NULL AND "
        "expires_at > ?",
        c.now, hash_hex(ticket), c.now);
    if (db.changes() != 1) signin_fail("ticket_invalid", {{"param_name", "ticket"}});
    auto t = db.one("SELECT user_id FROM signin_tickets WHERE token_hash = ?", hash_hex(ticket));
    std::string user_id = (*t)["user_id"];
    std::string client = ensure_client(c);
    std::string id = random_id("sia_");
    std::string session = start_session(c, user_id);
    auto email = db.one("SELECT email FROM signin_users WHERE id = ?", user_id);
    db.exec(
        "INSERT INTO signin_sign_ins (id, client_id, status, identifier, user_id, factor_strategy, "
        "factor_status, "
        "created_session_id, created_at, updated_at) VALUES (?, ?, 'complete', ?, ?, 'ticket', "
        "'verified', ?, ?, ?)",
        id, client, (*email)["email"].get<std::string>(), user_id, session, c.now, c.now);
    db.exec("UPDATE signin_clients SET sign_in_id = ?, updated_at = ? WHERE id = ?", id, c.now,
            client);
    return c.respond(sign_in_json(id));
  }
  if (strategy == "reset_password_email_code") {
    std::string email = checked_email(c.required("identifier"), "identifier");
    auto user = db.one("SELECT id FROM signin_users WHERE email = ?", email);
    if (!user) signin_fail("form_identifier_not_found", {{"param_name", "identifier"}});
    std::string client = ensure_client(c);
    std::string id = random_id("sia_");
    std::string code = random_digits(6);
    db.exec(
        "INSERT INTO signin_sign_ins (id, client_id, status, identifier, user_id, factor_strategy, "
        "factor_status, "
        "code_hash, code_expires_at, code_attempts, created_at, updated_at) VALUES (?, ?, "
        "'needs_first_factor', ?, ?, "
        "'reset_password_email_code', 'unverified', ?, ?, 0, ?, ?)",
        id, client, email, (*user)["id"].get<std::string>(), hash_hex(code, id),
        c.now + kCodeLifeMs, c.now, c.now);
    db.exec("UPDATE signin_clients SET sign_in_id = ?, updated_at = ? WHERE id = ?", id, c.now,
            client);
    c.mail.push_back({"reset_password", email, code});
    return c.respond(sign_in_json(id));
  }
  if (!strategy.empty() && strategy != "password")
    signin_fail("form_param_format_invalid", {{"param_name", "strategy"}},
                "Unknown strategy " + strategy.substr(0, 40));
  std::string email = checked_email(c.required("identifier"), "identifier");
  auto password = c.text("password");
  auto user = db.one("SELECT id FROM signin_users WHERE email = ?", email);
  if (!user) signin_fail("form_identifier_not_found", {{"param_name", "identifier"}});
  if (!password || password->empty()) {
    if (strategy == "password")
      signin_fail("form_param_missing", {{"param_name", "password"}}, "Enter password.");
    std::string client = ensure_client(c);
    std::string id = random_id("sia_");
    db.exec(
        "INSERT INTO signin_sign_ins (id, client_id, status, identifier, user_id, created_at, "
        "updated_at) "
        "VALUES (?, ?, 'needs_first_factor', ?, ?, ?, ?)",
        id, client, email, (*user)["id"].get<std::string>(), c.now, c.now);
    db.exec("UPDATE signin_clients SET sign_in_id = ?, updated_at = ? WHERE id = ?", id, c.now,
            client);
    return c.respond(sign_in_json(id));
  }
  password_sign_in(c.shared_from_this(), email, *password, std::nullopt);
}

void SigninService::password_sign_in(std::shared_ptr<Call> call, const std::string& email,
                                     const std::string& password,
                                     std::optional<std::string> sign_in_id) {
  Db& db = app_.db();
  Call& c = *call;
  if (auto locked = locked_for_ms(email))
    signin_fail("user_locked", {{"lockout_expires_in_seconds", (*locked + 999) / 1000}});
  auto user = db.one("SELECT id, password_hash FROM signin_users WHERE email = ?", email);
  if (!user) signin_fail("form_identifier_not_found", {{"param_name", "identifier"}});
  if (!(*user)["password_hash"].is_string())
    signin_fail("strategy_for_user_invalid", {{"param_name", "password"}});
  std::string user_id = (*user)["id"];
  c.pending = true;
  c.paused = Reply::pause(c.msg);
  passwords_.verify(
      (*user)["password_hash"], password, [this, call, email, user_id, sign_in_id](bool ok) {
        Call& c = *call;
        c.pending = false;
        c.now = now_ms();
        run_step(
            c, app_.db(), true,
            [&] {
              Db& db = app_.db();
              if (!ok) {
                db.exec("INSERT INTO signin_password_failures (email, at) VALUES (?, ?)", email,
                        c.now);
                signin_fail("form_password_incorrect", {{"param_name", "password"}}, "", true);
              }
              // The lock may have closed while this attempt was being checked.
              if (auto locked = locked_for_ms(email))
                signin_fail("user_locked",
                            {{"lockout_expires_in_seconds", (*locked + 999) / 1000}});
              db.exec("DELETE FROM signin_password_failures WHERE email = ?", email);
              std::string client = ensure_client(c);
              std::string id = sign_in_id.value_or(random_id("sia_"));
              std::string session = start_session(c, user_id);
              if (sign_in_id) {
                db.exec(
                    "UPDATE signin_sign_ins SET status = 'complete', factor_strategy = 'password', "
                    "factor_status = "
                    "'verified', created_session_id = ?, updated_at = ? WHERE id = ?",
                    session, c.now, id);
              } else {
                db.exec(
                    "INSERT INTO signin_sign_ins (id, client_id, status, identifier, user_id, "
                    "factor_strategy, "
                    "factor_status, created_session_id, created_at, updated_at) VALUES (?, ?, "
                    "'complete', ?, ?, "
                    "'password', 'verified', ?, ?, ?)",
                    id, client, email, user_id, session, c.now, c.now);
              }
              db.exec("UPDATE signin_clients SET sign_in_id = ?, updated_at = ? WHERE id = ?", id,
                      c.now, client);
              c.respond(sign_in_json(id));
            },
            [&] { return c.client_id ? client_json(*c.client_id) : json(nullptr); },
            [&] { flush_mail(c); },
            [this, call](int status, const json& body) {
              if (call->client_id)
                set_header(call->msg, "authorization", client_token(*call->client_id));
              call->paused->json_answer(status, body);
            });
      });
}

namespace {
// The attempt must exist and belong to the caller's client.
json owned(Db& db, const char* table, const std::string& id,
           const std::optional<std::string>& client) {
  if (!client) signin_fail("resource_not_found");
  auto row = db.one(std::string("SELECT * FROM ") + table + " WHERE id = ? AND client_id = ?", id,
                    *client);
  if (!row) signin_fail("resource_not_found");
  return *row;
}
}  // namespace

void SigninService::get_sign_in(Call& c, const std::string& id) {
  owned(app_.db(), "signin_sign_ins", id, c.client_id);
  c.respond(sign_in_json(id));
}

void SigninService::prepare_first_factor(Call& c, const std::string& id) {
  Db& db = app_.db();
  json s = owned(db, "signin_sign_ins", id, c.client_id);
  std::string strategy = c.text("strategy").value_or("reset_password_email_code");
  if (strategy != "reset_password_email_code")
    signin_fail("form_param_format_invalid", {{"param_name", "strategy"}},
                "Only reset_password_email_code sends a code.");
  if (s["status"] != "needs_first_factor" || !s["user_id"].is_string())
    signin_fail("sign_in_status_invalid");
  std::string code = random_digits(6);
  db.exec(
      "UPDATE signin_sign_ins SET factor_strategy = 'reset_password_email_code', factor_status = "
      "'unverified', "
      "code_hash = ?, code_expires_at = ?, code_attempts = 0, updated_at = ? WHERE id = ?",
      hash_hex(code, id), c.now + kCodeLifeMs, c.now, id);
  c.mail.push_back({"reset_password", s["identifier"].get<std::string>(), code});
  c.respond(sign_in_json(id));
}

namespace {
// Checks a code against an attempt row; counts wrong ones (kept even though the answer is an
// error).
template <typename Update>
void check_code(const json& row, const std::string& id, const std::string& code,
                const char* status_col, int64_t now, Update&& count_wrong) {
  if (!row["code_hash"].is_string()) signin_fail("verification_missing");
  std::string status = row[status_col].is_string() ? row[status_col].get<std::string>() : "";
  if (status == "failed" || row["code_attempts"].get<int64_t>() >= SigninService::kCodeAttempts)
    signin_fail("verification_failed", {{"param_name", "code"}});
  if (row["code_expires_at"].get<int64_t>() <= now)
    signin_fail("verification_expired", {{"param_name", "code"}});
  if (!constant_time_equal(hash_hex(trim(code), id), row["code_hash"].get<std::string>())) {
    int64_t attempts = row["code_attempts"].get<int64_t>() + 1;
    count_wrong(attempts, attempts >= SigninService::kCodeAttempts);
    signin_fail(
        "form_code_incorrect",
        {{"param_name", "code"}, {"remaining_attempts", SigninService::kCodeAttempts - attempts}},
        "", true);
  }
}
}  // namespace

void SigninService::attempt_first_factor(Call& c, const std::string& id) {
  Db& db = app_.db();
  json s = owned(db, "signin_sign_ins", id, c.client_id);
  std::string strategy = c.required("strategy");
  if (s["status"] != "needs_first_factor") signin_fail("sign_in_status_invalid");
  if (strategy == "password") {
    std::string password = c.required("password");
    return password_sign_in(c.shared_from_this(), s["identifier"], password, id);
  }
  if (strategy != "reset_password_email_code")
    signin_fail("form_param_format_invalid", {{"param_name", "strategy"}},
                "Unknown strategy " + strategy.substr(0, 40));
  std::string code = c.required("code");
  if (s["factor_strategy"] != "reset_password_email_code") signin_fail("verification_missing");
  check_code(s, id, code, "factor_status", c.now, [&](int64_t attempts, bool exhausted) {
    db.exec(
        "UPDATE signin_sign_ins SET code_attempts = ?, factor_status = ?, updated_at = ? WHERE id "
        "= ?",
        attempts, exhausted ? "failed" : "unverified", c.now, id);
  });
  db.exec(
      "UPDATE signin_sign_ins SET status = 'needs_new_password', factor_status = 'verified', "
      "code_hash = NULL, "
      "updated_at = ? WHERE id = ?",
      c.now, id);
  c.respond(sign_in_json(id));
}

void SigninService::reset_password(Call& c, const std::string& id) {
  Db& db = app_.db();
  json s = owned(db, "signin_sign_ins", id, c.client_id);
  if (s["status"] != "needs_new_password") signin_fail("sign_in_status_invalid");
  std::string password = c.required("password");
  check_new_password(password, password_breached(password));
  bool sign_out_others = c.flag("sign_out_of_other_sessions");
  auto call = c.shared_from_this();
  c.pending = true;
  c.paused = Reply::pause(c.msg);
  std::string user_id = s["user_id"];
  std::string email = s["identifier"];
  passwords_.hash(
      password, [this, call, id, user_id, email, sign_out_others](std::optional<std::string> hash) {
        Call& c = *call;
        c.pending = false;
        c.now = now_ms();
        run_step(
            c, app_.db(), true,
            [&] {
              Db& db = app_.db();
              if (!hash) throw std::runtime_error("password hashing failed");
              auto again = db.one("SELECT status FROM signin_sign_ins WHERE id = ?", id);
              if (!again || (*again)["status"] != "needs_new_password")
                signin_fail("sign_in_status_invalid");
              db.exec("UPDATE signin_users SET password_hash = ?, updated_at = ? WHERE id = ?",
                      *hash, c.now, user_id);
              db.exec("DELETE FROM signin_password_failures WHERE email = ?", email);
              if (sign_out_others)
                db.exec(
                    "UPDATE signin_sessions SET status = 'revoked', updated_at = ? WHERE user_id = "
                    "? AND status = 'active'",
                    c.now, user_id);
              std::string session = start_session(c, user_id);
              db.exec(
                  "UPDATE signin_sign_ins SET status = 'complete', created_session_id = ?, "
                  "updated_at = ? WHERE id = ?",
                  session, c.now, id);
              c.respond(sign_in_json(id));
            },
            [&] { return c.client_id ? client_json(*c.client_id) : json(nullptr); },
            [&] { flush_mail(c); },
            [this, call](int status, const json& body) {
              if (call->client_id)
                set_header(call->msg, "authorization", client_token(*call->client_id));
              call->paused->json_answer(status, body);
            });
      });
}

void SigninService::create_sign_up(Call& c) {
  Db& db = app_.db();
  std::string email = checked_email(c.required("email_address"), "email_address");
  std::string password = c.required("password");
  auto first = c.text("first_name");
  auto last = c.text("last_name");
  if ((first && first->size() > 100) || (last && last->size() > 100))
    signin_fail("form_param_format_invalid",
                {{"param_name", first && first->size() > 100 ? "first_name" : "last_name"}},
                "Names are at most 100 bytes.");
  if (db.one("SELECT 1 FROM signin_users WHERE email = ?", email))
    signin_fail("form_identifier_exists", {{"param_name", "email_address"}});
  check_new_password(password, password_breached(password));
  auto call = c.shared_from_this();
  c.pending = true;
  c.paused = Reply::pause(c.msg);
  passwords_.hash(password, [this, call, email, first, last](std::optional<std::string> hash) {
    Call& c = *call;
    c.pending = false;
    c.now = now_ms();
    run_step(
        c, app_.db(), true,
        [&] {
          Db& db = app_.db();
          if (!hash) throw std::runtime_error("password hashing failed");
          if (db.one("SELECT 1 FROM signin_users WHERE email = ?", email))
            signin_fail("form_identifier_exists", {{"param_name", "email_address"}});
          std::string client = ensure_client(c);
          std::string id = random_id("sua_");
          db.exec(
              "INSERT INTO signin_sign_ups (id, client_id, status, email, password_hash, "
              "first_name, last_name, "
              "created_at, updated_at) VALUES (?, ?, 'missing_requirements', ?, ?, ?, ?, ?, ?)",
              id, client, email, *hash, first, last, c.now, c.now);
          db.exec("UPDATE signin_clients SET sign_up_id = ?, updated_at = ? WHERE id = ?", id,
                  c.now, client);
          c.respond(sign_up_json(id));
        },
        [&] { return c.client_id ? client_json(*c.client_id) : json(nullptr); },
        [&] { flush_mail(c); },
        [this, call](int status, const json& body) {
          if (call->client_id)
            set_header(call->msg, "authorization", client_token(*call->client_id));
          call->paused->json_answer(status, body);
        });
  });
}

void SigninService::get_sign_up(Call& c, const std::string& id) {
  owned(app_.db(), "signin_sign_ups", id, c.client_id);
  c.respond(sign_up_json(id));
}

void SigninService::prepare_verification(Call& c, const std::string& id) {
  Db& db = app_.db();
  json s = owned(db, "signin_sign_ups", id, c.client_id);
  std::string strategy = c.text("strategy").value_or("email_code");
  if (strategy != "email_code")
    signin_fail("form_param_format_invalid", {{"param_name", "strategy"}},
                "Only email_code is offered.");
  if (s["status"] == "complete") signin_fail("verification_already_verified");
  if (s["status"] != "missing_requirements") signin_fail("sign_up_status_invalid");
  if (db.one("SELECT 1 FROM signin_users WHERE email = ?", s["email"].get<std::string>()))
    signin_fail("form_identifier_exists", {{"param_name", "email_address"}});
  std::string code = random_digits(6);
  db.exec(
      "UPDATE signin_sign_ups SET verification_status = 'unverified', code_hash = ?, "
      "code_expires_at = ?, "
      "code_attempts = 0, updated_at = ? WHERE id = ?",
      hash_hex(code, id), c.now + kCodeLifeMs, c.now, id);
  c.mail.push_back({"verify_email", s["email"].get<std::string>(), code});
  c.respond(sign_up_json(id));
}

void SigninService::attempt_verification(Call& c, const std::string& id) {
  Db& db = app_.db();
  json s = owned(db, "signin_sign_ups", id, c.client_id);
  std::string strategy = c.text("strategy").value_or("email_code");
  if (strategy != "email_code")
    signin_fail("form_param_format_invalid", {{"param_name", "strategy"}},
                "Only email_code is offered.");
  std::string code = c.required("code");
  if (s["status"] == "complete") signin_fail("verification_already_verified");
  if (s["status"] != "missing_requirements") signin_fail("sign_up_status_invalid");
  check_code(s, id, code, "verification_status", c.now, [&](int64_t attempts, bool exhausted) {
    db.exec(
        "UPDATE signin_sign_ups SET code_attempts = ?, verification_status = ?, updated_at = ? "
        "WHERE id = ?",
        attempts, exhausted ? "failed" : "unverified", c.now, id);
  });
  std::string email = s["email"];
  if (db.one("SELECT 1 FROM signin_users WHERE email = ?", email))
    signin_fail("form_identifier_exists", {{"param_name", "email_address"}});
  std::string user_id = random_id("user_");
  db.exec(
      "INSERT INTO signin_users (id, email, email_id, email_strategy, password_hash, first_name, "
      "last_name, "
      "created_at, updated_at) VALUES (?, ?, ?, 'email_code', ?, ?, ?, ?, ?)",
      user_id, email, random_id("idn_"), s["password_hash"].get<std::string>(),
      s["first_name"].is_string() ? std::optional<std::string>(s["first_name"]) : std::nullopt,
      s["last_name"].is_string() ? std::optional<std::string>(s["last_name"]) : std::nullopt, c.now,
      c.now);
  std::string session = start_session(c, user_id);
  db.exec(
      "UPDATE signin_sign_ups SET status = 'complete', verification_status = 'verified', code_hash "
      "= NULL, "
      "created_user_id = ?, created_session_id = ?, updated_at = ? WHERE id = ?",
      user_id, session, c.now, id);
  c.respond(sign_up_json(id));
}

namespace {
json live_session(Db& db, const std::string& id, const std::optional<std::string>& client,
                  int64_t now) {
  if (!client) signin_fail("resource_not_found");
  auto s = db.one("SELECT * FROM signin_sessions WHERE id = ? AND client_id = ?", id, *client);
  if (!s) signin_fail("resource_not_found");
  if ((*s)["status"] == "active" &&
      ((*s)["expire_at"].get<int64_t>() <= now || (*s)["abandon_at"].get<int64_t>() <= now)) {
    db.exec("UPDATE signin_sessions SET status = 'expired', updated_at = ? WHERE id = ?", now, id);
    signin_fail("session_invalid", json::object(), "", true);
  }
  if ((*s)["status"] != "active") signin_fail("session_invalid");
  return *s;
}
}  // namespace

void SigninService::touch_session(Call& c, const std::string& id) {
  Db& db = app_.db();
  json s = live_session(db, id, c.client_id, c.now);
  int64_t expire = std::min(c.now + kSessionIdleMs, s["abandon_at"].get<int64_t>());
  db.exec(
      "UPDATE signin_sessions SET last_active_at = ?, expire_at = ?, updated_at = ? WHERE id = ?",
      c.now, expire, c.now, id);
  db.exec("UPDATE signin_clients SET last_active_session_id = ?, updated_at = ? WHERE id = ?", id,
          c.now, *c.client_id);
  c.respond(session_json(*db.one("SELECT * FROM signin_sessions WHERE id = ?", id)));
}

void SigninService::session_token(Call& c, const std::string& id) {
  json s = live_session(app_.db(), id, c.client_id, c.now);
  c.respond({{"object", "token"}, {"jwt", mint_token(s["user_id"], id)}});
}

void SigninService::end_session(Call& c, const std::string& id) {
  Db& db = app_.db();
  if (!c.client_id) signin_fail("resource_not_found");
  auto s = db.one("SELECT * FROM signin_sessions WHERE id = ? AND client_id = ?", id, *c.client_id);
  if (!s) signin_fail("resource_not_found");
  if ((*s)["status"] == "active")
    db.exec("UPDATE signin_sessions SET status = 'ended', updated_at = ? WHERE id = ?", c.now, id);
  db.exec(
      "UPDATE signin_clients SET last_active_session_id = NULL, updated_at = ? WHERE id = ? AND "
      "last_active_session_id = ?",
      c.now, *c.client_id, id);
  c.respond(session_json(*db.one("SELECT * FROM signin_sessions WHERE id = ?", id)));
}

void SigninService::end_all_sessions(Call& c) {
  if (!c.client_id) return c.respond(nullptr);
  Db& db = app_.db();
  db.exec(
      "UPDATE signin_sessions SET status = 'ended', updated_at = ? WHERE client_id = ? AND status "
      "= 'active'",
      c.now, *c.client_id);
  db.exec("UPDATE signin_clients SET last_active_session_id = NULL, updated_at = ? WHERE id = ?",
          c.now, *c.client_id);
  c.respond(client_json(*c.client_id));
}

// --- social sign-in support ---------------------------------------------------------------------

std::string SigninService::issue_ticket(const std::string& user_id, int64_t now) {
  std::string ticket = random_token(32);
  app_.db().exec(
      "INSERT INTO signin_tickets (token_hash, user_id, expires_at, created_at) VALUES (?, ?, ?, "
      "?)",
      hash_hex(ticket), user_id, now + kTicketLifeMs, now);
  return ticket;
}

std::string SigninService::member_for_verified_email(const std::string& email, int64_t now) {
  Db& db = app_.db();
  if (auto u = db.one("SELECT id FROM signin_users WHERE email = ?", email)) return (*u)["id"];
  std::string id = random_id("user_");
  db.exec(
      "INSERT INTO signin_users (id, email, email_id, email_strategy, password_hash, created_at, "
      "updated_at) "
      "VALUES (?, ?, ?, 'ticket', NULL, ?, ?)",
      id, email, random_id("idn_"), now, now);
  return id;
}

void SigninService::cleanup(int64_t now) {
  try {
    Db& db = app_.db();
    Transaction tx(db, true);
    db.exec("DELETE FROM signin_tickets WHERE expires_at < ?", now - 24 * 3600 * 1000LL);
    db.exec("DELETE FROM signin_password_failures WHERE at < ?", now - kLockoutWindowMs);
    db.exec("DELETE FROM signin_oauth_states WHERE expires_at < ?", now - 24 * 3600 * 1000LL);
    db.exec(
        "UPDATE signin_sessions SET status = 'expired', updated_at = ? WHERE status = 'active' AND "
        "(expire_at <= ? OR "
        "abandon_at <= ?)",
        now, now, now);
    tx.commit();
  } catch (const std::exception& e) {
    log_line("signin", std::string("cleanup failed: ") + e.what());
  }
}

}  // namespace talmeris
