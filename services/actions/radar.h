// Radar: the rules shared by its actions and their tests.
#pragma once
#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talmeris::radar {

struct PillarInfo {
  const char* id;         // fisico …
  const char* probe_key;  // FISICO …
  const char* field;      // hardware_fisico …
};
inline constexpr std::array<PillarInfo, 6> kPillars = {{
    {"fisico", "FISICO", "hardware_fisico"},
    {"mental", "MENTAL", "procesador_mental"},
    {"emocional", "EMOCIONAL", "motor_emocional"},
    {"financiero", "FINANCIERO", "gravedad_financiera"},
    {"vector", "VECTOR", "vector_expansion"},
    {"orbita", "ORBITA", "orbita_relacional"},
}};

constexpr int64_t kHistoryMax = 500;    // rows one history read may ask for
constexpr int64_t kQuestionsMax = 200;  // answers kept in one probe's progress
// After a sealed cycle the Radar rests this long before another cycle can be sealed.
constexpr int64_t kCooldownMs = int64_t{7} * 24 * 3600 * 1000;
// The sealed-cycle notice is sent right after the sealing save; later it is not that cycle's.
constexpr int64_t kNoticeWindowMs = int64_t{30} * 60 * 1000;

// The scanned list of a save: an array (or JSON text holding one) of pillar ids, answered in
// pillar order and once each. Anything that is not such a list is nullopt.
std::optional<std::vector<std::string>> parse_scanned(const nlohmann::json& value);

bool is_probe_key(std::string_view key);

}  // namespace talmeris::radar
