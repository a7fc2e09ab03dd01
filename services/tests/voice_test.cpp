// The Mirror's voice over loopback: the MP3 decodes to the length its marks give, the part
// count follows the page's split, samples need no token, and the rolling ledger refuses a full
// day or month and frees a use 24 h after it was spent.
#include "../actions/voice.h"

#include <lame/lame.h>

#include <string>
#include <vector>

#include "../actions/voice_speech.h"
#include "core/util.h"
#include "support.h"

namespace talmeris::test {
namespace {

constexpr int64_t kHour = 3'600'000;

struct Decoded {
  size_t samples = 0;
  int rate = 0;
  double peak = 0;
};

Decoded decode_mp3(const std::string& mp3) {
  Decoded d;
  hip_t hip = hip_decode_init();
  std::vector<short> left(1 << 16), right(1 << 16);
  std::string data = mp3;
  // Feed in pieces and drain: hip_decode_headers answers one frame's samples per call.
  size_t at = 0;
  while (true) {
    size_t n = at < data.size() ? std::min<size_t>(4096, data.size() - at) : 0;
    mp3data_struct info{};
    int got = hip_decode1_headers(hip, reinterpret_cast<unsigned char*>(data.data() + at), n,
                                  left.data(), right.data(), &info);
    at += n;
    if (info.header_parsed) d.rate = info.samplerate;
    if (got < 0) break;
    for (int i = 0; i < got; ++i) d.peak = std::max(d.peak, std::abs(double(left[size_t(i)])));
    d.samples += static_cast<size_t>(got);
    if (got == 0 && n == 0) break;
  }
  hip_decode_exit(hip);
  return d;
}

std::vector<double> mark_times(const std::string& header) {
  std::vector<double> times;
  int64_t sum = 0;
  size_t start = 0;
  while (start <= header.size()) {
    size_t dot = header.find('.', start);
    sum += std::stoll(header.substr(start, dot - start), nullptr, 36);
    times.push_back(double(sum) / 100);
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return times;
}

std::u16string repeat(const std::u16string& s, size_t times) {
  std::u16string out;
  while (times--) out += s;
  return out;
}

TEST(VoiceSplit, FollowsThePagesParts) {
  std::u16string sentence = u"Respira y observa lo que sientes hoy. ";  // 38 units
  std::u16string para500 = repeat(u"abcd ", 100).substr(0, 499) + u".";
  struct Case {
    std::u16string text;
    size_t parts;
  } cases[] = {
      {std::u16string(650, u'a'), 1},
      {para500 + u"\n\n" + para500 + u"\n\n" + para500, 3},
      {repeat(sentence, 30), 2},      // 1,140 units in one paragraph: cut between sentences
      {repeat(u"palabra ", 200), 3},  // no sentence end: cut at spaces
  };
  for (const auto& c : cases) {
    auto parts = voice::split_parts(c.text);
    EXPECT_EQ(parts.size(), c.parts) << voice::to_utf8(c.text).substr(0, 40);
    for (const auto& p : parts) EXPECT_LE(p.size(), voice::kPartMax);
  }
  auto three = voice::split_parts(repeat(sentence, 30));
  EXPECT_EQ(three[0].substr(0, 10), u"Respira y ");
  EXPECT_EQ(three[1].substr(0, 10), u"Respira y ");
}

TEST(VoiceTags, BecomeSpacesOfTheSameLength) {
  EXPECT_EQ(voice::blank_voice_tags(u"Hola [Happy] amigo [nota]"), u"Hola         amigo [nota]");
}

class Voice : public MemberTest {
 protected:
  Response voz(const json& body) {
    return http.request("POST", server.db_url() + "/functions/v1/espejo-voz", key_headers(),
                        body.dump());
  }
  void spend(int64_t units, int64_t at_ms) {
    server.on_server([&](App& app) {
      app.db().exec("INSERT INTO voz_usos (user_id, units, at) VALUES (?, ?, ?)", ana.user_id,
                    units, at_ms);
    });
  }
  std::optional<json> limit_at(int64_t now) {
    std::optional<json> out;
    server.on_server([&](App& app) { out = voice::voice_limit(app.db(), ana.user_id, now); });
    return out;
  }
};

TEST_F(Voice, APartDecodesAndItsMarksSpanTheAudio) {
  std::string para = "The Mirror listens to what you carry today and answers with care. ";
  std::string text;
  for (int p = 0; p < 3; ++p) {
    if (p) text += "\n\n";
    for (int i = 0; i < 7; ++i) text += para;
  }
  Response r = voz({{"token", token},
                    {"text", text},
                    {"part", 1},
                    {"lang", "en"},
                    {"marcas", true},
                    {"voice_id", "owen"}});
  ASSERT_EQ(r.status, 200) << r.body.substr(0, 300);
  EXPECT_EQ(r.header("content-type"), "audio/mpeg");
  EXPECT_EQ(r.header("x-hcy-partes"), "3");
  EXPECT_EQ(r.header("x-hcy-marca-cada"), "20");
  for (const char* h : {"x-hcy-partes", "x-hcy-marcas", "x-hcy-marca-cada"})
    EXPECT_NE(r.header("access-control-expose-headers").find(h), std::string::npos) << h;

  Decoded audio = decode_mp3(r.body);
  ASSERT_EQ(audio.rate, 22050);
  double seconds = double(audio.samples) / audio.rate;
  EXPECT_GT(audio.peak, 3000);  // speech, not silence
  // One part of 7 sentences: some 20 s of speech.
  EXPECT_GT(seconds, 10);
  EXPECT_LT(seconds, 40);

  auto marks = mark_times(r.header("x-hcy-marcas"));
  size_t part_len = para.size() * 7 - 1;  // trimmed
  EXPECT_EQ(marks.size(), part_len / 20 + 1);
  for (size_t i = 1; i < marks.size(); ++i) EXPECT_LE(marks[i - 1], marks[i]);
  EXPECT_EQ(marks.front(), 0);
  // The last mark is near the end of the speech (the encoder pads a frame or two).
  EXPECT_NEAR(marks.back(), seconds, 0.5 + 20.0 / 15);
  // Half the text is spoken about half way through.
  EXPECT_NEAR(marks[marks.size() / 2] / marks.back(), 0.5, 0.1);
}

TEST_F(Voice, ASampleNeedsNoToken) {
  Response r = voz({{"modo", "muestra"}, {"voice_id", "vexa"}, {"lang", "es"}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.header("content-type"), "audio/mpeg");
  EXPECT_GT(decode_mp3(r.body).samples, 22050u);
}

TEST_F(Voice, RefusalsSayWhy) {
  std::string long_text(20001, 'a');
  struct Case {
    json body;
    int status;
    const char* error;
  } cases[] = {
      {{{"text", "Hola"}}, 401, "missing_token"},
      {{{"token", token}, {"text", "Hola"}, {"part", 1}}, 400, "invalid_part"},
      {{{"token", token}, {"text", "Hola"}, {"part", "0"}}, 400, "invalid_part"},
      {{{"token", token}, {"text", " \n "}}, 400, "empty_text"},
      {{{"token", token}, {"text", long_text}}, 413, "text_too_long"},
  };
  for (const auto& c : cases) {
    Response r = voz(c.body);
    EXPECT_EQ(r.status, c.status) << c.error << " " << r.body;
    EXPECT_EQ(r.json_body()["error"], c.error);
  }
}

TEST_F(Voice, AFullDayIsRefusedUntilItsFirstUseIsADayOld) {
  int64_t t0 = now_ms() - 2 * kHour;
  for (int i = 0; i < 600; ++i) spend(1, t0 + i * 1000);
  // The page's card reads the window.
  Response r = voz({{"token", token}, {"text", "Hola"}});
  EXPECT_EQ(r.status, 429);
  EXPECT_EQ(r.json_body()["error"], "rate_limited");
  EXPECT_EQ(r.json_body()["scope"], "member");
  EXPECT_EQ(r.json_body()["window_hours"], 24);

  EXPECT_TRUE(limit_at(t0 + 24 * kHour - 1));
  EXPECT_FALSE(limit_at(t0 + 24 * kHour));  // the first use has left the window
  server.on_server(
      [&](App& app) { voice::record_voice_use(app.db(), ana.user_id, 100, t0 + 24 * kHour); });
  EXPECT_TRUE(limit_at(t0 + 24 * kHour));  // and the new one fills it again
}

TEST_F(Voice, AFullMonthIsRefusedWithItsWindow) {
  int64_t now = now_ms();
  for (int day = 1; day <= 25; ++day) spend(200, now - day * 24 * kHour - kHour);
  auto refusal = limit_at(now);
  ASSERT_TRUE(refusal);
  EXPECT_EQ((*refusal)["window_hours"], 720);
  EXPECT_FALSE(limit_at(now + 6 * 24 * kHour));  // the oldest days have left the window
  // Administrators have ten hours a day and no monthly limit.
  server.on_server([&](App& app) {
    app.db().exec(
        "INSERT INTO profiles (id, clerk_user_id, is_admin, created_at, updated_at) "
        "VALUES ('p_ana', ?, 1, 0, 0)",
        ana.user_id);
  });
  EXPECT_FALSE(limit_at(now));
}

TEST_F(Voice, ASpokenPartIsCountedInUnitsOfSixSeconds) {
  Response r = voz({{"token", token}, {"text", "Respira. Estoy aquí contigo."}, {"lang", "es"}});
  ASSERT_EQ(r.status, 200) << r.body;
  int64_t units = 0;
  server.on_server([&](App& app) {
    units = app.db()
                .scalar_int("SELECT SUM(units) FROM voz_usos WHERE user_id = ?", ana.user_id)
                .value_or(0);
  });
  EXPECT_EQ(units, 1);
}

}  // namespace
}  // namespace talmeris::test
