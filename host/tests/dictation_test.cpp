// The host's recogniser on real speech: espeak-ng says a known English phrase into a WAV file
// and the session decodes it with Debian's English model. The phrase and voice are ones the
// general model hears reliably from a synthetic voice ("hello world", espeak-ng's en-us+m1 at
// 160 words a minute): longer phrases come back misheard (espeak's formant voice is far from
// the recorded speech the model learned), and members need the open vocabulary, so the
// program keeps it rather than a grammar fitted to what the tests say.
#include "native/dictation.h"

#include <espeak-ng/speak_lib.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <vector>

#include "config/app_config.h"
#include "native/speech_service.h"

namespace talmeris::native::dictation {
namespace {
namespace fs = std::filesystem;

std::vector<short> samples;

int collect(short* wav, int count, espeak_EVENT*) {
  if (wav) samples.insert(samples.end(), wav, wav + count);
  return 0;
}

void write_wav(const fs::path& path, const std::vector<short>& pcm, int rate) {
  auto u32 = [](std::ofstream& out, std::uint32_t v) { out.write(reinterpret_cast<char*>(&v), 4); };
  auto u16 = [](std::ofstream& out, std::uint16_t v) { out.write(reinterpret_cast<char*>(&v), 2); };
  std::ofstream out(path, std::ios::binary);
  const auto bytes = static_cast<std::uint32_t>(pcm.size() * 2);
  out.write("RIFF", 4);
  u32(out, 36 + bytes);
  out.write("WAVEfmt ", 8);
  u32(out, 16);
  u16(out, 1);  // PCM
  u16(out, 1);  // mono
  u32(out, static_cast<std::uint32_t>(rate));
  u32(out, static_cast<std::uint32_t>(rate * 2));
  u16(out, 2);
  u16(out, 16);
  out.write("data", 4);
  u32(out, bytes);
  out.write(reinterpret_cast<const char*>(pcm.data()), bytes);
}

// A second of silence around each phrase, as a speaker pauses before and after.
void speak_to_wav(const fs::path& path, std::initializer_list<const char*> phrases) {
  static const int rate =
      espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, espeakINITIALIZE_DONT_EXIT);
  ASSERT_GT(rate, 0);
  espeak_SetSynthCallback(collect);
  ASSERT_EQ(espeak_SetVoiceByName("en-us+m1"), EE_OK);
  espeak_SetParameter(espeakRATE, 160, 0);
  samples.clear();
  for (const char* text : phrases) {
    samples.insert(samples.end(), static_cast<std::size_t>(rate), 0);
    ASSERT_EQ(espeak_Synth(text, std::strlen(text) + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8,
                           nullptr, nullptr),
              EE_OK);
    ASSERT_EQ(espeak_Synchronize(), EE_OK);
    samples.insert(samples.end(), static_cast<std::size_t>(rate), 0);
  }
  write_wav(path, samples, rate);
}

struct Dictation : ::testing::Test {
  const std::string models = config::build_app_config().speech_models;
  fs::path dir = fs::temp_directory_path() / ("dictation-test-" + std::to_string(::getpid()));
  void SetUp() override { fs::create_directories(dir); }
  void TearDown() override { fs::remove_all(dir); }

  // Every event of one session, End last.
  std::vector<Event> run(std::string source, bool continuous = false,
                         void (*then)(Session&) = nullptr) {
    Options options;
    options.model = *find_model(models, "en-US");
    options.source = std::move(source);
    options.continuous = continuous;
    std::vector<Event> events;
    bool ended = false;
    Session session(std::move(options), [&](const Event& e) {
      events.push_back(e);
      ended = e.kind == Event::Kind::End;
    });
    if (then) then(session);
    while (!ended) g_main_context_iteration(nullptr, TRUE);
    return events;
  }

  static std::string recording(const fs::path& wav) {
    return "filesrc location=\"" + wav.string() + "\" ! wavparse";
  }
};

std::vector<std::string> errors(const std::vector<Event>& events) {
  std::vector<std::string> codes;
  for (const auto& e : events)
    if (e.kind == Event::Kind::Error) codes.emplace_back(code(e.failure));
  return codes;
}

// The phrase twice with a pause between: the pause ends the first utterance. A single-shot
// session ends there; a continuous one hears the second too.
TEST_F(Dictation, HearsEachUtteranceAsItGoesThenItsFinalText) {
  speak_to_wav(dir / "phrases.wav", {"hello world", "hello world"});
  for (bool continuous : {false, true}) {
    auto events = run(recording(dir / "phrases.wav"), continuous);
    EXPECT_EQ(errors(events), std::vector<std::string>{});
    ASSERT_EQ(events.back().kind, Event::Kind::End);
    std::vector<std::string> finals;
    for (const auto& e : events)
      if (e.kind == Event::Kind::Result && e.final) finals.push_back(e.transcript);
    EXPECT_EQ(finals, std::vector<std::string>(continuous ? 2 : 1, "hello world")) << continuous;
    // Capture starts, then partial hypotheses come while the phrase is being said.
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[0].kind, Event::Kind::AudioStart);
    EXPECT_EQ(events[1].kind, Event::Kind::Result);
    EXPECT_FALSE(events[1].final);
  }
}

