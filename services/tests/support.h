// Test support: the services running in-process on their own thread and main context,
// ephemeral ports, a temporary data folder; an HTTPS and WebSocket client on the test thread.
#pragma once
#include <gtest/gtest.h>
#include <libsoup/soup.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>

#include "app.h"

namespace talmeris::test {

using json = nlohmann::json;

std::string make_temp_dir(const char* tag);
void remove_tree(const std::string& dir);
void write_file(const std::string& path, const std::string& content);
std::string read_file(const std::string& path);
// A seed file (32 random bytes, base64) in `dir`.
std::string make_seed_file(const std::string& dir);

struct ServerOptions {
  int token_ttl_s = 60;
  double heartbeat_timeout_s = 60;
  double idle_timeout_s = 75;
  double handshake_timeout_s = 30;
  std::function<void(Registry&)> extra = nullptr;  // test-only registrations
};

class TestServer {
 public:
  explicit TestServer(ServerOptions options = {});
  ~TestServer();
  std::string signin_url() const;
  std::string db_url() const;
  std::string web_url() const;
  const Settings& settings() const { return settings_; }
  std::string data_dir() const { return settings_.data_dir; }
  std::string web_root() const { return settings_.web_root; }
  std::string seed_dir() const { return settings_.seed_dir; }
  // Runs `fn` on the server's thread (its store, its registry) and waits for it.
  void on_server(const std::function<void(App&)>& fn);
  // The newest code sent to `address` (verify_email or reset_password), "" when none.
  std::string last_code(const std::string& address, const std::string& kind);

  static constexpr const char* kWebOrigin = "https://web.talmeris.test";
  static constexpr const char* kAnonKey = "anon-test-key-0123456789";
  static constexpr const char* kScheme = "com.halcyra.talmeris";

 private:
  Settings settings_;
  std::string root_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  App* app_ = nullptr;
  std::thread thread_;
  int signin_port_ = 0, db_port_ = 0, web_port_ = 0;
};

struct Response {
  int status = 0;
  std::map<std::string, std::string> headers;  // lower-case names
  std::string body;
  json json_body() const;
  std::string header(const std::string& name) const;
};

// HTTPS client on the test thread; trusts the profile's certificate.
class Client {
 public:
  Client();
  ~Client();
  Response request(const std::string& method, const std::string& url,
                   const std::map<std::string, std::string>& headers = {},
                   const std::string& body = "",
                   const std::string& content_type = "application/json");
  // Spins the test thread's main context until `done` or the timeout (seconds).
  bool spin_until(const std::function<bool()>& done, double timeout_s = 10);
  SoupSession* session() { return session_; }
  GMainContext* context() { return context_; }

 private:
  GMainContext* context_;
  SoupSession* session_;
};

// The sign-in frontend API as the page's client library uses it.
class SigninClient {
 public:
  SigninClient(Client& http, const TestServer& server) : http_(http), server_(server) {}
  Response call(const std::string& method, const std::string& path,
                const json& body = json::object());
  std::string client_token;  // remembered from "authorization" answers
 private:
  Client& http_;
  const TestServer& server_;
};

// Signs a new member up (e-mail code) and answers {user_id, session_id}.
struct Member {
  std::string email, password, user_id, session_id;
};
Member sign_up(SigninClient& signin, TestServer& server, const std::string& email,
               const std::string& password = "luz-del-amanecer-7");
std::string session_token(SigninClient& signin, const std::string& session_id);

// A token shaped like a session token with this header and a signature of the right length
// that nothing signed: for inputs that must be refused before any signature check.
std::string unsigned_token(const json& header);

// POSTs a user-action envelope with the public key headers.
Response user_action(Client& http, const TestServer& server, const std::string& token,
                     const std::string& action, const json& params = json::object());
std::map<std::string, std::string> key_headers();

// A running server with one signed-up member, Ana, and her session token.
class MemberTest : public ::testing::Test {
 protected:
  explicit MemberTest(ServerOptions options = {}) : server(std::move(options)) {}

  TestServer server;
  Client http;
  SigninClient signin{http, server};
  Member ana = sign_up(signin, server, "ana@example.com");
  std::string token = session_token(signin, ana.session_id);

  // A user action that must answer 200, as the member whose token is `as` (Ana when empty).
  json act(const std::string& action, const json& params = json::object(),
           const std::string& as = {}) {
    Response r = user_action(http, server, as.empty() ? token : as, action, params);
    EXPECT_EQ(r.status, 200) << action << " -> " << r.body;
    return r.json_body();
  }
};

class WsClient {
 public:
  WsClient(Client& http, const std::string& url);
  ~WsClient();
  bool open() const {
    return conn_ && soup_websocket_connection_get_state(conn_) == SOUP_WEBSOCKET_STATE_OPEN;
  }
  int handshake_status() const { return handshake_status_; }
  void send(const json& frame);
  void send_text(const std::string& text);
  void send_binary(const std::string& bytes);
  // Next frame (in order), waiting up to `timeout_s`.
  std::optional<json> next(double timeout_s = 5);
  // Waits for the phx_reply with this ref, keeping other frames queued.
  std::optional<json> reply_to(const std::string& ref, double timeout_s = 5);
  bool wait_closed(double timeout_s);
  std::deque<json> frames;

 private:
  Client& http_;
  SoupWebsocketConnection* conn_ = nullptr;
  int handshake_status_ = 0;
  bool closed_ = false;
};

}  // namespace talmeris::test
