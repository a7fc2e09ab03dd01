// ISO 8601 text for instants held as milliseconds since 1970 (UTC).
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace talmeris {

// "2025-05-20T12:00:00.000Z"
std::string iso_from_ms(int64_t ms);
// ISO 8601 date-time: "YYYY-MM-DD[(T| )HH:MM[:SS[.fff]]][Z|±HH[:]MM]"; no offset means UTC.
std::optional<int64_t> ms_from_iso(std::string_view text);

}  // namespace talmeris
