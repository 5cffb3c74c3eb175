/*
 * Stores a registry tree as rows in an SQLite database and answers most reads from an in-memory
 * cache. A ReadGuard or WriteTxn takes the hive's mutex, opens the database through EnsureOpen if
 * needed, and carries the outcome in status_. Reads fill the cache of keys, values and looked-up
 * paths, which Revalidate empties when the shared change counter moves. Writes go straight to the
 * database inside one transaction, and Commit then clears the cache and raises the counters. A
 * null db_ with status ERROR_SUCCESS stands for an empty hive that refuses writes.
 */
#include "registry/hive.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

#include "paths/paths.h"

namespace lumi::registry {
namespace {

std::atomic<DWORD> g_busy_timeout_ms{10000};

// AUTOINCREMENT keeps SQLite from reusing the id of a deleted key, so an id still held by a caller
// reads as deleted instead of naming a newer key. The unique lname columns hold folded names and
// make lookups case-insensitive; name keeps the spelling first written.
constexpr char kSchema[] =
    "CREATE TABLE IF NOT EXISTS keys("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " parent INTEGER NOT NULL,"
    " name TEXT NOT NULL,"
    " lname TEXT NOT NULL,"
    " written INTEGER NOT NULL DEFAULT 0,"
    " UNIQUE(parent, lname));"
    "CREATE TABLE IF NOT EXISTS vals("
    " key INTEGER NOT NULL,"
    " name TEXT NOT NULL,"
    " lname TEXT NOT NULL,"
    " type INTEGER NOT NULL,"
    " data BLOB NOT NULL,"
    " UNIQUE(key, lname));"
    "PRAGMA user_version = 1;";

// Maps an SQLite result to the registry's error codes.
LONG ErrorFromSqlite(int rc) {
  // The low byte is the primary code, so extended results share its case: SQLITE_IOERR_READ is
  // 266, and 266 & 0xff gives 10, SQLITE_IOERR.
  switch (rc & 0xff) {
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE:
      return ERROR_SUCCESS;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return ERROR_LOCK_VIOLATION;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
    case SQLITE_CANTOPEN:
      return ERROR_ACCESS_DENIED;
    case SQLITE_NOMEM:
      return ERROR_OUTOFMEMORY;
    case SQLITE_TOOBIG:
      return ERROR_INVALID_PARAMETER;
    case SQLITE_FULL:
    case SQLITE_IOERR:
      return ERROR_CANTWRITE;
    default:  // NOTADB, CORRUPT, a schema that is not ours, ...
      return ERROR_REGISTRY_CORRUPT;
  }
}

// Errors after which the connection is dropped and reopened on the next
// call, so a file that is mended or replaced is picked up.
bool DropsConnection(LONG error) { return error == ERROR_REGISTRY_CORRUPT || error == ERROR_CANTWRITE; }

// Counts 100-nanosecond ticks since 1601, the FILETIME scale. The added constant is the distance
// to 1970, so the Unix epoch itself yields 116444736000000000.
uint64_t FileTimeNow() {
  using namespace std::chrono;
  const auto since_1970 = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count() / 100;
  return static_cast<uint64_t>(since_1970) + 116444736000000000ull;
}

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

// Folds ASCII letters only, so names that differ in the case of an accented letter are separate
// keys. The stored lname values are made this way; a different folding would miss existing rows.
std::string FoldName(std::string_view name) {
  std::string out(name);
  for (char& c : out) c = Lower(c);
  return out;
}

std::vector<std::string_view> SplitPath(std::string_view path) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('\\', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// Orders names by their folded bytes, unsigned so that UTF-8 bytes from 0x80 up sort after ASCII.
// "Run" and "RUN" are equivalent since neither is less; "Run" precedes "RUNONCE" because three
// bytes match and 3 < 7.
bool NoCaseLess::operator()(std::string_view a, std::string_view b) const {
  const size_t n = std::min(a.size(), b.size());
  // Equal bytes are equal once folded: runs of them are passed a word at a
  // time, and only the word that differs is folded.
  size_t i = 0;
  while (i + 8 <= n && std::memcmp(a.data() + i, b.data() + i, 8) == 0) i += 8;
  for (; i < n; ++i) {
    const auto ca = static_cast<unsigned char>(Lower(a[i]));
    const auto cb = static_cast<unsigned char>(Lower(b[i]));
    if (ca != cb) return ca < cb;
  }
  return a.size() < b.size();
}

void SetBusyTimeoutMs(DWORD ms) { g_busy_timeout_ms = ms; }

// One use of a prepared statement; resets it when done so it can be reused.
class Statement {
 public:
  // Two live Statements with the same SQL would share one cached sqlite3_stmt, so a use has to go
  // out of scope before the same text is used again.
  Statement(Hive& hive, const char* sql) : stmt_(hive.Prepare(sql, rc_)) {}
  ~Statement() {
    if (stmt_) {
      sqlite3_reset(stmt_);
      sqlite3_clear_bindings(stmt_);
    }
  }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& Int(int i, int64_t v) {
    if (stmt_) Keep(sqlite3_bind_int64(stmt_, i, v));
    return *this;
  }
  // Bound without a copy: the text outlives the statement use.
  Statement& Text(int i, std::string_view v) {
    if (stmt_) Keep(sqlite3_bind_text64(stmt_, i, v.empty() ? "" : v.data(), v.size(), SQLITE_STATIC, SQLITE_UTF8));
    return *this;
  }
  Statement& Blob(int i, std::string_view v) {
    if (!stmt_) return *this;
    // An empty view may carry a null pointer, which SQLite would bind as NULL and the NOT NULL
    // data column would refuse.
    if (v.empty()) {
      Keep(sqlite3_bind_zeroblob(stmt_, i, 0));
    } else {
      Keep(sqlite3_bind_blob64(stmt_, i, v.data(), v.size(), SQLITE_STATIC));
    }
    return *this;
  }
  // A failed bind (a value too big) is reported by Step.
  int Step() { return !stmt_ || rc_ != SQLITE_OK ? rc_ : sqlite3_step(stmt_); }
  int64_t ColInt(int c) { return sqlite3_column_int64(stmt_, c); }
  std::string ColText(int c) {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, c));
    return p ? std::string(p, static_cast<size_t>(sqlite3_column_bytes(stmt_, c))) : std::string();
  }
  std::string ColBlob(int c) {
    const auto* p = static_cast<const char*>(sqlite3_column_blob(stmt_, c));
    return p ? std::string(p, static_cast<size_t>(sqlite3_column_bytes(stmt_, c))) : std::string();
  }

