/*
 * Decides whether a native call may go on to its service. check_call runs its tests in a fixed
 * order: bridge key, calling window, page address, granted operation, and last the arguments of
 * http.fetch and opener.open_url. The first test that fails returns its refusal. Addresses in
 * those arguments are read by parse_url and compared in its lower-cased form, and one it cannot
 * read is refused. Nothing here keeps state: the policy is passed in and only read.
 */
#include "bridge/permissions.h"

#include <algorithm>

#include "bridge/bridge_key.h"
#include "bridge/url.h"

namespace talmeris::bridge {

// Names must match the call's service and operation exactly. An operation added here gets no test
// of its arguments unless check_call has a branch for it.
std::map<std::string, std::set<std::string>, std::less<>> main_window_grants() {
  return {
      {"app",
       {"version", "name", "shell_version", "identifier", "bundle_type",
        "supports_multiple_windows"}},
      {"event", {"listen", "unlisten", "emit", "emit_to"}},
      {"window",
       {"get_all_windows", "inner_size", "outer_size", "is_fullscreen", "is_minimized",
        "is_maximized", "is_focused", "is_decorated", "is_resizable", "is_maximizable",
        "is_minimizable", "is_closable", "is_visible", "is_enabled", "is_always_on_top", "title",
        "theme", "scale_factor", "current_monitor", "primary_monitor", "available_monitors",
        "internal_toggle_maximize", "start_dragging",
        // beyond the read-only defaults, only these two commands
        "maximize", "set_fullscreen"}},
      {"webview",
       {"get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools"}},
      {"http", {"fetch", "fetch_send", "fetch_read_body", "fetch_cancel", "fetch_cancel_body"}},
      {"process", {"restart"}},
      {"updater", {"check", "download", "install", "download_and_install"}},
      {"deep-link", {"get_current"}},
      {"opener", {"open_url"}},
      // dictation on the host's recogniser
      {"speech", {"languages", "probe", "start", "stop", "abort"}},
  };
}

bool page_is_served_by_host(std::string_view page_uri, const std::vector<std::string>& origins) {
  return std::any_of(origins.begin(), origins.end(), [&](const std::string& origin) {
    if (!page_uri.starts_with(origin)) return false;
    std::string_view rest = page_uri.substr(origin.size());
    return rest.empty() || rest.front() == '/';
  });
}

bool http_scope_allows(std::string_view url) {
  auto parsed = parse_url(url);
  return parsed && parsed->scheme == "https" && parsed->has_authority && !parsed->host.empty();
}

bool opener_scope_allows(std::string_view url, const std::vector<std::string>& sites) {
  auto parsed = parse_url(url);
  if (!parsed) return false;
  if (parsed->scheme == "mailto" || parsed->scheme == "tel") return !parsed->has_authority;
  if (parsed->scheme != "https" || !parsed->has_authority) return false;
  std::string with_port = parsed->port.empty() ? parsed->host : parsed->host + ":" + parsed->port;
  return std::any_of(sites.begin(), sites.end(), [&](const std::string& site) {
    if (site.find(':') != std::string::npos) return site == with_port;
    return site == parsed->host && (parsed->port.empty() || parsed->port == "443");
  });
}

namespace {

Result<std::string> address_argument(const Call& call) {
  auto it = call.args.find("url");
  // The type is tested first because get would throw on a value that is not text.
  if (it == call.args.end() || !it->is_string())
    return Error{call.op() + " needs a \"url\" text argument"};
  return it->get<std::string>();
}

// The medical notice's source links name the sources' list; every other link the opener scope.
Result<const std::vector<std::string>*> opener_sites_for(const Call& call, const Policy& policy) {
  // The result points into policy and must not outlive it. A missing scope selects the general
  // list, while a scope of another type or text is refused rather than ignored.
  auto it = call.args.find("scope");
  if (it == call.args.end()) return &policy.opener_sites;
  if (it->is_string() && it->get_ref<const std::string&>() == kSourcesScope)
    return &policy.notice_source_sites;
  return Error{"refused: opener.open_url knows no such scope"};
}

}  // namespace

Result<void> check_call(const Call& call, const CallOrigin& origin, const Policy& policy) {
  // The emptiness test comes first, so a policy without a key refuses the call whatever key it
  // carries.
  if (policy.key.empty() || !keys_equal(call.key, policy.key))
    return Error{"refused: the call does not carry this run's bridge key"};
  if (origin.window_label != policy.window_label)
    return Error{"refused: window \"" + origin.window_label + "\" may not call native operations"};
  if (!page_is_served_by_host(origin.page_uri, policy.page_origins))
    return Error{"refused: the page was not served by the program"};
  auto service = policy.granted.find(call.service);
  if (service == policy.granted.end() || !service->second.count(call.operation))
    return Error{"refused: " + call.op() + " is not allowed"};

  if (call.service == "http" && call.operation == "fetch") {
    auto url = address_argument(call);
    if (!url) return url.error();
    if (!http_scope_allows(*url)) return Error{"refused: http.fetch only reaches https addresses"};
  }
  if (call.service == "opener" && call.operation == "open_url") {
    auto url = address_argument(call);
    if (!url) return url.error();
    // Addresses go to the system's default handler only, never to a named application.
    if (call.args.contains("with"))
      return Error{"refused: opener.open_url opens with the system's default handler only"};
    auto sites = opener_sites_for(call, policy);
    if (!sites) return sites.error();
    // sites is a Result that holds a pointer, hence the two dereferences.
    if (!opener_scope_allows(*url, **sites))
      return Error{"refused: opener.open_url may not open this address"};
  }
  return {};
}

}  // namespace talmeris::bridge
