// Radar over loopback: scan records and the history read, per-member isolation, parameter
// checks, profile basics, probe progress through the procedures, the seeded probe bank, the
// seven-day rest after a sealed cycle, and the sealed-cycle notice recorded once per cycle,
// for the cycle just sealed.
#include "../actions/radar.h"

#include <string>

#include "core/iso_time.h"
#include "support.h"

namespace talmeris::test {
namespace {

// Exercises the member actions, the probe procedures and the notice endpoint over HTTP, and
// queries the database on the server's side for what the answers cannot show. A save holds six
// pillar scores and the list of pillars scanned so far; when that list names all six, as kAll
// does, the save seals a cycle, which starts the rest and allows one notice. Nothing waits for
// real time: age_records moves stored records into the past, so the order of saves, ageing and
// notices decides what a test sees.
const json kAll = {"fisico", "mental", "emocional", "financiero", "vector", "orbita"};

TEST(RadarRules, ScannedListsHoldPillarIdsInOrderOnceEach) {
  // nullopt means the whole list is refused, which differs from an empty list. One bad entry is
  // enough: fisico with luz does not come out as fisico alone. A list may also come as JSON text.
  // The result follows the order of the pillars, not of the input, so orbita, fisico, fisico gives
  // fisico, orbita.
  struct Case {
    json value;
    std::optional<std::vector<std::string>> expected;
  } cases[] = {
      {json::array(), std::vector<std::string>{}},
      {{"orbita", "fisico", "fisico"}, std::vector<std::string>{"fisico", "orbita"}},
      {"[\"mental\",\"vector\"]", std::vector<std::string>{"mental", "vector"}},
      {kAll,
       std::vector<std::string>{"fisico", "mental", "emocional", "financiero", "vector", "orbita"}},
      {{"fisico", "luz"}, std::nullopt},
      {{"fisico", 3}, std::nullopt},
      {"not json", std::nullopt},
      {{{"fisico", true}}, std::nullopt},
      {42, std::nullopt},
  };
  for (auto& c : cases) EXPECT_EQ(radar::parse_scanned(c.value), c.expected) << c.value.dump();
}

class Radar : public MemberTest {
 protected:
  // Unlike act, takes the session token to act under and gives the whole response, so a test can
  // speak for another member and check the status.
  Response raw_act(const std::string& action, const json& params, const std::string& as) {
    return user_action(http, server, as, action, params);
  }
  // Scores go in pillar order, as in kAll, with null for a pillar that has none. The scanned list
  // is sent as JSON text, and the one update time given is for fisico.
  static json save_params(std::vector<json> scores, const json& scanned, int index) {
    json p = {{"p_hardware_fisico", scores[0]},
              {"p_procesador_mental", scores[1]},
              {"p_motor_emocional", scores[2]},
              {"p_gravedad_financiera", scores[3]},
              {"p_vector_expansion", scores[4]},
              {"p_orbita_relacional", scores[5]},
              {"p_indice_silicio", index},
              {"p_cycle_scanned_json", scanned.dump()},
              {"p_last_update_fisico", "2025-03-01T10:00:00.000Z"}};
    return p;
  }
  // Probe progress names the member, so it goes with her session token as the bearer.
  Response rpc(const std::string& name, const json& body) {
    return http.request("POST", server.db_url() + "/rest/v1/rpc/" + name,
                        {{"apikey", TestServer::kAnonKey}, {"Authorization", "Bearer " + token}},
                        body.dump());
  }
  // The member is known by the token in the body, so the call works with or without the key
  // headers; the notice test tries both.
  Response notice(const json& body, bool with_key = false) {
    return http.request("POST", server.db_url() + "/functions/v1/dispatch-ciclo-sellado",
                        with_key ? key_headers() : std::map<std::string, std::string>{},
                        body.dump());
  }
  int64_t count(const std::string& sql) {
    int64_t n = 0;
    // n is captured by reference and read right after, so this relies on on_server having run the
    // function by the time it returns. A query without a value counts as 0.
    server.on_server([&](App& app) { n = app.db().scalar_int(sql).value_or(0); });
    return n;
  }
  // Moves every saved record `ms` into the past.
  void age_records(int64_t ms) {
    // Touches the records of all members, not just Ana's, and leaves the notices as they are. The
    // rest and the notice window are both measured from created_at, so this takes the place of
    // waiting.
    server.on_server([&](App& app) {
      app.db().exec("UPDATE scan_records SET created_at = created_at - ?", ms);
    });
  }
};

TEST_F(Radar, SavesAreReadBackNewestFirstWithTheirCycle) {
  EXPECT_EQ(act("get_my_scan_history", {{"p_limit", 120}}), json::array());
  json first = act("save_scan_vibracional",
                   save_params({80, nullptr, nullptr, nullptr, 50, 50}, {"fisico"}, 22));
  ASSERT_EQ(first["ok"], true) << first.dump();
  // Neither save names all six pillars, so no cycle is sealed and the second is accepted straight
  // after the first.
  act("save_scan_vibracional",
      save_params({80, 60, nullptr, nullptr, 50, 50}, {"mental", "fisico"}, 23));

  json history = act("get_my_scan_history", {{"p_limit", 120}});
  ASSERT_EQ(history.size(), 2u);
  // Sent as mental, fisico; comes back as an array in pillar order.
  EXPECT_EQ(history[0]["cycle_scanned_json"], json({"fisico", "mental"}));
  EXPECT_EQ(history[0]["procesador_mental"], 60);
  EXPECT_TRUE(history[0]["motor_emocional"].is_null());
  EXPECT_EQ(history[0]["indice_silicio"], 23);
  EXPECT_EQ(history[0]["last_update_fisico"], "2025-03-01T10:00:00.000Z");
  EXPECT_TRUE(history[0]["last_update_mental"].is_null());
  EXPECT_TRUE(history[0]["created_at"].is_string());
  EXPECT_EQ(history[1]["cycle_scanned_json"], json({"fisico"}));
  // The save answers with the record in the very form the history later gives.
  EXPECT_EQ(first["scan"], history[1]);

  json one = act("get_my_scan_history", {{"p_limit", 1}});
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0], history[0]);
}

