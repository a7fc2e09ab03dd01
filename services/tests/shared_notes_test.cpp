// Shared journal notes through the gateway: an invitation by e-mail answered by its invitee,
// the sharing seen by the owner and by a member, the invite codes up to the eleventh person, a
// member who can neither invite nor remove, removal and leaving, the base-less save that may
// not overwrite another member's text, and the crew picker's contacts and search. (An outsider,
// who reaches nothing of a note nor its doorbell, is the isolation test's.)
#include <string>

#include "support.h"

namespace talmeris::test {
namespace {

class SharedNotes : public MemberTest {
 protected:
  SigninClient bea_device{http, server};
  Member bea = sign_up(bea_device, server, "bea@example.com");
  std::string bea_token = session_token(bea_device, bea.session_id);
  json note = act("upsert_nota",
                  {{"p_id", nullptr}, {"p_title", "Juntas"}, {"p_body", "<p>A</p>"}})["nota"];
  std::string id = note["id"];

  SharedNotes() {
    name(ana.user_id, "Ana");
    name(bea.user_id, "Bea");
  }
  void name(const std::string& user_id, const std::string& first) {
    server.on_server([&](App& app) {
      app.db().exec("UPDATE signin_users SET first_name = ? WHERE id = ?", first, user_id);
    });
  }
  // A member made straight in the store, for invitations by id.
  std::string stored_member(int n) {
    std::string user_id = "user_extra" + std::to_string(n);
    server.on_server([&](App& app) {
      app.db().exec(
          "INSERT INTO signin_users (id, email, email_id, email_strategy, created_at, updated_at) "
          "VALUES (?, ?, ?, 'email_code', 0, 0)",
          user_id, user_id + "@example.com", "idn_" + user_id);
    });
    return user_id;
  }
  json invite(json params, const std::string& as = {}) {
    params["p_nota_id"] = id;
    return act("bitacora_invite", params, as);
  }
  // Bea takes part in the note, as an accepted invitation makes her.
  void share_with_bea() {
    json sent = invite({{"p_email", "BEA@example.com"}});
    ASSERT_EQ(sent["ok"], true) << sent.dump();
    ASSERT_EQ(act("bitacora_respond_invite",
                  {{"p_invite_id", sent["invite_id"]}, {"p_accept", true}}, bea_token)["ok"],
              true);
  }
  json sharing(const std::string& as = {}) {
    return act("bitacora_get_sharing", {{"p_nota_id", id}}, as);
  }
  json list(const std::string& as = {}) {
    return act("get_my_notas", {{"p_with_shared", true}}, as);
  }
};

TEST_F(SharedNotes, AnInvitationByEmailIsAnsweredByItsInviteeAndTheNoteIsShared) {
  json sent = invite({{"p_email", "bea@example.com"}});
  EXPECT_EQ(sent["ok"], true);
  EXPECT_EQ(sent["alias"], "Bea");
  EXPECT_EQ(sent["member_id"], bea.user_id);
  json waiting = list(bea_token)["invites"];
  ASSERT_EQ(waiting.size(), 1u);
  EXPECT_EQ(waiting[0], json({{"invite_id", sent["invite_id"]},
                              {"title", "Juntas"},
                              {"inviter_alias", "Ana"},
                              {"inviter_avatar", nullptr}}));
  // Ana sees the pending invitation; answering it is Bea's alone.
  EXPECT_EQ(sharing()["invites"][0]["alias"], "Bea");
  EXPECT_EQ(
      act("bitacora_respond_invite", {{"p_invite_id", sent["invite_id"]}, {"p_accept", true}}),
      json({{"ok", false}, {"error", "not_found"}}));

  json answer = act("bitacora_respond_invite",
                    {{"p_invite_id", sent["invite_id"]}, {"p_accept", true}}, bea_token);
  ASSERT_EQ(answer["ok"], true) << answer.dump();
  EXPECT_EQ(answer["member_ids"], json::array({ana.user_id}));
  json hers = answer["nota"];
  EXPECT_EQ(hers["is_owner"], false);
  EXPECT_EQ(hers["owner_alias"], "Ana");
  EXPECT_EQ(hers["shared"], true);
  EXPECT_EQ(hers["tag"], "");
  EXPECT_EQ(hers["members"],
            json::array({
                {{"id", ana.user_id}, {"alias", "Ana"}, {"avatar", nullptr}, {"is_me", false}},
                {{"id", bea.user_id}, {"alias", "Bea"}, {"avatar", nullptr}, {"is_me", true}},
            }));
  EXPECT_EQ(list(bea_token)["invites"], json::array());
  EXPECT_EQ(list(bea_token)["notas"], json::array({hers}));

  // Bea's save names her as the last editor for Ana.
  json saved =
      act("upsert_nota",
          {{"p_id", id}, {"p_title", "Juntas"}, {"p_body", "<p>B</p>"}, {"p_base_version", 1}},
          bea_token);
  EXPECT_EQ(saved["member_ids"], json::array({ana.user_id}));
  json mine = act("bitacora_get_nota", {{"p_nota_id", id}});
  EXPECT_EQ(mine["nota"]["body"], "<p>B</p>");
  EXPECT_EQ(mine["nota"]["last_editor_alias"], "Bea");
  EXPECT_EQ(mine["nota"]["owner_alias"], nullptr);

  json seen = sharing(bea_token);
  EXPECT_EQ(seen["is_owner"], false);
  EXPECT_EQ(seen["owner"]["alias"], "Ana");
  EXPECT_EQ(
      seen["members"],
      json::array({{{"id", bea.user_id}, {"alias", "Bea"}, {"avatar", nullptr}, {"is_me", true}}}));
  EXPECT_EQ(seen["invites"], json::array());
}

TEST_F(SharedNotes, DeclinedOrCancelledInvitationsLeaveNothing) {
  json first = invite({{"p_target_clerk_id", bea.user_id}});
  EXPECT_EQ(act("bitacora_respond_invite",
                {{"p_invite_id", first["invite_id"]}, {"p_accept", false}}, bea_token),
            json({{"ok", true}}));
  json second = invite({{"p_target_clerk_id", bea.user_id}});
  EXPECT_EQ(act("bitacora_cancel_invite", {{"p_invite_id", second["invite_id"]}}),
            json({{"ok", true}, {"member_id", bea.user_id}}));
  EXPECT_EQ(list(bea_token), json({{"notas", json::array()}, {"invites", json::array()}}));
  EXPECT_EQ(sharing()["invites"], json::array());
  EXPECT_EQ(act("bitacora_respond_invite",
                {{"p_invite_id", second["invite_id"]}, {"p_accept", true}}, bea_token),
            json({{"ok", false}, {"error", "not_found"}}));
}

TEST_F(SharedNotes, InviteAnswersTheirCodesUpToTheEleventhPerson) {
  share_with_bea();
  std::string cleo = stored_member(0);
  json first = invite({{"p_target_clerk_id", cleo}});
  ASSERT_EQ(first["ok"], true);
  struct Case {
    json params;
    json answer;
  } cases[] = {
      {{{"p_email", "nadie@example.com"}}, {{"ok", false}, {"error", "no_account"}}},
      {{{"p_target_clerk_id", "user_nobody"}}, {{"ok", false}, {"error", "bad_target"}}},
      {{{"p_email", "ana@example.com"}}, {{"ok", false}, {"error", "self"}}},
      {{{"p_target_clerk_id", bea.user_id}},
       {{"ok", false}, {"error", "already_member"}, {"alias", "Bea"}, {"member_id", bea.user_id}}},
      {{{"p_target_clerk_id", cleo}},
       {{"ok", true},
        {"already_invited", true},
        {"invite_id", first["invite_id"]},
        {"alias", nullptr},
        {"member_id", cleo}}},
  };
  for (auto& c : cases) EXPECT_EQ(invite(c.params), c.answer) << c.params.dump();

  // Ana, Bea and Cleo's invitation make three: seven more fill the note.
  for (int i = 1; i <= 7; ++i)
    ASSERT_EQ(invite({{"p_target_clerk_id", stored_member(i)}})["ok"], true);
  EXPECT_EQ(invite({{"p_target_clerk_id", stored_member(8)}}),
            json({{"ok", false}, {"error", "nota_full"}}));
  EXPECT_EQ(sharing()["invites"].size(), 8u);
}

TEST_F(SharedNotes, OnlyTheOwnerInvitesRemovesAndCancels) {
  share_with_bea();
  std::string cleo = stored_member(0);
  json pending = invite({{"p_target_clerk_id", cleo}});
  json before = sharing();
  json refused = {{"ok", false}, {"error", "not_owner"}};
  EXPECT_EQ(invite({{"p_target_clerk_id", stored_member(1)}}, bea_token), refused);
  EXPECT_EQ(act("bitacora_remove_member", {{"p_nota_id", id}, {"p_target_clerk_id", ana.user_id}},
                bea_token),
            refused);
  EXPECT_EQ(act("bitacora_cancel_invite", {{"p_invite_id", pending["invite_id"]}}, bea_token),
            refused);
  EXPECT_EQ(sharing(), before);
}

TEST_F(SharedNotes, ARemovedMemberOrOneWhoLeftLosesTheNote) {
  share_with_bea();
  EXPECT_EQ(act("bitacora_remove_member", {{"p_nota_id", id}, {"p_target_clerk_id", bea.user_id}}),
            json({{"ok", true}, {"member_ids", json::array()}}));
  EXPECT_EQ(act("bitacora_get_nota", {{"p_nota_id", id}}, bea_token),
            json({{"ok", false}, {"error", "not_found"}}));
  EXPECT_EQ(list(bea_token)["notas"], json::array());
  EXPECT_EQ(act("bitacora_remove_member", {{"p_nota_id", id}, {"p_target_clerk_id", ana.user_id}}),
            json({{"ok", false}, {"error", "self"}}));

  share_with_bea();
  EXPECT_EQ(act("delete_nota", {{"p_id", id}}, bea_token),
            json({{"ok", true}, {"member_ids", json::array({ana.user_id})}}));
  EXPECT_EQ(sharing()["members"], json::array());
  EXPECT_EQ(list()["notas"][0]["shared"], false);
}

// A save without a base is the page's second try after a save that got no answer: it may not
// overwrite what another member saved since.
TEST_F(SharedNotes, ASaveWithoutBaseIsTakenOnlyFromTheLastSaver) {
  share_with_bea();
  json mine = {{"p_id", id}, {"p_title", "Juntas"}, {"p_body", "<p>de Ana</p>"}};
  EXPECT_EQ(act("upsert_nota", mine)["nota"]["version"], 2);  // Ana made the last save
  json hers = act("upsert_nota", {{"p_id", id}, {"p_title", "Juntas"}, {"p_body", "<p>de Bea</p>"}},
                  bea_token);
  EXPECT_EQ(hers["conflict"], true);
  EXPECT_EQ(hers["nota"]["body"], "<p>de Ana</p>");
  ASSERT_EQ(
      act("upsert_nota",
          {{"p_id", id}, {"p_title", "Juntas"}, {"p_body", "<p>de Bea</p>"}, {"p_base_version", 2}},
          bea_token)["ok"],
      true);
  json again = act("upsert_nota", mine);
  EXPECT_EQ(again["conflict"], true);
  EXPECT_EQ(again["nota"]["body"], "<p>de Bea</p>");
}

// A member's journal doorbell hears only that member, so the server rings it: the invitation,
// each save of the note Bea shares, her removal, and the note deleted while she is invited again
// (her invitation goes with it).
TEST_F(SharedNotes, TheServerRingsTheDoorbellsOfTheMembersAChangeConcerns) {
  std::string base = server.db_url();
  base.replace(0, 5, "wss");
  WsClient ws(http, base + "/realtime/v1/websocket?apikey=" + TestServer::kAnonKey + "&vsn=1.0.0");
  ws.send({{"topic", "realtime:nota-user-" + bea.user_id},
           {"event", "phx_join"},
           {"payload", {{"access_token", bea_token}}},
           {"ref", "1"}});
  ASSERT_TRUE(ws.reply_to("1"));
  auto rung = [&]() -> json {
    for (auto f = ws.next(); f; f = ws.next())
      if ((*f)["event"] == "broadcast") return (*f)["payload"]["payload"];
    return nullptr;
  };
  share_with_bea();
  EXPECT_EQ(rung(), json::object());
  act("upsert_nota",
      {{"p_id", id}, {"p_title", "Juntas"}, {"p_body", "<p>B</p>"}, {"p_base_version", 1}});
  EXPECT_EQ(rung(), json({{"t", "nota"}}));
  act("bitacora_remove_member", {{"p_nota_id", id}, {"p_target_clerk_id", bea.user_id}});
  EXPECT_EQ(rung(), json::object());
  ASSERT_EQ(invite({{"p_target_clerk_id", bea.user_id}})["ok"], true);
  EXPECT_EQ(rung(), json::object());
  ASSERT_EQ(act("delete_nota", {{"p_id", id}})["ok"], true);
  EXPECT_EQ(rung(), json::object());
  EXPECT_EQ(list(bea_token)["invites"], json::array());
}

// Who may hear a note's live channel is asked again when it changes: removed, Bea is closed
// from it at once (she heard its typing and saves until her socket closed); the owner stays on
// until the note is deleted.
TEST_F(SharedNotes, AMemberRemovedOrANoteDeletedIsClosedFromItsLiveChannel) {
  share_with_bea();
  std::string base = server.db_url();
  base.replace(0, 5, "wss");
  const std::string topic = "realtime:nota-" + id;
  auto joined = [&](const std::string& token) {
    auto ws = std::make_unique<WsClient>(
        http, base + "/realtime/v1/websocket?apikey=" + TestServer::kAnonKey + "&vsn=1.0.0");
    ws->send({{"topic", topic},
              {"event", "phx_join"},
              {"payload", {{"access_token", token}}},
              {"ref", "1"}});
    auto reply = ws->reply_to("1");
    EXPECT_TRUE(reply && (*reply)["payload"]["status"] == "ok") << (reply ? reply->dump() : "");
    return ws;
  };
  // The reason of the next close of the topic, or null when none comes.
  auto closed = [&](WsClient& ws, double wait_s) -> json {
    for (auto f = ws.next(wait_s); f; f = ws.next(wait_s))
      if ((*f)["topic"] == topic && (*f)["event"] == "phx_close") return (*f)["payload"]["reason"];
    return nullptr;
  };
  auto ana_ws = joined(token);
  auto bea_ws = joined(bea_token);

  act("bitacora_remove_member", {{"p_nota_id", id}, {"p_target_clerk_id", bea.user_id}});
  EXPECT_EQ(closed(*bea_ws, 5), "unauthorized");
  EXPECT_EQ(closed(*ana_ws, 0.3), nullptr);
  // What Ana sends there reaches nobody who left.
  ana_ws->send({{"topic", topic},
                {"event", "broadcast"},
                {"payload", {{"event", "typing"}, {"payload", json::object()}}},
                {"ref", nullptr}});
  auto heard = bea_ws->next(0.3);
  EXPECT_FALSE(heard) << heard->dump();

  ASSERT_EQ(act("delete_nota", {{"p_id", id}})["ok"], true);
  EXPECT_EQ(closed(*ana_ws, 5), "unauthorized");
}

TEST_F(SharedNotes, ThePickerFindsContactsAndNamesButNeverAddresses) {
  EXPECT_EQ(act("hcy_get_my_contacts"), json::array());
  share_with_bea();
  json bea_row = {{"id", bea.user_id}, {"alias", "Bea"}, {"avatar", nullptr}};
  EXPECT_EQ(act("hcy_get_my_contacts"), json::array({bea_row}));
  EXPECT_EQ(act("hcy_search_tripulantes", {{"p_query", "be"}}), json::array({bea_row}));
  EXPECT_EQ(act("hcy_search_tripulantes", {{"p_query", "b"}}), json::array());
  EXPECT_EQ(act("hcy_search_tripulantes", {{"p_query", "example"}}), json::array());
  EXPECT_EQ(act("hcy_search_tripulantes", {{"p_query", "ana"}}), json::array());  // not oneself
}

}  // namespace
}  // namespace talmeris::test
