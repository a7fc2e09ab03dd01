// Radar: scan records (one per sealed probe), the member's scan history and profile basics,
// probe progress per pillar, the probe bank, and the sealed-cycle notice.
//
// Rules kept here:
// - a scan record's list of sealed pillars holds pillar ids only, once each, in pillar order;
//   a record whose list names all six is the record of a sealed cycle;
// - a member reads and writes only their own records (bound to the token's member);
// - probe progress is keyed by member and probe key; its procedures name the member and act
//   only for that member's own session token;
// - after a sealed cycle the Radar rests seven days: a complete record within seven days of
//   the member's last one is refused (`cycle_cooldown`, with the time the rest ends), so a
//   device with a stale cycle cannot seal a second one;
// - pillar timestamps lie between 1900 and now;
// - the sealed-cycle notice is accepted only for the cycle just sealed, and recorded once per
//   member and sealed cycle: a second notice for the same cycle, from any device, answers
//   `duplicate` and records nothing.
#include "radar.h"

#include <set>
#include <string_view>

#include "app.h"
#include "core/iso_time.h"
#include "core/log.h"
#include "core/util.h"
#include "gateway/profiles.h"
#include "gateway/registry.h"

namespace talmeris::radar {

// Accepts the list either as an array or as text holding one, and builds the result in two passes:
// the first validates every entry, the second orders them. One unknown id or non-string entry
// rejects the whole list. An empty list is valid and gives an empty vector, not nullopt, so
// callers must tell the two apart.
std::optional<std::vector<std::string>> parse_scanned(const nlohmann::json& value) {
  nlohmann::json list = value;
  if (value.is_string()) {
    // With exceptions turned off, malformed text yields a discarded value instead of a throw,
    // which is why it is tested on the next line.
    list = nlohmann::json::parse(value.get<std::string>(), nullptr, false);
    if (list.is_discarded()) return std::nullopt;
  }
  // The cap counts raw entries before duplicates are dropped, so a list longer than the six
  // pillars can still pass.
  if (!list.is_array() || list.size() > 32) return std::nullopt;
  // The set removes duplicates, but it sorts alphabetically and would put emocional before fisico,
  // so its own order is never used for the result.
  std::set<std::string> named;
  for (const auto& item : list) {
    if (!item.is_string()) return std::nullopt;
    std::string id = item.get<std::string>();
    bool known = false;
    for (const auto& p : kPillars) known = known || id == p.id;
    if (!known) return std::nullopt;
    named.insert(id);
  }
  std::vector<std::string> out;
  // Walking kPillars restores pillar order: ["orbita","fisico","orbita"] becomes
  // ["fisico","orbita"].
  for (const auto& p : kPillars)
    if (named.count(p.id)) out.emplace_back(p.id);
  return out;
}

// The match is exact and the keys are upper case, so "fisico" fails here; pilar_param raises the
// case before asking.
bool is_probe_key(std::string_view key) {
  for (const auto& p : kPillars)
    if (key == p.probe_key) return true;
  return false;
}

namespace {

namespace sql {
constexpr std::string_view kMemberEmail = R"sql(SELECT email FROM signin_users WHERE id = ?)sql";
// Values are bound by position. The six reading columns and the six last_update columns both
// follow the order of kPillars, so a change to that order or to this column list must be made in
// both places.
constexpr std::string_view kInsertScan = R"sql(
INSERT INTO scan_records (user_id, created_at, hardware_fisico, procesador_mental,
                          motor_emocional, gravedad_financiera, vector_expansion,
                          orbita_relacional, indice_silicio, cycle_scanned_json, complete,
                          last_update_fisico, last_update_mental, last_update_emocional,
                          last_update_financiero, last_update_vector, last_update_orbita)
VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)
)sql";
constexpr std::string_view kScan = R"sql(SELECT * FROM scan_records WHERE id = ?)sql";
constexpr std::string_view kScanHistory = R"sql(
SELECT * FROM scan_records WHERE user_id = ? ORDER BY created_at DESC, id DESC LIMIT ?
)sql";
// The id breaks ties between records created in the same millisecond. Both the cooldown check and
// the notice use this query, so they agree on which cycle is the latest.
constexpr std::string_view kLastSealedCycle = R"sql(
SELECT id, created_at FROM scan_records WHERE user_id = ? AND complete = 1
ORDER BY created_at DESC, id DESC LIMIT 1
)sql";
// NULLIF turns an empty profile email into NULL so that COALESCE falls through to the sign-in
// email. The LEFT JOIN keeps a member who has no profile row, with full_name null.
constexpr std::string_view kProfileBasics = R"sql(
SELECT COALESCE(NULLIF(p.email, ''), u.email) AS email, p.full_name AS full_name
FROM signin_users u LEFT JOIN profiles p ON p.clerk_user_id = u.id WHERE u.id = ?
)sql";
constexpr std::string_view kProbeProgress = R"sql(
SELECT pilar, current_question, answers_json, updated_at FROM sonda_progress
WHERE user_id = ? AND pilar = ?
)sql";
// The conflict target keeps one row per member and probe, so a save replaces the earlier question,
// answers and time as a whole instead of merging them.
constexpr std::string_view kSaveProbeProgress = R"sql(
INSERT INTO sonda_progress (user_id, pilar, current_question, answers_json, updated_at)
VALUES (?, ?, ?, ?, ?)
ON CONFLICT (user_id, pilar) DO UPDATE SET current_question = excluded.current_question,
  answers_json = excluded.answers_json, updated_at = excluded.updated_at
)sql";
constexpr std::string_view kClearProbeProgress = R"sql(
DELETE FROM sonda_progress WHERE user_id = ? AND pilar = ?
)sql";
constexpr std::string_view kNoticeSent = R"sql(
SELECT 1 FROM ciclo_sellado_notices WHERE user_id = ? AND scan_record_id = ?
)sql";
constexpr std::string_view kInsertNotice = R"sql(
INSERT INTO ciclo_sellado_notices (user_id, scan_record_id, cycle_ts, indice, scores_json, email,
                                   created_at)
