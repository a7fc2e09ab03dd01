// HTTP plumbing shared by the three roles on top of libsoup's SoupServer: request views,
// route tables, JSON/file answers, paused (asynchronous) and chunked streaming answers, body
// limits.
#pragma once
#include <libsoup/soup.h>

#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

// --- route tables ----------------------------------------------------------------------------

// What a route's path captured: its "*" segments in order, or what follows its prefix.
using RouteParams = std::vector<std::string>;

// A route's path: exact segments ("/v1/client/sign_ins/*", where "*" is any one segment, empty
// included) or a prefix ("/rest/v1/"). With slash_too, "/v1/client/" is "/v1/client" as well.
class PathPattern {
 public:
  static PathPattern exact(std::string_view pattern, bool slash_too = false);
  static PathPattern prefix(std::string_view prefix);
  bool matches(std::string_view path, RouteParams& params) const;
  // Exact paths beat prefixes, longer prefixes beat shorter ones.
  size_t rank() const;
  bool operator==(const PathPattern& other) const {
    return is_prefix_ == other.is_prefix_ && slash_too_ == other.slash_too_ && text_ == other.text_;
  }

 private:
  bool is_prefix_ = false;
  bool slash_too_ = false;
  std::string text_;
  std::vector<std::string> segments_;
};

// Finds the route of a method and path: the best-ranked pattern that matches, then the first of
// that pattern's routes that takes the method (no methods: any).
class RouteIndex {
 public:
  void add(std::vector<std::string> methods, PathPattern path);

  enum class Outcome { Found, WrongMethod, Unknown };
  struct Lookup {
    Outcome outcome = Outcome::Unknown;
    size_t route = 0;  // the route taken, or (WrongMethod) the first route of the path
    RouteParams params;
  };
  Lookup find(std::string_view method, std::string_view path) const;

 private:
  struct Entry {
    std::vector<std::string> methods;
    PathPattern path;
  };
  std::vector<Entry> entries_;
};

// A role's routes in one table, each with the precondition it shares with its neighbours (origin
// and CORS, the public key). `Call` is what handlers act on (the request, or a role's own call).
template <typename Call>
class RouteTable {
 public:
  using Handler = std::function<void(Call&, const RouteParams&)>;
  // Runs once the path is known to the table, before its method is checked; false when it has
  // answered the request itself (a refused origin or key, a preflight).
  using Guard = std::function<bool(Call&, const RouteParams&)>;

  struct Route {
    std::vector<std::string> methods;
    PathPattern path;
    Handler handler;
    Guard guard = {};
    Handler wrong_method = {};  // this route's own answer to another method
  };
  struct Fallbacks {
    Handler not_found;
    Handler wrong_method = {};      // for routes without their own
    Guard unknown_path_guard = {};  // the precondition unknown paths still pass first
  };

  explicit RouteTable(Fallbacks fallbacks) : fallbacks_(std::move(fallbacks)) {}

  RouteTable& add(Route route) {
    index_.add(route.methods, route.path);
    routes_.push_back(std::move(route));
    return *this;
  }

  void dispatch(Call& call, std::string_view method, std::string_view path) const {
    RouteIndex::Lookup hit = index_.find(method, path);
    if (hit.outcome == RouteIndex::Outcome::Unknown) {
      const Guard& guard = fallbacks_.unknown_path_guard;
      if (!guard || guard(call, hit.params)) fallbacks_.not_found(call, hit.params);
      return;
    }
    const Route& route = routes_[hit.route];
    if (route.guard && !route.guard(call, hit.params)) return;
    if (hit.outcome == RouteIndex::Outcome::Found) return route.handler(call, hit.params);
    const Handler& refuse = route.wrong_method ? route.wrong_method : fallbacks_.wrong_method;
    refuse(call, hit.params);
  }

 private:
  RouteIndex index_;
  std::vector<Route> routes_;
  Fallbacks fallbacks_;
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
