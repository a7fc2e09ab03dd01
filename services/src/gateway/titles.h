// The title a member gives a thing (a streak counter, a day task): trimmed, 1 to `max_chars`
// characters, refused with the codes the page shows (`title_required`, `title_too_long`).
#pragma once
#include <glib.h>

#include <string>

#include "core/util.h"
#include "gateway/registry.h"

namespace talmeris {

inline std::string valid_title(const json& p, size_t max_chars, const char* key = "p_title") {
  // Generous byte cap so an oversized body is a parameter error, not a stored string.
  std::string raw = params::text(p, key, 4 * max_chars + 64, true);
  if (!g_utf8_validate(raw.data(), static_cast<gssize>(raw.size()), nullptr))
    bad_params(std::string(key) + " must be UTF-8 text");
  std::string title = trim(raw);
  if (title.empty()) refuse("title_required");
  if (static_cast<size_t>(g_utf8_strlen(title.data(), static_cast<gssize>(title.size()))) >
      max_chars)
    refuse("title_too_long", {{"max", max_chars}});
  return title;
}

}  // namespace talmeris
