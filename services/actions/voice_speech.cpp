/*
 * Turns reply text into MP3 speech with word timings: the text is split into parts, a part is
 * spoken by espeak-ng and encoded by LAME, and the word times are condensed into marks. A job goes
 * from speak() to a one-thread pool, where synthesize() fills a Capture through the on_synth
 * callback; the result returns on the main context of the thread that called speak(). espeak-ng
 * and `capturing` are process-wide state, so synthesis must stay on that one thread. Text
 * positions are UTF-16 units except in espeak-ng's events, which synthesize() converts.
 */
#include "voice_speech.h"

#include <espeak-ng/speak_lib.h>
#include <lame/lame.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "core/migrations.h"

namespace talmeris {
// assets/voices.json, compiled in (services/CMakeLists.txt).
const std::vector<EmbeddedFile>& embedded_voice_table();
}  // namespace talmeris

namespace talmeris::voice {
namespace {

using Table = std::map<std::string, std::map<std::string, VoiceSettings>>;

// Maps voice id, then language, to settings. It is parsed on first use and kept for the process,
// so references into it stay valid; a setting missing from the JSON makes `at` throw.
const Table& table() {
  static const Table all = [] {
    Table t;
    auto doc = nlohmann::json::parse(embedded_voice_table().at(0).sql);
    for (auto& [id, langs] : doc.items())
      for (auto& [lang, s] : langs.items())
        t[id][lang] = VoiceSettings{s.at("voice"), s.at("pitch"), s.at("speed"), s.at("text")};
    return t;
  }();
  return all;
}

bool is_space(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; }
bool ends_sentence(char16_t c) { return c == u'.' || c == u'!' || c == u'?' || c == u'\u2026'; }

std::u16string trimmed(const std::u16string& s) {
  size_t a = 0, b = s.size();
  while (a < b && is_space(s[a])) ++a;
  while (b > a && is_space(s[b - 1])) --b;
  return s.substr(a, b - a);
}

// Paragraphs: runs separated by a newline, optional blanks, and another newline.
std::vector<std::u16string> paragraphs(const std::u16string& text) {
  std::vector<std::u16string> out;
  size_t start = 0, i = 0;
  while (i < text.size()) {
    if (text[i] == u'\n') {
      // A lone newline stays inside its paragraph. In "a\n \nb", i is 1, j skips the blank to the
      // newline at 3 and then moves to "b" at 4, where the next paragraph starts.
      size_t j = i + 1;
      while (j < text.size() && is_space(text[j]) && text[j] != u'\n') ++j;
      if (j < text.size() && text[j] == u'\n') {
        while (j < text.size() && is_space(text[j])) ++j;
        out.push_back(trimmed(text.substr(start, i - start)));
        start = i = j;
        continue;
      }
    }
    ++i;
  }
  out.push_back(trimmed(text.substr(start)));
  std::erase_if(out, [](const std::u16string& p) { return p.empty(); });
  return out;
}

// Sentences with their trailing spaces; a sentence over the limit is cut at its last space.
std::vector<std::u16string> sentences(const std::u16string& text) {
  std::vector<std::u16string> runs;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (!ends_sentence(text[i])) continue;
    size_t j = i + 1;
    while (j < text.size() && ends_sentence(text[j])) ++j;
    // An ender with other text right behind it is no boundary: "3.14" stays whole, while "Yes?!
    // No" breaks after the space.
    if (j < text.size() && !is_space(text[j])) continue;
    while (j < text.size() && is_space(text[j])) ++j;
    runs.push_back(text.substr(start, j - start));
    start = j;
    i = j - 1;
  }
  if (start < text.size()) runs.push_back(text.substr(start));
  std::vector<std::u16string> out;
  for (auto& run : runs) {
    while (run.size() > kPartMax) {
      // The search ends at index kPartMax - 1, so cutting just after the space found gives at most
      // kPartMax units and leaves the space on the left piece. With no space, or one only at index
      // 0, the cut falls at exactly kPartMax.
      size_t cut = run.rfind(u' ', kPartMax - 1);
      cut = (cut == std::u16string::npos || cut == 0) ? kPartMax : cut + 1;
      out.push_back(run.substr(0, cut));
      run = run.substr(cut);
    }
    if (!run.empty()) out.push_back(run);
  }
  return out;
}

// Appends `piece` to the part being built or, when the limit would be passed, closes that part and
// starts the next one with it. With a limit of 700, a part of 400 and a joiner of 2 leave room for
// 298. Pieces are not cut here, so they must already fit, and the last part stays in `current` for
// the caller to push.
void pack(std::vector<std::u16string>& parts, std::u16string& current, const std::u16string& piece,
          const std::u16string& joiner) {
  if (current.empty()) {
    current = piece;
  } else if (current.size() + joiner.size() + piece.size() <= kPartMax) {
    current += joiner + piece;
  } else {
    parts.push_back(trimmed(current));
    current = piece;
  }
}

}  // namespace

