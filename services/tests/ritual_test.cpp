// Daily ritual over loopback: the seeded catalogue and affirmations in both languages, seals and
// un-seals in the photon ledger, the gratitude note, own routines and their slots, the
// configuration, the day's bonus once and a medal unlock announced once. That another member
// reaches none of it is the isolation test's.
#include <string>

#include "core/util.h"
#include "support.h"

namespace talmeris::test {
namespace {

class Ritual : public MemberTest {
 protected:
  // Sends the same action for sealing and un-sealing; the current state decides which happens. The
  // key is written after copying the extra fields, so it wins over any p_activity among them.
  json toggle(const std::string& key, const json& extra = json::object(),
              const std::string& as = {}) {
    json p = extra;
    p["p_activity"] = key;
    return act("toggle_ritual", p, as);
  }
  // Keeps the order of the list, so comparisons made with it check order as well as content.
  static std::vector<std::string> keys(const json& list) {
    std::vector<std::string> out;
    for (const auto& e : list) out.push_back(e["activity_key"]);
    return out;
  }
  // Relies on on_server having run the lambda by the time it returns, since n is captured by
  // reference and read straight after.
  int64_t ledger_rows() {
    int64_t n = 0;
    server.on_server([&](App& app) {
      n = app.db()
              .scalar_int("SELECT COUNT(*) FROM photon_ledger WHERE user_id = ?", ana.user_id)
              .value_or(0);
    });
    return n;
  }
};

TEST_F(Ritual, TheDayListsTheCatalogueWithoutOtherScreensEntriesInTheMembersLanguage) {
  json es = act("get_ritual_diario", {{"p_lang", "es"}});
  // The exact list is compared, so an entry belonging to another screen would fail here.
  EXPECT_EQ(keys(es["catalog"]),
            (std::vector<std::string>{"sol", "ejercicio", "meditacion", "afirmaciones",
                                      "agradecimiento", "grounding"}));
  EXPECT_EQ(es["catalog"][0]["label"], "Sol diario");
  EXPECT_EQ(es["catalog"][4]["points"], 15);
  EXPECT_EQ(es["catalog"][4]["requires_text"], true);
  EXPECT_EQ(es["today"], json::array());
  EXPECT_EQ(es["today_fotones"], 0);
  EXPECT_EQ(es["streak"], 0);
  EXPECT_EQ(es["afirmaciones_chosen"], 0);
  json en = act("get_ritual_diario", {{"p_lang", "en"}});
  // Index 0 is the sun ritual in both languages: only the label changes, not the order.
  EXPECT_EQ(en["catalog"][0]["label"], "Daily sun");

  json af = act("get_ritual_afirmaciones", {{"p_lang", "en"}});
  ASSERT_GE(af["categorias"].size(), 1u);
  EXPECT_EQ(af["categorias"][0]["nombre"], "Abundance");
  EXPECT_EQ(af["categorias"][0]["afirmaciones"][0]["texto"], "I am infinite abundance");
}

TEST_F(Ritual, ASealAwardsItsPointsAndAnUnsealTheSameDayTakesThemBack) {
  json sealed = toggle("sol");
  EXPECT_EQ(sealed, json({{"checked", true}, {"today_fotones", 10}, {"total_fotones", 10}}));
  EXPECT_EQ(toggle("meditacion")["total_fotones"], 20);
  json day = act("get_ritual_diario");
  EXPECT_EQ(keys(day["today"]), (std::vector<std::string>{"sol", "meditacion"}));
  // Two seals on one day still make a streak of 1, since it counts days.
  EXPECT_EQ(day["streak"], 1);

  // The second toggle un-seals: 20 points less the 10 for the sun leaves 10, the points of the
  // meditation.
  EXPECT_EQ(toggle("sol"),
            json({{"checked", false}, {"today_fotones", 10}, {"total_fotones", 10}}));
  // Un-sealing removes the row. A balancing negative entry would give the same total but leave
  // three rows here.
  EXPECT_EQ(ledger_rows(), 1);
  EXPECT_EQ(keys(act("get_ritual_diario")["today"]), std::vector<std::string>{"meditacion"});
}

TEST_F(Ritual, GratitudeNeedsANoteAndUnknownActivitiesAreRefused) {
  EXPECT_EQ(toggle("agradecimiento", {{"p_note", "   "}})["error"], "note_required");
  EXPECT_EQ(toggle("agradecimiento", {{"p_note", std::string(901, 'a')}})["error"],
            "note_too_long");
  // "personalizado" is refused here because this member has no routine of their own yet; once slot
  // 1 has a label, the key appears in the catalogue.
  for (const char* key : {"nada", "plan_vuelo", "contemplacion_vision", "personalizado"})
    EXPECT_EQ(toggle(key)["error"], "unknown_activity") << key;
  // A refusal must not leave points behind, so the ledger is still empty before the valid seal.
  EXPECT_EQ(ledger_rows(), 0);

  EXPECT_EQ(toggle("agradecimiento", {{"p_note", "  Por mi familia  "}})["today_fotones"], 15);
  EXPECT_EQ(act("get_ritual_diario")["today"],
            json::parse(R"([{"activity_key":"agradecimiento","note":"Por mi familia"}])"));
}

TEST_F(Ritual, OwnRoutinesTakeSlotsOneToTwentyAndJoinTheDay) {
  json r = act("set_ritual_personalizado", {{"p_slot", 1}, {"p_label", "Caminar descalzo"}});
  EXPECT_EQ(r["items"], json::parse(R"([{"slot":1,"label":"Caminar descalzo"}])"));
  act("set_ritual_personalizado", {{"p_slot", 20}, {"p_label", "Leer"}});
  // The slots just outside both ends of the range are refused, while 1 and 20 were accepted above.
  for (int64_t slot : {0, 21})
    EXPECT_EQ(act("set_ritual_personalizado", {{"p_slot", slot}, {"p_label", "x"}})["error"],
              "invalid_slot");
  EXPECT_EQ(
      act("set_ritual_personalizado", {{"p_slot", 2}, {"p_label", std::string(81, 'a')}})["error"],
      "label_too_long");
  // Still two, so the refused slots and the label of 81 characters saved nothing.
  EXPECT_EQ(act("get_ritual_personalizado")["items"].size(), 2u);

  json catalog = act("get_ritual_diario")["catalog"];
  auto k = keys(catalog);
  // Own routines come last in the catalogue. Slot 1 has the bare key, while slot 20 carries its
  // number in the key.
  EXPECT_EQ(std::vector<std::string>(k.end() - 2, k.end()),
            (std::vector<std::string>{"personalizado", "personalizado_20"}));
  EXPECT_EQ(toggle("personalizado_20")["checked"], true);
  // A new routine is switched on after every ritual already there.
  json config = act("get_ritual_diario")["config"];
  for (const auto& c : config) EXPECT_GT(c["sort_order"].get<int64_t>(), 60) << c.dump();

  // An empty label clears the slot. The other routine keeps number 20, so its key stays the same.
  act("set_ritual_personalizado", {{"p_slot", 1}, {"p_label", ""}});
  EXPECT_EQ(act("get_ritual_personalizado")["items"],
            json::parse(R"([{"slot":20,"label":"Leer"}])"));
}

TEST_F(Ritual, TheBonusIsGrantedOnceADayWhenEveryVisibleRitualIsSealed) {
  // Switches off five of the six seeded rituals, so sealing the sun alone completes the day.
  std::vector<json> config;
  for (const char* key : {"ejercicio", "meditacion", "afirmaciones", "agradecimiento", "grounding"})
    config.push_back({{"activity_key", key}, {"enabled", false}, {"sort_order", 10}});
  EXPECT_EQ(act("set_ritual_config", {{"p_config", config}})["ok"], true);

  EXPECT_EQ(act("grant_sendero_bonus")["granted"], false);  // sol still open
  toggle("sol");
  json first = act("grant_sendero_bonus");
  EXPECT_EQ(first["granted"], true);
  // 10 points for the sun and 30 for the bonus.
  EXPECT_EQ(first["total_fotones"], 40);
  EXPECT_EQ(act("grant_sendero_bonus")["granted"], false);
  // Un-seals and seals again. The sun's 10 points go and come back, but completing the day a
  // second time doesn't pay the bonus twice, so the total stays at 40.
  toggle("sol");
  toggle("sol");
  json again = act("grant_sendero_bonus");
  EXPECT_EQ(again["granted"], false);
  EXPECT_EQ(again["total_fotones"], 40);

  EXPECT_EQ(act("set_ritual_config",
                {{"p_config",
                  {{{"activity_key", "nada"}, {"enabled", true}, {"sort_order", 1}}}}})["error"],
            "unknown_activity");
}

TEST_F(Ritual, AffirmationsCountOnlyWhenTheMembersSetIsNotEmpty) {
  EXPECT_EQ(act("set_ritual_afirmaciones_sel", {{"p_ids", {"nada"}}})["error"],
            "unknown_affirmation");
  // Sent in the reverse of the order expected below, so that the sorting shows.
  act("set_ritual_afirmaciones_sel", {{"p_ids", {"paz_1", "abundancia_1"}}});
  // A null id creates a new affirmation; its text is trimmed, and the id it gets is used for the
  // deletion below.
  json own = act("upsert_ritual_afirmacion_custom",
                 {{"p_id", nullptr}, {"p_texto", " Yo soy luz "}, {"p_selected", true}});
  EXPECT_EQ(own["texto"], "Yo soy luz");
  EXPECT_EQ(own["selected"], true);
  json af = act("get_ritual_afirmaciones");
  EXPECT_EQ(af["selected_ids"], json({"abundancia_1", "paz_1"}));  // in category order
  EXPECT_EQ(af["custom"].size(), 1u);
  // Two from the catalogue plus the member's own selected one make 3; deleting that one brings the
  // count back to 2.
  EXPECT_EQ(act("get_ritual_diario")["afirmaciones_chosen"], 3);
  EXPECT_EQ(act("delete_ritual_afirmacion_custom", {{"p_id", own["id"]}})["ok"], true);
  EXPECT_EQ(act("get_ritual_diario")["afirmaciones_chosen"], 2);
}

TEST_F(Ritual, AMedalTierIsAnnouncedOnceAndStaysLit) {
  // Read before any seal, to show that a new member starts with nothing to announce.
  json before = act("get_my_medals", {{"p_lang", "es"}});
  EXPECT_EQ(before["new_unlocks"], json::array());
  ASSERT_FALSE(before["constelaciones"].empty());
  EXPECT_EQ(before["constelaciones"][0]["tiers"].size(), 5u);

  toggle("sol");
  json after = act("get_my_medals", {{"p_lang", "en"}});
  // A single seal lights the first tier of two constellations, one for active days and one for
  // rituals.
  EXPECT_EQ(after["new_unlocks"],
            json::parse(R"([{"constelacion_key":"dias_activos","tier_index":0},
                            {"constelacion_key":"rituales","tier_index":0}])"));
  // Reading the medals also marks the unlocks as announced, so the same call gives an empty list
  // the second time.
  EXPECT_EQ(act("get_my_medals")["new_unlocks"], json::array());

  toggle("sol");  // un-sealed: the lit tier stays lit, and is not announced again
  json later = act("get_my_medals");
  EXPECT_EQ(later["new_unlocks"], json::array());
  for (const auto& c : later["constelaciones"])
    if (c["key"] == "rituales") {
      EXPECT_EQ(c["tiers"][0]["unlocked"], true);
    }
}

}  // namespace
}  // namespace talmeris::test
