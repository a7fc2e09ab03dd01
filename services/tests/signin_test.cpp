// The sign-in frontend API over loopback: sign-up with an e-mail code, password sign-in,
// errors, lockout, password reset, tickets, origin and client-token checks.
#include <regex>

#include "core/keys.h"
#include "core/util.h"
#include "signin/signin_service.h"
#include "support.h"

namespace talmeris::test {
namespace {

// Reads the code of the first entry of "errors". A body that is not a JSON object, or that has no
// "errors", gives an empty string, so a test comparing codes fails with a readable mismatch
// instead of a JSON exception.
std::string error_code(const Response& r) {
  json j = r.json_body();
  if (!j.is_object() || !j.contains("errors")) return "";
  return j["errors"][0].value("code", "");
}

// One POST of a batch: the path is appended to the sign-in URL and the body goes out as JSON text.
struct Sent {
  std::string path;
  json body;
};

// Sends every request at once, each on a connection of its own (the shared session keeps two
// per host, which would line them up), and answers them in order.
std::vector<Response> all_at_once(Client& http, const TestServer& server,
                                  const std::vector<Sent>& sent) {
  // Makes the test certificate the trust anchor of this session, so the TLS handshake with the
  // loopback server can succeed. The session takes its own reference to the database, so the one
  // made here is dropped right after.
  GTlsDatabase* ca = g_tls_file_database_new(TEST_TLS_CERT, nullptr);
  // Both limits are raised together, because the total would hold requests back just as the
  // per-host limit does. With 256 of each, a batch of 12 opens 12 connections.
  SoupSession* session = SOUP_SESSION(g_object_new(
      SOUP_TYPE_SESSION, "tls-database", ca, "timeout", 60, "max-conns", 256,
      "max-conns-per-host", 256, nullptr));
  g_object_unref(ca);
  // What a completion callback needs, allocated once per request and deleted by that callback. It
  // owns one reference to the message; out and left only point into the frame of all_at_once,
  // which therefore has to outlast the callbacks.
  struct Pending {
    SoupMessage* msg;
    Response* out;
    int* left;
  };
  // Sized once before anything is sent: the callbacks hold pointers to its elements, which a later
  // growth would invalidate. Each answer lands at the index of its request, whatever order they
  // finish in.
  std::vector<Response> out(sent.size());
  int left = static_cast<int>(sent.size());
  for (size_t i = 0; i < sent.size(); ++i) {
    SoupMessage* msg = soup_message_new("POST", (server.signin_url() + sent[i].path).c_str());
    // Without an accepted Origin the API answers 403 origin_invalid before it looks at a password.
    soup_message_headers_replace(soup_message_get_request_headers(msg), "Origin",
                                 TestServer::kWebOrigin);
    // g_bytes_new copies the text, so the local string may go at the end of the iteration while
    // the request is still being sent. The message keeps its own reference to the bytes.
    std::string body = sent[i].body.dump();
    GBytes* bytes = g_bytes_new(body.data(), body.size());
    soup_message_set_request_body_from_bytes(msg, "application/json", bytes);
    g_bytes_unref(bytes);
    // This only starts the request; the loop goes on to the next one without waiting. The callback
    // is a lambda without captures because it has to convert to a plain C function pointer, so its
    // state travels through the last argument.
    soup_session_send_and_read_async(
        session, msg, G_PRIORITY_DEFAULT, nullptr,
        [](GObject* source, GAsyncResult* res, gpointer p) {
          auto* pending = static_cast<Pending*>(p);
          // A failed transfer gives null here. The body then stays empty, and the request still
          // counts as finished so that the wait below can end.
          GBytes* answer = soup_session_send_and_read_finish(SOUP_SESSION(source), res, nullptr);
          pending->out->status = soup_message_get_status(pending->msg);
          if (answer) {
            // GLib may return a null pointer for empty bytes, and a string cannot be assigned from
            // null, hence the empty literal with size 0.
            gsize size = 0;
            auto* data = static_cast<const char*>(g_bytes_get_data(answer, &size));
            pending->out->body.assign(data ? data : "", size);
            g_bytes_unref(answer);
          }
          // The counter goes down whether the transfer worked or failed. The reference released
          // next is the one soup_message_new returned.
          --*pending->left;
          g_object_unref(pending->msg);
          delete pending;
        },
        new Pending{msg, &out[i], &left});
  }
  // The callbacks run from the main loop and write into out and left, so the function has to stay
  // here until the last one has run.
  http.spin_until([&] { return left == 0; }, 120);
  g_object_unref(session);
  return out;
}

// GoogleTest builds a new fixture for each test, so no account, lock or code count carries over
// from one test to the next. The order of the members matters: signin is initialised from http and
// server, and destruction runs the other way round.
class Signin : public ::testing::Test {
 protected:
  TestServer server;
  Client http;
  SigninClient signin{http, server};
};

// Follows one account through its whole life: sign-up, a code asked for and mistyped, the finished
// session, its token, sign-out, and a password sign-in from a second client.
TEST_F(Signin, SignUpWithEmailCodeThenSignOutAndSignInAgain) {
  // The address has spaces around it and capitals on purpose. It is expected back trimmed and in
  // lower case, and the code lookup and the later sign-in use that form.
  Response up =
      signin.call("POST", "/v1/client/sign_ups",
                  {{"email_address", "  Ana@Example.com "}, {"password", "luz-del-amanecer-7"}});
  ASSERT_EQ(up.status, 200) << up.body;
  // The client token comes back in this header even though the sign-up is still unfinished.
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
  // The code is not known in advance, so a fixed wrong guess could happen to be right. If the code
  // is 000000 the guess becomes 111111; otherwise 000000 is already wrong.
  std::string wrong = code == "000000" ? "111111" : "000000";
  Response bad = signin.call("POST", "/v1/client/sign_ups/" + id + "/attempt_verification",
                             {{"strategy", "email_code"}, {"code", wrong}});
  EXPECT_EQ(bad.status, 422);
  EXPECT_EQ(error_code(bad), "form_code_incorrect");

  // The same code is accepted after one wrong guess: a single mistake does not use it up.
  Response ok = signin.call("POST", "/v1/client/sign_ups/" + id + "/attempt_verification",
                            {{"strategy", "email_code"}, {"code", code}});
  ASSERT_EQ(ok.status, 200) << ok.body;
  json done = ok.json_body();
  EXPECT_EQ(done["response"]["status"], "complete");
  // The new session has to show in three places: as the created one, as the client's last active
  // one, and as the only entry of its list.
  std::string session = done["response"]["created_session_id"];
  EXPECT_EQ(done["client"]["last_active_session_id"], session);
  ASSERT_EQ(done["client"]["sessions"].size(), 1u);
  json s = done["client"]["sessions"][0];
  EXPECT_EQ(s["user"]["email_addresses"][0]["email_address"], "ana@example.com");
  EXPECT_EQ(s["user"]["password_enabled"], true);

  // The session token verifies with the service's key and names the member.
  std::string jwt = session_token(signin, session);
  // The test loads its keys from the seed file the server is configured with and checks the token
  // itself, so the claims are proved by the signature and not by asking the service again.
  Keys keys = Keys::load(server.settings().session_seed_file);
  auto claims = keys.verify_session_token(jwt, server.signin_url(), std::time(nullptr));
  ASSERT_TRUE(claims);
  EXPECT_EQ(claims->user_id, s["user"]["id"]);
  EXPECT_EQ(claims->session_id, session);

  // A second attempt on the finished sign-up says it is already verified.
  Response again = signin.call("POST", "/v1/client/sign_ups/" + id + "/attempt_verification",
                               {{"strategy", "email_code"}, {"code", code}});
  EXPECT_EQ(error_code(again), "verification_already_verified");
  // The wording is checked besides the code: "already" must come before "verified" in the message,
  // both in lower case.
  EXPECT_TRUE(std::regex_search(again.json_body()["errors"][0]["message"].get<std::string>(),
                                std::regex("already.*verified")));

  // Ends the sessions of this client. Asking for a token of the ended session afterwards must give
  // 401, even though the client still presents its client token.
  Response out = signin.call("DELETE", "/v1/client/sessions");
  ASSERT_EQ(out.status, 200);
  EXPECT_TRUE(out.json_body()["response"]["sessions"].empty());
  EXPECT_EQ(signin.call("POST", "/v1/client/sessions/" + session + "/tokens").status, 401);

  // A new device (no client token) signs in with the password.
  SigninClient other(http, server);
  // This client starts without a client token, so the sign-in has to issue one. It must differ
  // from the first client's, since the two count as separate devices.
  Response in = other.call("POST", "/v1/client/sign_ins",
                           {{"identifier", "ana@example.com"}, {"password", "luz-del-amanecer-7"}});
  ASSERT_EQ(in.status, 200) << in.body;
  EXPECT_EQ(in.json_body()["response"]["status"], "complete");
  EXPECT_FALSE(other.client_token.empty());
  EXPECT_NE(other.client_token, signin.client_token);
}

// The two-step form of the password sign-in: the identifier alone opens an attempt that lists its
// possible factors, and the password is then sent to the path that carries the attempt's id.
TEST_F(Signin, IdentifierFirstThenPasswordFactor) {
  sign_up(signin, server, "eva@example.com");
  SigninClient device(http, server);
  Response first = device.call("POST", "/v1/client/sign_ins", {{"identifier", "eva@example.com"}});
  ASSERT_EQ(first.status, 200);
  json si = first.json_body()["response"];
  EXPECT_EQ(si["status"], "needs_first_factor");
  EXPECT_EQ(si["supported_first_factors"][0]["strategy"], "password");
  // The session is created by this step; the first one only returned the id needed here.
  Response second = device.call(
      "POST", "/v1/client/sign_ins/" + si["id"].get<std::string>() + "/attempt_first_factor",
      {{"strategy", "password"}, {"password", "luz-del-amanecer-7"}});
  ASSERT_EQ(second.status, 200) << second.body;
  EXPECT_EQ(second.json_body()["response"]["status"], "complete");
  EXPECT_TRUE(second.json_body()["response"]["created_session_id"].is_string());
}

// Runs one request per row and compares status and code. The account is made first because the
// wrong-password and already-exists rows need an address that is taken.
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
    // Clients show these texts, so both must be strings in each error, whatever its code.
    json e = r.json_body()["errors"][0];
    EXPECT_TRUE(e["message"].is_string() && e["long_message"].is_string());
  }
  // The path exists for POST, so GET is answered with method_not_allowed, unlike the unknown path
  // in the table, which gives not_found.
  EXPECT_EQ(error_code(signin.call("GET", "/v1/client/sign_ins")), "method_not_allowed");
}

