// The sign-in frontend API over loopback: sign-up with an e-mail code, password sign-in,
// errors, lockout, password reset, tickets, origin and client-token checks.
#include <regex>

#include "core/keys.h"
#include "support.h"

namespace talmeris::test {
namespace {

std::string error_code(const Response& r) {
  json j = r.json_body();
  if (!j.is_object() || !j.contains("errors")) return "";
  return j["errors"][0].value("code", "");
}

class Signin : public ::testing::Test {
 protected:
  TestServer server;
  Client http;
  SigninClient signin{http, server};
};

TEST_F(Signin, SignUpWithEmailCodeThenSignOutAndSignInAgain) {
  Response up =
      signin.call("POST", "/v1/client/sign_ups",
                  {{"email_address", "  Ana@Example.com "}, {"password", "luz-del-amanecer-7"}});
  ASSERT_EQ(up.status, 200) << up.body;
  EXPECT_FALSE(up.header("authorization").empty());
  json su = up.json_body()["response"];
  EXPECT_EQ(su["status"], "missing_requirements");
  EXPECT_EQ(su["email_address"], "ana@example.com");
  std::string id = su["id"];

  // No code sent yet.
  Response early = signin.call("POST", "/v1/client/sign_ups/" + id + "/attempt_verification",
                               {{"strategy", "email_code"}, {"code", "123456"}});
  EXPECT_EQ(error_code(early), "verification_missing");

  ASSERT_EQ(signin
                .call("POST", "/v1/client/sign_ups/" + id + "/prepare_verification",
                      {{"strategy", "email_code"}})
                .status,
            200);
  std::string code = server.last_code("ana@example.com", "verify_email");
  ASSERT_EQ(code.size(), 6u);
  std::string wrong = code == "000000" ? "111111" : "000000";
  Response bad = signin.call("POST", "/v1/client/sign_ups/" + id + "/attempt_verification",
                             {{"strategy", "email_code"}, {"code", wrong}});
  EXPECT_EQ(bad.status, 422);
  EXPECT_EQ(error_code(bad), "form_code_incorrect");

  Response ok = signin.call("POST", "/v1/client/sign_ups/" + id + "/attempt_verification",
                            {{"strategy", "email_code"}, {"code", code}});
  ASSERT_EQ(ok.status, 200) << ok.body;
  json done = ok.json_body();
  EXPECT_EQ(done["response"]["status"], "complete");
  std::string session = done["response"]["created_session_id"];
  EXPECT_EQ(done["client"]["last_active_session_id"], session);
  ASSERT_EQ(done["client"]["sessions"].size(), 1u);
  json s = done["client"]["sessions"][0];
  EXPECT_EQ(s["user"]["email_addresses"][0]["email_address"], "ana@example.com");
  EXPECT_EQ(s["user"]["password_enabled"], true);

  // The session token verifies with the service's key and names the member.
  std::string jwt = session_token(signin, session);
  Keys keys = Keys::load(server.settings().session_seed_file);
  auto claims = keys.verify_session_token(jwt, server.signin_url(), std::time(nullptr));
  ASSERT_TRUE(claims);
  EXPECT_EQ(claims->user_id, s["user"]["id"]);
  EXPECT_EQ(claims->session_id, session);

  // A second attempt on the finished sign-up says it is already verified.
  Response again = signin.call("POST", "/v1/client/sign_ups/" + id + "/attempt_verification",
                               {{"strategy", "email_code"}, {"code", code}});
  EXPECT_EQ(error_code(again), "verification_already_verified");
  EXPECT_TRUE(std::regex_search(again.json_body()["errors"][0]["message"].get<std::string>(),
                                std::regex("already.*verified")));

  Response out = signin.call("DELETE", "/v1/client/sessions");
  ASSERT_EQ(out.status, 200);
  EXPECT_TRUE(out.json_body()["response"]["sessions"].empty());
  EXPECT_EQ(signin.call("POST", "/v1/client/sessions/" + session + "/tokens").status, 401);

  // A new device (no client token) signs in with the password.
  SigninClient other(http, server);
  Response in = other.call("POST", "/v1/client/sign_ins",
                           {{"identifier", "ana@example.com"}, {"password", "luz-del-amanecer-7"}});
  ASSERT_EQ(in.status, 200) << in.body;
  EXPECT_EQ(in.json_body()["response"]["status"], "complete");
  EXPECT_FALSE(other.client_token.empty());
  EXPECT_NE(other.client_token, signin.client_token);
}

TEST_F(Signin, IdentifierFirstThenPasswordFactor) {
  sign_up(signin, server, "eva@example.com");
  SigninClient device(http, server);
  Response first = device.call("POST", "/v1/client/sign_ins", {{"identifier", "eva@example.com"}});
  ASSERT_EQ(first.status, 200);
  json si = first.json_body()["response"];
  EXPECT_EQ(si["status"], "needs_first_factor");
  EXPECT_EQ(si["supported_first_factors"][0]["strategy"], "password");
  Response second = device.call(
      "POST", "/v1/client/sign_ins/" + si["id"].get<std::string>() + "/attempt_first_factor",
      {{"strategy", "password"}, {"password", "luz-del-amanecer-7"}});
  ASSERT_EQ(second.status, 200) << second.body;
  EXPECT_EQ(second.json_body()["response"]["status"], "complete");
  EXPECT_TRUE(second.json_body()["response"]["created_session_id"].is_string());
}

TEST_F(Signin, FormErrorsCarryTheirCodes) {
  sign_up(signin, server, "taken@example.com");
  struct Case {
    const char* path;
    json body;
    int status;
    const char* code;
  } cases[] = {
      {"/v1/client/sign_ins",
       {{"identifier", "taken@example.com"}, {"password", "not-the-password"}},
       422,
       "form_password_incorrect"},
      {"/v1/client/sign_ins",
       {{"identifier", "nobody@example.com"}, {"password", "whatever-1234"}},
       422,
       "form_identifier_not_found"},
      {"/v1/client/sign_ins",
       {{"identifier", "no-at-sign.example.com"}, {"password", "whatever-1234"}},
       422,
       "form_param_format_invalid"},
      {"/v1/client/sign_ins", {{"password", "whatever-1234"}}, 422, "form_param_missing"},
      {"/v1/client/sign_ins",
       {{"strategy", "ticket"}, {"ticket", "made-up"}},
       422,
       "ticket_invalid"},
      {"/v1/client/sign_ups",
       {{"email_address", "taken@example.com"}, {"password", "luz-del-amanecer-8"}},
       422,
       "form_identifier_exists"},
      {"/v1/client/sign_ups",
       {{"email_address", "new@example.com"}, {"password", "short7!"}},
       422,
       "form_password_length_too_short"},
      {"/v1/client/sign_ups",
       {{"email_address", "new@example.com"}, {"password", "Password123"}},
       422,
       "form_password_pwned"},
      {"/v1/client/sign_ups",
       {{"email_address", "new@example"}, {"password", "luz-del-amanecer-8"}},
       422,
       "form_param_format_invalid"},
      {"/v1/client/sign_ups",
       {{"email_address", 42}, {"password", "luz-del-amanecer-8"}},
       422,
       "form_param_format_invalid"},
      {"/v1/client/sign_ins/sia_unknown/attempt_first_factor",
       {{"strategy", "password"}, {"password", "x"}},
       404,
       "resource_not_found"},
      {"/v1/client/nowhere", json::object(), 404, "not_found"},
  };
  for (const auto& c : cases) {
    Response r = signin.call("POST", c.path, c.body);
    EXPECT_EQ(r.status, c.status) << c.path << " " << c.body.dump() << " -> " << r.body;
    EXPECT_EQ(error_code(r), c.code) << c.path << " " << c.body.dump();
    json e = r.json_body()["errors"][0];
    EXPECT_TRUE(e["message"].is_string() && e["long_message"].is_string());
  }
  EXPECT_EQ(error_code(signin.call("GET", "/v1/client/sign_ins")), "method_not_allowed");
}

TEST_F(Signin, WrongPasswordsLockTheAddress) {
  sign_up(signin, server, "lock@example.com");
  SigninClient device(http, server);
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(error_code(device.call("POST", "/v1/client/sign_ins",
                                     {{"identifier", "lock@example.com"},
                                      {"password", "wrong-password-" + std::to_string(i)}})),
              "form_password_incorrect");
  Response locked =
      device.call("POST", "/v1/client/sign_ins",
                  {{"identifier", "lock@example.com"}, {"password", "luz-del-amanecer-7"}});
  EXPECT_EQ(locked.status, 403);
  EXPECT_EQ(error_code(locked), "user_locked");
  EXPECT_GT(locked.json_body()["errors"][0]["meta"]["lockout_expires_in_seconds"].get<int>(), 0);
}

TEST_F(Signin, PasswordResetWithEmailCode) {
  sign_up(signin, server, "olvido@example.com");
  SigninClient device(http, server);
  Response start = device.call(
      "POST", "/v1/client/sign_ins",
      {{"strategy", "reset_password_email_code"}, {"identifier", "olvido@example.com"}});
  ASSERT_EQ(start.status, 200) << start.body;
  std::string id = start.json_body()["response"]["id"];
  EXPECT_EQ(start.json_body()["response"]["first_factor_verification"]["strategy"],
            "reset_password_email_code");
  std::string code = server.last_code("olvido@example.com", "reset_password");
  ASSERT_EQ(code.size(), 6u);

  // Not allowed before the code is accepted.
  EXPECT_EQ(error_code(device.call("POST", "/v1/client/sign_ins/" + id + "/reset_password",
                                   {{"password", "nueva-clave-segura-1"}})),
            "sign_in_status_invalid");
  Response verified = device.call("POST", "/v1/client/sign_ins/" + id + "/attempt_first_factor",
                                  {{"strategy", "reset_password_email_code"}, {"code", code}});
  ASSERT_EQ(verified.status, 200) << verified.body;
  EXPECT_EQ(verified.json_body()["response"]["status"], "needs_new_password");

  EXPECT_EQ(error_code(device.call("POST", "/v1/client/sign_ins/" + id + "/reset_password",
                                   {{"password", "iloveyou1"}})),
            "form_password_pwned");
  Response reset =
      device.call("POST", "/v1/client/sign_ins/" + id + "/reset_password",
                  {{"password", "nueva-clave-segura-1"}, {"sign_out_of_other_sessions", true}});
  ASSERT_EQ(reset.status, 200) << reset.body;
  EXPECT_EQ(reset.json_body()["response"]["status"], "complete");
  EXPECT_TRUE(reset.json_body()["response"]["created_session_id"].is_string());

  SigninClient third(http, server);
  EXPECT_EQ(error_code(third.call(
                "POST", "/v1/client/sign_ins",
                {{"identifier", "olvido@example.com"}, {"password", "luz-del-amanecer-7"}})),
            "form_password_incorrect");
  EXPECT_EQ(third
                .call("POST", "/v1/client/sign_ins",
                      {{"identifier", "olvido@example.com"}, {"password", "nueva-clave-segura-1"}})
                .status,
            200);
}

TEST_F(Signin, CodesExpireAndWearOut) {
  Response up =
      signin.call("POST", "/v1/client/sign_ups",
                  {{"email_address", "tarde@example.com"}, {"password", "luz-del-amanecer-7"}});
  std::string id = up.json_body()["response"]["id"];
  signin.call("POST", "/v1/client/sign_ups/" + id + "/prepare_verification");
  std::string code = server.last_code("tarde@example.com", "verify_email");
  server.on_server([&](App& app) {
    app.db().exec("UPDATE signin_sign_ups SET code_expires_at = 1 WHERE id = ?", id);
  });
  EXPECT_EQ(error_code(signin.call("POST", "/v1/client/sign_ups/" + id + "/attempt_verification",
                                   {{"code", code}})),
            "verification_expired");

  signin.call("POST", "/v1/client/sign_ups/" + id + "/prepare_verification");
  code = server.last_code("tarde@example.com", "verify_email");
  std::string wrong = code == "999999" ? "888888" : "999999";
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(error_code(signin.call("POST", "/v1/client/sign_ups/" + id + "/attempt_verification",
                                     {{"code", wrong}})),
              "form_code_incorrect");
  EXPECT_EQ(error_code(signin.call("POST", "/v1/client/sign_ups/" + id + "/attempt_verification",
                                   {{"code", code}})),
            "verification_failed");
}

TEST_F(Signin, RefusesOtherOriginsAndAnswersPreflight) {
  Response none = http.request("GET", server.signin_url() + "/v1/client");
  EXPECT_EQ(none.status, 403);
  EXPECT_EQ(error_code(none), "origin_invalid");
  Response web_view =
      http.request("GET", server.signin_url() + "/v1/client", {{"Origin", "talmeris://localhost"}});
  EXPECT_EQ(web_view.status, 403);
  EXPECT_TRUE(web_view.header("access-control-allow-origin").empty());
  Response pre =
      http.request("OPTIONS", server.signin_url() + "/v1/client/sign_ins",
                   {{"Origin", TestServer::kWebOrigin}, {"Access-Control-Request-Method", "POST"}});
  EXPECT_EQ(pre.status, 204);
  EXPECT_EQ(pre.header("access-control-allow-origin"), TestServer::kWebOrigin);
  EXPECT_NE(pre.header("access-control-expose-headers").find("authorization"), std::string::npos);
  // The public key is published to servers, which send no Origin.
  Response jwks = http.request("GET", server.signin_url() + "/.well-known/jwks.json");
  EXPECT_EQ(jwks.status, 200);
  EXPECT_EQ(jwks.json_body()["keys"][0]["crv"], "Ed25519");
}

TEST_F(Signin, TamperedClientTokenIsRefused) {
  Member m = sign_up(signin, server, "sello@example.com");
  std::string good = signin.client_token;
  ASSERT_FALSE(good.empty());
  EXPECT_EQ(signin.call("GET", "/v1/client").json_body()["response"]["sessions"].size(), 1u);
  std::string forged = good;
  forged[forged.size() / 3] = forged[forged.size() / 3] == 'A' ? 'B' : 'A';
  for (const std::string& bad : {forged, std::string("garbage"), good + "x"}) {
    signin.client_token = bad;
    Response r = signin.call("GET", "/v1/client");
    EXPECT_EQ(r.status, 401) << bad;
    EXPECT_EQ(error_code(r), "authentication_invalid");
  }
  signin.client_token = "";
  Response anon = signin.call("GET", "/v1/client");
  EXPECT_EQ(anon.status, 200);
  EXPECT_TRUE(anon.json_body()["response"].is_null());
}

TEST_F(Signin, BodiesThatAreNotObjectsOrTooLarge) {
  std::map<std::string, std::string> h = {{"Origin", TestServer::kWebOrigin}};
  Response broken =
      http.request("POST", server.signin_url() + "/v1/client/sign_ins", h, "{\"identifier\":");
  EXPECT_EQ(broken.status, 400);
  EXPECT_EQ(error_code(broken), "request_body_invalid");
  Response list = http.request("POST", server.signin_url() + "/v1/client/sign_ins", h, "[1,2]");
  EXPECT_EQ(error_code(list), "request_body_invalid");
  Response big = http.request("POST", server.signin_url() + "/v1/client/sign_ins", h,
                              std::string(70 * 1024, 'x'));
  EXPECT_EQ(big.status, 413);
  EXPECT_EQ(error_code(big), "request_body_too_large");
  // Form bodies are understood too.
  Response form = http.request("POST", server.signin_url() + "/v1/client/sign_ins", h,
                               "identifier=nobody%40example.com&password=x1234567",
                               "application/x-www-form-urlencoded");
  EXPECT_EQ(error_code(form), "form_identifier_not_found");
}

// Social sign-in: start address, consent page, ticket handed to the app link, single use.
TEST_F(Signin, SocialConsentIssuesSingleUseTicket) {
  Response start =
      http.request("GET", server.web_url() + "/api/auth/google/start?redirect=1&platform=desktop");
  ASSERT_EQ(start.status, 302);
  std::string consent = start.header("location");
  ASSERT_EQ(consent.rfind("/api/auth/google/consent?state=", 0), 0u) << consent;
  std::string state = consent.substr(consent.find("state=") + 6);

  Response page =
      http.request("GET", server.web_url() + consent, {{"Accept-Language", "es-MX,es;q=0.9"}});
  ASSERT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("Continuar con Google"), std::string::npos);
  EXPECT_NE(page.body.find("name=\"email\""), std::string::npos);