 private:
  void Keep(int rc) {
    if (rc_ == SQLITE_OK) rc_ = rc;
  }
  // Must stay declared before stmt_: members are initialised in this order, and Prepare writes its
  // result into rc_ while stmt_ is being initialised. The other way round, the default value would
  // overwrite that result.
  int rc_ = SQLITE_OK;
  sqlite3_stmt* stmt_;
};

Hive::Hive(std::string db_path, std::string gen_path) : db_path_(std::move(db_path)), gen_path_(std::move(gen_path)) {}

Hive::~Hive() { Close(); }

sqlite3_stmt* Hive::Prepare(const char* sql, int& rc) {
  rc = SQLITE_OK;
  if (!db_) {
    rc = SQLITE_MISUSE;
    return nullptr;
  }
  auto it = statements_.find(sql);
  if (it != statements_.end()) return it->second;
  sqlite3_stmt* stmt = nullptr;
  rc = sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return nullptr;
  }
  statements_.emplace(sql, stmt);
  return stmt;
}

int Hive::Exec(const char* sql) { return db_ ? sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) : SQLITE_MISUSE; }

// SQLite calls this while another connection holds a lock; returning 0 gives up, and the caller
// sees ERROR_LOCK_VIOLATION. `count` is 0 at the start of a new wait, which starts the clock. Naps
// double from 50 microseconds at count 0 to 3200 at count 6; count 7 would give 6400 and is capped
// at 5000.
int Hive::OnBusy(void* self, int count) {
  auto* hive = static_cast<Hive*>(self);
  const auto now = std::chrono::steady_clock::now();
  if (count == 0) hive->busy_since_ = now;
  const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(now - hive->busy_since_).count();
  if (waited >= static_cast<int64_t>(g_busy_timeout_ms.load())) return 0;
  // Short naps first: writers hold the lock for a single small transaction.
  std::this_thread::sleep_for(std::chrono::microseconds(std::min(50 << std::min(count, 7), 5000)));
  return 1;
}

bool Hive::ChangeCount(uint64_t& count) {
  // The counter is mapped before the hive is published as countable and
  // stays mapped while the hive lives; this process's own changes are
  // counted after they are made, so a count taken before a read never
  // stays once the read's answer changed.
  if (!countable_.load(std::memory_order_acquire)) return false;
  count = gen_.Load() + local_changes_.load(std::memory_order_acquire);
  return true;
}

