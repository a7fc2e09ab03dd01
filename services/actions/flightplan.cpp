// Flight plan: a member's day tasks, read for a range of days, written one at a time, and the
// one-time bonus for a day whose tasks are all sealed.
//
// Rules:
// - a member reads and changes only their own tasks: every statement is bound to the caller's
//   id from the session token, and another member's task answers `not_found` like a missing one;
// - a title is trimmed, 1 to 200 characters (`title_required`, `title_too_long`); a day is a
//   real calendar date written YYYY-MM-DD (`invalid_date`); a tag is empty or one of the six
//   pillar keys (`invalid_pilar`);
// - a day holds at most 20 tasks: a task that would be the 21st (new, or moved or re-dated into
//   the day) answers `limit_max` and nothing changes;
// - a task that joins a day (new or moved) goes after the day's others (`sort_order` steps of
//   10); `reorder_day_tasks` takes ids of one day, all the caller's own, and numbers them
//   10, 20, … in the order given, any of the day's tasks it leaves out following in their order;
// - `grant_plan_vuelo_bonus` awards kBonusPhotons through the photon ledger at most once per
//   member and practice day (America/Cancun), and only when that day has tasks and all are
//   sealed; it answers `{ok, granted}` with the photon totals either way, so the page never
//   computes an amount.
#include <glib.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app.h"
#include "core/iso_time.h"
#include "core/util.h"
#include "gateway/profiles.h"
#include "gateway/registry.h"
#include "gateway/titles.h"

namespace talmeris::flightplan {
namespace {

constexpr size_t kTitleMax = 200;       // characters (code points)
constexpr int64_t kDayMax = 20;         // tasks on one day
constexpr int64_t kRangeMaxDays = 366;  // days one read may cover
constexpr int64_t kBonusPhotons = 20;
constexpr const char* kBonusReason = "plan_vuelo";
const std::set<std::string> kPillars = {"fisico",     "mental", "emocional",
                                        "financiero", "vector", "orbita"};

namespace sql {
constexpr std::string_view kOwnTask = R"sql(
SELECT id, title, task_date, pilar, is_primary, done_at, sort_order, created_at
FROM day_tasks WHERE id = ? AND user_id = ?
)sql";
constexpr std::string_view kOwnTasksBetween = R"sql(
SELECT id, title, task_date, pilar, is_primary, done_at, sort_order, created_at
FROM day_tasks WHERE user_id = ? AND task_date BETWEEN ? AND ?
ORDER BY task_date, sort_order, created_at, id
)sql";
constexpr std::string_view kDayCount = R"sql(
SELECT COUNT(*) FROM day_tasks WHERE user_id = ? AND task_date = ?
)sql";
constexpr std::string_view kDayOpenCount = R"sql(
SELECT COUNT(*) FROM day_tasks WHERE user_id = ? AND task_date = ? AND done_at IS NULL
)sql";
constexpr std::string_view kNextOrder = R"sql(
SELECT COALESCE(MAX(sort_order), 0) + 10 FROM day_tasks WHERE user_id = ? AND task_date = ?
)sql";
constexpr std::string_view kInsertTask = R"sql(
INSERT INTO day_tasks (id, user_id, title, task_date, pilar, is_primary, done_at, sort_order,
                       created_at, updated_at)
VALUES (?, ?, ?, ?, ?, ?, NULL, ?, ?, ?)
)sql";
constexpr std::string_view kSaveTask = R"sql(
UPDATE day_tasks SET title = ?, pilar = ?, is_primary = ?, updated_at = ? WHERE id = ?
)sql";
constexpr std::string_view kSetDay = R"sql(
UPDATE day_tasks SET task_date = ?, sort_order = ?, updated_at = ? WHERE id = ?
)sql";
constexpr std::string_view kSetDone = R"sql(
UPDATE day_tasks SET done_at = ?, updated_at = ? WHERE id = ?
)sql";
constexpr std::string_view kSetOrder = R"sql(
UPDATE day_tasks SET sort_order = ?, updated_at = ? WHERE id = ?
)sql";
constexpr std::string_view kDeleteTask = R"sql(
DELETE FROM day_tasks WHERE id = ? AND user_id = ?
)sql";
}  // namespace sql

