// The statements of the database service core (members, profiles, the photon ledger), in one
// place beside migrations/0002_core.sql. Table reads build theirs from the allow-list
// (tables.cpp); features keep theirs at the top of their actions file.
#pragma once
#include <string_view>

namespace talmeris::gateway_sql {

inline constexpr std::string_view kActiveSession = R"sql(
SELECT user_id, MIN(expire_at, abandon_at) FROM signin_sessions WHERE id = ? AND status = 'active'
)sql";
inline constexpr std::string_view kMemberForProfile = R"sql(
SELECT email, first_name, last_name, image_url FROM signin_users WHERE id = ?
)sql";
inline constexpr std::string_view kProfileOfMember = R"sql(
SELECT id FROM profiles WHERE clerk_user_id = ?
)sql";
inline constexpr std::string_view kInsertProfile = R"sql(
INSERT INTO profiles (id, clerk_user_id, email, full_name, avatar_url, is_admin, created_at,
                      updated_at)
VALUES (?, ?, ?, ?, ?, 0, ?, ?)
)sql";
inline constexpr std::string_view kPhotonTotal = R"sql(
SELECT COALESCE(SUM(amount), 0) FROM photon_ledger WHERE user_id = ?
)sql";
inline constexpr std::string_view kPhotonsEarnedOn = R"sql(
SELECT COALESCE(SUM(amount), 0) FROM photon_ledger
WHERE user_id = ? AND practice_day = ? AND amount > 0
)sql";
inline constexpr std::string_view kAwardedOn = R"sql(
SELECT COUNT(*) FROM photon_ledger WHERE user_id = ? AND practice_day = ? AND reason = ?
)sql";
inline constexpr std::string_view kAwardPhotons = R"sql(
INSERT INTO photon_ledger (user_id, amount, reason, practice_day, created_at)
VALUES (?, ?, ?, ?, ?)
)sql";

}  // namespace talmeris::gateway_sql
