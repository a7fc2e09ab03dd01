// Service log on stderr: one line per event with a bracketed tag. Never give it secrets.
#pragma once
#include <string_view>

namespace talmeris {
void log_line(std::string_view tag, std::string_view text);
}