  Response bad_email =
      http.request("POST", server.web_url() + "/api/auth/google/consent", {},
                   "state=" + state + "&email=not-an-email", "application/x-www-form-urlencoded");
  EXPECT_EQ(bad_email.status, 422);
  Response chosen = http.request("POST", server.web_url() + "/api/auth/google/consent", {},
                                 "state=" + state + "&email=Sol%40Example.com",
                                 "application/x-www-form-urlencoded");
  ASSERT_EQ(chosen.status, 200) << chosen.body;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(
      chosen.body, m,
      std::regex(std::string(TestServer::kScheme) + "://oauth-callback\\?ticket=([A-Za-z0-9_-]+)")))
      << chosen.body;
  std::string ticket = m[1];

  // The state is spent.
  EXPECT_EQ(http.request("POST", server.web_url() + "/api/auth/google/consent", {},
                         "state=" + state + "&email=sol%40example.com",
                         "application/x-www-form-urlencoded")
                .status,
            400);

  Response in =
      signin.call("POST", "/v1/client/sign_ins", {{"strategy", "ticket"}, {"ticket", ticket}});
  ASSERT_EQ(in.status, 200) << in.body;
  json r = in.json_body();
  EXPECT_EQ(r["response"]["status"], "complete");
  EXPECT_EQ(r["client"]["sessions"][0]["user"]["email_addresses"][0]["email_address"],
            "sol@example.com");
  EXPECT_EQ(r["client"]["sessions"][0]["user"]["password_enabled"], false);

