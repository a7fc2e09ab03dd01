// The voice's rolling ledger: what each member has heard, in units of 6 s of audio.
#pragma once
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "core/db.h"

namespace talmeris::voice {

constexpr int64_t kUnitMs = 6000;
constexpr int64_t kDayUnits = 600;        // an hour a day
constexpr int64_t kAdminDayUnits = 6000;  // ten hours a day for administrators
constexpr int64_t kMonthUnits = 5000;     // about eight hours in 30 days (members only)
constexpr int kDayHours = 24, kMonthHours = 720;

// The refusal {error: "rate_limited", scope: "member", window_hours} for a member whose
// rolling window is full at `now_ms`; nullopt while they may still listen.
std::optional<nlohmann::json> voice_limit(Db& db, const std::string& user_id, int64_t now_ms);
// Records `duration_ms` of audio heard now (at least one unit).
void record_voice_use(Db& db, const std::string& user_id, int64_t duration_ms, int64_t now_ms);

}  // namespace talmeris::voice
