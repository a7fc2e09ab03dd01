// Mirror illustrations over loopback: a scene always gives the same PNG, the third Mirror
// illustration in a day answers `cupo`, and the Matrix's diagrams are not counted.
#include <glib.h>

#include <string>

#include "support.h"

namespace talmeris::test {
namespace {

class Image : public MemberTest {
 protected:
  Response draw(const json& body) {
    return http.request("POST", server.db_url() + "/functions/v1/espejo-imagen", key_headers(),
                        body.dump());
  }
  static std::string png_of(const Response& r) {
    gsize n = 0;
    guchar* bytes = g_base64_decode(r.json_body()["b64"].get<std::string>().c_str(), &n);
    std::string out(reinterpret_cast<char*>(bytes), n);
    g_free(bytes);
    return out;
  }
};

TEST_F(Image, ASceneAlwaysGivesTheSamePictureAndTheThirdIsOverTheQuota) {
  json scene = {
      {"token", token}, {"escena", "Un bosque bajo la luna junto al mar"}, {"lang", "es"}};
  Response first = draw(scene), second = draw(scene);
  ASSERT_EQ(first.status, 200) << first.body;
  ASSERT_EQ(second.status, 200) << second.body;
  std::string png = png_of(first);
  EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
  EXPECT_EQ(png, png_of(second));

  Response third = draw({{"token", token}, {"escena", "Otra escena"}});
  EXPECT_EQ(third.status, 429);
  EXPECT_EQ(third.json_body(), json({{"error", "cupo"}}));

  // The Matrix's scenes still draw, each style its own picture.
  json matrix = {
      {"token", token}, {"escena", "Un bosque bajo la luna junto al mar"}, {"modo", "rafaga"}};
  Response plain = draw(matrix);
  matrix["tipo_visual"] = "diagrama";
  Response diagram = draw(matrix);
  ASSERT_EQ(plain.status, 200);
  ASSERT_EQ(diagram.status, 200);
  EXPECT_EQ(png_of(plain), png);
  EXPECT_NE(png_of(diagram), png);
}

TEST_F(Image, DifferentScenesDrawDifferentPictures) {
  json a = {{"token", token}, {"escena", "Fuego y sol"}, {"modo", "rafaga"}};
  json b = {{"token", token}, {"escena", "Agua y noche"}, {"modo", "rafaga"}};
  EXPECT_NE(png_of(draw(a)), png_of(draw(b)));
  EXPECT_EQ(draw({{"escena", "Fuego"}}).status, 401);
}

}  // namespace
}  // namespace talmeris::test
