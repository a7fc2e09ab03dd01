// Chosen reality: a member's vision board, its answers per angle, its photos (uploaded to the
// media store), sealing and re-anchoring, and the daily contemplation bonus.
//
// Rules:
// - a member reads and changes only their own vision: every statement is bound to the caller's
//   id from the session token; another member's photo or answer answers `not_found`;
// - an angle is a pillar key (its `p_pilar` the same key) or an own angle `custom_<base 36>`
//   (`p_pilar` empty, a non-blank prompt of at most 200 characters); anything else is
//   `invalid_angle` / `prompt_required` / `too_long`. An answer body is trimmed, at most 4,000
//   characters; a blank one deletes the answer (`{ok, deleted}`). At most kAnswersMax answers;
//   `delete_vision_answer` of a missing answer is `not_found`;
// - `seal_vision` trims the name (`name_required` when blank) and cuts it to kNameMax
//   characters; the first seal makes `version_count` 1, later seals keep it. `reanchor_vision`
//   unseals a sealed vision and adds one version (`not_sealed` otherwise);
// - `add_vision_photo` takes an http(s) URL only (`invalid_url`), at most kPhotosMax photos;
//   deleting a photo stored by `upload-vision` for this member also removes its file;
// - `upload-vision` takes `{token, image_base64, image_mime}`: JPEG, PNG or WebP, strict
//   base64 of at most kUploadMax bytes whose leading bytes are an image of the stated type. It
//   stores the bytes under `vision/<member>/<random>.<ext>` in the media store (the name never
//   comes from the request) and answers `{url}`; bad input answers 400 (413 when too large)
//   `{error}` and stores nothing;
// - `grant_contemplacion_bonus` awards kBonusPhotons through the photon ledger at most once per
//   member and practice day (America/Cancun) and answers `{ok, granted, points}`.
#include <glib.h>
#include <glib/gstdio.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "app.h"
#include "core/iso_time.h"
#include "core/util.h"
#include "gateway/profiles.h"
#include "gateway/registry.h"

namespace talmeris::reality {
namespace {

constexpr size_t kNameMax = 80;      // characters (code points)
constexpr size_t kPromptMax = 200;   // characters
constexpr size_t kBodyMax = 4000;    // characters
constexpr size_t kUrlMax = 2000;     // bytes
constexpr int64_t kAnswersMax = 40;  // six pillars and own angles
constexpr int64_t kPhotosMax = 40;
constexpr size_t kUploadMax = 4 << 20;  // decoded bytes: a 1,400 px JPEG is well under 1 MiB
constexpr int64_t kBonusPhotons = 10;
constexpr const char* kBonusReason = "contemplacion";
constexpr const char* kMediaFolder = "vision";
const std::set<std::string> kPillars = {"fisico",     "mental", "emocional",
                                        "financiero", "vector", "orbita"};

namespace sql {
constexpr std::string_view kBoard = R"sql(
SELECT nombre, sellada_at, version_count FROM vision_boards WHERE user_id = ?
)sql";
constexpr std::string_view kAnswers = R"sql(
SELECT angle_key, pilar, prompt_custom, body, sort_order FROM vision_answers
WHERE user_id = ? ORDER BY sort_order, angle_key
)sql";
constexpr std::string_view kAnswer = R"sql(
SELECT angle_key, pilar, prompt_custom, body, sort_order FROM vision_answers
WHERE user_id = ? AND angle_key = ?
)sql";
constexpr std::string_view kAnswerCount = R"sql(
SELECT COUNT(*) FROM vision_answers WHERE user_id = ?
)sql";
constexpr std::string_view kSaveAnswer = R"sql(
INSERT INTO vision_answers (user_id, angle_key, pilar, prompt_custom, body, sort_order, updated_at)
VALUES (?, ?, ?, ?, ?, ?, ?)
ON CONFLICT (user_id, angle_key) DO UPDATE SET pilar = excluded.pilar,
  prompt_custom = excluded.prompt_custom, body = excluded.body, sort_order = excluded.sort_order,
  updated_at = excluded.updated_at
)sql";
constexpr std::string_view kDeleteAnswer = R"sql(
DELETE FROM vision_answers WHERE user_id = ? AND angle_key = ?
)sql";
constexpr std::string_view kSeal = R"sql(
INSERT INTO vision_boards (user_id, nombre, sellada_at, version_count, updated_at)
VALUES (?, ?, ?, 1, ?)
ON CONFLICT (user_id) DO UPDATE SET nombre = excluded.nombre, sellada_at = excluded.sellada_at,
  version_count = MAX(vision_boards.version_count, 1), updated_at = excluded.updated_at
)sql";
constexpr std::string_view kReanchor = R"sql(
UPDATE vision_boards SET sellada_at = NULL, version_count = version_count + 1, updated_at = ?
WHERE user_id = ? AND sellada_at IS NOT NULL
)sql";
constexpr std::string_view kPhotos = R"sql(
SELECT id, url, angle_key FROM vision_photos WHERE user_id = ? ORDER BY created_at, id
)sql";
constexpr std::string_view kPhoto = R"sql(
SELECT id, url, angle_key FROM vision_photos WHERE id = ? AND user_id = ?
)sql";
constexpr std::string_view kPhotoCount = R"sql(
SELECT COUNT(*) FROM vision_photos WHERE user_id = ?
)sql";
constexpr std::string_view kUrlUses = R"sql(
SELECT COUNT(*) FROM vision_photos WHERE user_id = ? AND url = ?
)sql";
constexpr std::string_view kAddPhoto = R"sql(
INSERT INTO vision_photos (id, user_id, url, angle_key, created_at) VALUES (?, ?, ?, ?, ?)
)sql";
constexpr std::string_view kDeletePhoto = R"sql(
DELETE FROM vision_photos WHERE id = ? AND user_id = ?
)sql";
}  // namespace sql