// Guesses sent together cannot all be checked before the lock closes, and a locked address
// answers the same to the right password as to a wrong one.
TEST_F(Signin, WrongPasswordsLockTheAddressEvenInParallel) {
  sign_up(signin, server, "lock@example.com");
  std::vector<Sent> guesses;
  // Twelve different wrong passwords, more than the five the lock lets through, so the batch
  // itself has to close the lock.
  for (int i = 0; i < 12; ++i)
    guesses.push_back({"/v1/client/sign_ins",
                       {{"identifier", "lock@example.com"},
                        {"password", "wrong-password-" + std::to_string(i)}}});
  // Which guess is checked first is not fixed, so only the totals per code are compared. A request
  // that got no proper answer would show up under another key in the dumped map.
  std::map<std::string, int> codes;
  for (const Response& r : all_at_once(http, server, guesses)) ++codes[error_code(r)];
  // Of the 12 guesses, 5 are judged and 7 find the address locked. If guesses under way were not
  // counted, more than 5 would be answered as a wrong password.
  EXPECT_EQ(codes["form_password_incorrect"], 5) << json(codes).dump();
  EXPECT_EQ(codes["user_locked"], 7) << json(codes).dump();

  // A new client gets the same refusal, so the lock belongs to the address and not to the device
  // that guessed.
  SigninClient device(http, server);
  for (const char* password : {"luz-del-amanecer-7", "wrong-password-x"}) {
    Response locked = device.call("POST", "/v1/client/sign_ins",
                                  {{"identifier", "lock@example.com"}, {"password", password}});
    EXPECT_EQ(locked.status, 403) << password;
    EXPECT_EQ(error_code(locked), "user_locked") << password;
    // The remaining time must be above zero, because a client can use it to say when to try again.
    EXPECT_GT(locked.json_body()["errors"][0]["meta"]["lockout_expires_in_seconds"].get<int>(), 0);
  }
}