VALUES (?, ?, ?, ?, ?, ?, ?)
)sql";
}  // namespace sql

std::optional<int64_t> opt_score(const json& p, const char* key) {
  return params::opt_integer(p, key, 0, 100);
}

// A pillar with no stored update time stays null in the answer rather than turning into a date in
// 1970.
json iso_or_null(const json& v) {
  return v.is_number_integer() ? json(iso_from_ms(v.get<int64_t>())) : json(nullptr);
}

// Shapes a full scan_records row for the client, for both the save and the history. The row is
// const, and reading a missing key from const json is undefined, so the query must select every
// column named here, as SELECT * does.
json record_json(const json& row) {
  json out = {{"id", row["id"]}, {"created_at", iso_from_ms(row["created_at"].get<int64_t>())}};
  for (const auto& p : kPillars) out[p.field] = row[p.field];
  out["indice_silicio"] = row["indice_silicio"];
  json scanned = json::parse(row["cycle_scanned_json"].get<std::string>(), nullptr, false);
  // Stored text that does not parse is shown as an empty list, so one bad row does not fail the
  // whole history.
  out["cycle_scanned_json"] = scanned.is_discarded() ? json::array() : scanned;
  for (const auto& p : kPillars) {
    std::string key = std::string("last_update_") + p.id;
    out[key] = iso_or_null(row[key]);
  }
  return out;
}

// Shared by the three probe progress procedures, so "fisico" and "FISICO" reach the same stored
// row.
std::string pilar_param(const json& p) {
  std::string key = params::text(p, "p_pilar", 16);
  for (auto& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (!is_probe_key(key))
    bad_params("p_pilar must be one of FISICO, MENTAL, EMOCIONAL, FINANCIERO, VECTOR, ORBITA");
  return key;
}

// Answers of a probe in progress: numbers 0..100 or null, at most kQuestionsMax of them.
json answers_param(const json& p) {
  json raw = p.contains("p_answers") ? p["p_answers"] : json::array();
  // Text that fails to parse becomes a discarded value, which is not an array, so the check below
  // refuses it too.
  if (raw.is_string()) raw = json::parse(raw.get<std::string>(), nullptr, false);
  if (!raw.is_array() || raw.size() > static_cast<size_t>(kQuestionsMax))
    bad_params("p_answers must be a list of at most 200 answers");
  for (const auto& v : raw)
    if (!v.is_null() && !(v.is_number() && v.get<double>() >= 0 && v.get<double>() <= 100))
      bad_params("every answer must be a number from 0 to 100, or null");
  return raw;
}

}  // namespace
}  // namespace talmeris::radar

