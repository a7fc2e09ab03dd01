// Mirror voice: `espejo-voz` reads a cleaned reply aloud, one part per call.
//
// Rules:
// - the text is split into parts of at most 700 UTF-16 units exactly as the page splits it;
//   the answer is the MP3 of part `part` with X-HCY-Partes (the count), X-HCY-Marcas (a time
//   mark every X-HCY-Marca-Cada units, from espeak-ng's word events) — all three readable by
//   the page through CORS;
// - `modo: "muestra"` speaks the voice's own introduction (no token, nothing counted);
// - a rolling ledger counts what each member heard in units of 6 s: 600 units in any 24 h
//   (6,000 for administrators) and 5,000 in any 30 days (members) — past either, 429
//   `rate_limited` with scope "member" and `window_hours` 24 or 720; a full synthesis queue
//   answers scope "global" for everyone;
// - errors answer `{error, detail, status}`: `text_too_long` (over 20,000 units), `invalid_part`,
//   `empty_audio`, `fish_tts_failed` (the synthesiser failed), 401 without a valid session.
#include "voice.h"

#include <algorithm>
#include <memory>
#include <string_view>

#include "app.h"
#include "core/http.h"
#include "core/log.h"
#include "core/util.h"
#include "gateway/registry.h"
#include "voice_speech.h"

namespace talmeris::voice {
namespace {

constexpr size_t kTextMax = 20000;  // UTF-16 units
constexpr size_t kMarkEvery = 20;

namespace sql {
constexpr std::string_view kUnitsSince = R"sql(
SELECT COALESCE(SUM(units), 0) FROM voz_usos WHERE user_id = ? AND at > ?
)sql";
constexpr std::string_view kIsAdmin = R"sql(
SELECT COALESCE(MAX(is_admin), 0) FROM profiles WHERE clerk_user_id = ?
)sql";
constexpr std::string_view kRecordUse = R"sql(
INSERT INTO voz_usos (user_id, units, at) VALUES (?, ?, ?)
)sql";
}  // namespace sql

std::string text_field(const json& body, const char* key) {
  auto it = body.find(key);
  return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::string lang_of(const json& body) {
  std::string lang = text_field(body, "lang").substr(0, 2);
  std::transform(lang.begin(), lang.end(), lang.begin(), ::tolower);
  return lang == "en" ? "en" : "es";
}

json problem(const std::string& code, int status, const std::string& detail = {}) {
  json body = {{"error", code}, {"status", status}};
  if (!detail.empty()) body["detail"] = detail;
  return body;
}

// Speaks `text` and answers the MP3 with its headers; `counted` runs before the answer.
void speak_and_answer(FunctionCall& call, const VoiceSettings& settings, std::u16string text,
                      size_t parts, std::function<void(int64_t duration_ms)> counted) {
  if (!SpeechWorker::instance().has_room()) {
    json busy = problem("rate_limited", 429, "the voice is busy");
    busy["scope"] = "global";
    return call.answer(429, busy);
  }
  size_t length = text.size();
  auto reply = call.defer();
  SpeechWorker::instance().speak(
      settings, std::move(text), [reply, parts, length, counted](Speech speech) {
        if (!speech.error.empty())
          return reply->json_answer(502, problem("fish_tts_failed", 502, speech.error));
        if (speech.mp3.empty()) return reply->json_answer(502, problem("empty_audio", 502));
        if (counted) counted(speech.duration_ms);
        SoupServerMessage* msg = reply->message();
        set_header(msg, "X-HCY-Partes", std::to_string(parts));
        set_header(msg, "X-HCY-Marcas",
                   encode_marks(speech.words, length, speech.duration_ms, kMarkEvery));
        set_header(msg, "X-HCY-Marca-Cada", std::to_string(kMarkEvery));
        reply->start_stream(200, "audio/mpeg");
        reply->write(speech.mp3);
        reply->finish();
      });
}

}  // namespace

std::optional<json> voice_limit(Db& db, const std::string& user_id, int64_t now_ms) {
  bool admin = db.scalar_int(sql::kIsAdmin, user_id).value_or(0) != 0;
  int64_t day =
      db.scalar_int(sql::kUnitsSince, user_id, now_ms - kDayHours * 3600000LL).value_or(0);
  int hours = 0;
  if (day >= (admin ? kAdminDayUnits : kDayUnits)) {
    hours = kDayHours;
  } else if (!admin && db.scalar_int(sql::kUnitsSince, user_id, now_ms - kMonthHours * 3600000LL)
                               .value_or(0) >= kMonthUnits) {
    hours = kMonthHours;
  }
  if (!hours) return std::nullopt;
  json refusal = problem("rate_limited", 429, "the member's voice time is used up");
  refusal["scope"] = "member";
  refusal["window_hours"] = hours;
  return refusal;
}

void record_voice_use(Db& db, const std::string& user_id, int64_t duration_ms, int64_t now_ms) {
  int64_t units = std::max<int64_t>(1, (duration_ms + kUnitMs - 1) / kUnitMs);
  db.exec(sql::kRecordUse, user_id, units, now_ms);
}

}  // namespace talmeris::voice

namespace talmeris {

TALMERIS_ACTIONS(voice) {
  using namespace voice;

  reg.function("espejo-voz", [](FunctionCall& call) {
    const json& body = call.body;
    std::string lang = lang_of(body);
    const VoiceSettings& settings = voice_settings(text_field(body, "voice_id"), lang);

    if (text_field(body, "modo") == "muestra") {
      auto text = to_utf16(settings.sample_text);
      return speak_and_answer(call, settings, *text, 1, nullptr);
    }

    const Member& member = call.member();
    auto whole = to_utf16(text_field(body, "text"));
    if (!whole || whole->find_first_not_of(u" \t\r\n") == std::u16string::npos)
      return call.answer(400, problem("empty_text", 400, "there is no text to read"));
    if (whole->size() > kTextMax) return call.answer(413, problem("text_too_long", 413));
    std::vector<std::u16string> parts = split_parts(*whole);
    auto part_it = body.find("part");
    int64_t part = part_it == body.end() || part_it->is_null() ? 0 : -1;
    if (part_it != body.end() && part_it->is_number_integer()) part = part_it->get<int64_t>();
    if (part < 0 || part >= static_cast<int64_t>(parts.size()))
      return call.answer(
          400, problem("invalid_part", 400, "part must be below " + std::to_string(parts.size())));

    App& app = call.app;
    {
      Transaction tx(app.db(), false);
      if (auto refusal = voice_limit(app.db(), member.user_id, call.now_ms))
        return call.answer(429, *refusal);
    }
    std::string user_id = member.user_id;
    speak_and_answer(call, settings, parts[static_cast<size_t>(part)], parts.size(),
                     [&app, user_id](int64_t duration_ms) {
                       try {
                         Transaction tx(app.db(), true);
                         record_voice_use(app.db(), user_id, duration_ms, now_ms());
                         tx.commit();
                       } catch (const std::exception& e) {
                         log_line("voz", std::string("use not recorded: ") + e.what());
                       }
                     });
  });
}

}  // namespace talmeris
