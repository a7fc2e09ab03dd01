/*
 * Runs one SQLite connection for its callers. Db opens it, sets it up and lends prepared
 * statements; a Stmt binds, steps and reads one and gives it back when destroyed, so it must not
 * outlive its Db. Transaction brackets writes and shares a queue with Db::after_commit, whose
 * callbacks run after COMMIT and are dropped on rollback. The connection is opened without
 * SQLite's own mutex, so two threads must not use it at once.
 */
#include "core/db.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "core/log.h"
#include "core/util.h"

namespace talmeris {

// in_use points at the flag of a cache entry; null means that this Stmt alone has the statement
// and its release finalizes it.
Stmt::Stmt(Db& db, sqlite3_stmt* stmt, bool* in_use) : db_(&db), stmt_(stmt), in_use_(in_use) {}

Stmt::Stmt(Stmt&& other) noexcept : db_(other.db_), stmt_(other.stmt_), in_use_(other.in_use_) {
  other.stmt_ = nullptr;
}

Stmt::~Stmt() {
  if (stmt_) db_->release(stmt_, in_use_);
}

Stmt& Stmt::bind(int index, std::nullptr_t) {
  sqlite3_bind_null(stmt_, index);
  return *this;
}
Stmt& Stmt::bind(int index, int64_t v) {
  sqlite3_bind_int64(stmt_, index, v);
  return *this;
}
Stmt& Stmt::bind(int index, double v) {
  sqlite3_bind_double(stmt_, index, v);
  return *this;
}
Stmt& Stmt::bind(int index, std::string_view v) {
  sqlite3_bind_text64(stmt_, index, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  return *this;
}

Stmt& Stmt::bind_json(int index, const json& v) {
  switch (v.type()) {
    case json::value_t::null:
      return bind(index, nullptr);
    case json::value_t::boolean:
      return bind(index, v.get<bool>());
    case json::value_t::number_integer:
      return bind(index, v.get<int64_t>());
    case json::value_t::number_unsigned:
      return bind(index, static_cast<int64_t>(v.get<uint64_t>()));
    case json::value_t::number_float:
      return bind(index, v.get<double>());
    case json::value_t::string:
      return bind(index, v.get_ref<const std::string&>());
    default:
      return bind(index, v.dump());
  }
}

bool Stmt::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  db_->fail("step", rc);
}

void Stmt::run() {
  while (step()) {
  }
}

int Stmt::columns() const { return sqlite3_column_count(stmt_); }
std::string Stmt::column_name(int col) const { return sqlite3_column_name(stmt_, col); }
bool Stmt::is_null(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }
int64_t Stmt::i64(int col) const { return sqlite3_column_int64(stmt_, col); }
double Stmt::real(int col) const { return sqlite3_column_double(stmt_, col); }
std::string Stmt::text(int col) const {
  // The text call has to come first: it may convert the value, and the byte count is that of the
  // converted text. NULL gives an empty string; opt_text tells the two apart.
  auto p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
  return p ? std::string(p, sqlite3_column_bytes(stmt_, col)) : std::string();
}
std::optional<std::string> Stmt::opt_text(int col) const {
  if (is_null(col)) return std::nullopt;
  return text(col);
}
std::optional<int64_t> Stmt::opt_i64(int col) const {
  if (is_null(col)) return std::nullopt;
  return i64(col);
}

json Stmt::value(int col) const {
  switch (sqlite3_column_type(stmt_, col)) {
    case SQLITE_INTEGER:
      return i64(col);
    case SQLITE_FLOAT:
      return real(col);
    case SQLITE_TEXT:
      return text(col);
    case SQLITE_BLOB: {
      auto p = static_cast<const char*>(sqlite3_column_blob(stmt_, col));
      return base64url_encode(std::string_view(p, sqlite3_column_bytes(stmt_, col)));
    }
    default:
      return nullptr;
  }
}

json Stmt::row() const {
  json out = json::object();
  // Columns of the same name share a key and the last one wins: a join selecting two id columns
  // keeps the second.
  for (int c = 0; c < columns(); ++c) out[column_name(c)] = value(c);
  return out;
}

Db::Db(const std::string& path) {
  // Members' data: this user's alone. SQLite gives its WAL and shared-memory files the mode of
  // the store file.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd >= 0) {
    // The mode given to open applies only to a new file; this narrows one that was there before.
    fchmod(fd, 0600);
    ::close(fd);
  }
  int rc =
      sqlite3_open_v2(path.c_str(), &db_,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    std::string msg = db_ ? sqlite3_errmsg(db_) : "out of memory";
    sqlite3_close(db_);
    db_ = nullptr;
    throw DbError("cannot open " + path + ": " + msg, rc);
  }
  sqlite3_busy_timeout(db_, 5000);
  sqlite3_extended_result_codes(db_, 1);
  exec_script(
      "PRAGMA journal_mode=WAL;"
      "PRAGMA synchronous=NORMAL;"  // WAL + NORMAL: a process crash loses nothing committed
      "PRAGMA foreign_keys=ON;");
  if (!scalar_int("PRAGMA foreign_keys").value_or(0)) throw DbError("foreign keys unavailable", 0);
}

