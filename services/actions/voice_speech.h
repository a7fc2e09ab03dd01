// Speech for `espejo-voz`: the voices' settings (the table the page's voice samples were made
// from), the split of a text into the parts the page asks for one by one, and espeak-ng behind
// one worker thread (the library keeps global state), its samples encoded to MP3 by LAME with
// the time each word starts.
#pragma once
#include <glib.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace talmeris::voice {

struct VoiceSettings {
  std::string voice;  // espeak-ng language + variant, "es-419+m3"
  int pitch = 50;     // 0..99
  int speed = 150;    // words per minute
  std::string sample_text;
};

constexpr const char* kDefaultVoice = "bennett";
// The settings of `id` in `lang` ("es" or "en"); an unknown id gets the default voice, an
// unknown language Spanish.
const VoiceSettings& voice_settings(const std::string& id, const std::string& lang);
bool known_voice(const std::string& id);

// Parts of at most kPartMax UTF-16 units, as the page splits: paragraphs (blank-line separated)
// packed in order and joined by a blank line; a longer paragraph cut into sentences packed the
// same way (joined as they stand); a longer sentence cut at its last space within the limit.
constexpr size_t kPartMax = 700;
std::vector<std::u16string> split_parts(const std::u16string& text);

// Voice tags ("[happy]") are directions for a voice that acts; ours reads plain text, so they
// become spaces of the same length (character offsets stay those of the text).
std::u16string blank_voice_tags(std::u16string text);

struct Speech {
  std::string mp3;
  int64_t duration_ms = 0;
  // Where each word starts: UTF-16 offset in the spoken text, milliseconds into the audio.
  std::vector<std::pair<size_t, int64_t>> words;
  std::string error;  // set when synthesis failed
};

// Time marks every `every` UTF-16 units of a text of `length` units, interpolated between the
// words' starts (and the end), as dot-separated base-36 deltas in hundredths of a second.
std::string encode_marks(const std::vector<std::pair<size_t, int64_t>>& words, size_t length,
                         int64_t duration_ms, size_t every);

// One thread owning espeak-ng; answers come back on the main context current at the call.
class SpeechWorker {
 public:
  static SpeechWorker& instance();
  // Jobs waiting or running; past kMaxJobs the voice is said to be saturated.
  static constexpr int kMaxJobs = 24;
  bool has_room() const { return jobs_.load() < kMaxJobs; }
  void speak(VoiceSettings settings, std::u16string text, std::function<void(Speech)> done);

 private:
  SpeechWorker();
  static void run(gpointer job, gpointer self);
  GThreadPool* pool_ = nullptr;
  std::atomic<int> jobs_{0};
};

// UTF-8 <-> UTF-16 for the split; invalid UTF-8 gives nullopt.
std::optional<std::u16string> to_utf16(const std::string& text);
std::string to_utf8(const std::u16string& text);

}  // namespace talmeris::voice
