// Shared journal notes: invitations, their answers, the members of a note and its doorbell.
//
// Rules:
// - only a note's participants see anything of it: every other caller gets `not_found`, as for
//   a note that does not exist (its sharing, its invitations, its channel `nota-<id>`);
// - only the owner invites, removes members and cancels invitations; another participant gets
//   `not_owner` and nothing changes;
// - a note holds at most 10 people: the owner, the members and the pending invitations; one
//   more invitation answers `nota_full`;
// - an invitation names a member by id or by e-mail address: no account `no_account`, an unknown
//   id `bad_target`, oneself `self`, a participant `already_member`; inviting again answers ok
//   with `already_invited` and keeps the first invitation;
// - only the invitee answers an invitation; accepting makes them a participant (in no folder);
// - answers carry members' names from `crew_names`, never an e-mail address;
// - every change rings the journal doorbell of the members it concerns (empty payload): the
//   invitee, the participants of an accepted note, a removed member.
#include <string>
#include <string_view>

#include "app.h"
#include "core/util.h"
#include "gateway/registry.h"
#include "journal.h"

namespace talmeris::shared_notes {
namespace {

constexpr int64_t kMaxPeople = 10;

namespace sql {
constexpr std::string_view kIsParticipant = R"sql(
SELECT 1 FROM nota_participants WHERE nota_id = ? AND user_id = ?
)sql";
constexpr std::string_view kOwner = R"sql(
SELECT user_id FROM notas WHERE id = ?
)sql";
constexpr std::string_view kPeople = R"sql(
SELECT (SELECT COUNT(*) FROM nota_participants WHERE nota_id = ?1) +
       (SELECT COUNT(*) FROM nota_invites WHERE nota_id = ?1)
)sql";
constexpr std::string_view kMemberByEmail = R"sql(
SELECT id FROM signin_users WHERE email = ?
)sql";
constexpr std::string_view kMemberById = R"sql(
SELECT id FROM signin_users WHERE id = ?
)sql";
constexpr std::string_view kAlias = R"sql(
SELECT alias, avatar FROM crew_names WHERE user_id = ?
)sql";
constexpr std::string_view kPendingInvite = R"sql(
SELECT id FROM nota_invites WHERE nota_id = ? AND invitee_id = ?
)sql";
constexpr std::string_view kInsertInvite = R"sql(
INSERT INTO nota_invites (id, nota_id, inviter_id, invitee_id, created_at) VALUES (?, ?, ?, ?, ?)
)sql";
constexpr std::string_view kInvite = R"sql(
SELECT nota_id, invitee_id FROM nota_invites WHERE id = ?
)sql";
constexpr std::string_view kDeleteInvite = R"sql(
DELETE FROM nota_invites WHERE id = ?
)sql";
constexpr std::string_view kInvitesOf = R"sql(
SELECT i.id, c.alias, c.avatar, i.invitee_id
FROM nota_invites i LEFT JOIN crew_names c ON c.user_id = i.invitee_id
WHERE i.nota_id = ? ORDER BY i.created_at, i.id
)sql";
constexpr std::string_view kJoin = R"sql(
INSERT INTO nota_participants (nota_id, user_id, joined_at) VALUES (?, ?, ?)
)sql";
constexpr std::string_view kRemove = R"sql(
DELETE FROM nota_participants WHERE nota_id = ? AND user_id = ?
)sql";
}  // namespace sql

bool takes_part(Db& db, const std::string& nota, const std::string& member) {
  return db.one(sql::kIsParticipant, nota, member).has_value();
}

// The note's owner, when `me` takes part in it; `not_found` otherwise.
std::string owner_for(Db& db, const std::string& nota, const std::string& me) {
  if (!takes_part(db, nota, me)) refuse("not_found");
  return db.one(sql::kOwner, nota).value()["user_id"].get<std::string>();
}

// The owner's own note: `not_found` to outsiders, `not_owner` to the other participants.
void require_owner(Db& db, const std::string& nota, const std::string& me) {
  if (owner_for(db, nota, me) != me) refuse("not_owner");
}

json person(Db& db, const std::string& id, const std::string& me) {
  auto row = db.one(sql::kAlias, id);
  return {{"id", id},
          {"alias", row ? (*row)["alias"] : json(nullptr)},
          {"avatar", row ? (*row)["avatar"] : json(nullptr)},
          {"is_me", id == me}};
}

std::string target_of(Db& db, const json& p) {
  if (auto id = params::opt_text(p, "p_target_clerk_id", 64)) {
    if (!db.one(sql::kMemberById, *id)) refuse("bad_target");
    return *id;
  }
  std::string email = normalize_email(params::text(p, "p_email", 254));
  auto row = db.one(sql::kMemberByEmail, email);
  if (!row) refuse("no_account");
  return (*row)["id"].get<std::string>();
}

}  // namespace
}  // namespace talmeris::shared_notes

