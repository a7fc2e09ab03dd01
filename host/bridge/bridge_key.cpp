/*
 * Draws random bytes, encodes them as the bridge key and compares keys; an entropy failure is
 * passed on as an error, with no substitute key.
 */
#include "bridge/bridge_key.h"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "bridge/z85.h"

namespace talmeris::bridge {

Result<void> os_entropy(std::span<std::uint8_t> out) {
  std::size_t filled = 0;
  while (filled < out.size()) {
    ssize_t got = getrandom(out.data() + filled, out.size() - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return Error{std::string("getrandom failed: ") + std::strerror(errno)};
    }
    // A short read only advances filled: after 10 of 16 bytes the next call asks for 6.
    filled += static_cast<std::size_t>(got);
  }
  return {};
}

Result<std::string> generate_bridge_key(const EntropySource& source) {
  std::array<std::uint8_t, kBridgeKeyBytes> bytes{};
  if (auto filled = source(bytes); !filled) return filled.error();
  auto key = z85_encode(bytes);
  std::memset(bytes.data(), 0, bytes.size());
  // Z85 writes five characters for every four bytes, so 16 bytes give 20.
  if (!key || key->size() != kBridgeKeyChars) return Error{"could not encode the bridge key"};
  return std::move(*key);
}

bool keys_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  // Differences are gathered with OR and judged after the loop, which has no early exit.
  for (std::size_t i = 0; i < a.size(); ++i)
    diff |= static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(b[i]);
  return diff == 0;
}

}  // namespace talmeris::bridge
