// The native HTTP client against a loopback HTTPS server that uses the local services'
// certificate.
#include "native/http_service.h"

#include <gtest/gtest.h>
#include <libsoup/soup.h>

#include <fstream>
#include <sstream>

namespace talmeris::native {
namespace {

// [[name, value], ...] as the page sends it.
nlohmann::json pairs(std::initializer_list<std::pair<const char*, const char*>> list) {
  // Explicit arrays are needed because nlohmann::json reads a braced list of string-first pairs as
  // an object. Starting from array() also makes an empty list [] instead of null.
  nlohmann::json out = nlohmann::json::array();
  for (const auto& [name, value] : list) out.push_back(nlohmann::json::array({name, value}));
  return out;
}

std::string read_text(const char* path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs the server and the client's callbacks on the test's own thread: the server answers only
// while run() turns the default main context. The handler notes what arrived in the seen_ fields,
// which the tests read once run() has returned.
class HttpServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GError* error = nullptr;
    GTlsCertificate* cert = g_tls_certificate_new_from_files(TEST_TLS_CERT, TEST_TLS_KEY, &error);
    ASSERT_NE(cert, nullptr) << (error ? error->message : "");
    server_ = soup_server_new("tls-certificate", cert, nullptr);
    // The server holds its own reference to the certificate by now.
    g_object_unref(cert);
    // The null path registers the handler for every path, and the fixture travels as user data
    // because the callback is static.
    soup_server_add_handler(server_, nullptr, &HttpServiceTest::handle, this, nullptr);
    // Port 0 lets the system choose a free port, so parallel runs do not collide.
    ASSERT_TRUE(soup_server_listen_local(server_, 0, SOUP_SERVER_LISTEN_HTTPS, &error))
        << error->message;
    GSList* uris = soup_server_get_uris(server_);
    port_ = g_uri_get_port(static_cast<GUri*>(uris->data));
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
    // The same server on a second port: the same host, another origin.
    ASSERT_TRUE(soup_server_listen_local(server_, 0, SOUP_SERVER_LISTEN_HTTPS, &error))
        << error->message;
    uris = soup_server_get_uris(server_);
    // The list still contains the first listener, so the port that differs from port_ is the new
    // one.
    for (GSList* u = uris; u; u = u->next)
      if (int port = g_uri_get_port(static_cast<GUri*>(u->data)); port != port_) other_port_ = port;
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  }
  void TearDown() override { g_object_unref(server_); }

  static void handle(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*,
                     gpointer data) {
    auto* self = static_cast<HttpServiceTest*>(data);
    SoupMessageHeaders* in = soup_server_message_get_request_headers(msg);
    const char* origin = soup_message_headers_get_one(in, "Origin");
    // An absent header comes back as null, from which a std::string must not be built.
    self->seen_origin_ = origin ? origin : "";
    const char* authorization = soup_message_headers_get_one(in, "Authorization");
    self->seen_authorization_ = authorization ? authorization : "";
    self->seen_method_ = soup_server_message_get_method(msg);
    SoupMessageBody* body = soup_server_message_get_request_body(msg);
    self->seen_body_ = body->data ? std::string(body->data, body->length) : "";
    SoupMessageHeaders* out = soup_server_message_get_response_headers(msg);
    std::string p = path;
    // Leads from https to plain http, which the client must refuse to follow.
    if (p == "/to-http") {
      soup_server_message_set_redirect(
          msg, 302, ("http://localhost:" + std::to_string(self->port_) + "/").c_str());
      return;
    }
    // Only the port differs from the first request, which is enough to make it another origin.
    if (p == "/to-other-port") {
      soup_server_message_set_redirect(
          msg, 302, ("https://localhost:" + std::to_string(self->other_port_) + "/").c_str());
      return;
    }
    if (p == "/to-same-origin") {
      soup_server_message_set_redirect(msg, 302, "/");
      return;
    }
    // A 303 asks for the new address to be fetched with GET, whatever the first method was.
    if (p == "/to-https") {
      soup_server_message_set_redirect(msg, 303, "/big");
      return;
    }
    soup_message_headers_replace(out, "X-Echo-Origin", self->seen_origin_.c_str());
    // 200 KiB (204,800 bytes) is large enough to reach the reader in several pieces.
    std::string content = p == "/big" ? std::string(200 * 1024, 'b') : "hello";
    // The bytes must be copied, because content is destroyed on return and the response is written
    // later.
    soup_server_message_set_response(msg, "text/plain", SOUP_MEMORY_COPY, content.data(),
                                     content.size());
    soup_server_message_set_status(msg, 200, nullptr);
  }

