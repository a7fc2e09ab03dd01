// Dictation: how faithful a dictated text is to its original, and each member's speed records.
//
// Rules:
// - `dictado-fidelidad` answers {fidelidad} = 100 × (1 − word edits / original words), never
//   below 0, to one decimal; words compare without case, accents or punctuation; an original
//   without words answers 0;
// - `save_dictado_record` stores one attempt (ppm, words, seconds, fidelity) and
//   `get_dictado_records` answers {ok, mejor_ppm, intentos, ultimas} (the best speed, the
//   number of attempts, the last 10, newest first); both act only for the member's own
//   session token, and answer anyone else as for a member without records (saving: not_found).
#include "dictation.h"

#include <glib.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "app.h"
#include "core/iso_time.h"
#include "gateway/registry.h"
#include "words.h"

namespace talmeris::dictation {
namespace {

constexpr size_t kTextMax = 20000;  // bytes of each text
constexpr size_t kWordsMax = 3000;  // words compared (the edit table grows with their square)

namespace sql {
constexpr std::string_view kInsert = R"sql(
INSERT INTO dictado_records (user_id, ppm, palabras, segundos, fidelidad, created_at)
VALUES (?, ?, ?, ?, ?, ?)
)sql";
constexpr std::string_view kSummary = R"sql(
SELECT MAX(ppm), COUNT(*) FROM dictado_records WHERE user_id = ?
)sql";
constexpr std::string_view kLatest = R"sql(
SELECT ppm, palabras, segundos, fidelidad, created_at FROM dictado_records WHERE user_id = ?
ORDER BY created_at DESC, id DESC LIMIT 10
)sql";
}  // namespace sql

std::vector<std::string> words_of(const std::string& text) {
  std::vector<std::string> out = plain_words(text);
  if (out.size() > kWordsMax) out.resize(kWordsMax);
  return out;
}

size_t word_edits(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      size_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = up;
    }
  }
  return row[b.size()];
}

json empty_records() {
  return {{"ok", true}, {"mejor_ppm", nullptr}, {"intentos", 0}, {"ultimas", json::array()}};
}

}  // namespace

double fidelity(const std::string& original, const std::string& dictated) {
  auto want = words_of(original);
  if (want.empty()) return 0;
  double score = 100.0 * (1.0 - double(word_edits(want, words_of(dictated))) / double(want.size()));
  return std::max(0.0, std::round(score * 10) / 10);
}

}  // namespace talmeris::dictation

namespace talmeris {

TALMERIS_ACTIONS(dictation) {
  using namespace dictation;

  reg.function("dictado-fidelidad", [](FunctionCall& call) {
    call.member();
    std::string original = params::text(call.body, "original", kTextMax, true);
    std::string dictated = params::text(call.body, "dictado", kTextMax, true);
    call.answer(200, json{{"fidelidad", fidelity(original, dictated)}});
  });

  reg.member_rpc(
      "save_dictado_record",
      [](RpcContext& ctx, const json& p) {
        double ppm = params::number(p, "p_ppm", 0, 1000);
        int64_t words = params::integer(p, "p_palabras", 0, 100000);
        double seconds = params::number(p, "p_segundos", 0, 86400);
        std::optional<double> fid;
        if (p.contains("p_fidelidad") && !p["p_fidelidad"].is_null())
          fid = params::number(p, "p_fidelidad", 0, 100);
        ctx.db.exec(sql::kInsert, ctx.member, ppm, words, seconds, fid, ctx.now_ms);
        return json{{"ok", true}};
      },
      true);

  reg.member_rpc(
      "get_dictado_records",
      [](RpcContext& ctx, const json&) {
        json out = empty_records();
        auto st = ctx.db.prepare(sql::kSummary);
        st.bind_all(ctx.member);
        if (st.step() && !st.is_null(0)) {
          out["mejor_ppm"] = st.real(0);
          out["intentos"] = st.i64(1);
        }
        auto latest = ctx.db.prepare(sql::kLatest);
        latest.bind_all(ctx.member);
        while (latest.step())
          out["ultimas"].push_back({{"ppm", latest.real(0)},
                                    {"palabras", latest.i64(1)},
                                    {"segundos", latest.real(2)},
                                    {"fidelidad", latest.value(3)},
                                    {"created_at", iso_from_ms(latest.i64(4))}});
        return out;
      },
      false, empty_records());
}

}  // namespace talmeris
