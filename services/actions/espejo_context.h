// Mirror living context: the member's three context switches and the one snapshot of their own
// data that the Mirror reads before it answers (the `context` mode of `oraculo-chat` shows it to
// the member; the local responder and a configured model endpoint are handed its `block`).
#pragma once
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/db.h"

namespace talmeris::espejo {

using json = nlohmann::json;

enum class Lang { Es, En };
// "en" is English; anything else is the program's first language, Spanish.
Lang lang_of(const json& value);

// A member who never chose reads the defaults.
struct ContextPrefs {
  bool master = true;
  bool dreams = false;
  bool memoria = true;
};
ContextPrefs read_prefs(Db& db, const std::string& user_id);

struct Snapshot {
  bool enabled = false;  // false when the member turned the living context off
  json context;          // what the member's view shows
  std::string block;     // the exact text handed to the responder, in the member's language
};
// Reads only `user_id`'s own rows; call inside a transaction.
Snapshot build_snapshot(Db& db, const std::string& user_id, int64_t now_ms, Lang lang);

// The block of a snapshot's context, one line per section.
std::string block_text(const json& context, Lang lang);

// A pillar's name (`fisico`, …, `propio`) in the member's language; the key itself when unknown.
std::string pillar_label(const std::string& key, Lang lang);

// Whitespace runs to one space, trimmed, at most `max` characters (the last being `tail` when
// cut); nullopt when `text` is not UTF-8.
std::optional<std::string> collapsed(const std::string& text, long max, std::string_view tail = {});

// Whole calendar months (UTC) from `from_ms` to `now_ms`, never negative.
int64_t whole_months(int64_t from_ms, int64_t now_ms);

}  // namespace talmeris::espejo
