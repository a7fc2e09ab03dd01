// The local responder's rules:
// - it takes up the question (quoted, at most 90 characters) and its meaningful words;
// - it names real facts of the snapshot when there are any (light index and its band, the
//   weakest pillar, the first running streak and its days), else invites a Radar measurement;
// - one `**bold**` phrase; a place of the app map whose name the question says is pointed to;
// - with `ilustrar`, one ⟦GEN:<scene>⟧ right after the first paragraph;
// - it ends with an offer question (so presence mode shows a call to action) and a line saying
//   it is a local reflection; `voice_mode` gives two sentences, `pro` one paragraph more.
#include "espejo_responder.h"

#include <array>
#include <string_view>
#include <vector>

#include "words.h"

namespace talmeris::espejo {
namespace {

struct Templates {
  const char* opening;  // followed by the quoted question
  const char* opening_end;
  const char* index;  // followed by n/100
  std::array<const char*, 3> bands;
  const char* weakest;  // followed by the pillar and its score
  const char* streak_pre;
  const char* streak_post;  // after the days
  const char* no_data;
  const char* bold;
  const char* clue_pre;  // followed by the topic
  const char* clue_post;
  const char* place_pre;  // followed by the place's name
  const char* place_post;
  const char* deep;
  const char* offer_pre;  // followed by the topic
  const char* offer_post;
  const char* local_line;
  const char* scene_pre;  // followed by the topic
  const char* this_topic;
  const char* unreadable;
};

constexpr Templates kEsT = {
    "Tomo tu pregunta, «",
    "», como un espejo de este momento.",
    "Tu índice de luz está en ",
    {"baja", "media", "alta"},
    "Tu pilar más bajo ahora es ",
    "Y tu racha «",
    " días viva.",
    "Todavía no veo lecturas tuyas: haz una medición en el Radar y podré reflejarte con tus "
    "propios datos.",
    "**Lo que sostienes cada día es la forma que toma tu respuesta.**",
    " En «",
    "» hay una pista: mira dónde pones tu atención hoy.",
    " Si quieres trabajarlo, abre ",
    " en la app.",
    "Mirándolo más hondo, cada pregunta que haces ya contiene el gesto que la responde. Observa "
    "qué parte de ti la formula y qué parte espera la respuesta; en esa distancia está tu "
    "siguiente paso.",
    "¿Quieres que profundicemos en ",
    "?",
    "— Reflejo local del nodo: una respuesta de prueba, sin modelo de IA conectado.",
    "Luz serena sobre ",
    "esto",
    "No pude leer esa imagen. Intenta con otra.",
};

constexpr Templates kEnT = {
    "I take your question, «",
    "», as a mirror of this moment.",
    "Your light index is at ",
    {"low", "middle", "high"},
    "Your lowest pillar right now is ",
    "And your streak «",
    " days alive.",
    "I don't see any readings of yours yet: take a measurement on the Radar and I can reflect "
    "you with your own data.",
    "**What you hold each day is the shape your answer takes.**",
    " In «",
    "» there is a clue: notice where your attention goes today.",
    " If you want to work on it, open ",
    " in the app.",
    "Looking deeper, every question you ask already holds the gesture that answers it. Notice "
    "which part of you asks and which part waits for the answer; your next step lies in that "
    "distance.",
    "Would you like us to go deeper into ",
    "?",
    "— Local reflection of the node: a stand-in answer, with no AI model connected.",
    "Serene light over ",
    "this",
    "I couldn't read that image. Try another one.",
};

const Templates& words_for(Lang lang) { return lang == Lang::En ? kEnT : kEsT; }

constexpr std::array<std::string_view, 14> kEdgeMarks = {"¿", "?", "¡", "!",  ".", ",", ";",
                                                         ":", "«", "»", "\"", "(", ")", "…"};

std::string strip_marks(std::string w) {
  for (bool again = true; again && !w.empty();) {
    again = false;
    for (std::string_view m : kEdgeMarks) {
      if (w.size() >= m.size() && w.compare(0, m.size(), m) == 0) {
        w.erase(0, m.size());
        again = true;
      }
      if (w.size() >= m.size() && w.compare(w.size() - m.size(), m.size(), m) == 0) {
        w.erase(w.size() - m.size());
        again = true;
      }
    }
  }
  return w;
}

constexpr std::array<std::string_view, 34> kStopWords = {
    "como",  "cual",  "para",   "pero",   "porque", "sobre",  "esta",  "este",  "estoy",
    "tengo", "somos", "quiero", "puedo",  "hacer",  "cuando", "donde", "mucho", "algo",
    "todo",  "what",  "which",  "does",   "that",   "this",   "with",  "have",  "about",
    "your",  "from",  "would",  "should", "could",  "there",  "want"};

bool is_stop(const std::string& word) {
  std::vector<std::string> plain = plain_words(word);
  if (plain.size() != 1 || plain[0].size() < 4) return true;
  for (std::string_view s : kStopWords)
    if (plain[0] == s) return true;
  return false;
}

// Up to three meaningful words of the question, in its order and spelling.
std::string topic_of(const std::string& message, const Templates& w) {
  std::string topic;
  int taken = 0;
  std::string word;
  auto take = [&] {
    std::string clean = strip_marks(word);
    word.clear();
    if (taken == 3 || clean.empty() || is_stop(clean)) return;
    topic += (topic.empty() ? "" : " ") + clean;
    ++taken;
  };
  for (char c : message) {
    if (c == ' ' || c == '\n' || c == '\t' || c == '\r')
      take();
    else
      word += c;
  }
  take();
  return topic.empty() ? w.this_topic : topic;
}

// Whether `needle`'s plain words appear together, in order, among `hay`'s.
bool says(const std::vector<std::string>& hay, const std::string& needle) {
  std::vector<std::string> n = plain_words(needle);
  if (n.empty() || n.size() > hay.size()) return false;
  for (size_t i = 0; i + n.size() <= hay.size(); ++i) {
    size_t k = 0;
    while (k < n.size() && hay[i + k] == n[k]) ++k;
    if (k == n.size()) return true;
  }
  return false;
}

std::string band_of(int64_t v, const Templates& w) { return w.bands[v < 40 ? 0 : v < 70 ? 1 : 2]; }

// The facts of the snapshot as sentences, or the invitation to measure.
std::vector<std::string> facts(const json& c, Lang lang, const Templates& w) {
  std::vector<std::string> out;
  if (c.contains("indice_luz") && c["indice_luz"].is_number_integer()) {
    int64_t n = c["indice_luz"].get<int64_t>();
    out.push_back(std::string(w.index) + std::to_string(n) + "/100 (" +
                  (lang == Lang::En ? "" : "banda ") + band_of(n, w) +
                  (lang == Lang::En ? " band" : "") + ").");
  }
  if (c.contains("pilares") && c["pilares"].is_array() && !c["pilares"].empty()) {
    const json* low = nullptr;
    for (const auto& p : c["pilares"])
      if (p.contains("val") && p["val"].is_number() &&
          (!low || p["val"].get<int64_t>() < (*low)["val"].get<int64_t>()))
        low = &p;
    if (low)
      out.push_back(std::string(w.weakest) + pillar_label(low->value("key", ""), lang) + " (" +
                    std::to_string((*low)["val"].get<int64_t>()) + ").");
  }
  if (c.contains("rachas") && c["rachas"].is_array())
    for (const auto& r : c["rachas"])
      if (!r.value("en_pausa", false)) {
        out.push_back(std::string(w.streak_pre) + r.value("titulo", "") + "» " +
                      (lang == Lang::En ? "is " : "lleva ") +
                      std::to_string(r.value("dias", int64_t{0})) + w.streak_post);
        break;
      }
  if (out.empty()) out.emplace_back(w.no_data);
  return out;
}

std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& p : parts) out += (out.empty() ? "" : " ") + p;
  return out;
}

}  // namespace

