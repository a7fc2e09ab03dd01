// The database service over loopback: keys, the user-action envelope and its failures,
// the core actions, functions (streamed too), procedures, table reads and public media.
#include <filesystem>

#include "core/keys.h"
#include "core/util.h"
#include "support.h"

namespace talmeris::test {
namespace {

// Test-only registrations: a table to read, writes that refuse or fail half-way, and a
// function that streams its answer in chunks.
void test_features(Registry& reg) {
  // The table created in TableReadsFollowTheAllowList also has a `secret` column, left out of this
  // list on purpose: reads must neither return it nor let a query name it.
  reg.table({"test_items",
             {{"id", ColumnKind::Value},
              {"name", ColumnKind::Value},
              {"active", ColumnKind::Bool},
              {"meta", ColumnKind::Json}},
             "",
             "id ASC",
             50});
  // The row goes in before the refusal, so an empty nav_events afterwards proves that the insert
  // was undone and not merely skipped.
  reg.write_action("test_write_then_refuse", [](ActionContext& ctx, const json&) -> json {
    ctx.db.exec(
        "INSERT INTO nav_events (user_id, layer, platform, created_at) VALUES (?, 'x', 'ios', 0)",
        ctx.member.user_id);
    refuse("limit_max", {{"max", 3}});
  });
  // Same insert as above, but ended by an ordinary exception instead of refuse(), so the two ways
  // out of a write can be compared.
  reg.write_action("test_write_then_crash", [](ActionContext& ctx, const json&) -> json {
    ctx.db.exec(
        "INSERT INTO nav_events (user_id, layer, platform, created_at) VALUES (?, 'x', 'ios', 0)",
        ctx.member.user_id);
    throw std::runtime_error("simulated fault");
  });
  reg.function("test-stream", [](FunctionCall& call) {
    // The member is resolved before the answer is deferred, so a call without a valid token ends
    // before a stream or timer exists.
    call.member();
    auto reply = call.defer();
    reply->start_stream(200, "text/plain; charset=utf-8");
    struct Feed {
      std::shared_ptr<Reply> reply;
      int left;
    };
    // On the services' own context (they may not run on the default one).
    GSource* timer = g_timeout_source_new(20);
    // Each tick writes one chunk: `left` runs 3, 2, 1, which gives chunk0, chunk1 and chunk2. The
    // callback owns the Feed and deletes it on the last tick; the null destroy notify means GLib
    // does not free it a second time. The shared Reply inside keeps the answer alive after the
    // handler has returned.
    g_source_set_callback(
        timer,
        [](gpointer p) -> gboolean {
          auto* f = static_cast<Feed*>(p);
          f->reply->write("chunk" + std::to_string(3 - f->left) + ";");
          if (--f->left > 0) return G_SOURCE_CONTINUE;
          f->reply->finish();
          delete f;
          return G_SOURCE_REMOVE;
        },
        new Feed{reply, 3}, nullptr);
    g_source_attach(timer, g_main_context_get_thread_default());
    // The context took its own reference when the timer was attached, so ours can be dropped while
    // the timer goes on running.
    g_source_unref(timer);
  });
}

class Gateway : public MemberTest {
 protected:
  // options() has to be static: it is called to build the base class, before any member of Gateway
  // exists.
  Gateway() : MemberTest(options()) {}
  static ServerOptions options() {
    ServerOptions o;
    o.extra = test_features;
    return o;
  }

