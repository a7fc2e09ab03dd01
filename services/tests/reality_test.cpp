// Chosen reality over loopback: answers saved, replaced and deleted by a blank body; sealing
// (trimmed, cut name), re-anchoring and versions; refused angles and names; photos uploaded to
// the media store, served, added and deleted with their file; refused uploads that store
// nothing; the contemplation bonus once per practice day. (Another member's reach is in
// isolation_test.cpp.)
#include <glib.h>

#include <filesystem>
#include <string>

#include "support.h"

namespace talmeris::test {
namespace {

// GLib allocates the encoded text and leaves it to the caller, so it is copied into a std::string
// before g_free. The length is passed explicitly, which keeps zero bytes inside the input from
// ending it early.
std::string base64(const std::string& bytes) {
  gchar* b64 = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  std::string out(b64);
  g_free(b64);
  return out;
}

// The explicit length 11 matters because the literal holds zero bytes: built from the bare
// literal, the string would stop before the first one and keep 4 bytes. With the 8 bytes added
// after it, the sample is 19 bytes long.
const std::string kJpeg = std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00", 11) + "pixels\xFF\xD9";

class Reality : public MemberTest {
 protected:
  // Derives p_pilar from the key: a "custom_" key sends an empty one, any other key sends itself.
  // Mismatched pairs therefore can't be built here, and the refusal test makes its own parameters.
  json answer(const std::string& key, const std::string& body, int order,
              const std::string& prompt = "") {
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    bool custom = key.rfind("custom_", 0) == 0;
    return act("upsert_vision_answer", {{"p_angle_key", key},
                                        {"p_pilar", custom ? "" : key},
                                        {"p_prompt_custom", prompt},
                                        {"p_body", body},
                                        {"p_sort_order", order}});
  }
  // Posts straight to the upload function instead of going through act, and adds no session token:
  // the caller must put "token" in the body.
  Response upload(const json& body) {
    return http.request("POST", server.db_url() + "/functions/v1/upload-vision", key_headers(),
                        body.dump());
  }
  size_t stored_files() {
    std::filesystem::path dir = server.data_dir() + "/media/vision";
    // The iterator throws on a directory that doesn't exist, so a missing directory is counted as
    // zero files.
    if (!std::filesystem::exists(dir)) return 0;
    size_t n = 0;
    // Only regular files count, so an empty folder left after a deletion still gives 0.
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
      n += e.is_regular_file() ? 1 : 0;
    return n;
  }
};

TEST_F(Reality, AnswersSealAndReanchorMakeVersions) {
  EXPECT_EQ(act("get_my_vision"),
            json({{"board", nullptr}, {"answers", json::array()}, {"photos", json::array()}}));

  EXPECT_EQ(answer("mental", "  Mi mente está en calma  ", 1)["answer"],
            json({{"angle_key", "mental"},
                  {"pilar", "mental"},
                  {"prompt_custom", ""},
                  {"body", "Mi mente está en calma"},
                  {"sort_order", 1}}));
  // Key "fisico" is written twice, here and two lines below. The later body must replace this one,
  // leaving a single answer for the key.
  answer("fisico", "Me muevo cada mañana", 0);
  answer("custom_1a2b", "Escribo un libro", 12, " ¿Qué creas? ");
  answer("fisico", "Corro diez kilómetros", 0);
  // A blank body deletes the answer. Repeating it when nothing is left still succeeds, and only
  // "deleted" turns false.
  EXPECT_EQ(answer("mental", "   ", 1), json({{"ok", true}, {"deleted", true}}));
  EXPECT_EQ(answer("mental", "", 1), json({{"ok", true}, {"deleted", false}}));

  json vision = act("get_my_vision");
  // Of the three keys written, "mental" has been deleted. The two left are expected in the order
  // of their sort orders, 0 and then 12.
  ASSERT_EQ(vision["answers"].size(), 2u);
  EXPECT_EQ(vision["answers"][0]["body"], "Corro diez kilómetros");
  EXPECT_EQ(vision["answers"][1]["prompt_custom"], "¿Qué creas?");
  EXPECT_EQ(vision["answers"][1]["pilar"], "");
  EXPECT_TRUE(vision["board"].is_null());

  EXPECT_EQ(act("reanchor_vision"), json({{"ok", false}, {"error", "not_sealed"}}));
  std::string long_name(100, 'x');
  // Trimming has to come before the cut. The padded name starts with two spaces, so cutting it to
  // 80 first and trimming afterwards would leave 78 letters instead of 80.
  json sealed = act("seal_vision", {{"p_nombre", "  " + long_name + "  "}})["board"];
  EXPECT_EQ(sealed["nombre"], std::string(80, 'x'));
  EXPECT_EQ(sealed["version_count"], 1);
  EXPECT_TRUE(sealed["sellada_at"].is_string());

  // Re-anchoring raises the count from 1 to 2 and takes the seal off, which is why a second call
  // before the next seal is refused.
  EXPECT_EQ(act("reanchor_vision"), json({{"ok", true}, {"version_count", 2}}));
  EXPECT_FALSE(act("get_my_vision")["board"].contains("sellada_at"));  // the ceremony again
  EXPECT_EQ(act("reanchor_vision")["error"], "not_sealed");
  json again = act("seal_vision", {{"p_nombre", "Aurora"}})["board"];
  EXPECT_EQ(again["nombre"], "Aurora");
  // Sealing again doesn't raise the count, because the re-anchoring already did.
  EXPECT_EQ(again["version_count"], 2);
  EXPECT_EQ(act("get_my_vision")["answers"].size(), 2u);  // re-anchoring keeps the answers

  EXPECT_EQ(act("delete_vision_answer", {{"p_angle_key", "custom_1a2b"}}),
            json({{"ok", true}, {"deleted", true}}));
  // Unlike saving a blank body, the explicit delete reports an absent key as an error.
  EXPECT_EQ(act("delete_vision_answer", {{"p_angle_key", "custom_1a2b"}})["error"], "not_found");
}

TEST_F(Reality, BadAnglesPromptsAndNamesAreRefused) {
  // Takes each field as given, so a case can pair a key with a pilar that answer() would never
  // send.
  auto params = [](json key, json pilar, json prompt, json body) {
    return json{{"p_angle_key", key},
                {"p_pilar", pilar},
                {"p_prompt_custom", prompt},
                {"p_body", body},
                {"p_sort_order", 0}};
  };
  std::string long_body(4001, 'a');
  // Each row breaks one rule, so the error it expects points at that rule: an unknown key, a
  // custom key with an empty or upper-case suffix, a pilar that doesn't fit its key, a blank
  // prompt, or a body of 4001 characters.
  struct Case {
    json params;
    std::string error;
  } refused[] = {
      {params("casa", "casa", "", "x"), "invalid_angle"},
      {params("custom_", "", "P", "x"), "invalid_angle"},
      {params("custom_ABC", "", "P", "x"), "invalid_angle"},
      {params("fisico", "", "", "x"), "invalid_angle"},
      {params("custom_abc", "fisico", "P", "x"), "invalid_angle"},
      {params("custom_abc", "", "  ", "x"), "prompt_required"},
      {params("fisico", "fisico", "", long_body), "too_long"},
  };
  for (auto& c : refused)
    EXPECT_EQ(act("upsert_vision_answer", c.params)["error"], c.error) << c.params.dump();
  EXPECT_EQ(act("seal_vision", {{"p_nombre", "   "}})["error"], "name_required");
  // The same empty result a new member gets shows that none of the refused calls left a partial
  // write.
  EXPECT_EQ(act("get_my_vision"),
            json({{"board", nullptr}, {"answers", json::array()}, {"photos", json::array()}}));
}

TEST_F(Reality, AnUploadedPhotoIsServedAddedAndDeletedWithItsFile) {
  Response up =
      upload({{"token", token}, {"image_base64", base64(kJpeg)}, {"image_mime", "image/jpeg"}});
  // Fatal on failure, because everything below needs the returned address.
  ASSERT_EQ(up.status, 200) << up.body;
  std::string url = up.json_body()["url"];
  // The path must begin with the member's own id inside the vision bucket; the rest of the file
  // name is left open.
  EXPECT_EQ(url.rfind(server.db_url() + "/storage/v1/object/public/vision/" + ana.user_id + "/", 0),
            0u)
      << url;
  // Requested without key headers, as a browser would load an image, and compared byte for byte
  // with what was sent.
  Response served = http.request("GET", url);
  EXPECT_EQ(served.status, 200);
  EXPECT_EQ(served.body, kJpeg);

  json photo = act("add_vision_photo", {{"p_url", url}, {"p_angle_key", ""}})["photo"];
  EXPECT_EQ(photo["url"], url);
  // An https address on another host is accepted as it is, and the angle key may be left out.
  json outside = act("add_vision_photo", {{"p_url", "https://example.com/sol.jpg"}})["photo"];
  EXPECT_EQ(act("get_my_vision")["photos"], json({photo, outside}));
  // Other schemes are refused, and so is a path without a host, even one shaped like the store's
  // own.
  for (const char* bad : {"javascript:alert(1)", "data:image/png;base64,AAAA", "ftp://x/y.jpg",
                          "/storage/v1/object/public/a.jpg"})
    EXPECT_EQ(act("add_vision_photo", {{"p_url", bad}})["error"], "invalid_url") << bad;

  // Deleting the photo entry must also remove its file: the address turns into a 404 and the store
  // is empty again.
  EXPECT_EQ(act("delete_vision_photo", {{"p_id", photo["id"]}})["ok"], true);
  EXPECT_EQ(http.request("GET", url).status, 404);
  EXPECT_EQ(stored_files(), 0u);
  EXPECT_EQ(act("delete_vision_photo", {{"p_id", photo["id"]}})["error"], "not_found");
  EXPECT_EQ(act("get_my_vision")["photos"], json({outside}));
}

TEST_F(Reality, ABadUploadIsRefusedAndStoresNothing) {
  std::string big(4 * 1024 * 1024 + 16, '\0');
  // Overwrites the first 19 bytes without changing the length. The data still starts like the
  // accepted sample, so its size, 16 bytes over 4 MiB, is what gets it refused.
  big.replace(0, kJpeg.size(), kJpeg);
  // An empty error means that only the status is compared. In the row using substr(1), the 19
  // sample bytes encode to 28 characters and dropping one leaves 27, which is not a multiple of
  // four and so not valid base64.
  struct Case {
    json body;
    int status;
    std::string error;
  } refused[] = {
      {{{"image_base64", base64("not an image at all")}, {"image_mime", "image/jpeg"}},
       400,
       "not_an_image"},
      {{{"image_base64", base64(kJpeg)}, {"image_mime", "image/png"}}, 400, "not_an_image"},
      {{{"image_base64", base64(kJpeg)}, {"image_mime", "text/html"}}, 400, "invalid_mime"},
      {{{"image_base64", "data:image/jpeg;base64," + base64(kJpeg)}, {"image_mime", "image/jpeg"}},
       400,
       "invalid_base64"},
      {{{"image_base64", base64(kJpeg).substr(1)}, {"image_mime", "image/jpeg"}},
       400,
       "invalid_base64"},
      {{{"image_mime", "image/jpeg"}}, 400, "invalid_base64"},
      {{{"image_base64", base64(big)}, {"image_mime", "image/jpeg"}}, 413, ""},
  };
  for (auto& c : refused) {
    // Added here so that the rows list only the image fields; the loop variable is a reference, so
    // the row itself changes.
    c.body["token"] = token;
    Response r = upload(c.body);
    SCOPED_TRACE(c.error);
    EXPECT_EQ(r.status, c.status) << r.body;
    if (!c.error.empty()) {
      EXPECT_EQ(r.json_body(), json({{"error", c.error}}));
    }
  }
  EXPECT_EQ(stored_files(), 0u);
}

TEST_F(Reality, TheContemplationBonusIsGrantedOncePerDay) {
  EXPECT_EQ(act("grant_contemplacion_bonus"),
            json({{"ok", true}, {"granted", true}, {"points", 10}}));
  // A repeat is not an error: it answers ok, with nothing granted and 0 points.
  EXPECT_EQ(act("grant_contemplacion_bonus"),
            json({{"ok", true}, {"granted", false}, {"points", 0}}));
  // Checks the ledger itself and not just the reply: a second grant would make the sum 20.
  server.on_server([&](App& app) {
    EXPECT_EQ(app.db().scalar_int(
                  "SELECT SUM(amount) FROM photon_ledger WHERE user_id = ? AND reason = ?",
                  ana.user_id, "contemplacion"),
              10);
  });
}

}  // namespace
}  // namespace talmeris::test
