// Calibration tomes: the public protocol library (texts in the asked language) and each
// member's progress on a tome, flipped one anchoring at a time.
//
// Rules kept here:
// - a member reads and changes only their own progress (bound to the token's member);
// - only anchoring ids the tome really has can be ticked, so progress never names tasks
//   that do not exist;
// - a retired tome (is_active 0) is gone for members: it cannot be ticked and their progress
//   on it is no longer listed;
// - the state follows the ticks: EN_PROGRESO with at least one, else DESBLOQUEADO.
#include <algorithm>
#include <string_view>

#include "app.h"
#include "gateway/registry.h"

namespace talmeris {
namespace {

namespace sql {
constexpr std::string_view kLibrary = R"sql(
SELECT * FROM protocolos_libreria WHERE is_active = 1 ORDER BY pilar ASC, fase ASC, id ASC
)sql";
constexpr std::string_view kOwnProgress = R"sql(
SELECT g.id AS progreso_id, g.tareas_completadas AS hechas, l.*
FROM protocolos_progreso g JOIN protocolos_libreria l ON l.id = g.protocolo_id
WHERE g.user_id = ? AND l.is_active = 1 ORDER BY l.pilar, l.fase
)sql";
constexpr std::string_view kTomeTasks = R"sql(
SELECT tareas_json FROM protocolos_libreria WHERE id = ? AND is_active = 1
)sql";
constexpr std::string_view kTicked = R"sql(
SELECT tareas_completadas FROM protocolos_progreso WHERE user_id = ? AND protocolo_id = ?
)sql";
constexpr std::string_view kSaveTicked = R"sql(
INSERT INTO protocolos_progreso (user_id, protocolo_id, tareas_completadas, created_at,
                                 updated_at)
VALUES (?, ?, ?, ?, ?)
ON CONFLICT (user_id, protocolo_id) DO UPDATE SET
  tareas_completadas = excluded.tareas_completadas, updated_at = excluded.updated_at
)sql";
}  // namespace sql

json parse_list(const json& text) {
  if (text.is_array()) return text;
  if (!text.is_string()) return json::array();
  json v = json::parse(text.get<std::string>(), nullptr, false);
  return v.is_array() ? v : json::array();
}

bool english(const json& p) {
  auto lang = params::opt_text(p, "p_lang", 8);
  return lang && *lang == "en";
}

// The library fields of one row, in the asked language (Spanish where no English exists).
json protocol_json(const json& row, bool en) {
  auto pick = [&](const char* key) -> json {
    std::string en_key = std::string(key) + "_en";
    if (en && row.contains(en_key) && row[en_key].is_string() &&
        !row[en_key].get<std::string>().empty())
      return row[en_key];
    return row[key];
  };
  json tareas = parse_list(pick("tareas_json"));
  return {{"id", row["id"]},
          {"pilar", row["pilar"]},
          {"fase", row["fase"]},
          {"titulo", pick("titulo")},
          {"descripcion_corta", pick("descripcion_corta")},
          {"alerta_text", pick("alerta_text")},
          {"sugerencia_text", pick("sugerencia_text")},
          {"tareas_json", tareas},
          {"score_min", row["score_min"]},
          {"is_active",
           row["is_active"].is_number() ? json(row["is_active"].get<int64_t>() != 0) : json(true)}};
}

std::string state_for(const json& done) { return done.empty() ? "DESBLOQUEADO" : "EN_PROGRESO"; }

}  // namespace

TALMERIS_ACTIONS(calibration) {
  reg.rpc(
      "get_libreria_protocolos",
      [](RpcContext& ctx, const json& p) {
        bool en = english(p);
        json out = json::array();
        for (auto& row : ctx.db.rows(sql::kLibrary)) out.push_back(protocol_json(row, en));
        return out;
      },
      false);

  reg.read_action("get_my_active_protocols", [](ActionContext& ctx, const json& p) {
    bool en = english(p);
    json out = json::array();
    for (auto& row : ctx.db.rows(sql::kOwnProgress, ctx.member.user_id)) {
      json done = parse_list(row["hechas"]);
      out.push_back({{"id", row["progreso_id"]},
                     {"protocolo_id", row["id"]},
                     {"estado", state_for(done)},
                     {"tareas_completadas", done},
                     {"protocolo", protocol_json(row, en)}});
    }
    return out;
  });

  reg.write_action("toggle_my_protocol_tarea", [](ActionContext& ctx, const json& p) {
    std::string protocolo = params::text(p, "p_protocolo_id", 128);
    std::string tarea = params::text(p, "p_tarea_id", 128);
    auto tome = ctx.db.one(sql::kTomeTasks, protocolo);
    if (!tome) refuse("not_found");
    json tasks = parse_list((*tome)["tareas_json"]);
    bool known = std::any_of(tasks.begin(), tasks.end(), [&](const json& t) {
      return t.is_object() && t.contains("id") && t["id"] == tarea;
    });
    if (!known) refuse("unknown_task");
    auto row = ctx.db.one(sql::kTicked, ctx.member.user_id, protocolo);
    json done = row ? parse_list((*row)["tareas_completadas"]) : json::array();
    auto at = std::find(done.begin(), done.end(), json(tarea));
    if (at != done.end())
      done.erase(at);
    else
      done.push_back(tarea);
    ctx.db.exec(sql::kSaveTicked, ctx.member.user_id, protocolo, done.dump(), ctx.now_ms,
                ctx.now_ms);
    return json{{"ok", true}, {"estado", state_for(done)}, {"tareas_completadas", done}};
  });
}

}  // namespace talmeris