TEST_F(Dictation, FailuresAreErrorEventsThenTheEnd) {
  write_wav(dir / "silence.wav", std::vector<short>(22050 * 2, 0), 22050);
  speak_to_wav(dir / "phrase.wav", {"hello world"});
  struct Case {
    const char* what;
    std::string source;
    void (*then)(Session&);
    const char* error;
  } cases[] = {
      {"silence", recording(dir / "silence.wav"), nullptr, "no-speech"},
      {"no device", recording(dir / "missing.wav"), nullptr, "audio-capture"},
      {"aborted", recording(dir / "phrase.wav"), [](Session& s) { s.abort(); }, "aborted"},
  };
  for (const auto& c : cases) {
    auto events = run(c.source, false, c.then);
    EXPECT_EQ(errors(events), std::vector<std::string>{c.error}) << c.what;
    EXPECT_EQ(events.back().kind, Event::Kind::End) << c.what;
    for (const auto& e : events) EXPECT_FALSE(e.kind == Event::Kind::Result && e.final) << c.what;
  }
}

TEST_F(Dictation, OffersOnlyLanguagesWithACompleteModel) {
  // en-us is Debian's model; "es" lacks its acoustic model, as a half-removed install would.
  fs::path folder = dir / "models";
  fs::create_directories(folder / "es");
  fs::create_directory_symlink(fs::path(models) / "en-us", folder / "en-us");
  std::ofstream(folder / "es" / "es.dict") << "hola h o l a\n";
  std::ofstream(folder / "es" / "es.lm.bin") << "";

  EXPECT_EQ(languages(folder.string()), std::vector<std::string>{"en-us"});
  for (const char* tag : {"en-US", "en", "EN_us", "en-GB"})
    EXPECT_EQ(find_model(folder.string(), tag)->language, "en-us") << tag;
  for (const char* tag : {"es-MX", "es", "", "../en-us", "."})
    EXPECT_FALSE(find_model(folder.string(), tag)) << tag;
  EXPECT_EQ(languages((dir / "nowhere").string()), std::vector<std::string>{});
}

// The page's side: one session at a time (a start aborts the one before), each event named
// by its session; a language without a model is refused.
TEST_F(Dictation, TheServiceRunsOneSessionAtATime) {
  speak_to_wav(dir / "phrase.wav", {"hello world"});
  std::vector<nlohmann::json> events;
  SpeechService speech(
      models, [&](std::string_view, const nlohmann::json& e) { events.push_back(e); },
      recording(dir / "phrase.wav"));
  auto call = [&](const char* op, nlohmann::json args) {
    std::optional<bridge::Reply> reply;
    speech.call(op, args, [&](bridge::Reply r) { reply = std::move(r); });
    while (!reply) g_main_context_iteration(nullptr, TRUE);
    return *reply;
  };

  auto refused = call("start", {{"lang", "es-MX"}});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message, "language-not-supported");
  EXPECT_EQ(call("languages", {}).value(), nlohmann::json::array({"en-us"}));

  EXPECT_EQ(call("start", {{"lang", "en-US"}}).value(), nlohmann::json({{"session", 1}}));
  EXPECT_EQ(call("start", {{"lang", "en-US"}}).value(), nlohmann::json({{"session", 2}}));
  auto ends = [&] {
    return std::count_if(events.begin(), events.end(),
                         [](const auto& e) { return e["type"] == "end"; });
  };
  while (ends() < 2) g_main_context_iteration(nullptr, TRUE);

  std::map<int, std::vector<std::string>> seen;  // session -> its events, results as their text
  for (const auto& e : events) {
    std::string type = e["type"];
    if (type == "audiostart" || (type == "result" && !e["final"])) continue;
    seen[e["session"]].push_back(type == "result" ? e["transcript"].get<std::string>()
                                                  : e.value("error", type));
  }
  EXPECT_EQ(seen[1], (std::vector<std::string>{"aborted", "end"}));
  EXPECT_EQ(seen[2], (std::vector<std::string>{"hello world", "end"}));
}

}  // namespace
}  // namespace talmeris::native::dictation