// New attempts and new codes reset nothing: an address gets a few codes and a few wrong guesses
// per window, after which even the right code is refused.
TEST_F(Signin, CodesAndWrongGuessesAreLimitedPerAddress) {
  sign_up(signin, server, "clave@example.com");  // one code sent already
  // Each call opens a new attempt and, while the limit allows, sends one more code to the same
  // address.
  auto start_reset = [&](SigninClient& device) {
    return device.call("POST", "/v1/client/sign_ins", {{"strategy", "reset_password_email_code"},
                                                       {"identifier", "clave@example.com"}});
  };
  int wrong_answered = 0;
  std::string id, code;
  // Three copies of a fresh client, each of which goes on with its own attempt. If wrong guesses
  // were counted per attempt or per device, all 15 (3 times 5) would be judged.
  std::vector<SigninClient> devices(3, SigninClient(http, server));
  for (auto& device : devices) {
    Response start = start_reset(device);
    ASSERT_EQ(start.status, 200) << start.body;
    id = start.json_body()["response"]["id"];
    code = server.last_code("clave@example.com", "reset_password");
    std::string wrong = code == "000000" ? "111111" : "000000";
    // Adds one only when the guess was really judged wrong. Guesses past the limit get another
    // code and do not count.
    for (int i = 0; i < 5; ++i)
      wrong_answered += error_code(device.call("POST",
                                               "/v1/client/sign_ins/" + id + "/attempt_first_factor",
                                               {{"strategy", "reset_password_email_code"},
                                                {"code", wrong}})) == "form_code_incorrect";
  }
  // The total across the three attempts has to equal the service's own constant, so the test
  // follows a change of the limit as long as it stays at 15 or below.
  EXPECT_EQ(wrong_answered, SigninService::kWrongCodesPerWindow);
  // The id and the code both belong to the last attempt, so the refusal cannot come from a
  // mismatched pair.
  EXPECT_EQ(error_code(devices.back().call(
                "POST", "/v1/client/sign_ins/" + id + "/attempt_first_factor",
                {{"strategy", "reset_password_email_code"}, {"code", code}})),
            "verification_failed");

  // Four codes so far; the fifth is the window's last.
  SigninClient device(http, server);
  EXPECT_EQ(start_reset(device).status, 200);
  // One code from the sign-up, three from the loop and one just now make five; this sixth request
  // is refused with 429 and opens no attempt.
  Response refused = start_reset(device);
  EXPECT_EQ(refused.status, 429);
  EXPECT_EQ(error_code(refused), "too_many_requests");
}

