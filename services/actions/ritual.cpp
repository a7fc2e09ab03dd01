// Daily ritual and Path of Light: the ritual catalogue and each member's switches, order, own
// routines and affirmations; the day's seals with their photons; the day's bonus; the medals.
//
// Rules:
// - a member reads and changes only their own rows: every statement is bound to the caller's id
//   from the session token; another member's own affirmation answers `not_found`;
// - the activities are the catalogue's keys (those naming `descenso`, `plan_vuelo` or
//   `contemplacion` belong to other screens and are refused here) and the member's own routines,
//   `personalizado` for slot 1 and `personalizado_<slot>` for the others; anything else is
//   `unknown_activity` and changes nothing;
// - a key absent from the member's configuration counts as enabled;
// - sealing awards the entry's points through the photon ledger (reason `ritual:<key>`); un-sealing
//   the same practice day (America/Cancun) removes that day's award, so today's and the total
//   photons fall back together; a ritual that requires text is sealed only with a non-blank note
//   of at most kNoteMax characters (`note_required`, `note_too_long`);
// - own routines live in slots 1..kRoutineMax (`invalid_slot`) with a label of at most
//   kRoutineLabelMax characters (`label_too_long`); an empty label removes the routine;
// - `streak` is the number of consecutive practice days with a seal, ending today, or yesterday
//   while today has none yet;
// - `grant_sendero_bonus` awards kBonusPhotons at most once per member and practice day, and only
//   when every visible ritual is sealed (affirmations count only when the member's set is not
//   empty); it answers the totals either way;
// - `get_my_medals` lights a tier when its metric reaches the threshold; a lit tier stays lit and
//   is listed in `new_unlocks` by the first call that sees it lit, never again.
#include <glib.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app.h"
#include "core/util.h"
#include "gateway/profiles.h"
#include "gateway/registry.h"

namespace talmeris::ritual {
namespace {

// Bounds the slots accepted by both set_ritual_personalizado and configurable(). The latter parses
// at most two digits, so a limit above 99 would need that parser widened too.
constexpr int64_t kRoutineMax = 20;
constexpr size_t kRoutineLabelMax = 80;  // characters
// Own routines carry no points of their own in the table, so entries() gives each of them this
// value.
constexpr int64_t kRoutinePoints = 10;
constexpr size_t kNoteMax = 900;
constexpr size_t kAffirmationMax = 300;
// Tested only when a new affirmation is inserted; a member already at the cap can still edit the
// existing ones.
constexpr int64_t kOwnAffirmationsMax = 100;
constexpr int64_t kBonusPhotons = 30;
// This ledger reason doubles as the once-a-day marker: awarded_on() looks for the same string that
// award_photons() wrote. It lacks the `ritual:` prefix, so un-sealing a ritual does not remove the
// bonus.
constexpr const char* kBonusReason = "sendero";
constexpr const char* kAffirmationsKey = "afirmaciones";
// Also the row limit of kSealDays, which yields one row per day, so the reported streak can never
// exceed this number.
constexpr int kStreakDaysMax = 3660;  // how far back a streak is counted

namespace sql {
constexpr std::string_view kCatalog = R"sql(
SELECT activity_key, CASE WHEN ? = 'en' THEN label_en ELSE label_es END AS label, points,
       requires_text, sort_order
FROM ritual_catalog ORDER BY sort_order, activity_key
)sql";
constexpr std::string_view kConfig = R"sql(
SELECT activity_key, enabled, sort_order FROM ritual_config WHERE user_id = ?
ORDER BY sort_order, activity_key
)sql";
constexpr std::string_view kSetConfig = R"sql(
INSERT INTO ritual_config (user_id, activity_key, enabled, sort_order) VALUES (?, ?, ?, ?)
ON CONFLICT (user_id, activity_key) DO UPDATE SET enabled = excluded.enabled,
                                                  sort_order = excluded.sort_order
)sql";
// A new row goes 10 past the larger of the member's highest position and the catalogue's: with 40
// and 120 it lands at 130. COALESCE matters because SQLite's two-argument MAX yields NULL if
// either side is NULL, as with a member who has no rows. On conflict only the switch changes, so a
// position the member chose is kept.
constexpr std::string_view kEnableKey = R"sql(
INSERT INTO ritual_config (user_id, activity_key, enabled, sort_order)
VALUES (?1, ?2, ?3, MAX((SELECT COALESCE(MAX(sort_order), 0) FROM ritual_config WHERE user_id = ?1),
                      (SELECT COALESCE(MAX(sort_order), 0) FROM ritual_catalog)) + 10)
