// Streak counters: list, create, rename or re-date, restart, pause or resume, delete.
//
// Rules the screen's texts promise:
// - restart: the current run ends (recorded in `history`), the best keeps the longest run,
//   and a new run starts now (a paused counter restarts running);
// - pause: the current run ends the same way and the count stays at zero until resumed
//   (started_at = paused_at = now, so no time counts while paused);
// - resume: a new run starts from zero now;
// - a new start date (update_racha with p_started_at) lies between 1900 and now (a later one
//   is capped at now) and a running counter runs from there; a paused counter stays paused
//   and counts nothing, so its start stays its pause moment;
// - a member only ever sees and changes their own counters: every statement is bound to the
//   caller's id, and another member's counter answers `not_found` like a missing one.
#include "streaks.h"

#include <glib.h>

#include <algorithm>
#include <string_view>

#include "app.h"
#include "core/iso_time.h"
#include "core/util.h"
#include "gateway/registry.h"
#include "gateway/titles.h"

namespace talmeris::streaks {

int64_t elapsed_seconds(int64_t started_ms, std::optional<int64_t> paused_ms, int64_t now_ms) {
  int64_t reference = paused_ms.value_or(now_ms);
  return std::max<int64_t>(0, (reference - started_ms) / 1000);
}

namespace {

namespace sql {
constexpr std::string_view kOwnCounter = R"sql(
SELECT id, title, started_at, paused_at, best_seconds FROM rachas WHERE id = ? AND user_id = ?
)sql";
constexpr std::string_view kOwnCounters = R"sql(
SELECT id, title, started_at, paused_at, best_seconds FROM rachas WHERE user_id = ?
ORDER BY created_at, id
)sql";
constexpr std::string_view kRuns = R"sql(
SELECT started_at, ended_at FROM racha_runs WHERE racha_id = ? ORDER BY started_at, id
)sql";
constexpr std::string_view kCountCounters =
    R"sql(SELECT COUNT(*) FROM rachas WHERE user_id = ?)sql";
constexpr std::string_view kInsertCounter = R"sql(
INSERT INTO rachas (id, user_id, title, started_at, paused_at, best_seconds, created_at,
                    updated_at)
VALUES (?, ?, ?, ?, NULL, 0, ?, ?)
)sql";
constexpr std::string_view kRename = R"sql(
UPDATE rachas SET title = ?, updated_at = ? WHERE id = ?
)sql";
// A new run from the given start, resuming a paused counter.
constexpr std::string_view kRunFrom = R"sql(
UPDATE rachas SET started_at = ?, paused_at = NULL, updated_at = ? WHERE id = ?
)sql";
constexpr std::string_view kPause = R"sql(
UPDATE rachas SET started_at = ?, paused_at = ?, updated_at = ? WHERE id = ?
)sql";
constexpr std::string_view kSetBest = R"sql(UPDATE rachas SET best_seconds = ? WHERE id = ?)sql";
constexpr std::string_view kDeleteCounter = R"sql(
DELETE FROM rachas WHERE id = ? AND user_id = ?
)sql";
constexpr std::string_view kInsertRun = R"sql(
INSERT INTO racha_runs (racha_id, started_at, ended_at) VALUES (?, ?, ?)
)sql";
// Keeps the newest kMaxRuns runs of a counter.
constexpr std::string_view kTrimRuns = R"sql(
DELETE FROM racha_runs WHERE racha_id = ? AND id NOT IN
  (SELECT id FROM racha_runs WHERE racha_id = ? ORDER BY started_at DESC, id DESC LIMIT ?)
)sql";
}  // namespace sql

struct Row {
  std::string id;
  std::string title;
  int64_t started_at;
  std::optional<int64_t> paused_at;
  int64_t best_seconds;
};

std::optional<Row> find_own(Db& db, const std::string& id, const std::string& user_id) {
  auto st = db.prepare(sql::kOwnCounter);
  st.bind_all(id, user_id);
  if (!st.step()) return std::nullopt;
  return Row{st.text(0), st.text(1), st.i64(2), st.opt_i64(3), st.i64(4)};
}

Row require_own(ActionContext& ctx, const json& p) {
  std::string id = params::text(p, "p_racha_id", 64);
  auto row = find_own(ctx.db, id, ctx.member.user_id);
  if (!row) refuse("not_found");
  return *row;
}

json to_json(Db& db, const Row& r) {
  json history = json::array();
  auto st = db.prepare(sql::kRuns);
  st.bind_all(r.id);
  while (st.step())
    history.push_back({{"s", iso_from_ms(st.i64(0))}, {"e", iso_from_ms(st.i64(1))}});
  return {{"id", r.id},
          {"title", r.title},
          {"started_at", iso_from_ms(r.started_at)},
          {"paused_at", r.paused_at ? json(iso_from_ms(*r.paused_at)) : json(nullptr)},
          {"best_seconds", r.best_seconds},
          {"history", std::move(history)}};
}