// An unknown id falls back to kDefaultVoice and a missing language to "es", so the table must hold
// both.
const VoiceSettings& voice_settings(const std::string& id, const std::string& lang) {
  const auto& voices = table().count(id) ? table().at(id) : table().at(kDefaultVoice);
  auto it = voices.find(lang);
  return it != voices.end() ? it->second : voices.at("es");
}

bool known_voice(const std::string& id) { return table().count(id) > 0; }

std::vector<std::u16string> split_parts(const std::u16string& text) {
  std::u16string whole = trimmed(text);
  // Empty text also returns here, as one empty part.
  if (whole.size() <= kPartMax) return {whole};
  std::vector<std::u16string> parts;
  std::u16string current;
  for (const auto& paragraph : paragraphs(whole)) {
    if (paragraph.size() <= kPartMax) {
      pack(parts, current, paragraph, u"\n\n");
      continue;
    }
    bool first = true;
    for (const auto& sentence : sentences(paragraph)) {
      // Only the paragraph's first sentence needs a joiner, since the sentences keep their own
      // trailing spaces.
      pack(parts, current, sentence, first ? u"\n\n" : u"");
      first = false;
    }
  }
  if (!trimmed(current).empty()) parts.push_back(trimmed(current));
  return parts;
}

// Overwrites known tags, in any ASCII case, with as many spaces: "[Sad]" becomes five. The
// unchanged length lets synthesize() map word positions back onto the original text.
std::u16string blank_voice_tags(std::u16string text) {
  static const std::vector<std::u16string> tags = {
      u"excited", u"emphasis", u"whispering", u"sad",     u"angry",
      u"happy",   u"calm",     u"serious",    u"curious", u"warm"};
  for (size_t open = text.find(u'['); open != std::u16string::npos;
       open = text.find(u'[', open + 1)) {
    size_t close = text.find(u']', open);
    if (close == std::u16string::npos) break;
    std::u16string word = text.substr(open + 1, close - open - 1);
    for (auto& c : word)
      if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    if (std::find(tags.begin(), tags.end(), word) != tags.end())
      std::fill(text.begin() + static_cast<long>(open), text.begin() + static_cast<long>(close) + 1,
                u' ');
  }
  return text;
}

// Writes one mark per `every` units, starting at 0: the centiseconds since the previous mark in
// base 36, joined by dots. Times between known points are interpolated. For length 40, duration
// 2000 ms, `every` 20 and no words, the marks fall at 0, 100 and 200 cs, giving "0.2s.2s". `every`
// must be above zero or the loop would not end.
std::string encode_marks(const std::vector<std::pair<size_t, int64_t>>& words, size_t length,
                         int64_t duration_ms, size_t every) {
  // Known points: the start, each word (times never going back), the end.
  std::vector<std::pair<size_t, int64_t>> points{{0, 0}};
  for (const auto& [pos, ms] : words) {
    if (pos <= points.back().first || pos >= length) continue;
    points.emplace_back(pos, std::clamp(ms, points.back().second, duration_ms));
  }
  points.emplace_back(length, std::max(duration_ms, points.back().second));
  std::string out;
  int64_t previous_cs = 0;
  size_t seg = 0;
  for (size_t at = 0; at <= length; at += every) {
    while (seg + 2 < points.size() && points[seg + 1].first <= at) ++seg;
    const auto& [p0, t0] = points[seg];
    const auto& [p1, t1] = points[seg + 1];
    double f = p1 > p0 ? double(at - p0) / double(p1 - p0) : 0;
    // Rounding the absolute time, not the step, keeps rounding errors from adding up along the
    // marks.
    int64_t cs = std::llround((t0 + f * double(t1 - t0)) / 10.0);
    int64_t delta = std::max<int64_t>(0, cs - previous_cs);
    previous_cs += delta;
    std::string digits;
    do {
      digits.insert(digits.begin(), "0123456789abcdefghijklmnopqrstuvwxyz"[delta % 36]);
      delta /= 36;
    } while (delta > 0);
    if (!out.empty()) out += '.';
    out += digits;
  }
  return out;
}

