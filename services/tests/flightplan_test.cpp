// Flight plan over loopback: tasks added, listed by range and day order, sealed and un-sealed,
// moved, reordered and deleted; refused titles, dates and tags; the 20-task day; the bonus
// granted once per practice day through the photon ledger. (Another member's reach is in
// isolation_test.cpp.)
#include <string>

#include "core/util.h"
#include "support.h"

namespace talmeris::test {
namespace {

// Runs the day-task actions for one member and reads the lists back to confirm what was stored.
// add() creates tasks through the action under test, while fill() inserts rows directly to bring a
// day to its limit. Tests about listing and order use fixed dates; those that depend on the
// current day use the practice day worked out when the fixture is built. Places within a day are
// numbered in steps of ten, and several tests check these numbers.
class FlightPlan : public MemberTest {
 protected:
  std::string today = practice_day(now_ms());

  json tasks(const std::string& from, const std::string& to, const std::string& as = {}) {
    return act("get_my_day_tasks", {{"p_from", from}, {"p_to", to}}, as)["tasks"];
  }
  // A null p_id asks for a new task. The helper expects success, so refused input goes through
  // act() directly. It returns the whole task, which tests compare with the listed one.
  json add(const std::string& title, const std::string& day, const std::string& pilar = "") {
    json r = act("upsert_day_task", {{"p_id", nullptr},
                                     {"p_title", title},
                                     {"p_task_date", day},
                                     {"p_pilar", pilar},
                                     {"p_is_primary", false}});
    EXPECT_EQ(r["ok"], true) << r.dump();
    return r["task"];
  }
  static std::vector<std::string> titles(const json& list) {
    std::vector<std::string> out;
    for (const auto& t : list) out.push_back(t["title"]);
    return out;
  }
  // Each id joins the day and the index, so rows for different days or positions do not collide.
  // The order values 10, 20 and so on follow the spacing the action itself uses.
  void fill(const std::string& day, int n) {
    server.on_server([&](App& app) {
      for (int i = 0; i < n; ++i)
        app.db().exec(
            "INSERT INTO day_tasks (id, user_id, title, task_date, sort_order, created_at, "
            "updated_at) VALUES (?, ?, 'x', ?, ?, 0, 0)",
            "pv_fill" + day + std::to_string(i), ana.user_id, day, (i + 1) * 10);
    });
  }
};

TEST_F(FlightPlan, AddedTasksListInTheirDaysAndSealAndUnseal) {
  // The spaces around the title are there to be trimmed, as the title check below shows.
  json a = add("  Regar las plantas  ", "2026-03-03", "fisico");
  json b = add("Llamar a mamá", "2026-03-03");
  json c = add("Leer", "2026-03-04");
  EXPECT_EQ(a["title"], "Regar las plantas");
  EXPECT_EQ(a["task_date"], "2026-03-03");
  EXPECT_EQ(a["pilar"], "fisico");
  EXPECT_EQ(a["is_primary"], false);
  EXPECT_TRUE(a["done_at"].is_null());
  EXPECT_TRUE(a["created_at"].is_string());
  // A new task takes the last place of its own day: the first gets 10, the second 20, and the next
  // day starts at 10 again.
  EXPECT_EQ(a["sort_order"], 10);
  EXPECT_EQ(b["sort_order"], 20);
  EXPECT_EQ(c["sort_order"], 10);

  EXPECT_EQ(tasks("2026-03-01", "2026-03-10"), json({a, b, c}));
  // Both ends of the range are included, so the same date twice lists that one day.
  EXPECT_EQ(tasks("2026-03-04", "2026-03-04"), json({c}));
  EXPECT_EQ(tasks("2026-02-01", "2026-03-02"), json::array());

  json sealed = act("toggle_day_task", {{"p_id", b["id"]}})["task"];
  EXPECT_TRUE(sealed["done_at"].is_string());
  // Sealing sets done_at but leaves the place alone: the task keeps sort order 20 and is still
  // second.
  EXPECT_EQ(tasks("2026-03-03", "2026-03-03")[1], sealed);
  json open = act("toggle_day_task", {{"p_id", b["id"]}})["task"];
  EXPECT_TRUE(open["done_at"].is_null());

  // Editing keeps the day and place; a new tag re-tags.
  json edited = act("upsert_day_task", {{"p_id", a["id"]},
                                        {"p_title", "Regar"},
                                        {"p_task_date", "2026-03-03"},
                                        {"p_pilar", "mental"},
                                        {"p_is_primary", false}})["task"];
  EXPECT_EQ(edited["title"], "Regar");
  EXPECT_EQ(edited["pilar"], "mental");
  EXPECT_EQ(edited["sort_order"], 10);
  // An unchanged creation time shows that the existing row was edited and not replaced by a new
  // one.
  EXPECT_EQ(edited["created_at"], a["created_at"]);
}

TEST_F(FlightPlan, BadTitlesDatesAndTagsAreRefusedWithCodes) {
  std::string two_hundred;
  // Each ñ takes two bytes in UTF-8, so this title is 200 characters but 400 bytes. Its acceptance
  // shows that the limit counts characters; one more letter makes 201 and is refused.
  for (int i = 0; i < 200; ++i) two_hundred += "ñ";
  EXPECT_EQ(add(two_hundred, today)["title"], two_hundred);

  // The parameters are json and not strings, so that a value of the wrong type, such as the number
  // 7, can be sent as well.
  auto task = [&](json title, json day, json pilar) {
    return json{{"p_id", nullptr}, {"p_title", title}, {"p_task_date", day}, {"p_pilar", pilar}};
  };
  struct Case {
    json params;
    json answer;
  } refused[] = {
      {task("   ", today, ""), {{"ok", false}, {"error", "title_required"}}},
      {task(two_hundred + "a", today, ""),
       {{"ok", false}, {"error", "title_too_long"}, {"max", 200}}},
      {task("Leer", "2026-02-30", ""), {{"ok", false}, {"error", "invalid_date"}}},
      {task("Leer", "2026-3-4", ""), {{"ok", false}, {"error", "invalid_date"}}},
      {task("Leer", "mañana", ""), {{"ok", false}, {"error", "invalid_date"}}},
      {task("Leer", "", ""), {{"ok", false}, {"error", "invalid_date"}}},
      {task("Leer", today, "casa"), {{"ok", false}, {"error", "invalid_pilar"}}},
  };
  // A date must be both padded and real: 2026-3-4 fails on its form and 2026-02-30 on the
  // calendar. A title of spaces counts as missing.
  for (auto& c : refused) EXPECT_EQ(act("upsert_day_task", c.params), c.answer) << c.params.dump();
  EXPECT_EQ(act("get_my_day_tasks", {{"p_from", "2026-13-01"}, {"p_to", today}}),
            json({{"ok", false}, {"error", "invalid_date"}}));
  EXPECT_EQ(act("get_my_day_tasks", {{"p_from", "2026-03-05"}, {"p_to", "2026-03-04"}})["error"],
            "invalid_range");
  // The span is limited too: these dates lie 366 days apart and are refused although they are in
  // order.
  EXPECT_EQ(act("get_my_day_tasks", {{"p_from", "2026-01-01"}, {"p_to", "2027-01-02"}})["error"],
            "invalid_range");
  // A title of the wrong JSON type is an HTTP 400, whereas a bad value of the right type answers
  // with ok false and a code.
  EXPECT_EQ(user_action(http, server, token, "upsert_day_task", task(7, today, "")).status, 400);
  // The one task is the 200-character title, so none of the refused calls aimed at today left a
  // row.
  EXPECT_EQ(tasks(today, today).size(), 1u);
}

TEST_F(FlightPlan, ADayHoldsTwentyTasks) {
  fill("2026-03-03", 20);
  json limit = {{"ok", false}, {"error", "limit_max"}, {"max", 20}};
  EXPECT_EQ(act("upsert_day_task", {{"p_id", nullptr},
                                    {"p_title", "Una más"},
                                    {"p_task_date", "2026-03-03"},
                                    {"p_pilar", ""}}),
            limit);
  // Moving or re-dating a task into the full day is the same 21st task.
  json other = add("Otra", "2026-03-04");
  EXPECT_EQ(act("move_day_task", {{"p_id", other["id"]}, {"p_task_date", "2026-03-03"}}), limit);
  EXPECT_EQ(act("upsert_day_task", {{"p_id", other["id"]},
                                    {"p_title", "Otra"},
                                    {"p_task_date", "2026-03-03"},
                                    {"p_pilar", ""}}),
            limit);
  EXPECT_EQ(tasks("2026-03-03", "2026-03-03").size(), 20u);
  // The refused move and edit leave the task on its own day, equal in every field to what add()
  // returned.
  EXPECT_EQ(tasks("2026-03-04", "2026-03-04"), json({other}));
}

TEST_F(FlightPlan, MovedTasksGoLastAndReorderTakesOneDaysOwnIds) {
  json a = add("A", "2026-03-03"), b = add("B", "2026-03-03"), c = add("C", "2026-03-03");
  json d = add("D", "2026-03-04");

  json moved = act("move_day_task", {{"p_id", a["id"]}, {"p_task_date", "2026-03-04"}})["task"];
  EXPECT_EQ(moved["task_date"], "2026-03-04");
  // The moved task goes after D, which holds 10, so it gets 20 and does not keep the 10 it had on
  // the old day.
  EXPECT_EQ(moved["sort_order"], 20);
  EXPECT_EQ(titles(tasks("2026-03-04", "2026-03-04")), (std::vector<std::string>{"D", "A"}));

  // The ids given first, the day's others after them.
  json r = act("reorder_day_tasks", {{"p_ids", {c["id"]}}});
  ASSERT_EQ(r["ok"], true) << r.dump();
  EXPECT_EQ(titles(r["tasks"]), (std::vector<std::string>{"C", "B"}));
  // Reordering numbers the whole day afresh from 10. C goes from 30 to 10, and B, which was not in
  // the list, follows at 20.
  EXPECT_EQ(r["tasks"][0]["sort_order"], 10);
  EXPECT_EQ(r["tasks"][1]["sort_order"], 20);
  EXPECT_EQ(tasks("2026-03-03", "2026-03-03"), r["tasks"]);

  json refused_ids = {{"ok", false}, {"error", "invalid_ids"}};
  // Ids from two days, or the same id twice, make the list invalid; an id that does not exist
  // gives not_found instead.
  EXPECT_EQ(act("reorder_day_tasks", {{"p_ids", {b["id"], d["id"]}}}), refused_ids);
  EXPECT_EQ(act("reorder_day_tasks", {{"p_ids", {b["id"], b["id"]}}}), refused_ids);
  EXPECT_EQ(act("reorder_day_tasks", {{"p_ids", {b["id"], "pv_nadie"}}}),
            json({{"ok", false}, {"error", "not_found"}}));
  EXPECT_EQ(
      user_action(http, server, token, "reorder_day_tasks", {{"p_ids", json::array()}}).status,
      400);
  // The refused lists with ids all start with B, so applying even part of one would have put B
  // first.
  EXPECT_EQ(titles(tasks("2026-03-03", "2026-03-03")), (std::vector<std::string>{"C", "B"}));

  EXPECT_EQ(act("delete_day_task", {{"p_id", b["id"]}}), json({{"ok", true}, {"id", b["id"]}}));
  // Deleting the same task again reports not_found, so a repeated delete is not answered as a
  // success.
  EXPECT_EQ(act("delete_day_task", {{"p_id", b["id"]}}),
            json({{"ok", false}, {"error", "not_found"}}));
  EXPECT_EQ(titles(tasks("2026-03-03", "2026-03-03")), (std::vector<std::string>{"C"}));
}

TEST_F(FlightPlan, TheBonusIsGrantedOnceADayWhenAllOfTodayIsSealed) {
  auto grant = [&] { return act("grant_plan_vuelo_bonus"); };
  auto totals = [&] { return act("get_home_state")["ritual"]; };

  // A day without tasks does not count as complete. The call still answers ok with a total, so
  // granted is the field that tells whether photons were added.
  json none = grant();
  EXPECT_EQ(none["ok"], true);
  EXPECT_EQ(none["granted"], false);
  EXPECT_EQ(none["total_fotones"], 0);

  json a = add("Regar", today), b = add("Leer", today);
  act("toggle_day_task", {{"p_id", a["id"]}});
  EXPECT_EQ(grant()["granted"], false);  // one still open

  act("toggle_day_task", {{"p_id", b["id"]}});
  json first = grant();
  EXPECT_EQ(first["granted"], true);
  // The test requires only a positive amount, so changing the size of the bonus does not break it.
  EXPECT_GT(first["fotones"].get<int64_t>(), 0);
  // Nothing else has earned photons in this test, so the total must equal this one grant, and the
  // home state must agree.
  EXPECT_EQ(first["total_fotones"], first["fotones"]);
  EXPECT_EQ(totals()["total_fotones"], first["total_fotones"]);
  EXPECT_EQ(totals()["today_fotones"], first["fotones"]);

  // Un-sealing and sealing again the same day grants nothing more.
  act("toggle_day_task", {{"p_id", b["id"]}});
  act("toggle_day_task", {{"p_id", b["id"]}});
  // Every task of today is sealed again at this point, so the refusal comes from the bonus already
  // granted today and not from an open task.
  json again = grant();
  EXPECT_EQ(again["granted"], false);
  EXPECT_EQ(again["total_fotones"], first["total_fotones"]);
  EXPECT_EQ(totals()["total_fotones"], first["total_fotones"]);
}

}  // namespace
}  // namespace talmeris::test
