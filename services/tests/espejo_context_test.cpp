// Mirror living context over loopback: the three switches (defaults, one-field writes, refused
// shapes), the snapshot of `oraculo-chat` mode "context" (pillars with their previous reading,
// the index, streaks, the chosen reality, the block in both languages, the context turned off),
// the memory actions, and a second member who neither sees the first one's snapshot nor changes
// their switches.
#include "../actions/espejo_context.h"

#include <string>

#include "core/iso_time.h"
#include "core/util.h"
#include "support.h"

namespace talmeris::test {
namespace {

// Checks the living context put together for a member: the month arithmetic, the JSON snapshot and
// the text block that words the same data. The fixture signs up a second member beside the first,
// so tests can show that neither reads nor changes the other's data. Data goes in through member
// actions, or straight into the database where a test needs exact rows, and comes back through
// snapshot() and prefs(), which act for the first member unless given another token. Day offsets
// are milliseconds added to or taken from now_ms().
constexpr int64_t kDay = 86'400'000;

// A month counts only once the same day and time of day is reached: 15 January to 15 February
// gives 0 one second early and 1 on the second. From 20 November 2025 to 16 December 2026 the
// months differ by 13, but the 16th falls short of the 20th, so the result is 12. A start later
// than now gives 0, not a negative number.
TEST(EspejoMonths, WholeCalendarMonths) {
  auto ms = [](const char* iso) { return ms_from_iso(iso).value(); };
  struct Case {
    const char* from;
    const char* now;
    int64_t months;
  } cases[] = {
      {"2026-01-31T10:00:00Z", "2026-02-28T10:00:00Z", 0},
      {"2026-01-15T10:00:00Z", "2026-02-15T09:59:59Z", 0},
      {"2026-01-15T10:00:00Z", "2026-02-15T10:00:00Z", 1},
      {"2025-11-20T00:00:00Z", "2026-12-16T00:00:00Z", 12},
      {"2026-03-01T00:00:00Z", "2026-02-01T00:00:00Z", 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(espejo::whole_months(ms(c.from), ms(c.now)), c.months) << c.from << " → " << c.now;
}

class EspejoContext : public MemberTest {
 protected:
  // These three members initialise in the order declared, each using the one before, after the
  // base fixture has provided http and server. The second member needs a separate client so that
  // signing up does not disturb the first member's session.
  SigninClient ben_device{http, server};
  Member ben = sign_up(ben_device, server, "ben@example.com");
  std::string ben_token = session_token(ben_device, ben.session_id);

  Response chat(const json& body) {
    return http.request("POST", server.db_url() + "/functions/v1/oraculo-chat", key_headers(),
                        body.dump());
  }
  // It expects a 200, so tests of refused requests call chat() directly.
  json snapshot(const std::string& lang = "es", const std::string& as = {}) {
    Response r = chat({{"token", as.empty() ? token : as}, {"mode", "context"}, {"lang", lang}});
    EXPECT_EQ(r.status, 200) << r.body;
    return r.json_body();
  }
  json prefs(const std::string& as = {}) {
    return act("get_espejo_context_prefs", json::object(), as);
  }
  // Each score key gains a "p_" prefix, so hardware_fisico is sent as p_hardware_fisico. The
  // scanned list uses the short pillar names instead, and the index is whatever the test passes,
  // not a value worked out from the scores.
  void seal(const json& scores, const json& scanned, int64_t index) {
    json p = {{"p_indice_silicio", index}, {"p_cycle_scanned_json", scanned}};
    for (auto& [k, v] : scores.items()) p["p_" + k] = v;
    EXPECT_EQ(act("save_scan_vibracional", p)["ok"], true);
  }
  // Writing the row directly lets a test know the exact note text. The upsert replaces an earlier
  // note, so it can be called more than once for the member.
  void store_note(const std::string& note) {
    server.on_server([&](App& app) {
      app.db().exec(
          "INSERT INTO espejo_memoria (user_id, note, updated_at) VALUES (?, ?, 0) "
          "ON CONFLICT (user_id) DO UPDATE SET note = excluded.note",
          ana.user_id, note);
    });
  }
};

// These are the switches of a member who has written none. Other tests compare against them to
// show that a refused write, or another member's write, changed nothing.
const json kDefaults = {
    {"master_enabled", true}, {"dreams_enabled", false}, {"memoria_enabled", true}};

TEST_F(EspejoContext, ANewMemberReadsContextOnDreamsOffMemoryOn) {
  EXPECT_EQ(prefs(), kDefaults);
  json s = snapshot();
  EXPECT_EQ(s["enabled"], true);
  EXPECT_EQ(s["context"]["dreams_enabled"], false);
  EXPECT_EQ(s["context"]["memoria_enabled"], true);
  EXPECT_EQ(s["context"]["perfil"]["meses_en_el_talmeris"], 0);
  // A section without data is left out, not sent as null or empty. That holds for memoria too,
  // although its switch is on.
  for (const char* absent : {"pilares", "indice_luz", "rachas", "memoria"})
    EXPECT_FALSE(s["context"].contains(absent)) << absent;
}

TEST_F(EspejoContext, PillarsWithTheirPreviousReadingTheIndexAndStreaksInTheBlock) {
  seal({{"hardware_fisico", 40}}, {"fisico"}, 40);
  seal({{"hardware_fisico", 55}, {"procesador_mental", 70}, {"motor_emocional", 30}},
       {"fisico", "mental", "emocional"}, 62);
  // This repeats the second reading exactly. The previous value of fisico is therefore 55, where a
  // search for the last different value would return 40.
  seal({{"hardware_fisico", 55}, {"procesador_mental", 70}, {"motor_emocional", 30}},
       {"fisico", "mental", "emocional"}, 62);
  // The extra minute puts the start clearly past three full days, so the whole days counted are 3.
  act("create_racha",
      {{"p_title", "Cero azúcar"}, {"p_started_at", iso_from_ms(now_ms() - 3 * kDay - 60'000)}});

  json c = snapshot()["context"];
  EXPECT_EQ(c["indice_luz"], 62);
  EXPECT_EQ(c["ultimo_escaneo_dias"], 0);
  EXPECT_EQ(c["pilares"], json::parse(R"([{"key":"fisico","val":55,"prev":55},
    {"key":"mental","val":70,"prev":70},{"key":"emocional","val":30,"prev":30}])"));
  EXPECT_EQ(c["rachas"],
            json::parse(R"([{"titulo":"Cero azúcar","en_pausa":false,"dias":3,"record_dias":3}])"));

  // The previous reading is the one before the newest, whatever its value.
  server.on_server([&](App& app) {
    // Dropping the newest scan makes the second one current and the first one previous, so fisico
    // reads 55 with 40 before it. The statement has no member filter, which works here because
    // only one member has scans.
    app.db().exec("DELETE FROM scan_records WHERE id = (SELECT MAX(id) FROM scan_records)");
  });
  json now = snapshot();
  EXPECT_EQ(now["context"]["pilares"][0], json::parse(R"({"key":"fisico","val":55,"prev":40})"));
  // Only one reading of mental is left, so prev is absent instead of repeating val.
  EXPECT_FALSE(now["context"]["pilares"][1].contains("prev"));
  std::string es = now["block"];
  // Only the pillar with a previous reading gets the "antes" part; the other two show a bare
  // number.
  for (const char* part : {"Índice de luz: 62/100", "Cuerpo 55 (antes 40), Mente 70, Emociones 30",
                           "Último escaneo: hoy", "«Cero azúcar» 3 días viva, récord 3"})
    EXPECT_NE(es.find(part), std::string::npos) << part << " in\n" << es;
  // The labels follow the requested language, but the streak title stays as the member typed it.
  std::string en = snapshot("en")["block"];
  for (const char* part : {"Light index: 62/100", "Body 55 (before 40), Mind 70, Emotions 30",
                           "«Cero azúcar» 3 days alive"})
    EXPECT_NE(en.find(part), std::string::npos) << part << " in\n" << en;
}

TEST_F(EspejoContext, TodaysFlightPlanAndWhatIsPendingThisWeek) {
  EXPECT_FALSE(snapshot()["context"].contains("plan_vuelo"));
  // Returns the new task's id so that a call can be nested straight into toggle_day_task. Dates go
  // through practice_day, and a negative offset gives a past day.
  auto task = [&](const std::string& title, int64_t days_ahead) {
    json r = act("upsert_day_task",
                 {{"p_title", title}, {"p_task_date", practice_day(now_ms() + days_ahead * kDay)}});
    return r["task"]["id"].get<std::string>();
  };
  act("toggle_day_task", {{"p_id", task("Caminar", 0)}});
  task("Leer", 0);
  task("Llamar a mamá", 3);
  act("toggle_day_task", {{"p_id", task("Pagar la luz", 2)}});  // sealed: not pending
  task("Viajar", 9);                                            // beyond the week
  task("Ayer", -1);

  json s = snapshot();
  // Of the six tasks, only the one three days ahead counts as pending. Today's two are listed
  // under hoy, the one two days ahead is sealed, nine days ahead is beyond the week, and yesterday
  // appears nowhere.
  EXPECT_EQ(s["context"]["plan_vuelo"], json::parse(R"({"hoy":[{"t":"Caminar","sellada":true},
    {"t":"Leer","sellada":false}],"semana_pendientes":1})"));
  EXPECT_NE(
      s["block"].get<std::string>().find(
          "Plan de Vuelo de hoy: «Caminar» (sellada), «Leer» (pendiente); pendientes el resto de "
          "la semana: 1"),
      std::string::npos)
      << s["block"];
}

TEST_F(EspejoContext, ThePathOfLightAndTheMedalsLit) {
  json before = snapshot()["context"];
  EXPECT_FALSE(before.contains("sendero"));
  EXPECT_FALSE(before.contains("medallas"));
  server.on_server([&](App& app) {
    Db& db = app.db();
    // Day 3 appears twice to tell days from entries: today and day 3 make 2 active days, while day
    // 40 lies outside the 30-day window.
    for (int64_t days_ago : {0, 3, 3, 40}) {
      std::string day = practice_day(now_ms() - days_ago * kDay);
      // OR IGNORE lets the repeated day pass without an error if its key already exists.
      db.exec(
          "INSERT OR IGNORE INTO ritual_seals (user_id, activity_key, practice_day, created_at) "
          "VALUES (?, ?, ?, 0)",
          ana.user_id, days_ago == 3 ? "agua" : "respirar", day);
      // This insert is plain, so all four passes add 10 photons. The total is 40, including the
      // entry older than 30 days.
      db.exec(
          "INSERT INTO photon_ledger (user_id, amount, reason, practice_day, created_at) "
          "VALUES (?, 10, 'ritual:respirar', ?, 0)",
          ana.user_id, day);
    }
    // Taking the first two tiers from the catalogue avoids naming any medal. Both get the same
    // created_at, so the time alone cannot decide which is the latest.
    db.exec(
        "INSERT INTO medal_unlocks SELECT ?, constelacion_key, tier_index, 5 FROM medal_tiers "
        "ORDER BY constelacion_key, tier_index LIMIT 2",
        ana.user_id);
  });
  std::string latest_es, latest_en;
  server.on_server([&](App& app) {
    // The tie on created_at is settled by the higher tier_index. The labels are read from the
    // table, so the checks below hold whatever the wording is.
    auto row = app.db().one(
        "SELECT t.label_es, t.label_en FROM medal_unlocks u JOIN medal_tiers t ON "
        "t.constelacion_key = u.constelacion_key AND t.tier_index = u.tier_index "
        "ORDER BY u.created_at DESC, u.tier_index DESC LIMIT 1");
    latest_es = (*row)["label_es"];
    latest_en = (*row)["label_en"];
  });

  json s = snapshot();
  EXPECT_EQ(s["context"]["sendero"], json({{"dias_activos_30", 2}, {"fotones_maestria", 40}}));
  EXPECT_EQ(s["context"]["medallas"], json({{"n", 2}, {"ultima", latest_es}}));
  EXPECT_EQ(snapshot("en")["context"]["medallas"]["ultima"], latest_en);
  EXPECT_NE(s["block"].get<std::string>().find(
                "Sendero de Luz: 2 de los últimos 30 días con ritual sellado, 40 Fotones"),
            std::string::npos)
      << s["block"];
  EXPECT_NE(s["block"].get<std::string>().find("Medallas: 2 medallas · " + latest_es),
            std::string::npos);
}

TEST_F(EspejoContext, TheChosenRealityIsNamedInTheBlockOfItsMemberOnly) {
  // Without a prompt the key doubles as the pillar. With one, the pillar is sent empty and the
  // prompt carries the member's own question.
  auto answer = [&](const std::string& key, const std::string& body, int order,
                    const std::string& prompt = "") {
    json p = {{"p_angle_key", key},
              {"p_pilar", prompt.empty() ? key : ""},
              {"p_prompt_custom", prompt},
              {"p_body", body},
              {"p_sort_order", order}};
    EXPECT_EQ(act("upsert_vision_answer", p)["ok"], true) << key;
  };
  // At 300 characters this is too long for the snapshot, which keeps 239 and adds an ellipsis, 240
  // in all. It is saved first but with sort order 2, so it must still be listed after fisico,
  // which has 0.
  answer("mental", std::string(300, 'x'), 2);
  // The line break and the space after it must come back as a single space, which keeps each entry
  // on one line of the block.
  answer("fisico", "Corro cada mañana\n junto al mar", 0);
  answer("custom_k1", "En una casa de luz", 10, "¿Dónde vivo?");
  EXPECT_EQ(act("seal_vision", {{"p_nombre", "Aurora"}})["ok"], true);

  json s = snapshot();
  // An angle with its own prompt is listed as propio, with question and answer joined by a dash.
  // The run of x can be spliced into the JSON text because it needs no escaping.
  EXPECT_EQ(s["context"]["realidad_elegida"],
            json::parse(R"([{"pilar":"fisico","vision":"Corro cada mañana junto al mar"},
              {"pilar":"mental","vision":")" +
                        std::string(239, 'x') + R"(…"},
              {"pilar":"propio","vision":"¿Dónde vivo? — En una casa de luz"}])"));
  EXPECT_NE(s["block"].get<std::string>().find(
                "\n- Realidad Elegida: Cuerpo: Corro cada mañana junto al mar; Mente: xxx"),
            std::string::npos)
      << s["block"];
  EXPECT_NE(s["block"].get<std::string>().find("…; Ángulo propio: ¿Dónde vivo? — En una casa"),
            std::string::npos);
  EXPECT_NE(snapshot("en")["block"].get<std::string>().find(
                "\n- Chosen Reality: Body: Corro cada mañana junto al mar; Mind: "),
            std::string::npos);

  // The second member has saved no vision, so the section must be missing from the data and the
  // first member's words from the text.
  json theirs = snapshot("es", ben_token);
  EXPECT_FALSE(theirs["context"].contains("realidad_elegida"));
  EXPECT_EQ(theirs["block"].get<std::string>().find("Corro"), std::string::npos);
}

TEST_F(EspejoContext, ContextOffAnswersDisabledWithNoData) {
  // A reading is stored first, so its absence below comes from the switch and not from having
  // nothing to show.
  seal({{"hardware_fisico", 40}}, {"fisico"}, 40);
  EXPECT_EQ(act("set_espejo_context_prefs", {{"p_master", false}})["ok"], true);
  json s = snapshot();
  EXPECT_EQ(s["enabled"], false);
  // The request still succeeds when the context is off; a caller gets an empty text and enabled
  // false, not an error.
  EXPECT_EQ(s["block"], "");
  EXPECT_FALSE(s["context"].contains("pilares"));
  EXPECT_EQ(prefs()["master_enabled"], false);
  EXPECT_EQ(prefs()["memoria_enabled"], true);  // the other switches keep their values
}

TEST_F(EspejoContext, AWriteChangesExactlyOneSwitchWithABoolean) {
  // The refused shapes are no switch, two at once, a string, a number, null, an unknown key beside
  // a valid one, and the name used in replies instead of the parameter name.
  const json refused[] = {
      json::object(),
      {{"p_master", false}, {"p_dreams", true}},
      {{"p_master", "false"}},
      {{"p_dreams", 1}},
      {{"p_memoria", nullptr}},
      {{"p_master", false}, {"p_extra", 1}},
      {{"master_enabled", false}},
  };
  for (const auto& params : refused) {
    EXPECT_EQ(act("set_espejo_context_prefs", params),
              json({{"ok", false}, {"error", "invalid_prefs"}}))
        << params.dump();
  }
  // Several refused bodies carry a valid p_master false, so a write that applied part of its input
  // before refusing would show here.
  EXPECT_EQ(prefs(), kDefaults);

  // The reply already carries the new value; the separate reads after it show that it was stored
  // and that the master switch did not move.
  json r = act("set_espejo_context_prefs", {{"p_dreams", true}});
  EXPECT_EQ(r["prefs"]["dreams_enabled"], true);
  EXPECT_EQ(prefs()["dreams_enabled"], true);
  EXPECT_EQ(prefs()["master_enabled"], true);
}

TEST_F(EspejoContext, MemoryIsReadWhileOnAndGoneOnceForgotten) {
  store_note("Le ayuda caminar al amanecer.");
  EXPECT_EQ(snapshot()["context"]["memoria"], "Le ayuda caminar al amanecer.");
  EXPECT_NE(snapshot()["block"].get<std::string>().find("Le ayuda caminar al amanecer."),
            std::string::npos);

  act("set_espejo_context_prefs", {{"p_memoria", false}});
  EXPECT_FALSE(snapshot()["context"].contains("memoria"));
  // The switch goes back on before the note is forgotten. Left off, it would hide the note by
  // itself and the last checks would prove nothing about forgetting.
  act("set_espejo_context_prefs", {{"p_memoria", true}});

  EXPECT_EQ(act("espejo_memoria_regenerate"), json({{"ok", true}, {"success", true}}));
  EXPECT_EQ(act("espejo_memoria_forget"), json({{"ok", true}, {"success", true}}));
  json s = snapshot();
  EXPECT_FALSE(s["context"].contains("memoria"));
  EXPECT_EQ(s["block"].get<std::string>().find("amanecer"), std::string::npos);
}

TEST_F(EspejoContext, ASecondMemberNeverSeesNorChangesTheFirstOnesContext) {
  // The scan, the streak and the note fill all four sections that the second member's snapshot
  // must lack.
  seal({{"hardware_fisico", 40}}, {"fisico"}, 40);
  act("create_racha", {{"p_title", "Meditar"}});
  store_note("Nota de Ana");

  json theirs = snapshot("es", ben_token);
  for (const char* absent : {"pilares", "indice_luz", "rachas", "memoria"})
    EXPECT_FALSE(theirs["context"].contains(absent)) << absent;
  EXPECT_EQ(theirs["block"].get<std::string>().find("Meditar"), std::string::npos);

  // Both writes use the second member's token. Had either landed on the first member, the default
  // switches or the note checked below would be gone.
  act("set_espejo_context_prefs", {{"p_master", false}}, ben_token);
  act("espejo_memoria_forget", json::object(), ben_token);
  EXPECT_EQ(prefs(), kDefaults);
  EXPECT_EQ(prefs(ben_token)["master_enabled"], false);
  json mine = snapshot();
  EXPECT_EQ(mine["enabled"], true);
  EXPECT_EQ(mine["context"]["memoria"], "Nota de Ana");
}

TEST_F(EspejoContext, TheFunctionNeedsATokenAndAModeItAnswers) {
  EXPECT_EQ(chat({{"mode", "context"}}).status, 401);
  EXPECT_EQ(chat({{"token", "x.y.z"}, {"mode", "context"}}).status, 401);
  // The token is valid here, so these requests get past the 401 and fail on the mode alone. Null
  // and a number are refused in the same way as an unknown word.
  for (const json& mode : {json(nullptr), json("charla"), json(3)}) {
    Response r = chat({{"token", token}, {"mode", mode}});
    EXPECT_EQ(r.status, 400) << mode;
    EXPECT_EQ(r.json_body()["error"], "invalid_params");
  }
}

}  // namespace
}  // namespace talmeris::test
