// ISO 8601 text of instants: round trips and the forms clients send.
#include "core/iso_time.h"

#include <gtest/gtest.h>

namespace talmeris {
namespace {

TEST(IsoTime, TextRoundTripsAndAcceptsTheUsualForms) {
  EXPECT_EQ(iso_from_ms(0), "1970-01-01T00:00:00.000Z");
  EXPECT_EQ(iso_from_ms(1'716'206'400'123), "2024-05-20T12:00:00.123Z");
  // Times before 1970 round down: -1 is the last millisecond of 1969, not a negative fraction of
  // the first second of 1970.
  EXPECT_EQ(iso_from_ms(-1), "1969-12-31T23:59:59.999Z");
  // After zero come a leap day in a century year, 2000-02-29, another in 2024, and the last
  // millisecond of 2099.
  for (int64_t ms : {int64_t{0}, int64_t{951'782'400'000}, int64_t{1'709'208'000'000},
                     int64_t{4'102'444'799'999}})
    EXPECT_EQ(ms_from_iso(iso_from_ms(ms)), ms) << ms;

  // Noon UTC is written in several ways: 07:00 at -05:00 and 14:00 at +0200 are both 12:00.
  // Without a zone the time is taken as UTC, and a date alone means midnight, 43,200,000 ms
  // earlier. Impossible dates, hour 24 and trailing text give no value.
  struct Case {
    const char* text;
    std::optional<int64_t> ms;
  } cases[] = {
      {"2024-05-20T12:00:00.123Z", 1'716'206'400'123},
      {"2024-05-20T12:00:00Z", 1'716'206'400'000},
      {"2024-05-20T12:00Z", 1'716'206'400'000},
      {"2024-05-20 12:00:00", 1'716'206'400'000},
      {"2024-05-20T07:00:00-05:00", 1'716'206'400'000},
      {"2024-05-20T14:00:00+0200", 1'716'206'400'000},
      {"2024-05-20", 1'716'163'200'000},
      {"2024-02-29T00:00:00Z", 1'709'164'800'000},
      {"2023-02-29T00:00:00Z", std::nullopt},
      {"2024-13-01T00:00:00Z", std::nullopt},
      {"2024-05-20T24:00:00Z", std::nullopt},
      {"2024-05-20T12:00:00Zjunk", std::nullopt},
      {"20-05-2024", std::nullopt},
      {"", std::nullopt},
      {"ayer", std::nullopt},
  };
  for (auto& c : cases) EXPECT_EQ(ms_from_iso(c.text), c.ms) << c.text;
}

}  // namespace
}  // namespace talmeris
