// Coherence journal: list, save and delete notes.
//
// Rules:
// - a note's title, body and version are shared by its participants; folder (`tag`), pin and
//   favourite belong to each participant, so sharing a note only adds participant rows;
// - every save raises the version by one; a save whose `p_base_version` is older than the
//   stored version changes nothing and answers `{conflict: true, nota}` with the stored note;
// - a title over 200 characters, a folder name over 40 or a body over 256 KiB is refused with
//   its code and nothing is stored;
// - a member reads, saves and deletes only notes they take part in: every statement is bound
//   to the caller's id from the session token, and any other id answers `not_found`;
// - a save without `p_base_version` (the page's second try after a save that got no answer) is
//   taken only from the member who made the note's last save; from anyone else it answers the
//   conflict, so another member's newer text is merged rather than silently overwritten;
// - deleting removes the note for everyone when the owner asks, otherwise the caller leaves it;
// - names of members come from `crew_names`, never their e-mail addresses;
// - a save rings the other participants' journal doorbells `{t: "nota"}`, a delete or a leave
//   `{t: "gone"}` (a member's channel hears only that member, so the server rings it); a delete
//   also rings the members still invited to it (empty payload: their invitation is gone);
// - bodies are stored as sent: the page sanitises every body it shows or sends.
#include "journal.h"

#include <glib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app.h"
#include "core/iso_time.h"
#include "core/util.h"
#include "gateway/registry.h"

namespace talmeris::journal {
namespace {

constexpr size_t kTitleMax = 200;          // characters (code points)
constexpr size_t kTagMax = 40;             // characters
constexpr size_t kBodyMax = 256 * 1024;    // bytes
constexpr size_t kBodyReadMax = 1u << 20;  // the request limit; larger is a parameter error

namespace sql {
// The caller's notes (newest first; shared ones only when ?3), or the one note ?2: the shared
// note, the caller's own marks, and the names of its owner and last editor.
constexpr std::string_view kNotesFor = R"sql(
SELECT n.id, n.title, n.body, p.tag, p.pinned, p.favorite, n.version, n.created_at,
       n.updated_at, n.user_id = p.user_id,
       (SELECT COUNT(*) FROM nota_participants q WHERE q.nota_id = n.id),
       ow.alias, n.last_editor_id, ed.alias
FROM notas n JOIN nota_participants p ON p.nota_id = n.id AND p.user_id = ?1
LEFT JOIN crew_names ow ON ow.user_id = n.user_id
LEFT JOIN crew_names ed ON ed.user_id = n.last_editor_id
WHERE CASE WHEN ?2 IS NULL THEN ?3 OR n.user_id = p.user_id ELSE n.id = ?2 END
ORDER BY n.updated_at DESC, n.id
)sql";
// Everyone taking part, the owner first.
constexpr std::string_view kMembers = R"sql(
SELECT p.user_id, c.alias, c.avatar
FROM nota_participants p JOIN notas n ON n.id = p.nota_id
LEFT JOIN crew_names c ON c.user_id = p.user_id
WHERE p.nota_id = ?
ORDER BY p.user_id = n.user_id DESC, p.joined_at, p.user_id
)sql";
constexpr std::string_view kOtherParticipants = R"sql(
SELECT user_id FROM nota_participants WHERE nota_id = ? AND user_id <> ? ORDER BY joined_at
)sql";
constexpr std::string_view kInvitesFor = R"sql(
SELECT i.id, n.title, c.alias, c.avatar
FROM nota_invites i JOIN notas n ON n.id = i.nota_id
LEFT JOIN crew_names c ON c.user_id = i.inviter_id
WHERE i.invitee_id = ?
ORDER BY i.created_at DESC, i.id
)sql";
constexpr std::string_view kInsertNote = R"sql(
INSERT INTO notas (id, user_id, title, body, version, last_editor_id, created_at, updated_at)
VALUES (?, ?, ?, ?, 1, ?, ?, ?)
)sql";
constexpr std::string_view kInsertParticipant = R"sql(
INSERT INTO nota_participants (nota_id, user_id, tag, pinned, favorite, joined_at)
VALUES (?, ?, ?, ?, ?, ?)
)sql";
constexpr std::string_view kSaveNote = R"sql(
UPDATE notas SET title = ?, body = ?, version = version + 1, last_editor_id = ?, updated_at = ?
WHERE id = ?
)sql";
constexpr std::string_view kSaveMarks = R"sql(
UPDATE nota_participants SET tag = ?, pinned = ?, favorite = ? WHERE nota_id = ? AND user_id = ?
)sql";
constexpr std::string_view kDeleteOwnNote = R"sql(
DELETE FROM notas WHERE id = ? AND user_id = ?
)sql";
constexpr std::string_view kLeaveNote = R"sql(
DELETE FROM nota_participants WHERE nota_id = ? AND user_id = ?
)sql";
constexpr std::string_view kInvitees = R"sql(
SELECT invitee_id FROM nota_invites WHERE nota_id = ?
)sql";
}  // namespace sql