json answer(ActionContext& ctx, const std::string& id) {
  auto row = find_own(ctx.db, id, ctx.member.user_id);
  if (!row) refuse("not_found");
  return {{"ok", true}, {"racha", to_json(ctx.db, *row)}};
}

// A start from the client: from 1900 on, capped at now (a start never lies in the future).
std::optional<int64_t> start_param(const json& p, int64_t now) {
  auto text = params::opt_text(p, "p_started_at", 64);
  if (!text) return std::nullopt;
  auto ms = ms_from_iso(*text);
  if (!ms || *ms < kEarliestDateMs) refuse("invalid_started_at");
  return std::min(*ms, now);
}

// Ends the current run at `end`: recorded when it lasted, the best keeps the longest.
void end_run(Db& db, const Row& r, int64_t end) {
  int64_t secs = elapsed_seconds(r.started_at, std::nullopt, end);
  if (end > r.started_at) {
    db.exec(sql::kInsertRun, r.id, r.started_at, end);
    db.exec(sql::kTrimRuns, r.id, r.id, kMaxRuns);
  }
  if (secs > r.best_seconds) db.exec(sql::kSetBest, secs, r.id);
}

}  // namespace
}  // namespace talmeris::streaks

namespace talmeris {

TALMERIS_ACTIONS(streaks) {
  using namespace streaks;

  reg.read_action("get_my_rachas", [](ActionContext& ctx, const json&) {
    json list = json::array();
    std::vector<Row> rows;
    {
      auto st = ctx.db.prepare(sql::kOwnCounters);
      st.bind_all(ctx.member.user_id);
      while (st.step())
        rows.push_back(Row{st.text(0), st.text(1), st.i64(2), st.opt_i64(3), st.i64(4)});
    }
    for (const auto& r : rows) list.push_back(to_json(ctx.db, r));
    return json{{"rachas", std::move(list)}};
  });

  reg.write_action("create_racha", [](ActionContext& ctx, const json& p) {
    std::string title = valid_title(p, kTitleMax);
    int64_t started = start_param(p, ctx.now_ms).value_or(ctx.now_ms);
    auto count = ctx.db.scalar_int(sql::kCountCounters, ctx.member.user_id).value_or(0);
    if (count >= kMaxCounters) refuse("limit_max", {{"max", kMaxCounters}});
    std::string id = random_id("rch_");
    ctx.db.exec(sql::kInsertCounter, id, ctx.member.user_id, title, started, ctx.now_ms,
                ctx.now_ms);
    return answer(ctx, id);
  });

  reg.write_action("update_racha", [](ActionContext& ctx, const json& p) {
    Row r = require_own(ctx, p);
    bool has_title = p.contains("p_title") && !p["p_title"].is_null();
    auto started = start_param(p, ctx.now_ms);
    if (!has_title && !started) bad_params("p_title or p_started_at is required");
    if (has_title) {
      std::string title = valid_title(p, kTitleMax);
      ctx.db.exec(sql::kRename, title, ctx.now_ms, r.id);
    }
    if (started && !r.paused_at) ctx.db.exec(sql::kRunFrom, *started, ctx.now_ms, r.id);
    return answer(ctx, r.id);
  });

  reg.write_action("reset_racha", [](ActionContext& ctx, const json& p) {
    Row r = require_own(ctx, p);
    end_run(ctx.db, r, r.paused_at.value_or(ctx.now_ms));
    ctx.db.exec(sql::kRunFrom, ctx.now_ms, ctx.now_ms, r.id);
    return answer(ctx, r.id);
  });

  reg.write_action("toggle_racha_pause", [](ActionContext& ctx, const json& p) {
    Row r = require_own(ctx, p);
    if (r.paused_at) {
      ctx.db.exec(sql::kRunFrom, ctx.now_ms, ctx.now_ms, r.id);
    } else {
      end_run(ctx.db, r, ctx.now_ms);
      ctx.db.exec(sql::kPause, ctx.now_ms, ctx.now_ms, ctx.now_ms, r.id);
    }
    return answer(ctx, r.id);
  });

  reg.write_action("delete_racha", [](ActionContext& ctx, const json& p) {
    Row r = require_own(ctx, p);
    ctx.db.exec(sql::kDeleteCounter, r.id, ctx.member.user_id);
    return json{{"ok", true}};
  });
}

}  // namespace talmeris