  // Runs one operation to its answer, turning the main loop meanwhile.
  bridge::Reply run(HttpService& service, const std::string& op, nlohmann::json args) {
    std::optional<bridge::Reply> result;
    // The answer may come during this call or from a later turn of the main loop; the optional
    // covers both.
    service.call(op, args, [&](bridge::Reply r) { result = std::move(r); });
    // The monotonic clock counts microseconds, so this allows ten seconds and is not moved by
    // changes to the wall clock.
    gint64 deadline = g_get_monotonic_time() + 10 * G_USEC_PER_SEC;
    while (!result && g_get_monotonic_time() < deadline) g_main_context_iteration(nullptr, TRUE);
    if (!result) return bridge::failure("timed out");
    return *result;
  }

  std::string url(const std::string& path) {
    return "https://localhost:" + std::to_string(port_) + path;
  }

  // fetch + send; the answer or the failure.
  bridge::Reply open(HttpService& service, nlohmann::json args) {
    bridge::Reply rid = run(service, "fetch", std::move(args));
    if (!rid.ok()) return rid;
    // The value of "fetch" is the bare request id. The answer of "fetch_send" is an object with a
    // "rid" of its own, and that one is used to read the body.
    return run(service, "fetch_send", {{"rid", rid.value()}});
  }

  // Reads chunk after chunk until one is marked done, adding to chunks without resetting it, so
  // the caller starts it at 0.
  std::string read_all(HttpService& service, const nlohmann::json& rid, int& chunks) {
    std::string body;
    for (;;) {
      bridge::Reply r = run(service, "fetch_read_body", {{"rid", rid}});
      EXPECT_TRUE(r.ok()) << r.error().message;
      // ASSERT cannot be used in a function that returns a value, so the failure is recorded above
      // and the loop is left here.
      if (!r.ok()) break;
      gsize size = 0;
      guchar* bytes = g_base64_decode(r.value()["data"].get<std::string>().c_str(), &size);
      body.append(reinterpret_cast<char*>(bytes), size);
      g_free(bytes);
      ++chunks;
      // Tested after the append, because the chunk marked done may carry data too.
      if (r.value()["done"]) break;
    }
    return body;
  }