// Statements are finalized first, because sqlite3_close_v2 keeps a connection alive while
// statements remain. The cache is left for EnsureOpen to clear, and local_changes_ moves so that a
// count taken before the close no longer matches.
void Hive::Close() {
  for (auto& entry : statements_) sqlite3_finalize(entry.second);
  statements_.clear();
  if (db_) {
    sqlite3_close_v2(db_);
    local_changes_.fetch_add(1, std::memory_order_acq_rel);
  }
  db_ = nullptr;
  countable_.store(false, std::memory_order_release);
  read_only_ = false;
  as_on_disk_ = false;
}

void Hive::ClearCache() {
  keys_.clear();
  paths_.clear();
}

// Must run before the guard's first cache lookup. The counter is read before any query, so a
// commit that lands during the reads leaves cached_gen_ behind and the next guard clears the
// cache. Without a mapped counter, changes by other processes would go unnoticed, so the cache is
// emptied for every guard.
void Hive::Revalidate() {
  if (!gen_.mapped()) {
    ClearCache();
    return;
  }
  const uint64_t now = gen_.Load();
  if (now != cached_gen_) {
    ClearCache();
    cached_gen_ = now;
  }
}

LONG Hive::EnsureOpen() {
  // A database read as it stands on disk sees no change made after it was
  // opened: it is reopened whenever a writer may have changed it.
  if (db_ && as_on_disk_ && (!gen_.mapped() || gen_.Load() != cached_gen_)) Close();
  if (db_) return ERROR_SUCCESS;
  ClearCache();
  struct stat st;
  const bool exists = stat(db_path_.c_str(), &st) == 0;
  // A hive that does not exist yet and cannot be created (a machine folder
  // we may not write) reads as empty; writes to it are refused.
  if (!exists && !EnsureFolder(DirectoryOf(db_path_))) return ERROR_SUCCESS;
  if (exists && !S_ISREG(st.st_mode)) return ERROR_REGISTRY_CORRUPT;
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (exists ? 0 : SQLITE_OPEN_CREATE);
  int rc = sqlite3_open_v2(db_path_.c_str(), &db_, flags, nullptr);
  if (rc != SQLITE_OK) {
    // sqlite3_open_v2 can leave a handle even when it fails, and Close releases it. Failing to
    // create a new file counts as an empty hive; failing to open an existing one is an error.
    Close();
    return exists ? ErrorFromSqlite(rc) : ERROR_SUCCESS;
  }
  LONG status = Configure();
  struct stat log;
  if (status == ERROR_ACCESS_DENIED && read_only_ && stat((db_path_ + "-wal").c_str(), &log) != 0 && errno == ENOENT)
    status = OpenAsOnDisk();
  if (status != ERROR_SUCCESS) Close();
  // Set only once the counter is mapped, since ChangeCount reads gen_ without taking the mutex.
  countable_.store(db_ != nullptr && gen_.mapped(), std::memory_order_release);
  return status;
}

// A write-ahead-log database we may read but not write, in a folder where we
// may not create its shared-memory file (a machine hive read by a user):
// with no log beside it every commit is in the file itself, so it is read as
// it stands on disk.
LONG Hive::OpenAsOnDisk() {
  Close();
  std::string uri = "file:";
  for (char c : db_path_) {
    // These characters have a meaning of their own in a URI, so they are percent-encoded: '#' is
    // 0x23, whose halves index kHex to give %23, and a#1.db becomes a%231.db.
    if (c == '%' || c == '?' || c == '#') {
      static const char kHex[] = "0123456789ABCDEF";
      uri += '%';
      uri += kHex[static_cast<unsigned char>(c) >> 4];
      uri += kHex[c & 0xf];
    } else {
      uri += c;
    }
  }
  // immutable=1 makes SQLite skip locking and change detection, so no shared-memory file is
  // needed. Later commits then go unseen, which is why EnsureOpen reopens when the counter moves.
  uri += "?immutable=1";
  const int rc = sqlite3_open_v2(uri.c_str(), &db_, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) return ErrorFromSqlite(rc);
  const LONG status = Configure();
  // Configure can succeed with the database closed again, for an empty file, hence the test of
  // db_.
  as_on_disk_ = status == ERROR_SUCCESS && db_;
  return status;
}

