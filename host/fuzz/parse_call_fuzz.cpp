// libFuzzer target: the bridge refuses or accepts any call text without crashing, and a
// call it accepts never passes the checks without the run's key, outside the HTTP scope or
// with an application named for the opener.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "bridge/permissions.h"
#include "bridge/router.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace talmeris::bridge;
  static const Policy policy = [] {
    Policy p;
    p.key = "009c61o!#m2NH?C3>iWS";
    p.page_origins = {"talmeris://localhost"};
    p.granted = main_window_grants();
    p.opener_sites = {"localhost:8443", "halcyra.com"};
    p.notice_source_sites = {"www.who.int"};
    return p;
  }();
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = parse_call(text);
  if (parsed) {
    const Call& call = *parsed;
    if (!call.args.is_object()) std::abort();
    bool passed = check_call(call, {"main", "talmeris://localhost/"}, policy).ok();
    if (passed && call.key != policy.key) std::abort();
    if (passed && call.service == "http" && call.operation == "fetch" &&
        !http_scope_allows(call.args.value("url", "")))
      std::abort();
    if (passed && call.service == "opener" && call.args.contains("with")) std::abort();
    (void)call.args.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }
  return 0;
}
