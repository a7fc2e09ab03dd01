// Calibration tomes over loopback: the library in both languages without retired rows,
// anchorings ticked and unticked with the state following them, progress read back with its
// tome, unknown and retired tomes and tasks refused, progress on a retired tome no longer
// listed, and a second member who never sees the first's ticks.
#include <string>

#include "support.h"

namespace talmeris::test {
namespace {

// Checks the protocol library and each member's progress on it through HTTP calls to a test
// server. Library reads go out with key_headers() and no member token, while progress is written
// and read through actions run with a member's session token. Most checks write with
// toggle_my_protocol_tarea and then read back with get_my_active_protocols, so they cover what was
// stored as well as the reply. Where a test needs a tome to be retired midway, it changes the
// library table directly on the server.
class Calibration : public MemberTest {
 protected:
  json library(const std::string& lang) {
    Response r = http.request("POST", server.db_url() + "/rest/v1/rpc/get_libreria_protocolos",
                              key_headers(), json{{"p_lang", lang}}.dump());
    EXPECT_EQ(r.status, 200) << r.body;
    return r.json_body();
  }
  // The result points into rows, so the array passed in must outlive it. Null means that no row
  // holds that id, which is an expected outcome for a retired tome.
  static const json* find(const json& rows, const std::string& key, const std::string& id) {
    for (const auto& r : rows)
      if (r[key] == id) return &r;
    return nullptr;
  }
};

TEST_F(Calibration, LibraryCoversEveryPillarInBothLanguagesWithoutRetiredRows) {
  json es = library("es");
  json en = library("en");
  // The counts alone do not prove that the same tomes are listed in both languages, so men-2 is
  // also looked up in each list below.
  ASSERT_EQ(es.size(), en.size());
  for (const char* pilar : {"FISICO", "MENTAL", "EMOCIONAL", "FINANCIERO", "VECTOR", "ORBITA"}) {
    int n = 0;
    // The comparison yields a bool that adds 0 or 1, so n ends as the number of tomes in this
    // pillar.
    for (const auto& r : es) n += r["pilar"] == pilar;
    EXPECT_GE(n, 2) << pilar;
  }
  EXPECT_EQ(find(es, "id", "men-0"), nullptr);
  const json* mentalEs = find(es, "id", "men-2");
  const json* mentalEn = find(en, "id", "men-2");
  // Both pointers are dereferenced from here on, so a missing row has to stop the test now.
  ASSERT_TRUE(mentalEs && mentalEn);
  EXPECT_EQ((*mentalEs)["score_min"], 60);
  EXPECT_EQ((*mentalEs)["titulo"], "Modo láser");
  EXPECT_EQ((*mentalEn)["titulo"], "Laser mode");
  // The tasks must arrive as a nested array and not as text holding JSON, or the index on the next
  // line has nothing to work on.
  ASSERT_TRUE((*mentalEn)["tareas_json"].is_array());
  // Toggles send ids and no language, so a task needs the same id in both lists for its tick to
  // show up in either.
  EXPECT_EQ((*mentalEn)["tareas_json"][0]["id"], (*mentalEs)["tareas_json"][0]["id"]);
}

TEST_F(Calibration, TogglingFlipsOneAnchoringAndTheStateFollows) {
  EXPECT_EQ(act("get_my_active_protocols", {{"p_lang", "es"}}, token), json::array());

  json a = act("toggle_my_protocol_tarea", {{"p_protocolo_id", "fis-2"}, {"p_tarea_id", "fis-2-1"}},
               token);
  EXPECT_EQ(a["estado"], "EN_PROGRESO");
  act("toggle_my_protocol_tarea", {{"p_protocolo_id", "fis-2"}, {"p_tarea_id", "fis-2-3"}}, token);
  json mine = act("get_my_active_protocols", {{"p_lang", "en"}}, token);
  ASSERT_EQ(mine.size(), 1u);
  EXPECT_EQ(mine[0]["protocolo_id"], "fis-2");
  EXPECT_EQ(mine[0]["estado"], "EN_PROGRESO");
  EXPECT_EQ(mine[0]["tareas_completadas"], json({"fis-2-1", "fis-2-3"}));
  EXPECT_EQ(mine[0]["protocolo"]["pilar"], "FISICO");
  EXPECT_EQ(mine[0]["protocolo"]["fase"], 2);
  EXPECT_EQ(mine[0]["protocolo"]["titulo"], "Structure in motion");

  act("toggle_my_protocol_tarea", {{"p_protocolo_id", "fis-2"}, {"p_tarea_id", "fis-2-1"}}, token);
  json last = act("toggle_my_protocol_tarea",
                  {{"p_protocolo_id", "fis-2"}, {"p_tarea_id", "fis-2-3"}}, token);
  // Removing the last tick takes the state back from EN_PROGRESO to DESBLOQUEADO.
  EXPECT_EQ(last["estado"], "DESBLOQUEADO");
  mine = act("get_my_active_protocols", {{"p_lang", "es"}}, token);
  // The tome stays listed with an empty task list; unticking everything does not remove the
  // member's row.
  ASSERT_EQ(mine.size(), 1u);
  EXPECT_EQ(mine[0]["estado"], "DESBLOQUEADO");
  EXPECT_EQ(mine[0]["tareas_completadas"], json::array());
}

TEST_F(Calibration, UnknownTomesAndTasksAreRefusedAndMembersStayApart) {
  struct Case {
    const char* tome;
    const char* task;
    // Null marks a case refused by HTTP status (400 or above); the others answer 200 with ok false
    // and this code.
    const char* error;
  } cases[] = {{"no-such", "x", "not_found"},
               {"men-0", "men-0-1", "not_found"},  // retired
               {"fis-1", "men-1-1", "unknown_task"},
               {"fis-1", "", nullptr}};
  for (const auto& c : cases) {
    Response r = user_action(http, server, token, "toggle_my_protocol_tarea",
                             {{"p_protocolo_id", c.tome}, {"p_tarea_id", c.task}});
    if (c.error) {
      ASSERT_EQ(r.status, 200) << r.body;
      EXPECT_EQ(r.json_body()["ok"], false);
      EXPECT_EQ(r.json_body()["error"], c.error);
    } else {
      EXPECT_GE(r.status, 400) << r.body;
    }
  }
  // This gives the first member exactly one listed tome. The size check at the end therefore also
  // shows that the refused toggles above left no progress behind.
  act("toggle_my_protocol_tarea", {{"p_protocolo_id", "orb-1"}, {"p_tarea_id", "orb-1-1"}}, token);
  SigninClient beas_device{http, server};  // one device holds one session
  Member bea = sign_up(beas_device, server, "bea@example.com");
  std::string beaToken = session_token(beas_device, bea.session_id);
  EXPECT_EQ(act("get_my_active_protocols", {{"p_lang", "es"}}, beaToken), json::array());
  EXPECT_EQ(act("get_my_active_protocols", {{"p_lang", "es"}}, token).size(), 1u);
}

TEST_F(Calibration, ProgressOnARetiredTomeIsNoLongerListed) {
  act("toggle_my_protocol_tarea", {{"p_protocolo_id", "fis-2"}, {"p_tarea_id", "fis-2-1"}}, token);
  act("toggle_my_protocol_tarea", {{"p_protocolo_id", "men-1"}, {"p_tarea_id", "men-1-1"}}, token);
  // The tome is retired only after it has progress, because a toggle on a retired tome is refused
  // with not_found.
  server.on_server([](App& app) {
    app.db().exec("UPDATE protocolos_libreria SET is_active = 0 WHERE id = 'fis-2'");
  });
  json mine = act("get_my_active_protocols", {{"p_lang", "es"}}, token);
  ASSERT_EQ(mine.size(), 1u);
  EXPECT_EQ(mine[0]["protocolo_id"], "men-1");
}

}  // namespace
}  // namespace talmeris::test