Db::~Db() {
  for (auto& [sql, c] : cache_) sqlite3_finalize(c.stmt);
  cache_.clear();
  if (db_) sqlite3_close_v2(db_);
}

// A free cached statement is lent again under its exact text; otherwise a new one is compiled, and
// cached if the text is new. The Stmt keeps the address of the entry's flag, so cache_ has to be a
// container whose entries stay put when it grows.
Stmt Db::prepare(std::string_view sql) {
  auto key = std::string(sql);
  auto it = cache_.find(key);
  if (it != cache_.end() && !it->second.in_use) {
    it->second.in_use = true;
    return Stmt(*this, it->second.stmt, &it->second.in_use);
  }
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()),
                              SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
  if (rc != SQLITE_OK) fail("prepare " + key, rc);
  if (it == cache_.end()) {
    auto [pos, _] = cache_.emplace(key, Cached{stmt, true});
    return Stmt(*this, stmt, &pos->second.in_use);
  }
  return Stmt(*this, stmt, nullptr);  // the cached one is busy (nested use)
}

Stmt Db::prepare_uncached(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) fail("prepare", rc);
  return Stmt(*this, stmt, nullptr);
}

void Db::release(sqlite3_stmt* stmt, bool* in_use) {
  if (!in_use) {
    sqlite3_finalize(stmt);
    return;
  }
  // Resetting ends the statement's hold on its read snapshot or lock, and clearing the bindings
  // keeps old values from reaching the next borrower.
  sqlite3_reset(stmt);
  sqlite3_clear_bindings(stmt);
  *in_use = false;
}

void Db::exec_script(const std::string& sql) {
  char* err = nullptr;
  int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err);
  if (rc != SQLITE_OK) {
    std::string msg = err ? err : sqlite3_errstr(rc);
    sqlite3_free(err);
    throw DbError("exec: " + msg, rc);
  }
}

void Db::watch(std::string table, std::function<void()> changed) {
  // A connection has one update hook, so the first watcher sets it and later ones only join the
  // list. It fires while a statement is still running, before the commit, so callbacks must not
  // use the connection there.
  if (watchers_.empty())
    sqlite3_update_hook(
        db_,
        [](void* self, int, const char*, const char* table, sqlite3_int64) {
          for (auto& [name, changed] : static_cast<Db*>(self)->watchers_)
            if (name == table) changed();
        },
        this);
  watchers_.emplace_back(std::move(table), std::move(changed));
}

void Db::after_commit(std::function<void()> fn) {
  if (in_transaction())
    after_commit_.push_back(std::move(fn));
  else
    fn();
}

int64_t Db::changes() const { return sqlite3_changes64(db_); }
int64_t Db::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }
bool Db::in_transaction() const { return !sqlite3_get_autocommit(db_); }

void Db::checkpoint() {
  sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
}

void Db::fail(const std::string& what, int rc) const {
  throw DbError(what + ": " + sqlite3_errmsg(db_), rc);
}

// BEGIN IMMEDIATE takes the write lock here, where the busy timeout can wait for it, instead of at
// the first write. SQLite doesn't nest BEGIN, so a second Transaction inside an open one throws.
Transaction::Transaction(Db& db, bool write) : db_(db) {
  db_.exec(write ? "BEGIN IMMEDIATE" : "BEGIN");
}

Transaction::~Transaction() {
  if (!done_) {
    // Cleared first, so nothing announces work that is undone. The exception below is caught
    // because one leaving a destructor ends the program.
    db_.after_commit_.clear();
    try {
      db_.exec("ROLLBACK");
    } catch (const std::exception& e) {
      log_line("db", std::string("rollback failed: ") + e.what());
    }
  }
}

void Transaction::commit() {
  // If COMMIT throws, done_ stays false and the destructor rolls back. The queue is emptied before
  // its callbacks run, so one that calls after_commit or opens a Transaction finds no transaction
  // open and an empty queue.
  db_.exec("COMMIT");
  done_ = true;
  for (auto& fn : std::exchange(db_.after_commit_, {})) fn();
}

}  // namespace talmeris
