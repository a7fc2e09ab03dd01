// Mirror living context: the member's context switches, the snapshot of their own data and the
// two memory actions.
//
// Rules:
// - the switches are `master_enabled` (the Mirror reads the context at all), `dreams_enabled`
//   and `memoria_enabled`; a member with no stored record reads on, off, on;
// - a write changes exactly one switch: `p_master`, `p_dreams` or `p_memoria` with a boolean,
//   and nothing else in the params; any other shape is refused (`invalid_prefs`) unchanged;
// - the snapshot is built from the caller's own rows at the moment it is asked for and is
//   never stored: profile (name, whole months since sign-up), light index and pillars with the
//   previous reading, days since the last scan, streaks, today's flight plan and the tasks
//   pending in the six days after it (the rest of the week), the Path of Light (days with a
//   sealed ritual among the last 30, photons gathered), the chosen reality (each written angle's
//   vision, cut short), the medal tiers lit and the latest one, and the memory note (only while
//   memory is on); with the context off it answers `enabled: false` and no data;
// - forgetting clears the memory note (and any rewrite asked for); asking for a rewrite marks it
//   pending, and the conversation writes the new note from the member's threads;
// - every statement is bound to the caller's id from the session token.
#include "espejo_context.h"

#include <glib.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>
#include <utility>

#include "app.h"
#include "core/util.h"
#include "gateway/profiles.h"
#include "gateway/registry.h"
#include "radar.h"
#include "streaks.h"

namespace talmeris::espejo {
namespace {

constexpr int64_t kDayMs = 86'400'000;
constexpr int64_t kScansRead = 60;  // enough readings to find each pillar's previous value
// The chosen reality stays a short part of the block: a vision may hold 40 answers of 4,000
// characters each.
constexpr int64_t kVisionsRead = 12;
constexpr long kVisionChars = 240;

namespace sql {
constexpr std::string_view kPrefs = R"sql(
SELECT master_enabled, dreams_enabled, memoria_enabled FROM espejo_context_prefs WHERE user_id = ?
)sql";
constexpr std::string_view kSavePrefs = R"sql(
INSERT INTO espejo_context_prefs (user_id, master_enabled, dreams_enabled, memoria_enabled,
                                  updated_at)
VALUES (?, ?, ?, ?, ?)
ON CONFLICT (user_id) DO UPDATE SET master_enabled = excluded.master_enabled,
                                    dreams_enabled = excluded.dreams_enabled,
                                    memoria_enabled = excluded.memoria_enabled,
                                    updated_at = excluded.updated_at
)sql";
// The member's name as their profile has it, else as they signed up.
constexpr std::string_view kProfile = R"sql(
SELECT u.created_at,
       COALESCE(NULLIF(TRIM(p.full_name), ''),
                NULLIF(TRIM(COALESCE(u.first_name, '') || ' ' || COALESCE(u.last_name, '')), ''))
         AS nombre
FROM signin_users u LEFT JOIN profiles p ON p.clerk_user_id = u.id WHERE u.id = ?
)sql";
// Columns in pillar order (radar::kPillars), then the index and the time.
constexpr std::string_view kScans = R"sql(
SELECT hardware_fisico, procesador_mental, motor_emocional, gravedad_financiera,
       vector_expansion, orbita_relacional, indice_silicio, created_at