// Walks the reset through its states: the attempt starts with a code sent, an accepted code moves
// it to needs_new_password, and the new password completes it and opens a session.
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

  // A refused password leaves the attempt where it was: the next call uses the same id with a
  // better password and succeeds, with no new code needed.
  EXPECT_EQ(error_code(device.call("POST", "/v1/client/sign_ins/" + id + "/reset_password",
                                   {{"password", "iloveyou1"}})),
            "form_password_pwned");
  Response reset =
      device.call("POST", "/v1/client/sign_ins/" + id + "/reset_password",
                  {{"password", "nueva-clave-segura-1"}});
  ASSERT_EQ(reset.status, 200) << reset.body;
  EXPECT_EQ(reset.json_body()["response"]["status"], "complete");
  EXPECT_TRUE(reset.json_body()["response"]["created_session_id"].is_string());

  // A client that took no part in the reset shows that the account itself changed: the old
  // password is now wrong and the new one works.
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

// Covers the two ways a code stops working: its time runs out, or too many wrong guesses are made
// against it.
TEST_F(Signin, CodesExpireAndWearOut) {
  Response up =
      signin.call("POST", "/v1/client/sign_ups",
                  {{"email_address", "tarde@example.com"}, {"password", "luz-del-amanecer-7"}});
  std::string id = up.json_body()["response"]["id"];
  // No strategy is sent here, nor in the attempts below; a sign-up is still verified by its e-mail
  // code.
  signin.call("POST", "/v1/client/sign_ups/" + id + "/prepare_verification");
  std::string code = server.last_code("tarde@example.com", "verify_email");
  // Moves the expiry to the very start of the epoch instead of waiting. Only the time changes, so
  // the correct code is refused for its age alone.
  server.on_server([&](App& app) {
    app.db().exec("UPDATE signin_sign_ups SET code_expires_at = 1 WHERE id = ?", id);
  });
  EXPECT_EQ(error_code(signin.call("POST", "/v1/client/sign_ups/" + id + "/attempt_verification",
                                   {{"code", code}})),
            "verification_expired");

  // Preparing again revives the expired sign-up with a new code, which has to be read again
  // because the earlier one is of no more use.
  signin.call("POST", "/v1/client/sign_ups/" + id + "/prepare_verification");
  code = server.last_code("tarde@example.com", "verify_email");
  std::string wrong = code == "999999" ? "888888" : "999999";
  // All five guesses are still answered as wrong codes. The sixth try brings the right code and
  // fails, so the limit is applied before the code is compared.
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(error_code(signin.call("POST", "/v1/client/sign_ups/" + id + "/attempt_verification",
                                     {{"code", wrong}})),
              "form_code_incorrect");
  EXPECT_EQ(error_code(signin.call("POST", "/v1/client/sign_ups/" + id + "/attempt_verification",
                                   {{"code", code}})),
            "verification_failed");
}

