// Dictation on pocketsphinx through GStreamer: one capture at 16 kHz mono decoded on
// GStreamer's threads, with partial hypotheses while someone speaks and the final text of
// each utterance once a silence ends it. Nothing here knows the page or the bridge.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace talmeris::native::dictation {

// The default microphone: the sound server's default source (PulseAudio, or PipeWire through
// its PulseAudio interface). Not autoaudiosrc: without a device it falls back to a silent
// test source, and a member would only ever hear "no speech".
inline constexpr std::string_view kMicrophone = "pulsesrc";

// One language's model in Debian's layout: a folder per language (en-us/) holding the
// acoustic model's folder (mdef, means, variances...), a language model (*.lm.bin) and a
// pronunciation dictionary (*.dict).
struct Model {
  std::string language;  // the folder's name, e.g. "en-us"
  std::string acoustic;
  std::string language_model;
  std::string dictionary;
};

// The languages of models_folder with a complete model, sorted; none when GStreamer's
// pocketsphinx element is not installed.
std::vector<std::string> languages(const std::string& models_folder);

// The model for a page's language tag: "en-US" takes en-us, "en" the first en-* folder.
std::optional<Model> find_model(const std::string& models_folder, std::string_view tag);

// The speech recognition error codes the page knows.
enum class Failure { AudioCapture, NotAllowed, LanguageNotSupported, NoSpeech, Aborted };
std::string_view code(Failure failure);

struct Event {
  enum class Kind { AudioStart, Result, Error, End } kind;  // AudioStart: capture began
  std::string transcript;                                   // Result
  bool final = false;                                       // Result
  Failure failure{};                                        // Error
};
// Called on the main context of the thread that started the session, in order; End last.
// Sound said before AudioStart is not heard.
using OnEvent = std::function<void(const Event&)>;

struct Options {
  Model model;
  bool continuous = false;  // otherwise the session ends after the first final text
  // A GStreamer source description: the microphone, or a recording (its tests).
  std::string source{kMicrophone};
  // Nothing heard this long after the start (or by the end of a recording): "no-speech".
  std::chrono::milliseconds no_speech_after{8000};
};

// One capture and its decoding, on a thread of its own (loading a model takes a while).
class Session {
 public:
  Session(Options options, OnEvent on_event);
  ~Session();  // aborts and waits for the thread
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Ends the utterance: its final text (if anything was heard), then End.
  void stop();
  // Ends at once: "aborted", then End; what was being heard is dropped.
  void abort();
  // True once End is on its way.
  bool finished() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
  std::thread thread_;
};

// Opens the microphone briefly, off the calling thread; `done` gets nothing when it works,
// else why not, on the caller's main context.
void probe(std::string source, std::function<void(std::optional<Failure>)> done);

}  // namespace talmeris::native::dictation
