// Input built to break the database service: wrongly typed token headers, oversized table
// queries, numbers past the integer range. Each gets a 4xx answer and the service stays up.
#include "support.h"

namespace talmeris::test {
namespace {

void test_features(Registry& reg) {
  reg.table({"test_rows", {{"id", ColumnKind::Value}, {"name", ColumnKind::Value}}, "", "id", 50});
  // The range is kept tiny so that a number wrapped or cut short by a careless conversion could
  // land inside it.
  reg.read_action("test_small_integer", [](ActionContext&, const json& p) -> json {
    return params::integer(p, "p_n", -5, 5);
  });
}

class HostileInput : public MemberTest {
 protected:
  // The base class has started the server by the time this body runs, so the table can be created
  // before a test sends its first query.
  HostileInput() : MemberTest(options()) {
    server.on_server([](App& app) {
      app.db().exec_script(
          "CREATE TABLE test_rows (id INTEGER PRIMARY KEY, name TEXT);"
          "INSERT INTO test_rows VALUES (1, 'uno'), (2, 'dos');");
    });
  }
  static ServerOptions options() {
    ServerOptions o;
    o.extra = test_features;
    return o;
  }
  Response rows(const std::string& query) {
    return http.request("GET", server.db_url() + "/rest/v1/test_rows?" + query, key_headers());
  }
};

// The separator goes before each item but the first: `a` three times with a comma gives `a,a,a`.
std::string repeated(const std::string& item, int times, const std::string& sep) {
  std::string out;
  for (int i = 0; i < times; ++i) out += (i ? sep : "") + item;
  return out;
}

TEST_F(HostileInput, TokenHeaderOfTheWrongTypeIsAnInvalidToken) {
  // `alg` should be text. Reading a number as text must end in a refused token, not in a 500.
  Response r = user_action(http, server, unsigned_token({{"alg", 5}}), "get_home_state");
  EXPECT_EQ(r.status, 401) << r.body;
  EXPECT_EQ(r.json_body()["error"], "invalid_token");
}

TEST_F(HostileInput, OversizedTableQueriesAreCappedOrRefused) {
  // Repeating a valid column 3000 times is tolerated, and each row comes back with a single
  // `name`.
  Response many_selects = rows("select=" + repeated("name", 3000, ","));
  ASSERT_EQ(many_selects.status, 200) << many_selects.body.substr(0, 200);
  EXPECT_EQ(many_selects.json_body(), json::parse(R"([{"name":"uno"},{"name":"dos"}])"));
  // Each filter or order term is valid by itself; 1500 of them are refused for their number. The
  // failure messages cut the body to 200 characters to stay readable.
  struct Case {
    std::string query;
    const char* error;
  } refused[] = {
      {repeated("id=gt.0", 1500, "&"), "invalid_filter"},
      {"order=" + repeated("id.asc", 1500, ","), "invalid_order"},
  };
  for (auto& c : refused) {
    Response r = rows(c.query);
    EXPECT_EQ(r.status, 400) << c.error << " -> " << r.body.substr(0, 200);
    EXPECT_EQ(r.json_body()["error"], c.error);
  }
}

TEST_F(HostileInput, IntegersOutsideTheirRangeAreRefusedBeforeConversion) {
  // The first is 2^63, one past the largest signed 64-bit integer. The third is 2^64 - 1, which
  // would wrap to -1, and 2.5 would be cut to 2: both would then pass the range of -5 to 5, so the
  // check must come before the conversion.
  for (const char* n : {"9223372036854775808.0", "1e300", "18446744073709551615", "-1e19", "2.5"}) {
    // The body is joined as text so that each number arrives exactly as written, not as a JSON
    // library would reprint it.
    Response r = http.request(
        "POST", server.db_url() + "/functions/v1/user-action", key_headers(),
        R"({"token":")" + token + R"(","action":"test_small_integer","params":{"p_n":)" + n + "}}");
    EXPECT_EQ(r.status, 400) << n << " -> " << r.body;
    EXPECT_EQ(r.json_body()["error"], "invalid_params") << n;
  }
  // A whole number written as 4.0 is still accepted as an integer.
  EXPECT_EQ(act("test_small_integer", {{"p_n", 4.0}}), 4);
}

}  // namespace
}  // namespace talmeris::test
