/*
 * Holds what the features register and the rules for using it. Static Registrar objects collect
 * install functions before main; with_all_features() then runs them on a fresh Registry, whose
 * maps the gateway searches by name. The file also ties a request to a member, through a session
 * token and the live-session check, for both function calls and procedures. The params readers at
 * the end turn JSON into typed values and throw a 400 ServiceError when one does not fit.
 */
#include "gateway/registry.h"

#include <cmath>
#include <regex>

#include "app.h"
#include "core/util.h"
#include "gateway/profiles.h"

namespace talmeris {

// The code doubles as the message, and the true flag is what lets a catcher tell a refusal from an
// error.
void refuse(const std::string& code, json extra) {
  throw ServiceError(200, code, code, std::move(extra), true);
}
void fail(int status, const std::string& code, const std::string& message) {
  throw ServiceError(status, code, message, json::object(), false);
}
void bad_params(const std::string& message) { fail(400, "invalid_params", message); }

// Two checks in order: the token itself, then the session it names. A token that is still valid on
// paper is refused once its session has ended.
std::optional<Member> session_member(App& app, std::string_view token, int64_t now_ms,
                                     std::string* why) {
  // The token check is given the time in seconds, the session check below in milliseconds.
  auto claims = app.keys().verify_session_token(token, app.issuer(), now_ms / 1000, why);
  if (!claims) return std::nullopt;
  // An active session also means the member still exists (sessions go with their member).
  if (!app.live_sessions().active(claims->session_id, claims->user_id, now_ms)) {
    if (why) *why = "the session has ended";
    return std::nullopt;
  }
  return Member{claims->user_id, claims->session_id};
}

std::string ActionContext::profile_id() { return ensure_profile_for(db, member.user_id, now_ms); }

FunctionCall::FunctionCall(App& app, const Request& request, json body)
    : app(app), request(request), body(std::move(body)), now_ms(talmeris::now_ms()) {}

// Verifies the token on the first call and keeps the member, so later calls are cheap and return
// the same reference, valid while this call object lives. A failed check stores nothing and
// throws.
const Member& FunctionCall::member() {
  if (member_) return *member_;
  if (!body.contains("token") || !body["token"].is_string() ||
      body["token"].get_ref<const std::string&>().empty())
    fail(401, "missing_token", "the body carries no session token");
  std::string why;
  member_ = session_member(app, body["token"].get<std::string>(), now_ms, &why);
  if (!member_) fail(401, "invalid_token", "session token refused: " + why);
  return *member_;
}

void FunctionCall::answer(int status, const json& b) {
  // The first answer wins. After defer() the message is answered through the Reply, so this call
  // must not write to it.
  if (answered_ || deferred_) return;
  answered_ = true;
  reply_json(request.msg, status, b);
}

std::shared_ptr<Reply> FunctionCall::defer() {
  deferred_ = true;
  return Reply::pause(request.msg);
}

// --- registry -------------------------------------------------------------------------------

namespace {
// A static inside a function is built on first use. Registrars run during static initialisation,
// whose order between source files is not fixed, so a plain global might not exist yet.
std::vector<std::pair<const char*, void (*)(Registry&)>>& registrars() {
  static std::vector<std::pair<const char*, void (*)(Registry&)>> all;
  return all;
}
const std::regex& name_pattern() {
  // One letter and up to 79 more characters, so a name is at most 80 long.
  static const std::regex p(R"(^[a-z][a-z0-9_\-]{0,79}$)");
  return p;
}
}  // namespace

Registrar::Registrar(const char* feature, void (*install)(Registry&)) {
  registrars().emplace_back(feature, install);
}

Registry Registry::with_all_features() {
  Registry reg;
  // Sorts a copy by feature name, so the install order, and with it the order of home-state
  // fields, does not depend on link order.
  auto all = registrars();
  std::sort(all.begin(), all.end(),
            [](const auto& a, const auto& b) { return std::string(a.first) < b.first; });
  for (auto& [feature, install] : all) install(reg);
  return reg;
}

// Call before storing: it throws on a bad or repeated name and changes nothing. Names are unique
// within a kind only, so an action and a function may share one.
void Registry::claim(const std::string& kind, const std::string& name) {
  if (!std::regex_match(name, name_pattern()))
    throw std::logic_error(kind + " name not allowed: " + name);
  bool taken = (kind == "action" && actions_.count(name)) ||
               (kind == "function" && functions_.count(name)) ||
               (kind == "rpc" && rpcs_.count(name)) || (kind == "table" && tables_.count(name));
  if (taken) throw std::logic_error(kind + " registered twice: " + name);
}

void Registry::read_action(const std::string& name, ActionFn fn) {
  claim("action", name);
  actions_[name] = {std::move(fn), false};
}
void Registry::write_action(const std::string& name, ActionFn fn) {
  claim("action", name);
  actions_[name] = {std::move(fn), true};
}
void Registry::function(const std::string& name, FunctionFn fn, FunctionOptions options) {
  claim("function", name);
  functions_[name] = {std::move(fn), options};
}
void Registry::rpc(const std::string& name, RpcFn fn, bool writes) {
  claim("rpc", name);
  rpcs_[name] = Rpc{std::move(fn), writes, false, std::nullopt};
}
void Registry::member_rpc(const std::string& name, RpcFn fn, bool writes,
                          std::optional<json> unknown_member) {
  claim("rpc", name);
  rpcs_[name] = {std::move(fn), writes, true, std::move(unknown_member)};
}

// Decides whether the caller may run a procedure for the member named in the body. One that names
// no member runs directly, with ctx.member left empty.
json Registry::Rpc::run(RpcContext& ctx, const json& body) const {
  if (!names_member) return fn(ctx, body);
  std::string named = params::text(body, kMemberParam, 64);
  std::string bearer = ctx.request.header("Authorization").value_or("");
  // "Bearer abc" becomes "abc"; another scheme or a missing header becomes an empty token, which
  // then has to pass as a session token.
  bearer = starts_with(bearer, "Bearer ") ? trim(bearer.substr(7)) : "";
  std::optional<Member> caller;
  // The public key is no session token, so it skips verification and leaves `caller` empty, to be
  // handled below as someone other than the member.
  if (!constant_time_equal(bearer, ctx.app.settings().anon_key)) {
    std::string why;
    caller = session_member(ctx.app, bearer, ctx.now_ms, &why);
    // A token that is no longer good is said so, so the caller fetches a fresh one.
    if (!caller) fail(401, "invalid_token", "session token refused: " + why);
  }
  // The public key and another member's token get the same answer, so the reply does not show
  // whether the named member exists.
  if (!caller || caller->user_id != named) {
    if (unknown_member) return *unknown_member;
    fail(404, "not_found", "no such member");
  }
  // Set only after the match, so a handler can take ctx.member as the verified caller.
  ctx.member = named;
  return fn(ctx, body);
}

void Registry::table(TableSpec spec) {
  claim("table", spec.name);
  static const std::regex ident(R"(^[a-z][a-z0-9_]{0,62}$)");
  for (auto& [col, kind] : spec.columns)
    if (!std::regex_match(col, ident)) throw std::logic_error("column name not allowed: " + col);
  // The key is read from spec.name before the assignment moves the contents out.
  tables_[spec.name] = std::move(spec);
}
void Registry::home_state(HomeStateFn fn) { home_.push_back(std::move(fn)); }

void Registry::member_channel(const std::string& prefix) {
  if (prefix.empty() || channels_.count(prefix))
    throw std::logic_error("channel prefix not allowed: " + prefix);
  // No check function is stored; may_join() compares the user id itself for these channels.
  channels_[prefix] = {true, nullptr};
}
void Registry::channel(const std::string& prefix, ChannelCheck may_join) {
  // An empty check is refused at registration, as calling an empty std::function would throw when
  // a member tries to join.
  if (prefix.empty() || channels_.count(prefix) || !may_join)
    throw std::logic_error("channel prefix not allowed: " + prefix);
  channels_[prefix] = {false, std::move(may_join)};
}

// Picks the longest matching prefix and applies its rule to what follows. With "a:" and "a:b:"
// registered, "a:b:7" falls to "a:b:" and the rest is "7".
bool Registry::may_join(Db& db, const std::string& channel,
                        const std::optional<Member>& member) const {
  const std::pair<const std::string, Channel>* rule = nullptr;
  for (auto& entry : channels_)
    if (starts_with(channel, entry.first) &&
        (!rule || entry.first.size() > rule->first.size()))
      rule = &entry;
  // The order matters: a channel without a rule is open even with no member, while one with a rule
  // needs a member before its check runs.
  if (!rule) return true;
  if (!member) return false;
  std::string rest = channel.substr(rule->first.size());
  if (rule->second.names_member) return rest == member->user_id;
  return rule->second.check(db, member->user_id, rest);
}

// Null means not registered. The pointer leads into the map, so it is valid only while this
// Registry lives and the entry stays.
const Registry::Action* Registry::find_action(const std::string& name) const {
  auto it = actions_.find(name);
  return it == actions_.end() ? nullptr : &it->second;
}
const Registry::Function* Registry::find_function(const std::string& name) const {
  auto it = functions_.find(name);
  return it == functions_.end() ? nullptr : &it->second;
}
const Registry::Rpc* Registry::find_rpc(const std::string& name) const {
  auto it = rpcs_.find(name);
  return it == rpcs_.end() ? nullptr : &it->second;
}
const TableSpec* Registry::find_table(const std::string& name) const {
  auto it = tables_.find(name);
  return it == tables_.end() ? nullptr : &it->second;
}
// The map is ordered, so the names come out sorted; the lists below do the same.
std::vector<std::string> Registry::action_names() const {
  std::vector<std::string> out;
  for (auto& [name, a] : actions_) out.push_back(name);
  return out;
}
std::vector<std::string> Registry::function_names() const {
  std::vector<std::string> out;
  for (auto& [name, f] : functions_) out.push_back(name);
  return out;
}
std::vector<std::string> Registry::member_channel_prefixes() const {
  std::vector<std::string> out;
  for (auto& [prefix, c] : channels_)
    if (c.names_member) out.push_back(prefix);
  return out;
}
std::vector<std::string> Registry::feature_channel_prefixes() const {
  std::vector<std::string> out;
  for (auto& [prefix, c] : channels_)
    if (!c.names_member) out.push_back(prefix);
  return out;
}
std::vector<std::string> Registry::member_rpc_names() const {
  std::vector<std::string> out;
  for (auto& [name, r] : rpcs_)
    if (r.names_member) out.push_back(name);
  return out;
}

// --- params ---------------------------------------------------------------------------------

namespace params {
namespace {
// An explicit null counts as missing, so optional readers return nullopt for both and required
// ones refuse both.
const json* find(const json& p, const char* key) {
  auto it = p.find(key);
  if (it == p.end() || it->is_null()) return nullptr;
  return &*it;
}
[[noreturn]] void wrong(const char* key, const char* what) {
  bad_params(std::string(key) + " must be " + what);
}
}  // namespace

std::string text(const json& p, const char* key, size_t max_len, bool allow_empty) {
  auto v = opt_text(p, key, max_len);
  if (!v) wrong(key, "a string");
  // Trimming is only for the test: "  " is refused, but " a " is returned with its spaces.
  if (!allow_empty && trim(*v).empty()) wrong(key, "a non-empty string");
  return *v;
}
std::optional<std::string> opt_text(const json& p, const char* key, size_t max_len) {
  const json* v = find(p, key);
  if (!v) return std::nullopt;
  if (!v->is_string()) wrong(key, "a string");
  // The limit counts bytes, not characters; in UTF-8 an accented letter takes two.
  if (v->get_ref<const std::string&>().size() > max_len)
    wrong(key, ("at most " + std::to_string(max_len) + " bytes").c_str());
  return v->get<std::string>();
}
int64_t integer(const json& p, const char* key, int64_t min, int64_t max) {
  auto v = opt_integer(p, key, min, max);
  if (!v) wrong(key, "an integer");
  return *v;
}
// Accepts whole numbers however they are written: 3 and 3.0 both give 3, while 2.5 and "3" are
// refused. The caller's min and max are inclusive and tested last, on the converted value.
std::optional<int64_t> opt_integer(const json& p, const char* key, int64_t min, int64_t max) {
  const json* v = find(p, key);
  if (!v) return std::nullopt;
  // Range first: converting a number outside int64 (2^63 and up) is undefined, not a refusal.
  constexpr double kTwo63 = 9223372036854775808.0;
  int64_t n;
  if (v->is_number_unsigned()) {
    // The parser stores non-negative integers as unsigned, so values above INT64_MAX must be
    // stopped before the cast.
    if (v->get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)) wrong(key, "an integer in range");
    n = static_cast<int64_t>(v->get<uint64_t>());
  } else if (v->is_number_integer()) {
    n = v->get<int64_t>();
  } else if (v->is_number_float()) {
    double d = v->get<double>();
    // -2^63 fits in int64 but 2^63 does not, hence >= on one side and < on the other. The negated
    // form also catches NaN, which fails every comparison.
    if (!(d >= -kTwo63 && d < kTwo63) || d != std::trunc(d)) wrong(key, "an integer");
    n = static_cast<int64_t>(d);
  } else {
    wrong(key, "an integer");
  }
  if (n < min || n > max)
    wrong(key, ("between " + std::to_string(min) + " and " + std::to_string(max)).c_str());
  return n;
}
bool boolean(const json& p, const char* key) {
  auto v = opt_boolean(p, key);
  if (!v) wrong(key, "true or false");
  return *v;
}
std::optional<bool> opt_boolean(const json& p, const char* key) {
  const json* v = find(p, key);
  if (!v) return std::nullopt;
  if (!v->is_boolean()) wrong(key, "true or false");
  return v->get<bool>();
}
double number(const json& p, const char* key, double min, double max) {
  const json* v = find(p, key);
  if (!v || !v->is_number()) wrong(key, "a number");
  double d = v->get<double>();
  // Written as a negation so that NaN is refused as well.
  if (!(d >= min && d <= max)) wrong(key, "a number in range");
  return d;
}
// Returns a reference into p, without a copy, so p must outlive its use; object() does the same.
const json& array(const json& p, const char* key, size_t max_items) {
  const json* v = find(p, key);
  if (!v || !v->is_array()) wrong(key, "an array");
  if (v->size() > max_items) wrong(key, "a shorter array");
  return *v;
}
const json& object(const json& p, const char* key) {
  const json* v = find(p, key);
  if (!v || !v->is_object()) wrong(key, "an object");
  return *v;
}
}  // namespace params

}  // namespace talmeris
