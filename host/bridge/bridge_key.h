// The per-run bridge key: 16 bytes from the operating system's entropy source, as Z85
// (20 characters). Only the injected bridge script and the router ever hold it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "base/result.h"

namespace talmeris::bridge {

inline constexpr std::size_t kBridgeKeyBytes = 16;
inline constexpr std::size_t kBridgeKeyChars = 20;

// Fills the buffer completely or fails with the reason.
using EntropySource = std::function<Result<void>(std::span<std::uint8_t>)>;

// getrandom(2), retried on EINTR and short reads.
Result<void> os_entropy(std::span<std::uint8_t> out);

// Fails with the entropy source's reason.
Result<std::string> generate_bridge_key(const EntropySource& source);

// Comparison whose time does not depend on where the strings differ.
bool keys_equal(std::string_view a, std::string_view b);

}  // namespace talmeris::bridge
