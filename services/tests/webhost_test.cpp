// The product web host: the built page with its index fallback, update files (the data
// folder overrides the page's copy) and unknown API paths.
#include "support.h"

namespace talmeris::test {
namespace {

// GoogleTest builds a new fixture for each test, so no test reuses another's TestServer object.
// Members are destroyed in reverse order, so http goes before the server it talks to.
class WebHostTest : public ::testing::Test {
 protected:
  TestServer server;
  Client http;
};

// A path that matches no built file, such as /holoteca/codices/42, must answer 200 with the index
// page so that a deep link or reload still opens the app. Real assets keep their own body and
// type.
TEST_F(WebHostTest, ServesThePageAndFallsBackToIndex) {
  struct Case {
    const char* path;
    const char* body_has;
    const char* type_has;
  } cases[] = {
      {"/", "Talmeris test page", "text/html"},
      {"/assets/app-1234.js", "console.log", "javascript"},
      {"/holoteca/codices/42", "Talmeris test page", "text/html"},
      {"/oauth-callback?ticket=abc", "Talmeris test page", "text/html"},
  };
  for (auto& c : cases) {
    Response r = http.request("GET", server.web_url() + c.path);
    EXPECT_EQ(r.status, 200) << c.path;
    EXPECT_NE(r.body.find(c.body_has), std::string::npos) << c.path;
    EXPECT_NE(r.header("content-type").find(c.type_has), std::string::npos) << c.path;
  }
  EXPECT_NE(http.request("GET", server.web_url() + "/assets/app-1234.js")
                .header("cache-control")
                .find("immutable"),
            std::string::npos);
  // API paths are kept out of the index fallback: a caller expecting JSON would otherwise get HTML
  // with status 200.
  Response api = http.request("GET", server.web_url() + "/api/unknown");
  EXPECT_EQ(api.status, 404);
  EXPECT_EQ(api.json_body()["error"], "not_found");
  EXPECT_EQ(http.request("POST", server.web_url() + "/", {}, "x").status, 405);
}

TEST_F(WebHostTest, UpdateFilesPreferTheDataFolder) {
  // This request must come before the write_file calls below, since a manifest in the data folder
  // hides the page's copy.
  Response page_copy = http.request("GET", server.web_url() + "/escritorio/manifest.json");
  EXPECT_EQ(page_copy.status, 200);
  EXPECT_EQ(page_copy.json_body()["from"], "page");
  EXPECT_EQ(page_copy.header("cache-control"), "no-store");
  // A missing archive is a plain 404, not the index page, which a downloader would save as if it
  // were the archive.
  EXPECT_EQ(http.request("GET", server.web_url() + "/escritorio/talmeris-9.9.9.tar.gz").status,
            404);

  write_file(server.data_dir() + "/updates/manifest.json",
             R"({"version":"9.9.9","from":"updates"})");
  write_file(server.data_dir() + "/updates/talmeris-9.9.9.tar.gz", "ARCHIVE-BYTES");
  EXPECT_EQ(http.request("GET", server.web_url() + "/escritorio/manifest.json").json_body()["from"],
            "updates");
  // Range ends are inclusive, so 0-6 asks for seven of the thirteen bytes: "ARCHIVE".
  Response part = http.request("GET", server.web_url() + "/escritorio/talmeris-9.9.9.tar.gz",
                               {{"Range", "bytes=0-6"}});
  EXPECT_EQ(part.status, 206);
  EXPECT_EQ(part.body, "ARCHIVE");
  EXPECT_EQ(part.header("content-type"), "application/gzip");
}

TEST_F(WebHostTest, SocialStartRefusesUnknownProvidersAndStaleStates) {
  EXPECT_EQ(http.request("GET", server.web_url() + "/api/auth/facebook/start?redirect=1").status,
            404);
  Response stale = http.request("GET", server.web_url() + "/api/auth/google/consent?state=made-up");
  EXPECT_EQ(stale.status, 400);
  EXPECT_NE(stale.body.find("no longer valid"), std::string::npos);
  Response start =
      http.request("GET", server.web_url() + "/api/auth/apple/start?redirect=1&platform=desktop");
  // Skips the six characters of "state=" and takes the rest of the Location header.
  std::string state = start.header("location").substr(start.header("location").find("state=") + 6);
  Response cancel =
      http.request("POST", server.web_url() + "/api/auth/apple/consent", {},
                   "state=" + state + "&cancel=1", "application/x-www-form-urlencoded");
  EXPECT_EQ(cancel.status, 200);
  // The cancelled sign-in ends on a page that holds no oauth-callback address.
  EXPECT_EQ(cancel.body.find("oauth-callback"), std::string::npos);
}

}  // namespace
}  // namespace talmeris::test