struct Note {
  std::string id, title, body, tag;
  bool pinned, favorite;
  int64_t version, created_at, updated_at;
  bool is_owner;
  int64_t people;
  std::optional<std::string> owner_alias, last_editor_id, last_editor_alias;
};

Note read_note(Stmt& st) {
  return Note{st.text(0),     st.text(1),      st.text(2),      st.text(3),     st.i64(4) != 0,
              st.i64(5) != 0, st.i64(6),       st.i64(7),       st.i64(8),      st.i64(9) != 0,
              st.i64(10),     st.opt_text(11), st.opt_text(12), st.opt_text(13)};
}

std::optional<Note> find_for(Db& db, const std::string& id, const std::string& user_id) {
  auto st = db.prepare(sql::kNotesFor);
  st.bind_all(user_id, id, true);
  if (!st.step()) return std::nullopt;
  return read_note(st);
}

json or_null(const std::optional<std::string>& s) { return s ? json(*s) : json(nullptr); }

// Alone in a note, its members are empty and the names stay null.
json to_json(Db& db, const Note& n, const std::string& me) {
  bool shared = n.people > 1;
  json members = json::array();
  if (shared) {
    auto st = db.prepare(sql::kMembers);
    st.bind_all(n.id);
    while (st.step())
      members.push_back({{"id", st.text(0)},
                         {"alias", or_null(st.opt_text(1))},
                         {"avatar", or_null(st.opt_text(2))},
                         {"is_me", st.text(0) == me}});
  }
  return {{"id", n.id},
          {"title", n.title},
          {"body", n.body},
          {"tag", n.tag},
          {"pinned", n.pinned},
          {"favorite", n.favorite},
          {"version", n.version},
          {"created_at", iso_from_ms(n.created_at)},
          {"updated_at", iso_from_ms(n.updated_at)},
          {"is_owner", n.is_owner},
          {"owner_alias", shared && !n.is_owner ? or_null(n.owner_alias) : json(nullptr)},
          {"shared", shared},
          {"members", std::move(members)},
          {"last_editor_id", shared ? or_null(n.last_editor_id) : json(nullptr)},
          {"last_editor_alias", shared ? or_null(n.last_editor_alias) : json(nullptr)}};
}

}  // namespace

std::optional<json> note_json(Db& db, const std::string& id, const std::string& member) {
  auto n = find_for(db, id, member);
  if (!n) return std::nullopt;
  return to_json(db, *n, member);
}

json other_participants(Db& db, const std::string& id, const std::string& member) {
  json ids = json::array();
  auto st = db.prepare(sql::kOtherParticipants);
  st.bind_all(id, member);
  while (st.step()) ids.push_back(st.text(0));
  return ids;
}

void recheck_listeners(App& app, const std::string& id) {
  app.recheck(std::string(kNoteChannel) + id);
}

void ring(App& app, const json& ids, const json& payload) {
  for (const auto& id : ids.is_array() ? ids : json::array({ids}))
    app.ring("nota-user-" + id.get<std::string>(), "ping", payload);
}

json invites_for(Db& db, const std::string& member) {
  json out = json::array();
  auto st = db.prepare(sql::kInvitesFor);
  st.bind_all(member);
  while (st.step())
    out.push_back({{"invite_id", st.text(0)},
                   {"title", st.text(1)},
                   {"inviter_alias", or_null(st.opt_text(2))},
                   {"inviter_avatar", or_null(st.opt_text(3))}});
  return out;
}