struct Task {
  std::string id, title, task_date, pilar;
  bool is_primary;
  std::optional<int64_t> done_at;
  int64_t sort_order, created_at;
};

Task read_task(Stmt& st) {
  return Task{st.text(0),     st.text(1),    st.text(2), st.text(3),
              st.i64(4) != 0, st.opt_i64(5), st.i64(6),  st.i64(7)};
}

json to_json(const Task& t) {
  return {{"id", t.id},
          {"title", t.title},
          {"task_date", t.task_date},
          {"pilar", t.pilar},
          {"is_primary", t.is_primary},
          {"done_at", t.done_at ? json(iso_from_ms(*t.done_at)) : json(nullptr)},
          {"sort_order", t.sort_order},
          {"created_at", iso_from_ms(t.created_at)}};
}

std::optional<Task> find_own(Db& db, const std::string& id, const std::string& user_id) {
  auto st = db.prepare(sql::kOwnTask);
  st.bind_all(id, user_id);
  if (!st.step()) return std::nullopt;
  return read_task(st);
}

Task require_own(ActionContext& ctx, const std::string& id) {
  auto task = find_own(ctx.db, id, ctx.member.user_id);
  if (!task) refuse("not_found");
  return *task;
}

json answer(ActionContext& ctx, const std::string& id) {
  return {{"ok", true}, {"task", to_json(require_own(ctx, id))}};
}

// A calendar date written YYYY-MM-DD, as its Julian day number (for range arithmetic).
std::optional<uint32_t> julian_day(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (!g_ascii_isdigit(text[i])) return std::nullopt;
  auto num = [&](size_t at, size_t len) { return std::stoi(std::string(text.substr(at, len))); };
  int y = num(0, 4), m = num(5, 2), d = num(8, 2);
  if (y < 1 || !g_date_valid_dmy(static_cast<GDateDay>(d), static_cast<GDateMonth>(m),
                                 static_cast<GDateYear>(y)))
    return std::nullopt;
  GDate date;
  g_date_clear(&date, 1);
  g_date_set_dmy(&date, static_cast<GDateDay>(d), static_cast<GDateMonth>(m),
                 static_cast<GDateYear>(y));
  return g_date_get_julian(&date);
}

std::string valid_day(const json& p, const char* key) {
  std::string text = params::text(p, key, 32, true);
  if (!julian_day(text)) refuse("invalid_date");
  return text;
}

std::string valid_pilar(const json& p) {
  std::string pilar = params::opt_text(p, "p_pilar", 32).value_or("");
  if (!pilar.empty() && !kPillars.count(pilar)) refuse("invalid_pilar");
  return pilar;
}

// The place at the end of `day` for a task joining it, refused when the day is full.
int64_t place_on(ActionContext& ctx, const std::string& day) {
  const std::string& me = ctx.member.user_id;
  if (ctx.db.scalar_int(sql::kDayCount, me, day).value_or(0) >= kDayMax)
    refuse("limit_max", {{"max", kDayMax}});
  return ctx.db.scalar_int(sql::kNextOrder, me, day).value_or(10);
}

std::vector<Task> own_tasks_between(ActionContext& ctx, const std::string& from,
                                    const std::string& to) {
  std::vector<Task> out;
  auto st = ctx.db.prepare(sql::kOwnTasksBetween);
  st.bind_all(ctx.member.user_id, from, to);
  while (st.step()) out.push_back(read_task(st));
  return out;
}

json to_json(const std::vector<Task>& tasks) {
  json list = json::array();
  for (const auto& t : tasks) list.push_back(to_json(t));
  return list;
}

}  // namespace
}  // namespace talmeris::flightplan