size_t chars(const std::string& s) {
  return static_cast<size_t>(g_utf8_strlen(s.data(), static_cast<gssize>(s.size())));
}

// A member's text: UTF-8, trimmed, at most `max` characters (`too_long`).
std::string member_text(const json& p, const char* key, size_t max) {
  std::string raw = params::opt_text(p, key, 4 * max + 64).value_or("");
  if (!g_utf8_validate(raw.data(), static_cast<gssize>(raw.size()), nullptr))
    bad_params(std::string(key) + " must be UTF-8 text");
  std::string text = trim(raw);
  if (chars(text) > max) refuse("too_long", {{"field", key}, {"max", max}});
  return text;
}

bool is_custom_key(std::string_view key) {
  constexpr std::string_view prefix = "custom_";
  if (!starts_with(key, prefix) || key.size() == prefix.size() || key.size() > prefix.size() + 13)
    return false;
  for (char c : key.substr(prefix.size()))
    if (!g_ascii_isdigit(c) && !(c >= 'a' && c <= 'z')) return false;
  return true;
}

std::string valid_angle(const json& p) {
  std::string key = params::text(p, "p_angle_key", 64);
  if (!kPillars.count(key) && !is_custom_key(key)) refuse("invalid_angle");
  return key;
}

json board_of(Db& db, const std::string& me) {
  auto st = db.prepare(sql::kBoard);
  st.bind_all(me);
  if (!st.step()) return nullptr;
  json board = {{"nombre", st.text(0)}, {"version_count", st.i64(2)}};
  if (auto at = st.opt_i64(1)) board["sellada_at"] = iso_from_ms(*at);
  return board;
}

json answer_row(Stmt& st) {
  return {{"angle_key", st.text(0)},
          {"pilar", st.text(1)},
          {"prompt_custom", st.text(2)},
          {"body", st.text(3)},
          {"sort_order", st.i64(4)}};
}

std::optional<json> find_answer(Db& db, const std::string& me, const std::string& key) {
  auto st = db.prepare(sql::kAnswer);
  st.bind_all(me, key);
  if (!st.step()) return std::nullopt;
  return answer_row(st);
}

json photo_row(Stmt& st) {
  return {{"id", st.text(0)}, {"url", st.text(1)}, {"angle_key", st.text(2)}};
}

json list(Db& db, std::string_view statement, const std::string& me, json (*row)(Stmt&)) {
  json out = json::array();
  auto st = db.prepare(statement);
  st.bind_all(me);
  while (st.step()) out.push_back(row(st));
  return out;
}

// The public URL prefix of a member's uploads.
std::string uploads_url(App& app, const std::string& me) {
  return app.db_origin() + "/storage/v1/object/public/" + kMediaFolder + "/" + me + "/";
}

std::string uploads_dir(App& app, const std::string& me) {
  return app.settings().data_dir + "/media/" + kMediaFolder + "/" + me;
}

// The file behind `url` when it is one of the member's own uploads, else nullopt.
std::optional<std::string> own_upload_file(App& app, const std::string& me,
                                           const std::string& url) {
  std::string prefix = uploads_url(app, me);
  if (!starts_with(url, prefix)) return std::nullopt;
  std::string name = url.substr(prefix.size());
  if (name.empty() || name[0] == '.') return std::nullopt;
  for (char c : name)
    if (!g_ascii_isalnum(c) && c != '_' && c != '.') return std::nullopt;
  return uploads_dir(app, me) + "/" + name;
}

