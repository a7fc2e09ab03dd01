// Mirror illustrations: `espejo-imagen` draws a picture for a scene's text with cairo.
//
// Rules:
// - the picture is drawn procedurally, seeded by the scene's text: the same scene always gives
//   the same PNG (palette and forms come from its words); `tipo_visual: "diagrama"` draws a
//   diagram of nodes and links instead; the answer is `{b64}` (PNG in base64);
// - the Mirror's illustrations (no `modo`) count 2 per member per rolling 24 h; the third
//   answers 429 `{error: "cupo"}`. The Synchronic Matrix's scenes (`modo: "rafaga"`) do not
//   count: they are small diagrams of a dictation, asked for many at a time;
// - a scene is 1 to 2,000 characters (`invalid_params` otherwise); a session token is required.
#include <cairo.h>
#include <glib.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "app.h"
#include "gateway/registry.h"
#include "words.h"

namespace talmeris::image {
namespace {

constexpr int kWidth = 640, kHeight = 400;
constexpr int64_t kDailyIllustrations = 2;
constexpr int64_t kDayMs = 24 * 3600 * 1000LL;
constexpr size_t kSceneMax = 2000;

namespace sql {
constexpr std::string_view kCountSince = R"sql(
SELECT COUNT(*) FROM espejo_imagenes WHERE user_id = ? AND at > ?
)sql";
constexpr std::string_view kRecord = R"sql(
INSERT INTO espejo_imagenes (user_id, at) VALUES (?, ?)
)sql";
}  // namespace sql

// splitmix64: small, fast and the same everywhere.
struct Random {
  uint64_t state;
  uint64_t next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  double unit() { return double(next() >> 11) / double(1ull << 53); }
  double between(double a, double b) { return a + (b - a) * unit(); }
};

uint64_t fnv1a(std::string_view s) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
  return h;
}

// The scene's words that carry meaning (three letters or more).
std::vector<std::string> words_of(const std::string& text) {
  std::vector<std::string> out = plain_words(text);
  std::erase_if(out, [](const std::string& w) { return w.size() < 3; });
  return out;
}

// The scene's words as written (accents kept), for the diagram's labels.
std::vector<std::string> labels_of(const std::string& text) {
  std::vector<std::string> out;
  std::string word;
  for (const char* p = text.c_str();; p = g_utf8_next_char(p)) {
    gunichar c = *p ? g_utf8_get_char(p) : 0;
    if (c && g_unichar_isalnum(c)) {
      word.append(p, size_t(g_utf8_next_char(p) - p));
    } else {
      if (g_utf8_strlen(word.c_str(), -1) >= 3) out.push_back(word);
      word.clear();
      if (!c) break;
    }
  }
  return out;
}

// Hues the scene's words suggest (degrees); other words add a hue of their own hash.
double hue_of(const std::string& w) {
  static const std::pair<const char*, double> known[] = {
      {"agua", 200},  {"water", 200}, {"mar", 205},     {"sea", 205},    {"cielo", 210},
      {"sky", 210},   {"fuego", 20},  {"fire", 20},     {"sol", 42},     {"sun", 42},
      {"oro", 45},    {"gold", 45},   {"bosque", 130},  {"forest", 130}, {"tierra", 30},
      {"earth", 30},  {"luna", 250},  {"moon", 250},    {"noche", 240},  {"night", 240},
      {"amor", 335},  {"love", 335},  {"corazon", 345}, {"heart", 345},  {"luz", 185},
      {"light", 185}, {"sueno", 275}, {"dream", 275},   {"flor", 310},   {"flower", 310}};
  for (const auto& [word, hue] : known)
    if (w.rfind(word, 0) == 0) return hue;
  return double(fnv1a(w) % 360);
}

struct Rgb {
  double r, g, b;
};