// The gateway refuses a session's tokens as soon as the session ends (sign-out, or a password
// reset elsewhere, which ends every other session), not when the tokens expire.
TEST_F(Signin, EndedSessionsStopAtOnce) {
  Member ana = sign_up(signin, server, "ana@example.com");
  // Returns the HTTP status of a harmless gateway call, 200 or 401 here, and not a yes or no.
  auto works = [&](const std::string& token) {
    return user_action(http, server, token, "get_home_state").status;
  };
  // Both tokens are fetched while their sessions are alive and kept as plain strings. Nothing
  // renews them later, so a 401 can only mean that the gateway checks the session behind the
  // token.
  std::string first = session_token(signin, ana.session_id);
  SigninClient laptop(http, server);
  Response in = laptop.call("POST", "/v1/client/sign_ins",
                            {{"identifier", "ana@example.com"}, {"password", ana.password}});
  std::string second = session_token(laptop, in.json_body()["response"]["created_session_id"]);
  EXPECT_EQ(works(first), 200);

  // Signing out on the first device ends only its own session; the laptop's token has to keep
  // working.
  ASSERT_EQ(signin.call("DELETE", "/v1/client/sessions").status, 200);
  EXPECT_EQ(works(first), 401);
  EXPECT_EQ(works(second), 200);

  SigninClient phone(http, server);
  std::string id = phone
                       .call("POST", "/v1/client/sign_ins",
                             {{"strategy", "reset_password_email_code"},
                              {"identifier", "ana@example.com"}})
                       .json_body()["response"]["id"];
  // This answer is not checked on its own: if the code were refused, the reset below could not
  // give 200, and that is asserted.
  phone.call("POST", "/v1/client/sign_ins/" + id + "/attempt_first_factor",
             {{"strategy", "reset_password_email_code"},
              {"code", server.last_code("ana@example.com", "reset_password")}});
  Response reset = phone.call("POST", "/v1/client/sign_ins/" + id + "/reset_password",
                              {{"password", "nueva-clave-segura-1"}});
  ASSERT_EQ(reset.status, 200) << reset.body;
  EXPECT_EQ(works(second), 401);
  // The session opened by the reset itself must survive it, or the member would be signed out by
  // changing the password.
  EXPECT_EQ(works(session_token(phone, reset.json_body()["response"]["created_session_id"])), 200);
}

// A client token has a life and each answer renews it; an expired one counts as no token.
TEST_F(Signin, ClientTokensExpire) {
  sign_up(signin, server, "dura@example.com");
  std::string id = signin.call("GET", "/v1/client").json_body()["response"]["id"];
  Keys keys = Keys::load(server.settings().session_seed_file);
  // Builds a client token the way the service does: the base64url payload, a dot, and a MAC over
  // the encoded text. Since the MAC is genuine, the payload alone decides how the token is
  // treated.
  auto token = [&](const json& payload) {
    std::string p = base64url_encode(payload.dump());
    return p + "." + keys.mac(p);
  };
  int64_t now_s = std::time(nullptr);
  // One payload expired a second ago and the other has no expiry at all. Both must count as no
  // token, with status 200 and a null client, where a token with a bad MAC gives 401.
  for (const json& payload : {json{{"cid", id}, {"exp", now_s - 1}}, json{{"cid", id}}}) {
    signin.client_token = token(payload);
    Response r = signin.call("GET", "/v1/client");
    EXPECT_EQ(r.status, 200) << payload.dump();
    EXPECT_TRUE(r.json_body()["response"].is_null()) << payload.dump();
  }
  signin.client_token = token({{"cid", id}, {"exp", now_s + 60}});
  Response live = signin.call("GET", "/v1/client");
  EXPECT_EQ(live.json_body()["response"]["id"], id);
  // The part before the dot is the payload, so the renewed expiry can be read without checking the
  // MAC.
  auto dot = live.header("authorization").find('.');
  json renewed = json::parse(*base64url_decode(live.header("authorization").substr(0, dot)));
  // The token presented had 60 seconds left. An expiry more than 86400 seconds away shows that the
  // answer gave it a new life and did not just repeat the old one.
  EXPECT_GT(renewed["exp"].get<int64_t>(), now_s + 24 * 3600);
}

