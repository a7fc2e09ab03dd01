// Streak counters over loopback: create, list, rename and re-date (a paused counter stays
// paused, starts from 1900 on), restart (best kept, run recorded), pause (zero and frozen),
// resume (from zero), delete, the title limit, and a second member who can neither see nor
// change the first member's counters.
#include "../actions/streaks.h"

#include <string>

#include "core/iso_time.h"
#include "core/util.h"
#include "support.h"

namespace talmeris::test {
namespace {

// Milliseconds in a day. Counts of elapsed time are in seconds, so expected values use 86400
// instead.
constexpr int64_t kDay = 86'400'000;

// The arguments are start, pause and now in milliseconds. 59,999 ms rounds down to 59 s; a pause
// on day 3 still gives 259,200 s on day 400; and a now that is 4 s before the start gives 0, not a
// negative count.
TEST(StreakTime, ElapsedIsFrozenWhilePaused) {
  EXPECT_EQ(streaks::elapsed_seconds(0, std::nullopt, 59'999), 59);
  EXPECT_EQ(streaks::elapsed_seconds(0, int64_t{3 * kDay}, 400 * kDay), 3 * 86400);
  EXPECT_EQ(streaks::elapsed_seconds(5000, std::nullopt, 1000), 0);
}

// Shortcuts for driving the counter actions as a signed-in member. Passing another member's token
// to list asks as that member, while create has no such parameter, so a second member's counter is
// made through act directly.
class Streaks : public MemberTest {
 protected:
  json list(const std::string& as = {}) {
    return act("get_my_rachas", json::object(), as)["rachas"];
  }
  json create(const std::string& title, int64_t started_ms) {
    json r = act("create_racha", {{"p_title", title}, {"p_started_at", iso_from_ms(started_ms)}});
    EXPECT_EQ(r["ok"], true) << r.dump();
    return r["racha"];
  }
  // Text that does not parse becomes -1, which fails the comparisons with real times. A null value
  // throws from get instead, so check paused_at for null before passing it here.
  static int64_t ms(const json& iso) { return ms_from_iso(iso.get<std::string>()).value_or(-1); }
  // Reads the database directly, for rows the actions do not report. The callback writes to a
  // local by reference, so this relies on on_server finishing the callback before it returns. A
  // query without a value reads as 0.
  int64_t count(const std::string& sql) {
    int64_t n = 0;
    server.on_server([&](App& app) { n = app.db().scalar_int(sql).value_or(0); });
    return n;
  }
};

TEST_F(Streaks, CreateThenListTheCounter) {
  EXPECT_EQ(list(), json::array());
  int64_t start = now_ms() - 3 * kDay;
  // The spaces around the title are trimmed, and the start comes back to the exact millisecond.
  json made = create("  Cero azúcar  ", start);
  EXPECT_EQ(made["title"], "Cero azúcar");
  EXPECT_EQ(ms(made["started_at"]), start);
  EXPECT_TRUE(made["paused_at"].is_null());
  EXPECT_EQ(made["best_seconds"], 0);
  EXPECT_EQ(made["history"], json::array());
  EXPECT_TRUE(made["id"].is_string());

  json all = list();
  ASSERT_EQ(all.size(), 1u);
  // Comparing whole objects holds create and list to the same fields and values.
  EXPECT_EQ(all[0], made);
}

TEST_F(Streaks, AStartInTheFutureBecomesNowAndAMissingOneIsNow) {
  // The two clock readings bracket both requests, so a start the server takes from its own clock
  // must fall between them. The one sent two days ahead would land well past the upper bound if it
  // were kept.
  int64_t before = now_ms();
  json future = create("Meditar", before + 2 * kDay);
  json none = act("create_racha", {{"p_title", "Agua"}})["racha"];
  int64_t after = now_ms();
  for (const json* r : {&future, &none}) {
    EXPECT_GE(ms((*r)["started_at"]), before);
    EXPECT_LE(ms((*r)["started_at"]), after);
  }
}

TEST_F(Streaks, TitlesAreCheckedWithErrorCodes) {
  std::string sixty;
  for (int i = 0; i < 60; ++i) sixty += "á";  // 60 characters, 120 bytes
  // Accepting 120 bytes here shows that the limit of 60 counts characters, not bytes.
  EXPECT_EQ(create(sixty, now_ms())["title"], sixty);

  // Each case compares the whole answer, including max where there is one. Adding one letter to
  // the accepted title makes 61 characters, and a title of spaces counts as missing once trimmed.
  struct Case {
    json params;
    json answer;
  } refused[] = {
      {{{"p_title", sixty + "a"}}, {{"ok", false}, {"error", "title_too_long"}, {"max", 60}}},
      {{{"p_title", std::string(61, 'x')}},
       {{"ok", false}, {"error", "title_too_long"}, {"max", 60}}},
      {{{"p_title", "   "}}, {{"ok", false}, {"error", "title_required"}}},
      {{{"p_title", "Leer"}, {"p_started_at", "mañana"}},
       {{"ok", false}, {"error", "invalid_started_at"}}},
  };
  for (auto& c : refused) EXPECT_EQ(act("create_racha", c.params), c.answer) << c.params.dump();
  // An absent title or one of 5000 characters is rejected with HTTP status 400, unlike the
  // slightly long title above, which gets an ordinary answer with an error code. The status is
  // needed here, so these calls use user_action instead of act.
  EXPECT_EQ(user_action(http, server, token, "create_racha", json::object()).status, 400);
  EXPECT_EQ(user_action(http, server, token, "create_racha", {{"p_title", std::string(5000, 'x')}})
                .status,
            400);
  // Only the 60-character title is there, so no refused request left a row behind.
  EXPECT_EQ(list().size(), 1u);

  json id = list()[0]["id"];
  EXPECT_EQ(act("update_racha", {{"p_racha_id", id}, {"p_title", std::string(61, 'y')}})["error"],
            "title_too_long");
  EXPECT_EQ(list()[0]["title"], sixty);
}

TEST_F(Streaks, RestartKeepsTheBestAndRecordsTheRun) {
  int64_t start = now_ms() - 3 * kDay;
  json id = create("Cero azúcar", start)["id"];

  int64_t before = now_ms();
  json r = act("reset_racha", {{"p_racha_id", id}});
  ASSERT_EQ(r["ok"], true) << r.dump();
  json racha = r["racha"];
  EXPECT_GE(ms(racha["started_at"]), before);
  EXPECT_TRUE(racha["paused_at"].is_null());
  // The run began three days ago, so the best is at least 259,200 s. The 60 s of slack covers the
  // time the test itself takes before the restart.
  EXPECT_GE(racha["best_seconds"].get<int64_t>(), 3 * 86400);
  EXPECT_LE(racha["best_seconds"].get<int64_t>(), 3 * 86400 + 60);
  ASSERT_EQ(racha["history"].size(), 1u);
  EXPECT_EQ(ms(racha["history"][0]["s"]), start);
  // The recorded run finishes at the very timestamp where the new one starts, so the server must
  // use a single clock reading for both.
  EXPECT_EQ(racha["history"][0]["e"], racha["started_at"]);

  // A shorter run afterwards never lowers the best.
  json again = act("reset_racha", {{"p_racha_id", id}})["racha"];
  EXPECT_EQ(again["best_seconds"], racha["best_seconds"]);
  EXPECT_EQ(list()[0], again);
}

TEST_F(Streaks, PauseZeroesAndFreezesResumeStartsFromZero) {
  int64_t start = now_ms() - 10 * kDay;
  json id = create("Sin pantallas", start)["id"];

  // One action does both jobs: it pauses a running counter and resumes a paused one, depending on
  // paused_at.
  json paused = act("toggle_racha_pause", {{"p_racha_id", id}})["racha"];
  EXPECT_FALSE(paused["paused_at"].is_null());
  // Zero and frozen: the count runs from start to pause, which are the same moment.
  EXPECT_EQ(paused["started_at"], paused["paused_at"]);
  // Pausing closes the run as a restart does: the ten days, 864,000 s, go into the best and one
  // run into the history.
  EXPECT_GE(paused["best_seconds"].get<int64_t>(), 10 * 86400);
  ASSERT_EQ(paused["history"].size(), 1u);
  EXPECT_EQ(ms(paused["history"][0]["s"]), start);
  EXPECT_EQ(list()[0], paused);

  // Restarting a paused counter records nothing more: its frozen run lasted no time.
  json resumed = act("toggle_racha_pause", {{"p_racha_id", id}})["racha"];
  EXPECT_TRUE(resumed["paused_at"].is_null());
  // The resumed run starts at the time of resuming, not at the old start. Equality is allowed
  // because both calls can fall in the same millisecond.
  EXPECT_GE(ms(resumed["started_at"]), ms(paused["paused_at"]));
  EXPECT_EQ(resumed["best_seconds"], paused["best_seconds"]);
  EXPECT_EQ(resumed["history"].size(), 1u);
}

TEST_F(Streaks, EditSendsTitleOrStartAndANewStartRunsFromThere) {
  int64_t start = now_ms() - 5 * kDay;
  json id = create("Leer", start)["id"];
  // Only the title is sent, and the start must stay as it was. The next call sends only the start
  // and checks that the title stays.
  json renamed = act("update_racha", {{"p_racha_id", id}, {"p_title", "Leer cada noche"}})["racha"];
  EXPECT_EQ(renamed["title"], "Leer cada noche");
  EXPECT_EQ(ms(renamed["started_at"]), start);

  int64_t earlier = now_ms() - 40 * kDay;
  json redated =
      act("update_racha", {{"p_racha_id", id}, {"p_started_at", iso_from_ms(earlier)}})["racha"];
  EXPECT_EQ(ms(redated["started_at"]), earlier);
  EXPECT_TRUE(redated["paused_at"].is_null());
  EXPECT_EQ(redated["title"], "Leer cada noche");

  int64_t before = now_ms();
  // Both fields go in one request, and a start one day ahead is cut back to the current time, as
  // on creation.
  json capped = act("update_racha", {{"p_racha_id", id},
                                     {"p_title", "Leer"},
                                     {"p_started_at", iso_from_ms(before + kDay)}})["racha"];
  EXPECT_GE(ms(capped["started_at"]), before);
  EXPECT_LE(ms(capped["started_at"]), now_ms());
  // An id with neither a title nor a start leaves nothing to change, and the request is rejected
  // with status 400.
  EXPECT_EQ(user_action(http, server, token, "update_racha", {{"p_racha_id", id}}).status, 400);
}

TEST_F(Streaks, ARedatedPausedCounterStaysPausedAndCountsNothing) {
  json id = create("Leer", now_ms() - 5 * kDay)["id"];
  json paused = act("toggle_racha_pause", {{"p_racha_id", id}})["racha"];

  // While paused, the start equals paused_at, which is what keeps the count at zero. Moving only
  // the start back 40 days would make the frozen count about 40 days, so the date is ignored while
  // the title in the same request still changes.
  json redated =
      act("update_racha", {{"p_racha_id", id},
                           {"p_title", "Leer cada noche"},
                           {"p_started_at", iso_from_ms(now_ms() - 40 * kDay)}})["racha"];
  EXPECT_EQ(redated["title"], "Leer cada noche");
  EXPECT_EQ(redated["paused_at"], paused["paused_at"]);
  EXPECT_EQ(redated["started_at"], paused["started_at"]);
  EXPECT_EQ(redated["best_seconds"], paused["best_seconds"]);
  EXPECT_EQ(redated["history"], paused["history"]);
}

TEST_F(Streaks, StartsBefore1900AreRefused) {
  json id = create("Leer", now_ms() - 5 * kDay)["id"];
  json refused = {{"ok", false}, {"error", "invalid_started_at"}};
  // The second value is one second before the limit, and 1900-01-01 itself is accepted below, so
  // the bound is inclusive. A date without a time is read as midnight UTC.
  for (const char* start : {"0001-01-01", "1899-12-31T23:59:59Z"}) {
    EXPECT_EQ(act("create_racha", {{"p_title", "Agua"}, {"p_started_at", start}}), refused)
        << start;
    EXPECT_EQ(act("update_racha", {{"p_racha_id", id}, {"p_started_at", start}}), refused) << start;
  }
  json oldest = act("update_racha", {{"p_racha_id", id}, {"p_started_at", "1900-01-01"}})["racha"];
  EXPECT_EQ(oldest["started_at"], "1900-01-01T00:00:00.000Z");
  EXPECT_EQ(list().size(), 1u);
}

TEST_F(Streaks, DeleteRemovesTheCounterAndItsRuns) {
  json id = create("Cero azúcar", now_ms() - 2 * kDay)["id"];
  // The restart leaves one row in racha_runs, so the delete has a recorded run to remove as well
  // as the counter.
  act("reset_racha", {{"p_racha_id", id}});
  EXPECT_EQ(count("SELECT COUNT(*) FROM racha_runs"), 1);
  EXPECT_EQ(act("delete_racha", {{"p_racha_id", id}}), json({{"ok", true}}));
  EXPECT_EQ(list(), json::array());
  EXPECT_EQ(count("SELECT COUNT(*) FROM racha_runs"), 0);
  // Once deleted, the id gets the same not_found answer from each of these actions, including a
  // second delete.
  for (const char* action : {"delete_racha", "reset_racha", "toggle_racha_pause"})
    EXPECT_EQ(act(action, {{"p_racha_id", id}}), json({{"ok", false}, {"error", "not_found"}}))
        << action;
}

TEST_F(Streaks, AMemberOnlySeesAndChangesTheirOwnCounters) {
  int64_t start = now_ms() - 3 * kDay;
  json mine = create("Cero azúcar", start);
  json id = mine["id"];

  SigninClient other(http, server);
  Member bea = sign_up(other, server, "bea@example.com");
  std::string bea_token = session_token(other, bea.session_id);

  EXPECT_EQ(list(bea_token), json::array());
  // Another member's counter gets the same answer as one that does not exist, so the reply does
  // not reveal that the id is in use.
  json refused = {{"ok", false}, {"error", "not_found"}};
  EXPECT_EQ(act("update_racha", {{"p_racha_id", id}, {"p_title", "Mío"}}, bea_token), refused);
  EXPECT_EQ(
      act("update_racha", {{"p_racha_id", id}, {"p_started_at", iso_from_ms(now_ms())}}, bea_token),
      refused);
  EXPECT_EQ(act("reset_racha", {{"p_racha_id", id}}, bea_token), refused);
  EXPECT_EQ(act("toggle_racha_pause", {{"p_racha_id", id}}, bea_token), refused);
  EXPECT_EQ(act("delete_racha", {{"p_racha_id", id}}, bea_token), refused);

  // Bea's own counter lives beside Ana's without showing up in Ana's list.
  json hers = act("create_racha", {{"p_title", "Correr"}}, bea_token)["racha"];
  ASSERT_EQ(list().size(), 1u);
  // The full object from before Bea's attempts is compared, so a change to the title, start, pause
  // or history by a refused call would show here.
  EXPECT_EQ(list()[0], mine);
  ASSERT_EQ(list(bea_token).size(), 1u);
  EXPECT_EQ(list(bea_token)[0]["id"], hers["id"]);
}

TEST_F(Streaks, AMemberHasAtMostOneHundredCounters) {
  // The rows are inserted directly, with numbered ids to keep them distinct, which fills the
  // account to 100 without going through create_racha. The request that follows would make the
  // 101st and is refused.
  server.on_server([&](App& app) {
    for (int i = 0; i < 100; ++i)
      app.db().exec(
          "INSERT INTO rachas (id, user_id, title, started_at, created_at, updated_at) VALUES (?, "
          "?, 'x', 0, 0, 0)",
          "rch_fill" + std::to_string(i), ana.user_id);
  });
  EXPECT_EQ(act("create_racha", {{"p_title", "Una más"}}),
            json({{"ok", false}, {"error", "limit_max"}, {"max", 100}}));
}

}  // namespace
}  // namespace talmeris::test