LONG Hive::Configure() {
  // SQLite may open a write-protected file read-only although read-write was asked for, so the
  // real mode is queried.
  read_only_ = sqlite3_db_readonly(db_, "main") == 1;
  sqlite3_busy_handler(db_, &Hive::OnBusy, this);
  int ours = 0, tables = 0;
  {
    // Counts the tables and how many of them are named keys or vals. Names starting with sqlite_
    // are left out because AUTOINCREMENT adds sqlite_sequence. A finished hive gives 2 and 2; 3
    // and 2 means a foreign file, 0 and 0 a new one.
    Statement count(*this,
                    "SELECT count(*), coalesce(sum(name IN ('keys', 'vals')), 0) FROM sqlite_master "
                    "WHERE type = 'table' AND name NOT LIKE 'sqlite_%'");
    const int rc = count.Step();
    if (rc != SQLITE_ROW) return ErrorFromSqlite(rc);
    tables = static_cast<int>(count.ColInt(0));
    ours = static_cast<int>(count.ColInt(1));
  }
  // Someone else's SQLite file: refused before anything touches it.
  if (tables > 0 && (ours < 2 || tables != ours)) return ERROR_REGISTRY_CORRUPT;
  // Compiling the probes proves that the columns exist; they are not stepped. This comes before
  // the journal mode is set, which can write to the file.
  for (const char* probe : {"SELECT id, parent, name, lname, written FROM keys LIMIT 0",
                            "SELECT key, name, lname, type, data FROM vals LIMIT 0"}) {
    int rc;
    if (tables > 0 && !Prepare(probe, rc)) return ERROR_REGISTRY_CORRUPT;
  }
  if (!read_only_) {
    int rc = Exec("PRAGMA journal_mode = WAL");
    if (rc == SQLITE_OK) rc = Exec("PRAGMA synchronous = NORMAL");
    if (rc != SQLITE_OK) return ErrorFromSqlite(rc);
    if (tables == 0) {
      // Racing creators are fine: the schema says IF NOT EXISTS.
      rc = Exec("BEGIN IMMEDIATE");
      if (rc == SQLITE_OK) rc = Exec(kSchema);
      if (Exec(rc == SQLITE_OK ? "COMMIT" : "ROLLBACK") != SQLITE_OK && rc == SQLITE_OK) rc = SQLITE_ERROR;
      if (rc != SQLITE_OK) return ErrorFromSqlite(rc);
    }
  } else if (tables == 0) {
    // An empty read-only file: nothing stored yet.
    Close();
    return ERROR_SUCCESS;
  }
  // Mapped once and kept across reopens, because ChangeCount may be reading it at the same time. A
  // failed mapping is tried again at the next open.
  if (!gen_.mapped()) gen_.Map(gen_path_);
  // A value the counter does not reach in practice, so the next Revalidate sees a difference and
  // starts from an empty cache.
  cached_gen_ = ~uint64_t{0};
  return ERROR_SUCCESS;
}

// An id with no row is cached too, with exists false, so repeated use of a deleted key costs one
// query until the cache is cleared. A failed query is not cached and returns null with the error
// in `status`.
CachedKey* Hive::LoadKey(int64_t id, LONG& status) {
  status = ERROR_SUCCESS;
  auto it = keys_.find(id);
  if (it != keys_.end()) return &it->second;
  CachedKey key;
  if (id == kRootKey) {
    key.exists = true;
  } else if (db_) {
    Statement s(*this, "SELECT written FROM keys WHERE id = ?1");
    s.Int(1, id);
    const int rc = s.Step();
    if (rc == SQLITE_ROW) {
      key.exists = true;
      key.written = static_cast<uint64_t>(s.ColInt(0));
    } else if (rc != SQLITE_DONE) {
      status = ErrorFromSqlite(rc);
      return nullptr;
    }
  }
  return &keys_.emplace(id, std::move(key)).first->second;
}

// Rows go into a local vector first, so a query that fails midway leaves the key marked unloaded,
// with no partial list.
LONG Hive::LoadValues(int64_t id, CachedKey& key) {
  if (key.values_loaded) return ERROR_SUCCESS;
  std::vector<Value> values;
  if (db_) {
    Statement s(*this, "SELECT name, type, data FROM vals WHERE key = ?1 ORDER BY rowid");
    s.Int(1, id);
    int rc;
    while ((rc = s.Step()) == SQLITE_ROW) {
      values.push_back(Value{s.ColText(0), static_cast<DWORD>(s.ColInt(1)), s.ColBlob(2)});
    }
    if (rc != SQLITE_DONE) return ErrorFromSqlite(rc);
  }
  key.values = std::move(values);
  key.value_index.clear();
  for (size_t i = 0; i < key.values.size(); ++i) key.value_index.emplace(key.values[i].name, i);
  key.values_loaded = true;
  return ERROR_SUCCESS;
}

