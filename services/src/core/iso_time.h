// ISO 8601 text for instants held as milliseconds since 1970 (UTC).
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace talmeris {

// 1900-01-01T00:00:00Z: no date a member gives (a habit's start, a reading) lies before it.
constexpr int64_t kEarliestDateMs = -2'208'988'800'000;

// "2025-05-20T12:00:00.000Z"
std::string iso_from_ms(int64_t ms);
// ISO 8601 date-time: "YYYY-MM-DD[(T| )HH:MM[:SS[.fff]]][Z|±HH[:]MM]"; no offset means UTC.
std::optional<int64_t> ms_from_iso(std::string_view text);

}  // namespace talmeris