Rgb rgb(double h, double s, double l) {
  auto f = [&](double n) {
    double k = std::fmod(n + h / 30.0, 12.0);
    double c = s * std::min(l, 1 - l);
    return l - c * std::max(-1.0, std::min({k - 3, 9 - k, 1.0}));
  };
  return {f(0), f(8), f(4)};
}

void hsl(cairo_t* cr, double h, double s, double l, double a) {
  Rgb c = rgb(h, s, l);
  cairo_set_source_rgba(cr, c.r, c.g, c.b, a);
}

void draw_scene(cairo_t* cr, Random& rnd, const std::vector<double>& hues) {
  auto hue = [&](size_t i) { return hues[i % hues.size()]; };
  cairo_pattern_t* sky = cairo_pattern_create_linear(0, 0, 0, kHeight);
  Rgb top = rgb(hue(0), 0.55, 0.10), bottom = rgb(hue(1), 0.55, 0.28);
  cairo_pattern_add_color_stop_rgb(sky, 0, top.r, top.g, top.b);
  cairo_pattern_add_color_stop_rgb(sky, 1, bottom.r, bottom.g, bottom.b);
  cairo_set_source(cr, sky);
  cairo_paint(cr);
  cairo_pattern_destroy(sky);
  // Stars, then glowing orbs, then flowing bands.
  for (int i = 0; i < 90; ++i) {
    hsl(cr, hue(2), 0.3, 0.9, rnd.between(0.2, 0.8));
    cairo_arc(cr, rnd.between(0, kWidth), rnd.between(0, kHeight * 0.7), rnd.between(0.4, 1.6), 0,
              2 * M_PI);
    cairo_fill(cr);
  }
  int orbs = 2 + int(rnd.next() % 4);
  for (int i = 0; i < orbs; ++i) {
    double x = rnd.between(60, kWidth - 60), y = rnd.between(50, kHeight * 0.6);
    double r = rnd.between(30, 110);
    cairo_pattern_t* glow = cairo_pattern_create_radial(x, y, 0, x, y, r);
    Rgb c = rgb(hue(size_t(i) + 2), 0.8, 0.7);
    cairo_pattern_add_color_stop_rgba(glow, 0, c.r, c.g, c.b, 0.85);
    cairo_pattern_add_color_stop_rgba(glow, 1, c.r, c.g, c.b, 0);
    cairo_set_source(cr, glow);
    cairo_arc(cr, x, y, r, 0, 2 * M_PI);
    cairo_fill(cr);
    cairo_pattern_destroy(glow);
  }
  for (int band = 0; band < 4; ++band) {
    double base = kHeight * (0.62 + 0.09 * band);
    double amp = rnd.between(8, 30), freq = rnd.between(1, 3), phase = rnd.between(0, 2 * M_PI);
    cairo_move_to(cr, 0, kHeight);
    for (int x = 0; x <= kWidth; x += 8)
      cairo_line_to(cr, x, base + amp * std::sin(phase + freq * 2 * M_PI * x / kWidth));
    cairo_line_to(cr, kWidth, kHeight);
    cairo_close_path(cr);
    hsl(cr, hue(size_t(band) + 3), 0.5, 0.18 + 0.06 * band, 0.8);
    cairo_fill(cr);
  }
}

