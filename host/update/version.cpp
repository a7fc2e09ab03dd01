/*
 * Turns version text into a Version, writes it back and ranks two of them. parse() cuts from the
 * outside in: blanks and a leading v, the build part, the pre-release, and what remains must be
 * exactly three numbers. compare() relies on what parse() lets through, above all numeric
 * identifiers without leading zeros, so a Version filled in by hand must keep to that.
 */
#include "update/version.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace talmeris::update {
namespace {

bool all_digits(std::string_view s) {
  // The lambda takes unsigned char because std::isdigit is undefined for negative char values.
  return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

// "0" passes but "01" does not; a value beyond 64 bits makes from_chars report an error, so it is
// refused rather than wrapped.
std::optional<std::uint64_t> number(std::string_view s) {
  if (!all_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

bool identifier_chars(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isalnum(c) || c == '-'; });
}

}  // namespace

std::optional<Version> Version::parse(std::string_view text) {
  // Manifests are written by hand now and then: a leading "v" and blanks are tolerated.
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  if (!text.empty() && (text.front() == 'v' || text.front() == 'V')) text.remove_prefix(1);
  // Cut before the dash search, since build text may hold a '-': "1.2.3+a-b" has no pre-release.
  if (auto plus = text.find('+'); plus != std::string_view::npos) {
    std::string_view build = text.substr(plus + 1);
    for (std::string_view rest = build;;) {
      auto dot = rest.find('.');
      if (!identifier_chars(rest.substr(0, dot))) return std::nullopt;
      if (dot == std::string_view::npos) break;
      rest.remove_prefix(dot + 1);
    }
    text = text.substr(0, plus);
  }
  std::string_view pre;
  if (auto dash = text.find('-'); dash != std::string_view::npos) {
    pre = text.substr(dash + 1);
    text = text.substr(0, dash);
    if (pre.empty()) return std::nullopt;
  }
  Version v;
  std::uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
  for (int i = 0; i < 3; ++i) {
    auto dot = text.find('.');
    if ((i < 2) == (dot == std::string_view::npos)) return std::nullopt;
    auto n = number(text.substr(0, dot));
    if (!n) return std::nullopt;
    *parts[i] = *n;
    text = i < 2 ? text.substr(dot + 1) : std::string_view();
  }
  while (!pre.empty()) {
    auto dot = pre.find('.');
    std::string_view id = pre.substr(0, dot);
    if (!identifier_chars(id) || (all_digits(id) && id.size() > 1 && id[0] == '0')) return std::nullopt;
    v.pre_release.emplace_back(id);
    if (dot == std::string_view::npos) break;
    pre.remove_prefix(dot + 1);
    // A trailing dot, as in "1.0.0-a.", would otherwise end the loop as if valid.
    if (pre.empty()) return std::nullopt;
  }
  return v;
}

std::string Version::text() const {
  std::string out = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  for (std::size_t i = 0; i < pre_release.size(); ++i) out += (i == 0 ? "-" : ".") + pre_release[i];
  return out;
}

int compare(const Version& a, const Version& b) {
  auto three_way = [](auto x, auto y) { return x < y ? -1 : x > y ? 1 : 0; };
  if (int c = three_way(a.major, b.major)) return c;
  if (int c = three_way(a.minor, b.minor)) return c;
  if (int c = three_way(a.patch, b.patch)) return c;
  // A release ranks above its pre-releases.
  if (a.pre_release.empty() || b.pre_release.empty())
    return three_way(a.pre_release.empty() ? 1 : 0, b.pre_release.empty() ? 1 : 0);
  for (std::size_t i = 0; i < std::min(a.pre_release.size(), b.pre_release.size()); ++i) {
    const auto &x = a.pre_release[i], &y = b.pre_release[i];
    bool xn = all_digits(x), yn = all_digits(y);
    int c = 0;
    // Compared as text because identifiers may exceed 64 bits; without leading zeros the longer
    // one is larger, so "9" ranks below "10".
    if (xn && yn) c = x.size() != y.size() ? three_way(x.size(), y.size()) : three_way(x.compare(y), 0);
    else if (xn != yn) c = xn ? -1 : 1;  // numeric identifiers rank lower
    else c = three_way(x.compare(y), 0);
    if (c) return c;
  }
  // With all shared identifiers equal, the longer list wins: "alpha" ranks below "alpha.1".
  return three_way(a.pre_release.size(), b.pre_release.size());
}

}  // namespace talmeris::update