namespace talmeris {

TALMERIS_ACTIONS(radar) {
  using namespace radar;

  reg.write_action("save_scan_vibracional", [](ActionContext& ctx, const json& p) {
    std::vector<std::optional<int64_t>> scores;
    // Scores are named by field and update times by id: the first pillar reads p_hardware_fisico
    // here and p_last_update_fisico below. Both vectors get one entry per pillar, in kPillars
    // order, because they are later indexed by position.
    for (const auto& pillar : kPillars)
      scores.push_back(opt_score(p, (std::string("p_") + pillar.field).c_str()));
    int64_t index = params::integer(p, "p_indice_silicio", 0, 100);
    if (!p.contains("p_cycle_scanned_json")) bad_params("p_cycle_scanned_json is required");
    auto scanned = parse_scanned(p["p_cycle_scanned_json"]);
    // The code below dereferences scanned without another check, so it relies on bad_params not
    // returning.
    if (!scanned) bad_params("p_cycle_scanned_json must list pillar ids");
    std::vector<std::optional<int64_t>> updates;
    for (const auto& pillar : kPillars) {
      std::string key = std::string("p_last_update_") + pillar.id;
      auto text = params::opt_text(p, key.c_str(), 64);
      if (!text) {
        // The empty entry holds the pillar's place; skipping it would shift every later time into
        // the wrong column.
        updates.emplace_back(std::nullopt);
        continue;
      }
      auto ms = ms_from_iso(*text);
      if (!ms || *ms < kEarliestDateMs) bad_params(key + " must be an ISO date-time from 1900 on");
      // A time ahead of the server clock is lowered to now instead of being refused, so a device
      // whose clock runs fast can still save.
      updates.emplace_back(std::min(*ms, ctx.now_ms));
    }
    // A pillar sealed in this cycle has a reading.
    for (size_t i = 0; i < kPillars.size(); ++i)
      for (const auto& id : *scanned)
        if (id == kPillars[i].id && !scores[i])
          bad_params(std::string("the sealed pillar ") + id + " has no score");

    json list = *scanned;
    // Comparing sizes is enough because parse_scanned has removed duplicates and unknown ids: six
    // entries can only be the six pillars.
    bool complete = scanned->size() == kPillars.size();
    // Only a complete record is held back by the rest; partial scans are stored at any time.
    if (complete) {
      auto last = ctx.db.one(sql::kLastSealedCycle, ctx.member.user_id);
      // With no earlier sealed cycle the end is 0, which is always past. The comparison is strict,
      // so a cycle sealed exactly seven days after the last one is accepted.
      int64_t rest_ends = last ? (*last)["created_at"].get<int64_t>() + kCooldownMs : 0;
      if (rest_ends > ctx.now_ms) refuse("cycle_cooldown", {{"until", iso_from_ms(rest_ends)}});
    }
    ctx.db.exec(sql::kInsertScan, ctx.member.user_id, ctx.now_ms, scores[0], scores[1], scores[2],
                scores[3], scores[4], scores[5], index, list.dump(), complete, updates[0],
                updates[1], updates[2], updates[3], updates[4], updates[5]);
    // Reads the new row back by its rowid, so this must follow the insert with no other insert
    // between them. The client then gets the same shape as in the history.
    auto row = ctx.db.one(sql::kScan, ctx.db.last_insert_rowid());
    return json{{"ok", true}, {"scan", record_json(*row)}};
  });

  reg.read_action("get_my_scan_history", [](ActionContext& ctx, const json& p) {
    int64_t limit = params::opt_integer(p, "p_limit", 1, kHistoryMax).value_or(120);
    json out = json::array();
    for (auto& row : ctx.db.rows(sql::kScanHistory, ctx.member.user_id, limit))
      out.push_back(record_json(row));
    return out;
  });

  reg.read_action("get_my_profile_basics", [](ActionContext& ctx, const json&) {
    auto row = ctx.db.one(sql::kProfileBasics, ctx.member.user_id);
    if (!row) refuse("not_found");
    return json{{"email", (*row)["email"]}, {"full_name", (*row)["full_name"]}};
  });

  reg.member_rpc(
      "get_sonda_progress",
      [](RpcContext& ctx, const json& p) {
        std::string pilar = pilar_param(p);
        json out = json::array();
        for (auto& row : ctx.db.rows(sql::kProbeProgress, ctx.member, pilar)) {
          json answers = json::parse(row["answers_json"].get<std::string>(), nullptr, false);
          out.push_back({{"pilar", row["pilar"]},
                         {"current_question", row["current_question"]},
                         {"answers_json", answers.is_discarded() ? json::array() : answers},
                         {"updated_at", iso_from_ms(row["updated_at"].get<int64_t>())}});
        }
        return out;
      },
      false, json::array());

  reg.member_rpc(
      "save_sonda_progress",
      [](RpcContext& ctx, const json& p) {
        std::string pilar = pilar_param(p);
        // The question is a zero-based index, so its top value of 199 matches the limit of 200
        // answers.
        int64_t question = params::integer(p, "p_current_question", 0, kQuestionsMax - 1);
        json answers = answers_param(p);
        ctx.db.exec(sql::kSaveProbeProgress, ctx.member, pilar, question, answers.dump(), ctx.now_ms);
        return json{{"ok", true}};
      },
      true);

  reg.member_rpc(
      "clear_sonda_progress",
      [](RpcContext& ctx, const json& p) {
        std::string pilar = pilar_param(p);
        // Clearing a probe with no saved progress is not an error; it answers ok with removed 0.
        int64_t removed = ctx.db.exec(sql::kClearProbeProgress, ctx.member, pilar);
        return json{{"ok", true}, {"removed", removed}};
      },
      true, json{{"ok", true}, {"removed", 0}});

  reg.table({"sondas_config",
             {{"id", ColumnKind::Value},
              {"pilar", ColumnKind::Value},
              {"question_text", ColumnKind::Value},
              {"question_text_en", ColumnKind::Value},
              {"options_json", ColumnKind::Json},
              {"options_json_en", ColumnKind::Json},
              {"step_order", ColumnKind::Value},
              {"is_active", ColumnKind::Bool}},
             "",
             "step_order ASC, id ASC",
             1000});

  // The notice is sent with Content-Type alone; the body's token names the member.
  reg.function(
      "dispatch-ciclo-sellado",
      [](FunctionCall& call) {
        const Member& member = call.member();
        const json& body = call.body;
        // The upper bound stays below 2^53, so an accepted value is also exact as a double.
        auto cycle_ts = params::opt_integer(body, "cycle_ts", 0, int64_t{1} << 52);
        auto indice = params::opt_integer(body, "indice", 0, 100);
        if (!cycle_ts || !indice || !body.contains("scores") || !body["scores"].is_object())
          return call.answer(400, {{"ok", false}, {"error", "invalid_params"}});
        json scores = json::object();
        for (const auto& p : kPillars) {
          // value() returns a copy here, and binding it to a const reference keeps that copy alive
          // for the whole loop pass. A missing pillar reads as null.
          const json& v = body["scores"].value(p.id, json(nullptr));
          // A score that is not a number from 0 to 100 is stored as null instead of failing the
          // notice, so the saved object always has all six pillar ids.
          scores[p.id] =
              v.is_number() && v.get<double>() >= 0 && v.get<double>() <= 100 ? v : json(nullptr);
        }
        Db& db = call.app.db();
        // The cycle lookup, the duplicate check and the insert share one transaction. The early
        // answers below leave before commit, and none of them has written anything.
        Transaction tx(db, true);
        auto cycle = db.one(sql::kLastSealedCycle, member.user_id);
        // A cycle sealed exactly 30 minutes ago still passes; one millisecond older is answered
        // with 409.
        if (!cycle || (*cycle)["created_at"].get<int64_t>() < call.now_ms - kNoticeWindowMs)
          return call.answer(409, {{"ok", false}, {"error", "no_sealed_cycle"}});
        int64_t record = (*cycle)["id"].get<int64_t>();
        if (db.one(sql::kNoticeSent, member.user_id, record))
          return call.answer(200, {{"ok", true}, {"duplicate", true}});
        auto email = db.one(sql::kMemberEmail, member.user_id);
        db.exec(sql::kInsertNotice, member.user_id, record, *cycle_ts, *indice, scores.dump(),
                email ? (*email)["email"].get<std::string>() : std::string(), call.now_ms);
        tx.commit();
        // Logged after the commit, so the line appears only for a notice that was stored.
        log_line("radar", "sealed-cycle notice recorded for " + member.user_id + " (index " +
                              std::to_string(*indice) + ")");
        call.answer(200, {{"ok", true}, {"duplicate", false}});
      },
      FunctionOptions{.max_body = 16 * 1024, .allow_without_key = true});
}

}  // namespace talmeris
