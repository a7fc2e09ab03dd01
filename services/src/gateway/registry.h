// The extension point of the database service. Each feature registers its user actions,
// server functions, stored procedures, readable tables and home-state fields from its own
// file services/actions/<feature>.cpp:
//
//   TALMERIS_ACTIONS(streaks) {
//     reg.read_action("get_my_rachas", [](ActionContext& ctx, const json& p) { ... });
//     reg.write_action("create_racha", [](ActionContext& ctx, const json& p) { ... });
//   }
//
// Actions run inside a transaction (writes: BEGIN IMMEDIATE) that commits when the handler
// returns and rolls back when it throws, so a refused or failed write leaves nothing behind.
#pragma once
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/db.h"
#include "core/http.h"

namespace talmeris {

using json = nlohmann::json;
class App;

// A refusal or a client error raised by a handler. refuse() answers 200 {ok:false, error};
// fail() answers `status` with {ok:false, error, message}.
struct ServiceError : std::runtime_error {
  int status;
  std::string code;
  json extra;
  bool refusal;
  ServiceError(int status, std::string code, const std::string& message, json extra, bool refusal)
      : std::runtime_error(message),
        status(status),
        code(std::move(code)),
        extra(std::move(extra)),
        refusal(refusal) {}
};
[[noreturn]] void refuse(const std::string& code, json extra = json::object());
[[noreturn]] void fail(int status, const std::string& code, const std::string& message);
[[noreturn]] void bad_params(const std::string& message);

struct Member {
  std::string user_id;  // the sign-in service's user id
  std::string session_id;
};

// The member of a session token: signature, issuer and expiry, and a session that is still
// active (an ended session's tokens stop at once, not when they expire). nullopt with the
// reason in `why` otherwise.
std::optional<Member> session_member(App& app, std::string_view token, int64_t now_ms,
                                     std::string* why = nullptr);

struct ActionContext {
  App& app;
  Db& db;
  const Member& member;
  int64_t now_ms;
  // The member's profile id, creating the profile from the sign-in record when missing.
  std::string profile_id();
};

using ActionFn = std::function<json(ActionContext&, const json& params)>;
using HomeStateFn = std::function<void(ActionContext&, json& state)>;

struct RpcContext {
  App& app;
  Db& db;
  int64_t now_ms;
  const Request& request;
  // For a procedure that names a member: that member, who is the caller.
  std::string member;
};
// Answering nullptr means "no content" (204).
using RpcFn = std::function<json(RpcContext&, const json& body)>;

// A server function call. Answer with answer(), or take defer() to answer later or stream.
class FunctionCall {
 public:
  FunctionCall(App& app, const Request& request, json body);
  App& app;
  const Request& request;
  json body;
  int64_t now_ms;
  // The member named by body.token; throws a 401 ServiceError when missing or invalid.
  const Member& member();
  void answer(int status, const json& body);
  std::shared_ptr<Reply> defer();
  bool answered() const { return answered_ || deferred_; }

