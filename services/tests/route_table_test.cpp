// The route table the three roles share: which handler a method and path reach, what a path
// captures, and when the precondition and the fallbacks answer instead.
#include <gtest/gtest.h>

#include "core/http.h"

namespace talmeris {
namespace {

// What the table did with one request, as text: "<handler>(<captures>)".
struct Trace {
  bool refuse = false;  // the guard answers (a bad key, a preflight)
  std::string seen;
};

std::string joined(const RouteParams& p) {
  std::string out;
  for (const auto& s : p) out += (out.empty() ? "" : ",") + s;
  return out;
}

RouteTable<Trace>::Handler named(const char* name) {
  return [name](Trace& t, const RouteParams& p) {
    t.seen += std::string(name) + "(" + joined(p) + ")";
  };
}

RouteTable<Trace> table() {
  auto guard = [](Trace& t, const RouteParams&) {
    t.seen += "guard;";
    return !t.refuse;
  };
  RouteTable<Trace> routes({
      .not_found = named("not_found"),
      .wrong_method = named("wrong_method"),
      .unknown_path_guard = guard,
  });
  routes.add({{"GET", "HEAD"}, PathPattern::exact("/v1/client", true), named("client"), guard});
  routes.add({{"GET"}, PathPattern::exact("/v1/sign_ins/*"), named("get_sign_in"), guard});
  routes.add({{"POST"}, PathPattern::exact("/v1/sign_ins/*/attempt"), named("attempt"), guard});
  routes.add({{"POST"}, PathPattern::exact("/v1/sign_ins/*/attempt"), named("second"), guard});
  routes.add({{"POST"}, PathPattern::prefix("/rest/v1/rpc/"), named("rpc"), {}, named("rpc_405")});
  routes.add({{"GET"}, PathPattern::prefix("/rest/v1/"), named("table")});
  routes.add({{}, PathPattern::prefix("/files/"), named("files")});
  return routes;
}

TEST(RouteTable, ReachesTheHandlerOfTheMethodAndPath) {
  struct Case {
    const char* method;
    const char* path;
    const char* seen;
  } cases[] = {
      // Exact paths, "*" capturing one segment (even an empty one), a slash allowed when asked.
      {"GET", "/v1/client", "guard;client()"},
      {"HEAD", "/v1/client", "guard;client()"},
      {"GET", "/v1/client/", "guard;client()"},
      {"GET", "/v1/sign_ins/sia_1", "guard;get_sign_in(sia_1)"},
      {"GET", "/v1/sign_ins/", "guard;get_sign_in()"},
      {"GET", "/v1/sign_ins/sia_1/", "guard;not_found()"},
      {"POST", "/v1/sign_ins/sia_1/attempt", "guard;attempt(sia_1)"},
      {"GET", "/v1/client/extra", "guard;not_found()"},
      // Prefixes capture the rest; the longest prefix wins whatever the order.
      {"POST", "/rest/v1/rpc/ensure_profile", "rpc(ensure_profile)"},
      {"GET", "/rest/v1/rachas", "table(rachas)"},
      {"GET", "/rest/v1/", "table()"},
      {"DELETE", "/files/a/b.txt", "files(a/b.txt)"},
      // Known path, other method: the route's own answer, else the table's, after the guard.
      {"GET", "/rest/v1/rpc/ensure_profile", "rpc_405(ensure_profile)"},
      {"POST", "/rest/v1/rachas", "wrong_method(rachas)"},
      {"POST", "/v1/client", "guard;wrong_method()"},
      {"OPTIONS", "/v1/sign_ins/x", "guard;wrong_method(x)"},
      // Unknown paths pass the unknown-path guard first.
      {"GET", "/v2/client", "guard;not_found()"},
      {"GET", "/rest/v1", "guard;not_found()"},
      {"GET", "/", "guard;not_found()"},
  };
  const RouteTable<Trace> routes = table();
  for (const auto& c : cases) {
    Trace t;
    routes.dispatch(t, c.method, c.path);
    EXPECT_EQ(t.seen, c.seen) << c.method << " " << c.path;
  }
}

TEST(RouteTable, AGuardThatAnswersEndsTheRequest) {
  const RouteTable<Trace> routes = table();
  for (const char* path : {"/v1/client", "/v1/unknown"}) {
    for (const char* method : {"GET", "DELETE"}) {
      Trace t{.refuse = true};
      routes.dispatch(t, method, path);
      EXPECT_EQ(t.seen, "guard;") << method << " " << path;
    }
  }
}

}  // namespace
}  // namespace talmeris
