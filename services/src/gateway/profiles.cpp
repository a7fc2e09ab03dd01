/*
 * Finds or creates member profiles and keeps the photon ledger. Totals are summed from ledger rows
 * on each read, so there is no stored balance to keep in step.
 */
#include "gateway/profiles.h"

#include "core/util.h"
#include "gateway/queries.h"
#include "gateway/registry.h"

namespace talmeris {

// Looks for the profile first, so repeated calls return the same id and copy the sign-in data only
// once.
std::string ensure_profile_for(Db& db, const std::string& user_id, int64_t now_ms) {
  if (auto p = db.one(gateway_sql::kProfileOfMember, user_id)) return (*p)["id"].get<std::string>();
  auto user = db.one(gateway_sql::kMemberForProfile, user_id);
  if (!user) fail(404, "not_found", "no such member");
  std::string first =
      (*user)["first_name"].is_string() ? (*user)["first_name"].get<std::string>() : "";
  std::string last =
      (*user)["last_name"].is_string() ? (*user)["last_name"].get<std::string>() : "";
  // Trimming covers a missing half: "" and "Ruiz" give " Ruiz", stored as "Ruiz". With both
  // missing the name is stored as NULL.
  std::string full = trim(first + " " + last);
  std::string id = random_id("prof_");
  db.exec(gateway_sql::kInsertProfile, id, user_id, (*user)["email"].get<std::string>(),
          full.empty() ? std::optional<std::string>() : std::optional<std::string>(full),
          (*user)["image_url"].get<std::string>(), now_ms, now_ms);
  return id;
}

int64_t photon_total(Db& db, const std::string& user_id) {
  return db.scalar_int(gateway_sql::kPhotonTotal, user_id).value_or(0);
}

// Sums positive amounts only, so spending does not lower the day's figure: awards of 10 and 5 and
// a spend of 8 give 15.
int64_t photon_today(Db& db, const std::string& user_id, const std::string& day) {
  return db.scalar_int(gateway_sql::kPhotonsEarnedOn, user_id, day).value_or(0);
}

bool awarded_on(Db& db, const std::string& user_id, const std::string& day,
                std::string_view reason) {
  return db.scalar_int(gateway_sql::kAwardedOn, user_id, day, reason).value_or(0) > 0;
}

// The row's day is derived from now_ms by practice_day(), so days passed to photon_today() and
// awarded_on() must have that same form to match.
int64_t award_photons(Db& db, const std::string& user_id, int64_t amount, const std::string& reason,
                      int64_t now_ms) {
  db.exec(gateway_sql::kAwardPhotons, user_id, amount, reason, practice_day(now_ms), now_ms);
  return photon_total(db, user_id);
}

}  // namespace talmeris