// Gives nullopt for invalid UTF-8. GLib allocates the buffer, so it is copied and then released
// with g_free.
std::optional<std::u16string> to_utf16(const std::string& text) {
  glong n = 0;
  gunichar2* u =
      g_utf8_to_utf16(text.data(), static_cast<glong>(text.size()), nullptr, &n, nullptr);
  if (!u) return std::nullopt;
  std::u16string out(reinterpret_cast<const char16_t*>(u), static_cast<size_t>(n));
  g_free(u);
  return out;
}

// Malformed UTF-16, such as an unpaired surrogate, gives an empty string.
std::string to_utf8(const std::u16string& text) {
  gchar* s = g_utf16_to_utf8(reinterpret_cast<const gunichar2*>(text.data()),
                             static_cast<glong>(text.size()), nullptr, nullptr, nullptr);
  std::string out = s ? s : "";
  g_free(s);
  return out;
}

namespace {

struct Capture {
  std::vector<short> samples;
  std::vector<std::pair<int, int64_t>> words;  // 1-based code point, ms
};

// What the synthesis under way has produced (only the worker thread speaks).
Capture* capturing = nullptr;

// espeak-ng calls this repeatedly during a synthesis, so samples and words are appended. Returning
// 0 tells it to carry on.
int on_synth(short* wav, int count, espeak_EVENT* events) {
  for (espeak_EVENT* e = events; e->type != espeakEVENT_LIST_TERMINATED; ++e)
    if (e->type == espeakEVENT_WORD)
      capturing->words.emplace_back(e->text_position, e->audio_position);
  if (wav && count > 0) capturing->samples.insert(capturing->samples.end(), wav, wav + count);
  return 0;
}

// Starts espeak-ng on first use and registers the callback before anything is spoken. The outcome
// is kept: after a failure the same non-positive value comes back on later calls, without a retry.
int sample_rate() {
  static const int rate = [] {
    int r = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, espeakINITIALIZE_DONT_EXIT);
    if (r > 0) espeak_SetSynthCallback(on_synth);
    return r;
  }();
  return rate;
}

std::string to_mp3(const std::vector<short>& samples, int rate) {
  std::unique_ptr<lame_global_flags, int (*)(lame_global_flags*)> lame(lame_init(), lame_close);
  if (!lame) throw std::runtime_error("LAME could not start");
  lame_set_in_samplerate(lame.get(), rate);
  lame_set_out_samplerate(lame.get(), rate);
  lame_set_num_channels(lame.get(), 1);
  lame_set_mode(lame.get(), MONO);
  lame_set_brate(lame.get(), 40);
  // Without this, LAME would open the stream with a tag frame that has to be filled in after
  // encoding.
  lame_set_bWriteVbrTag(lame.get(), 0);
  if (lame_init_params(lame.get()) < 0) throw std::runtime_error("LAME refused its settings");
  std::vector<unsigned char> out(samples.size() * 5 / 4 + 7200);
  std::string mp3;
  constexpr size_t kChunk = 1 << 14;
  for (size_t at = 0; at < samples.size(); at += kChunk) {
    int n = static_cast<int>(std::min(kChunk, samples.size() - at));
    int wrote = lame_encode_buffer(lame.get(), const_cast<short*>(samples.data() + at), nullptr, n,
                                   out.data(), static_cast<int>(out.size()));
    if (wrote < 0) throw std::runtime_error("LAME failed to encode");
    mp3.append(reinterpret_cast<char*>(out.data()), static_cast<size_t>(wrote));
  }
  // LAME holds back samples between calls; the flush delivers the final frames, without which the
  // end of the speech would be lost.
  int wrote = lame_encode_flush(lame.get(), out.data(), static_cast<int>(out.size()));
  if (wrote > 0) mp3.append(reinterpret_cast<char*>(out.data()), static_cast<size_t>(wrote));
  return mp3;
}