TEST_F(Radar, AMemberSeesOnlyTheirOwnRecords) {
  act("save_scan_vibracional", save_params({70, 70, 70, 70, 70, 70}, kAll, 70));
  SigninClient beas_device{http, server};  // one device holds one session
  Member bea = sign_up(beas_device, server, "bea@example.com");
  std::string bea_token = session_token(beas_device, bea.session_id);
  Response r = raw_act("get_my_scan_history", {{"p_limit", 120}}, bea_token);
  EXPECT_EQ(r.json_body(), json::array());
  EXPECT_EQ(act("get_my_scan_history").size(), 1u);
}

TEST_F(Radar, BadSavesAreRefusedAndStoreNothing) {
  // Each entry has one thing wrong: a score of 101, an unknown pillar, no score for a scanned
  // pillar, an index of 140, a time that is no date, a missing list, and two well-formed dates
  // that lie too far back, the last of them one second before 1900.
  json bad[] = {
      save_params({101, 50, 50, 50, 50, 50}, {"fisico"}, 50),
      save_params({80, 50, 50, 50, 50, 50}, {"fisico", "luz"}, 50),
      save_params({nullptr, 50, 50, 50, 50, 50}, {"fisico"}, 50),
      save_params({80, 50, 50, 50, 50, 50}, {"fisico"}, 140),
      [] {
        json p = save_params({80, 50, 50, 50, 50, 50}, {"fisico"}, 50);
        p["p_last_update_mental"] = "ayer";
        return p;
      }(),
      [] {
        json p = save_params({80, 50, 50, 50, 50, 50}, {"fisico"}, 50);
        p.erase("p_cycle_scanned_json");
        return p;
      }(),
      [] {
        json p = save_params({80, 50, 50, 50, 50, 50}, {"fisico"}, 50);
        p["p_last_update_fisico"] = "0001-01-01";
        return p;
      }(),
      [] {
        json p = save_params({80, 50, 50, 50, 50, 50}, {"fisico"}, 50);
        p["p_last_update_mental"] = "1899-12-31T23:59:59Z";
        return p;
      }(),
  };
  for (auto& p : bad) EXPECT_EQ(raw_act("save_scan_vibracional", p, token).status, 400) << p.dump();
  EXPECT_EQ(count("SELECT COUNT(*) FROM scan_records"), 0);
  EXPECT_EQ(raw_act("get_my_scan_history", {{"p_limit", 0}}, token).status, 400);
}

TEST_F(Radar, ProfileBasicsGiveTheMembersAddress) {
  json basics = act("get_my_profile_basics");
  EXPECT_EQ(basics["email"], "ana@example.com");
  // The name must be present as a field, though its value is left open.
  EXPECT_TRUE(basics.contains("full_name"));
}

