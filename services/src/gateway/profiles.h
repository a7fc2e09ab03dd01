// Member profiles of the database service (one per sign-in user) and the photon ledger,
// the shared record of rewards that several features grant and read.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/db.h"

namespace talmeris {

// The profile id of a sign-in user, creating the profile from the sign-in record when
// missing. Throws ServiceError 404 when the user does not exist.
std::string ensure_profile_for(Db& db, const std::string& user_id, int64_t now_ms);

int64_t photon_total(Db& db, const std::string& user_id);
int64_t photon_today(Db& db, const std::string& user_id, const std::string& practice_day);
// Whether the ledger already holds an award for `reason` on that practice day (a once-a-day bonus).
bool awarded_on(Db& db, const std::string& user_id, const std::string& practice_day,
                std::string_view reason);
// Appends to the ledger; amount may be negative (spending). Returns the new total.
int64_t award_photons(Db& db, const std::string& user_id, int64_t amount, const std::string& reason,
                      int64_t now_ms);

}  // namespace talmeris
