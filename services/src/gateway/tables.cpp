/*
 * Turns the query string of a table read into one SELECT and returns its rows as a JSON array.
 * decode_query yields ordered key/value pairs; read_table sorts them into selected columns, order
 * terms, limit, offset and filters, and refuses unknown names or malformed values before the
 * database is touched. Column names enter the SQL only after matching table.columns, while filter
 * arguments travel apart from the text and are bound in the order of their placeholders. Nothing
 * is remembered between calls.
 */
#include "gateway/tables.h"

#include <glib.h>

#include <algorithm>
#include <map>

#include "core/util.h"

namespace talmeris {

std::vector<std::pair<std::string, std::string>> decode_query(const std::string& raw) {
  std::vector<std::pair<std::string, std::string>> out;
  auto unescape = [](std::string s) {
    // Must run before unescaping, so that an escaped plus survives: "a+b%2Bc" becomes "a b+c".
    std::replace(s.begin(), s.end(), '+', ' ');
    gchar* d = g_uri_unescape_string(s.c_str(), nullptr);
    if (!d) bad_params("the query string is not valid percent-encoding");
    std::string r = d;
    g_free(d);
    return r;
  };
  size_t pos = 0;
  // pos equals raw.size() after a trailing '&'; the last part is then empty and skipped, so "a=1&"
  // gives one pair.
  while (pos <= raw.size() && !raw.empty()) {
    size_t amp = raw.find('&', pos);
    std::string part = raw.substr(pos, amp == std::string::npos ? std::string::npos : amp - pos);
    if (!part.empty()) {
      // The first '=' divides key from value, and it is looked for before decoding: "a=eq.x=y"
      // keeps the value "eq.x=y", and an escaped %3D does not split.
      size_t eq = part.find('=');
      if (eq == std::string::npos)
        out.emplace_back(unescape(part), "");
      else
        out.emplace_back(unescape(part.substr(0, eq)), unescape(part.substr(eq + 1)));
    }
    if (amp == std::string::npos) break;
    pos = amp + 1;
  }
  return out;
}

namespace {

// One condition of the WHERE clause. The number of '?' in sql must equal values.size(), because
// read_table binds the values of all filters in one running sequence.
struct Filter {
  std::string column;
  std::string sql;  // fragment with placeholders
  std::vector<std::string> values;
};

// Double quotes shield the separator and are dropped: "a,b",c split at ',' gives a,b and c. The
// result has at least one piece, since an empty input gives one empty string.
std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::string cur;
  bool quoted = false;
  for (char c : s) {
    if (c == '"') {
      quoted = !quoted;
      continue;
    }
    if (c == sep && !quoted) {
      out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  out.push_back(cur);
  return out;
}

[[noreturn]] void table_error(const std::string& code, const std::string& message) {
  fail(400, code, message);
}

// Past these a query is not a reader's but a probe of SQLite's own limits (expression depth,
// result columns), which would answer a 500.
constexpr size_t kMaxFilters = 64;
constexpr size_t kMaxOrderTerms = 8;

}  // namespace

json read_table(Db& db, const TableSpec& table,
                const std::vector<std::pair<std::string, std::string>>& query) {
  std::map<std::string, ColumnKind> kinds(table.columns.begin(), table.columns.end());
  auto known = [&](const std::string& c) { return kinds.count(c) > 0; };

  std::vector<std::string> selected;
  std::vector<Filter> filters;
  std::string order;
  int64_t limit = table.max_limit, offset = 0;

  for (const auto& [key, value] : query) {
    if (key == "select") {
      for (auto& c : split(value, ',')) {
        std::string col = trim(c);
        if (col == "*") {
          for (auto& [name, kind] : table.columns) selected.push_back(name);
        } else if (known(col)) {
          selected.push_back(col);
        } else {
          table_error("unknown_column", "column " + col + " is not readable in " + table.name);
        }
      }
    } else if (key == "order") {
      auto terms = split(value, ',');
      if (terms.size() > kMaxOrderTerms)
        table_error("invalid_order",
                    "at most " + std::to_string(kMaxOrderTerms) + " order terms are allowed");
      for (auto& term : terms) {
        auto parts = split(trim(term), '.');
        if (parts.empty() || !known(parts[0]))
          table_error("invalid_order", "cannot order by " + term);
        std::string piece = "\"" + parts[0] + "\"";
        for (size_t i = 1; i < parts.size(); ++i) {
          if (parts[i] == "asc")
            piece += " ASC";
          else if (parts[i] == "desc")
            piece += " DESC";
          else if (parts[i] == "nullsfirst")
            piece += " NULLS FIRST";
          else if (parts[i] == "nullslast")
            piece += " NULLS LAST";
          else
            table_error("invalid_order", "unknown order modifier " + parts[i]);
        }
        // A repeated order key adds its terms behind the earlier ones: order=a.desc&order=b gives
        // "a" DESC, "b".
        order += (order.empty() ? "" : ", ") + piece;
      }
    } else if (key == "limit" || key == "offset") {
      // Fewer than ten digits means at most 999999999, so stoll below can neither overflow nor
      // throw. Signs and blanks are refused as well.
      bool digits =
          !value.empty() && value.size() < 10 && std::all_of(value.begin(), value.end(), ::isdigit);
      if (!digits) table_error("invalid_limit", key + " must be a whole number");
      int64_t n = std::stoll(value);
      // A limit above the table's cap is lowered without an error: with max_limit 1000, limit=5000
      // reads at most 1000 rows. limit=0 gives an empty array.
      if (key == "limit")
        limit = std::clamp<int64_t>(n, 0, table.max_limit);
      else
        offset = n;
    } else {
      // Any other key names a column to filter on. A repeated key adds a further condition, so
      // a=gte.1&a=lt.5 selects a range.
      if (!known(key))
        table_error("unknown_column", "column " + key + " is not readable in " + table.name);
      if (filters.size() == kMaxFilters)
        table_error("invalid_filter",
                    "at most " + std::to_string(kMaxFilters) + " filters are allowed");
      // Only the first dot ends the operator, so eq.1.5 compares with "1.5".
      auto dot = value.find('.');
      if (dot == std::string::npos)
        table_error("invalid_filter", "filter " + key + " needs <op>.<value>");
      std::string op = value.substr(0, dot), arg = value.substr(dot + 1);
      bool negate = false;
      if (op == "not") {
        auto dot2 = arg.find('.');
        if (dot2 == std::string::npos)
          table_error("invalid_filter", "filter " + key + " needs not.<op>.<value>");
        negate = true;
        op = arg.substr(0, dot2);
        arg = arg.substr(dot2 + 1);
      }
      static const std::map<std::string, std::string> ops = {
          {"eq", "="}, {"neq", "<>"}, {"gt", ">"}, {"gte", ">="}, {"lt", "<"}, {"lte", "<="}};
      Filter f{key, "", {}};
      std::string col = "\"" + key + "\"";
      if (auto it = ops.find(op); it != ops.end()) {
        f.sql = col + " " + it->second + " ?";
        std::string v = arg;
        // Bool columns are compared as 1 and 0, as the is operator does below. Any other argument
        // is bound unchanged.
        if (kinds[key] == ColumnKind::Bool && (v == "true" || v == "false"))
          v = v == "true" ? "1" : "0";
        f.values.push_back(v);
      } else if (op == "is") {
        if (arg == "null")
          f.sql = col + " IS NULL";
        else if (arg == "true")
          f.sql = col + " = 1";
        else if (arg == "false")
          f.sql = col + " = 0";
        else
          table_error("invalid_filter", "is. takes null, true or false");
      } else if (op == "in") {
        if (arg.size() < 2 || arg.front() != '(' || arg.back() != ')')
          table_error("invalid_filter", "in. takes a list in parentheses");
        // Each item gets its own placeholder, so three items give IN (?, ?, ?). With 64 filters of
        // 100 values, a statement holds at most 6402 placeholders, limit and offset included.
        auto items = split(arg.substr(1, arg.size() - 2), ',');
        if (items.empty() || items.size() > 100)
          table_error("invalid_filter", "in. takes 1 to 100 values");
        std::string marks;
        for (auto& item : items) {
          marks += marks.empty() ? "?" : ", ?";
          f.values.push_back(item);
        }
        f.sql = col + " IN (" + marks + ")";
      } else {
        table_error("invalid_filter", "unknown filter operator " + op);
      }
      // The parentheses make NOT cover the whole fragment. By SQL's null logic, not.eq.5 still
      // leaves out rows whose column is null.
      if (negate) f.sql = "NOT (" + f.sql + ")";
      filters.push_back(std::move(f));
    }
  }
  if (selected.empty())
    for (auto& [name, kind] : table.columns) selected.push_back(name);
  // A column named twice is read once (the answer is an object per row anyway).
  std::vector<std::string> unique;
  for (auto& col : selected)
    if (std::find(unique.begin(), unique.end(), col) == unique.end()) unique.push_back(col);
  selected = std::move(unique);

  std::string sql = "SELECT ";
  for (size_t i = 0; i < selected.size(); ++i) sql += (i ? ", \"" : "\"") + selected[i] + "\"";
  sql += " FROM \"" + table.name + "\"";
  // The parentheses keep an OR inside fixed_filter from escaping the AND with the caller's
  // filters, which would widen the rows returned. fixed_filter must hold no '?' of its own:
  // nothing is bound for it, and the later values would shift.
  std::string where = table.fixed_filter.empty() ? "" : "(" + table.fixed_filter + ")";
  for (auto& f : filters) where += (where.empty() ? "" : " AND ") + f.sql;
  if (!where.empty()) sql += " WHERE " + where;
  // The caller's order replaces default_order; the two are not combined.
  if (!order.empty())
    sql += " ORDER BY " + order;
  else if (!table.default_order.empty())
    sql += " ORDER BY " + table.default_order;
  sql += " LIMIT ? OFFSET ?";

  auto st = db.prepare_uncached(sql);
  // Indexes start at 1 and must follow the text: filter values in filter order, then limit, then
  // offset.
  int index = 1;
  for (auto& f : filters)
    for (auto& v : f.values) st.bind(index++, v);
  st.bind(index++, limit);
  st.bind(index++, offset);
  json out = json::array();
  while (st.step()) {
    json row = json::object();
    for (int c = 0; c < st.columns(); ++c) {
      std::string name = st.column_name(c);
      json v = st.value(c);
      switch (kinds[name]) {
        case ColumnKind::Bool:
          // Null is not a number, so it stays null instead of turning into false.
          if (v.is_number()) v = v.get<int64_t>() != 0;
          break;
        case ColumnKind::Json:
          if (v.is_string()) {
            // Parsed without exceptions: text that is not JSON stays a plain string, so one such
            // cell does not fail the whole read.
            json parsed = json::parse(v.get<std::string>(), nullptr, false);
            if (!parsed.is_discarded()) v = std::move(parsed);
          }
          break;
        case ColumnKind::Value:
          break;
      }
      row[name] = std::move(v);
    }
    out.push_back(std::move(row));
  }
  return out;
}

}  // namespace talmeris