// Failures come back in `error`. Silence is not one: it returns with both `error` and `mp3` empty,
// which the caller tells apart.
Speech synthesize(const VoiceSettings& settings, const std::u16string& text) {
  Speech speech;
  int rate = sample_rate();
  if (rate <= 0) {
    speech.error = "espeak-ng could not start";
    return speech;
  }
  std::string utf8 = to_utf8(blank_voice_tags(text));
  Capture capture;
  capturing = &capture;
  if (espeak_SetVoiceByName(settings.voice.c_str()) != EE_OK) {
    speech.error = "no espeak-ng voice " + settings.voice;
    return speech;
  }
  // The final 0 makes the value absolute, so nothing carries over from the previous job's speed or
  // pitch.
  espeak_SetParameter(espeakRATE, settings.speed, 0);
  espeak_SetParameter(espeakPITCH, settings.pitch, 0);
  if (espeak_Synth(utf8.c_str(), utf8.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr,
                   nullptr) != EE_OK ||
      espeak_Synchronize() != EE_OK) {
    speech.error = "espeak-ng failed";
    return speech;
  }
  if (capture.samples.empty()) return speech;
  // espeak-ng counts code points from 1; the page counts UTF-16 units from 0.
  std::vector<size_t> unit_of;
  // Records the unit at which each code point starts, stepping over the second half of a surrogate
  // pair. For an emoji, a space and "a" this gives 0, 2, 3, so espeak-ng's position 3 becomes unit
  // 3.
  for (size_t i = 0; i < text.size(); ++i) {
    unit_of.push_back(i);
    if (text[i] >= 0xD800 && text[i] <= 0xDBFF && i + 1 < text.size()) ++i;
  }
  for (const auto& [cp, ms] : capture.words)
    if (cp >= 1 && static_cast<size_t>(cp) <= unit_of.size())
      speech.words.emplace_back(unit_of[static_cast<size_t>(cp) - 1], ms);
  speech.duration_ms = static_cast<int64_t>(capture.samples.size()) * 1000 / rate;
  try {
    speech.mp3 = to_mp3(capture.samples, rate);
  } catch (const std::exception& e) {
    speech.error = e.what();
  }
  return speech;
}

// Owned by the pool once pushed, then by the main-context callback, whose destroy notice deletes
// it and drops the context reference.
struct Job {
  VoiceSettings settings;
  std::u16string text;
  std::function<void(Speech)> done;
  GMainContext* context;
  Speech result;
};
}  // namespace

SpeechWorker& SpeechWorker::instance() {
  static SpeechWorker* worker = new SpeechWorker();  // lives as long as the process
  return *worker;
}

// Exactly one thread ever calls espeak-ng.
SpeechWorker::SpeechWorker() { pool_ = g_thread_pool_new(run, this, 1, TRUE, nullptr); }

// The count rises before the push because the worker may finish and lower it at once. The context
// is taken here, on the calling thread, and that thread must keep it running for `done` to be
// called.
void SpeechWorker::speak(VoiceSettings settings, std::u16string text,
                         std::function<void(Speech)> done) {
  ++jobs_;
  g_thread_pool_push(pool_,
                     new Job{std::move(settings),
                             std::move(text),
                             std::move(done),
                             g_main_context_ref_thread_default(),
                             {}},
                     nullptr);
}

void SpeechWorker::run(gpointer data, gpointer self) {
  auto* job = static_cast<Job*>(data);
  job->result = synthesize(job->settings, job->text);
  --static_cast<SpeechWorker*>(self)->jobs_;
  // From here the job belongs to the other context and may already be deleted, so it must not be
  // touched after this call.
  g_main_context_invoke_full(
      job->context, G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        auto* j = static_cast<Job*>(p);
        j->done(std::move(j->result));
        return G_SOURCE_REMOVE;
      },
      job,
      [](gpointer p) {
        auto* j = static_cast<Job*>(p);
        g_main_context_unref(j->context);
        delete j;
      });
}

}  // namespace talmeris::voice