ON CONFLICT (user_id, activity_key) DO UPDATE SET enabled = excluded.enabled
)sql";
constexpr std::string_view kSealsOn = R"sql(
SELECT activity_key, note FROM ritual_seals WHERE user_id = ? AND practice_day = ?
ORDER BY created_at, activity_key
)sql";
constexpr std::string_view kSealed = R"sql(
SELECT COUNT(*) FROM ritual_seals WHERE user_id = ? AND practice_day = ? AND activity_key = ?
)sql";
// Has no conflict clause: toggle_ritual looks up kSealed first and inserts only when no seal was
// found.
constexpr std::string_view kSeal = R"sql(
INSERT INTO ritual_seals (user_id, activity_key, practice_day, note, created_at)
VALUES (?, ?, ?, ?, ?)
)sql";
constexpr std::string_view kUnseal = R"sql(
DELETE FROM ritual_seals WHERE user_id = ? AND practice_day = ? AND activity_key = ?
)sql";
// The award is deleted rather than offset by a negative entry. Matching both the day and the exact
// reason leaves earlier days and other rituals untouched.
constexpr std::string_view kTakeBackAward = R"sql(
DELETE FROM photon_ledger WHERE user_id = ? AND practice_day = ? AND reason = ?
)sql";
// DISTINCT folds several seals of one day into a single row, and newest first is the order
// streak() depends on to walk backwards.
constexpr std::string_view kSealDays = R"sql(
SELECT DISTINCT practice_day FROM ritual_seals WHERE user_id = ? ORDER BY practice_day DESC
LIMIT ?
)sql";
constexpr std::string_view kSealDayCount = R"sql(
SELECT COUNT(DISTINCT practice_day) FROM ritual_seals WHERE user_id = ?
)sql";
constexpr std::string_view kSealCount = R"sql(
SELECT COUNT(*) FROM ritual_seals WHERE user_id = ?
)sql";
constexpr std::string_view kRoutines = R"sql(
SELECT slot, label FROM ritual_routines WHERE user_id = ? ORDER BY slot
)sql";
constexpr std::string_view kSetRoutine = R"sql(
INSERT INTO ritual_routines (user_id, slot, label) VALUES (?, ?, ?)
ON CONFLICT (user_id, slot) DO UPDATE SET label = excluded.label
)sql";
constexpr std::string_view kDeleteRoutine = R"sql(
DELETE FROM ritual_routines WHERE user_id = ? AND slot = ?
)sql";
constexpr std::string_view kCategories = R"sql(
SELECT id, CASE WHEN ? = 'en' THEN nombre_en ELSE nombre_es END AS nombre
FROM affirmation_categories ORDER BY sort_order, id
)sql";
constexpr std::string_view kAffirmations = R"sql(
SELECT id, categoria_id, CASE WHEN ? = 'en' THEN texto_en ELSE texto_es END AS texto
FROM affirmations ORDER BY sort_order, id
)sql";
constexpr std::string_view kAffirmationExists = R"sql(
SELECT COUNT(*) FROM affirmations WHERE id = ?
)sql";
// The joins supply the display order, by category and then by affirmation, and drop a choice whose
// affirmation or category no longer exists.
constexpr std::string_view kChosen = R"sql(
SELECT c.affirmation_id FROM ritual_affirmation_choice c
JOIN affirmations a ON a.id = c.affirmation_id
JOIN affirmation_categories g ON g.id = a.categoria_id
WHERE c.user_id = ? ORDER BY g.sort_order, a.sort_order, a.id
)sql";
constexpr std::string_view kClearChoice = R"sql(
DELETE FROM ritual_affirmation_choice WHERE user_id = ?
)sql";
// OR IGNORE lets a repeated id that hits a uniqueness constraint be skipped instead of failing the
// whole selection.
constexpr std::string_view kChoose = R"sql(
INSERT OR IGNORE INTO ritual_affirmation_choice (user_id, affirmation_id) VALUES (?, ?)
)sql";
constexpr std::string_view kOwnAffirmations = R"sql(
SELECT id, texto, selected FROM ritual_own_affirmations WHERE user_id = ?
ORDER BY created_at, id
)sql";
constexpr std::string_view kOwnAffirmation = R"sql(
SELECT id, texto, selected FROM ritual_own_affirmations WHERE id = ? AND user_id = ?
)sql";
constexpr std::string_view kOwnAffirmationCount = R"sql(
SELECT COUNT(*) FROM ritual_own_affirmations WHERE user_id = ?
)sql";
constexpr std::string_view kInsertOwnAffirmation = R"sql(
INSERT INTO ritual_own_affirmations (id, user_id, texto, selected, created_at)
VALUES (?, ?, ?, ?, ?)
)sql";
// With user_id in the WHERE clause, an id owned by someone else updates zero rows, and the caller
// turns that count into `not_found`.
constexpr std::string_view kSaveOwnAffirmation = R"sql(
UPDATE ritual_own_affirmations SET texto = ?, selected = ? WHERE id = ? AND user_id = ?
)sql";
constexpr std::string_view kDeleteOwnAffirmation = R"sql(
DELETE FROM ritual_own_affirmations WHERE id = ? AND user_id = ?
)sql";
// Own affirmations count only while selected: three catalogue choices plus two own ones, one of
// them switched off, give 4.
constexpr std::string_view kSetSize = R"sql(
SELECT (SELECT COUNT(*) FROM ritual_affirmation_choice WHERE user_id = ?1) +
       (SELECT COUNT(*) FROM ritual_own_affirmations WHERE user_id = ?1 AND selected = 1)
)sql";
// The numbered ?1 lets one bound language serve both CASE expressions.
constexpr std::string_view kConstellations = R"sql(
SELECT key, CASE WHEN ?1 = 'en' THEN label_en ELSE label_es END AS label,
       CASE WHEN ?1 = 'en' THEN subtitle_en ELSE subtitle_es END AS subtitle, glyph, accent, metric
