// A strict reader for the addresses that pass through a scope check. It accepts less than
// a browser would: anything it cannot read unambiguously (user info, backslashes, spaces,
// escapes in the host) is refused, so the address checked is the address used.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace talmeris::bridge {

struct Url {
  std::string scheme;  // lower case, without ':'
  std::string host;    // lower case; empty for mailto: and tel:
  std::string port;    // digits, empty when absent
  bool has_authority = false;
};

std::optional<Url> parse_url(std::string_view text);

// Same scheme, host and port (a missing port is the scheme's default); false when either
// address cannot be read.
bool same_origin(std::string_view a, std::string_view b);

}  // namespace talmeris::bridge
