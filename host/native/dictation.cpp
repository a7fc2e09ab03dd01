/*
 * Turns a GStreamer audio source into speech events by running it through a pocketsphinx pipeline.
 * A Session's worker thread builds the pipeline, then polls its bus and maps recogniser, error and
 * end-of-stream messages to events, with End posted last. Events are delivered on the main context
 * that was the thread's default when the Session was built. stop() and abort() act only on the
 * State shared with the worker: one sends an end of stream so that decoding can finish, the other
 * sets a flag the poll loop reads. Model lookup scans folders, and probe() opens a source without
 * a recogniser.
 */
#include "native/dictation.h"

#include <gst/gst.h>

#include <algorithm>
#include <filesystem>
#include <mutex>

namespace talmeris::native::dictation {
namespace fs = std::filesystem;
namespace {

// Serves both as the element's factory name and as the name of the structure in its bus messages,
// which listen() compares.
constexpr const char* kRecogniser = "pocketsphinx";
// pocketsphinx reads signed 16-bit mono at 16 kHz, whatever the source gives. The queue
// lets capture run on its own thread: a recogniser that falls behind on a busy machine then
// hears the speech late instead of losing it to the sound server's overrun.
constexpr const char* kToRecogniser =
    " ! queue max-size-buffers=0 max-size-bytes=0 max-size-time=60000000000"
    " ! audioconvert ! audioresample ! audio/x-raw,format=S16LE,rate=16000,channels=1"
    " ! pocketsphinx name=asr ! fakesink sync=false";
// Bounds how long listen() blocks on the bus, and so how late it notices an abort or the no-speech
// limit.
constexpr auto kPoll = std::chrono::milliseconds(50);
// pocketsphinx ends the whole process when a model file it needs is missing, so a model
// counts only with all of them.
constexpr const char* kAcousticFiles[] = {
    "mdef", "means", "variances", "transition_matrices", "feat.params", "noisedict"};

bool gstreamer_ready() {
  // The static runs the check once, even with several threads calling, and keeps its result for
  // the life of the process. Unlike gst_init, gst_init_check reports a failure instead of ending
  // the program.
  static const bool ready = gst_init_check(nullptr, nullptr, nullptr);
  return ready;
}

bool recogniser_installed() {
  if (!gstreamer_ready()) return false;
  // The lookup returns a reference of its own, which has to be given back; only its existence
  // matters here.
  GstElementFactory* factory = gst_element_factory_find(kRecogniser);
  if (!factory) return false;
  gst_object_unref(factory);
  return true;
}

bool ends_with(const std::string& text, std::string_view end) {
  // The size test comes first because the subtraction would wrap around for a text shorter than
  // the ending.
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The first entry of folder (by name) that satisfies pick, or empty.
template <typename Pick>
std::string first_in(const fs::path& folder, Pick pick) {
  std::vector<std::string> found;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec))
    if (pick(entry)) found.push_back(entry.path().string());
  // Directory order is unspecified, so the smallest path is taken to get the same choice on each
  // run.
  return found.empty() ? std::string() : *std::min_element(found.begin(), found.end());
}

// A folder counts as a model only when the acoustic folder, word language model and dictionary are
// all found; one missing part gives nothing.
std::optional<Model> model_in(const fs::path& folder) {
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return std::nullopt;
  Model m;
  m.language = folder.filename().string();
  m.acoustic = first_in(folder, [](const fs::directory_entry& e) {
    std::error_code ignored;
    return e.is_directory(ignored) &&
           std::all_of(std::begin(kAcousticFiles), std::end(kAcousticFiles), [&](const char* file) {
             return fs::is_regular_file(e.path() / file, ignored);
           });
  });
  m.language_model = first_in(folder, [](const fs::directory_entry& e) {
    std::error_code ignored;
    // Not the phone model beside it (en-us-phone.lm.bin): it decodes phones, not words.
    std::string name = e.path().filename().string();
    return e.is_regular_file(ignored) && ends_with(name, ".lm.bin") &&
           !ends_with(name, "-phone.lm.bin");
  });
  m.dictionary = first_in(folder, [](const fs::directory_entry& e) {
    std::error_code ignored;
    return e.is_regular_file(ignored) && ends_with(e.path().filename().string(), ".dict");
  });
  if (m.acoustic.empty() || m.language_model.empty() || m.dictionary.empty()) return std::nullopt;
  return m;
}

std::vector<std::string> folders_with_model(const std::string& models_folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(models_folder, ec))
    if (model_in(entry.path())) names.push_back(entry.path().filename().string());
  // Sorted so that find_model's fallback picks the same region each time.
  std::sort(names.begin(), names.end());
  return names;
}

