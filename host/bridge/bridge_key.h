// The per-run bridge key: 16 bytes from the operating system's entropy source, as Z85
// (20 characters). Only the injected bridge script and the router ever hold it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace talmeris::bridge {

inline constexpr std::size_t kBridgeKeyBytes = 16;
inline constexpr std::size_t kBridgeKeyChars = 20;

// Fills the buffer completely or reports why it could not.
using EntropySource = std::function<bool(std::span<std::uint8_t>, std::string& error)>;

// getrandom(2), retried on EINTR and short reads.
bool os_entropy(std::span<std::uint8_t> out, std::string& error);

// nullopt (with the reason in error) when the entropy source fails.
std::optional<std::string> generate_bridge_key(const EntropySource& source, std::string& error);

// Comparison whose time does not depend on where the strings differ.
bool keys_equal(std::string_view a, std::string_view b);

}  // namespace talmeris::bridge
