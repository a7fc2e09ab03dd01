// HTTP plumbing shared by the three roles on top of libsoup's SoupServer: request views,
// JSON/file answers, paused (asynchronous) and chunked streaming answers, body limits.
#pragma once
#include <libsoup/soup.h>

#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace talmeris {

using json = nlohmann::json;

struct Request {
  SoupServerMessage* msg = nullptr;
  std::string method;
  std::string path;  // decoded, as libsoup normalised it
  std::map<std::string, std::string> query;
  std::string raw_query;

  static Request from(SoupServerMessage* msg, GHashTable* query);
  std::string_view body() const;
  std::optional<std::string> header(const char* name) const;
  std::string query_value(const std::string& key) const;
};

void set_header(SoupServerMessage* msg, const char* name, const std::string& value);
void reply_json(SoupServerMessage* msg, int status, const json& body);
void reply_text(SoupServerMessage* msg, int status, const char* content_type, std::string body);
void reply_empty(SoupServerMessage* msg, int status);

// Serves a file (GET/HEAD) with single byte ranges, ETag and the given cache policy.
// Answers false when the file is missing or unreadable (nothing is written then).
bool reply_file(SoupServerMessage* msg, const std::string& path, const std::string& cache_control);
std::string content_type_for(const std::string& path);
// The regular file `rel` under `root`, only when it stays inside root (symbolic links included).
std::optional<std::string> resolve_inside_root(const std::string& root, const std::string& rel);

// A request answered later (after work on another thread) or streamed in chunks. Holds a
// reference on the message; `closed()` turns true when the peer went away.
class Reply : public std::enable_shared_from_this<Reply> {
 public:
  static std::shared_ptr<Reply> pause(SoupServerMessage* msg);
  ~Reply();
  void json_answer(int status, const json& body);
  void start_stream(int status, const std::string& content_type);
  void write(std::string_view chunk);
  void finish();
  bool closed() const { return closed_; }
  SoupServerMessage* message() const { return msg_; }

 private:
  explicit Reply(SoupServerMessage* msg);
  static void on_finished(SoupServerMessage* msg, gpointer self);
  SoupServerMessage* msg_;
  gulong finished_handler_ = 0;
  bool closed_ = false;
  bool streaming_ = false;
  bool done_ = false;
};

// Installs an early handler that refuses oversized request bodies before reading them
// (Content-Length) or while reading them (chunked). `limit_for(path)` gives the limit and
// `refuse(msg)` writes the role's own 413 answer.
void install_body_limit(SoupServer* server, std::function<size_t(const std::string&)> limit_for,
                        std::function<void(SoupServerMessage*)> refuse);
// True when a chunked body went over the limit (the handler must then refuse it).
bool body_over_limit(SoupServerMessage* msg);

// Whole-request parsing of a JSON object body; nullopt when absent, malformed or nested
// deeper than 64 levels (deep nesting would exhaust the stack of recursive consumers).
std::optional<json> parse_json_object(std::string_view body);
// Any JSON value with the same depth limit; a discarded value when it does not parse.
json parse_json_limited(std::string_view text, int max_depth = 64);

}  // namespace talmeris
