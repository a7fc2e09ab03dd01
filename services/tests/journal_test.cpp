// Journal notes over loopback: save and list, the version raised on every save, the conflict
// answer, the limits refused with their codes (the stored note unchanged), delete, a second
// member who can neither read, save nor delete the first member's note, and a participant's
// own folder, pin and favourite on a note they share.
#include <string>

#include "support.h"

namespace talmeris::test {
namespace {

// Creates, edits, shares and deletes notes through the server's actions and compares whole JSON
// answers with what the list returns afterwards. Calls without a token act as Ana, the fixture's
// own member; tests that need a second person sign Bea up through her own client and pass her
// session token. save() insists on success and hands back the stored note, so a test that expects
// a refusal, a conflict or the member_ids of an answer calls act() itself. Reading the list again
// after a refused call is what shows that nothing was written.
class Journal : public MemberTest {
 protected:
  // Shared notes are asked for by default; passing an empty object instead leaves the flag out.
  // Invites in the same answer are dropped.
  json notes(const std::string& as = {}, json params = {{"p_with_shared", true}}) {
    return act("get_my_notas", params, as)["notas"];
  }
  // Uses EXPECT because ASSERT cannot be used in a function that returns a value, so after a
  // refusal the test goes on with a null note. A conflict answer has no "ok" and fails here too.
  json save(json params, const std::string& as = {}) {
    json r = act("upsert_nota", params, as);
    EXPECT_EQ(r["ok"], true) << r.dump();
    return r["nota"];
  }
  // A null p_id creates a note. The tag is filled and the two marks differ, so a later save that
  // lost or swapped them would show.
  json first_note() {
    return save({{"p_id", nullptr},
                 {"p_title", "Amanecer"},
                 {"p_body", "<p>Hola <strong>luz</strong></p>"},
                 {"p_tag", "Sueños"},
                 {"p_pinned", true},
                 {"p_favorite", false}});
  }
};

TEST_F(Journal, SaveThenListAndEverySaveRaisesTheVersion) {
  EXPECT_EQ(act("get_my_notas", json::object()),
            json({{"notas", json::array()}, {"invites", json::array()}}));
  json made = first_note();
  EXPECT_TRUE(made["id"].is_string());
  EXPECT_EQ(made["title"], "Amanecer");
  EXPECT_EQ(made["body"], "<p>Hola <strong>luz</strong></p>");
  EXPECT_EQ(made["tag"], "Sueños");
  EXPECT_EQ(made["pinned"], true);
  EXPECT_EQ(made["favorite"], false);
  EXPECT_EQ(made["version"], 1);
  EXPECT_EQ(made["is_owner"], true);
  EXPECT_EQ(made["shared"], false);
  EXPECT_EQ(notes(), json::array({made}));

  // Absent marks are kept; the version rises even when nothing else changed.
  json again = save({{"p_id", made["id"]},
                     {"p_title", "Amanecer"},
                     {"p_body", made["body"]},
                     {"p_base_version", 1}});
  EXPECT_EQ(again["version"], 2);
  EXPECT_EQ(again["tag"], "Sueños");
  EXPECT_EQ(again["pinned"], true);
  // No base version is sent here, and the save still goes through, without a conflict check.
  json moved = save({{"p_id", made["id"]},
                     {"p_title", "Ocaso"},
                     {"p_body", "<p>x</p>"},
                     {"p_tag", "  "},
                     {"p_favorite", true}});
  EXPECT_EQ(moved["version"], 3);
  // A tag of blanks is stored as empty, which differs from leaving p_tag out: that kept "Sueños"
  // above.
  EXPECT_EQ(moved["tag"], "");
  EXPECT_EQ(moved["favorite"], true);
  EXPECT_EQ(notes(), json::array({moved}));
}

TEST_F(Journal, AnOlderBaseAnswersTheStoredNoteAndChangesNothing) {
  json id = first_note()["id"];
  json saved =
      save({{"p_id", id}, {"p_title", "Mía"}, {"p_body", "<p>B</p>"}, {"p_base_version", 1}});
  // The rest depends on this: only with version 2 stored is a base of 1 out of date.
  ASSERT_EQ(saved["version"], 2);

  json answer =
      act("upsert_nota",
          {{"p_id", id}, {"p_title", "Vieja"}, {"p_body", "<p>A</p>"}, {"p_base_version", 1}});
  // The answer carries the note as stored, at version 2 with title "Mía", and not the text that
  // was sent.
  EXPECT_EQ(answer, json({{"conflict", true}, {"nota", saved}}));
  EXPECT_EQ(notes(), json::array({saved}));
}

TEST_F(Journal, LimitsAreRefusedWithTheirCodesAndTheNoteStaysAsItWas) {
  json note = first_note();
  std::string two_hundred;
  for (int i = 0; i < 200; ++i) two_hundred += "ñ";  // 200 characters, 400 bytes

  // The fields in params replace those of a valid save, so each case breaks one limit only.
  struct Case {
    json params;
    json answer;
  } refused[] = {
      {{{"p_title", two_hundred + "a"}},
       {{"ok", false}, {"error", "title_too_long"}, {"max", 200}}},
      {{{"p_tag", std::string(41, 't')}}, {{"ok", false}, {"error", "tag_too_long"}, {"max", 40}}},
      {{{"p_body", std::string(256 * 1024 + 1, 'b')}},
       {{"ok", false}, {"error", "body_too_large"}, {"max", 256 * 1024}}},
  };
  for (auto& c : refused) {
    json params = {{"p_id", note["id"]}, {"p_title", "T"}, {"p_body", "<p>B</p>"}};
    params.update(c.params);
    EXPECT_EQ(act("upsert_nota", params), c.answer) << c.params.dump().substr(0, 80);
    // The same values on a new note must be refused too; the list checked after the loop would
    // show a note created by mistake.
    params["p_id"] = nullptr;
    EXPECT_EQ(act("upsert_nota", params), c.answer);
  }
  // With p_id and p_title missing the refusal is the HTTP status itself, so the raw response is
  // needed.
  EXPECT_EQ(user_action(http, server, token, "upsert_nota", {{"p_body", ""}}).status, 400);
  EXPECT_EQ(notes(), json::array({note}));

  // Exactly 200 characters pass although they take 400 bytes, so the limit counts characters; one
  // more was refused above. An empty body is accepted.
  EXPECT_EQ(save({{"p_id", note["id"]}, {"p_title", two_hundred}, {"p_body", ""}})["title"],
            two_hundred);
}

TEST_F(Journal, DeleteRemovesTheNote) {
  json id = first_note()["id"];
  EXPECT_EQ(act("delete_nota", {{"p_id", id}}),
            json({{"ok", true}, {"member_ids", json::array()}}));
  EXPECT_EQ(notes(), json::array());
  json gone = {{"ok", false}, {"error", "not_found"}};
  EXPECT_EQ(act("delete_nota", {{"p_id", id}}), gone);
  // Saving under a deleted id does not bring the note back.
  EXPECT_EQ(act("upsert_nota", {{"p_id", id}, {"p_title", "x"}, {"p_body", ""}}), gone);
}

TEST_F(Journal, AnotherMemberCanNeitherReadSaveNorDeleteTheNote) {
  json note = first_note();
  SigninClient other(http, server);
  Member bea = sign_up(other, server, "bea@example.com");
  std::string bea_token = session_token(other, bea.session_id);

  EXPECT_EQ(notes(bea_token), json::array());
  // The same answer as for a deleted note, so Bea cannot tell that the id exists.
  json refused = {{"ok", false}, {"error", "not_found"}};
  EXPECT_EQ(act("upsert_nota",
                {{"p_id", note["id"]}, {"p_title", "Mía"}, {"p_body", "<p>z</p>"}, {"p_tag", ""}},
                bea_token),
            refused);
  EXPECT_EQ(act("delete_nota", {{"p_id", note["id"]}}, bea_token), refused);
  EXPECT_EQ(notes(), json::array({note}));
}

TEST_F(Journal, EachParticipantKeepsTheirOwnFolderPinAndFavourite) {
  json note = first_note();
  SigninClient other(http, server);
  Member bea = sign_up(other, server, "bea@example.com");
  std::string bea_token = session_token(other, bea.session_id);
  // Writes the participant row directly, which shares the note without going through an invitation
  // and leaves its version at 1.
  server.on_server([&](App& app) {
    app.db().exec("INSERT INTO nota_participants (nota_id, user_id, joined_at) VALUES (?, ?, 0)",
                  note["id"].get<std::string>(), bea.user_id);
  });

  // Only when shared notes are asked for.
  EXPECT_EQ(notes(bea_token, json::object()), json::array());
  json hers = notes(bea_token)[0];
  EXPECT_EQ(hers["is_owner"], false);
  EXPECT_EQ(hers["shared"], true);
  EXPECT_EQ(hers["tag"], "");
  EXPECT_EQ(hers["pinned"], false);

  // Base 1 is still current, so this save is no conflict. It changes the common title and body
  // together with Bea's own tag and favourite.
  json r = act("upsert_nota",
               {{"p_id", note["id"]},
                {"p_title", "Juntas"},
                {"p_body", "<p>y</p>"},
                {"p_tag", "Compartidas"},
                {"p_favorite", true},
                {"p_base_version", 1}},
               bea_token);
  // member_ids names the other people on the note, not the caller.
  EXPECT_EQ(r["member_ids"], json::array({ana.user_id}));
  json mine = notes()[0];
  EXPECT_EQ(mine["title"], "Juntas");
  EXPECT_EQ(mine["version"], 2);
  EXPECT_EQ(mine["tag"], "Sueños");
  EXPECT_EQ(mine["pinned"], true);
  EXPECT_EQ(mine["favorite"], false);

  // Bea leaving keeps the note for Ana.
  EXPECT_EQ(act("delete_nota", {{"p_id", note["id"]}}, bea_token),
            json({{"ok", true}, {"member_ids", json::array({ana.user_id})}}));
  EXPECT_EQ(notes(bea_token), json::array());
  // With its last participant gone the note counts as unshared again.
  EXPECT_EQ(notes()[0]["shared"], false);
}

}  // namespace
}  // namespace talmeris::test