LONG Hive::LoadSubkeys(int64_t id, CachedKey& key) {
  if (key.subkeys_loaded) return ERROR_SUCCESS;
  std::vector<Subkey> subkeys;
  if (db_) {
    Statement s(*this, "SELECT name, written FROM keys WHERE parent = ?1 ORDER BY lname");
    s.Int(1, id);
    int rc;
    while ((rc = s.Step()) == SQLITE_ROW) subkeys.push_back(Subkey{s.ColText(0), static_cast<uint64_t>(s.ColInt(1))});
    if (rc != SQLITE_DONE) return ErrorFromSqlite(rc);
  }
  key.subkeys = std::move(subkeys);
  key.subkeys_loaded = true;
  return ERROR_SUCCESS;
}

// ---------------------------------------------------------------------------

Hive::ReadGuard::ReadGuard(Hive& hive) : hive_(hive), lock_(hive.mutex_), status_(hive.EnsureOpen()) {
  // The mutex stays held for the guard's life. Pointers from Key and FindValue lead into the
  // cache, so they must not be kept after the guard is gone.
  if (status_ == ERROR_SUCCESS) hive_.Revalidate();
}

// Resolves a path below `base` with one query per part and remembers the answer for that base and
// path. Missing paths are remembered as -1; errors are not remembered. An empty path gives `base`
// itself. A cached answer skips the check that `base` still exists, which relies on the cache
// being emptied after commits.
LONG Hive::ReadGuard::FindKey(int64_t base, std::string_view path, int64_t& id) {
  if (status_ != ERROR_SUCCESS) return status_;
  auto cached = hive_.paths_.find(PathRef{base, path});
  if (cached != hive_.paths_.end()) {
    id = cached->second;
    return id < 0 ? static_cast<LONG>(ERROR_FILE_NOT_FOUND) : ERROR_SUCCESS;
  }
  const CachedKey* start = nullptr;
  LONG status = Key(base, start, false, false);
  if (status != ERROR_SUCCESS) return status;
  int64_t current = base;
  for (std::string_view part : SplitPath(path)) {
    if (!hive_.db_) {
      current = -1;
      break;
    }
    const std::string folded = FoldName(part);
    Statement s(hive_, "SELECT id FROM keys WHERE parent = ?1 AND lname = ?2");
    s.Int(1, current).Text(2, folded);
    const int rc = s.Step();
    if (rc == SQLITE_DONE) {
      current = -1;
      break;
    }
    if (rc != SQLITE_ROW) {
      status = ErrorFromSqlite(rc);
      if (DropsConnection(status)) hive_.Close();
      return status;
    }
    current = s.ColInt(0);
  }
  hive_.paths_.emplace(std::make_pair(base, std::string(path)), current);
  id = current;
  return current < 0 ? static_cast<LONG>(ERROR_FILE_NOT_FOUND) : ERROR_SUCCESS;
}

// `key` is set only on success. Values and subkeys are loaded on request, as FindKey needs just
// the key's existence.
LONG Hive::ReadGuard::Key(int64_t id, const CachedKey*& key, bool values, bool subkeys) {
  if (status_ != ERROR_SUCCESS) return status_;
  LONG status;
  CachedKey* loaded = hive_.LoadKey(id, status);
  if (loaded && !loaded->exists) return ERROR_KEY_DELETED;
  if (loaded && values) status = hive_.LoadValues(id, *loaded);
  if (loaded && status == ERROR_SUCCESS && subkeys) status = hive_.LoadSubkeys(id, *loaded);
  if (status != ERROR_SUCCESS) {
    if (DropsConnection(status)) hive_.Close();
    return status;
  }
  key = loaded;
  return ERROR_SUCCESS;
}

LONG Hive::ReadGuard::FindValue(int64_t key_id, std::string_view name, const Value*& value) {
  const CachedKey* key = nullptr;
  const LONG status = Key(key_id, key, true, false);
  if (status != ERROR_SUCCESS) return status;
  auto it = key->value_index.find(name);
  if (it == key->value_index.end()) return ERROR_FILE_NOT_FOUND;
  value = &key->values[it->second];
  return ERROR_SUCCESS;
}