FROM medal_constellations ORDER BY sort_order, key
)sql";
constexpr std::string_view kTiers = R"sql(
SELECT constelacion_key, tier_index, CASE WHEN ? = 'en' THEN label_en ELSE label_es END AS label,
       threshold
FROM medal_tiers ORDER BY constelacion_key, tier_index
)sql";
constexpr std::string_view kUnlocked = R"sql(
SELECT COUNT(*) FROM medal_unlocks WHERE user_id = ? AND constelacion_key = ? AND tier_index = ?
)sql";
constexpr std::string_view kUnlock = R"sql(
INSERT INTO medal_unlocks (user_id, constelacion_key, tier_index, created_at) VALUES (?, ?, ?, ?)
)sql";
}  // namespace sql

// Reduces the parameter to exactly two values; a missing or different language becomes Spanish,
// matching the ELSE branch of the queries.
std::string lang_of(const json& p) {
  return params::opt_text(p, "p_lang", 8).value_or("es") == "en" ? "en" : "es";
}

// Matches by substring and ignores ASCII case, so a key such as `Plan_Vuelo_2` is hidden too. A
// new catalogue key containing one of these words would vanish from the list and be refused by
// toggle_ritual.
bool hidden_key(const std::string& key) {
  gchar* folded = g_ascii_strdown(key.data(), static_cast<gssize>(key.size()));
  // Copied before the release because g_ascii_strdown returns a buffer the caller must free with
  // g_free.
  std::string lower(folded);
  g_free(folded);
  for (const char* other : {"descenso", "plan_vuelo", "contemplacion"})
    if (lower.find(other) != std::string::npos) return true;
  return false;
}

// The spelling here must agree with the parser in configurable(): slot 1 has no suffix and slot 3
// gives `personalizado_3`. Seals, configuration and ledger reasons all use this key, so changing
// it would detach stored rows.
std::string routine_key(int64_t slot) {
  return slot == 1 ? "personalizado" : "personalizado_" + std::to_string(slot);
}

// Counts code points, not bytes, so an accented letter stored in two bytes counts once. The text
// must already be valid UTF-8.
size_t chars(const std::string& s) {
  return static_cast<size_t>(g_utf8_strlen(s.data(), static_cast<gssize>(s.size())));
}