 private:
  std::optional<Member> member_;
  bool answered_ = false;
  bool deferred_ = false;
};
using FunctionFn = std::function<void(FunctionCall&)>;

struct FunctionOptions {
  size_t max_body = 1 << 20;
  // Some callers send Content-Type alone (no public key); the body token still identifies them.
  bool allow_without_key = false;
};

// Whether the member `user_id` may join the channel "<prefix><rest>" (a feature's membership).
using ChannelCheck = std::function<bool(Db& db, const std::string& user_id, const std::string& rest)>;

enum class ColumnKind { Value, Bool, Json };
struct TableSpec {
  std::string name;
  std::vector<std::pair<std::string, ColumnKind>> columns;
  std::string fixed_filter;   // trusted SQL appended to every read, e.g. "published = 1"
  std::string default_order;  // e.g. "sort_order ASC"
  int max_limit = 1000;
};

class Registry {
 public:
  void read_action(const std::string& name, ActionFn fn);
  void write_action(const std::string& name, ActionFn fn);
  void function(const std::string& name, FunctionFn fn, FunctionOptions options = {});
  // A stored procedure. One that names a member (in kMemberParam) registers with member_rpc:
  // it runs only when the caller's bearer token is a session token of that member; any other
  // caller (the public key alone, another member's token) gets `unknown_member`, what it
  // answers for a member that does not exist (nullopt: 404 not_found).
  static constexpr const char* kMemberParam = "p_clerk_user_id";
  void rpc(const std::string& name, RpcFn fn, bool writes);
  void member_rpc(const std::string& name, RpcFn fn, bool writes,
                  std::optional<json> unknown_member = std::nullopt);
  void table(TableSpec spec);
  void home_state(HomeStateFn fn);
  // Realtime channels, by name prefix (the longest registered prefix decides): a member channel
  // "<prefix><user id>" is joined only with a session token of that member; a feature's channel
  // "<prefix><rest>" only by a member its check accepts. Channels no prefix names are open to
  // the public key, as pings carry nothing but "fetch again".
  void member_channel(const std::string& prefix);
  void channel(const std::string& prefix, ChannelCheck may_join);

  struct Action {
    ActionFn fn;
    bool writes;
  };
  struct Function {
    FunctionFn fn;
    FunctionOptions options;
  };
  struct Rpc {
    RpcFn fn;
    bool writes;
    bool names_member = false;
    std::optional<json> unknown_member;
    // Runs the procedure for the request's caller (see member_rpc).
    json run(RpcContext& ctx, const json& body) const;
  };
  const Action* find_action(const std::string& name) const;
  const Function* find_function(const std::string& name) const;
  const Rpc* find_rpc(const std::string& name) const;
  const TableSpec* find_table(const std::string& name) const;
  const std::vector<HomeStateFn>& home_state_fields() const { return home_; }
  std::vector<std::string> action_names() const;
  std::vector<std::string> function_names() const;
  std::vector<std::string> member_rpc_names() const;
  std::vector<std::string> member_channel_prefixes() const;
  // The prefixes registered with channel(): a feature's membership decides who joins.
  std::vector<std::string> feature_channel_prefixes() const;
  // Whether the caller (`member`, nullopt for the public key alone) may join `channel`.
  bool may_join(Db& db, const std::string& channel, const std::optional<Member>& member) const;

  // Builds a registry from every TALMERIS_ACTIONS block linked into the program.
  static Registry with_all_features();

 private:
  void claim(const std::string& kind, const std::string& name);
  std::map<std::string, Action> actions_;
  std::map<std::string, Function> functions_;
  std::map<std::string, Rpc> rpcs_;
  std::map<std::string, TableSpec> tables_;
  std::vector<HomeStateFn> home_;
  struct Channel {
    bool names_member;
    ChannelCheck check;
  };
  std::map<std::string, Channel> channels_;  // by prefix
};

struct Registrar {
  Registrar(const char* feature, void (*install)(Registry&));
};

#define TALMERIS_ACTIONS(feature)                                                               \
  static void talmeris_register_##feature(::talmeris::Registry& reg);                           \
  static const ::talmeris::Registrar talmeris_registrar_##feature(#feature,                     \
                                                                  talmeris_register_##feature); \
  static void talmeris_register_##feature(::talmeris::Registry& reg)

// Typed reads of `p_` parameters; a wrong type or a missing required value is bad_params().
namespace params {
std::string text(const json& p, const char* key, size_t max_len = 2000, bool allow_empty = false);
std::optional<std::string> opt_text(const json& p, const char* key, size_t max_len = 2000);
int64_t integer(const json& p, const char* key, int64_t min, int64_t max);
std::optional<int64_t> opt_integer(const json& p, const char* key, int64_t min, int64_t max);
bool boolean(const json& p, const char* key);
std::optional<bool> opt_boolean(const json& p, const char* key);
double number(const json& p, const char* key, double min, double max);
const json& array(const json& p, const char* key, size_t max_items = 1000);
const json& object(const json& p, const char* key);
}  // namespace params

}  // namespace talmeris
