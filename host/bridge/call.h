// A native call as the page sends it: the JSON text {"key", "op", "args"}.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "base/result.h"

namespace talmeris::bridge {

struct Call {
  std::string key;        // the run's bridge key, as the page sent it
  std::string service;    // "window" in "window.set_fullscreen"
  std::string operation;  // "set_fullscreen"
  nlohmann::json args;    // always an object
  std::string op() const { return service + "." + operation; }
};

// Larger calls are refused before parsing (an HTTP body travels as Base64 inside one).
inline constexpr std::size_t kMaxCallBytes = 64u << 20;
// Deeper nesting is refused before parsing, so a hostile call cannot exhaust the stack.
inline constexpr int kMaxCallDepth = 32;

Result<Call> parse_call(std::string_view text);

}  // namespace talmeris::bridge