// Climbs from the key to the root, then joins the names in reverse: for C under B under A it
// collects C, B, A and builds A\B\C. The root gives an empty path.
LONG Hive::ReadGuard::KeyPath(int64_t id, std::string& path) {
  if (status_ != ERROR_SUCCESS) return status_;
  std::vector<std::string> parts;
  for (int64_t current = id; current != kRootKey;) {
    // The limit ends the climb if damaged parent links form a loop.
    if (!hive_.db_ || parts.size() > 4096) return ERROR_REGISTRY_CORRUPT;
    Statement s(hive_, "SELECT parent, name FROM keys WHERE id = ?1");
    s.Int(1, current);
    const int rc = s.Step();
    if (rc == SQLITE_DONE) return ERROR_KEY_DELETED;
    if (rc != SQLITE_ROW) return ErrorFromSqlite(rc);
    parts.push_back(s.ColText(1));
    current = s.ColInt(0);
  }
  path.clear();
  for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
    if (!path.empty()) path += '\\';
    path += *it;
  }
  return ERROR_SUCCESS;
}

LONG Hive::ReadGuard::ReadTree(int64_t id, std::vector<TreeKey>& out) {
  if (status_ != ERROR_SUCCESS) return status_;
  out.clear();
  if (!hive_.db_) {
    if (id != kRootKey) return ERROR_KEY_DELETED;
    out.push_back(TreeKey{});
    return ERROR_SUCCESS;
  }
  // One read transaction: the snapshot is consistent even while others write.
  int rc = hive_.Exec("BEGIN");
  if (rc != SQLITE_OK) return ErrorFromSqlite(rc);
  struct Pending {
    int64_t id;
    std::string path;
  };
  // An explicit stack replaces recursion, so depth does not use up the call stack. Parents come
  // out before their children, with paths relative to `id`, whose own path is empty.
  std::vector<Pending> stack{{id, ""}};
  if (id != kRootKey) {
    Statement s(hive_, "SELECT 1 FROM keys WHERE id = ?1");
    s.Int(1, id);
    rc = s.Step();
    if (rc == SQLITE_DONE) {
      hive_.Exec("ROLLBACK");
      return ERROR_KEY_DELETED;
    }
    if (rc == SQLITE_ROW) rc = SQLITE_OK;
  }
  while (rc == SQLITE_OK && !stack.empty()) {
    Pending current = std::move(stack.back());
    stack.pop_back();
    TreeKey key{current.path, {}};
    {
      Statement s(hive_, "SELECT name, type, data FROM vals WHERE key = ?1 ORDER BY lname");
      s.Int(1, current.id);
      while ((rc = s.Step()) == SQLITE_ROW) {
        key.values.push_back(Value{s.ColText(0), static_cast<DWORD>(s.ColInt(1)), s.ColBlob(2)});
      }
    }
    // SQLITE_DONE means all rows were read. Any other code leaves the loop for a rollback and an
    // error, and `out` may then hold part of the tree.
    if (rc != SQLITE_DONE) break;
    std::vector<Pending> children;
    {
      Statement s(hive_, "SELECT id, name FROM keys WHERE parent = ?1 ORDER BY lname");
      s.Int(1, current.id);
      while ((rc = s.Step()) == SQLITE_ROW) {
        const std::string name = s.ColText(1);
        children.push_back(Pending{s.ColInt(0), current.path.empty() ? name : current.path + "\\" + name});
      }
    }
    if (rc != SQLITE_DONE) break;
    rc = SQLITE_OK;
    out.push_back(std::move(key));
    // Reversed onto the stack so the first child comes out first.
    for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(std::move(*it));
  }
  hive_.Exec(rc == SQLITE_OK ? "COMMIT" : "ROLLBACK");
  return ErrorFromSqlite(rc);
}

// ---------------------------------------------------------------------------