// Password hashing has a bounded queue: past it the sign-in steps answer service_busy instead
// of making every sign-in wait behind hundreds of hashes. Each hash takes tens of milliseconds,
// so the jobs queued back to back are all still there when the queue is asked.
TEST(PasswordQueue, HasNoRoomPastItsBound) {
  // Declared outside the block because the callbacks add to it from the main loop, which the test
  // runs only after the worker has gone out of scope.
  int done = 0;
  {
    PasswordWorker worker;
    // Room is asked for before each job, so exactly kMaxJobs of them must fit, and the first
    // refusal comes only once the queue holds them all.
    for (int i = 0; i < PasswordWorker::kMaxJobs; ++i) {
      ASSERT_TRUE(worker.has_room());
      worker.hash("luz-del-amanecer-7", [&](std::optional<std::string>) { ++done; });
    }
    EXPECT_FALSE(worker.has_room());
  }
  while (done < PasswordWorker::kMaxJobs) g_main_context_iteration(nullptr, TRUE);
}

// What nobody can use any more is dropped: spent states and tickets, old attempts, and clients
// left without an active session; a signed-in device stays.
TEST_F(Signin, CleanupDropsWhatNobodyCanUse) {
  sign_up(signin, server, "queda@example.com");
  // A client that never signs in: it leaves one sign-in stopped at the password and one sign-up
  // without a verified address.
  SigninClient passer_by(http, server);
  passer_by.call("POST", "/v1/client/sign_ins", {{"identifier", "queda@example.com"}});
  passer_by.call("POST", "/v1/client/sign_ups",
                 {{"email_address", "nunca@example.com"}, {"password", "luz-del-amanecer-7"}});
  // Only the start of a social sign-in, which leaves a state that is never used.
  http.request("GET", server.web_url() + "/api/auth/google/start");
  std::map<std::string, int64_t> left;
  server.on_server([&](App& app) {
    Db& db = app.db();
    // The signed-in client is aged as well, so it can only survive through its active session and
    // not through recent use. Table names are joined into the text because an SQL parameter cannot
    // stand for an identifier.
    for (const char* table : {"signin_sign_ins", "signin_sign_ups", "signin_clients"})
      db.exec(std::string("UPDATE ") + table + " SET updated_at = 1");
    db.exec("UPDATE signin_oauth_states SET expires_at = 1");
    // Called directly with the current time, so the test does not depend on when the server would
    // run it.
    SigninService::cleanup(db, now_ms());
    for (const char* table :
         {"signin_sign_ins", "signin_sign_ups", "signin_clients", "signin_oauth_states"})
      left[table] = *db.scalar_int(std::string("SELECT COUNT(*) FROM ") + table);
  });
  // Two clients existed, the signed-in one and the passer-by; one is left. The check after this
  // shows that it is the signed-in one, still with its session.
  EXPECT_EQ(left, (std::map<std::string, int64_t>{{"signin_clients", 1},
                                                 {"signin_oauth_states", 0},
                                                 {"signin_sign_ins", 0},
                                                 {"signin_sign_ups", 0}}));
  EXPECT_EQ(signin.call("GET", "/v1/client").json_body()["response"]["sessions"].size(), 1u);
}

