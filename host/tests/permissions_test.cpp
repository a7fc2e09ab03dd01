/*
 * Tests which bridge calls check_call accepts and which it refuses, together with the address
 * checks http_scope_allows, opener_scope_allows and same_origin. policy() builds the same policy
 * afresh for each check, make() turns a dotted name into a call, and kOurPage supplies a window
 * and page address that should pass. The refusal table varies the key, origin, operation or
 * arguments around those defaults, and one parameterized test runs every row. The scope tests call
 * the address checks directly, without a key or a window.
 */
#include "bridge/permissions.h"

#include <gtest/gtest.h>

#include <cctype>

#include "bridge/url.h"

namespace talmeris::bridge {
namespace {

// Serves as both the policy's key and make()'s default, so a call carries a wrong key only when a
// test passes one. The "key prefix" row repeats this text without its last character; change the
// two together.
constexpr const char* kKey = "009c61o!#m2NH?C3>iWS";

Policy policy() {
  Policy p;
  p.key = kKey;
  p.page_origins = {"talmeris://localhost"};
  p.granted = main_window_grants();
  // An entry is a host with an optional port. "halcyra.com" also matches an address that spells
  // out :443, while "localhost:8443" matches that port only.
  p.opener_sites = {"localhost:8443", "talmeris.app", "halcyra.com", "accounts.google.com",
                    "appleid.apple.com"};
  // Shares no entry with opener_sites, which lets the tests prove that each list is used for its
  // own scope and never for the other.
  p.notice_source_sites = {"www.who.int", "medlineplus.gov"};
  return p;
}

// Splits at the first dot: "deep-link.get_current" becomes service "deep-link" and operation
// "get_current". Without a dot, npos + 1 wraps to 0 and both fields get the whole text, so pass
// dotted names.
Call make(std::string op, nlohmann::json args = nlohmann::json::object(), std::string key = kKey) {
  Call c;
  c.key = std::move(key);
  auto dot = op.find('.');
  c.service = op.substr(0, dot);
  c.operation = op.substr(dot + 1);
  c.args = std::move(args);
  return c;
}

// The address ends in a slash and the policy's origin does not, so passing depends on comparing
// origins, not whole strings.
const CallOrigin kOurPage{"main", "talmeris://localhost/"};

TEST(CheckCall, GrantedCallsFromOurPagePass) {
  for (const char* op :
       {"app.version", "window.set_fullscreen", "window.is_maximized", "window.maximize",
        "deep-link.get_current", "process.restart", "updater.check", "event.listen",
        "http.fetch_send", "webview.webview_size", "speech.start", "speech.abort"})
    EXPECT_TRUE(check_call(make(op), kOurPage, policy()).ok()) << op;
  // The path and query of our own page must not affect the decision.
  EXPECT_TRUE(
      check_call(make("app.version"), {"main", "talmeris://localhost/espejo?x=1"}, policy()).ok());
}

// One row of the table below. The text in `what` appears in failure messages and also becomes part
// of the test's name.
struct Refusal {
  std::string what;
  Call call;
  CallOrigin origin;
};

class Refused : public ::testing::TestWithParam<Refusal> {};

TEST_P(Refused, WithAReason) {
  auto checked = check_call(GetParam().call, GetParam().origin, policy());
  // Stops the test here on an accepted call, because the next line reads error(), which only a
  // refused one has.
  ASSERT_FALSE(checked.ok()) << GetParam().what;
  const std::string& reason = checked.error().message;
  // Ties the test to the wording of the reasons: one that neither starts with "refused" nor
  // contains "needs" fails here, even if the refusal itself is right.
  EXPECT_TRUE(reason.starts_with("refused") || reason.find("needs") != std::string::npos) << reason;
}

INSTANTIATE_TEST_SUITE_P(
    EveryKind, Refused,
    ::testing::Values(
        Refusal{"no key", make("app.version", {}, ""), kOurPage},
        Refusal{"wrong key", make("app.version", {}, "000000000000000000000"), kOurPage},
        Refusal{"key prefix", make("app.version", {}, "009c61o!#m2NH?C3>iW"), kOurPage},
        Refusal{"other window", make("app.version"), {"popup", "talmeris://localhost/"}},
        Refusal{"dictation in another window", make("speech.start", {{"lang", "en-US"}}),
                {"popup", "talmeris://localhost/"}},
        Refusal{"page from the network", make("app.version"), {"main", "https://evil.example/"}},
        Refusal{"origin look-alike",
                make("app.version"),
                {"main", "talmeris://localhost.evil.example/"}},
        Refusal{"other host of our scheme", make("app.version"), {"main", "talmeris://other/"}},
        Refusal{"no page", make("app.version"), {"main", ""}},
        Refusal{"set_size", make("window.set_size", {{"width", 10}, {"height", 10}}), kOurPage},
        Refusal{"close", make("window.close"), kOurPage},
        Refusal{"create window", make("window.create"), kOurPage},
        Refusal{"shell open", make("shell.open", {{"path", "https://halcyra.com"}}), kOurPage},
        Refusal{"shell execute", make("shell.execute"), kOurPage},
        Refusal{"open_path", make("opener.open_path", {{"path", "/etc"}}), kOurPage},
        Refusal{"reveal", make("opener.reveal_item_in_dir"), kOurPage},
        Refusal{"unknown service", make("fs.read_file"), kOurPage},
        Refusal{"plain http", make("http.fetch", {{"url", "http://localhost:8442/"}}), kOurPage},
        Refusal{"file url", make("http.fetch", {{"url", "file:///etc/passwd"}}), kOurPage},
        Refusal{"no url", make("http.fetch"), kOurPage},
        Refusal{"url not text", make("http.fetch", {{"url", 5}}), kOurPage},
        Refusal{"opener other host", make("opener.open_url", {{"url", "https://evil.example/"}}),
                kOurPage},
        Refusal{"opener user info",
                make("opener.open_url", {{"url", "https://halcyra.com@evil.example/"}}), kOurPage},
        Refusal{"opener backslash",
                make("opener.open_url", {{"url", "https://evil.example\\@halcyra.com/"}}),
                kOurPage},
        Refusal{"opener wrong port", make("opener.open_url", {{"url", "https://localhost:9999/"}}),
                kOurPage},
        Refusal{"opener http", make("opener.open_url", {{"url", "http://halcyra.com/"}}), kOurPage},
        Refusal{"opener file", make("opener.open_url", {{"url", "file:///etc/passwd"}}), kOurPage},
        Refusal{"opener subdomain", make("opener.open_url", {{"url", "https://x.halcyra.com/"}}),
                kOurPage},
        Refusal{"opener suffix",
                make("opener.open_url", {{"url", "https://halcyra.com.evil.example/"}}), kOurPage},
        Refusal{"opener with an application",
                make("opener.open_url", {{"url", "https://halcyra.com/"}, {"with", "xterm"}}),
                kOurPage},
        Refusal{"a source's site as a general link",
                make("opener.open_url", {{"url", "https://www.who.int/es"}}), kOurPage},
        Refusal{"an opener site as a source",
                make("opener.open_url", {{"url", "https://halcyra.com/"}, {"scope", "sources"}}),
                kOurPage},
        Refusal{"an unknown opener scope",
                make("opener.open_url", {{"url", "https://halcyra.com/"}, {"scope", "all"}}),
                kOurPage},
        Refusal{"a path operation", make("path.basename", {{"path", "/etc/passwd"}}), kOurPage},
        Refusal{"a window position", make("window.outer_position"), kOurPage}),
    [](const auto& info) {
      // GoogleTest wants unique names made of letters, digits and underscores. The index keeps two
      // similar descriptions apart, and the other characters become underscores: the first row is
      // "0_no_key".
      std::string name = std::to_string(info.index) + "_";
      // The cast matters because isalnum is undefined for negative char values.
      for (char c : info.param.what) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

// The same operation consults a different list depending on the scope argument; the last check
// sends no scope and is judged by the general opener list.
TEST(CheckCall, TheNoticesSourceLinksOpenTheirOwnListOnly) {
  auto source = [](const char* url) {
    return make("opener.open_url", {{"url", url}, {"scope", kSourcesScope}});
  };
  EXPECT_TRUE(check_call(source("https://www.who.int/es/news-room"), kOurPage, policy()).ok());
  EXPECT_TRUE(check_call(source("https://medlineplus.gov/spanish/"), kOurPage, policy()).ok());
  EXPECT_FALSE(check_call(source("https://evil.example/"), kOurPage, policy()).ok());
  EXPECT_TRUE(check_call(make("opener.open_url", {{"url", "https://halcyra.com/terminos"}}),
                         kOurPage, policy())
                  .ok());
}

// Only the scheme and the presence of a well-formed host count here; host name and port are free.
// The scheme matches in either case, while a single slash, an empty host or a space in the host is
// refused.
TEST(Scopes, HttpScopeIsAnyHttpsAddress) {
  EXPECT_TRUE(http_scope_allows("https://localhost:8441/v1/client"));
  EXPECT_TRUE(http_scope_allows("HTTPS://Example.com"));
  EXPECT_TRUE(http_scope_allows("https://[::1]:8441/x"));
  EXPECT_FALSE(http_scope_allows("http://localhost:8441/"));
  EXPECT_FALSE(http_scope_allows("https:/no-authority"));
  EXPECT_FALSE(http_scope_allows("https:///path-only"));
  EXPECT_FALSE(http_scope_allows("wss://localhost/"));
  EXPECT_FALSE(http_scope_allows("https://a b/"));
}

// Web addresses need a listed site, but mailto and tel pass without any entry in the list.
TEST(Scopes, OpenerScopeIsTheFiveSitesAndMailOrPhone) {
  auto sites = policy().opener_sites;
  EXPECT_TRUE(opener_scope_allows("https://halcyra.com/terminos?x=1#a", sites));
  EXPECT_TRUE(opener_scope_allows("https://halcyra.com:443/", sites));
  EXPECT_TRUE(
      opener_scope_allows("https://localhost:8443/api/auth/google/start?redirect=1", sites));
  EXPECT_TRUE(opener_scope_allows("https://accounts.google.com/o/oauth2", sites));
  EXPECT_TRUE(opener_scope_allows("mailto:soporte@halcyra.com", sites));
  EXPECT_TRUE(opener_scope_allows("tel:+525512345678", sites));
  // No port means 443 for https, and localhost is listed with 8443 only.
  EXPECT_FALSE(opener_scope_allows("https://localhost/", sites));
  EXPECT_FALSE(opener_scope_allows("javascript:alert(1)", sites));
  // A mail address has no authority part, so the form with two slashes is refused although plain
  // mailto passes.
  EXPECT_FALSE(opener_scope_allows("mailto://evil.example", sites));
}

TEST(Scopes, SameOriginIsTheSameSchemeHostAndPort) {
  // Host case, path, query and a spelled-out default port make no difference; another port, scheme
  // or subdomain does. Text that cannot be read as an address has no origin in common with a real
  // one.
  const struct {
    const char *a, *b;
    bool same;
  } cases[] = {
      {"https://localhost:8441/a", "https://LOCALHOST:8441/b?x", true},
      {"https://halcyra.com/a", "https://halcyra.com:443/b", true},
      {"https://localhost:8441/", "https://localhost:8442/", false},
      {"https://halcyra.com/", "http://halcyra.com/", false},
      {"https://halcyra.com/", "https://www.halcyra.com/", false},
      {"https://halcyra.com/", "not an address", false},
  };
  for (const auto& c : cases) EXPECT_EQ(same_origin(c.a, c.b), c.same) << c.a << " " << c.b;
}

}  // namespace
}  // namespace talmeris::bridge