// Strict base64 (standard alphabet, padded); nullopt for anything else.
std::optional<std::string> decode_base64(const std::string& text) {
  if (text.empty() || text.size() % 4 != 0) return std::nullopt;
  size_t pad = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '=') {
      if (i < text.size() - 2) return std::nullopt;
      ++pad;
    } else if (pad > 0 || !(g_ascii_isalnum(c) || c == '+' || c == '/')) {
      return std::nullopt;
    }
  }
  gsize len = 0;
  guchar* bytes = g_base64_decode(text.c_str(), &len);
  std::string out(reinterpret_cast<const char*>(bytes), len);
  g_free(bytes);
  return out;
}

struct ImageType {
  std::string_view mime, ext;
  bool (*matches)(std::string_view bytes);
};
const ImageType kImageTypes[] = {
    {"image/jpeg", "jpg",
     [](std::string_view b) { return starts_with(b, "\xFF\xD8\xFF") && b.size() > 4; }},
    {"image/png", "png",
     [](std::string_view b) {
       return starts_with(b, "\x89PNG\r\n\x1A\n") && b.size() > 16 && b.substr(12, 4) == "IHDR";
     }},
    {"image/webp", "webp",
     [](std::string_view b) {
       return b.size() > 16 && starts_with(b, "RIFF") && b.substr(8, 4) == "WEBP";
     }},
};

void upload(FunctionCall& call) {
  const std::string me = call.member().user_id;
  auto bad = [&](int status, const char* code) { call.answer(status, json{{"error", code}}); };
  const json& body = call.body;
  std::string mime = body.contains("image_mime") && body["image_mime"].is_string()
                         ? body["image_mime"].get<std::string>()
                         : "";
  const ImageType* type = nullptr;
  for (const auto& t : kImageTypes)
    if (t.mime == mime) type = &t;
  if (!type) return bad(400, "invalid_mime");
  if (!body.contains("image_base64") || !body["image_base64"].is_string())
    return bad(400, "invalid_base64");
  const std::string& text = body["image_base64"].get_ref<const std::string&>();
  if (text.size() > (kUploadMax + 2) / 3 * 4) return bad(413, "image_too_large");
  auto bytes = decode_base64(text);
  if (!bytes) return bad(400, "invalid_base64");
  if (!type->matches(*bytes)) return bad(400, "not_an_image");

  std::string dir = uploads_dir(call.app, me);
  std::string name = random_id("v_") + "." + std::string(type->ext);
  GError* error = nullptr;
  if (g_mkdir_with_parents(dir.c_str(), 0700) != 0 ||
      !g_file_set_contents((dir + "/" + name).c_str(), bytes->data(),
                           static_cast<gssize>(bytes->size()), &error)) {
    if (error) g_error_free(error);
    return bad(500, "storage_failed");
  }
  call.answer(200, json{{"url", uploads_url(call.app, me) + name}});
}

}  // namespace
}  // namespace talmeris::reality