  // Runs the query through on_server, where the App is at hand, instead of opening the database
  // from the test. The lambda writes `n` by reference, so it must have finished before on_server
  // returns. A query that yields no value counts as 0.
  int64_t count(const std::string& sql) {
    int64_t n = 0;
    server.on_server([&](App& app) { n = app.db().scalar_int(sql).value_or(0); });
    return n;
  }
};

TEST_F(Gateway, EveryCallNeedsTheKeyInBothHeaders) {
  std::string body =
      json{{"token", token}, {"action", "get_home_state"}, {"params", json::object()}}.dump();
  std::string url = server.db_url() + "/functions/v1/user-action";
  const std::string key = TestServer::kAnonKey;
  // Each entry breaks one part of the rule: a header missing, a wrong key, no `Bearer ` prefix, or
  // a member's token where the key belongs. The body is valid throughout and carries a good
  // session token, so the 401 can come from the headers alone.
  std::vector<std::map<std::string, std::string>> refused = {
      {},
      {{"apikey", key}},
      {{"Authorization", "Bearer " + key}},
      {{"apikey", "wrong"}, {"Authorization", "Bearer " + key}},
      {{"apikey", key}, {"Authorization", key}},
      {{"apikey", key}, {"Authorization", "Bearer " + token}},
  };
  for (auto& headers : refused) {
    Response r = http.request("POST", url, headers, body);
    EXPECT_EQ(r.status, 401);
    EXPECT_EQ(r.json_body()["error"], "invalid_api_key");
  }
  // The same body with both headers right is accepted, which shows that the refusals above were
  // not caused by the body.
  EXPECT_EQ(http.request("POST", url, key_headers(), body).status, 200);
  // Table reads and procedures are behind the same check as functions.
  EXPECT_EQ(http.request("GET", server.db_url() + "/rest/v1/test_items").status, 401);
  EXPECT_EQ(http.request("POST", server.db_url() + "/rest/v1/rpc/ensure_profile", {}, "{}").status,
            401);
}

TEST_F(Gateway, BadEnvelopesGetClearErrors) {
  std::string url = server.db_url() + "/functions/v1/user-action";
  // A key pair that is not the service's own.
  Keys stranger = Keys::from_seed({});
  int64_t now = std::time(nullptr);
  // The claims are those of Ana's real session and not yet expired, so the signature is what has
  // to give this token away.
  std::string foreign = stranger.sign_jwt({{"iss", server.signin_url()},
                                           {"sub", ana.user_id},
                                           {"sid", ana.session_id},
                                           {"exp", now + 60}});
  // Loads the seed file the server itself signs with, so the next three tokens carry a good
  // signature and must be refused for their claims.
  Keys ours = Keys::load(server.settings().session_seed_file);
  std::string wrong_issuer = ours.sign_jwt({{"iss", "https://elsewhere"},
                                            {"sub", ana.user_id},
                                            {"sid", ana.session_id},
                                            {"exp", now + 60}});
  // One second in the past is already too late: no leeway is given for clocks that differ.
  std::string expired = ours.sign_jwt({{"iss", server.signin_url()},
                                       {"sub", ana.user_id},
                                       {"sid", ana.session_id},
                                       {"exp", now - 1}});
  // Well signed and unexpired, but it names a user and a session that do not exist, so a good
  // signature is not enough by itself.
  std::string ghost = ours.sign_jwt(
      {{"iss", server.signin_url()}, {"sub", "user_gone"}, {"sid", "sess_x"}, {"exp", now + 60}});
  // The cases follow the envelope inwards: the JSON, the token, the action, then its params. `[1]`
  // parses but is no object, and still counts as invalid_json. All the bad tokens share the one
  // answer invalid_token, so a caller does not learn which check failed.
  struct Case {
    std::string body;
    int status;
    const char* error;
  } cases[] = {
      {"{not json", 400, "invalid_json"},
      {"[1]", 400, "invalid_json"},
      {json{{"action", "get_home_state"}}.dump(), 401, "missing_token"},
      {json{{"token", "abc.def.ghi"}, {"action", "get_home_state"}}.dump(), 401, "invalid_token"},
      {json{{"token", foreign}, {"action", "get_home_state"}}.dump(), 401, "invalid_token"},
      {json{{"token", wrong_issuer}, {"action", "get_home_state"}}.dump(), 401, "invalid_token"},
      {json{{"token", expired}, {"action", "get_home_state"}}.dump(), 401, "invalid_token"},
      {json{{"token", ghost}, {"action", "get_home_state"}}.dump(), 401, "invalid_token"},
      {json{{"token", token}, {"action", "no_such_action"}}.dump(), 400, "unknown_action"},
      {json{{"token", token}, {"action", 7}}.dump(), 400, "invalid_action"},
      {json{{"token", token}, {"action", "get_home_state"}, {"params", "x"}}.dump(), 400,
       "invalid_params"},
      {json{{"token", token}, {"action", "record_nav_event"}, {"params", {{"p_layer", 3}}}}.dump(),
       400, "invalid_params"},
  };
  for (auto& c : cases) {
    Response r = http.request("POST", url, key_headers(), c.body);
    EXPECT_EQ(r.status, c.status) << c.body << " -> " << r.body;
    EXPECT_EQ(r.json_body()["error"], c.error) << c.body;
    // Besides the fixed code in `error`, each failure carries a text in `message`; clients may
    // rely on both.
    EXPECT_TRUE(r.json_body()["message"].is_string());
  }
  // 2 << 20 is 2,097,152 bytes. Blanks are not valid JSON either, so 413 instead of 400 shows that
  // the size is checked before parsing.
  Response big = http.request("POST", url, key_headers(), std::string(2 << 20, ' '));
  EXPECT_EQ(big.status, 413);
  EXPECT_EQ(big.json_body()["error"], "payload_too_large");
  // 200,000 bytes, about a tenth of the body above, so the nesting is tested and not the size. A
  // parser that recursed once for each bracket could run out of stack here; the answer has to be a
  // plain 400.
  Response deep =
      http.request("POST", url, key_headers(), std::string(100000, '[') + std::string(100000, ']'));
  EXPECT_EQ(deep.status, 400);
  // A known function called with the wrong method is 405, while an unknown function name is 404.
  EXPECT_EQ(http.request("GET", url, key_headers()).status, 405);
  EXPECT_EQ(
      http.request("POST", server.db_url() + "/functions/v1/nope", key_headers(), "{}").status,
      404);
}

TEST_F(Gateway, HomeStateAndNavigationRecords) {
  // One ledger row falls on the current practice day and one on a day long past. The total adds
  // both, 30 + 12 = 42, while today's figure takes the first alone, 30.
  server.on_server([&](App& app) {
    app.db().exec(
        "INSERT INTO photon_ledger (user_id, amount, reason, practice_day, created_at) VALUES (?, "
        "30, 'ritual', ?, 0)",
        ana.user_id, practice_day(now_ms()));
    app.db().exec(
        "INSERT INTO photon_ledger (user_id, amount, reason, practice_day, created_at) VALUES (?, "
        "12, 'old', '2020-01-01', 0)",
        ana.user_id);
  });
  Response home = user_action(http, server, token, "get_home_state");
  ASSERT_EQ(home.status, 200) << home.body;
  EXPECT_EQ(home.json_body()["unread"], 0);
  EXPECT_EQ(home.json_body()["ritual"]["total_fotones"], 42);
  EXPECT_EQ(home.json_body()["ritual"]["today_fotones"], 30);

  Response nav = user_action(
      http, server, token, "record_nav_event",
      {{"p_layer", "radar"}, {"p_sublayer", "rachas"}, {"p_platform", "web-escritorio"}});
  EXPECT_EQ(nav.json_body(), json({{"ok", true}}));
  // `amiga` is not an accepted platform. The call reuses the layer `radar`, so the counts below
  // would show the row if it had been stored.
  Response bad = user_action(http, server, token, "record_nav_event",
                             {{"p_layer", "radar"}, {"p_platform", "amiga"}});
  EXPECT_EQ(bad.status, 400);
  EXPECT_EQ(count("SELECT COUNT(*) FROM nav_events WHERE layer = 'radar' AND sublayer = 'rachas'"),
            1);
  // Counting without a filter catches a row from the refused call whatever its sublayer.
  EXPECT_EQ(count("SELECT COUNT(*) FROM nav_events"), 1);
}

TEST_F(Gateway, RefusedOrFailedWritesLeaveNothing) {
  // A refusal is an expected outcome, so it travels as 200 with `ok` false, and the details given
  // to refuse() are merged beside the error: `max` sits at the top level. A thrown exception
  // becomes a 500 with a general code.
  Response refused = user_action(http, server, token, "test_write_then_refuse");
  EXPECT_EQ(refused.status, 200);
  EXPECT_EQ(refused.json_body(), json({{"ok", false}, {"error", "limit_max"}, {"max", 3}}));
  Response crashed = user_action(http, server, token, "test_write_then_crash");
  EXPECT_EQ(crashed.status, 500);
  EXPECT_EQ(crashed.json_body()["error"], "internal_error");
  // Both actions had inserted a row before they stopped, so 0 means that each write was rolled
  // back.
  EXPECT_EQ(count("SELECT COUNT(*) FROM nav_events"), 0);
  // The service is still up and writing.
  EXPECT_EQ(user_action(http, server, token, "record_nav_event",
                        {{"p_layer", "espejo"}, {"p_platform", "web-escritorio"}})
                .status,
            200);
}

TEST_F(Gateway, PushTokenRemovalOnlyTouchesTheCallersTokens) {
  SigninClient other(http, server);
  Member ben = sign_up(other, server, "ben@example.com");
  server.on_server([&](App& app) {
    app.db().exec(
        "INSERT INTO push_tokens (token, user_id, platform, created_at) VALUES ('tok-ana', ?, "
        "'ios', 0)",
        ana.user_id);
    app.db().exec(
        "INSERT INTO push_tokens (token, user_id, platform, created_at) VALUES ('tok-ben', ?, "
        "'ios', 0)",
        ben.user_id);
  });
  // Naming another member's token is not an error: it matches no row of the caller's, so the
  // answer is 0 removed.
  EXPECT_EQ(user_action(http, server, token, "unregister_push_token", {{"p_token", "tok-ben"}})
                .json_body()["removed"],
            0);
  EXPECT_EQ(user_action(http, server, token, "unregister_push_token", {{"p_token", "tok-ana"}})
                .json_body(),
            json({{"ok", true}, {"removed", 1}}));
  // The row left is Ben's: Ana's own token went with the second call.
  EXPECT_EQ(count("SELECT COUNT(*) FROM push_tokens"), 1);
}

TEST_F(Gateway, MeAndEnsureProfile) {
  // Here the session token goes in the Authorization header beside the key, whereas user-action
  // and `me` want the key in both headers and the token in the body.
  auto ensure = [&](const json& body) {
    return http.request("POST", server.db_url() + "/rest/v1/rpc/ensure_profile",
                        {{"apikey", TestServer::kAnonKey}, {"Authorization", "Bearer " + token}},
                        body.dump());
  };
  // Ana's token is valid in all four cases. An address that is not hers gives 403, a missing one
  // 400, an avatar that is not a web address 400, and an id other than her own 404.
  struct Case {
    json body;
    int status;
  } refused[] = {
      {{{"p_clerk_user_id", ana.user_id}, {"p_email", "someone@else.com"}}, 403},
      {{{"p_clerk_user_id", ana.user_id}}, 400},  // the address is required
      {{{"p_clerk_user_id", ana.user_id},
        {"p_email", "ana@example.com"},
        {"p_avatar_url", "javascript:alert(1)"}},
       400},
      {{{"p_clerk_user_id", "user_nobody"}, {"p_email", "ana@example.com"}}, 404},
  };
  for (auto& c : refused) EXPECT_EQ(ensure(c.body).status, c.status) << c.body.dump();
  // The address has a leading space and capitals, yet counts as Ana's: it is compared without
  // regard to outer blanks and case.
  Response made = ensure({{"p_clerk_user_id", ana.user_id},
                          {"p_email", " ANA@example.com"},
                          {"p_full_name", "Ana Luz"},
                          {"p_avatar_url", "https://img.example.com/ana.png"}});
  ASSERT_EQ(made.status, 200) << made.body;
  EXPECT_EQ(made.json_body()["full_name"], "Ana Luz");
  EXPECT_EQ(made.json_body()["avatar_url"], "https://img.example.com/ana.png");
  // What is set is not overwritten.
  Response again = ensure(
      {{"p_clerk_user_id", ana.user_id}, {"p_email", "ana@example.com"}, {"p_full_name", "Otra"}});
  EXPECT_EQ(again.json_body()["full_name"], "Ana Luz");

  Response me = http.request("POST", server.db_url() + "/functions/v1/me", key_headers(),
                             json{{"token", token}}.dump());
  ASSERT_EQ(me.status, 200) << me.body;
  // Both routes must lead to the same profile, though one takes the token from the header and the
  // other from the body.
  EXPECT_EQ(me.json_body()["id"], made.json_body()["id"]);
  EXPECT_EQ(me.json_body()["is_admin"], false);
  // The key alone opens the function but names no member, hence 401.
  EXPECT_EQ(http.request("POST", server.db_url() + "/functions/v1/me", key_headers(), "{}").status,
            401);
}

TEST_F(Gateway, FunctionsStreamChunkedAnswers) {
  Response r = http.request("POST", server.db_url() + "/functions/v1/test-stream", key_headers(),
                            json{{"token", token}}.dump());
  EXPECT_EQ(r.status, 200);
  // The header proves that the answer was sent in pieces; the client joins them again, so the body
  // alone would not show it.
  EXPECT_EQ(r.header("transfer-encoding"), "chunked");
  EXPECT_EQ(r.body, "chunk0;chunk1;chunk2;");
}

TEST_F(Gateway, TableReadsFollowTheAllowList) {
  // The table was registered at start-up but is created here. `active` is stored as 0 or 1 and
  // `meta` as JSON text, so the reads below must convert both. Rows 3 and 4 have no meta.
  server.on_server([](App& app) {
    app.db().exec_script(
        "CREATE TABLE test_items (id INTEGER PRIMARY KEY, name TEXT, active INTEGER, meta TEXT, "
        "secret TEXT);"
        "INSERT INTO test_items VALUES (1, 'uno', 1, '{\"n\":1}', 's1'), (2, 'dos', 0, '[2]', "
        "'s2'),"
        " (3, 'tres', 1, NULL, 's3'), (4, 'cuatro y medio', 1, NULL, 's4');");
  });
  auto get = [&](const std::string& q) {
    return http.request("GET", server.db_url() + "/rest/v1/test_items?" + q, key_headers());
  };
  // With no `select`, the registered columns come back and `secret` does not. The rows are
  // expected in id order, the order given at registration.
  Response all = get("");
  ASSERT_EQ(all.status, 200) << all.body;
  ASSERT_EQ(all.json_body().size(), 4u);
  EXPECT_FALSE(all.json_body()[0].contains("secret"));
  EXPECT_EQ(all.json_body()[0]["meta"], json({{"n", 1}}));
  EXPECT_EQ(all.json_body()[1]["active"], false);

  // Rows 1, 3 and 4 are active; by descending id they are 4, 3, 1, and the limit keeps 4 and 3.
  EXPECT_EQ(get("select=name&active=eq.true&order=id.desc&limit=2").json_body(),
            json::parse(R"([{"name":"cuatro y medio"},{"name":"tres"}])"));
  // A `+` in the query stands for a space, so this matches `cuatro y medio`.
  EXPECT_EQ(get("select=id&name=eq.cuatro+y+medio").json_body(), json::parse(R"([{"id":4}])"));
  EXPECT_EQ(get("select=id&id=in.(1,3)&order=id.asc").json_body(),
            json::parse(R"([{"id":1},{"id":3}])"));
  // Two filters must both hold: meta is null in rows 3 and 4, and id >= 4 leaves row 4.
  EXPECT_EQ(get("select=id&meta=is.null&id=gte.4").json_body(), json::parse(R"([{"id":4}])"));

  // Filtering on `secret` is refused like selecting it, since which rows match would otherwise
  // reveal its value. The `select` with a semicolon is looked up whole as a column name and found
  // in no list. `id=1` fails because a filter needs an operator, as in `id=eq.1`.
  struct Case {
    std::string query;
    int status;
    const char* error;
  } bad[] = {
      {"select=secret", 400, "unknown_column"},
      {"secret=eq.s1", 400, "unknown_column"},
      {"select=id;DROP TABLE test_items", 400, "unknown_column"},
      {"id=like.1", 400, "invalid_filter"},
      {"id=1", 400, "invalid_filter"},
      {"order=id.sideways", 400, "invalid_order"},
      {"limit=ten", 400, "invalid_limit"},
  };
  for (auto& c : bad) {
    Response r = get(c.query);
    EXPECT_EQ(r.status, c.status) << c.query;
    EXPECT_EQ(r.json_body()["error"], c.error) << c.query;
  }
  // A table that exists in the database but was not registered for reading answers as if it were
  // not there.
  EXPECT_EQ(http.request("GET", server.db_url() + "/rest/v1/signin_users", key_headers()).status,
            404);
  // All four rows are still there after the refused queries, the one carrying DROP TABLE among
  // them.
  EXPECT_EQ(count("SELECT COUNT(*) FROM test_items"), 4);
}

TEST_F(Gateway, PublicMediaWithRanges) {
  // Files come from two roots, the data directory and the seed directory, under one public
  // address. The third file lies beside the data directory, outside both media folders, and must
  // stay out of reach.
  write_file(server.data_dir() + "/media/Codices/libro.txt", "0123456789");
  write_file(server.seed_dir() + "/media/Fondos/semilla.txt", "seeded");
  write_file(server.data_dir() + "/../outside.txt", "secret");
  // The link itself sits inside the media folder, so checking the requested path is not enough:
  // the place it resolves to counts.
  std::filesystem::create_symlink(server.data_dir() + "/../outside.txt",
                                  server.data_dir() + "/media/escape.txt");
  std::string base = server.db_url() + "/storage/v1/object/public/";

  // No key headers are sent: public media is open to everyone, unlike tables and functions.
  Response whole = http.request("GET", base + "Codices/libro.txt");
  EXPECT_EQ(whole.status, 200);
  EXPECT_EQ(whole.body, "0123456789");
  EXPECT_EQ(whole.header("accept-ranges"), "bytes");
  EXPECT_EQ(http.request("GET", base + "Fondos/semilla.txt").body, "seeded");

  // The file has 10 bytes, numbered 0 to 9. `-3` means the last three, 7 to 9; an end past the
  // file is cut to 9; a start past it gives 416 with the size alone. A request for several ranges
  // is answered with the whole file and 200.
  struct Case {
    const char* range;
    int status;
    const char* body;
    const char* content_range;
  } ranges[] = {
      {"bytes=2-5", 206, "2345", "bytes 2-5/10"}, {"bytes=7-", 206, "789", "bytes 7-9/10"},
      {"bytes=-3", 206, "789", "bytes 7-9/10"},   {"bytes=8-100", 206, "89", "bytes 8-9/10"},
      {"bytes=20-", 416, "", "bytes */10"},       {"bytes=0-1,4-5", 200, "0123456789", ""},
  };
  for (auto& c : ranges) {
    Response r = http.request("GET", base + "Codices/libro.txt", {{"Range", c.range}});
    EXPECT_EQ(r.status, c.status) << c.range;
    EXPECT_EQ(r.body, c.body) << c.range;
    EXPECT_EQ(r.header("content-range"), c.content_range) << c.range;
  }
  EXPECT_EQ(http.request("GET", base + "escape.txt").status, 404);
  // `%2e%2e` is an encoded `..`. The exact status is left open, as the path may be refused or
  // simplified into another route; what matters is that the outside file's text does not come
  // back.
  Response climb = http.request("GET", base + "Codices/%2e%2e/%2e%2e/%2e%2e/%2e%2e/outside.txt");
  EXPECT_NE(climb.status, 200);
  EXPECT_EQ(climb.body.find("secret"), std::string::npos);
  EXPECT_EQ(http.request("GET", base + "nada.mp3").status, 404);
}

TEST_F(Gateway, CorsForAnyOrigin) {
  // A browser sends the preflight without the key and merely names the headers it wants to use, so
  // this must succeed where other calls give 401.
  Response pre =
      http.request("OPTIONS", server.db_url() + "/functions/v1/user-action",
                   {{"Origin", "talmeris://localhost"},
                    {"Access-Control-Request-Method", "POST"},
                    {"Access-Control-Request-Headers", "apikey, authorization, content-type"}});
  EXPECT_EQ(pre.status, 204);
  EXPECT_EQ(pre.header("access-control-allow-origin"), "*");
  // If `apikey` were not listed, the browser would hold back the real call.
  EXPECT_NE(pre.header("access-control-allow-headers").find("apikey"), std::string::npos);
  Response r = user_action(http, server, token, "get_home_state");
  // The real answer needs the header as well: without it the page could not read the body.
  EXPECT_EQ(r.header("access-control-allow-origin"), "*");
}

TEST(GatewayTokens, ExpiredSessionTokensAreRefusedAndFreshOnesAccepted) {
  ServerOptions options;
  // Short enough to wait out in a test, long enough for the sign-up and the first call to fit. The
  // fixture has no such setting, so this test starts its own server.
  options.token_ttl_s = 4;
  TestServer server{options};
  Client http;
  SigninClient signin{http, server};
  Member m = sign_up(signin, server, "breve@example.com");
  std::string token = session_token(signin, m.session_id);
  EXPECT_EQ(user_action(http, server, token, "get_home_state").status, 200);
  // Outlive the 4-second token.
  g_usleep(5500 * 1000);
  Response stale = user_action(http, server, token, "get_home_state");
  EXPECT_EQ(stale.status, 401);
  EXPECT_EQ(stale.json_body()["error"], "invalid_token");
  // The session outlives its tokens: a new one can be had without signing in again.
  std::string fresh = session_token(signin, m.session_id);
  EXPECT_EQ(user_action(http, server, fresh, "get_home_state").status, 200);
}

// Whether a session is active is remembered between calls, yet whatever ends it is heard by the
// very next call.
TEST(GatewaySessions, AnEndedSessionIsRefusedFromTheNextCall) {
  TestServer server;
  Client http;
  const struct {
    const char* how;
    std::string method, path;  // "{id}" stands for the session
  } cases[] = {
      {"signed out", "DELETE", "/v1/client/sessions"},
      {"session ended", "POST", "/v1/client/sessions/{id}/end"},
  };
  int n = 0;
  for (const auto& c : cases) {
    // Each case signs up its own member, because the previous one's session has been ended by
    // then.
    SigninClient signin{http, server};
    Member m = sign_up(signin, server, "fin-" + std::to_string(++n) + "@example.com");
    std::string token = session_token(signin, m.session_id);
    // The second call can be answered from what the first one left remembered. With no call at all
    // beforehand, the test could not show that the memory is cleared.
    for (int i = 0; i < 2; ++i)
      ASSERT_EQ(user_action(http, server, token, "get_home_state").status, 200) << c.how;
    std::string path = c.path;
    if (auto at = path.find("{id}"); at != std::string::npos) path.replace(at, 4, m.session_id);
    ASSERT_EQ(signin.call(c.method, path).status, 200) << c.how;
    // The same token is sent again with no wait, so a remembered `active` that merely lapsed after
    // a while would fail here.
    Response after = user_action(http, server, token, "get_home_state");
    EXPECT_EQ(after.status, 401) << c.how;
    EXPECT_EQ(after.json_body()["error"], "invalid_token") << c.how;
  }
}

}  // namespace
}  // namespace talmeris::test