std::string local_reply(const Question& q, const json& context) {
  const Templates& w = words_for(q.lang);
  std::string quoted = collapsed(q.message, 90, "…").value_or("");
  std::string topic = topic_of(q.message, w);
  std::vector<std::string> known = facts(context, q.lang, w);
  std::string offer = std::string(w.offer_pre) + topic + w.offer_post;

  if (q.voice_mode) return known.front() + " " + offer;

  std::string first = quoted.empty()
                          ? known.front()
                          : std::string(w.opening) + quoted + w.opening_end + " " + joined(known);
  std::string second = std::string(w.bold) + w.clue_pre + topic + w.clue_post;
  std::vector<std::string> heard = plain_words(q.message);
  if (q.mapa_app.is_array())
    for (const auto& place : q.mapa_app)
      if (place.is_object() && place.contains("nombre") && place["nombre"].is_string() &&
          says(heard, place["nombre"].get<std::string>())) {
        second += w.place_pre + place["nombre"].get<std::string>() + w.place_post;
        break;
      }

  std::string reply = first;
  if (q.ilustrar) reply += std::string("\n\n⟦GEN:") + w.scene_pre + topic + "⟧";
  reply += "\n\n" + second;
  if (q.pro) reply += std::string("\n\n") + w.deep;
  reply += "\n\n" + offer + "\n\n" + w.local_line;
  return reply;
}

std::string unreadable_picture(Lang lang) { return words_for(lang).unreadable; }

}  // namespace talmeris::espejo
