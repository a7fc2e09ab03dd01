// The permission set of the main window and the address scopes of the operations that
// take an address. Every native call passes check_call before it reaches a service.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "bridge/call.h"

namespace talmeris::bridge {

// Where a call came from, as the window shell reports it.
struct CallOrigin {
  std::string window_label;  // label of the window whose page sent the call
  std::string page_uri;      // the address of the page committed in the window
};

struct Policy {
  std::string key;                        // the run's bridge key
  std::string window_label = "main";      // the only window allowed to call
  std::vector<std::string> page_origins;  // "talmeris://localhost" (+ the dev server in dev builds)
  std::map<std::string, std::set<std::string>, std::less<>> granted;  // service -> operations
  std::vector<std::string> opener_sites;                              // "host" or "host:port"
  std::vector<std::string> notice_source_sites;  // the medical notice's sources, same form
};

// The "scope" argument of opener.open_url that the medical notice's source links send.
inline constexpr std::string_view kSourcesScope = "sources";

// The operations the main window may call.
std::map<std::string, std::set<std::string>, std::less<>> main_window_grants();

// True when page_uri is one of the origins followed by "/" (or the origin itself).
bool page_is_served_by_host(std::string_view page_uri, const std::vector<std::string>& origins);

// HTTP scope: any https address.
bool http_scope_allows(std::string_view url);
// Opener scope: https on one of the sites (every path), or a mailto:/tel: address. The
// general links use the opener sites; the medical notice's source links their own list.
bool opener_scope_allows(std::string_view url, const std::vector<std::string>& sites);

// Fails with the refusal when the call may not go on to its service.
Result<void> check_call(const Call& call, const CallOrigin& origin, const Policy& policy);

}  // namespace talmeris::bridge
