// The frontend API's routes in one table, the transport rules every /v1 request passes first
// (origin, CORS preflight, body, client token), and the step runner that answers each endpoint
// with the caller's client.
#include <map>

#include "app.h"
#include "core/log.h"
#include "core/util.h"
#include "signin/call.h"
#include "signin/queries.h"
#include "signin/signin_service.h"

namespace talmeris {

namespace {

void allow_origin(SoupServerMessage* msg, const std::string& origin) {
  set_header(msg, "Access-Control-Allow-Origin", origin);
  // The reply depends on the Origin header, so a shared cache must not hand it to a request with
  // another one.
  set_header(msg, "Vary", "Origin");
  // A page on another origin can read only a few basic headers by default; without this its script
  // could not pick up the client token that run() returns in this header.
  set_header(msg, "Access-Control-Expose-Headers", "authorization");
}

// A blank body counts as an empty object, so endpoints without parameters need none. A form
// becomes an object whose values are all strings, and anything else is parsed as JSON whatever its
// Content-Type says. An empty result means the body could not be read.
std::optional<json> parse_body(const Request& req) {
  std::string_view raw = req.body();
  if (trim(raw).empty()) return json::object();
  std::string type = req.header("Content-Type").value_or("");
  if (type.find("application/x-www-form-urlencoded") != std::string::npos) {
    // soup_form_decode() wants a NUL-terminated string, which a string_view does not promise.
    std::string copy(raw);
    GHashTable* form = soup_form_decode(copy.c_str());
    if (!form) return std::nullopt;
    json out = json::object();
    GHashTableIter it;
    gpointer k, v;
    g_hash_table_iter_init(&it, form);
    while (g_hash_table_iter_next(&it, &k, &v))
      out[static_cast<const char*>(k)] = v ? static_cast<const char*>(v) : "";
    // The table owns its strings; they were copied into the JSON object above, so it can go now.
    g_hash_table_unref(form);
    return out;
  }
  return parse_json_object(raw);
}

// The code alone decides both the HTTP status and the body, so the two cannot disagree.
void reply_error(SoupServerMessage* msg, const char* code) {
  reply_json(msg, error_status(code), error_body(code));
}

}  // namespace

void SigninService::attach(SoupServer* server) {
  // A null path catches every request, and the route table does the sorting. The service is passed
  // as a bare pointer with no destroy function, so it has to outlive the handler.
  soup_server_add_handler(server, nullptr, handle, this, nullptr);
  install_body_limit(
      server, [](const std::string&) { return kBodyLimit; },
      [](SoupServerMessage* msg) { reply_error(msg, "request_body_too_large"); });
}

// Builds the table that handle() dispatches through. The endpoints share the accept() guard and
// run their step through run(), so a new one should be added with endpoint() to get the origin
// check, the transaction and the client in its answer.
RouteTable<SigninService::Call> SigninService::routes() {
  using P = const RouteParams&;
  auto v1 = [this](Call& c, P) { return accept(c); };
  // Unknown paths go through accept() as well, so a page of the web origin can read the not_found
  // answer instead of seeing a bare CORS failure.
  RouteTable<Call> paths({
      .not_found = [](Call& c, P) { reply_error(c.msg, "not_found"); },
      .wrong_method = [](Call& c, P) { reply_error(c.msg, "method_not_allowed"); },
      .unknown_path_guard = v1,
  });
  // The public key is for servers checking tokens: no browser origin rule applies.
  paths.add({{"GET", "HEAD"}, PathPattern::exact("/.well-known/jwks.json"), [this](Call& c, P) {
               // Caches may keep the key for 300 seconds, so a changed key can take five minutes
               // to reach every reader.
               set_header(c.msg, "Cache-Control", "public, max-age=300");
               reply_json(c.msg, 200, app_.keys().jwks());
             }});
  // Each endpoint is one step of run(); a path may end in a slash.
  auto endpoint = [&](std::vector<std::string> methods, const char* path,
                      std::function<void(Call&, P)> step) {
    // The step is copied into the route, which lives on after this function returns. The inner
    // lambda may hold references, because run() calls it before returning.
    paths.add({std::move(methods), PathPattern::exact(path, true),
               [this, step](Call& c, P p) { run(c, [&] { step(c, p); }); }, v1});
  };
  // HEAD goes with GET here, as it does in run(), which opens a read-only transaction for both.
  const std::vector<std::string> get = {"GET", "HEAD"}, post = {"POST"};
  endpoint(get, "/v1/environment", [this](Call& c, P) { get_environment(c); });
  endpoint(get, "/v1/client", [this](Call& c, P) { get_client(c); });
  endpoint(post, "/v1/client/sign_ins", [this](Call& c, P) { create_sign_in(c); });
  // The part of the path matched by the star arrives as id[0].
  endpoint(get, "/v1/client/sign_ins/*", [this](Call& c, P id) { get_sign_in(c, id[0]); });
  endpoint(post, "/v1/client/sign_ins/*/prepare_first_factor",
           [this](Call& c, P id) { prepare_first_factor(c, id[0]); });
  endpoint(post, "/v1/client/sign_ins/*/attempt_first_factor",
           [this](Call& c, P id) { attempt_first_factor(c, id[0]); });
  endpoint(post, "/v1/client/sign_ins/*/reset_password",
           [this](Call& c, P id) { reset_password(c, id[0]); });
  endpoint(post, "/v1/client/sign_ups", [this](Call& c, P) { create_sign_up(c); });
  endpoint(get, "/v1/client/sign_ups/*", [this](Call& c, P id) { get_sign_up(c, id[0]); });
  endpoint(post, "/v1/client/sign_ups/*/prepare_verification",
           [this](Call& c, P id) { prepare_verification(c, id[0]); });
  endpoint(post, "/v1/client/sign_ups/*/attempt_verification",
           [this](Call& c, P id) { attempt_verification(c, id[0]); });
  // DELETE on the collection ends all sessions of the client; a single one is ended by POST to its
  // own end path.
  endpoint({"DELETE"}, "/v1/client/sessions", [this](Call& c, P) { end_all_sessions(c); });
  endpoint(post, "/v1/client/sessions/*/touch", [this](Call& c, P id) { touch_session(c, id[0]); });
  endpoint(post, "/v1/client/sessions/*/tokens",
           [this](Call& c, P id) { session_token(c, id[0]); });
  endpoint(post, "/v1/client/sessions/*/end", [this](Call& c, P id) { end_session(c, id[0]); });
  return paths;
}

void SigninService::handle(SoupServer*, SoupServerMessage* msg, const char*, GHashTable* query,
                           gpointer self) {
  auto* service = static_cast<SigninService*>(self);
  // Shared ownership, because a call waiting for a password worker outlives this function; the
  // steps also use shared_from_this(), which needs it.
  auto call = std::make_shared<Call>();
  call->msg = msg;
  call->req = Request::from(msg, query);
  // Read once, so all times written by one step agree; resume() takes a new reading.
  call->now = now_ms();
  service->routes_.dispatch(*call, call->req.method, call->req.path);
}

// The transport rules of /v1 (known paths or not): false when the request is answered already.
bool SigninService::accept(Call& c) {
  SoupServerMessage* msg = c.msg;
  const std::string& web_origin = app_.settings().web_origin;
  auto origin = c.req.header("Origin");
  // A missing Origin is refused like a wrong one, and the comparison is exact. This answer goes
  // out before allow_origin(), so it carries no CORS headers.
  if (!origin || *origin != web_origin) {
    reply_error(msg, "origin_invalid");
    return false;
  }
  // Set ahead of the remaining checks, so the page can read the errors they answer with.
  allow_origin(msg, web_origin);
  // Answered before the body and token are looked at: a browser sends its preflight without the
  // Authorization header, which it is only asking permission to send.
  if (c.req.method == "OPTIONS") {
    set_header(msg, "Access-Control-Allow-Methods", "GET, POST, DELETE, OPTIONS");
    set_header(msg, "Access-Control-Allow-Headers", "authorization, content-type");
    // The browser may reuse this permission for 600 seconds, ten minutes, before it asks again.
    set_header(msg, "Access-Control-Max-Age", "600");
    reply_empty(msg, 204);
    return false;
  }
  if (body_over_limit(msg)) {
    reply_error(msg, "request_body_too_large");
    return false;
  }
  auto body = parse_body(c.req);
  if (!body) {
    reply_error(msg, "request_body_invalid");
    return false;
  }
  c.body = std::move(*body);

  // The client token: tampered ones are refused, unknown or expired (well-signed) ones are
  // ignored.
  if (auto auth = c.req.header("Authorization")) {
    // The token is a base64url payload, a dot and a MAC over the encoded payload. The "Bearer "
    // prefix is optional, and a header with nothing after it counts as no token.
    std::string token = trim(*auth);
    if (starts_with(token, "Bearer ")) token = trim(token.substr(7));
    if (!token.empty()) {
      // Splits at the first dot, which cannot be part of base64url text. The MAC is compared
      // before anything is decoded, so the JSON parser sees only payloads this service signed.
      auto dot = token.find('.');
      std::optional<std::string> payload;
      if (dot != std::string::npos &&
          constant_time_equal(app_.keys().mac(token.substr(0, dot)), token.substr(dot + 1)))
        payload = base64url_decode(token.substr(0, dot));
      // Parsing with exceptions off gives a value that is not an object on bad input, and a
      // missing payload gives null. A wrong MAC, bad base64url and bad JSON therefore all end in
      // the same refusal below.
      json p = payload ? json::parse(*payload, nullptr, false) : json();
      if (!p.is_object() || !p.contains("cid") || !p["cid"].is_string()) {
        reply_error(msg, "authentication_invalid");
        return false;
      }
      std::string cid = p["cid"];
      // A token past its life (or from before tokens had one) counts as none.
      bool live = p.contains("exp") && p["exp"].is_number_integer() &&
                  p["exp"].get<int64_t>() * 1000 > c.now;
      // exp is in seconds and c.now in milliseconds: an exp of 5 is live at 4,999 and over at
      // 5,000. When the token is not live or the client is gone, client_id stays empty and the
      // call goes on as one without a client.
      if (live && app_.db().one(signin_sql::kClientExists, cid)) c.client_id = cid;
    }
  }
  return true;
}

// Runs one step of a call inside a transaction (GET and HEAD only read) and answers with the
// client as it is afterwards and its token, unless the step handed work to a worker (then the
// worker's continuation resumes the call with its next step).
void SigninService::run(Call& c, const std::function<void()>& step) {
  // Looks at client_id only when answering, so a client created by the step gets its token too. A
  // call that was paused has to answer through the paused message.
  auto answer = [this, &c](int status, const json& body) {
    if (c.client_id) set_header(c.msg, "authorization", client_token(*c.client_id));
    if (c.paused)
      c.paused->json_answer(status, body);
    else
      reply_json(c.msg, status, body);
  };
  Db& db = app_.db();
  try {
    json client;
    {
      // Ends with the inner block, before any answer or mail goes out, so the caller never hears
      // of a success that was not committed.
      Transaction tx(db, c.req.method != "GET" && c.req.method != "HEAD");
      try {
        // The client is read after the step but still inside the transaction, so the answer shows
        // just what this step left behind.
        step();
        if (!c.pending && c.has_response)
          client = c.client_id ? client_json(*c.client_id) : json(nullptr);
      } catch (const SigninError& e) {
        // A refusal normally leaves without a commit. Some must keep what they wrote, as when
        // live_session() marks a session expired and then fails.
        if (e.keep_writes) tx.commit();
        throw;
      }
      tx.commit();
    }
    // The step's writes are committed by now, but the answer belongs to the worker's continuation;
    // replying here would answer the request twice.
    if (c.pending) return;
    // Mail leaves only after the commit, so nobody receives a code whose hash was not stored.
    flush_mail(c);
    answer(200, {{"response", c.response}, {"client", client}});
  } catch (const SigninError& e) {
    flush_mail(c);
    answer(error_status(e.code), error_body(e.code, e.meta, e.message));
  } catch (const std::exception& e) {
    // The detail goes to the log alone; the caller gets a plain internal_error.
    log_line("signin", std::string("request failed: ") + e.what());
    answer(500, error_body("internal_error"));
  }
}

// The second half of a paused call: a new transaction and a new answer through run(). Nothing read
// in the first half is still guaranteed, so the step must check again what may have changed.
void SigninService::resume(const std::shared_ptr<Call>& call, const std::function<void()>& step) {
  // Has to be cleared first, or run() would take the call as still waiting and never answer it.
  call->pending = false;
  call->now = now_ms();
  run(*call, step);
}

void SigninService::flush_mail(Call& c) {
  for (auto& m : c.mail) deliver_mail(app_.settings().data_dir, m, c.now);
  // Emptied so that a call which passes through run() twice does not send the same mail again.
  c.mail.clear();
}

}  // namespace talmeris
