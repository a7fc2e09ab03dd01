// Dictation fidelity: 100 × (1 − word edits / original words), floor 0, one decimal.
#pragma once
#include <string>

namespace talmeris::dictation {
double fidelity(const std::string& original, const std::string& dictated);
}  // namespace talmeris::dictation