void draw_diagram(cairo_t* cr, Random& rnd, const std::vector<double>& hues,
                  const std::vector<std::string>& words) {
  hsl(cr, hues[0], 0.35, 0.08, 1);
  cairo_paint(cr);
  hsl(cr, hues[0], 0.4, 0.3, 0.35);
  cairo_set_line_width(cr, 1);
  for (int x = 0; x <= kWidth; x += 32) {
    cairo_move_to(cr, x + 0.5, 0);
    cairo_line_to(cr, x + 0.5, kHeight);
  }
  for (int y = 0; y <= kHeight; y += 32) {
    cairo_move_to(cr, 0, y + 0.5);
    cairo_line_to(cr, kWidth, y + 0.5);
  }
  cairo_stroke(cr);
  size_t n = std::clamp<size_t>(words.size(), 3, 7);
  std::vector<std::pair<double, double>> nodes;
  for (size_t i = 0; i < n; ++i) {
    double a = 2 * M_PI * double(i) / double(n) + rnd.between(-0.2, 0.2);
    nodes.emplace_back(kWidth / 2 + std::cos(a) * rnd.between(150, 230),
                       kHeight / 2 + std::sin(a) * rnd.between(100, 150));
  }
  cairo_set_line_width(cr, 2);
  for (size_t i = 0; i < n; ++i) {
    hsl(cr, hues[i % hues.size()], 0.7, 0.6, 0.7);
    cairo_move_to(cr, kWidth / 2, kHeight / 2);
    cairo_line_to(cr, nodes[i].first, nodes[i].second);
    cairo_stroke(cr);
  }
  cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, 14);
  for (size_t i = 0; i < n; ++i) {
    hsl(cr, hues[i % hues.size()], 0.75, 0.6, 1);
    cairo_arc(cr, nodes[i].first, nodes[i].second, 10, 0, 2 * M_PI);
    cairo_fill(cr);
    if (i < words.size()) {
      hsl(cr, 0, 0, 0.92, 1);
      cairo_move_to(cr, nodes[i].first + 14, nodes[i].second + 5);
      gchar* label = g_utf8_substring(words[i].c_str(), 0, 18);
      cairo_show_text(cr, label);
      g_free(label);
    }
  }
  hsl(cr, hues[0], 0.8, 0.75, 1);
  cairo_arc(cr, kWidth / 2, kHeight / 2, 18, 0, 2 * M_PI);
  cairo_fill(cr);
}

cairo_status_t append(void* out, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(out)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

// The PNG of a scene, the same bytes for the same text and style.
std::string draw_png(const std::string& scene, bool diagram) {
  std::vector<std::string> words = words_of(scene);
  std::vector<double> hues;
  for (const auto& w : words) hues.push_back(hue_of(w));
  if (hues.empty()) hues.push_back(double(fnv1a(scene) % 360));
  Random rnd{fnv1a(scene) ^ (diagram ? 0xD1A6ull : 0)};
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);
  cairo_t* cr = cairo_create(surface);
  if (diagram)
    draw_diagram(cr, rnd, hues, labels_of(scene));
  else
    draw_scene(cr, rnd, hues);
  cairo_destroy(cr);
  std::string png;
  cairo_surface_write_to_png_stream(surface, append, &png);
  cairo_surface_destroy(surface);
  return png;
}

}  // namespace
}  // namespace talmeris::image

namespace talmeris {

TALMERIS_ACTIONS(image) {
  using namespace image;

  reg.function("espejo-imagen", [](FunctionCall& call) {
    const Member& member = call.member();
    const json& body = call.body;
    std::string scene = params::text(body, "escena", 4 * kSceneMax);
    if (g_utf8_strlen(scene.c_str(), -1) > glong(kSceneMax)) bad_params("escena is too long");
    bool matrix = body.contains("modo") && body["modo"] == "rafaga";
    bool diagram = body.contains("tipo_visual") && body["tipo_visual"] == "diagrama";
    Db& db = call.app.db();
    if (!matrix) {
      Transaction tx(db, true);
      if (db.scalar_int(sql::kCountSince, member.user_id, call.now_ms - kDayMs).value_or(0) >=
          kDailyIllustrations)
        return call.answer(429, json{{"error", "cupo"}});
      db.exec(sql::kRecord, member.user_id, call.now_ms);
      tx.commit();
    }
    std::string png = draw_png(scene, diagram);
    gchar* b64 = g_base64_encode(reinterpret_cast<const guchar*>(png.data()), png.size());
    json answer = {{"b64", b64}};
    g_free(b64);
    call.answer(200, answer);
  });
}

}  // namespace talmeris