// A trimmed UTF-8 text parameter, refused with `too_long` past `max` characters.
std::string valid_text(const json& p, const char* key, size_t max, const char* too_long) {
  // A UTF-8 character takes up to 4 bytes, so 4 * max admits any text of legal length and the
  // extra 64 leaves room for surrounding blanks. For a routine label that is 4 * 80 + 64 = 384.
  std::string raw = params::text(p, key, 4 * max + 64, true);
  // Must come before chars(), since g_utf8_strlen does not check its input.
  if (!g_utf8_validate(raw.data(), static_cast<gssize>(raw.size()), nullptr))
    bad_params(std::string(key) + " must be UTF-8 text");
  std::string text = trim(raw);
  // Measured after trimming, so blanks at the ends do not count, and a text of blanks alone comes
  // back empty for the caller to judge.
  if (chars(text) > max) refuse(too_long, {{"max", max}});
  return text;
}

// Common shape for catalogue rows and own routines, which lets sealing and visibility treat both
// alike. entries() fills it by position, so reordering the fields means reordering those
// initialisers.
struct Entry {
  std::string key, label;
  int64_t points, sort_order;
  bool requires_text;
};

// The catalogue this screen shows, followed by the member's own routines.
std::vector<Entry> entries(ActionContext& ctx, const std::string& lang) {
  std::vector<Entry> out;
  auto st = ctx.db.prepare(sql::kCatalog);
  st.bind_all(lang);
  while (st.step()) {
    // The column indexes are out of sequence on purpose: the query returns requires_text (3)
    // before sort_order (4), while Entry holds them the other way round.
    Entry e{st.text(0), st.text(1), st.i64(2), st.i64(4), st.i64(3) != 0};
    if (!hidden_key(e.key)) out.push_back(std::move(e));
  }
  auto rt = ctx.db.prepare(sql::kRoutines);
  rt.bind_all(ctx.member.user_id);
  // Routines never require text. Their default position is 1000 plus the slot, so slot 3 gets
  // 1003; a position saved in the configuration is reported separately.
  while (rt.step())
    out.push_back({routine_key(rt.i64(0)), rt.text(1), kRoutinePoints, 1000 + rt.i64(0), false});
  return out;
}

// Searches the same list the screen shows, so hidden catalogue keys and slots without a routine
// yield nullopt. The fixed language affects only the label, which the callers do not read.
std::optional<Entry> find_entry(ActionContext& ctx, const std::string& key) {
  for (auto& e : entries(ctx, "es"))
    if (e.key == key) return e;
  return std::nullopt;
}

// Whether `key` names a catalogue entry or a routine slot, existing or not (for configuration).
bool configurable(ActionContext& ctx, const std::string& key) {
  if (key == "personalizado") return true;
  if (key.rfind("personalizado_", 0) == 0) {
    // 14 is the length of the prefix `personalizado_`, leaving just the slot number.
    std::string n = key.substr(14);
    // Refusing a leading zero gives each slot a single spelling, so `personalizado_05` cannot
    // create a second row for slot 5. The two-character limit also keeps std::stoi within range.
    if (n.empty() || n.size() > 2 || n[0] == '0') return false;
    for (char c : n)
      if (!g_ascii_isdigit(c)) return false;
    int slot = std::stoi(n);
    // Starts at 2 because slot 1 is known only by its bare name; `personalizado_1` is refused.
    return slot >= 2 && slot <= kRoutineMax;
  }
  return find_entry(ctx, key).has_value();
}

// Returns stored rows only. A key without a row is not filled in here, so readers must treat its
// absence as enabled.
json config_of(ActionContext& ctx) {
  json out = json::array();
  auto st = ctx.db.prepare(sql::kConfig);
  st.bind_all(ctx.member.user_id);
  while (st.step())
    out.push_back(
        {{"activity_key", st.text(0)}, {"enabled", st.i64(1) != 0}, {"sort_order", st.i64(2)}});
  return out;
}

int64_t set_size(ActionContext& ctx) {
  return ctx.db.scalar_int(sql::kSetSize, ctx.member.user_id).value_or(0);
}

