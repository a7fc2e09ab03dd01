// The Mirror's conversation over loopback: threads (a turn opens or continues one, list,
// history, rename, clear, "new"), the local responder's reply from the member's own data in
// their language, the rolling limit of reflections (and the deep one's cost), the usage
// record, the event stream's framing, and attached pictures (stored block, vision_failed).
#include <glib.h>

#include <cstdlib>
#include <string>

#include "core/iso_time.h"
#include "core/util.h"
#include "support.h"

namespace talmeris::test {
namespace {

// Posts conversation turns and mode requests to the oraculo-chat function and checks both the
// answers and what later requests read back. call() returns the raw response for refusals and
// streams, ok() requires status 200 and parses the body, and ask() builds an ordinary turn on top
// of ok(). Time is never waited for: tests rewrite timestamps in the server's database through
// on_server, or insert spent units there, and then send the next request. Order therefore matters,
// since ageing a row has to come before the request that should notice it.
constexpr int64_t kDay = 86'400'000;

class OraculoChat : public MemberTest {
 protected:
  // The member's token travels inside the body, on a copy, so the caller's JSON stays as it was.
  Response call(const json& body, const std::string& as = {}) {
    json b = body;
    b["token"] = as.empty() ? token : as;
    return http.request("POST", server.db_url() + "/functions/v1/oraculo-chat", key_headers(),
                        b.dump());
  }
  // Only the HTTP status is checked. An answer such as not_found also comes with 200, so callers
  // look at "error" themselves.
  json ok(const json& body, const std::string& as = {}) {
    Response r = call(body, as);
    EXPECT_EQ(r.status, 200) << body.dump() << " -> " << r.body;
    return r.json_body();
  }
  // The language is Spanish unless extra names another. History is sent empty, so earlier messages
  // can only come from what the server has stored.
  json ask(const std::string& message, json extra = json::object()) {
    extra["message"] = message;
    extra["lang"] = extra.value("lang", "es");
    extra["history"] = json::array();
    return ok(extra);
  }
  // Stores a measurement with the given index; the fixed 48 is the body figure the replies are
  // later expected to quote.
  void seal(int64_t index) {
    json p = {{"p_indice_silicio", index},
              {"p_cycle_scanned_json", {"fisico", "mental"}},
              {"p_hardware_fisico", 48},
              {"p_procesador_mental", 76}};
    EXPECT_EQ(act("save_scan_vibracional", p)["ok"], true);
  }
  // Moves Ana's oldest reflection back by `ms` (the rolling window's clock).
  void age_oldest(int64_t ms) {
    // The row is picked by lowest id, not by time, so a second call moves the same row further
    // back.
    server.on_server([&](App& app) {
      app.db().exec(
          "UPDATE espejo_reflejos SET at = at - ? WHERE id = "
          "(SELECT MIN(id) FROM espejo_reflejos WHERE user_id = ?)",
          ms, ana.user_id);
    });
  }
  // Adds one row worth many units, which fills the limit without sending turns. The whole amount
  // therefore also expires at once.
  void spend(int64_t units) {
    server.on_server([&](App& app) {
      app.db().exec("INSERT INTO espejo_reflejos (user_id, units, at) VALUES (?, ?, ?)",
                    ana.user_id, units, now_ms());
    });
  }
};

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST_F(OraculoChat, ATurnOpensAThreadThatIsListedContinuedRenamedAndCleared) {
  EXPECT_EQ(ok({{"mode", "history"}}),
            json({{"ok", true}, {"conversation_id", nullptr}, {"messages", json::array()}}));
  json first = ask("  ¿Somos   seres eternos?  ");
  std::string id = first["conversation_id"];
  json second = ask("Y el tiempo", {{"conversation_id", id}});
  EXPECT_EQ(second["conversation_id"], id);

  json history = ok({{"mode", "history"}});
  EXPECT_EQ(history["conversation_id"], id);
  // Two turns leave four messages, a question and a reply each. ASSERT stops the test before index
  // 3 is read from a shorter list.
  ASSERT_EQ(history["messages"].size(), 4u);
  EXPECT_EQ(history["messages"][0],
            json({{"role", "user"}, {"content", "  ¿Somos   seres eternos?  "}}));
  EXPECT_EQ(history["messages"][3], json({{"role", "assistant"}, {"content", second["reply"]}}));

  std::string fresh = ask("Otra cosa", {{"conversation_id", "new"}})["conversation_id"];
  EXPECT_NE(fresh, id);
  // The newest thread comes first. A title comes from the opening message with its runs of spaces
  // collapsed, while the message itself was stored unchanged; the second turn did not alter the
  // title.
  EXPECT_EQ(ok({{"mode", "list"}})["conversations"],
            json::parse(R"([{"id":")" + fresh + R"(","title":"Otra cosa"},{"id":")" + id +
                        R"(","title":"¿Somos seres eternos?"}])"));

