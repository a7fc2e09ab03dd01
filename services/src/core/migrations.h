// Numbered schema migrations (services/migrations/NNNN_<feature>.sql) and seed rows
// (services/seed/**/<table>.json), both compiled in. Each is applied once, in name order,
// inside its own transaction, and recorded.
#pragma once
#include <string>
#include <vector>

#include "core/db.h"

namespace talmeris {

struct EmbeddedMigration {
  const char* name;  // migration file name, or seed path under services/seed
  const char* sql;   // SQL text, or the seed's JSON text
};
using EmbeddedFile = EmbeddedMigration;
const std::vector<EmbeddedMigration>& embedded_migrations();
const std::vector<EmbeddedFile>& embedded_seeds();

// Returns the names applied by this call.
std::vector<std::string> apply_migrations(Db& db, const std::vector<EmbeddedMigration>& all);

// Seed files: a JSON array of row objects; the table is the file name without ".json" and
// without a leading "NNNN_" ordering prefix.
std::vector<std::string> apply_seeds(Db& db, const std::vector<EmbeddedFile>& seeds);
// The seed files of a folder (files under "media/" are media, not rows); for tests and tools.
std::vector<std::pair<std::string, std::string>> read_seed_dir(const std::string& seed_dir);
std::vector<std::string> apply_seeds(Db& db, const std::string& seed_dir);

}  // namespace talmeris