TEST_F(Radar, ProbeProgressIsKeptPerMemberAndPillar) {
  json empty = rpc("get_sonda_progress", {{"p_clerk_user_id", ana.user_id}, {"p_pilar", "MENTAL"}})
                   .json_body();
  EXPECT_EQ(empty, json::array());

  Response saved = rpc("save_sonda_progress", {{"p_clerk_user_id", ana.user_id},
                                               {"p_pilar", "MENTAL"},
                                               {"p_current_question", 2},
                                               {"p_answers", {75, 75}}});
  ASSERT_EQ(saved.status, 200) << saved.body;
  // A second pillar, so that clearing MENTAL can be seen to leave it: it is the one row counted at
  // the end.
  rpc("save_sonda_progress", {{"p_clerk_user_id", ana.user_id},
                              {"p_pilar", "FISICO"},
                              {"p_current_question", 0},
                              {"p_answers", json::array()}});

  json rows = rpc("get_sonda_progress", {{"p_clerk_user_id", ana.user_id}, {"p_pilar", "MENTAL"}})
                  .json_body();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["current_question"], 2);
  EXPECT_EQ(rows[0]["answers_json"], json({75, 75}));

  // Saving again replaces the row; clearing removes only that pillar.
  rpc("save_sonda_progress", {{"p_clerk_user_id", ana.user_id},
                              {"p_pilar", "MENTAL"},
                              {"p_current_question", 1},
                              {"p_answers", "[0, null]"}});
  rows = rpc("get_sonda_progress", {{"p_clerk_user_id", ana.user_id}, {"p_pilar", "MENTAL"}})
             .json_body();
  // Answers sent as JSON text come back as an array, with null kept in its place.
  EXPECT_EQ(rows[0]["answers_json"], json({0, nullptr}));
  EXPECT_EQ(
      rpc("clear_sonda_progress", {{"p_clerk_user_id", ana.user_id}, {"p_pilar", "MENTAL"}}).status,
      200);
  EXPECT_EQ(rpc("get_sonda_progress", {{"p_clerk_user_id", ana.user_id}, {"p_pilar", "MENTAL"}})
                .json_body(),
            json::array());
  EXPECT_EQ(count("SELECT COUNT(*) FROM sonda_progress"), 1);
}

TEST_F(Radar, ProbeProgressParametersAreChecked) {
  // One fault per call: an unknown pillar, a negative question number, an answer of 120, a member
  // who does not exist. The first three give 400, the last 404.
  struct Case {
    const char* name;
    json body;
    int status;
  } cases[] = {
      {"get_sonda_progress", {{"p_clerk_user_id", ana.user_id}, {"p_pilar", "LUZ"}}, 400},
      {"save_sonda_progress",
       {{"p_clerk_user_id", ana.user_id},
        {"p_pilar", "MENTAL"},
        {"p_current_question", -1},
        {"p_answers", json::array()}},
       400},
      {"save_sonda_progress",
       {{"p_clerk_user_id", ana.user_id},
        {"p_pilar", "MENTAL"},
        {"p_current_question", 0},
        {"p_answers", {120}}},
       400},
      {"save_sonda_progress",
       {{"p_clerk_user_id", "user_nobody"},
        {"p_pilar", "MENTAL"},
        {"p_current_question", 0},
        {"p_answers", {25}}},
       404},
  };
  for (auto& c : cases)
    EXPECT_EQ(rpc(c.name, c.body).status, c.status) << c.name << " " << c.body.dump();
  // Reading for an unknown member gives an empty list where saving gives 404.
  EXPECT_EQ(rpc("get_sonda_progress", {{"p_clerk_user_id", "user_nobody"}, {"p_pilar", "MENTAL"}})
                .json_body(),
            json::array());
  EXPECT_EQ(
      http.request("POST", server.db_url() + "/rest/v1/rpc/get_sonda_progress", {}, "{}").status,
      401);
  EXPECT_EQ(count("SELECT COUNT(*) FROM sonda_progress"), 0);
}

TEST_F(Radar, TheProbeBankHasThreeGradedQuestionsPerPillarInBothLanguages) {
  Response r = http.request(
      "GET", server.db_url() + "/rest/v1/sondas_config?is_active=eq.true&order=step_order.asc",
      key_headers());
  ASSERT_EQ(r.status, 200) << r.body;
  json rows = r.json_body();
  // Six pillars with three questions each; together with the last loop this leaves no room for
  // rows under another key.
  ASSERT_EQ(rows.size(), 18u);
  std::map<std::string, int> per_pillar;
  int last_step = 0;
  for (auto& row : rows) {
    per_pillar[row["pilar"]] += 1;
    // Not strictly rising: rows with the same step may follow each other.
    EXPECT_GE(row["step_order"].get<int>(), last_step);
    last_step = row["step_order"];
    EXPECT_EQ(row["is_active"], true);
    EXPECT_FALSE(row["question_text"].get<std::string>().empty());
    EXPECT_FALSE(row["question_text_en"].get<std::string>().empty());
    for (const char* field : {"options_json", "options_json_en"}) {
      ASSERT_TRUE(row[field].is_array()) << row.dump();
      json values = json::array();
      for (auto& o : row[field]) {
        values.push_back(o["value"]);
        EXPECT_NE(o["label"].get<std::string>().find(". "), std::string::npos) << o.dump();
      }
      EXPECT_EQ(values, json({0, 25, 50, 75, 100}));
    }
  }
  // Looking up a missing key adds it with 0, so a pillar without questions fails here too.
  for (const auto& p : radar::kPillars) EXPECT_EQ(per_pillar[p.probe_key], 3) << p.probe_key;
}

