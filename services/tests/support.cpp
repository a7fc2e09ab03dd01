/*
 * Runs the services inside the test process and talks to them over real HTTPS and WebSocket
 * connections. The server constructor builds a temporary tree of settings, seed data and web
 * pages, starts the app on its own thread and main context, and returns only once the ports are
 * known or starting has failed. Requests block the test thread, while WebSocket traffic moves only
 * when that thread spins the client's main context. Sign-up closes the loop by reading the mailed
 * code from the server's outbox folder. A client must outlive the WebSocket clients built on it,
 * since they keep a reference and spin its context even while being destroyed.
 */
#include "support.h"

#include <sodium.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>

#include "core/util.h"

namespace talmeris::test {
namespace fs = std::filesystem;

std::string make_temp_dir(const char* tag) {
  std::string pattern =
      (fs::temp_directory_path() / (std::string("talmeris-") + tag + "-XXXXXX")).string();
  // mkdtemp overwrites the six X characters in place, so it needs a writable, NUL-terminated copy
  // of the pattern. The finished name is then copied into the returned string.
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
  return buf.data();
}

// Filesystem errors go into `ec` and are dropped, so a leftover file does not make the TestServer
// destructor throw.
void remove_tree(const std::string& dir) {
  std::error_code ec;
  fs::remove_all(dir, ec);
}

// Creates missing parent folders first, so callers can name nested paths such as
// /assets/app-1234.js directly. Existing content is replaced.
void write_file(const std::string& path, const std::string& content) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

// A file that cannot be opened reads as "", the same as an empty one.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buf;
  buf << in.rdbuf();
  return buf.str();
}

