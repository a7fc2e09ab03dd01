/*
 * Checks the parts that need no server: how versions are parsed and ordered, and how a manifest's
 * text becomes an offer, an error or neither. The tables pair an input with the expected sign or
 * with a fragment of the error text. Manifests are plain strings here, so nothing is fetched and
 * no signature is verified.
 */
#include <gtest/gtest.h>

#include "update/manifest.h"
#include "update/version.h"

namespace talmeris::update {
namespace {

// `sign` is 1 when a is newer, 0 when both rank equal, -1 when a is older.
struct Order {
  const char* a;
  const char* b;
  int sign;
};

TEST(VersionTest, PrecedenceFollowsSemanticVersioning) {
  // Numbers compare as numbers, so 1.1.10 is above 1.1.9 and beta.2 below beta.11. A pre-release
  // ranks below its release, build data does not count, and a leading v is accepted.
  const Order cases[] = {
      {"1.1.50", "1.1.49", 1},   {"1.1.49", "1.1.49", 0},       {"1.1.48", "1.1.49", -1},
      {"1.2.0", "1.1.99", 1},    {"2.0.0", "1.99.99", 1},       {"1.1.10", "1.1.9", 1},
      {"1.1.50-rc.1", "1.1.50", -1}, {"1.1.50-rc.1", "1.1.49", 1}, {"1.0.0-alpha", "1.0.0-alpha.1", -1},
      {"1.0.0-alpha.1", "1.0.0-alpha.beta", -1}, {"1.0.0-beta.2", "1.0.0-beta.11", -1},
      {"1.1.49+build.7", "1.1.49", 0}, {"v1.1.50", "1.1.49", 1},
  };
  for (const auto& c : cases) {
    auto a = Version::parse(c.a), b = Version::parse(c.b);
    ASSERT_TRUE(a && b) << c.a << " / " << c.b;
    int got = compare(*a, *b);
    // Reduces the result to its sign, so compare may return any magnitude: 5 gives 1 - 0 = 1.
    EXPECT_EQ((got > 0) - (got < 0), c.sign) << c.a << " vs " << c.b;
  }
}

TEST(VersionTest, MalformedVersionsAreRefused) {
  // Covers missing parts, a leading zero (01), and empty text after a dash, a dot or a plus.
  for (const char* bad : {"", "1", "1.1", "1.1.", "1.01.2", "1.1.x", "1.1.1-", "1.1.1-a..b", "a.b.c", "1.1.1+"})
    EXPECT_FALSE(Version::parse(bad)) << bad;
}

// Fills in a manifest that is acceptable by default, so a test varies just the part it is about.
std::string manifest(const std::string& version, const std::string& platform = "linux-x86_64",
                     const std::string& url = "https://localhost:8443/escritorio/Talmeris.tar.gz") {
  return R"({"version":")" + version + R"(","notes":"Mejoras","pub_date":"2025-12-01T10:00:00Z","platforms":{")" +
         platform + R"(":{"signature":"c2ln","url":")" + url + R"("}}})";
}

TEST(ManifestTest, OnlyANewerVersionIsOffered) {
  auto equal = evaluate_manifest(manifest("1.1.49"), "1.1.49", "linux-x86_64");
  // Being up to date gives neither an offer nor an error; callers must test both.
  EXPECT_TRUE(equal.error.empty()) << equal.error;
  EXPECT_FALSE(equal.offer);
  EXPECT_FALSE(evaluate_manifest(manifest("1.1.48"), "1.1.49", "linux-x86_64").offer);

  auto newer = evaluate_manifest(manifest("1.1.50"), "1.1.49", "linux-x86_64");
  ASSERT_TRUE(newer.offer) << newer.error;
  EXPECT_EQ(newer.offer->version, "1.1.50");
  EXPECT_EQ(newer.offer->notes, "Mejoras");
  EXPECT_EQ(newer.offer->date, "2025-12-01T10:00:00Z");
  EXPECT_EQ(newer.offer->signature, "c2ln");
}

TEST(ManifestTest, UnusableManifestsAreErrors) {
  struct Case {
    std::string json;
    const char* says;
  };
  // Apart from the first three, these offer the newer 1.1.50, so being up to date cannot hide the
  // defect.
  const Case cases[] = {
      {"not json", "not JSON"},
      {R"({"notes":"x"})", "no version"},
      {R"({"version":"one"})", "semantic"},
      {manifest("1.1.50", "darwin-aarch64"), "nothing for linux-x86_64"},
      {manifest("1.1.50", "linux-x86_64", "http://localhost/x.tar.gz"), "https"},
      {R"({"version":"1.1.50","pub_date":"yesterday","platforms":{"linux-x86_64":{"signature":"c2ln","url":"https://h/a"}}})",
       "RFC 3339"},
      {R"({"version":"1.1.50","platforms":{"linux-x86_64":{"url":"https://h/a"}}})", "no signature"},
  };
  for (const auto& c : cases) {
    auto result = evaluate_manifest(c.json, "1.1.49", "linux-x86_64");
    EXPECT_FALSE(result.offer) << c.json;
    EXPECT_NE(result.error.find(c.says), std::string::npos) << c.json << " -> " << result.error;
  }
}

TEST(ManifestTest, Rfc3339Times) {
  for (const char* ok : {"2025-12-01T10:00:00Z", "2025-12-01T10:00:00.123Z", "2025-12-01T10:00:00+01:00"})
    EXPECT_TRUE(looks_like_rfc3339(ok)) << ok;
  // Seconds and a zone are both required; a fraction of a second is optional.
  for (const char* bad : {"2025-12-01", "2025-12-01T10:00Z", "2025-12-01T10:00:00", "01/12/2025 10:00:00Z"})
    EXPECT_FALSE(looks_like_rfc3339(bad)) << bad;
}

}  // namespace
}  // namespace talmeris::update
