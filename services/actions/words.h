// The words of a text as plain lower-case ASCII (accents folded, punctuation dropped), for
// comparing dictations and seeding pictures.
#pragma once
#include <string>
#include <vector>

namespace talmeris {
std::vector<std::string> plain_words(const std::string& text);
}  // namespace talmeris