// The keys of the rituals the member sees today.
std::vector<std::string> visible_keys(ActionContext& ctx) {
  // Collects the disabled keys rather than the enabled ones, which is what keeps a ritual without
  // a configuration row visible.
  std::set<std::string> off;
  for (const auto& c : config_of(ctx))
    if (!c["enabled"].get<bool>()) off.insert(c["activity_key"].get<std::string>());
  bool has_set = set_size(ctx) > 0;
  std::vector<std::string> out;
  for (const auto& e : entries(ctx, "es")) {
    if (off.count(e.key)) continue;
    // With an empty set there is nothing to affirm, so this ritual is left out and its seal is not
    // demanded for the bonus.
    if (e.key == kAffirmationsKey && !has_set) continue;
    out.push_back(e.key);
  }
  return out;
}

std::set<std::string> sealed_on(ActionContext& ctx, const std::string& day) {
  std::set<std::string> out;
  auto st = ctx.db.prepare(sql::kSealsOn);
  st.bind_all(ctx.member.user_id, day);
  while (st.step()) out.insert(st.text(0));
  return out;
}

// Walks the sealed days from newest to oldest, comparing each with the day expected next. With
// today the 10th and seals on the 9th, 8th and 6th, the 9th is accepted as yesterday, the 8th
// matches, and the 6th differs from the expected 7th, so the result is 2. No seals gives 0.
int64_t streak(ActionContext& ctx, const std::string& today) {
  auto st = ctx.db.prepare(sql::kSealDays);
  st.bind_all(ctx.member.user_id, kStreakDaysMax);
  // Null until the first day has been accepted; afterwards it owns the date the next row must
  // equal.
  GDate* expect = nullptr;
  int64_t n = 0;
  auto day_of = [](const std::string& text) {
    GDate* d = g_date_new();
    g_date_set_parse(d, text.c_str());
    return d;
  };
  while (st.step()) {
    GDate* day = day_of(st.text(0));
    if (!expect) {
      GDate* t = day_of(today);
      // Days from the seal to today: 0 means sealed today and 1 means yesterday, both of which
      // keep the streak alive. A larger gap has broken it, and a negative one is a seal dated
      // after today.
      int gap = g_date_days_between(day, t);
      g_date_free(t);
      if (gap > 1 || gap < 0) {
        g_date_free(day);
        break;
      }
    } else if (g_date_compare(day, expect) != 0) {
      g_date_free(day);
      break;
    }
    ++n;
    // `expect` takes over ownership of `day`, so the old date is freed first and `day` must not be
    // freed on this path. The two exits above free `day` themselves, and the line after the loop
    // releases the last expected date.
    if (expect) g_date_free(expect);
    expect = day;
    g_date_subtract_days(expect, 1);
  }
  if (expect) g_date_free(expect);
  return n;
}

// Reads the ledger at the moment of the call, so write actions call it after their awards or
// deletions to return the new figures.
json totals(ActionContext& ctx, const std::string& today) {
  return {{"today_fotones", photon_today(ctx.db, ctx.member.user_id, today)},
          {"total_fotones", photon_total(ctx.db, ctx.member.user_id)}};
}

json routines_of(ActionContext& ctx) {
  json items = json::array();
  auto st = ctx.db.prepare(sql::kRoutines);
  st.bind_all(ctx.member.user_id);
  while (st.step()) items.push_back({{"slot", st.i64(0)}, {"label", st.text(1)}});
  return items;
}

// The stored integer flag becomes a JSON boolean by comparison with 1.
json own_affirmation(const json& row) {
  return {{"id", row["id"]}, {"texto", row["texto"]}, {"selected", row["selected"] == 1}};
}

json affirmation_state(ActionContext& ctx, const std::string& lang) {
  const std::string& me = ctx.member.user_id;
  // Categories are laid down first with empty lists, so one without affirmations still appears.
  json cats = json::array();
  for (auto& c : ctx.db.rows(sql::kCategories, lang))
    cats.push_back({{"id", c["id"]}, {"nombre", c["nombre"]}, {"afirmaciones", json::array()}});
  // Affirmations arrive in display order and are appended to the matching category, which
  // preserves that order inside each one. One whose category is not listed is left out.
  for (auto& a : ctx.db.rows(sql::kAffirmations, lang))
    for (auto& c : cats)
      if (c["id"] == a["categoria_id"])
        c["afirmaciones"].push_back({{"id", a["id"]}, {"texto", a["texto"]}});
  json selected = json::array();
  for (auto& r : ctx.db.rows(sql::kChosen, me)) selected.push_back(r["affirmation_id"]);
  json custom = json::array();
  for (auto& r : ctx.db.rows(sql::kOwnAffirmations, me)) custom.push_back(own_affirmation(r));
  return {{"categorias", cats}, {"selected_ids", selected}, {"custom", custom}};
}

