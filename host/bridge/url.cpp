/*
 * Splits an address into scheme, host and port for the scope checks, and gives no result at all
 * when a part breaks the rules. parse_url works from left to right: forbidden characters, scheme,
 * then, only after "//", the authority with its optional port and host. Path, query and fragment
 * are not returned. Scheme and host come out in lower case, so callers can compare them directly.
 */
#include "bridge/url.h"

#include <cctype>
#include <string>

namespace talmeris::bridge {
namespace {

// tolower is undefined for negative values, which a plain char can hold, hence the cast.
char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

bool valid_host(std::string_view host) {
  if (host.empty() || host.size() > 253) return false;
  if (host.front() == '[') {  // IPv6 literal
    // The shortest literal accepted is "[::]", four characters long.
    if (host.back() != ']' || host.size() < 4) return false;
    for (char c : host.substr(1, host.size() - 2))
      if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.') return false;
    return true;
  }
  for (char c : host)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '.') return false;
  return host.front() != '.' && host.front() != '-';
}

}  // namespace

std::optional<Url> parse_url(std::string_view text) {
  if (text.empty() || text.size() > 8192) return std::nullopt;
  for (char c : text) {
    auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7f || c == '\\') return std::nullopt;
  }
  auto colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  Url url;
  for (char c : text.substr(0, colon)) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
      return std::nullopt;
    url.scheme += lower(c);
  }
  if (!std::isalpha(static_cast<unsigned char>(url.scheme.front()))) return std::nullopt;
  std::string_view rest = text.substr(colon + 1);
  if (!rest.starts_with("//")) return url;  // mailto:, tel: and the like
  url.has_authority = true;
  rest.remove_prefix(2);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (authority.find('@') != std::string_view::npos) return std::nullopt;
  std::string_view host = authority;
  auto port_colon = authority.rfind(':');
  // A colon inside an IPv6 literal is not a port separator. In "[::1]" a ']' follows the last
  // colon, so there is no port; in "[::1]:8443" none does, and the port is 8443.
  if (port_colon != std::string_view::npos &&
      authority.find(']', port_colon) == std::string_view::npos) {
    host = authority.substr(0, port_colon);
    std::string_view port = authority.substr(port_colon + 1);
    if (port.empty() || port.size() > 5) return std::nullopt;
    for (char c : port)
      if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    url.port = std::string(port);
  }
  if (!valid_host(host)) return std::nullopt;
  for (char c : host) url.host += lower(c);
  return url;
}

bool same_origin(std::string_view a, std::string_view b) {
  auto x = parse_url(a), y = parse_url(b);
  if (!x || !y || !x->has_authority || !y->has_authority) return false;
  auto port = [](const Url& u) {
    if (!u.port.empty()) return std::stoi(u.port);  // at most five digits
    return u.scheme == "https" ? 443 : u.scheme == "http" ? 80 : -1;
  };
  return x->scheme == y->scheme && x->host == y->host && port(*x) == port(*y);
}

}  // namespace talmeris::bridge
