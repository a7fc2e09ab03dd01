// Checks shared by the sign-in and sign-up steps.
#include "signin/checks.h"

#include <glib.h>

#include "core/util.h"
#include "signin/errors.h"
#include "signin/queries.h"
#include "signin/signin_service.h"

namespace talmeris {

// Refuses a step by throwing through signin_fail(), so a normal return means the check passed.
// Code limits rest on events kept per address: issue_code() adds "sent", check_code() adds
// "wrong", and in_window() counts one kind over a sliding window, so starting a new attempt does
// not reset them. An attempt that is absent and one that belongs to another client give the same
// resource_not_found.
json owned_attempt(Db& db, std::string_view query, const std::string& id,
                   const std::optional<std::string>& client) {
  if (!client) signin_fail("resource_not_found");
  auto row = db.one(query, id, *client);
  if (!row) signin_fail("resource_not_found");
  return *row;
}

namespace {
// Events of `kind` for the address within the window: how many, and when the window frees one.
struct WindowCount {
  int64_t count;
  int64_t frees_in_ms;
};
WindowCount in_window(Db& db, const std::string& email, const char* kind, int64_t now) {
  auto st = db.prepare(signin_sql::kRecentCodeEvents);
  st.bind_all(email, kind, now - SigninService::kCodeWindowMs);
  st.step();
  int64_t count = st.i64(0);
  // With no events there is no time in column 1 to count from, so the wait is 0.
  return {count, count ? st.i64(1) + SigninService::kCodeWindowMs - now : 0};
}
}  // namespace

std::string issue_code(Db& db, const std::string& email, int64_t now) {
  WindowCount sent = in_window(db, email, "sent", now);
  // Refused before the insert, so a refused request does not use up the window. The wait is
  // rounded up to whole seconds: 1500 ms gives 2.
  if (sent.count >= SigninService::kCodesPerWindow)
    signin_fail("too_many_requests", {{"retry_after_seconds", (sent.frees_in_ms + 999) / 1000}});
  db.exec(signin_sql::kInsertCodeEvent, email, "sent", now);
  return random_digits(6);
}

void check_code(Db& db, const json& row, const std::string& id, const std::string& email,
                const std::string& code, const char* status_col, int64_t now,
                const std::function<void(int64_t attempts, bool exhausted)>& count_wrong) {
  if (!row["code_hash"].is_string()) signin_fail("verification_missing");
  std::string status = row[status_col].is_string() ? row[status_col].get<std::string>() : "";
  int64_t wrong_left =
      SigninService::kWrongCodesPerWindow - in_window(db, email, "wrong", now).count;
  // The limits come before expiry and before the comparison, so an exhausted attempt reports
  // verification_failed even if it has also expired.
  if (status == "failed" || row["code_attempts"].get<int64_t>() >= SigninService::kCodeAttempts ||
      wrong_left <= 0)
    signin_fail("verification_failed", {{"param_name", "code"}});
  if (row["code_expires_at"].get<int64_t>() <= now)
    signin_fail("verification_expired", {{"param_name", "code"}});
  // The attempt id goes into the hash, so code_hash must have been made with the same id.
  if (!constant_time_equal(hash_hex(trim(code), id), row["code_hash"].get<std::string>())) {
    int64_t attempts = row["code_attempts"].get<int64_t>() + 1;
    db.exec(signin_sql::kInsertCodeEvent, email, "wrong", now);
    // The count was read before the insert above, so it is lowered by hand to match.
    --wrong_left;
    count_wrong(attempts, attempts >= SigninService::kCodeAttempts || wrong_left <= 0);
    // The final true keeps the event and the attempt's count although this throws; rolled back,
    // wrong codes would cost nothing. The lower limit is reported: 2 tries left on the attempt and
    // 1 on the address give 1.
    signin_fail(
        "form_code_incorrect",
        {{"param_name", "code"},
         {"remaining_attempts", std::min(SigninService::kCodeAttempts - attempts, wrong_left)}},
        "", true);
  }
  db.exec(signin_sql::kClearWrongCodes, email);
}

void check_new_password(const std::string& password, bool breached) {
  // Counted in characters (UTF-8 code points), limited in bytes.
  size_t chars = g_utf8_validate(password.data(), password.size(), nullptr)
                     ? g_utf8_strlen(password.data(), password.size())
                     : password.size();
  // Eight ñ are 16 bytes but 8 characters and pass; 100 four-byte emoji are 400 bytes and fail the
  // next check. Text that is not valid UTF-8 is counted in bytes.
  if (chars < 8) signin_fail("form_password_length_too_short", {{"param_name", "password"}});
  if (password.size() > 256)
    signin_fail("form_password_length_too_long", {{"param_name", "password"}});
  if (breached) signin_fail("form_password_pwned", {{"param_name", "password"}});
}

std::string checked_email(const std::string& raw, const char* param) {
  std::string email = normalize_email(raw);
  if (!email_looks_valid(email))
    signin_fail("form_param_format_invalid", {{"param_name", param}},
                "Enter a valid email address.");
  return email;
}

}  // namespace talmeris