Hive::WriteTxn::WriteTxn(Hive& hive) : hive_(hive), lock_(hive.mutex_), status_(hive.EnsureOpen()) {
  if (status_ != ERROR_SUCCESS) return;
  if (!hive_.db_ || hive_.read_only_) {
    status_ = ERROR_ACCESS_DENIED;
    return;
  }
  // IMMEDIATE takes the write lock at once, so no other writer slips in between the checks and the
  // changes that follow. A deferred transaction could still fail later, when its first write
  // needed the lock.
  const int rc = hive_.Exec("BEGIN IMMEDIATE");
  if (rc != SQLITE_OK) {
    status_ = ErrorFromSqlite(rc);
    if (DropsConnection(status_)) hive_.Close();
    return;
  }
  open_ = true;
}

Hive::WriteTxn::~WriteTxn() {
  // Runs before the members are destroyed, so the rollback happens while the mutex is still held.
  if (open_) hive_.Exec("ROLLBACK");
}

// Latches the error in status_, so CheckKey and Commit refuse from then on and the transaction can
// only roll back. Answers such as ERROR_KEY_DELETED and ERROR_FILE_NOT_FOUND are returned without
// latching, and the caller may still commit.
#define LUMI_FAIL(rc)                                   \
  do {                                                  \
    status_ = ErrorFromSqlite(rc);                      \
    return status_;                                     \
  } while (0)

// The schema has no foreign keys, so without this check a write through a stale id would leave
// rows under a key that is gone.
LONG Hive::WriteTxn::CheckKey(int64_t id) {
  if (status_ != ERROR_SUCCESS) return status_;
  if (id == kRootKey) return ERROR_SUCCESS;
  Statement s(hive_, "SELECT 1 FROM keys WHERE id = ?1");
  s.Int(1, id);
  const int rc = s.Step();
  if (rc == SQLITE_DONE) return ERROR_KEY_DELETED;
  if (rc != SQLITE_ROW) LUMI_FAIL(rc);
  return ERROR_SUCCESS;
}

// Asks the database, not the cache: transactions do not revalidate the cache, and it does not hold
// their uncommitted changes.
LONG Hive::WriteTxn::FindKey(int64_t base, std::string_view path, int64_t& id) {
  LONG status = CheckKey(base);
  if (status != ERROR_SUCCESS) return status;
  int64_t current = base;
  for (std::string_view part : SplitPath(path)) {
    const std::string folded = FoldName(part);
    Statement s(hive_, "SELECT id FROM keys WHERE parent = ?1 AND lname = ?2");
    s.Int(1, current).Text(2, folded);
    const int rc = s.Step();
    if (rc == SQLITE_DONE) return ERROR_FILE_NOT_FOUND;
    if (rc != SQLITE_ROW) LUMI_FAIL(rc);
    current = s.ColInt(0);
  }
  id = current;
  return ERROR_SUCCESS;
}

// Walks the path and inserts whatever is missing. `created` speaks for the last part: with only A
// present, A\B\C sets it to false at A, then true at B and C. An empty path yields `base` with
// `created` false.
LONG Hive::WriteTxn::CreateKey(int64_t base, std::string_view path, int64_t& id, bool& created) {
  LONG status = CheckKey(base);
  if (status != ERROR_SUCCESS) return status;
  created = false;
  int64_t current = base;
  for (std::string_view part : SplitPath(path)) {
    const std::string folded = FoldName(part);
    int rc;
    {
      Statement s(hive_, "SELECT id FROM keys WHERE parent = ?1 AND lname = ?2");
      s.Int(1, current).Text(2, folded);
      rc = s.Step();
      if (rc == SQLITE_ROW) {
        current = s.ColInt(0);
        created = false;
        continue;
      }
    }
    if (rc != SQLITE_DONE) LUMI_FAIL(rc);
    Statement insert(hive_, "INSERT INTO keys(parent, name, lname, written) VALUES(?1, ?2, ?3, ?4)");
    insert.Int(1, current).Text(2, part).Text(3, folded).Int(4, static_cast<int64_t>(FileTimeNow()));
    rc = insert.Step();
    if (rc != SQLITE_DONE) LUMI_FAIL(rc);
    current = sqlite3_last_insert_rowid(hive_.db_);
    created = true;
  }
  id = current;
  return ERROR_SUCCESS;
}

LONG Hive::WriteTxn::Touch(int64_t key) {
  // The root has no row in keys, so there is no write time to update.
  if (key == kRootKey) return ERROR_SUCCESS;
  Statement s(hive_, "UPDATE keys SET written = ?2 WHERE id = ?1");
  s.Int(1, key).Int(2, static_cast<int64_t>(FileTimeNow()));
  const int rc = s.Step();
  if (rc != SQLITE_DONE) LUMI_FAIL(rc);
  return ERROR_SUCCESS;
}

