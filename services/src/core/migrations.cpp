/*
 * Brings a store's tables and starting rows up to date and remembers in two ledger tables what has
 * been done. Both appliers sort a copy of their input by name, skip what the ledger holds, and
 * commit the remaining items one by one, together with their ledger rows. Seeds go into tables
 * that must already exist, so on a new store the migrations have to run first. Seeds from a folder
 * are read into memory and then take the same path as embedded ones.
 */
#include "core/migrations.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "core/log.h"
#include "core/util.h"

namespace talmeris {
namespace fs = std::filesystem;

// The store's own records of what it has applied.
namespace {
constexpr const char* kCreateMigrations = R"sql(
CREATE TABLE IF NOT EXISTS _migrations (name TEXT PRIMARY KEY, applied_at INTEGER NOT NULL)
)sql";
constexpr std::string_view kMigrationApplied = R"sql(
SELECT 1 FROM _migrations WHERE name = ?
)sql";
constexpr std::string_view kRecordMigration = R"sql(
INSERT INTO _migrations (name, applied_at) VALUES (?, ?)
)sql";
constexpr const char* kCreateSeedFiles = R"sql(
CREATE TABLE IF NOT EXISTS _seed_files (path TEXT PRIMARY KEY, digest TEXT NOT NULL,
                                        applied_at INTEGER NOT NULL)
)sql";
constexpr std::string_view kSeedDigest = R"sql(SELECT digest FROM _seed_files WHERE path = ?)sql";
constexpr std::string_view kRecordSeed = R"sql(
INSERT INTO _seed_files (path, digest, applied_at) VALUES (?, ?, ?)
)sql";
constexpr std::string_view kTableExists = R"sql(
SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?
)sql";
constexpr std::string_view kColumns = R"sql(SELECT name FROM pragma_table_info(?))sql";
}  // namespace

std::vector<std::string> apply_migrations(Db& db, const std::vector<EmbeddedMigration>& all) {
  db.exec_script(kCreateMigrations);
  // Four fixed digits make text order equal number order: 0002_a.sql sorts before 0010_b.sql,
  // whereas 10_b.sql would sort before 2_a.sql.
  static const std::regex pattern(R"(^\d{4}_[a-z0-9_]+\.sql$)");
  std::vector<EmbeddedMigration> sorted = all;
  std::sort(sorted.begin(), sorted.end(),
            [](const auto& a, const auto& b) { return std::string(a.name) < b.name; });
  std::vector<std::string> applied;
  for (const auto& m : sorted) {
    // Names are checked as the loop reaches them, so migrations sorted before a bad name are
    // already committed when this throws.
    if (!std::regex_match(m.name, pattern))
      throw DbError(std::string("migration name must be NNNN_<feature>.sql: ") + m.name, 0);
    // The name alone decides: SQL edited under a recorded name is not run again, and a name listed
    // twice runs once.
    if (db.one(kMigrationApplied, std::string(m.name))) continue;
    Transaction tx(db, true);
    try {
      db.exec_script(m.sql);
    } catch (const DbError& e) {
      // Adds the migration's name to the message and keeps the database's error code for the
      // caller.
      throw DbError(std::string("migration ") + m.name + " failed: " + e.what(), e.code);
    }
    // Written before the commit, so that the schema change and its record become permanent
    // together.
    db.exec(kRecordMigration, std::string(m.name), now_ms());
    tx.commit();
    applied.push_back(m.name);
    log_line("store", std::string("migration applied: ") + m.name);
  }
  return applied;
}

namespace {

// Accepts 1 to 63 characters, starting with a lower-case letter. A table name cannot be a bound
// parameter, so it is checked before it is put into the INSERT text.
bool valid_identifier(const std::string& s) {
  static const std::regex ident(R"(^[a-z][a-z0-9_]{0,62}$)");
  return std::regex_match(s, ident);
}

// Folders do not count: demo/0003_rooms.json has the stem 0003_rooms and gives the table rooms.
// Several files can therefore fill one table, as the ledger goes by path.
std::string table_for(const fs::path& file) {
  std::string stem = file.stem().string();
  static const std::regex prefix(R"(^\d{4}_)");
  return std::regex_replace(stem, prefix, "", std::regex_constants::format_first_only);
}

}  // namespace

