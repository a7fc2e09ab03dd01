// Core actions of the database service: home state, navigation records, the member record,
// profile creation and push-token removal at sign-out.
#include <glib.h>

#include <set>
#include <string_view>

#include "app.h"
#include "core/util.h"
#include "gateway/profiles.h"
#include "gateway/registry.h"

namespace talmeris {
namespace {

namespace sql {
constexpr std::string_view kProfile = R"sql(
SELECT id, clerk_user_id, email, full_name, avatar_url, is_admin FROM profiles WHERE id = ?
)sql";
constexpr std::string_view kInsertNavEvent = R"sql(
INSERT INTO nav_events (user_id, layer, sublayer, platform, created_at) VALUES (?, ?, ?, ?, ?)
)sql";
constexpr std::string_view kDeletePushToken = R"sql(
DELETE FROM push_tokens WHERE token = ? AND user_id = ?
)sql";
constexpr std::string_view kMemberEmail = R"sql(SELECT email FROM signin_users WHERE id = ?)sql";
// Fills an empty name or picture, never overwriting what the member set.
constexpr std::string_view kFillFullName = R"sql(
UPDATE profiles SET full_name = ?, updated_at = ?
WHERE id = ? AND (full_name IS NULL OR full_name = '')
)sql";
constexpr std::string_view kFillAvatar = R"sql(
UPDATE profiles SET avatar_url = ?, updated_at = ?
WHERE id = ? AND (avatar_url IS NULL OR avatar_url = '')
)sql";
}  // namespace sql

// Stored picture addresses are shown by the page, so only https addresses with a host.
bool is_https_url(const std::string& url) {
  GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!uri) return false;
  const char* host = g_uri_get_host(uri);
  bool ok = g_strcmp0(g_uri_get_scheme(uri), "https") == 0 && host && *host;
  g_uri_unref(uri);
  return ok;
}

json profile_json(Db& db, const std::string& profile_id) {
  auto p = db.one(sql::kProfile, profile_id);
  json out = *p;
  out["is_admin"] = out["is_admin"].get<int64_t>() != 0;
  return out;
}

}  // namespace

TALMERIS_ACTIONS(core) {
  // Fields other features add (unread messages, ritual streak, ...) come from their
  // reg.home_state() contributions; the photon totals are the shared ledger's.
  reg.read_action("get_home_state", [](ActionContext& ctx, const json&) {
    json state = {
        {"unread", 0},
        {"ritual",
         {{"total_fotones", photon_total(ctx.db, ctx.member.user_id)},
          {"today_fotones", photon_today(ctx.db, ctx.member.user_id, practice_day(ctx.now_ms))}}}};
    for (auto& field : ctx.app.registry().home_state_fields()) field(ctx, state);
    return state;
  });

  reg.write_action("record_nav_event", [](ActionContext& ctx, const json& p) {
    static const std::set<std::string> platforms = {"web-escritorio", "web-movil", "android",
                                                    "ios"};
    std::string layer = params::text(p, "p_layer", 64);
    auto sublayer = params::opt_text(p, "p_sublayer", 64);
    std::string platform = params::text(p, "p_platform", 32);
    if (!platforms.count(platform))
      bad_params("p_platform must be web-escritorio, web-movil, android or ios");
    ctx.db.exec(sql::kInsertNavEvent, ctx.member.user_id, layer, sublayer, platform, ctx.now_ms);
    return json{{"ok", true}};
  });

  reg.write_action("unregister_push_token", [](ActionContext& ctx, const json& p) {
    std::string token = params::text(p, "p_token", 1024);
    int64_t removed = ctx.db.exec(sql::kDeletePushToken, token, ctx.member.user_id);
    return json{{"ok", true}, {"removed", removed}};
  });

  reg.function("me", [](FunctionCall& call) {
    const Member& member = call.member();
    Db& db = call.app.db();
    Transaction tx(db, true);
    std::string id = ensure_profile_for(db, member.user_id, call.now_ms);
    json profile = profile_json(db, id);
    tx.commit();
    call.answer(200, profile);
  });

  // Each member's own doorbells: their notes and their direct messages.
  reg.member_channel("nota-user-");
  reg.member_channel("dm-user-");

  // Called with the member's own session token; it fills empty name and picture fields without
  // overwriting what the member set, and only when the address given is the member's.
  reg.member_rpc(
      "ensure_profile",
      [](RpcContext& ctx, const json& p) {
        std::string email = params::text(p, "p_email", 254);
        auto full_name = params::opt_text(p, "p_full_name", 200);
        auto avatar = params::opt_text(p, "p_avatar_url", 2048);
        if (avatar && !avatar->empty() && !is_https_url(*avatar))
          bad_params("p_avatar_url must be an https address");
        auto member = ctx.db.one(sql::kMemberEmail, ctx.member);
        if (normalize_email(email) != (*member)["email"])
          fail(403, "email_mismatch", "p_email is not this member's address");
        std::string id = ensure_profile_for(ctx.db, ctx.member, ctx.now_ms);
        if (full_name && !trim(*full_name).empty())
          ctx.db.exec(sql::kFillFullName, trim(*full_name), ctx.now_ms, id);
        if (avatar && !avatar->empty()) ctx.db.exec(sql::kFillAvatar, *avatar, ctx.now_ms, id);
        return profile_json(ctx.db, id);
      },
      true);
}

}  // namespace talmeris
