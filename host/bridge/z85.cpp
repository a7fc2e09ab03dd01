/*
 * Turns each group of 4 bytes into a 32-bit number and writes it as five base-85 digits; empty
 * data gives empty text.
 */
#include "bridge/z85.h"

namespace talmeris::bridge {
namespace {
// A character's position is its digit value, so the order must not change.
constexpr char kAlphabet[] =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
}

std::optional<std::string> z85_encode(std::span<const std::uint8_t> data) {
  if (data.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(data.size() / 4 * 5);
  for (std::size_t i = 0; i < data.size(); i += 4) {
    // The first byte is the most significant. Each is widened to 32 bits before the shift.
    std::uint32_t value = (std::uint32_t{data[i]} << 24) | (std::uint32_t{data[i + 1]} << 16) |
                          (std::uint32_t{data[i + 2]} << 8) | std::uint32_t{data[i + 3]};
    char group[5];
    // Division yields the lowest digit first, so the group is filled from the back: the bytes 0,
    // 0, 0, 86 give "00011". Five digits are enough because 85^5 exceeds 2^32.
    for (int k = 4; k >= 0; --k) {
      group[k] = kAlphabet[value % 85];
      value /= 85;
    }
    out.append(group, 5);
  }
  return out;
}

}  // namespace talmeris::bridge