// Maps a bus error to a page error code. The source of the message is tested before its code, so
// whatever the recogniser reports counts as an unsupported language. Pass null for recogniser when
// the pipeline has none; what matches neither test is a capture failure.
Failure failure_of(GstMessage* message, GstElement* recogniser) {
  GError* error = nullptr;
  gst_message_parse_error(message, &error, nullptr);
  Failure failure = Failure::AudioCapture;
  // The recogniser fails when its model cannot be loaded.
  if (recogniser && GST_MESSAGE_SRC(message) == GST_OBJECT(recogniser))
    failure = Failure::LanguageNotSupported;
  else if (error && error->domain == GST_RESOURCE_ERROR &&
           error->code == GST_RESOURCE_ERROR_NOT_AUTHORIZED)
    failure = Failure::NotAllowed;
  if (error) g_error_free(error);
  return failure;
}

// Hands a call to a main context (the starter's), in the order posted.
void post_to(GMainContext* context, std::function<void()> call) {
  // GLib carries only a pointer, so the call moves to the heap. The callback runs once, as it
  // returns G_SOURCE_REMOVE, and the destroy notifier then deletes it.
  auto* held = new std::function<void()>(std::move(call));
  g_main_context_invoke_full(
      context, G_PRIORITY_DEFAULT,
      [](gpointer data) {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      held, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// Owns one reference to each element. GStreamer requires an element to be in the NULL state before
// its last reference goes, hence the order in the destructor; it also covers the early returns in
// run().
struct Pipeline {
  GstElement* pipeline = nullptr;
  GstElement* recogniser = nullptr;
  ~Pipeline() {
    if (recogniser) gst_object_unref(recogniser);
    if (pipeline) {
      gst_element_set_state(pipeline, GST_STATE_NULL);
      gst_object_unref(pipeline);
    }
  }
};

// The first error on the bus within `wait`, if any.
std::optional<Failure> error_on(GstElement* pipeline, GstElement* recogniser,
                                std::chrono::milliseconds wait) {
  GstBus* bus = gst_element_get_bus(pipeline);
  // The timeout is in nanoseconds. Messages of other types that are queued ahead of an error are
  // discarded by this pop.
  GstMessage* message = gst_bus_timed_pop_filtered(
      bus, std::chrono::duration_cast<std::chrono::nanoseconds>(wait).count(), GST_MESSAGE_ERROR);
  gst_object_unref(bus);
  if (!message) return std::nullopt;
  Failure failure = failure_of(message, recogniser);
  gst_message_unref(message);
  return failure;
}

}  // namespace

std::vector<std::string> languages(const std::string& models_folder) {
  if (!recogniser_installed()) return {};
  return folders_with_model(models_folder);
}

// Normalises the tag, tries the folder of exactly that name, then falls back on the language
// alone. With only en-us installed, "en_GB" becomes "en-gb", which has no folder; its base "en"
// then matches "en-us".
std::optional<Model> find_model(const std::string& models_folder, std::string_view tag) {
  std::string wanted(tag);
  std::transform(wanted.begin(), wanted.end(), wanted.begin(), [](unsigned char c) {
    return c == '_' ? '-' : static_cast<char>(std::tolower(c));
  });
  // The tag becomes a folder name below models_folder, so a slash or a leading dot, which could
  // lead elsewhere, is refused before the paths are joined.
  if (wanted.empty() || wanted.find('/') != std::string::npos || wanted.front() == '.')
    return std::nullopt;
  if (auto exact = model_in(fs::path(models_folder) / wanted)) return exact;
  // A language without a region, or a region without its own model: the language's first.
  std::string base = wanted.substr(0, wanted.find('-'));
  // The hyphen is part of the prefix so that "en" cannot match a longer language code that merely
  // starts with those letters. A plain "en" folder sorts ahead of "en-us" and wins.
  for (const auto& name : folders_with_model(models_folder))
    if (name == base || name.starts_with(base + "-"))
      return model_in(fs::path(models_folder) / name);
  return std::nullopt;
}

std::string_view code(Failure failure) {
  switch (failure) {
    case Failure::AudioCapture:
      return "audio-capture";
    case Failure::NotAllowed:
      return "not-allowed";
    case Failure::LanguageNotSupported:
      return "language-not-supported";
    case Failure::NoSpeech:
      return "no-speech";
    case Failure::Aborted:
      return "aborted";
  }
  // Reached only for a value outside the enumerators; the switch has no default, so compilers can
  // warn when a new one is not handled.
  return "audio-capture";
}

// Shared by the Session and its thread through a shared_ptr. The flags are atomic because both
// sides use them without the mutex, which covers only the pipeline pointer.
struct Session::State {
  Options options;
  OnEvent on_event;
  GMainContext* context;
  std::atomic<bool> stop_requested{false};
  std::atomic<bool> aborted{false};
  std::atomic<bool> finished{false};
  std::mutex mutex;                // guards pipeline
  GstElement* pipeline = nullptr;  // while it runs, for stop's end of stream

  // Has to run on the starter's thread, since the thread-default context is looked up for the
  // calling thread. Session builds the State before it starts the worker.
  State(Options o, OnEvent e)
      : options(std::move(o)),
        on_event(std::move(e)),
        context(g_main_context_ref_thread_default()) {}
  ~State() { g_main_context_unref(context); }

  // The callback is copied into the posted call, so delivery does not need the State. An event
  // already queued can therefore still arrive after the Session is destroyed.
  void post(Event event) {
    post_to(context, [on_event = on_event, event = std::move(event)] { on_event(event); });
  }
  void result(std::string transcript, bool final) {
    post({Event::Kind::Result, std::move(transcript), final, {}});
  }
  void fail(Failure failure) { post({Event::Kind::Error, {}, false, failure}); }

  void end_stream() {
    // Held across the test and the send, so run() cannot clear the pointer and tear the pipeline
    // down in between.
    std::lock_guard lock(mutex);
    if (pipeline) gst_element_send_event(pipeline, gst_event_new_eos());
  }

  void run();
  void listen(GstElement* pipeline, GstElement* recogniser);
};

// Builds, starts and listens on the worker thread. An early return has already posted its Error,
// and the thread's body adds End after run() returns, so End is not posted here.
void Session::State::run() {
  if (!recogniser_installed()) return fail(Failure::LanguageNotSupported);
  Pipeline p;
  GError* error = nullptr;
  // The parser can return a partial pipeline together with an error; p owns it by then and
  // releases it on the way out.
  p.pipeline = gst_parse_launch((options.source + kToRecogniser).c_str(), &error);
  if (error) {
    g_error_free(error);
    return fail(Failure::AudioCapture);
  }
  p.recogniser = gst_bin_get_by_name(GST_BIN(p.pipeline), "asr");
  // The model paths are set before the change to PLAYING, because the recogniser needs them when
  // it starts. The list of properties must end with a null.
  g_object_set(p.recogniser, "hmm", options.model.acoustic.c_str(), "lm",
               options.model.language_model.c_str(), "dict", options.model.dictionary.c_str(),
               nullptr);
  if (gst_element_set_state(p.pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
    return fail(error_on(p.pipeline, p.recogniser, kPoll).value_or(Failure::AudioCapture));
  {
    std::lock_guard lock(mutex);
    pipeline = p.pipeline;
  }
  // A stop() that came before the pointer was published found no pipeline to end. It set its flag
  // first, so either it sees the pointer or this test sees the flag.
  if (stop_requested) end_stream();
  // A live source is capturing once the pipeline has reached playing.
  gst_element_get_state(p.pipeline, nullptr, nullptr, GST_SECOND);
  post({Event::Kind::AudioStart, {}, false, {}});
  listen(p.pipeline, p.recogniser);
  // Clears the pointer before p is destroyed. The lock is declared after p, so it is released
  // before the teardown begins.
  std::lock_guard lock(mutex);
  pipeline = nullptr;
}

// Each round checks for an abort, waits at most kPoll for a message, then handles it. The
// pipeline's own threads do the decoding; this loop only reads results until an error, the end of
// the stream, an abort, the no-speech limit or a final text ends it.
void Session::State::listen(GstElement* source, GstElement* recogniser) {
  GstBus* bus = gst_element_get_bus(source);
  const auto started = std::chrono::steady_clock::now();
  bool heard = false;
  std::string pending;  // the utterance heard so far, not yet final
  auto types =
      static_cast<GstMessageType>(GST_MESSAGE_ELEMENT | GST_MESSAGE_ERROR | GST_MESSAGE_EOS);
  for (bool done = false; !done;) {
    // Tested before the next message is taken, so pending text is dropped without becoming a
    // Result.
    if (aborted) {
      fail(Failure::Aborted);
      break;
    }
    GstMessage* message = gst_bus_timed_pop_filtered(
        bus, std::chrono::duration_cast<std::chrono::nanoseconds>(kPoll).count(), types);
    if (!message) {
      // Looked at only when a poll brought no message. Once a non-empty hypothesis has come, or a
      // stop was asked for, the limit no longer applies.
      if (!heard && !stop_requested &&
          std::chrono::steady_clock::now() - started > options.no_speech_after) {
        fail(Failure::NoSpeech);
        done = true;
      }
      continue;
    }
    switch (GST_MESSAGE_TYPE(message)) {
      case GST_MESSAGE_ELEMENT: {
        const GstStructure* s = gst_message_get_structure(message);
        if (GST_MESSAGE_SRC(message) != GST_OBJECT(recogniser) ||
            !gst_structure_has_name(s, kRecogniser))
          break;
        // The string belongs to the message, so it is copied into text before the message is
        // released.
        const char* hypothesis = gst_structure_get_string(s, "hypothesis");
        gboolean final = FALSE;
        gst_structure_get_boolean(s, "final", &final);
        std::string text = hypothesis ? hypothesis : "";
        if (text.empty()) break;  // noise that decoded to nothing
        heard = true;
        if (final) {
          pending.clear();
          result(std::move(text), true);
          done = !options.continuous;
        } else if (text != pending) {
          // Only a changed hypothesis is passed on: "hello", "hello", "hello world" gives two
          // Results, not three.
          pending = text;
          result(std::move(text), false);
        }
        break;
      }
      case GST_MESSAGE_ERROR:
        fail(failure_of(message, recogniser));
        done = true;
        break;
      // A stop with nothing heard posts no error, only End; a recording that runs out with nothing
      // heard reports "no-speech". If the last utterance was already final, pending is empty and
      // nothing is repeated.
      case GST_MESSAGE_EOS:
        // Stopped mid-utterance: what was heard is its final text.
        if (!pending.empty())
          result(std::move(pending), true);
        else if (!heard && !stop_requested)
          fail(Failure::NoSpeech);
        done = true;
        break;
      default:
        break;
    }
    gst_message_unref(message);
  }
  gst_object_unref(bus);
}

Session::Session(Options options, OnEvent on_event)
    : state_(std::make_shared<State>(std::move(options), std::move(on_event))) {
  // The thread holds its own reference to the State, so it does not depend on the Session's
  // members.
  thread_ = std::thread([state = state_] {
    state->run();
    // Set before End is posted, so a handler of End already sees finished() as true.
    state->finished = true;
    state->post({Event::Kind::End, {}, false, {}});
  });
}

// The flag is read only inside listen(), so the join can also wait for a model that is still
// loading.
Session::~Session() {
  abort();
  thread_.join();
}

void Session::stop() {
  // The exchange makes a second call do nothing, so stop() sends its end of stream once. The flag
  // must be set before end_stream() for the check in run() to work.
  if (state_->stop_requested.exchange(true)) return;
  state_->end_stream();
}

void Session::abort() { state_->aborted = true; }

bool Session::finished() const { return state_->finished; }

void probe(std::string source, std::function<void(std::optional<Failure>)> done) {
  // Taken here rather than in the thread, which would find its own default instead of the
  // caller's. The thread inherits this reference and drops it after posting.
  GMainContext* context = g_main_context_ref_thread_default();
  std::thread([source = std::move(source), done = std::move(done), context] {
    // Stands as the answer when GStreamer cannot start or the source description does not parse.
    std::optional<Failure> failure = Failure::AudioCapture;
    if (gstreamer_ready()) {
      // Scoped to this block, so the source is closed again before done is posted.
      Pipeline p;
      GError* error = nullptr;
      p.pipeline = gst_parse_launch((source + " ! fakesink").c_str(), &error);
      if (error)
        g_error_free(error);
      else if (gst_element_set_state(p.pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
        failure = error_on(p.pipeline, nullptr, kPoll).value_or(Failure::AudioCapture);
      else
        // A source that opened may still fail on its first read.
        failure = error_on(p.pipeline, nullptr, std::chrono::milliseconds(300));
    }
    post_to(context, [done, failure] { done(failure); });
    g_main_context_unref(context);
  }).detach();
}

}  // namespace talmeris::native::dictation
