// SQLite store: one connection on the main loop thread, WAL, foreign keys on. Every
// statement is parameterised; SQL text only ever comes from this repository.
#pragma once
#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace talmeris {

using json = nlohmann::json;

struct DbError : std::runtime_error {
  using std::runtime_error::runtime_error;
  int code = 0;
  DbError(const std::string& what, int c) : std::runtime_error(what), code(c) {}
};

class Db;

// A prepared statement borrowed from the connection's cache; reset when it goes away.
class Stmt {
 public:
  Stmt(Db& db, sqlite3_stmt* stmt, bool* in_use);  // in_use: null when not cached
  Stmt(Stmt&& other) noexcept;
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
  ~Stmt();

  Stmt& bind(int index, std::nullptr_t);
  Stmt& bind(int index, int64_t v);
  Stmt& bind(int index, bool v) { return bind(index, static_cast<int64_t>(v ? 1 : 0)); }
  template <typename I,
            typename = std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool> &&
                                        !std::is_same_v<I, int64_t>>>
  Stmt& bind(int index, I v) {
    return bind(index, static_cast<int64_t>(v));
  }
  Stmt& bind(int index, double v);
  Stmt& bind(int index, std::string_view v);
  Stmt& bind(int index, const std::string& v) { return bind(index, std::string_view(v)); }
  Stmt& bind(int index, const char* v) {
    return v ? bind(index, std::string_view(v)) : bind(index, nullptr);
  }
  template <typename T>
  Stmt& bind(int index, const std::optional<T>& v) {
    return v ? bind(index, *v) : bind(index, nullptr);
  }
  // A JSON scalar binds as its SQL counterpart; arrays and objects as their JSON text.
  Stmt& bind_json(int index, const json& v);

  template <typename... Args>
  Stmt& bind_all(const Args&... args) {
    int i = 1;
    (bind(i++, args), ...);
    return *this;
  }

  bool step();  // true while a row is available
  void run();   // steps to completion
  int columns() const;
  std::string column_name(int col) const;
  bool is_null(int col) const;
  int64_t i64(int col) const;
  double real(int col) const;
  std::string text(int col) const;
  std::optional<std::string> opt_text(int col) const;
  std::optional<int64_t> opt_i64(int col) const;
  json value(int col) const;
  json row() const;  // {column: value}
  sqlite3_stmt* raw() { return stmt_; }

 private:
  Db* db_;
  sqlite3_stmt* stmt_;
  bool* in_use_;
};

class Db {
 public:
  explicit Db(const std::string& path);
  ~Db();
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;

  Stmt prepare(std::string_view sql);
  // For SQL whose text varies with input shape (kept out of the statement cache).
  Stmt prepare_uncached(std::string_view sql);

  // Runs trusted SQL text from the repository (migrations); never outside input.
  void exec_script(const std::string& sql);

  template <typename... Args>
  int64_t exec(std::string_view sql, const Args&... args) {
    auto st = prepare(sql);
    st.bind_all(args...);
    st.run();
    return changes();
  }
  template <typename... Args>
  std::vector<json> rows(std::string_view sql, const Args&... args) {
    auto st = prepare(sql);
    st.bind_all(args...);
    std::vector<json> out;
    while (st.step()) out.push_back(st.row());
    return out;
  }
  template <typename... Args>
  std::optional<json> one(std::string_view sql, const Args&... args) {
    auto st = prepare(sql);
    st.bind_all(args...);
    if (!st.step()) return std::nullopt;
    return st.row();
  }
  template <typename... Args>
  std::optional<int64_t> scalar_int(std::string_view sql, const Args&... args) {
    auto st = prepare(sql);
    st.bind_all(args...);
    if (!st.step() || st.is_null(0)) return std::nullopt;
    return st.i64(0);
  }

  // Calls `changed` whenever a row of `table` is inserted, updated or deleted through this
  // connection, as it happens (changes later rolled back included).
  void watch(std::string table, std::function<void()> changed);

  // Runs `fn` once the open transaction commits (never when it rolls back), or at once when
  // none is open.
  void after_commit(std::function<void()> fn);

  int64_t changes() const;
  int64_t last_insert_rowid() const;
  bool in_transaction() const;
  sqlite3* raw() { return db_; }
  void checkpoint();
  [[noreturn]] void fail(const std::string& what, int rc) const;

 private:
  friend class Stmt;
  friend class Transaction;
  void release(sqlite3_stmt* stmt, bool* in_use);
  sqlite3* db_ = nullptr;
  struct Cached {
    sqlite3_stmt* stmt;
    bool in_use;
  };
  std::unordered_map<std::string, Cached> cache_;
  std::vector<std::pair<std::string, std::function<void()>>> watchers_;
  std::vector<std::function<void()>> after_commit_;
};

// BEGIN IMMEDIATE (writes) or BEGIN (reads); rolls back unless committed.
class Transaction {
 public:
  Transaction(Db& db, bool write);
  ~Transaction();
  void commit();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

 private:
  Db& db_;
  bool done_ = false;
};

}  // namespace talmeris
