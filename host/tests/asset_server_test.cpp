/*
 * Checks how a request path becomes an entry of an embedded file table and then an answer with
 * status, type and body. The large case table sends each request through resolve() for the entry
 * and through serve() for the answer, both over embedded_files(), so the entries it expects must
 * be in the table linked into the test. The smaller tests call normalise_request_path() and
 * content_type() directly, or pass hand-made tables to reach the error answers.
 */
#include "assets/asset_server.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace talmeris::assets {
namespace {

// A request with no entry of its own expects "/index.html" here, so the fall-back is checked in
// the same way as a direct hit.
struct ServeCase {
  std::string request;
  std::string file;  // the table entry answered
  std::string type;
};

class ServeTable : public ::testing::TestWithParam<ServeCase> {};

TEST_P(ServeTable, AnswersTheExpectedFileAndType) {
  const ServeCase& c = GetParam();
  const EmbeddedFile* file = resolve(embedded_files(), c.request);
  // Stops the case here, because the lines below dereference the entry.
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->path, c.file) << "request " << c.request;
  Served served = serve(embedded_files(), c.request);
  EXPECT_EQ(served.status, 200);
  EXPECT_EQ(served.content_type, c.type) << "request " << c.request;
  // The entry's size is that of the body as served, so a truncated body fails even when status and
  // type are right.
  EXPECT_EQ(served.body.size(), file->size);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, ServeTable,
    ::testing::Values(
        ServeCase{"/", "/index.html", "text/html"}, ServeCase{"", "/index.html", "text/html"},
        ServeCase{"/index", "/index.html", "text/html"},  // the ".html" rule
        ServeCase{"/index.html", "/index.html", "text/html"},
        ServeCase{"/oauth-callback?ticket=x", "/index.html",
                  "text/html"},  // query dropped, then fall-back
        ServeCase{"/espejo", "/index.html", "text/html"},
        ServeCase{"/about", "/about.html", "text/html"},
        ServeCase{"/about/", "/about.html", "text/html"},  // trailing slash dropped
        ServeCase{"/about#part", "/about.html", "text/html"},
        ServeCase{"/docs", "/docs/index.html", "text/html"},  // the "/index.html" rule
        ServeCase{"/docs/", "/docs/index.html", "text/html"},
        ServeCase{"/docs/read%20me.txt", "/docs/read me.txt", "text/plain"},  // percent-decoded
        ServeCase{"/assets/app-ABCDEFGH.js?v=2", "/assets/app-ABCDEFGH.js", "text/javascript"},
        ServeCase{"/assets/style-ABCDEFGH.css", "/assets/style-ABCDEFGH.css", "text/css"},
        ServeCase{"/manifest.json", "/manifest.json", "application/json"},
        ServeCase{"/icon-192.png?v=2", "/icon-192.png", "image/png"},
        ServeCase{"/assets/sello-ZjvDYnwi.m4a", "/assets/sello-ZjvDYnwi.m4a", "audio/m4a"},
        ServeCase{"/assets/clip-ABCDEFGH.m4a", "/assets/clip-ABCDEFGH.m4a", "audio/m4a"},
        ServeCase{"/voces/owen.es.mp3", "/voces/owen.es.mp3", "audio/mpeg"},
        ServeCase{"/.well-known/apple-app-site-association",
                  "/.well-known/apple-app-site-association", "application/octet-stream"},
        // The signature wins over the name; a name without a signature keeps its type.
        ServeCase{"/assets/looks-like.json", "/assets/looks-like.json", "image/png"},
        ServeCase{"/assets/plain.png", "/assets/plain.png", "image/png"},
        // Nothing outside the table is ever reached: traversal and NUL only find the app.
        ServeCase{"/../../etc/passwd", "/index.html", "text/html"},
        ServeCase{"/assets/%2e%2e/index", "/index.html", "text/html"},
        ServeCase{"/about%00.png", "/index.html", "text/html"},
        ServeCase{"/%zz%", "/index.html", "text/html"},
        ServeCase{"about", "/about.html", "text/html"}),
    [](const auto& info) {
      // googletest needs unique, non-empty names of letters, digits and underscores. The index
      // gives the empty request a name ("1_") and keeps apart requests that differ only in
      // punctuation.
      std::string name = std::to_string(info.index) + "_";
      // The cast matters because isalnum() is undefined for negative values, which a plain char
      // can hold.
      for (char c : info.param.request)
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

TEST(NormaliseRequestPath, DropsQueryFragmentAndOneTrailingSlash) {
  EXPECT_EQ(normalise_request_path("/a/b/?x=1#y"), "/a/b");
  // The '#' comes first, so the '?' behind it belongs to the fragment and goes with it.
  EXPECT_EQ(normalise_request_path("/a#frag?not-query"), "/a");
  EXPECT_EQ(normalise_request_path("/a%2Fb%41"), "/a/bA");
  // A '%' without two hex digits after it stays as it is.
  EXPECT_EQ(normalise_request_path("/100%"), "/100%");
  // The root's only slash counts as the trailing one, which leaves an empty path; resolve() still
  // finds the index page for "/".
  EXPECT_EQ(normalise_request_path("/"), "");
}

TEST(ContentType, ExtensionsWithoutSignature) {
  EXPECT_EQ(content_type("/x.html", "<p>"), "text/html");
  // Four dots match no signature, so the extension alone decides the type.
  EXPECT_EQ(content_type("/x.mp3", "...."), "audio/mpeg");
  EXPECT_EQ(content_type("/x.m4a", "...."), "audio/m4a");
  EXPECT_EQ(content_type("/x.woff2", "wOF2...."), "font/woff2");
  EXPECT_EQ(content_type("/no-extension", "{}"), "application/octet-stream");
}

TEST(Serve, DamagedEntryIsAnErrorNotGarbage) {
  static const std::uint8_t junk[] = {1, 2, 3, 4};
  // The entry claims 100 bytes with only four behind it; serve() has to answer 500 with an empty
  // body.
  const EmbeddedFile damaged[] = {{"/index.html", junk, 100}};
  Served served = serve(damaged, "/");
  EXPECT_EQ(served.status, 500);
  EXPECT_TRUE(served.body.empty());
}

TEST(Serve, TableWithoutIndexAnswersNotFound) {
  std::span<const EmbeddedFile> empty;
  // The fall-back needs an "/index.html" entry. Without one, resolve() gives null and serve()
  // turns that into 404.
  EXPECT_EQ(resolve(empty, "/"), nullptr);
  EXPECT_EQ(serve(empty, "/anything").status, 404);
}

}  // namespace
}  // namespace talmeris::assets