TEST_F(Radar, ACycleIsSealedAtMostOnceInSevenDays) {
  ASSERT_EQ(act("save_scan_vibracional", save_params({70, 60, 65, 55, 62, 70}, kAll, 64))["ok"],
            true);
  // The rest is counted from the server's own time for the record, so the test reads it back to
  // know the exact `until`.
  json sealed = act("get_my_scan_history", {{"p_limit", 1}})[0];
  int64_t sealed_at = ms_from_iso(sealed["created_at"].get<std::string>()).value_or(0);

  // A device with a stale cycle in progress tries to seal a second one minutes later.
  json again = act("save_scan_vibracional", save_params({75, 60, 65, 55, 62, 70}, kAll, 65));
  EXPECT_EQ(again, json({{"ok", false},
                         {"error", "cycle_cooldown"},
                         {"until", iso_from_ms(sealed_at + radar::kCooldownMs)}}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM scan_records"), 1);

  // Another member's rest is not Ana's: Bea seals her own cycle.
  SigninClient beas_device{http, server};  // one device holds one session
  Member bea = sign_up(beas_device, server, "bea@example.com");
  json hers = raw_act("save_scan_vibracional", save_params({50, 50, 50, 50, 50, 50}, kAll, 50),
                      session_token(beas_device, bea.session_id))
                  .json_body();
  EXPECT_EQ(hers["ok"], true) << hers.dump();

  // Seven days on, the next cycle seals.
  age_records(radar::kCooldownMs);
  EXPECT_EQ(act("save_scan_vibracional", save_params({75, 60, 65, 55, 62, 70}, kAll, 65))["ok"],
            true);
}

TEST_F(Radar, TheSealedCycleNoticeIsRecordedOncePerCycleJustSealed) {
  json body = {{"token", token},
               {"cycle_ts", 1'742'472'000'000},
               {"indice", 64},
               {"scores", {{"fisico", 70}}}};
  // No cycle has been sealed yet, so there is nothing to give notice of.
  Response none = notice(body);
  EXPECT_EQ(none.status, 409) << none.body;

  act("save_scan_vibracional", save_params({70, 60, 65, 55, 62, 70}, kAll, 64));
  Response first = notice(body);
  ASSERT_EQ(first.status, 200) << first.body;
  EXPECT_EQ(first.json_body()["duplicate"], false);
  // The same cycle from another device (another timestamp) is the same notice.
  json again = body;
  again["cycle_ts"] = 1'742'472'000'999;
  Response second = notice(again, true);
  ASSERT_EQ(second.status, 200) << second.body;
  EXPECT_EQ(second.json_body()["duplicate"], true);
  // Still one row, because a notice is tied to the sealed cycle the server holds, not to the
  // cycle_ts a device sends.
  EXPECT_EQ(count("SELECT COUNT(*) FROM ciclo_sellado_notices"), 1);

  // The next cycle, sealed after the rest, gets its own notice; a notice that comes long after
  // its sealing is no longer for the cycle just sealed.
  age_records(radar::kCooldownMs);
  act("save_scan_vibracional", save_params({75, 60, 65, 55, 62, 70}, kAll, 65));
  // Puts the second cycle one second past the window; the refused notice must leave the count at
  // 1.
  age_records(radar::kNoticeWindowMs + 1000);
  EXPECT_EQ(notice(body).status, 409);
  EXPECT_EQ(count("SELECT COUNT(*) FROM ciclo_sellado_notices"), 1);
  age_records(radar::kCooldownMs);
  act("save_scan_vibracional", save_params({80, 60, 65, 55, 62, 70}, kAll, 66));
  // The body still has the first cycle's cycle_ts and counts as new all the same: the latest
  // sealed cycle decides.
  EXPECT_EQ(notice(body).json_body()["duplicate"], false);
  EXPECT_EQ(count("SELECT COUNT(*) FROM ciclo_sellado_notices"), 2);

  EXPECT_EQ(
      notice({{"token", "not-a-token"}, {"cycle_ts", 1}, {"indice", 1}, {"scores", json::object()}})
          .status,
      401);
  // The token is good here and cycle_ts is missing, so the fault is in the body: 400, not 401.
  EXPECT_EQ(notice({{"token", token}, {"indice", 64}, {"scores", json::object()}}).status, 400);
  EXPECT_EQ(count("SELECT COUNT(*) FROM ciclo_sellado_notices"), 2);
}

}  // namespace
}  // namespace talmeris::test
