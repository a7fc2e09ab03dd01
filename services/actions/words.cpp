/*
 * Casefolds a text, turns it to ASCII and lists its runs of letters and digits in order, repeats
 * kept.
 */
#include "words.h"

#include <glib.h>

namespace talmeris {

std::vector<std::string> plain_words(const std::string& text) {
  std::vector<std::string> out;
  gchar* folded = g_utf8_casefold(text.c_str(), -1);
  gchar* plain = g_str_to_ascii(folded, "C");
  std::string word;
  for (const char* p = plain;; ++p) {
    if (*p && g_ascii_isalnum(*p)) {
      word += *p;
    } else {
      if (!word.empty()) out.push_back(word);
      word.clear();
      // The closing NUL ends a word too, so the last one is pushed before the loop stops.
      if (!*p) break;
    }
  }
  g_free(plain);
  g_free(folded);
  return out;
}

}  // namespace talmeris
