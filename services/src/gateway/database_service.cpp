/*
 * Answers the HTTP side of the database service on a libsoup server. attach() registers two
 * handlers: the general one builds a Request, sets the cross-origin headers and dispatches through
 * a route table whose guards check keys before a route's handler runs, and the other hands
 * WebSocket upgrades to the realtime part. Route handlers look names up in the app's Registry and
 * report errors either directly or by throwing ServiceError, which guarded() turns into JSON.
 * Actions and procedures run inside a Transaction and are answered only after it commits.
 */
#include "gateway/database_service.h"

#include <climits>
#include <cstdlib>
#include <filesystem>

#include "app.h"
#include "core/log.h"
#include "core/util.h"
#include "gateway/tables.h"
#include "realtime/realtime.h"

namespace talmeris {
namespace fs = std::filesystem;

namespace {

// Must run before any reply, errors included: a browser hides a cross-origin answer from the page
// unless these headers are on it.
void cors(SoupServerMessage* msg) {
  set_header(msg, "Access-Control-Allow-Origin", "*");
  set_header(msg, "Access-Control-Allow-Methods", "GET, POST, HEAD, OPTIONS");
  set_header(msg, "Access-Control-Allow-Headers",
             "authorization, apikey, content-type, x-client-info, accept, accept-profile, "
             "content-profile, prefer, range, x-upsert, cache-control");
  // Scripts on another origin can read only a few basic response headers unless the rest are
  // listed here.
  set_header(msg, "Access-Control-Expose-Headers",
             "content-range, content-length, accept-ranges, etag, content-type, x-hcy-partes, "
             "x-hcy-marcas, x-hcy-marca-cada");
  // In seconds, so a browser may reuse a preflight answer for ten minutes.
  set_header(msg, "Access-Control-Max-Age", "600");
}

void error(SoupServerMessage* msg, int status, const std::string& code, const std::string& message,
           const json& extra = json::object()) {
  // The extra fields are copied last, so one named "error" or "message" replaces the standard
  // value.
  json body = {{"ok", false}, {"error", code}, {"message", message}};
  for (auto& [k, v] : extra.items()) body[k] = v;
  reply_json(msg, status, body);
}

// Runs `work` and turns every failure into a clear JSON answer.
template <typename Work>
void guarded(SoupServerMessage* msg, const char* where, Work&& work) {
  try {
    work();
  } catch (const ServiceError& e) {
    // A refusal carries status 200, which would read as success here, so it becomes 400.
    // user_action() catches its actions' refusals itself and keeps the 200.
    error(msg, e.refusal ? 400 : e.status, e.code, e.what(), e.extra);
  } catch (const std::exception& e) {
    // The exception text goes to the log only; the caller gets a fixed message.
    log_line("db", std::string(where) + " failed: " + e.what());
    error(msg, 500, "internal_error", "the request could not be completed");
  }
}

}  // namespace

namespace {

constexpr std::string_view kFunctionsPrefix = "/functions/v1/";

void refuse_key(SoupServerMessage* msg) {
  error(msg, 401, "invalid_api_key", "apikey and Authorization: Bearer <key> are required");
}

// The answer to a method a route does not take, in that route's own words.
RouteTable<const Request>::Handler takes_only(const char* message) {
  // The lambda keeps the bare pointer, so the message must outlive the route table; the string
  // literals passed below do.
  return [message](const Request& req, const RouteParams&) {
    error(req.msg, 405, "method_not_allowed", message);
  };
}

}  // namespace

// The route lambdas capture `this`, so the object must stay at one address for as long as its
// routes are used.
DatabaseService::DatabaseService(App& app) : app_(app), routes_(routes()) {}

RouteTable<const Request> DatabaseService::routes() {
  using P = const RouteParams&;
  auto with_key = [this](const Request& req, P) {
    if (key_ok(req)) return true;
    refuse_key(req.msg);
    return false;
  };
  // A function registered with allow_without_key may be called with no key headers at all.
  auto function_key = [this](const Request& req, P) {
    // Both routes using this guard have paths that start with the functions prefix, so the substr
    // is in range. An unregistered name gives null and then needs the key.
    auto* f = app_.registry().find_function(req.path.substr(kFunctionsPrefix.size()));
    // Sending either header gives up the keyless way in: a request with a wrong apikey is refused
    // even where none was needed.
    bool keyless =
        f && f->options.allow_without_key && !req.header("apikey") && !req.header("Authorization");
    if (keyless || key_ok(req)) return true;
    refuse_key(req.msg);
    return false;
  };
  // Stored procedures carry the public key in apikey and, as the bearer, either that key or a
  // member's session token (for procedures that name a member; Registry::Rpc::run checks it).
  auto procedure_key = [this](const Request& req, P) {
    auto apikey = req.header("apikey");
    auto auth = req.header("Authorization");
    // "Bearer " is 7 characters, so a longer value holds at least one character of token. The
    // token itself is not checked here.
    if (apikey && auth && constant_time_equal(*apikey, app_.settings().anon_key) &&
        starts_with(*auth, "Bearer ") && auth->size() > 7)
      return true;
    refuse_key(req.msg);
    return false;
  };
  RouteTable<const Request> paths({
      .not_found = [](const Request& req,
                      P) { error(req.msg, 404, "not_found", "no such endpoint"); },
      .unknown_path_guard = with_key,
  });
  // Public objects are read by media elements, which cannot send keys (as on the hosted store).
  paths.add({{"GET", "HEAD"},
             PathPattern::prefix("/storage/v1/object/public/"),
             [this](const Request& req, P path) { storage(req, path[0]); },
             {},
             takes_only("public objects are read with GET")});
  paths.add({{"POST"},
             PathPattern::exact("/functions/v1/user-action"),
             [this](const Request& req, P) { user_action(req); },
             function_key,
             takes_only("functions take POST")});
  paths.add({{"POST"},
             PathPattern::prefix(kFunctionsPrefix),
             [this](const Request& req, P name) { function(req, name[0]); },
             function_key,
             takes_only("functions take POST")});
  paths.add({{"POST"},
             PathPattern::prefix("/rest/v1/rpc/"),
             [this](const Request& req, P name) { rpc(req, name[0]); },
             procedure_key,
             takes_only("procedures take POST")});
  paths.add({{"GET", "HEAD"},
             PathPattern::prefix("/rest/v1/"),
             [this](const Request& req, P name) { table(req, name[0]); },
             with_key,
             takes_only("tables are read with GET")});
  return paths;
}

// The null path makes handle() the fallback for paths without a more specific handler. The server
// holds a plain pointer to this service, which must therefore outlive the handlers.
void DatabaseService::attach(SoupServer* server) {
  soup_server_add_handler(server, nullptr, handle, this, nullptr);
  soup_server_add_handler(server, "/realtime/v1/websocket", handle_socket_upgrade, this, nullptr);
  install_body_limit(
      server, [this](const std::string& path) { return body_limit(path); },
      [](SoupServerMessage* msg) {
        // This answer does not pass through handle(), so it needs its own cross-origin headers.
        cors(msg);
        error(msg, 413, "payload_too_large", "the request body is too large");
      });
}

// A registered function brings its own limit; other paths, unknown functions included, get
// kDefaultBodyLimit, 1 << 20 = 1048576 bytes.
size_t DatabaseService::body_limit(const std::string& path) const {
  if (starts_with(path, kFunctionsPrefix)) {
    if (auto* f = app_.registry().find_function(path.substr(kFunctionsPrefix.size())))
      return f->options.max_body;
  }
  return kDefaultBodyLimit;
}

void DatabaseService::handle(SoupServer*, SoupServerMessage* msg, const char*, GHashTable* query,
                             gpointer self) {
  auto* service = static_cast<DatabaseService*>(self);
  Request req = Request::from(msg, query);
  cors(msg);
  guarded(msg, "request", [&] {
    // Preflight requests carry no keys, so they are answered before the route guards can refuse
    // them.
    if (req.method == "OPTIONS") return reply_empty(msg, 204);
    if (body_over_limit(msg))
      return error(msg, 413, "payload_too_large", "the request body is too large");
    service->routes_.dispatch(req, req.method, req.path);
  });
}

// Needs the public key twice, bare in apikey and after "Bearer " in Authorization. The presence
// tests come first because the optionals are dereferenced after them.
bool DatabaseService::key_ok(const Request& req) const {
  const std::string& key = app_.settings().anon_key;
  auto apikey = req.header("apikey");
  auto auth = req.header("Authorization");
  return apikey && auth && constant_time_equal(*apikey, key) &&
         constant_time_equal(*auth, "Bearer " + key);
}

// Runs one named action for the member whose session token is in the body. The checks go from body
// to member to action to params, so a bad token is answered 401 even when the action is unknown
// too.
void DatabaseService::user_action(const Request& req) {
  auto body = parse_json_object(req.body());
  if (!body) return error(req.msg, 400, "invalid_json", "the body must be a JSON object");
  // The call gets a copy of the body, as action and params are still read from the original below.
  FunctionCall call(app_, req, *body);
  // Throws a 401 ServiceError that guarded() answers. The reference points into `call`, which must
  // live as long as ctx.
  const Member& member = call.member();
  if (!body->contains("action") || !(*body)["action"].is_string())
    return error(req.msg, 400, "invalid_action", "action must be a string");
  std::string name = (*body)["action"];
  const auto* action = app_.registry().find_action(name);
  if (!action)
    return error(req.msg, 400, "unknown_action", "no action named " + name.substr(0, 80));
  json params = body->value("params", json::object());
  // value() supplies the default only for a missing key, so an explicit null is turned into an
  // empty object here.
  if (params.is_null()) params = json::object();
  if (!params.is_object()) return error(req.msg, 400, "invalid_params", "params must be an object");

  Db& db = app_.db();
  ActionContext ctx{app_, db, member, call.now_ms};
  json result;
  try {
    // Declared inside the try, so a throwing action has its transaction closed during unwinding,
    // before the catch block writes the answer.
    Transaction tx(db, action->writes);
    result = action->fn(ctx, params);
    tx.commit();
  } catch (const ServiceError& e) {
    // Only refusals become a 200 with ok false; other service errors go on to guarded() with their
    // own status.
    if (!e.refusal) throw;
    json answer = {{"ok", false}, {"error", e.code}};
    for (auto& [k, v] : e.extra.items()) answer[k] = v;
    return reply_json(req.msg, 200, answer);
  }
  reply_json(req.msg, 200, result);
}

// Unlike an action, a function may be called with an empty or blank body, which it sees as {}. It
// opens no transaction here, and checks the member only if it calls member() itself.
void DatabaseService::function(const Request& req, const std::string& name) {
  auto* f = app_.registry().find_function(name);
  if (!f) return error(req.msg, 404, "unknown_function", "no function named " + name.substr(0, 80));
  std::string_view raw = req.body();
  json body = json::object();
  if (!trim(raw).empty()) {
    auto parsed = parse_json_object(raw);
    if (!parsed) return error(req.msg, 400, "invalid_json", "the body must be a JSON object");
    body = std::move(*parsed);
  }
  // The call is destroyed when this method returns, so a function that defers must keep the Reply
  // it was given and not a reference to the call.
  FunctionCall call(app_, req, std::move(body));
  f->fn(call);
  // Deferring counts as an answer. A function that did neither would leave the request without a
  // reply, so it ends as a logged 500.
  if (!call.answered()) throw std::logic_error("function " + name + " gave no answer");
}

// Runs a stored procedure in one transaction. The body is parsed before the transaction opens, and
// Rpc::run settles who the caller is inside it.
void DatabaseService::rpc(const Request& req, const std::string& name) {
  auto* r = app_.registry().find_rpc(name);
  if (!r)
    return error(req.msg, 404, "unknown_procedure", "no procedure named " + name.substr(0, 80));
  std::string_view raw = req.body();
  json body = json::object();
  if (!trim(raw).empty()) {
    auto parsed = parse_json_object(raw);
    if (!parsed) return error(req.msg, 400, "invalid_json", "the body must be a JSON object");
    body = std::move(*parsed);
  }
  Db& db = app_.db();
  // The member field starts empty; Rpc::run fills it once the caller has proved to be the member
  // named.
  RpcContext ctx{app_, db, now_ms(), req, {}};
  Transaction tx(db, r->writes);
  json result = r->run(ctx, body);
  tx.commit();
  // The commit comes first, so a 204 also means the writes are stored.
  if (result.is_null()) return reply_empty(req.msg, 204);
  reply_json(req.msg, 200, result);
}

void DatabaseService::table(const Request& req, const std::string& name) {
  auto* spec = app_.registry().find_table(name);
  if (!spec)
    return error(req.msg, 404, "unknown_table", "no readable table named " + name.substr(0, 80));
  json rows = read_table(app_.db(), *spec, decode_query(req.raw_query));
  reply_json(req.msg, 200, rows);
}

namespace {

// Accepts only relative paths made of non-empty segments, none of them "." or "..", so a path
// cannot climb out of its root by name.
bool object_path_ok(const std::string& p) {
  if (p.empty() || p.size() > 1024 || p.front() == '/' || p.find('\0') != std::string::npos ||
      p.find('\\') != std::string::npos)
    return false;
  size_t start = 0;
  // The <= lets a trailing slash be seen: for "a/b/" start reaches 4, the length, the last segment
  // is empty and the path is refused. "a/b" ends at the break after "b".
  while (start <= p.size()) {
    size_t slash = p.find('/', start);
    std::string seg =
        p.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (seg.empty() || seg == "." || seg == "..") return false;
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return true;
}

}  // namespace

// The data directory is tried before the seed directory, so a file there hides a seed file of the
// same path. A file that reply_file() cannot serve is passed over for the next root.
void DatabaseService::storage(const Request& req, const std::string& object_path) {
  if (!object_path_ok(object_path))
    return error(req.msg, 400, "invalid_path", "not a valid object path");
  for (const std::string& root :
       {app_.settings().data_dir + "/media", app_.settings().seed_dir + "/media"}) {
    if (auto file = resolve_inside_root(root, object_path)) {
      if (reply_file(req.msg, *file, "public, max-age=3600")) return;
    }
  }
  error(req.msg, 404, "not_found", "no such object");
}

// Checks key, protocol version and handshake in that order, and passes the message on only when
// all three hold.
void DatabaseService::handle_socket_upgrade(SoupServer*, SoupServerMessage* msg, const char*,
                                            GHashTable* query, gpointer self) {
  auto* service = static_cast<DatabaseService*>(self);
  Request req = Request::from(msg, query);
  cors(msg);
  if (req.method == "OPTIONS") return reply_empty(msg, 204);
  // Browser WebSocket clients cannot set request headers, so the key comes in the query string.
  const std::string key = req.query_value("apikey");
  if (key.empty() || !constant_time_equal(key, service->app_.settings().anon_key))
    return error(msg, 401, "invalid_api_key", "the apikey query parameter is missing or wrong");
  std::string vsn = req.query_value("vsn");
  // A missing vsn is accepted; only a different one is refused.
  if (!vsn.empty() && vsn != "1.0.0")
    return error(msg, 400, "unsupported_version", "only vsn=1.0.0 is spoken here");
  if (!soup_websocket_server_check_handshake(msg, nullptr, nullptr, nullptr, nullptr))
    return error(msg, 400, "not_a_websocket", "this address only takes WebSocket upgrades");
  service->app_.realtime().upgrade(msg);
}

}  // namespace talmeris
