// Table reads of the database service: GET /rest/v1/<table>?select=…&<col>=eq.<v>&order=…&limit=N
// on the registered allow-list of tables and columns. The query never reaches SQL as text:
// identifiers are matched against the allow-list and values are bound.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "core/db.h"
#include "gateway/registry.h"

namespace talmeris {

// Splits a raw query string into ordered, decoded pairs ("+" is a space).
std::vector<std::pair<std::string, std::string>> decode_query(const std::string& raw);

// Throws ServiceError 400 (unknown_column, invalid_filter, invalid_order, invalid_limit).
json read_table(Db& db, const TableSpec& table,
                const std::vector<std::pair<std::string, std::string>>& query);

}  // namespace talmeris