std::string make_seed_file(const std::string& dir) {
  unsigned char seed[32];
  randombytes_buf(seed, sizeof seed);
  // The macro counts the terminating NUL: 32 bytes encode to 44 characters, so the array has 45.
  // The file then holds those 44 characters and a newline.
  char b64[sodium_base64_ENCODED_LEN(32, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(b64, sizeof b64, seed, sizeof seed, sodium_base64_VARIANT_ORIGINAL);
  std::string path = dir + "/session.seed";
  write_file(path, std::string(b64) + "\n");
  return path;
}

// --- server ----------------------------------------------------------------------------------

TestServer::TestServer(ServerOptions options) {
  // sodium_init answers 1 when the library is already initialised, as with a second server in the
  // same process, so only a negative result is a failure. It comes before make_seed_file, which
  // draws random bytes.
  if (sodium_init() < 0) throw std::runtime_error("sodium_init failed");
  root_ = make_temp_dir("services");
  settings_.data_dir = root_ + "/data";
  settings_.web_root = root_ + "/web";
  settings_.seed_dir = root_ + "/seed";
  fs::create_directories(settings_.seed_dir);
  // The server gets its own copy of the seed folder, so a test can change files under seed_dir()
  // without touching the source tree.
  fs::copy(std::string(TALMERIS_SOURCE_DIR) + "/services/seed", settings_.seed_dir,
           fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  write_file(settings_.web_root + "/index.html",
             "<!doctype html><title>Talmeris test page</title>");
  write_file(settings_.web_root + "/assets/app-1234.js", "console.log('app');");
  write_file(settings_.web_root + "/escritorio/manifest.json",
             R"({"version":"1.0.0","from":"page"})");
  settings_.tls_cert = TEST_TLS_CERT;
  settings_.tls_key = TEST_TLS_KEY;
  settings_.session_seed_file = make_seed_file(root_);
  settings_.web_origin = kWebOrigin;
  settings_.anon_key = kAnonKey;
  settings_.app_scheme = kScheme;
  settings_.session_token_ttl_s = options.token_ttl_s;
  settings_.heartbeat_timeout_s = options.heartbeat_timeout_s;
  settings_.idle_timeout_s = options.idle_timeout_s;
  settings_.handshake_timeout_s = options.handshake_timeout_s;

  // Carries the outcome of starting across threads: an empty string for success, otherwise the
  // error text. The thread captures it by reference, which holds because the constructor waits on
  // the future before leaving its scope.
  std::promise<std::string> started;
  auto ready = started.get_future();
  context_ = g_main_context_new();
  loop_ = g_main_loop_new(context_, FALSE);
  thread_ = std::thread([this, &started, extra = options.extra] {
    // GLib objects created on this thread now attach to this context by default, so their
    // callbacks run in the loop below and not in the test thread's context.
    g_main_context_push_thread_default(context_);
    {
      // On the normal path the inner block destroys the App and then the Registry while the
      // context is still this thread's default.
      Registry registry = Registry::with_all_features();
      if (extra) extra(registry);
      App app(settings_, std::move(registry));
      try {
        app.start();
        // app_ and the ports are written before set_value. The matching get() in the constructor
        // makes them visible to the test thread without a lock, so keep that order.
        app_ = &app;
        signin_port_ = app.signin_port();
        db_port_ = app.db_port();
        web_port_ = app.web_port();
        started.set_value("");
      } catch (const std::exception& e) {
        started.set_value(e.what());
        g_main_context_pop_thread_default(context_);
        return;
      }
      // Blocks until the destructor quits the loop. stop() then runs on the same thread that
      // called start().
      g_main_loop_run(loop_);
      app.stop();
      app_ = nullptr;
    }
    g_main_context_pop_thread_default(context_);
  });
  std::string problem = ready.get();
  if (!problem.empty()) {
    // The thread has to be joined before throwing, because destroying a std::thread that is still
    // joinable terminates the process.
    thread_.join();
    throw std::runtime_error("services did not start: " + problem);
  }
}

TestServer::~TestServer() {
  g_main_loop_quit(loop_);
  g_main_context_wakeup(context_);
  // The thread uses the loop, the context and the files until it ends, so it is joined before any
  // of them is released.
  if (thread_.joinable()) thread_.join();
  g_main_loop_unref(loop_);
  g_main_context_unref(context_);
  remove_tree(root_);
}

std::string TestServer::signin_url() const {
  return "https://localhost:" + std::to_string(signin_port_);
}
std::string TestServer::db_url() const { return "https://localhost:" + std::to_string(db_port_); }
std::string TestServer::web_url() const { return "https://localhost:" + std::to_string(web_port_); }

// Queues a job on the server's context and blocks until it has run, so `fn` may capture the
// caller's locals by reference. It needs the server's loop to be running.
void TestServer::on_server(const std::function<void(App&)>& fn) {
  struct Job {
    const std::function<void(App&)>* fn;
    App* app;
    // Holds null when `fn` returned normally, otherwise what it threw. The exception is carried
    // over and rethrown in the caller, since it must not unwind through GLib's C frames.
    std::promise<std::exception_ptr> done;
  } job{&fn, app_, {}};
  auto result = job.done.get_future();
  g_main_context_invoke(
      context_,
      [](gpointer p) -> gboolean {
        auto* j = static_cast<Job*>(p);
        try {
          (*j->fn)(*j->app);
          j->done.set_value(nullptr);
        } catch (...) {
          j->done.set_value(std::current_exception());
        }
        return G_SOURCE_REMOVE;
      },
      &job);
  if (auto e = result.get()) std::rethrow_exception(e);
}

// Of the matching outbox files that contain a code, the one whose name sorts last wins. A missing
// outbox folder gives no entries and so "".
std::string TestServer::last_code(const std::string& address, const std::string& kind) {
  std::string best_name, code;
  std::error_code ec;
  for (auto& entry : fs::directory_iterator(settings_.data_dir + "/outbox", ec)) {
    std::string name = entry.path().filename().string();
    if (name.find("-" + kind + "-" + address + ".txt") == std::string::npos &&
        name.find("-" + kind + "-" + address + "-") == std::string::npos)
      continue;
    if (name < best_name) continue;
    std::istringstream in(read_file(entry.path().string()));
    for (std::string line; std::getline(in, line);)
      if (starts_with(line, "Code: ")) {
        // best_name advances only when a code line is found, so a later file without one does not
        // hide an earlier code. "Code: 123456" yields "123456", the prefix being six characters
        // long.
        best_name = name;
        code = line.substr(6);
      }
  }
  return code;
}

// --- HTTP client -------------------------------------------------------------------------------

json Response::json_body() const { return json::parse(body, nullptr, false); }

// The lookup is exact and request() stores names in lower case, so pass "authorization", not
// "Authorization". An absent header gives "".
std::string Response::header(const std::string& name) const {
  auto it = headers.find(name);
  return it == headers.end() ? "" : it->second;
}

Client::Client() {
  context_ = g_main_context_new();
  // Makes this context the thread's default before the session exists, so the session's
  // asynchronous work is dispatched by spin_until. The destructor pops it again, so a client must
  // be destroyed on the thread that created it.
  g_main_context_push_thread_default(context_);
  GError* err = nullptr;
  GTlsDatabase* db = g_tls_file_database_new(TEST_TLS_CERT, &err);
  if (!db)
    throw std::runtime_error(std::string("cannot load the test certificate: ") + err->message);
  session_ =
      SOUP_SESSION(g_object_new(SOUP_TYPE_SESSION, "tls-database", db, "timeout", 60, nullptr));
  g_object_unref(db);
}

Client::~Client() {
  g_object_unref(session_);
  // Runs whatever releasing the session left ready, before the context goes away.
  while (g_main_context_iteration(context_, FALSE)) {
  }
  g_main_context_pop_thread_default(context_);
  g_main_context_unref(context_);
}

Response Client::request(const std::string& method, const std::string& url,
                         const std::map<std::string, std::string>& headers, const std::string& body,
                         const std::string& content_type) {
  SoupMessage* msg = soup_message_new(method.c_str(), url.c_str());
  if (!msg) throw std::runtime_error("bad URL " + url);
  soup_message_add_flags(msg, SOUP_MESSAGE_NO_REDIRECT);  // tests look at redirects themselves
  SoupMessageHeaders* h = soup_message_get_request_headers(msg);
  for (auto& [k, v] : headers) soup_message_headers_replace(h, k.c_str(), v.c_str());
  // A POST gets a body and content type even when the body is empty; other methods only when there
  // is something to send.
  if (!body.empty() || method == "POST") {
    GBytes* bytes = g_bytes_new(body.data(), body.size());
    soup_message_set_request_body_from_bytes(msg, content_type.c_str(), bytes);
    g_bytes_unref(bytes);
  }
  GError* err = nullptr;
  GBytes* answer = soup_session_send_and_read(session_, msg, nullptr, &err);
  Response r;
  // No answer means the exchange itself failed, and that throws. HTTP error statuses such as 404
  // come back as an ordinary Response.
  if (!answer) {
    std::string problem = err ? err->message : "unknown";
    g_clear_error(&err);
    g_object_unref(msg);
    throw std::runtime_error("request to " + url + " failed: " + problem);
  }
  r.status = soup_message_get_status(msg);
  gsize size = 0;
  auto* data = static_cast<const char*>(g_bytes_get_data(answer, &size));
  // GLib may return a null pointer for empty data, which must not reach assign().
  r.body.assign(data ? data : "", size);
  g_bytes_unref(answer);
  soup_message_headers_foreach(
      soup_message_get_response_headers(msg),
      [](const char* name, const char* value, gpointer p) {
        std::string n = name;
        // The cast to unsigned char matters: std::tolower is undefined for negative values. When a
        // header is repeated, the last value replaces the earlier ones.
        for (auto& ch : n) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        (*static_cast<std::map<std::string, std::string>*>(p))[n] = value;
      },
      &r.headers);
  g_object_unref(msg);
  return r;
}

// Tests `done` before the clock, so it is evaluated at least once even with a zero timeout, and
// again after the last dispatch. It may be called many times, so any side effect in it repeats.
// When nothing is ready, the thread sleeps 2 ms instead of busy-waiting.
bool Client::spin_until(const std::function<bool()>& done, double timeout_s) {
  auto deadline = std::chrono::steady_clock::now() +
                  std::chrono::milliseconds(static_cast<int>(timeout_s * 1000));
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    if (!g_main_context_iteration(context_, FALSE)) g_usleep(2000);
  }
  return true;
}

// --- sign-in helpers ---------------------------------------------------------------------------

Response SigninClient::call(const std::string& method, const std::string& path, const json& body) {
  std::map<std::string, std::string> headers = {{"Origin", TestServer::kWebOrigin}};
  if (!client_token.empty()) headers["Authorization"] = client_token;
  Response r = http_.request(method, server_.signin_url() + path, headers,
                             method == "GET" ? "" : body.dump());
  // An answer that carries a token replaces the remembered one, and the next call sends it.
  // Successive calls on one object therefore act as the same client.
  if (!r.header("authorization").empty()) client_token = r.header("authorization");
  return r;
}

Member sign_up(SigninClient& signin, TestServer& server, const std::string& email,
               const std::string& password) {
  Member m{email, password, "", ""};
  Response up = signin.call("POST", "/v1/client/sign_ups",
                            {{"email_address", email}, {"password", password}});
  if (up.status != 200) throw std::runtime_error("sign-up failed: " + up.body);
  std::string id = up.json_body()["response"]["id"];
  Response prep = signin.call("POST", "/v1/client/sign_ups/" + id + "/prepare_verification",
                              {{"strategy", "email_code"}});
  if (prep.status != 200) throw std::runtime_error("prepare failed: " + prep.body);
  // The code is looked up only after the prepare step has succeeded, so the outbox is read once
  // the server has answered the request for a code.
  std::string code = server.last_code(email, "verify_email");
  Response done = signin.call("POST", "/v1/client/sign_ups/" + id + "/attempt_verification",
                              {{"strategy", "email_code"}, {"code", code}});
  if (done.status != 200) throw std::runtime_error("verification failed: " + done.body);
  json r = done.json_body()["response"];
  m.user_id = r["created_user_id"];
  m.session_id = r["created_session_id"];
  return m;
}

std::string session_token(SigninClient& signin, const std::string& session_id) {
  Response r = signin.call("POST", "/v1/client/sessions/" + session_id + "/tokens");
  if (r.status != 200) throw std::runtime_error("token failed: " + r.body);
  return r.json_body()["response"]["jwt"];
}

std::string unsigned_token(const json& header) {
  return base64url_encode(header.dump()) + "." + base64url_encode(R"({"sub":"user_x"})") + "." +
         base64url_encode(std::string(64, 'x'));
}

std::map<std::string, std::string> key_headers() {
  return {{"apikey", TestServer::kAnonKey},
          {"Authorization", std::string("Bearer ") + TestServer::kAnonKey}};
}

// The public key goes in the headers, while the member's own token travels inside the JSON body.
Response user_action(Client& http, const TestServer& server, const std::string& token,
                     const std::string& action, const json& params) {
  return http.request("POST", server.db_url() + "/functions/v1/user-action", key_headers(),
                      json{{"token", token}, {"action", action}, {"params", params}}.dump());
}

// --- WebSocket client --------------------------------------------------------------------------

WsClient::WsClient(Client& http, const std::string& url) : http_(http) {
  SoupMessage* msg = soup_message_new("GET", url.c_str());
  // Lives on this stack frame and is filled in by the completion callback, which runs while
  // spin_until below turns the context.
  struct Pending {
    WsClient* self;
    bool done = false;
    SoupMessage* msg;
  } pending{this, false, msg};
  soup_session_websocket_connect_async(
      http.session(), msg, nullptr, nullptr, G_PRIORITY_DEFAULT, nullptr,
      [](GObject* source, GAsyncResult* res, gpointer p) {
        auto* pend = static_cast<Pending*>(p);
        GError* err = nullptr;
        pend->self->conn_ = soup_session_websocket_connect_finish(SOUP_SESSION(source), res, &err);
        g_clear_error(&err);
        // Read whether or not the upgrade succeeded, so after a refusal conn_ is null and
        // handshake_status() still tells the HTTP status.
        pend->self->handshake_status_ = soup_message_get_status(pend->msg);
        pend->done = true;
      },
      &pending);
  http.spin_until([&] { return pending.done; }, 20);
  g_object_unref(msg);
  if (!conn_) return;
  // The context does not turn between the end of the handshake spin and these connections, so
  // frames sent right after the upgrade still reach the handler.
  g_signal_connect(conn_, "message",
                   G_CALLBACK(+[](SoupWebsocketConnection*, gint type, GBytes* data, gpointer p) {
                     auto* self = static_cast<WsClient*>(p);
                     gsize size = 0;
                     auto* bytes = static_cast<const char*>(g_bytes_get_data(data, &size));
                     std::string text(bytes ? bytes : "", size);
                     // Parsing without exceptions marks bad text as discarded, and such text is
                     // queued as {"_raw": text}. A binary frame is queued as a JSON null, without
                     // its bytes.
                     json j = type == SOUP_WEBSOCKET_DATA_TEXT ? json::parse(text, nullptr, false)
                                                               : json();
                     self->frames.push_back(j.is_discarded() ? json{{"_raw", text}} : j);
                   }),
                   this);
  g_signal_connect(conn_, "closed", G_CALLBACK(+[](SoupWebsocketConnection*, gpointer p) {
                     static_cast<WsClient*>(p)->closed_ = true;
                   }),
                   this);
}

WsClient::~WsClient() {
  if (conn_) {
    // Disconnected first, because the spin below can still deliver frames and the close event, and
    // the handlers would write to an object being destroyed.
    g_signal_handlers_disconnect_by_data(conn_, this);
    if (soup_websocket_connection_get_state(conn_) == SOUP_WEBSOCKET_STATE_OPEN)
      soup_websocket_connection_close(conn_, SOUP_WEBSOCKET_CLOSE_NORMAL, nullptr);
    // Gives the closing handshake up to two seconds to finish before the reference is dropped.
    http_.spin_until(
        [&] { return soup_websocket_connection_get_state(conn_) == SOUP_WEBSOCKET_STATE_CLOSED; },
        2);
    g_object_unref(conn_);
  }
}

void WsClient::send(const json& frame) { send_text(frame.dump()); }
// Passed as a C string, so the text ends at the first NUL; send_binary passes a length and can
// carry any bytes.
void WsClient::send_text(const std::string& text) {
  soup_websocket_connection_send_text(conn_, text.c_str());
}
void WsClient::send_binary(const std::string& bytes) {
  soup_websocket_connection_send_binary(conn_, bytes.data(), bytes.size());
}

std::optional<json> WsClient::next(double timeout_s) {
  if (!http_.spin_until([&] { return !frames.empty(); }, timeout_s)) return std::nullopt;
  json f = frames.front();
  frames.pop_front();
  return f;
}

// Searches the whole queue again after each turn of the context, so a reply that arrived earlier
// is found at once. `ref` is compared as a JSON string: "1" does not match a numeric 1.
std::optional<json> WsClient::reply_to(const std::string& ref, double timeout_s) {
  std::optional<json> found;
  http_.spin_until(
      [&] {
        for (auto it = frames.begin(); it != frames.end(); ++it)
          if ((*it).value("event", "") == "phx_reply" && (*it).value("ref", json()) == ref) {
            found = *it;
            frames.erase(it);
            return true;
          }
        return false;
      },
      timeout_s);
  return found;
}

bool WsClient::wait_closed(double timeout_s) {
  return http_.spin_until([&] { return closed_; }, timeout_s);
}

}  // namespace talmeris::test