  std::string long_title = "  Un\ttítulo " + std::string(100, 'x');
  json renamed = ok({{"mode", "rename"}, {"conversation_id", id}, {"title", long_title}});
  // The tab becomes a space and the ends are trimmed; "Un título " is 10 characters, so 70 of the
  // 100 x's fit in 80. The count is in characters, as "í" takes two bytes.
  EXPECT_EQ(renamed["title"], "Un título " + std::string(70, 'x'));
  EXPECT_EQ(call({{"mode", "rename"}, {"conversation_id", id}, {"title", "  "}}).status, 400);

  EXPECT_EQ(ok({{"mode", "clear"}, {"conversation_id", id}}), json({{"ok", true}}));
  // Clearing with an id removes that thread alone; the list below still holds the other one.
  EXPECT_EQ(ok({{"mode", "history"}, {"conversation_id", id}})["error"], "not_found");
  EXPECT_EQ(ok({{"mode", "list"}})["conversations"].size(), 1u);
  EXPECT_EQ(call({{"mode", "nada"}}).status, 400);
}

TEST_F(OraculoChat, TheLocalReplyNamesTheMembersOwnFactsInTheirLanguage) {
  std::string bare = ask("¿Somos seres eternos?")["reply"];
  EXPECT_TRUE(has(bare, "haz una medición en el Radar")) << bare;

  seal(62);
  // The extra minute keeps the start safely past five full days, so the count of days cannot come
  // out as 4.
  act("create_racha",
      {{"p_title", "Meditar"}, {"p_started_at", iso_from_ms(now_ms() - 5 * kDay - 60'000)}});
  // Each part must appear somewhere in the reply. The question stays Spanish in both cases, so the
  // English reply still quotes "seres eternos".
  struct Case {
    const char* lang;
    json extra;
    std::vector<std::string> parts;
  } cases[] = {
      {"es",
       json::object(),
       {"«¿Somos seres eternos?»", "62/100 (banda media)", "Cuerpo (48)", "«Meditar» lleva 5 días",
        "**", "¿Quieres que profundicemos en seres eternos?", "Reflejo local"}},
      {"en",
       json::object(),
       {"62/100 (middle band)", "Body (48)", "«Meditar» is 5 days alive",
        "Would you like us to go deeper into seres eternos?", "Local reflection"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lang);
    std::string reply = ask("¿Somos seres eternos?", {{"lang", c.lang}})["reply"];
    for (const auto& part : c.parts) EXPECT_TRUE(has(reply, part)) << part << " in\n" << reply;
    EXPECT_FALSE(has(reply, "⟦GEN:"));
  }

  std::string drawn = ask("¿Somos seres eternos?", {{"ilustrar", true}})["reply"];
  size_t marker = drawn.find("\n\n⟦GEN:");
  ASSERT_NE(marker, std::string::npos) << drawn;
  EXPECT_EQ(drawn.find("\n\n"), marker);  // right after the first paragraph
  // Offsets are bytes: the marker's bracket starts at marker + 2, after the two newlines, so
  // searching from marker + 4 skips this one and finds only a second.
  EXPECT_EQ(drawn.find("⟦GEN:", marker + 4), std::string::npos);

  // The spoken reply is compared whole: just the index and the closing question, with no bold
  // marks, quoted question or local-reflection note.
  std::string spoken = ask("¿Somos seres eternos?", {{"voice_mode", true}})["reply"];
  EXPECT_EQ(spoken,
            "Tu índice de luz está en 62/100 (banda media). "
            "¿Quieres que profundicemos en seres eternos?");

  json map = json::array({{{"id", "bitacora"}, {"nombre", "Bitácora"}}});
  std::string pointed = ask("quiero escribir en mi bitacora", {{"mapa_app", map}})["reply"];
  // The reply names the place by its "nombre", not by its id.
  EXPECT_TRUE(has(pointed, "abre Bitácora en la app")) << pointed;
  EXPECT_GT(ask("¿Somos seres eternos?", {{"model", "pro"}})["reply"].get<std::string>().size(),
            bare.size() + 100);
}

TEST_F(OraculoChat, TheHundredAndFifthFirstReflectionIsRefusedAndOneIsFreedADayLater) {
  // This real turn costs 1 and becomes the oldest row; with the 149 spent next the total is 150,
  // and the following turn is refused.
  ask("Una");
  spend(149);
  Response refused = call({{"message", "Otra"}, {"lang", "es"}});
  EXPECT_EQ(refused.status, 429);
  EXPECT_EQ(refused.json_body(), json({{"ok", false}, {"error", "rate_limited"}}));

  json usage = ok({{"mode", "usage"}});
  EXPECT_EQ(usage["reflejos_dia"], 150);
  EXPECT_EQ(usage["carril"], "miembro");
  EXPECT_EQ(usage["imagenes_dia"], 0);
  EXPECT_EQ(usage["libera_imagenes"], nullptr);

  age_oldest(kDay - 10'000);  // ten seconds before its day is over
  EXPECT_EQ(call({{"message", "Otra"}, {"lang", "es"}}).status, 429);
  // The first row is now a day and ten seconds old and no longer counts: 149 remain, so one more
  // turn fits.
  age_oldest(20'000);
  EXPECT_EQ(ask("Otra")["ok"], true);
  // The next oldest (spent just now) is released a day from now.
  int64_t released =
      ms_from_iso(ok({{"mode", "usage"}})["libera_reflejos"].get<std::string>()).value();
  // The 149 units went in as one row a moment ago, so the expected release is about now plus a
  // day. A minute of slack covers the time the test takes.
  EXPECT_LE(std::llabs(released - (now_ms() + kDay)), 60'000);
}

TEST_F(OraculoChat, ADeepReflectionCostsEightAndSaysSoWhenOnlyItDoesNotFit) {
  auto deep = [&] { return call({{"message", "Hondo"}, {"lang", "es"}, {"model", "pro"}}); };
  spend(140);
  EXPECT_EQ(deep().status, 200);  // 148
  // 148 + 8 would pass 150, but a quick turn at 1 would still fit, so the refusal carries
  // "profundo".
  Response alone = deep();
  EXPECT_EQ(alone.status, 429);
  EXPECT_EQ(alone.json_body(),
            json({{"ok", false}, {"error", "rate_limited"}, {"profundo", true}}));
  ask("Rápido");
  ask("Rápido");  // 150
  // At 150 not even a quick turn fits, so the flag is absent and the answer is the ordinary one.
  EXPECT_EQ(deep().json_body(), json({{"ok", false}, {"error", "rate_limited"}}));
}

TEST_F(OraculoChat, AllMembersTogetherAreHeldToTheGlobalLimit) {
  // The limit is set in the environment of the test process and must be unset after the last call,
  // or later tests in the same run would inherit it.
  setenv("HCY_ORACULO_GLOBAL_LIMIT", "2", 1);
  ask("Una");
  ask("Dos");
  Response r = call({{"message", "Tres"}});
  unsetenv("HCY_ORACULO_GLOBAL_LIMIT");
  EXPECT_EQ(r.status, 429);
  // The reason separates this refusal from a member's own limit, whose answer has no such field.
  EXPECT_EQ(r.json_body()["reason"], "global_limit");
}

// The events of an answer, in order.
std::vector<json> events_of(const std::string& body) {
  std::vector<json> out;
  size_t at = 0;
  while (at < body.size()) {
    // An event is "data: ", JSON and a blank line. For "data: {}" followed by two newlines, end is
    // 8 and the next event starts at 10.
    size_t end = body.find("\n\n", at);
    EXPECT_NE(end, std::string::npos) << "an event without its blank line";
    // Without this break, end + 2 would wrap around on npos and the loop would start again near
    // the beginning.
    if (end == std::string::npos) break;
    std::string ev = body.substr(at, end - at);
    EXPECT_EQ(ev.rfind("data: ", 0), 0u) << ev;
    out.push_back(json::parse(ev.substr(6)));
    at = end + 2;
  }
  return out;
}

TEST_F(OraculoChat, AStreamSendsTicksWhileDeepThenPiecesThatMakeTheReplyThenDone) {
  for (bool deep : {false, true}) {
    SCOPED_TRACE(deep ? "deep" : "quick");
    json body = {{"message", "¿Somos seres eternos?"}, {"lang", "es"}, {"stream", true}};
    if (deep) body["model"] = "pro";
    Response r = call(body);
    EXPECT_EQ(r.status, 200);
    EXPECT_TRUE(has(r.header("content-type"), "text/event-stream"));
    std::vector<json> events = events_of(r.body);
    ASSERT_GE(events.size(), 3u);
    size_t i = 0;
    // Ticks are numbered from 1, and the loop stops at the first event that is not a tick.
    for (; events[i].contains("p"); ++i) EXPECT_EQ(events[i]["p"], i + 1);
    EXPECT_EQ(i, deep ? 4u : 0u);
    std::string joined;
    for (; events[i].contains("d"); ++i) joined += events[i]["d"].get<std::string>();
    // Only the closing event may be left. A tick arriving between pieces would end the loop above
    // early and fail here.
    ASSERT_EQ(i, events.size() - 1);
    const json& done = events.back()["done"];
    EXPECT_EQ(done["reply"], joined);
    EXPECT_EQ(done["ok"], true);
    EXPECT_EQ(done["soft_error"], false);
    EXPECT_EQ(done["ilustrar_eco"], false);
    EXPECT_TRUE(done["conversation_id"].is_string());
    EXPECT_GT(events.size(), 10u);  // a few words at a time
  }
}

TEST_F(OraculoChat, QuietThreadsAreLearnedIntoTheMemoryNoteWhichForgettingEmpties) {
  // Opens a separate thread on each call; its first message becomes the title that the memory note
  // lists.
  auto thread = [&](const std::string& title) -> std::string {
    return ask(title, {{"conversation_id", "new"}})["conversation_id"];
  };
  // Last used `hours` ago.
  auto age = [&](const std::string& id, int64_t hours) {
    server.on_server([&](App& app) {
      app.db().exec("UPDATE espejo_hilos SET updated_at = ? WHERE id = ?",
                    now_ms() - hours * 3'600'000, id);
    });
  };
  // A missing "memoria" reads as empty, so an empty result covers both an absent note and a blank
  // one.
  auto memory = [&] {
    json c = ok({{"mode", "context"}, {"lang", "es"}})["context"];
    return c.value("memoria", std::string());
  };
  std::string body = thread("El cuerpo"), house = thread("La casa");
  age(body, 5);
  age(house, 4);
  thread("Ahora");  // still active: not learned
  // The most recently used comes first: "La casa" at 4 hours, then "El cuerpo" at 5.
  EXPECT_EQ(memory(), "Conversaciones recientes: «La casa»; «El cuerpo»");

  act("espejo_memoria_forget");
  age(thread("Nuevo tema"), 4);  // quiet since before the note was forgotten
  thread("Otra");
  EXPECT_EQ(memory(), "");

  // Regenerating goes back over quiet threads from before the forgetting too, so the two old
  // titles return along with "Nuevo tema".
  act("espejo_memoria_regenerate");
  thread("Más");
  EXPECT_EQ(memory(), "Conversaciones recientes: «Nuevo tema»; «La casa»; «El cuerpo»");

  act("set_espejo_context_prefs", {{"p_memoria", false}});
  // Opened and aged while memory is off; turning it on again must not add this title.
  age(thread("Privado"), 5);
  thread("Sin memoria");
  act("set_espejo_context_prefs", {{"p_memoria", true}});
  EXPECT_EQ(memory(), "Conversaciones recientes: «Nuevo tema»; «La casa»; «El cuerpo»");

  // Hours later, with memory on again, what was said while it was off goes quiet: still not
  // learned.
  age(thread("De vuelta"), 4);
  // Moves the note's own time six hours back, so "De vuelta", last used 4 hours ago, counts as
  // newer than the note. "Privado", at 5 hours, falls in the same span, so its absence comes from
  // memory having been off and not from its age.
  server.on_server([&](App& app) {
    app.db().exec("UPDATE espejo_memoria SET updated_at = updated_at - ?", 6 * 3'600'000);
  });
  thread("Hoy");
  EXPECT_EQ(memory(),
            "Conversaciones recientes: «De vuelta»; «Nuevo tema»; «La casa»; «El cuerpo»");
}

// The encoder returns a buffer the caller owns, so it is copied before g_free. The length is
// passed explicitly because picture bytes may include zeros.
std::string b64(const std::string& bytes) {
  gchar* s = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  std::string out(s);
  g_free(s);
  return out;
}

TEST_F(OraculoChat, AnAttachedPictureLeavesItsBlockAndOneThatDoesNotDecodeIsNotStored) {
  // Only the opening and closing JPEG markers around filler, which is enough for the server to
  // accept it as a picture here.
  std::string jpeg = b64(std::string("\xFF\xD8\xFF\xE0") + std::string(40, 'j') + "\xFF\xD9");
  // One readable picture does not save the turn: the second fails it whole, yet the status is
  // still 200. No thread is opened and no reflection is spent, as the checks below show.
  json unreadable =
      ok({{"message", "Mira"},
          {"lang", "es"},
          {"images",
           {{{"b64", jpeg}, {"mime", "image/jpeg"}},
            {{"b64", b64("no es una imagen en absoluto")}, {"mime", "image/jpeg"}}}}});
  EXPECT_EQ(unreadable["vision_failed"], true);
  EXPECT_EQ(unreadable["reply"], "No pude leer esa imagen. Intenta con otra.");
  EXPECT_EQ(ok({{"mode", "list"}})["conversations"], json::array());
  EXPECT_EQ(ok({{"mode", "usage"}})["reflejos_dia"], 0);

  json seen =
      ok({{"message", "Mira"}, {"lang", "es"}, {"images", {{{"b64", jpeg}}, {{"b64", jpeg}}}}});
  // The stored text keeps a block with the number of pictures, not their data. These two were sent
  // without a mime type and are accepted all the same.
  EXPECT_EQ(seen["stored_user_content"], "Mira\n\n⟦IMG⟧2 imágenes⟦/IMG⟧");
  EXPECT_EQ(ok({{"mode", "history"}})["messages"][0]["content"], seen["stored_user_content"]);
}

}  // namespace
}  // namespace talmeris::test