namespace {

size_t char_count(const std::string& s) {
  return static_cast<size_t>(g_utf8_strlen(s.data(), static_cast<gssize>(s.size())));
}

std::string utf8_param(const json& p, const char* key, size_t max_bytes) {
  std::string v = params::text(p, key, max_bytes, true);
  if (!g_utf8_validate(v.data(), static_cast<gssize>(v.size()), nullptr))
    bad_params(std::string(key) + " must be UTF-8 text");
  return v;
}

std::string valid_title(const json& p) {
  // Generous byte cap so an oversized title is a parameter error, not a stored string.
  std::string title = utf8_param(p, "p_title", 4 * kTitleMax + 64);
  if (char_count(title) > kTitleMax) refuse("title_too_long", {{"max", kTitleMax}});
  return title;
}

std::string valid_body(const json& p) {
  std::string body = utf8_param(p, "p_body", kBodyReadMax);
  if (body.size() > kBodyMax) refuse("body_too_large", {{"max", kBodyMax}});
  return body;
}

// The folder: trimmed, empty for none; absent keeps the current one.
std::optional<std::string> valid_tag(const json& p) {
  if (!p.contains("p_tag") || p["p_tag"].is_null()) return std::nullopt;
  std::string tag = trim(utf8_param(p, "p_tag", 4 * kTagMax + 64));
  if (char_count(tag) > kTagMax) refuse("tag_too_long", {{"max", kTagMax}});
  return tag;
}

}  // namespace
}  // namespace talmeris::journal

namespace talmeris {

TALMERIS_ACTIONS(journal) {
  using namespace journal;

  reg.read_action("get_my_notas", [](ActionContext& ctx, const json& p) {
    const std::string& me = ctx.member.user_id;
    bool with_shared = params::opt_boolean(p, "p_with_shared").value_or(false);
    json notas = json::array();
    auto st = ctx.db.prepare(sql::kNotesFor);
    st.bind_all(me, nullptr, with_shared);
    while (st.step()) notas.push_back(to_json(ctx.db, read_note(st), me));
    return json{{"notas", std::move(notas)},
                {"invites", with_shared ? invites_for(ctx.db, me) : json::array()}};
  });

  reg.write_action("upsert_nota", [](ActionContext& ctx, const json& p) {
    const std::string& me = ctx.member.user_id;
    auto id = params::opt_text(p, "p_id", 64);
    std::string title = valid_title(p);
    std::string body = valid_body(p);
    auto tag = valid_tag(p);
    auto pinned = params::opt_boolean(p, "p_pinned");
    auto favorite = params::opt_boolean(p, "p_favorite");
    auto base = params::opt_integer(p, "p_base_version", 0, INT64_MAX);

    if (!id) {
      std::string fresh = random_id("nota_");
      ctx.db.exec(sql::kInsertNote, fresh, me, title, body, me, ctx.now_ms, ctx.now_ms);
      ctx.db.exec(sql::kInsertParticipant, fresh, me, tag.value_or(""), pinned.value_or(false),
                  favorite.value_or(false), ctx.now_ms);
      return json{
          {"ok", true}, {"nota", *note_json(ctx.db, fresh, me)}, {"member_ids", json::array()}};
    }

    auto stored = find_for(ctx.db, *id, me);
    if (!stored) refuse("not_found");
    bool stale = base ? stored->version > *base : stored->last_editor_id != me;
    if (stale) return json{{"conflict", true}, {"nota", to_json(ctx.db, *stored, me)}};
    ctx.db.exec(sql::kSaveNote, title, body, me, ctx.now_ms, *id);
    ctx.db.exec(sql::kSaveMarks, tag.value_or(stored->tag), pinned.value_or(stored->pinned),
                favorite.value_or(stored->favorite), *id, me);
    json others = other_participants(ctx.db, *id, me);
    ring(ctx.app, others, {{"t", "nota"}});
    return json{
        {"ok", true}, {"nota", *note_json(ctx.db, *id, me)}, {"member_ids", std::move(others)}};
  });

  reg.write_action("delete_nota", [](ActionContext& ctx, const json& p) {
    const std::string& me = ctx.member.user_id;
    std::string id = params::text(p, "p_id", 64);
    auto stored = find_for(ctx.db, id, me);
    if (!stored) refuse("not_found");
    json others = other_participants(ctx.db, id, me);
    if (stored->is_owner) {
      // Its invitations go with it: their cards leave the invitees' lists.
      json invitees = json::array();
      auto st = ctx.db.prepare(sql::kInvitees);
      st.bind_all(id);
      while (st.step()) invitees.push_back(st.text(0));
      ctx.db.exec(sql::kDeleteOwnNote, id, me);
      ring(ctx.app, invitees, json::object());
    } else {
      ctx.db.exec(sql::kLeaveNote, id, me);
    }
    ring(ctx.app, others, {{"t", "gone"}});
    recheck_listeners(ctx.app, id);
    return json{{"ok", true}, {"member_ids", std::move(others)}};
  });
}

}  // namespace talmeris
