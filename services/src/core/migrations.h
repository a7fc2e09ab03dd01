// Numbered schema migrations (services/migrations/NNNN_<feature>.sql, compiled in) and
// seed content (services/seed/**/<table>.json, read at start). Each is applied once, in
// name order, inside its own transaction, and recorded.
#pragma once
#include <string>
#include <vector>

#include "core/db.h"

namespace talmeris {

struct EmbeddedMigration {
  const char* name;
  const char* sql;
};
const std::vector<EmbeddedMigration>& embedded_migrations();

// Returns the names applied by this call.
std::vector<std::string> apply_migrations(Db& db, const std::vector<EmbeddedMigration>& all);

// Seed files: a JSON array of row objects; the table is the file name without ".json" and
// without a leading "NNNN_" ordering prefix. Files under "media/" are media, not rows.
std::vector<std::string> apply_seeds(Db& db, const std::string& seed_dir);

}  // namespace talmeris