namespace talmeris {

TALMERIS_ACTIONS(shared_notes) {
  using namespace shared_notes;

  // A note's doorbell (typing, saved) is heard only by its participants.
  reg.channel(std::string(journal::kNoteChannel),
              [](Db& db, const std::string& user_id, const std::string& nota) {
                return takes_part(db, nota, user_id);
              });

  reg.read_action("bitacora_get_nota", [](ActionContext& ctx, const json& p) {
    std::string nota = params::text(p, "p_nota_id", 64);
    auto note = journal::note_json(ctx.db, nota, ctx.member.user_id);
    if (!note) refuse("not_found");
    return json{{"ok", true}, {"nota", std::move(*note)}};
  });

  reg.read_action("bitacora_get_sharing", [](ActionContext& ctx, const json& p) {
    const std::string& me = ctx.member.user_id;
    std::string nota = params::text(p, "p_nota_id", 64);
    std::string owner = owner_for(ctx.db, nota, me);
    json members = json::array();
    for (const auto& id : journal::other_participants(ctx.db, nota, owner))
      members.push_back(person(ctx.db, id.get<std::string>(), me));
    // Who is waiting to answer is the owner's business.
    json invites = json::array();
    if (owner == me) {
      auto st = ctx.db.prepare(sql::kInvitesOf);
      st.bind_all(nota);
      while (st.step())
        invites.push_back({{"invite_id", st.text(0)},
                           {"alias", st.value(1)},
                           {"avatar", st.value(2)},
                           {"member_id", st.text(3)}});
    }
    return json{{"ok", true},
                {"is_owner", owner == me},
                {"owner", person(ctx.db, owner, me)},
                {"members", std::move(members)},
                {"invites", std::move(invites)}};
  });

  reg.write_action("bitacora_invite", [](ActionContext& ctx, const json& p) {
    const std::string& me = ctx.member.user_id;
    std::string nota = params::text(p, "p_nota_id", 64);
    require_owner(ctx.db, nota, me);
    std::string target = target_of(ctx.db, p);
    json who = person(ctx.db, target, me);
    json named = {{"alias", who["alias"]}, {"member_id", target}};
    if (target == me) refuse("self");
    if (takes_part(ctx.db, nota, target)) refuse("already_member", named);
    if (auto pending = ctx.db.one(sql::kPendingInvite, nota, target)) {
      named.update({{"ok", true}, {"already_invited", true}, {"invite_id", (*pending)["id"]}});
      return named;
    }
    if (ctx.db.scalar_int(sql::kPeople, nota).value_or(0) >= kMaxPeople) refuse("nota_full");
    std::string id = random_id("ninv_");
    ctx.db.exec(sql::kInsertInvite, id, nota, me, target, ctx.now_ms);
    journal::ring(ctx.app, target, json::object());
    named.update({{"ok", true}, {"invite_id", id}});
    return named;
  });

  reg.write_action("bitacora_respond_invite", [](ActionContext& ctx, const json& p) {
    const std::string& me = ctx.member.user_id;
    std::string id = params::text(p, "p_invite_id", 64);
    bool accept = params::boolean(p, "p_accept");
    auto invite = ctx.db.one(sql::kInvite, id);
    if (!invite || (*invite)["invitee_id"] != me) refuse("not_found");
    std::string nota = (*invite)["nota_id"].get<std::string>();
    ctx.db.exec(sql::kDeleteInvite, id);
    if (!accept) return json{{"ok", true}};
    ctx.db.exec(sql::kJoin, nota, me, ctx.now_ms);
    json others = journal::other_participants(ctx.db, nota, me);
    journal::ring(ctx.app, others, json::object());
    return json{{"ok", true},
                {"nota", *journal::note_json(ctx.db, nota, me)},
                {"member_ids", std::move(others)}};
  });

  reg.write_action("bitacora_remove_member", [](ActionContext& ctx, const json& p) {
    const std::string& me = ctx.member.user_id;
    std::string nota = params::text(p, "p_nota_id", 64);
    std::string target = params::text(p, "p_target_clerk_id", 64);
    require_owner(ctx.db, nota, me);
    if (target == me) refuse("self");
    if (ctx.db.exec(sql::kRemove, nota, target) == 0) refuse("not_found");
    journal::ring(ctx.app, target, json::object());
    journal::recheck_listeners(ctx.app, nota);
    return json{{"ok", true}, {"member_ids", journal::other_participants(ctx.db, nota, me)}};
  });

  reg.write_action("bitacora_cancel_invite", [](ActionContext& ctx, const json& p) {
    const std::string& me = ctx.member.user_id;
    std::string id = params::text(p, "p_invite_id", 64);
    auto invite = ctx.db.one(sql::kInvite, id);
    if (!invite) refuse("not_found");
    require_owner(ctx.db, (*invite)["nota_id"].get<std::string>(), me);
    ctx.db.exec(sql::kDeleteInvite, id);
    journal::ring(ctx.app, (*invite)["invitee_id"], json::object());
    return json{{"ok", true}, {"member_id", (*invite)["invitee_id"]}};
  });
}

}  // namespace talmeris
