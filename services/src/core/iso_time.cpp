// ISO 8601 text for instants held as milliseconds since 1970 (UTC).
#include "iso_time.h"

#include <cctype>
#include <cstdio>

namespace talmeris {

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
  // Counts years from March, so a leap day is the last day of its year and cannot shift the months
  // before it: 2024-02-29 falls in shifted year 2023.
  y -= m <= 2;
  // Subtracting 399 first makes the division round down for negative years, since C++ rounds
  // toward zero: year -1 gives era -1, which keeps yoe within 0 to 399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // March becomes month 0 and February month 11. The -3 wraps in unsigned arithmetic and the sum
  // wraps back, so April 1 gives (153 * 1 + 2) / 5 = day 31.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// Inverse of days_from_civil, with the same March-based year. For z = 0 the era is 4, yoe 369 and
// doy 306, hence mp 10: January 1, and the final (m <= 2) turns 1969 into 1970.
void civil_from_days(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y = static_cast<int64_t>(yoe) + era * 400 + (m <= 2);
}

bool digits(std::string_view s, size_t at, size_t n, int& out) {
  // Must precede the reads below. On failure out keeps its old value.
  if (at + n > s.size()) return false;
  int v = 0;
  for (size_t i = at; i < at + n; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
    v = v * 10 + (s[i] - '0');
  }
  out = v;
  return true;
}

// Needs m within 1 to 12, as it indexes the table.
unsigned month_days(int64_t y, unsigned m) {
  static const unsigned len[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return m == 2 && leap ? 29 : len[m - 1];
}

}  // namespace

std::string iso_from_ms(int64_t ms) {
  // Rounds down so that rest is never negative: -1 ms gives day -1 and rest 86399999, printed as
  // 1969-12-31T23:59:59.999Z.
  int64_t days = ms >= 0 ? ms / 86400000 : -((-ms + 86399999) / 86400000);
  int64_t rest = ms - days * 86400000;
  int64_t y;
  unsigned m, d;
  civil_from_days(days, y, m, d);
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02lld:%02lld:%02lld.%03lldZ",
                static_cast<long long>(y), m, d, static_cast<long long>(rest / 3600000),
                static_cast<long long>(rest / 60000 % 60), static_cast<long long>(rest / 1000 % 60),
                static_cast<long long>(rest % 1000));
  return buf;
}

std::optional<int64_t> ms_from_iso(std::string_view s) {
  int year, mon, day, hour = 0, min = 0, sec = 0, milli = 0;
  // The length test stands before s[4] and s[7] are read.
  if (s.size() > 40 || !digits(s, 0, 4, year) || s.size() < 10 || s[4] != '-' ||
      !digits(s, 5, 2, mon) || s[7] != '-' || !digits(s, 8, 2, day))
    return std::nullopt;
  size_t i = 10;
  if (i < s.size() && (s[i] == 'T' || s[i] == 't' || s[i] == ' ')) {
    if (!digits(s, i + 1, 2, hour) || i + 3 >= s.size() || s[i + 3] != ':' ||
        !digits(s, i + 4, 2, min))
      return std::nullopt;
    i += 6;
    if (i < s.size() && s[i] == ':') {
      if (!digits(s, i + 1, 2, sec)) return std::nullopt;
      i += 3;
      if (i < s.size() && (s[i] == '.' || s[i] == ',')) {
        size_t start = ++i;
        // The fourth digit meets a scale of 0, so finer fractions are cut, not rounded: ".5" gives
        // 500 and ".1239" gives 123.
        int scale = 100;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
          milli += (s[i] - '0') * scale;
          scale /= 10;
          ++i;
        }
        if (i == start) return std::nullopt;
      }
    }
  }
  int64_t offset_min = 0;
  if (i < s.size()) {
    if ((s[i] == 'Z' || s[i] == 'z') && i + 1 == s.size()) {
      ++i;
    } else if (s[i] == '+' || s[i] == '-') {
      int oh, om;
      size_t after = i + 3;
      if (!digits(s, i + 1, 2, oh)) return std::nullopt;
      if (after < s.size() && s[after] == ':') ++after;
      if (!digits(s, after, 2, om) || after + 2 != s.size() || oh > 23 || om > 59)
        return std::nullopt;
      // Minutes ahead of UTC, subtracted at the end: 12:00+02:00 becomes 10:00 UTC.
      offset_min = (s[i] == '-' ? -1 : 1) * (oh * 60 + om);
      i = s.size();
    } else {
      return std::nullopt;
    }
  }
  if (i != s.size()) return std::nullopt;
  // The month is tested before month_days uses it. A leap second written as 60 is refused.
  if (mon < 1 || mon > 12 || day < 1 || static_cast<unsigned>(day) > month_days(year, mon) ||
      hour > 23 || min > 59 || sec > 59)
    return std::nullopt;
  int64_t days = days_from_civil(year, static_cast<unsigned>(mon), static_cast<unsigned>(day));
  return ((days * 24 + hour) * 60 + min - offset_min) * 60000 + sec * 1000LL + milli;
}

}  // namespace talmeris
