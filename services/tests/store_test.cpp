// The store: migrations and seeds apply once and in order, a seed that does not fit is
// refused as a whole, and the JWT helpers refuse tampering.
#include <sys/stat.h>

#include "core/keys.h"
#include "core/migrations.h"
#include "support.h"

namespace talmeris::test {
namespace {

// Each test gets its own directory, made while the fixture is constructed and removed in its
// destructor. The Db objects are locals of the test bodies, so they are destroyed before the
// directory is removed.
class Store : public ::testing::Test {
 protected:
  std::string dir = make_temp_dir("store");
  ~Store() override { remove_tree(dir); }
};

TEST_F(Store, MigrationsAndSeedsApplyOnce) {
  // The list is in reverse order and items refers to owners, so the expected result holds only if
  // apply_migrations sorts by name.
  std::vector<EmbeddedMigration> migrations = {
      {"0002_items.sql",
       "CREATE TABLE items (id INTEGER PRIMARY KEY, owner TEXT REFERENCES owners(id), tags TEXT);"},
      {"0001_owners.sql", "CREATE TABLE owners (id TEXT PRIMARY KEY);"},
  };
  write_file(dir + "/seed/0001_owners.json", R"([{"id":"a"},{"id":"b"}])");
  // The owner "a" must already exist when this row goes in, which puts the nested file after
  // 0001_owners.json. The tags array is stored as JSON text.
  write_file(dir + "/seed/feature/items.json", R"([{"id":1,"owner":"a","tags":["x","y"]}])");
  // This is not valid JSON, so parsing it as a seed would fail. The list of applied seeds leaves
  // it out.
  write_file(dir + "/seed/media/not-a-seed.json", R"(this is media, never parsed)");
  {
    // The inner block ends this Db's life, so the second one below can know what was applied only
    // from the file on disk.
    Db db(dir + "/store.sqlite3");
    EXPECT_EQ(apply_migrations(db, migrations),
              (std::vector<std::string>{"0001_owners.sql", "0002_items.sql"}));
    EXPECT_EQ(apply_seeds(db, dir + "/seed"),
              (std::vector<std::string>{"0001_owners.json", "feature/items.json"}));
    EXPECT_EQ(db.one("SELECT tags FROM items WHERE id = 1").value()["tags"], R"(["x","y"])");
  }
  Db db(dir + "/store.sqlite3");
  EXPECT_TRUE(apply_migrations(db, migrations).empty());
  EXPECT_TRUE(apply_seeds(db, dir + "/seed").empty());
  EXPECT_EQ(db.scalar_int("SELECT COUNT(*) FROM owners"), 2);
  // Foreign keys are enforced on every connection.
  EXPECT_THROW(db.exec("INSERT INTO items (id, owner) VALUES (2, 'nobody')"), DbError);
}

TEST_F(Store, BadSeedsAndMigrationsAreRefusedWhole) {
  Db db(dir + "/store.sqlite3");
  apply_migrations(
      db, {{"0001_owners.sql", "CREATE TABLE owners (id TEXT PRIMARY KEY, name TEXT NOT NULL);"}});
  // The first row is valid and the second lacks the NOT NULL name. A count of 0 shows that the
  // good row was undone along with the bad one.
  write_file(dir + "/seed/owners.json", R"([{"id":"a","name":"Ana"},{"id":"b"}])");
  EXPECT_THROW(apply_seeds(db, dir + "/seed"), DbError);
  EXPECT_EQ(db.scalar_int("SELECT COUNT(*) FROM owners"), 0);
  // Seed keys become column names, which SQL cannot bind as parameters, so a key holding a quote
  // must be refused.
  write_file(dir + "/seed/owners.json",
             R"([{"id":"a","name":"Ana","evil\"; DROP TABLE owners; --":1}])");
  EXPECT_THROW(apply_seeds(db, dir + "/seed"), DbError);
  // The first statement is complete and the second is cut off. Table t must not remain, so both
  // have to succeed or fail together.
  EXPECT_THROW(apply_migrations(
                   db, {{"0002_broken.sql", "CREATE TABLE t (id INTEGER); CREATE TABLE oops("}}),
               DbError);
  EXPECT_FALSE(db.one("SELECT 1 FROM sqlite_master WHERE name = 't'"));
  EXPECT_THROW(apply_migrations(db, {{"3_bad_name.sql", "SELECT 1;"}}), DbError);
}

TEST(StoreFiles, TheStoreIsReadableByItsOwnerAlone) {
  TestServer server;
  Client http;
  SigninClient signin{http, server};
  sign_up(signin, server, "ana@example.com");  // something written, the WAL in use
  // The mask drops the file type bits and leaves the permissions. If stat fails, the zeroed struct
  // gives mode 0, so the caller's comparison fails too.
  auto mode = [](const std::string& path) {
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 0777;
  };
  EXPECT_EQ(mode(server.data_dir()), 0700u);
  // SQLite's WAL holds recent writes that may not be in the main file yet, so it needs the same
  // mode as the database.
  for (const char* file : {"/talmeris.sqlite3", "/talmeris.sqlite3-wal"})
    EXPECT_EQ(mode(server.data_dir() + file), 0600u) << file;
}

TEST(Tokens, SignatureIssuerAndExpiryAreChecked) {
  Keys keys = Keys::from_seed({1, 2, 3});
  int64_t now = 1'000'000;
  std::string token = keys.sign_jwt(
      {{"iss", "https://signin"}, {"sub", "user_1"}, {"sid", "sess_1"}, {"exp", now + 60}});
  auto ok = keys.verify_session_token(token, "https://signin", now);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->user_id, "user_1");
  EXPECT_FALSE(keys.verify_session_token(token, "https://other", now));
  // The token expires at 1,000,060, and at exactly that second it is already refused.
  EXPECT_FALSE(keys.verify_session_token(token, "https://signin", now + 60));
  std::string tampered = token;
  // This changes the third character of the payload, just past the first dot. The signature covers
  // the payload, so it no longer matches.
  tampered[token.find('.') + 3] ^= 1;
  EXPECT_FALSE(keys.verify_session_token(tampered, "https://signin", now));
  EXPECT_FALSE(Keys::from_seed({9}).verify_session_token(token, "https://signin", now));
  EXPECT_FALSE(keys.verify_session_token("a.b", "https://signin", now));
}

}  // namespace
}  // namespace talmeris::test