LONG Hive::WriteTxn::SetValue(int64_t key, std::string_view name, DWORD type, std::string_view data) {
  LONG status = CheckKey(key);
  if (status != ERROR_SUCCESS) return status;
  const std::string folded = FoldName(name);
  // An existing value keeps the case of its name and its place in the order.
  Statement s(hive_,
              "INSERT INTO vals(key, name, lname, type, data) VALUES(?1, ?2, ?3, ?4, ?5) "
              "ON CONFLICT(key, lname) DO UPDATE SET type = excluded.type, data = excluded.data");
  s.Int(1, key).Text(2, name).Text(3, folded).Int(4, type).Blob(5, data);
  const int rc = s.Step();
  if (rc != SQLITE_DONE) LUMI_FAIL(rc);
  return Touch(key);
}

LONG Hive::WriteTxn::DeleteValue(int64_t key, std::string_view name) {
  LONG status = CheckKey(key);
  if (status != ERROR_SUCCESS) return status;
  const std::string folded = FoldName(name);
  Statement s(hive_, "DELETE FROM vals WHERE key = ?1 AND lname = ?2");
  s.Int(1, key).Text(2, folded);
  const int rc = s.Step();
  if (rc != SQLITE_DONE) LUMI_FAIL(rc);
  // Must be read before Touch, whose own UPDATE would replace the count.
  if (sqlite3_changes(hive_.db_) == 0) return ERROR_FILE_NOT_FOUND;
  return Touch(key);
}

LONG Hive::WriteTxn::HasSubkeys(int64_t key, bool& has) {
  LONG status = CheckKey(key);
  if (status != ERROR_SUCCESS) return status;
  Statement s(hive_, "SELECT 1 FROM keys WHERE parent = ?1 LIMIT 1");
  s.Int(1, key);
  const int rc = s.Step();
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) LUMI_FAIL(rc);
  has = rc == SQLITE_ROW;
  return ERROR_SUCCESS;
}

// Values go first, because the subtree is found through the parent links in keys, which the second
// statement removes. With keep_key, or for the root, the key itself stays, emptied of values and
// subkeys.
LONG Hive::WriteTxn::DeleteTree(int64_t key, bool keep_key) {
  LONG status = CheckKey(key);
  if (status != ERROR_SUCCESS) return status;
  int rc;
  {
    Statement values(hive_,
                     "WITH RECURSIVE sub(id) AS (SELECT ?1 UNION ALL "
                     "SELECT keys.id FROM keys JOIN sub ON keys.parent = sub.id) "
                     "DELETE FROM vals WHERE key IN (SELECT id FROM sub)");
    values.Int(1, key);
    rc = values.Step();
  }
  if (rc != SQLITE_DONE) LUMI_FAIL(rc);
  {
    // This list starts at the children, not at ?1, so the key's own row survives for keep_key.
    Statement keys(hive_,
                   "WITH RECURSIVE sub(id) AS (SELECT id FROM keys WHERE parent = ?1 UNION ALL "
                   "SELECT keys.id FROM keys JOIN sub ON keys.parent = sub.id) "
                   "DELETE FROM keys WHERE id IN (SELECT id FROM sub)");
    keys.Int(1, key);
    rc = keys.Step();
  }
  if (rc != SQLITE_DONE) LUMI_FAIL(rc);
  if (keep_key || key == kRootKey) return Touch(key);
  Statement self(hive_, "DELETE FROM keys WHERE id = ?1");
  self.Int(1, key);
  rc = self.Step();
  if (rc != SQLITE_DONE) LUMI_FAIL(rc);
  return ERROR_SUCCESS;
}

LONG Hive::WriteTxn::Commit() {
  if (status_ != ERROR_SUCCESS) return status_;
  const int rc = hive_.Exec("COMMIT");
  if (rc != SQLITE_OK) {
    status_ = ErrorFromSqlite(rc);
    return status_;  // the destructor rolls back
  }
  // The counters move only after the data is committed. If they moved first, another process could
  // cache old rows under the new number and keep them. The cache is cleared here as well, because
  // Bump does nothing on a read-only mapping.
  open_ = false;
  hive_.ClearCache();
  hive_.local_changes_.fetch_add(1, std::memory_order_acq_rel);
  hive_.gen_.Bump();
  return ERROR_SUCCESS;
}

#undef LUMI_FAIL

}  // namespace lumi::registry
