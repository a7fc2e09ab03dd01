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

void cors(SoupServerMessage* msg) {
  set_header(msg, "Access-Control-Allow-Origin", "*");
  set_header(msg, "Access-Control-Allow-Methods", "GET, POST, HEAD, OPTIONS");
  set_header(msg, "Access-Control-Allow-Headers",
             "authorization, apikey, content-type, x-client-info, accept, accept-profile, "
             "content-profile, prefer, range, x-upsert, cache-control");
  set_header(msg, "Access-Control-Expose-Headers",
             "content-range, content-length, accept-ranges, etag, content-type");
  set_header(msg, "Access-Control-Max-Age", "600");
}

void error(SoupServerMessage* msg, int status, const std::string& code, const std::string& message,
           const json& extra = json::object()) {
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
    error(msg, e.refusal ? 400 : e.status, e.code, e.what(), e.extra);
  } catch (const std::exception& e) {
    log_line("db", std::string(where) + " failed: " + e.what());
    error(msg, 500, "internal_error", "the request could not be completed");
  }
}

}  // namespace

DatabaseService::DatabaseService(App& app) : app_(app) {}

void DatabaseService::attach(SoupServer* server) {
  soup_server_add_handler(server, nullptr, handle, this, nullptr);
  soup_server_add_handler(server, "/realtime/v1/websocket", handle_socket_upgrade, this, nullptr);
  install_body_limit(
      server, [this](const std::string& path) { return body_limit(path); },
      [](SoupServerMessage* msg) {
        cors(msg);
        error(msg, 413, "payload_too_large", "the request body is too large");
      });
  app_.realtime().attach(server, "/realtime/v1/websocket");
}

size_t DatabaseService::body_limit(const std::string& path) const {
  static const std::string prefix = "/functions/v1/";
  if (starts_with(path, prefix)) {
    if (auto* f = app_.registry().find_function(path.substr(prefix.size())))
      return f->options.max_body;
  }
  return kDefaultBodyLimit;
}

void DatabaseService::handle(SoupServer*, SoupServerMessage* msg, const char*, GHashTable* query,
                             gpointer self) {
  auto* service = static_cast<DatabaseService*>(self);
  Request req = Request::from(msg, query);
  cors(msg);
  guarded(msg, "request", [&] { service->route(req); });
}

bool DatabaseService::key_ok(const Request& req) const {
  const std::string& key = app_.settings().anon_key;
  auto apikey = req.header("apikey");
  auto auth = req.header("Authorization");
  return apikey && auth && constant_time_equal(*apikey, key) &&
         constant_time_equal(*auth, "Bearer " + key);
}

void DatabaseService::route(const Request& req) {
  const std::string& path = req.path;
  if (req.method == "OPTIONS") return reply_empty(req.msg, 204);
  if (body_over_limit(req.msg))
    return error(req.msg, 413, "payload_too_large", "the request body is too large");

  static const std::string storage_prefix = "/storage/v1/object/public/";
  if (starts_with(path, storage_prefix)) {
    if (req.method != "GET" && req.method != "HEAD")
      return error(req.msg, 405, "method_not_allowed", "public objects are read with GET");
    // Public objects are read by media elements, which cannot send keys (as on the hosted store).
    return storage(req, path.substr(storage_prefix.size()));
  }

  static const std::string functions_prefix = "/functions/v1/";
  if (starts_with(path, functions_prefix)) {
    std::string name = path.substr(functions_prefix.size());
    auto* f = app_.registry().find_function(name);
    bool keyless =
        f && f->options.allow_without_key && !req.header("apikey") && !req.header("Authorization");
    if (!keyless && !key_ok(req))
      return error(req.msg, 401, "invalid_api_key",
                   "apikey and Authorization: Bearer <key> are required");
    if (req.method != "POST")
      return error(req.msg, 405, "method_not_allowed", "functions take POST");
    if (name == "user-action") return user_action(req);
    return function(req, name);
  }

  if (!key_ok(req))
    return error(req.msg, 401, "invalid_api_key",
                 "apikey and Authorization: Bearer <key> are required");

  static const std::string rpc_prefix = "/rest/v1/rpc/";
  if (starts_with(path, rpc_prefix)) {
    if (req.method != "POST")
      return error(req.msg, 405, "method_not_allowed", "procedures take POST");
    return rpc(req, path.substr(rpc_prefix.size()));
  }
  static const std::string rest_prefix = "/rest/v1/";
  if (starts_with(path, rest_prefix)) {
    if (req.method != "GET" && req.method != "HEAD")
      return error(req.msg, 405, "method_not_allowed", "tables are read with GET");
    return table(req, path.substr(rest_prefix.size()));
  }
  error(req.msg, 404, "not_found", "no such endpoint");
}

