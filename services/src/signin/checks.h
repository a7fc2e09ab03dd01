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

// Checks `code` against an attempt row whose status column is `status_col`. A wrong code is
// counted through `count_wrong(attempts, exhausted)` and kept although the answer is an error.
void check_code(const json& row, const std::string& id, const std::string& code,
                const char* status_col, int64_t now,
                const std::function<void(int64_t attempts, bool exhausted)>& count_wrong);

void check_new_password(const std::string& password, bool breached);

// The normalised address, or form_param_format_invalid on `param`.
std::string checked_email(const std::string& raw, const char* param);

}  // namespace talmeris
