// Small shared helpers: time, random identifiers and codes, base64url, hashing.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct _GSource;

namespace talmeris {

int64_t now_ms();

// "user_" + 27 random base62 characters; unguessable, URL-safe.
std::string random_id(std::string_view prefix);
// Random bytes as base64url, for secrets handed to clients (tickets, states).
std::string random_token(size_t bytes = 32);
// A decimal code of `digits` digits with a uniform distribution.
std::string random_digits(int digits);

std::string base64url_encode(std::string_view bytes);
std::optional<std::string> base64url_decode(std::string_view text);

// BLAKE2b-256 of `data`, hex; used to store bearer secrets without keeping them.
std::string hash_hex(std::string_view data, std::string_view key = {});
bool constant_time_equal(std::string_view a, std::string_view b);

// Calendar date (YYYY-MM-DD) of the practice day: America/Cancun, UTC where unknown.
std::string practice_day(int64_t ms);

// Lower-cased, trimmed e-mail; validity per the sign-in form's rule plus length limits.
std::string normalize_email(std::string_view raw);
bool email_looks_valid(std::string_view email);

std::string trim(std::string_view s);

// Timers on the thread-default main context (the services may run on a context of their own,
// as in the tests). The returned source is owned by the caller: pass it to cancel_source().
::_GSource* schedule_every(unsigned interval_ms, int (*fn)(void*), void* data);
void run_when_idle(int (*fn)(void*), void* data);
void cancel_source(::_GSource*& source);
bool starts_with(std::string_view s, std::string_view prefix);

}  // namespace talmeris