// The value of a medal metric for the member.
int64_t metric_value(ActionContext& ctx, const std::string& metric, const std::string& today) {
  const std::string& me = ctx.member.user_id;
  if (metric == "fotones") return photon_total(ctx.db, me);
  // Unlike the totals of days and seals, which only fall when seals are removed, this value also
  // drops when the member misses days; the stored unlocks keep a medal lit regardless.
  if (metric == "racha") return streak(ctx, today);
  if (metric == "dias_activos") return ctx.db.scalar_int(sql::kSealDayCount, me).value_or(0);
  // Any metric name not matched above is measured by the member's total number of seals.
  return ctx.db.scalar_int(sql::kSealCount, me).value_or(0);
}

}  // namespace
}  // namespace talmeris::ritual

namespace talmeris {

// The handlers keep no state between calls; each one reads what it needs again through ctx and
// works out the practice day from ctx.now_ms.
TALMERIS_ACTIONS(ritual) {
  using namespace ritual;

  reg.read_action("get_ritual_diario", [](ActionContext& ctx, const json& p) {
    std::string lang = lang_of(p);
    std::string today = practice_day(ctx.now_ms);
    json catalog = json::array();
    // Disabled rituals are listed too; the configuration travels beside them so the caller can
    // apply the switches and positions.
    for (const auto& e : entries(ctx, lang))
      catalog.push_back({{"activity_key", e.key},
                         {"label", e.label},
                         {"points", e.points},
                         {"requires_text", e.requires_text},
                         {"sort_order", e.sort_order}});
    json sealed = json::array();
    // Queries the seals directly instead of using sealed_on(), which keeps only the keys and would
    // lose the notes.
    auto st = ctx.db.prepare(sql::kSealsOn);
    st.bind_all(ctx.member.user_id, today);
    while (st.step()) sealed.push_back({{"activity_key", st.text(0)}, {"note", st.value(1)}});
    json out = totals(ctx, today);
    out["catalog"] = catalog;
    out["config"] = config_of(ctx);
    out["today"] = sealed;
    out["streak"] = streak(ctx, today);
    out["afirmaciones_chosen"] = set_size(ctx);
    return out;
  });

  // One action works both ways: the seal found for today decides the direction, and `checked`
  // reports the state after the change. Repeating the same call therefore undoes it.
  reg.write_action("toggle_ritual", [](ActionContext& ctx, const json& p) {
    std::string key = params::text(p, "p_activity", 64);
    auto entry = find_entry(ctx, key);
    if (!entry) refuse("unknown_activity");
    const std::string& me = ctx.member.user_id;
    std::string today = practice_day(ctx.now_ms);
    // Must be the same string for the award and for its removal, because the removal finds the
    // ledger row by this reason.
    std::string reason = "ritual:" + key;
    bool was = ctx.db.scalar_int(sql::kSealed, me, today, key).value_or(0) > 0;
    if (was) {
      // Un-sealing never looks at p_note, so a ritual that requires text can be undone without
      // sending one. The award is deleted as a row, so a later change to the entry's points does
      // not skew what is taken back.
      ctx.db.exec(sql::kUnseal, me, today, key);
      ctx.db.exec(sql::kTakeBackAward, me, today, reason);
    } else {
      // Stays without a value for rituals that need no text, even when the caller sends p_note.
      std::optional<std::string> note;
      if (entry->requires_text) {
        note = valid_text(p, "p_note", kNoteMax, "note_too_long");
        if (note->empty()) refuse("note_required");
      }
      ctx.db.exec(sql::kSeal, me, key, today, note, ctx.now_ms);
      award_photons(ctx.db, me, entry->points, reason, ctx.now_ms);
    }
    json out = totals(ctx, today);
    out["checked"] = !was;
    return out;
  });

  reg.write_action("set_ritual_config", [](ActionContext& ctx, const json& p) {
    const json& items = params::array(p, "p_config", 64);
    // All items are checked before the first write, so one bad entry refuses the request with the
    // configuration unchanged.
    for (const auto& c : items) {
      // The order of the tests matters: contains() and value() are reached only once the item is
      // known to be an object. A missing field falls back to a null json, which fails its type
      // test.
      if (!c.is_object() || !c.contains("activity_key") || !c["activity_key"].is_string() ||
          !c.value("enabled", json()).is_boolean() ||
          !c.value("sort_order", json()).is_number_integer())
        bad_params("p_config holds {activity_key, enabled, sort_order}");
      // Accepts a routine slot that has no routine yet, so its switch and position can be saved
      // ahead of the label.
      if (!configurable(ctx, c["activity_key"].get<std::string>())) refuse("unknown_activity");
    }
    // Only the keys sent are written; the member's other rows stay as they are. If a key is
    // repeated, the last item wins.
    for (const auto& c : items)
      ctx.db.exec(sql::kSetConfig, ctx.member.user_id, c["activity_key"].get<std::string>(),
                  c["enabled"].get<bool>(), c["sort_order"].get<int64_t>());
    return json{{"ok", true}, {"config", config_of(ctx)}};
  });

  reg.read_action("get_ritual_personalizado", [](ActionContext& ctx, const json&) {
    return json{{"items", routines_of(ctx)}};
  });

  reg.write_action("set_ritual_personalizado", [](ActionContext& ctx, const json& p) {
    // The full integer range is let through so that a slot such as 0 or 21 reaches the
    // `invalid_slot` answer below. Without p_slot the call concerns slot 1.
    auto slot = params::opt_integer(p, "p_slot", INT64_MIN, INT64_MAX).value_or(1);
    if (slot < 1 || slot > kRoutineMax) refuse("invalid_slot", {{"max", kRoutineMax}});
    std::string label = valid_text(p, "p_label", kRoutineLabelMax, "label_too_long");
    const std::string& me = ctx.member.user_id;
    if (label.empty()) {
      // Removes only the routine; its configuration row and past seals remain, so a routine
      // created later in this slot takes up the old position.
      ctx.db.exec(sql::kDeleteRoutine, me, slot);
    } else {
      ctx.db.exec(sql::kSetRoutine, me, slot, label);
      // Saving a label always switches the routine on, including when an existing one that was
      // disabled is merely renamed.
      ctx.db.exec(sql::kEnableKey, me, routine_key(slot), true);
    }
    return json{{"ok", true}, {"items", routines_of(ctx)}};
  });

  reg.read_action("get_ritual_afirmaciones", [](ActionContext& ctx, const json& p) {
    return affirmation_state(ctx, lang_of(p));
  });

  reg.write_action("set_ritual_afirmaciones_sel", [](ActionContext& ctx, const json& p) {
    const json& ids = params::array(p, "p_ids", 500);
    // Every id is verified before the old choice is cleared, so an unknown one leaves the previous
    // selection intact.
    for (const auto& id : ids) {
      if (!id.is_string()) bad_params("p_ids must hold affirmation ids");
      if (ctx.db.scalar_int(sql::kAffirmationExists, id.get<std::string>()).value_or(0) == 0)
        refuse("unknown_affirmation");
    }
    // The list sent replaces the whole choice rather than adding to it. The member's own
    // affirmations have their own flag and are not affected.
    ctx.db.exec(sql::kClearChoice, ctx.member.user_id);
    for (const auto& id : ids) ctx.db.exec(sql::kChoose, ctx.member.user_id, id.get<std::string>());
    return json{{"ok", true}, {"selected_ids", affirmation_state(ctx, "es")["selected_ids"]}};
  });

  // Without p_id it creates an affirmation, with p_id it rewrites one of the member's own. An
  // omitted p_selected means true in both cases, so an edit must send false again to keep the
  // affirmation out of the set.
  reg.write_action("upsert_ritual_afirmacion_custom", [](ActionContext& ctx, const json& p) {
    auto id = params::opt_text(p, "p_id", 64);
    std::string texto = valid_text(p, "p_texto", kAffirmationMax, "texto_too_long");
    if (texto.empty()) refuse("texto_required");
    bool selected = params::opt_boolean(p, "p_selected").value_or(true);
    const std::string& me = ctx.member.user_id;
    if (!id) {
      if (ctx.db.scalar_int(sql::kOwnAffirmationCount, me).value_or(0) >= kOwnAffirmationsMax)
        refuse("limit_max", {{"max", kOwnAffirmationsMax}});
      id = random_id("af_");
      ctx.db.exec(sql::kInsertOwnAffirmation, *id, me, texto, selected, ctx.now_ms);
    } else if (ctx.db.exec(sql::kSaveOwnAffirmation, texto, selected, *id, me) == 0) {
      refuse("not_found");
    }
    // The row is read back without a presence test because it was either just inserted or just
    // matched by the update.
    json out = own_affirmation(*ctx.db.one(sql::kOwnAffirmation, *id, me));
    out["ok"] = true;
    return out;
  });

  reg.write_action("delete_ritual_afirmacion_custom", [](ActionContext& ctx, const json& p) {
    std::string id = params::text(p, "p_id", 64);
    if (ctx.db.exec(sql::kDeleteOwnAffirmation, id, ctx.member.user_id) == 0) refuse("not_found");
    return json{{"ok", true}, {"id", id}};
  });

  reg.write_action("grant_sendero_bonus", [](ActionContext& ctx, const json&) {
    const std::string& me = ctx.member.user_id;
    std::string today = practice_day(ctx.now_ms);
    auto visible = visible_keys(ctx);
    auto sealed = sealed_on(ctx, today);
    // Starts false when nothing is visible, so a member who has switched every ritual off does not
    // earn the bonus by default.
    bool complete = !visible.empty();
    for (const auto& k : visible) complete = complete && sealed.count(k) > 0;
    bool given = awarded_on(ctx.db, me, today, kBonusReason);
    // With five visible rituals and four sealed, `complete` is false and `fotones` is 0; after the
    // fifth seal the next call grants 30, and a further call that day answers 0 again.
    bool granted = complete && !given;
    if (granted) award_photons(ctx.db, me, kBonusPhotons, kBonusReason, ctx.now_ms);
    json out = totals(ctx, today);
    out["ok"] = true;
    out["granted"] = granted;
    out["fotones"] = granted ? kBonusPhotons : 0;
    return out;
  });

  reg.write_action("get_my_medals", [](ActionContext& ctx, const json& p) {
    std::string lang = lang_of(p);
    std::string today = practice_day(ctx.now_ms);
    const std::string& me = ctx.member.user_id;
    // Loaded once, before the loop, and filtered by key for each constellation, which keeps the
    // tiers in index order.
    auto tiers = ctx.db.rows(sql::kTiers, lang);
    json constellations = json::array();
    json fresh = json::array();
    for (auto& c : ctx.db.rows(sql::kConstellations, lang)) {
      std::string key = c["key"];
      int64_t value = metric_value(ctx, c["metric"], today);
      json list = json::array();
      for (auto& t : tiers) {
        if (t["constelacion_key"] != key) continue;
        int64_t index = t["tier_index"];
        bool seen = ctx.db.scalar_int(sql::kUnlocked, me, key, index).value_or(0) > 0;
        // The stored unlock is considered before the value. If a tier with threshold 7 was lit by
        // a streak that has since fallen to 2, it still shows as lit.
        bool lit = seen || value >= t["threshold"].get<int64_t>();
        // Storing the unlock and reporting it go together: the row written here makes `seen` true
        // on later calls, which keeps the tier out of `new_unlocks` from then on.
        if (lit && !seen) {
          ctx.db.exec(sql::kUnlock, me, key, index, ctx.now_ms);
          fresh.push_back({{"constelacion_key", key}, {"tier_index", index}});
        }
        list.push_back({{"tier_index", index},
                        {"label", t["label"]},
                        {"threshold", t["threshold"]},
                        {"unlocked", lit}});
      }
      // The constellation's row itself becomes the answer, so its label, subtitle, glyph, accent
      // and metric reach the caller along with the value and tiers added here.
      c["value"] = value;
      c["tiers"] = list;
      constellations.push_back(c);
    }
    return json{{"constelaciones", constellations}, {"new_unlocks", fresh}};
  });
}

}  // namespace talmeris
