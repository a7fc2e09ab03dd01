// Dictation over loopback: the fidelity formula on a table of texts, and the speed records
// a member saves and reads with their own session token.
#include "../actions/dictation.h"

#include "support.h"

namespace talmeris::test {
namespace {

// Checks the dictation score both by calling the function directly and through its HTTP endpoint,
// and checks that the speed records a member saves come back summarised. The record procedures
// take the session token as a Bearer header, while the fidelity endpoint takes it inside the JSON
// body.
TEST(DictationFidelity, CountsWordEditsAgainstTheOriginal) {
  struct Case {
    const char* original;
    const char* dictated;
    double fidelity;
  } cases[] = {
      {"Respira hondo y suelta.", "respira hondo y suelta", 100},
      {"Respira hondo y suelta.", "Respira hondo suelta", 75},       // one word missing
      {"Respira hondo y suelta.", "Respira fondo y suelta ya", 50},  // one changed, one added
      {"Él está aquí", "el esta aqui", 100},                         // accents and case
      {"Uno dos tres", "cuatro cinco seis siete ocho nueve", 0},     // floor
      {"Uno dos tres", "uno dos", 66.7},
      {"", "algo", 0},
  };
  // Edits are charged against the original's word count: one of four gives 75, two of four give
  // 50, and six edits on three words stop at 0. The comparison allows almost no tolerance, so two
  // words of three must come back rounded to 66.7. An empty original scores 0.
  for (const auto& c : cases)
    EXPECT_DOUBLE_EQ(dictation::fidelity(c.original, c.dictated), c.fidelity) << c.dictated;
}

class Dictation : public MemberTest {
 protected:
  Response procedure(const std::string& name, const json& body) {
    return http.request("POST", server.db_url() + "/rest/v1/rpc/" + name,
                        {{"apikey", TestServer::kAnonKey}, {"Authorization", "Bearer " + token}},
                        body.dump());
  }
};

TEST_F(Dictation, RecordsKeepTheBestSpeedAndTheLatestAttempts) {
  // With no attempts the best speed is null and not 0, so it cannot be taken for a real record.
  json none = procedure("get_dictado_records", {{"p_clerk_user_id", ana.user_id}}).json_body();
  EXPECT_EQ(
      none,
      json({{"ok", true}, {"mejor_ppm", nullptr}, {"intentos", 0}, {"ultimas", json::array()}}));

  // The highest speed is neither first nor last, so the best (140) and the newest (118) can only
  // match if each is picked by its own rule.
  for (double ppm : {92.5, 140.0, 118.0}) {
    Response r = procedure("save_dictado_record", {{"p_clerk_user_id", ana.user_id},
                                                   {"p_ppm", ppm},
                                                   {"p_palabras", 60},
                                                   {"p_segundos", 30},
                                                   {"p_fidelidad", 97.5}});
    ASSERT_EQ(r.status, 200) << r.body;
  }
  json got = procedure("get_dictado_records", {{"p_clerk_user_id", ana.user_id}}).json_body();
  EXPECT_EQ(got["mejor_ppm"], 140.0);
  EXPECT_EQ(got["intentos"], 3);
  ASSERT_EQ(got["ultimas"].size(), 3u);
  // The list runs newest first, so index 0 is the last speed saved.
  EXPECT_EQ(got["ultimas"][0]["ppm"], 118.0);
  EXPECT_EQ(got["ultimas"][0]["fidelidad"], 97.5);

  // The refusal arrives as an HTTP status, so the whole Response is kept instead of only its JSON.
  Response bad = procedure(
      "save_dictado_record",
      {{"p_clerk_user_id", ana.user_id}, {"p_ppm", -1}, {"p_palabras", 1}, {"p_segundos", 1}});
  EXPECT_EQ(bad.status, 400);
}

TEST_F(Dictation, FidelityNeedsASession) {
  auto call = [&](const json& body) {
    return http.request("POST", server.db_url() + "/functions/v1/dictado-fidelidad", key_headers(),
                        body.dump());
  };
  Response ok = call({{"token", token}, {"original", "Hola mundo"}, {"dictado", "hola mundo"}});
  ASSERT_EQ(ok.status, 200) << ok.body;
  EXPECT_EQ(ok.json_body(), json({{"fidelidad", 100.0}}));
  EXPECT_EQ(call({{"original", "Hola"}, {"dictado", "hola"}}).status, 401);
}

}  // namespace
}  // namespace talmeris::test
