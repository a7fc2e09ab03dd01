// Checks the steps of sign-ins and sign-ups share: an attempt owned by the caller's client, an
// e-mail code, a new password, an address. Each refuses with signin_fail().
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/db.h"

namespace talmeris {

// The attempt row (`query`: id and client id) of the caller's client; resource_not_found else.
json owned_attempt(Db& db, std::string_view query, const std::string& id,
                   const std::optional<std::string>& client);

// Checks `code` against an attempt row whose status column is `status_col`, for the address
// `email`. A wrong code is counted on the attempt through `count_wrong(attempts, exhausted)` and
// on the address, both kept although the answer is an error. Past the address's wrong codes in
// the window every code is refused unchecked, the right one too.
void check_code(Db& db, const json& row, const std::string& id, const std::string& email,
                const std::string& code, const char* status_col, int64_t now,
                const std::function<void(int64_t attempts, bool exhausted)>& count_wrong);

// A new code for `email`, counted on the address; too_many_requests past the codes a window
// allows, however many attempts asked for them.
std::string issue_code(Db& db, const std::string& email, int64_t now);

void check_new_password(const std::string& password, bool breached);

// The normalised address, or form_param_format_invalid on `param`.
std::string checked_email(const std::string& raw, const char* param);

}  // namespace talmeris
