// Semantic versions (major.minor.patch, optional pre-release, build metadata ignored).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talmeris::update {

struct Version {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre_release;  // empty: a release

  static std::optional<Version> parse(std::string_view text);
  std::string text() const;
};

// <0, 0, >0 in semantic-version precedence.
int compare(const Version& a, const Version& b);

}  // namespace talmeris::update