FROM scan_records WHERE user_id = ? ORDER BY created_at DESC, id DESC LIMIT ?
)sql";
constexpr std::string_view kStreaks = R"sql(
SELECT title, started_at, paused_at, best_seconds FROM rachas WHERE user_id = ?
ORDER BY created_at, id
)sql";
// Today's tasks in their order, then the pending ones of the six days that follow.
constexpr std::string_view kTodayTasks = R"sql(
SELECT title, done_at IS NOT NULL FROM day_tasks WHERE user_id = ? AND task_date = ?
ORDER BY sort_order, created_at, id
)sql";
constexpr std::string_view kPendingSoon = R"sql(
SELECT COUNT(*) FROM day_tasks
WHERE user_id = ? AND task_date > ? AND task_date <= ? AND done_at IS NULL
)sql";
constexpr std::string_view kActiveDaysSince = R"sql(
SELECT COUNT(DISTINCT practice_day) FROM ritual_seals WHERE user_id = ? AND practice_day >= ?
)sql";
// How many medal tiers the member has lit, and the latest one's name.
constexpr std::string_view kMedals = R"sql(
SELECT (SELECT COUNT(*) FROM medal_unlocks WHERE user_id = ?1),
       (SELECT CASE WHEN ?2 = 'en' THEN t.label_en ELSE t.label_es END
        FROM medal_unlocks u JOIN medal_tiers t
          ON t.constelacion_key = u.constelacion_key AND t.tier_index = u.tier_index
        WHERE u.user_id = ?1 ORDER BY u.created_at DESC, u.tier_index DESC LIMIT 1)
)sql";
// The member's written angles in the vision's own order; own angles carry their question.
constexpr std::string_view kVisions = R"sql(
SELECT pilar, prompt_custom, body FROM vision_answers WHERE user_id = ? AND TRIM(body) <> ''
ORDER BY sort_order, angle_key LIMIT ?
)sql";
constexpr std::string_view kNote = R"sql(
SELECT note FROM espejo_memoria WHERE user_id = ? AND note IS NOT NULL AND TRIM(note) <> ''
)sql";
constexpr std::string_view kForget = R"sql(
INSERT INTO espejo_memoria (user_id, note, rewrite_requested_at, updated_at)
VALUES (?, NULL, NULL, ?)
ON CONFLICT (user_id) DO UPDATE SET note = NULL, rewrite_requested_at = NULL,
                                    updated_at = excluded.updated_at
)sql";
constexpr std::string_view kAskRewrite = R"sql(
INSERT INTO espejo_memoria (user_id, note, rewrite_requested_at, updated_at)
VALUES (?, NULL, ?, ?)
ON CONFLICT (user_id) DO UPDATE SET rewrite_requested_at = excluded.rewrite_requested_at,
                                    updated_at = excluded.updated_at
)sql";
}  // namespace sql

// The write parameter of each switch.
constexpr std::array<std::pair<const char*, bool ContextPrefs::*>, 3> kSwitches = {{
    {"p_master", &ContextPrefs::master},
    {"p_dreams", &ContextPrefs::dreams},
    {"p_memoria", &ContextPrefs::memoria},
}};

json prefs_json(const ContextPrefs& p) {
  return {
      {"master_enabled", p.master}, {"dreams_enabled", p.dreams}, {"memoria_enabled", p.memoria}};
}

// {key, val, prev} per pillar: the newest reading, and the one before it when there is one.
void add_scans(Db& db, const std::string& user_id, int64_t now_ms, json& context) {
  auto st = db.prepare(sql::kScans);
  st.bind_all(user_id, kScansRead);
  std::array<std::optional<int64_t>, radar::kPillars.size()> val, prev;
  bool first = true;
  while (st.step()) {
    if (first) {
      context["indice_luz"] = st.i64(6);
      context["ultimo_escaneo_dias"] = std::max<int64_t>(0, (now_ms - st.i64(7)) / kDayMs);
      first = false;
    }
    for (size_t i = 0; i < radar::kPillars.size(); ++i) {
      auto v = st.opt_i64(static_cast<int>(i));
      if (!v) continue;
      if (!val[i])
        val[i] = v;
      else if (!prev[i])
        prev[i] = v;
    }
  }
  json pillars = json::array();
  for (size_t i = 0; i < radar::kPillars.size(); ++i) {
    if (!val[i]) continue;
    json p = {{"key", radar::kPillars[i].id}, {"val", *val[i]}};
    if (prev[i]) p["prev"] = *prev[i];
    pillars.push_back(std::move(p));
  }
  if (!pillars.empty()) context["pilares"] = std::move(pillars);
}