TEST_F(Signin, RefusesOtherOriginsAndAnswersPreflight) {
  Response none = http.request("GET", server.signin_url() + "/v1/client");
  EXPECT_EQ(none.status, 403);
  EXPECT_EQ(error_code(none), "origin_invalid");
  // An origin that is not accepted is refused like a missing one. The answer also lacks the
  // allow-origin header, so a browser would not let the page read it.
  Response web_view =
      http.request("GET", server.signin_url() + "/v1/client", {{"Origin", "talmeris://localhost"}});
  EXPECT_EQ(web_view.status, 403);
  EXPECT_TRUE(web_view.header("access-control-allow-origin").empty());
  // The preflight must name the origin and expose the authorization header, because browsers hide
  // unlisted headers from scripts and that is where the client token travels.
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
  // Shows that the untouched token works first, so the refusals below come from the changes made
  // to it.
  EXPECT_EQ(signin.call("GET", "/v1/client").json_body()["response"]["sessions"].size(), 1u);
  std::string forged = good;
  // The replacement always differs from what was there: an 'A' becomes 'B' and any other character
  // becomes 'A'.
  forged[forged.size() / 3] = forged[forged.size() / 3] == 'A' ? 'B' : 'A';
  // One character changed, text without the shape of a token, and one character too many: all
  // three are refused with 401 and not treated as anonymous.
  for (const std::string& bad : {forged, std::string("garbage"), good + "x"}) {
    signin.client_token = bad;
    Response r = signin.call("GET", "/v1/client");
    EXPECT_EQ(r.status, 401) << bad;
    EXPECT_EQ(error_code(r), "authentication_invalid");
  }
  // Having no token is not an error: the answer is 200 with a null client, which is how a new
  // device starts.
  signin.client_token = "";
  Response anon = signin.call("GET", "/v1/client");
  EXPECT_EQ(anon.status, 200);
  EXPECT_TRUE(anon.json_body()["response"].is_null());
}

TEST_F(Signin, BodiesThatAreNotObjectsOrTooLarge) {
  // These requests skip SigninClient, whose calls take JSON values, because the bodies here must
  // go out as raw text. The Origin is therefore added by hand, or the origin check would answer
  // first.
  std::map<std::string, std::string> h = {{"Origin", TestServer::kWebOrigin}};
  Response broken =
      http.request("POST", server.signin_url() + "/v1/client/sign_ins", h, "{\"identifier\":");
  EXPECT_EQ(broken.status, 400);
  EXPECT_EQ(error_code(broken), "request_body_invalid");
  // This is valid JSON but not an object, and it gets the same code as the cut-off text above.
  Response list = http.request("POST", server.signin_url() + "/v1/client/sign_ins", h, "[1,2]");
  EXPECT_EQ(error_code(list), "request_body_invalid");
  // The 71680 bytes are not JSON either, so the 413 shows that size is judged before the content
  // is parsed.
  Response big = http.request("POST", server.signin_url() + "/v1/client/sign_ins", h,
                              std::string(70 * 1024, 'x'));
  EXPECT_EQ(big.status, 413);
  EXPECT_EQ(error_code(big), "request_body_too_large");
  // Form bodies are understood too.
  Response form = http.request("POST", server.signin_url() + "/v1/client/sign_ins", h,
                               "identifier=nobody%40example.com&password=x1234567",
                               "application/x-www-form-urlencoded");
  // Getting as far as "not found" proves that the form was read and %40 decoded to an at sign;
  // otherwise the answer would be a body or format error.
  EXPECT_EQ(error_code(form), "form_identifier_not_found");
}