std::vector<std::pair<std::string, std::string>> read_seed_dir(const std::string& seed_dir) {
  std::vector<std::pair<std::string, std::string>> out;
  std::error_code ec;
  // A folder that does not exist gives an empty list, not an error.
  if (!fs::is_directory(seed_dir, ec)) return out;
  for (auto it = fs::recursive_directory_iterator(seed_dir, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) break;
    auto rel = fs::relative(it->path(), seed_dir).generic_string();
    // Only the top-level media folder is left out, because rel starts at the seed folder; a file
    // at demo/media/x.json still counts as a seed.
    if (starts_with(rel, "media/") || rel == "media") {
      if (it->is_directory()) it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file() && it->path().extension() == ".json") {
      std::ifstream in(it->path(), std::ios::binary);
      std::stringstream buf;
      buf << in.rdbuf();
      out.emplace_back(rel, buf.str());
    }
  }
  // Directory iteration has no defined order; sorting by path makes the result repeatable.
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::string> apply_seeds(Db& db, const std::string& seed_dir) {
  auto files = read_seed_dir(seed_dir);
  std::vector<EmbeddedFile> seeds;
  // The seeds only point into the strings of files, so files must outlive the call below, and the
  // loop must bind by reference: pointers into a copy would dangle.
  for (auto& [name, text] : files) seeds.push_back({name.c_str(), text.c_str()});
  return apply_seeds(db, seeds);
}

std::vector<std::string> apply_seeds(Db& db, const std::vector<EmbeddedFile>& all) {
  db.exec_script(kCreateSeedFiles);
  std::vector<EmbeddedFile> sorted = all;
  std::sort(sorted.begin(), sorted.end(),
            [](const auto& a, const auto& b) { return std::string(a.name) < b.name; });
  std::vector<std::string> applied;
  for (const auto& seed : sorted) {
    std::string rel = seed.name;
    std::string text = seed.sql;
    std::string digest = hash_hex(text);
    // The path decides whether a seed is done; the digest serves only to notice, and log, that its
    // text has changed since.
    if (auto done = db.one(kSeedDigest, rel)) {
      if ((*done)["digest"] != digest)
        log_line("store", "seed " + rel +
                              " changed after it was loaded; it is not loaded again (add a new "
                              "seed file or start from an empty data folder)");
      continue;
    }
    std::string table = table_for(fs::path(rel));
    if (!valid_identifier(table) || !db.one(kTableExists, table))
      throw DbError("seed " + rel + ": no table named " + table, 0);
    std::set<std::string> columns;
    for (auto& r : db.rows(kColumns, table)) columns.insert(r["name"].get<std::string>());
    // With exceptions turned off, malformed JSON gives a discarded value, which is no array, so
    // the next check reports it as well. An empty array passes and is recorded with no rows.
    json rows = json::parse(text, nullptr, false);
    if (!rows.is_array()) throw DbError("seed " + rel + ": not a JSON array", 0);
    Transaction tx(db, true);
    for (const auto& row : rows) {
      if (!row.is_object() || row.empty())
        throw DbError("seed " + rel + ": every row must be a non-empty object", 0);
      // The statement is built anew for every row, since rows may name different columns; those
      // left out get the table's defaults. A row with the keys id and name gives two quoted
      // columns and the marks ?, ?.
      std::string cols, marks;
      std::vector<const json*> values;
      for (auto& [k, v] : row.items()) {
        if (!columns.count(k)) throw DbError("seed " + rel + ": unknown column " + k, 0);
        cols += (cols.empty() ? "\"" : ", \"") + k + "\"";
        marks += marks.empty() ? "?" : ", ?";
        // Points into rows, which stays unchanged until the values are bound.
        values.push_back(&v);
      }
      // Identifiers were checked against the table's own columns above.
      auto st = db.prepare("INSERT INTO \"" + table + "\" (" + cols + ") VALUES (" + marks + ")");
      // SQL parameters count from 1, the vector from 0.
      for (size_t i = 0; i < values.size(); ++i) st.bind_json(static_cast<int>(i + 1), *values[i]);
      st.run();
    }
    db.exec(kRecordSeed, rel, digest, now_ms());
    tx.commit();
    applied.push_back(rel);
    log_line("store", "seed loaded: " + rel + " (" + std::to_string(rows.size()) + " rows)");
  }
  return applied;
}

}  // namespace talmeris