  SoupServer* server_ = nullptr;
  int port_ = 0;
  int other_port_ = 0;
  // Each request overwrites these, so after a followed redirect they describe the last request and
  // not the first.
  std::string seen_origin_, seen_method_, seen_body_, seen_authorization_;
};

TEST_F(HttpServiceTest, SendsAnyHeaderAndBodyAndStreamsTheAnswer) {
  HttpService service(read_text(TEST_TLS_CERT), {"localhost"});
  // Seven is the length of {"a":1} without its terminating NUL.
  gchar* body = g_base64_encode(reinterpret_cast<const guchar*>("{\"a\":1}"), 7);
  // The method is given in lower case on purpose: the server must see "POST".
  bridge::Reply sent = open(service, {{"method", "post"},
                                      {"url", url("/big")},
                                      {"headers", pairs({{"Origin", "https://localhost:8443"},
                                                         {"Content-Type", "application/json"}})},
                                      {"body", body}});
  g_free(body);
  ASSERT_TRUE(sent.ok()) << sent.error().message;
  EXPECT_EQ(sent.value()["status"], 200);
  EXPECT_EQ(seen_origin_, "https://localhost:8443");
  EXPECT_EQ(seen_method_, "POST");
  EXPECT_EQ(seen_body_, "{\"a\":1}");
  bool echoed = false;
  // Searches the whole list, since the server adds headers of its own and their order is not
  // fixed.
  for (const auto& h : sent.value()["headers"])
    echoed |= h[0] == "X-Echo-Origin" && h[1] == "https://localhost:8443";
  EXPECT_TRUE(echoed);
  int chunks = 0;
  EXPECT_EQ(read_all(service, sent.value()["rid"], chunks), std::string(200 * 1024, 'b'));
  // More than two chunks shows that the body came in parts and not as one block.
  EXPECT_GT(chunks, 2);
  // Finished requests are gone.
  EXPECT_FALSE(run(service, "fetch_read_body", {{"rid", sent.value()["rid"]}}).ok());
}

TEST_F(HttpServiceTest, WithoutTrustingTheCertificateTheConnectionFails) {
  // The same server as in the other tests, but the client is given neither its certificate nor a
  // host to accept it for.
  HttpService service("", {});
  bridge::Reply sent = open(service, {{"url", url("/")}});
  EXPECT_FALSE(sent.ok());
}

TEST_F(HttpServiceTest, TheCertificateIsTrustedOnlyForItsHosts) {
  // The certificate is the right one, but it is accepted for another host than the localhost that
  // the request goes to.
  HttpService service(read_text(TEST_TLS_CERT), {"services.example"});
  EXPECT_FALSE(open(service, {{"url", url("/")}}).ok());
}

TEST_F(HttpServiceTest, RedirectsStayWithinHttps) {
  HttpService service(read_text(TEST_TLS_CERT), {"localhost"});
  bridge::Reply out = open(service, {{"url", url("/to-http")}});
  EXPECT_FALSE(out.ok());
  // The message shows that the redirect rule stopped the request, not some other connection
  // failure.
  EXPECT_NE(out.error().message.find("https"), std::string::npos);
  bridge::Reply followed = open(service, {{"method", "POST"}, {"url", url("/to-https")}});
  ASSERT_TRUE(followed.ok()) << followed.error().message;
  EXPECT_EQ(followed.value()["status"], 200);
  EXPECT_EQ(seen_method_, "GET");  // 303 turns the request into a GET
  // The answer reports the address reached after the redirect, not the one asked for.
  EXPECT_EQ(followed.value()["url"], url("/big"));
}

TEST_F(HttpServiceTest, CredentialsFollowARedirectOnlyToTheSameSchemeHostAndPort) {
  HttpService service(read_text(TEST_TLS_CERT), {"localhost"});
  const struct {
    const char* path;
    const char* arrives;
  } cases[] = {{"/to-same-origin", "Bearer t"}, {"/to-other-port", ""}};
  for (const auto& c : cases) {
    // The marker equals neither expected value, so what the previous case left behind cannot pass
    // for this one's result.
    seen_authorization_ = "none yet";
    bridge::Reply out =
        open(service, {{"url", url(c.path)}, {"headers", pairs({{"Authorization", "Bearer t"}})}});
    ASSERT_TRUE(out.ok()) << c.path << ": " << out.error().message;
    EXPECT_EQ(seen_authorization_, c.arrives) << c.path;
  }
}

TEST_F(HttpServiceTest, BadRequestsAndUnknownIdsAreErrors) {
  HttpService service(read_text(TEST_TLS_CERT), {"localhost"});
  EXPECT_FALSE(run(service, "fetch", {{"url", "http://localhost/"}}).ok());
  EXPECT_FALSE(run(service, "fetch", {{"url", url("/")}, {"method", "GE T"}}).ok());
  // A line break inside a value would end the header and begin a second one, so "fetch" has to
  // refuse it before anything is sent.
  EXPECT_FALSE(run(service, "fetch",
                   {{"url", url("/")}, {"headers", pairs({{"X-Bad", "a\r\nInjected: 1"}})}})
                   .ok());
  EXPECT_FALSE(run(service, "fetch", {{"url", url("/")}, {"headers", "not a list"}}).ok());
  // No request was given this id; the next line passes an id of the wrong type.
  EXPECT_FALSE(run(service, "fetch_send", {{"rid", 999}}).ok());
  EXPECT_FALSE(run(service, "fetch_read_body", {{"rid", "x"}}).ok());
  // Follows one id through its life: the body cannot be read before sending, cancelling succeeds,
  // and afterwards the id is unknown.
  bridge::Reply rid = run(service, "fetch", {{"url", url("/")}});
  ASSERT_TRUE(rid.ok());
  EXPECT_FALSE(run(service, "fetch_read_body", {{"rid", rid.value()}}).ok());  // not sent yet
  EXPECT_TRUE(run(service, "fetch_cancel", {{"rid", rid.value()}}).ok());
  EXPECT_FALSE(run(service, "fetch_send", {{"rid", rid.value()}}).ok());  // cancelled and gone
}

}  // namespace
}  // namespace talmeris::native