// Social sign-in: start address, consent page, ticket handed to the app link, single use.
TEST_F(Signin, SocialConsentIssuesSingleUseTicket) {
  // With redirect=1 the answer is a 302 to the consent page; without it, as other tests here do,
  // the address comes in a JSON body.
  Response start =
      http.request("GET", server.web_url() + "/api/auth/google/start?redirect=1&platform=desktop");
  ASSERT_EQ(start.status, 302);
  std::string consent = start.header("location");
  // Searching backwards from position 0 can only match at the start, so this checks the prefix.
  ASSERT_EQ(consent.rfind("/api/auth/google/consent?state=", 0), 0u) << consent;
  // The 6 is the length of "state=". The state is the last parameter, so the rest of the address
  // is its value.
  std::string state = consent.substr(consent.find("state=") + 6);

  Response page =
      http.request("GET", server.web_url() + consent, {{"Accept-Language", "es-MX,es;q=0.9"}});
  ASSERT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("Continuar con Google"), std::string::npos);
  EXPECT_NE(page.body.find("name=\"email\""), std::string::npos);

  // A mistyped address does not use up the state: the next request sends the same one and
  // succeeds.
  Response bad_email =
      http.request("POST", server.web_url() + "/api/auth/google/consent", {},
                   "state=" + state + "&email=not-an-email", "application/x-www-form-urlencoded");
  EXPECT_EQ(bad_email.status, 422);
  Response chosen = http.request("POST", server.web_url() + "/api/auth/google/consent", {},
                                 "state=" + state + "&email=Sol%40Example.com",
                                 "application/x-www-form-urlencoded");
  ASSERT_EQ(chosen.status, 200) << chosen.body;
  std::smatch m;
  // The link is read from the page's HTML, where the ampersand between its parameters is escaped.
  // The matches point into chosen.body, so that string must stay alive while they are used.
  ASSERT_TRUE(std::regex_search(
      chosen.body, m,
      std::regex(std::string(TestServer::kScheme) +
                 "://oauth-callback\\?ticket=([A-Za-z0-9_-]+)&amp;state=([A-Za-z0-9_-]+)\"")))
      << chosen.body;
  std::string ticket = m[1];
  EXPECT_EQ(m[2], state);  // echoed, so the page can tell its own sign-in from another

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

  // A second client sends the ticket that was already exchanged and gets the same code as for a
  // made-up one.
  SigninClient thief(http, server);
  Response reuse =
      thief.call("POST", "/v1/client/sign_ins", {{"strategy", "ticket"}, {"ticket", ticket}});
  EXPECT_EQ(reuse.status, 422);
  EXPECT_EQ(error_code(reuse), "ticket_invalid");

  // The consent page lists no address, and a password sign-in says there is no password.
  Response again =
      http.request("GET", server.web_url() + "/api/auth/google/start?redirect=1&platform=desktop");
  Response page2 = http.request("GET", server.web_url() + again.header("location"));
  EXPECT_EQ(page2.body.find("sol@example.com"), std::string::npos);
  EXPECT_EQ(
      error_code(thief.call("POST", "/v1/client/sign_ins",
                            {{"identifier", "sol@example.com"}, {"password", "anything-123"}})),
      "strategy_for_user_invalid");
}

// The stand-in provider vouches for an address only for accounts it opened before or that have
// no password: typing someone's address does not open their password account.
TEST_F(Signin, SocialSignInDoesNotOpenAPasswordAccount) {
  sign_up(signin, server, "ana@example.com");
  // Runs start and consent in one go for either provider. The email is pasted into the form body
  // as it is, so callers pass it already encoded, with %40 for the at sign.
  auto consent = [&](const char* provider, const std::string& email) {
    Response start = http.request("GET", server.web_url() + "/api/auth/" + provider + "/start");
    std::string url = start.json_body()["url"];
    return http.request("POST", server.web_url() + "/api/auth/" + provider + "/consent", {},
                        "state=" + url.substr(url.find("state=") + 6) + "&email=" + email,
                        "application/x-www-form-urlencoded");
  };
  Response refused = consent("google", "ana%40example.com");
  EXPECT_EQ(refused.status, 403);
  EXPECT_EQ(refused.body.find("ticket="), std::string::npos);
  // Starts at -1 so that the check for zero cannot pass unless the count was really read.
  int64_t tickets = -1;
  server.on_server([&](App& app) {
    tickets = *app.db().scalar_int("SELECT COUNT(*) FROM signin_tickets");
  });
  // Besides the page showing no ticket, none may have been stored either.
  EXPECT_EQ(tickets, 0);

  // A member the provider made (no password) comes back through either provider.
  EXPECT_NE(consent("google", "sol%40example.com").body.find("ticket="), std::string::npos);
  EXPECT_NE(consent("apple", "sol%40example.com").body.find("ticket="), std::string::npos);
}

TEST_F(Signin, ExpiredTicketIsRefused) {
  std::string ticket;
  // For the web platform the link must lead back to the web origin and not to the app's own
  // scheme, which is checked once the consent is given.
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
  // Ages every stored ticket without a filter; in this test's own database the one just issued is
  // the only one.
  server.on_server([&](App& app) { app.db().exec("UPDATE signin_tickets SET expires_at = 1"); });
  // The ticket was never used, so its age is the only reason for the refusal, and the code is the
  // same as for a spent or made-up ticket.
  EXPECT_EQ(error_code(signin.call("POST", "/v1/client/sign_ins",
                                   {{"strategy", "ticket"}, {"ticket", ticket}})),
            "ticket_invalid");
}

}  // namespace
}  // namespace talmeris::test