  SigninClient thief(http, server);
  Response reuse =
      thief.call("POST", "/v1/client/sign_ins", {{"strategy", "ticket"}, {"ticket", ticket}});
  EXPECT_EQ(reuse.status, 422);
  EXPECT_EQ(error_code(reuse), "ticket_invalid");

  // The address is now offered on the consent page, and a password sign-in says there is no
  // password.
  Response again =
      http.request("GET", server.web_url() + "/api/auth/google/start?redirect=1&platform=desktop");
  Response page2 = http.request("GET", server.web_url() + again.header("location"));
  EXPECT_NE(page2.body.find("value=\"sol@example.com\""), std::string::npos);
  EXPECT_EQ(
      error_code(thief.call("POST", "/v1/client/sign_ins",
                            {{"identifier", "sol@example.com"}, {"password", "anything-123"}})),
      "strategy_for_user_invalid");
}

TEST_F(Signin, ExpiredTicketIsRefused) {
  sign_up(signin, server, "caduca@example.com");
  std::string ticket;
  Response start = http.request("GET", server.web_url() + "/api/auth/apple/start?platform=web");
  ASSERT_EQ(start.status, 200);
  std::string url = start.json_body()["url"];
  std::string state = url.substr(url.find("state=") + 6);
  Response chosen = http.request("POST", server.web_url() + "/api/auth/apple/consent", {},
                                 "state=" + state + "&email=caduca%40example.com",
                                 "application/x-www-form-urlencoded");
  std::smatch match;
  ASSERT_TRUE(std::regex_search(chosen.body, match,
                                std::regex("oauth-callback\\?ticket=([A-Za-z0-9_-]+)")));
  EXPECT_NE(chosen.body.find(std::string(TestServer::kWebOrigin) + "/oauth-callback"),
            std::string::npos);
  ticket = match[1];
  server.on_server([&](App& app) { app.db().exec("UPDATE signin_tickets SET expires_at = 1"); });
  EXPECT_EQ(error_code(signin.call("POST", "/v1/client/sign_ins",
                                   {{"strategy", "ticket"}, {"ticket", ticket}})),
            "ticket_invalid");
}

}  // namespace
}  // namespace talmeris::test
