// Z85 (the ZeroMQ Base-85 text encoding): every 4 bytes become 5 printable characters.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace talmeris::bridge {

// Encodes data whose length is a multiple of 4; nullopt otherwise.
std::optional<std::string> z85_encode(std::span<const std::uint8_t> data);

}  // namespace talmeris::bridge