void DatabaseService::user_action(const Request& req) {
  auto body = parse_json_object(req.body());
  if (!body) return error(req.msg, 400, "invalid_json", "the body must be a JSON object");
  FunctionCall call(app_, req, *body);
  const Member& member = call.member();
  if (!body->contains("action") || !(*body)["action"].is_string())
    return error(req.msg, 400, "invalid_action", "action must be a string");
  std::string name = (*body)["action"];
  const auto* action = app_.registry().find_action(name);
  if (!action)
    return error(req.msg, 400, "unknown_action", "no action named " + name.substr(0, 80));
  json params = body->value("params", json::object());
  if (params.is_null()) params = json::object();
  if (!params.is_object()) return error(req.msg, 400, "invalid_params", "params must be an object");

  Db& db = app_.db();
  // A token outlives its member by at most its short life; refuse it rather than write orphans.
  if (!db.one("SELECT 1 FROM signin_users WHERE id = ?", member.user_id))
    return error(req.msg, 401, "invalid_token", "the member no longer exists");
  ActionContext ctx{app_, db, member, call.now_ms};
  json result;
  try {
    Transaction tx(db, action->writes);
    result = action->fn(ctx, params);
    tx.commit();
  } catch (const ServiceError& e) {
    if (!e.refusal) throw;
    json answer = {{"ok", false}, {"error", e.code}};
    for (auto& [k, v] : e.extra.items()) answer[k] = v;
    return reply_json(req.msg, 200, answer);
  }
  reply_json(req.msg, 200, result);
}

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
  FunctionCall call(app_, req, std::move(body));
  f->fn(call);
  if (!call.answered()) throw std::logic_error("function " + name + " gave no answer");
}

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
  RpcContext ctx{app_, db, now_ms(), req};
  Transaction tx(db, r->writes);
  json result = r->fn(ctx, body);
  tx.commit();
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

bool object_path_ok(const std::string& p) {
  if (p.empty() || p.size() > 1024 || p.front() == '/' || p.find('\0') != std::string::npos ||
      p.find('\\') != std::string::npos)
    return false;
  size_t start = 0;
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

void DatabaseService::handle_socket_upgrade(SoupServer*, SoupServerMessage* msg, const char*,
                                            GHashTable* query, gpointer self) {
  auto* service = static_cast<DatabaseService*>(self);
  Request req = Request::from(msg, query);
  cors(msg);
  if (req.method == "OPTIONS") return reply_empty(msg, 204);
  const std::string key = req.query_value("apikey");
  if (key.empty() || !constant_time_equal(key, service->app_.settings().anon_key))
    return error(msg, 401, "invalid_api_key", "the apikey query parameter is missing or wrong");
  std::string vsn = req.query_value("vsn");
  if (!vsn.empty() && vsn != "1.0.0")
    return error(msg, 400, "unsupported_version", "only vsn=1.0.0 is spoken here");
  if (!soup_websocket_server_check_handshake(msg, nullptr, nullptr, nullptr, nullptr))
    return error(msg, 400, "not_a_websocket", "this address only takes WebSocket upgrades");
  // Leaving the status unset lets libsoup complete the WebSocket handshake.
}

}  // namespace talmeris