namespace talmeris {

TALMERIS_ACTIONS(reality) {
  using namespace reality;

  reg.read_action("get_my_vision", [](ActionContext& ctx, const json&) {
    const std::string& me = ctx.member.user_id;
    return json{{"board", board_of(ctx.db, me)},
                {"answers", list(ctx.db, sql::kAnswers, me, answer_row)},
                {"photos", list(ctx.db, sql::kPhotos, me, photo_row)}};
  });

  reg.write_action("upsert_vision_answer", [](ActionContext& ctx, const json& p) {
    const std::string& me = ctx.member.user_id;
    std::string key = valid_angle(p);
    std::string pilar = params::opt_text(p, "p_pilar", 64).value_or("");
    bool custom = is_custom_key(key);
    if (pilar != (custom ? "" : key)) refuse("invalid_angle");
    std::string prompt = custom ? member_text(p, "p_prompt_custom", kPromptMax) : "";
    std::string text = member_text(p, "p_body", kBodyMax);
    int64_t order = params::opt_integer(p, "p_sort_order", 0, 100000).value_or(0);
    if (text.empty()) {
      bool deleted = ctx.db.exec(sql::kDeleteAnswer, me, key) > 0;
      return json{{"ok", true}, {"deleted", deleted}};
    }
    if (custom && prompt.empty()) refuse("prompt_required");
    if (!find_answer(ctx.db, me, key) &&
        ctx.db.scalar_int(sql::kAnswerCount, me).value_or(0) >= kAnswersMax)
      refuse("limit_max", {{"max", kAnswersMax}});
    ctx.db.exec(sql::kSaveAnswer, me, key, pilar, prompt, text, order, ctx.now_ms);
    return json{{"ok", true}, {"answer", *find_answer(ctx.db, me, key)}};
  });

  reg.write_action("delete_vision_answer", [](ActionContext& ctx, const json& p) {
    std::string key = valid_angle(p);
    if (ctx.db.exec(sql::kDeleteAnswer, ctx.member.user_id, key) == 0) refuse("not_found");
    return json{{"ok", true}, {"deleted", true}};
  });

  reg.write_action("seal_vision", [](ActionContext& ctx, const json& p) {
    std::string raw = params::text(p, "p_nombre", 4 * kNameMax + 64, true);
    if (!g_utf8_validate(raw.data(), static_cast<gssize>(raw.size()), nullptr))
      bad_params("p_nombre must be UTF-8 text");
    std::string name = trim(raw);
    if (name.empty()) refuse("name_required");
    if (chars(name) > kNameMax) {
      gchar* cut = g_utf8_substring(name.c_str(), 0, static_cast<glong>(kNameMax));
      name = trim(cut);
      g_free(cut);
    }
    ctx.db.exec(sql::kSeal, ctx.member.user_id, name, ctx.now_ms, ctx.now_ms);
    return json{{"ok", true}, {"board", board_of(ctx.db, ctx.member.user_id)}};
  });

  reg.write_action("reanchor_vision", [](ActionContext& ctx, const json&) {
    if (ctx.db.exec(sql::kReanchor, ctx.now_ms, ctx.member.user_id) == 0) refuse("not_sealed");
    return json{{"ok", true},
                {"version_count", board_of(ctx.db, ctx.member.user_id)["version_count"]}};
  });

  reg.write_action("add_vision_photo", [](ActionContext& ctx, const json& p) {
    const std::string& me = ctx.member.user_id;
    std::string url = params::text(p, "p_url", kUrlMax);
    if (!(starts_with(url, "https://") || starts_with(url, "http://")) ||
        !g_uri_is_valid(url.c_str(), G_URI_FLAGS_NONE, nullptr))
      refuse("invalid_url");
    std::string angle = params::opt_text(p, "p_angle_key", 64).value_or("");
    if (!angle.empty() && !kPillars.count(angle) && !is_custom_key(angle)) refuse("invalid_angle");
    if (ctx.db.scalar_int(sql::kPhotoCount, me).value_or(0) >= kPhotosMax)
      refuse("limit_max", {{"max", kPhotosMax}});
    std::string id = random_id("vf_");
    ctx.db.exec(sql::kAddPhoto, id, me, url, angle, ctx.now_ms);
    auto st = ctx.db.prepare(sql::kPhoto);
    st.bind_all(id, me);
    st.step();
    return json{{"ok", true}, {"photo", photo_row(st)}};
  });

  reg.write_action("delete_vision_photo", [](ActionContext& ctx, const json& p) {
    const std::string& me = ctx.member.user_id;
    std::string id = params::text(p, "p_id", 64);
    auto st = ctx.db.prepare(sql::kPhoto);
    st.bind_all(id, me);
    if (!st.step()) refuse("not_found");
    std::string url = st.text(1);
    ctx.db.exec(sql::kDeletePhoto, id, me);
    if (ctx.db.scalar_int(sql::kUrlUses, me, url).value_or(0) == 0)
      if (auto file = own_upload_file(ctx.app, me, url)) g_remove(file->c_str());
    return json{{"ok", true}, {"id", id}};
  });

  reg.write_action("grant_contemplacion_bonus", [](ActionContext& ctx, const json&) {
    const std::string& me = ctx.member.user_id;
    std::string today = practice_day(ctx.now_ms);
    bool granted = !awarded_on(ctx.db, me, today, kBonusReason);
    if (granted) award_photons(ctx.db, me, kBonusPhotons, kBonusReason, ctx.now_ms);
    return json{{"ok", true}, {"granted", granted}, {"points", granted ? kBonusPhotons : 0}};
  });

  // A 1,400 px JPEG in base64 with room to spare; the decoded cap is checked again inside.
  reg.function("upload-vision", upload,
               FunctionOptions{.max_body = (kUploadMax / 3 + 1) * 4 + 4096});
}

}  // namespace talmeris