void add_streaks(Db& db, const std::string& user_id, int64_t now_ms, json& context) {
  json list = json::array();
  for (auto& row : db.rows(sql::kStreaks, user_id)) {
    std::optional<int64_t> paused;
    if (!row["paused_at"].is_null()) paused = row["paused_at"].get<int64_t>();
    // A paused counter counts nothing; the record is the longest run, the current one included.
    int64_t current =
        paused ? 0
               : streaks::elapsed_seconds(row["started_at"].get<int64_t>(), std::nullopt, now_ms);
    int64_t best = std::max(current, row["best_seconds"].get<int64_t>());
    list.push_back({{"titulo", row["title"]},
                    {"en_pausa", paused.has_value()},
                    {"dias", current / 86'400},
                    {"record_dias", best / 86'400}});
  }
  if (!list.empty()) context["rachas"] = std::move(list);
}

void add_plan(Db& db, const std::string& user_id, int64_t now_ms, json& context) {
  std::string today = practice_day(now_ms);
  json tasks = json::array();
  auto st = db.prepare(sql::kTodayTasks);
  st.bind_all(user_id, today);
  while (st.step()) tasks.push_back({{"t", st.text(0)}, {"sellada", st.i64(1) != 0}});
  int64_t pending =
      db.scalar_int(sql::kPendingSoon, user_id, today, practice_day(now_ms + 6 * kDayMs))
          .value_or(0);
  if (tasks.empty() && pending == 0) return;
  context["plan_vuelo"] = {{"hoy", std::move(tasks)}, {"semana_pendientes", pending}};
}

// The Path of Light: days with a sealed ritual among the last 30, and the photons gathered.
void add_path(Db& db, const std::string& user_id, int64_t now_ms, json& context) {
  int64_t days =
      db.scalar_int(sql::kActiveDaysSince, user_id, practice_day(now_ms - 29 * kDayMs)).value_or(0);
  int64_t photons = photon_total(db, user_id);
  if (days > 0 || photons > 0)
    context["sendero"] = {{"dias_activos_30", days}, {"fotones_maestria", photons}};
}

void add_medals(Db& db, const std::string& user_id, Lang lang, json& context) {
  auto st = db.prepare(sql::kMedals);
  st.bind_all(user_id, lang == Lang::En ? "en" : "es");
  if (!st.step() || st.i64(0) == 0) return;
  json medals = {{"n", st.i64(0)}};
  if (auto last = st.opt_text(1)) medals["ultima"] = *last;
  context["medallas"] = std::move(medals);
}

// {pilar, vision} per written angle of the chosen reality; an own angle is `propio`, its
// question leading its vision.
void add_reality(Db& db, const std::string& user_id, json& context) {
  json list = json::array();
  for (auto& row : db.rows(sql::kVisions, user_id, kVisionsRead)) {
    std::string pilar = row["pilar"];
    std::string prompt = row["prompt_custom"];
    std::string text = row["body"];
    if (pilar.empty() && !trim(prompt).empty()) text = prompt + " — " + text;
    list.push_back({{"pilar", pilar.empty() ? "propio" : pilar},
                    {"vision", collapsed(text, kVisionChars, "…").value_or("")}});
  }
  if (!list.empty()) context["realidad_elegida"] = std::move(list);
}

// --- the block --------------------------------------------------------------------------------

struct Words {
  const char* intro;
  const char* profile;
  const char* one_month;
  const char* months;  // followed by the number first: "3 meses…"
  const char* index;
  const char* pillars;
  const char* before;
  const char* last_scan;
  const char* today;
  const char* yesterday;
  const char* days_ago_pre;
  const char* days_ago_post;
  const char* streaks;
  const char* paused;
  const char* days_alive;
  const char* record;
  const char* plan;
  const char* sealed;
  const char* pending;
  const char* pending_soon;  // followed by the number
  const char* path;
  const char* active_days;  // after the number of days
  const char* photons;      // after the number of photons
  const char* reality;
  const char* medals_label;
  const char* medals;  // after the number of medals
  const char* memory;
  std::array<const char*, 7> pillar_names;  // radar::kPillars order, then `propio`
};

constexpr Words kEs = {
    "Contexto vivo del miembro (datos reales de este momento; úsalos con tacto, sin recitarlos):",
    "Perfil",
    "1 mes usando el Talmeris",
    " meses usando el Talmeris",
    "Índice de luz",
    "Pilares",
    "antes",
    "Último escaneo",
    "hoy",
    "ayer",
    "hace ",
    " días",
    "Rachas",
    "en pausa",
    " días viva",
    "récord ",
    "Plan de Vuelo de hoy",
    "sellada",
    "pendiente",
    "pendientes el resto de la semana: ",
    "Sendero de Luz",
    " de los últimos 30 días con ritual sellado",
    " Fotones acumulados",
    "Realidad Elegida",
    "Medallas",
    " medallas",
    "Memoria de charlas anteriores",
    {"Cuerpo", "Mente", "Emociones", "Abundancia", "Propósito", "Vínculos", "Ángulo propio"},
};
constexpr Words kEn = {
    "The member's living context (real data as of now; use it with tact, do not recite it):",
    "Profile",
    "1 month using Talmeris",
    " months using Talmeris",
    "Light index",
    "Pillars",
    "before",
    "Last scan",
    "today",
    "yesterday",
    "",
    " days ago",
    "Streaks",
    "paused",
    " days alive",
    "record ",
    "Today's Flight Plan",
    "sealed",
    "pending",
    "pending for the rest of the week: ",
    "Path of Light",
    " of the last 30 days with a sealed ritual",
    " Photons gathered",
    "Chosen Reality",
    "Medals",
    " medals",
    "Memory of earlier conversations",
    {"Body", "Mind", "Emotions", "Abundance", "Purpose", "Bonds", "Own angle"},
};

std::string pillar_name(const Words& w, const std::string& key) {
  for (size_t i = 0; i < radar::kPillars.size(); ++i)
    if (key == radar::kPillars[i].id) return w.pillar_names[i];
  if (key == "propio") return w.pillar_names[6];
  return key;
}

std::string num(const json& v) { return v.is_number() ? std::to_string(v.get<int64_t>()) : "0"; }

std::string relative_day(const Words& w, int64_t days) {
  if (days == 0) return w.today;
  if (days == 1) return w.yesterday;
  return w.days_ago_pre + std::to_string(days) + w.days_ago_post;
}

}  // namespace

std::string pillar_label(const std::string& key, Lang lang) {
  return pillar_name(lang == Lang::En ? kEn : kEs, key);
}

Lang lang_of(const json& value) {
  return value.is_string() && value.get_ref<const std::string&>() == "en" ? Lang::En : Lang::Es;
}

int64_t whole_months(int64_t from_ms, int64_t now_ms) {
  if (now_ms <= from_ms) return 0;
  auto parts = [](int64_t ms) {
    GDateTime* dt = g_date_time_new_from_unix_utc(ms / 1000);
    std::array<int64_t, 3> out = {
        g_date_time_get_year(dt), g_date_time_get_month(dt),
        g_date_time_get_day_of_month(dt) * kDayMs + (ms % kDayMs + kDayMs) % kDayMs};
    g_date_time_unref(dt);
    return out;
  };
  auto [y0, m0, d0] = parts(from_ms);
  auto [y1, m1, d1] = parts(now_ms);
  // A month is whole once the same day and time of the month is reached.
  int64_t months = (y1 - y0) * 12 + (m1 - m0) - (d1 < d0 ? 1 : 0);
  return std::max<int64_t>(0, months);
}

std::optional<std::string> collapsed(const std::string& text, long max, std::string_view tail) {
  std::string out;
  for (char c : text) {
    if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += c;
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  if (!g_utf8_validate(out.data(), static_cast<gssize>(out.size()), nullptr)) return std::nullopt;
  if (g_utf8_strlen(out.c_str(), -1) <= max) return out;
  gchar* cut = g_utf8_substring(out.c_str(), 0, max - static_cast<long>(!tail.empty()));
  std::string s(cut);
  g_free(cut);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s + std::string(tail);
}

ContextPrefs read_prefs(Db& db, const std::string& user_id) {
  ContextPrefs p;
  if (auto row = db.one(sql::kPrefs, user_id)) {
    p.master = (*row)["master_enabled"].get<int64_t>() != 0;
    p.dreams = (*row)["dreams_enabled"].get<int64_t>() != 0;
    p.memoria = (*row)["memoria_enabled"].get<int64_t>() != 0;
  }
  return p;
}

std::string block_text(const json& c, Lang lang) {
  const Words& w = lang == Lang::En ? kEn : kEs;
  std::string out = w.intro;
  auto line = [&out](const std::string& label, const std::string& text) {
    out += "\n- " + label + ": " + text;
  };
  if (c.contains("perfil")) {
    const json& p = c["perfil"];
    std::string text = p.value("nombre", "");
    int64_t months = p.value("meses_en_el_talmeris", int64_t{0});
    if (months >= 1) {
      if (!text.empty()) text += ", ";
      text += months == 1 ? std::string(w.one_month) : std::to_string(months) + w.months;
    }
    if (!text.empty()) line(w.profile, text);
  }
  if (c.contains("indice_luz")) line(w.index, num(c["indice_luz"]) + "/100");
  if (c.contains("pilares")) {
    std::string text;
    for (const auto& p : c["pilares"]) {
      if (!text.empty()) text += ", ";
      text += pillar_name(w, p.value("key", "")) + " " + num(p["val"]);
      if (p.contains("prev") && p["prev"] != p["val"])
        text += std::string(" (") + w.before + " " + num(p["prev"]) + ")";
    }
    line(w.pillars, text);
  }
  if (c.contains("ultimo_escaneo_dias"))
    line(w.last_scan, relative_day(w, c["ultimo_escaneo_dias"].get<int64_t>()));
  if (c.contains("rachas")) {
    std::string text;
    for (const auto& r : c["rachas"]) {
      if (!text.empty()) text += "; ";
      text += "«" + r.value("titulo", "") + "» ";
      text += r.value("en_pausa", false) ? std::string(w.paused) : num(r["dias"]) + w.days_alive;
      if (r.value("record_dias", int64_t{0}) > 0)
        text += ", " + std::string(w.record) + num(r["record_dias"]);
    }
    line(w.streaks, text);
  }
  if (c.contains("plan_vuelo")) {
    const json& plan = c["plan_vuelo"];
    std::string text;
    for (const auto& task : plan.value("hoy", json::array())) {
      if (!text.empty()) text += ", ";
      text += "«" + task.value("t", "") + "» (" +
              (task.value("sellada", false) ? w.sealed : w.pending) + ")";
    }
    int64_t soon = plan.value("semana_pendientes", int64_t{0});
    if (soon > 0)
      text += (text.empty() ? "" : "; ") + std::string(w.pending_soon) + std::to_string(soon);
    line(w.plan, text);
  }
  if (c.contains("sendero")) {
    const json& p = c["sendero"];
    line(w.path, num(p.value("dias_activos_30", json(0))) + w.active_days + ", " +
                     num(p.value("fotones_maestria", json(0))) + w.photons);
  }
  if (c.contains("realidad_elegida")) {
    std::string text;
    for (const auto& r : c["realidad_elegida"])
      text += (text.empty() ? "" : "; ") + pillar_name(w, r.value("pilar", "")) + ": " +
              r.value("vision", "");
    line(w.reality, text);
  }
  if (c.contains("medallas")) {
    const json& m = c["medallas"];
    line(w.medals_label, num(m["n"]) + w.medals +
                             (m.contains("ultima") ? " · " + m["ultima"].get<std::string>() : ""));
  }
  if (c.contains("memoria")) line(w.memory, c["memoria"].get<std::string>());
  return out;
}

Snapshot build_snapshot(Db& db, const std::string& user_id, int64_t now_ms, Lang lang) {
  ContextPrefs prefs = read_prefs(db, user_id);
  Snapshot s;
  s.enabled = prefs.master;
  s.context = {{"memoria_enabled", prefs.memoria}, {"dreams_enabled", prefs.dreams}};
  if (!prefs.master) return s;

  if (auto row = db.one(sql::kProfile, user_id)) {
    json perfil = {
        {"meses_en_el_talmeris", whole_months((*row)["created_at"].get<int64_t>(), now_ms)}};
    if ((*row)["nombre"].is_string()) perfil["nombre"] = (*row)["nombre"];
    s.context["perfil"] = std::move(perfil);
  }
  add_scans(db, user_id, now_ms, s.context);
  add_streaks(db, user_id, now_ms, s.context);
  add_plan(db, user_id, now_ms, s.context);
  add_path(db, user_id, now_ms, s.context);
  add_reality(db, user_id, s.context);
  add_medals(db, user_id, lang, s.context);
  // Sections of the other practices join here, in the order the view shows them.
  if (prefs.memoria)
    if (auto row = db.one(sql::kNote, user_id)) s.context["memoria"] = (*row)["note"];
  s.block = block_text(s.context, lang);
  return s;
}

TALMERIS_ACTIONS(espejo_context) {
  reg.read_action("get_espejo_context_prefs", [](ActionContext& ctx, const json&) {
    return prefs_json(read_prefs(ctx.db, ctx.member.user_id));
  });

  reg.write_action("set_espejo_context_prefs", [](ActionContext& ctx, const json& p) {
    bool ContextPrefs::*chosen = nullptr;
    if (p.size() == 1)
      for (const auto& [param, field] : kSwitches)
        if (p.begin().key() == param && p.begin()->is_boolean()) chosen = field;
    if (!chosen) refuse("invalid_prefs");
    ContextPrefs prefs = read_prefs(ctx.db, ctx.member.user_id);
    prefs.*chosen = p.begin()->get<bool>();
    ctx.db.exec(sql::kSavePrefs, ctx.member.user_id, prefs.master, prefs.dreams, prefs.memoria,
                ctx.now_ms);
    return json{{"ok", true}, {"prefs", prefs_json(prefs)}};
  });

  reg.write_action("espejo_memoria_forget", [](ActionContext& ctx, const json&) {
    ctx.db.exec(sql::kForget, ctx.member.user_id, ctx.now_ms);
    return json{{"ok", true}, {"success", true}};
  });

  reg.write_action("espejo_memoria_regenerate", [](ActionContext& ctx, const json&) {
    ctx.db.exec(sql::kAskRewrite, ctx.member.user_id, ctx.now_ms, ctx.now_ms);
    return json{{"ok", true}, {"success", true}};
  });
}

}  // namespace talmeris::espejo