namespace talmeris {

TALMERIS_ACTIONS(flightplan) {
  using namespace flightplan;

  reg.read_action("get_my_day_tasks", [](ActionContext& ctx, const json& p) {
    std::string from = valid_day(p, "p_from");
    std::string to = valid_day(p, "p_to");
    int64_t span = static_cast<int64_t>(*julian_day(to)) - *julian_day(from);
    if (span < 0 || span >= kRangeMaxDays) refuse("invalid_range", {{"max_days", kRangeMaxDays}});
    return json{{"tasks", to_json(own_tasks_between(ctx, from, to))}};
  });

  reg.write_action("upsert_day_task", [](ActionContext& ctx, const json& p) {
    auto id = params::opt_text(p, "p_id", 64);
    std::string title = valid_title(p, kTitleMax);
    std::string day = valid_day(p, "p_task_date");
    std::string pilar = valid_pilar(p);
    bool primary = params::opt_boolean(p, "p_is_primary").value_or(false);
    if (!id) {
      int64_t order = place_on(ctx, day);
      std::string fresh = random_id("pv_");
      ctx.db.exec(sql::kInsertTask, fresh, ctx.member.user_id, title, day, pilar, primary, order,
                  ctx.now_ms, ctx.now_ms);
      return answer(ctx, fresh);
    }
    Task t = require_own(ctx, *id);
    if (t.task_date != day) ctx.db.exec(sql::kSetDay, day, place_on(ctx, day), ctx.now_ms, t.id);
    ctx.db.exec(sql::kSaveTask, title, pilar, primary, ctx.now_ms, t.id);
    return answer(ctx, t.id);
  });

  reg.write_action("toggle_day_task", [](ActionContext& ctx, const json& p) {
    Task t = require_own(ctx, params::text(p, "p_id", 64));
    ctx.db.exec(sql::kSetDone, t.done_at ? std::optional<int64_t>() : ctx.now_ms, ctx.now_ms, t.id);
    return answer(ctx, t.id);
  });

  reg.write_action("move_day_task", [](ActionContext& ctx, const json& p) {
    Task t = require_own(ctx, params::text(p, "p_id", 64));
    std::string day = valid_day(p, "p_task_date");
    if (t.task_date != day) ctx.db.exec(sql::kSetDay, day, place_on(ctx, day), ctx.now_ms, t.id);
    return answer(ctx, t.id);
  });

  reg.write_action("delete_day_task", [](ActionContext& ctx, const json& p) {
    Task t = require_own(ctx, params::text(p, "p_id", 64));
    ctx.db.exec(sql::kDeleteTask, t.id, ctx.member.user_id);
    return json{{"ok", true}, {"id", t.id}};
  });

  reg.write_action("reorder_day_tasks", [](ActionContext& ctx, const json& p) {
    const json& ids = params::array(p, "p_ids", kDayMax);
    if (ids.empty()) bad_params("p_ids must name at least one task");
    std::vector<std::string> order;
    std::set<std::string> seen;
    std::string day;
    for (const auto& raw : ids) {
      if (!raw.is_string()) bad_params("p_ids must hold task ids");
      Task t = require_own(ctx, raw.get<std::string>());
      if (!seen.insert(t.id).second) refuse("invalid_ids");
      if (day.empty()) day = t.task_date;
      if (t.task_date != day) refuse("invalid_ids");
      order.push_back(t.id);
    }
    for (const auto& t : own_tasks_between(ctx, day, day))
      if (!seen.count(t.id)) order.push_back(t.id);
    for (size_t i = 0; i < order.size(); ++i)
      ctx.db.exec(sql::kSetOrder, static_cast<int64_t>(i + 1) * 10, ctx.now_ms, order[i]);
    return json{{"ok", true}, {"tasks", to_json(own_tasks_between(ctx, day, day))}};
  });

  reg.write_action("grant_plan_vuelo_bonus", [](ActionContext& ctx, const json&) {
    const std::string& me = ctx.member.user_id;
    std::string today = practice_day(ctx.now_ms);
    bool complete = ctx.db.scalar_int(sql::kDayCount, me, today).value_or(0) > 0 &&
                    ctx.db.scalar_int(sql::kDayOpenCount, me, today).value_or(0) == 0;
    bool given = awarded_on(ctx.db, me, today, kBonusReason);
    bool granted = complete && !given;
    if (granted) award_photons(ctx.db, me, kBonusPhotons, kBonusReason, ctx.now_ms);
    return json{{"ok", true},
                {"granted", granted},
                {"fotones", granted ? kBonusPhotons : 0},
                {"total_fotones", photon_total(ctx.db, me)},
                {"today_fotones", photon_today(ctx.db, me, today)}};
  });
}

}  // namespace talmeris
