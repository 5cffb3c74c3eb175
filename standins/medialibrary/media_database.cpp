/*
 * Runs the library's SQL on one SQLite connection. Open checks the file, tunes the connection and
 * creates the schema; Query then copies rows out into memory of their own, Apply writes a batch in
 * one transaction, and two look-ups serve the scanner. Each of these takes lock_ for its whole run
 * and gives up when db_ is null, which is the state before Open, after a failed Open and after
 * Close.
 */
#include "media_database.h"

#include <strings.h>

#include "media_fields.h"
#include "types/hresult.h"

namespace medialib {
namespace {

struct StatementDeleter {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

// Gives null when the SQL does not compile, for example when a table lacks a named column; callers
// test for that before they step.
Statement Prepare(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &statement, nullptr) != SQLITE_OK) {
    sqlite3_finalize(statement);
    return nullptr;
  }
  return Statement(statement);
}

// Parameter indexes start at 1. Sizes are passed in bytes, hence the doubling for UTF-16, and
// SQLITE_TRANSIENT makes SQLite take its own copy, so the value may go away before the statement
// is stepped.
bool Bind(sqlite3_stmt* statement, int index, const Value& value) {
  switch (value.type) {
    case Value::kNull: return sqlite3_bind_null(statement, index) == SQLITE_OK;
    case Value::kInt: return sqlite3_bind_int64(statement, index, value.number) == SQLITE_OK;
    case Value::kReal: return sqlite3_bind_double(statement, index, value.real) == SQLITE_OK;
    case Value::kText:
      return sqlite3_bind_text16(statement, index, value.text.data(), static_cast<int>(value.text.size() * 2),
                                 SQLITE_TRANSIENT) == SQLITE_OK;
    case Value::kBlob:
      return sqlite3_bind_blob(statement, index, value.blob.data(), static_cast<int>(value.blob.size()),
                               SQLITE_TRANSIENT) == SQLITE_OK;
  }
  return false;
}

bool Exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

std::u16string ColumnText(sqlite3_stmt* statement, int column) {
  const auto* text = static_cast<const char16_t*>(sqlite3_column_text16(statement, column));
  // Asked for after the text call, which may convert the value to UTF-16; the byte count then
  // belongs to that form. A NULL column comes back as an empty string.
  const int bytes = sqlite3_column_bytes16(statement, column);
  return text ? std::u16string(text, static_cast<size_t>(bytes) / 2) : std::u16string();
}

// Semicolons count as space, so "SELECT 1; ;" passes. A comment after the statement does not.
bool OnlySpace(const char16_t* text) {
  for (; text && *text; ++text)
    if (*text != u' ' && *text != u'\t' && *text != u'\r' && *text != u'\n' && *text != u';') return false;
  return true;
}

}  // namespace

const void* Arena::Add(const void* bytes, size_t size, size_t terminator) {
  constexpr size_t kBlock = 256 * 1024;
  const size_t need = size + terminator;
  // Only the last block is tried. A text that does not fit opens a new block, of 256 KiB or of its
  // own size if larger: a 300000-byte blob gets a block to itself at first. The deque grows at its
  // end without moving the earlier strings, so pointers into them hold.
  if (blocks_.empty() || blocks_.back().capacity() - blocks_.back().size() < need) {
    blocks_.emplace_back();
    blocks_.back().reserve(need > kBlock ? need : kBlock);
  }
  std::string& block = blocks_.back();
  const size_t at = block.size();
  if (size) block.append(static_cast<const char*>(bytes), size);
  block.append(terminator, '\0');
  return block.data() + at;  // never moves: the block has room reserved
}

// With duplicate column names the first one wins.
int ResultData::ColumnIndex(const char* name) const {
  for (size_t i = 0; i < columns.size(); ++i)
    if (strcasecmp(columns[i].c_str(), name) == 0) return static_cast<int>(i);
  return -1;
}

MediaDatabase::~MediaDatabase() { Close(); }

// Results handed out earlier stay readable, since their cells point into their own arena and not
// into SQLite. Open may be called again afterwards.
void MediaDatabase::Close() {
  std::lock_guard<std::mutex> guard(lock_);
  if (db_) sqlite3_close_v2(db_);
  db_ = nullptr;
}

bool MediaDatabase::IsOpen() {
  std::lock_guard<std::mutex> guard(lock_);
  return db_ != nullptr;
}

HRESULT MediaDatabase::Open(const std::string& path) {
  std::lock_guard<std::mutex> guard(lock_);
  // A second call keeps the first connection, whatever path it names.
  if (db_) return S_OK;
  sqlite3* db = nullptr;
  // NOMUTEX turns off SQLite's own locking of the connection, so every use of db_ has to happen
  // under lock_.
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr) !=
      SQLITE_OK) {
    // SQLite can hand back a handle even when opening fails, and it still has to be closed.
    sqlite3_close_v2(db);
    return E_FAIL;
  }
  sqlite3_busy_timeout(db, 10000);
  // Read before anything is written: a damaged or foreign file stays as it is.
  Statement probe = Prepare(db, "SELECT count(*) FROM sqlite_master");
  // Opening alone does not read the file; this first step does, and it is where content that is
  // not a database shows up.
  if (!probe || sqlite3_step(probe.get()) != SQLITE_ROW) {
    probe.reset();
    sqlite3_close_v2(db);
    return E_FAIL;
  }
  // Ends the read before the journal mode is changed, which SQLite does not do inside a
  // transaction.
  probe.reset();
  // Reads come from a memory map and a 16 MiB page cache: browsing asks
  // for whole tables again and again.
  Exec(db, "PRAGMA mmap_size=268435456");
  Exec(db, "PRAGMA cache_size=-16384");
  if (!Exec(db, "PRAGMA journal_mode=WAL") || !Exec(db, "PRAGMA synchronous=NORMAL") ||
      !Exec(db, "BEGIN IMMEDIATE")) {
    sqlite3_close_v2(db);
    return E_FAIL;
  }
  // One transaction for the whole schema, so a failure midway leaves no half-made set of tables.
  if (!Exec(db, medialib::SchemaSql()) || !Exec(db, "COMMIT")) {
    Exec(db, "ROLLBACK");
    sqlite3_close_v2(db);
    return E_FAIL;
  }
  // Set last: until the schema is in place the object counts as closed.
  db_ = db;
  return S_OK;
}

HRESULT MediaDatabase::Query(const std::u16string& sql, std::shared_ptr<ResultData>* out) {
  out->reset();
  std::lock_guard<std::mutex> guard(lock_);
  if (!db_) return E_FAIL;
  if (sql.empty()) return E_INVALIDARG;
  sqlite3_stmt* raw = nullptr;
  const void* tail = nullptr;
  // Text with nothing but spaces or comments compiles to no statement at all; the null test turns
  // that into E_INVALIDARG.
  if (sqlite3_prepare16_v2(db_, sql.c_str(), static_cast<int>(sql.size() * 2), &raw, &tail) != SQLITE_OK || !raw) {
    sqlite3_finalize(raw);
    return E_INVALIDARG;
  }
  // Declared after the guard, so it is finalized while the lock is still held.
  Statement statement(raw);
  // Queries read; one statement, nothing after it.
  if (!sqlite3_stmt_readonly(raw) || !OnlySpace(static_cast<const char16_t*>(tail))) return E_INVALIDARG;
  auto data = std::make_shared<ResultData>();
  const int width = sqlite3_column_count(raw);
  for (int i = 0; i < width; ++i) {
    const char* name = sqlite3_column_name(raw, i);
    data->columns.emplace_back(name ? name : "");
  }
  int rc;
  while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
    for (int i = 0; i < width; ++i) {
      Cell cell;
      switch (sqlite3_column_type(raw, i)) {
        case SQLITE_INTEGER: cell.type = Value::kInt; cell.number = sqlite3_column_int64(raw, i); break;
        case SQLITE_FLOAT: cell.type = Value::kReal; cell.real = sqlite3_column_double(raw, i); break;
        case SQLITE_TEXT: {
          cell.type = Value::kText;
          const void* text = sqlite3_column_text16(raw, i);
          const size_t bytes = static_cast<size_t>(sqlite3_column_bytes16(raw, i));
          cell.length = static_cast<uint32_t>(bytes / 2);
          // Two extra zero bytes end the text: "abc" has 6 bytes, a length of 3, and takes 8 bytes
          // of the arena.
          cell.data = data->arena.Add(text, text ? bytes : 0, sizeof(char16_t));
          break;
        }
        case SQLITE_BLOB: {
          cell.type = Value::kBlob;
          const void* bytes = sqlite3_column_blob(raw, i);
          const size_t size = static_cast<size_t>(sqlite3_column_bytes(raw, i));
          cell.length = static_cast<uint32_t>(size);
          cell.data = data->arena.Add(bytes, bytes ? size : 0, 0);
          break;
        }
        // NULL keeps the cell's default type. The cell is still pushed, because rows are found by
        // counting cells.
        default: break;
      }
      data->cells.push_back(cell);
    }
  }
  // An error midway drops the rows read so far; the caller gets all rows or none.
  if (rc != SQLITE_DONE) return E_FAIL;
  *out = std::move(data);
  return S_OK;
}

// Edits run in order, each as its own statement. An update or delete that matches no row still
// counts as done. new_key has meaning only when the call returns S_OK, since a later failure rolls
// the earlier inserts back but leaves their numbers filled in.
HRESULT MediaDatabase::Apply(std::vector<RowEdit>& edits) {
  std::lock_guard<std::mutex> guard(lock_);
  if (!db_) return E_FAIL;
  if (!Exec(db_, "BEGIN IMMEDIATE")) return E_FAIL;
  for (RowEdit& edit : edits) {
    std::string sql;
    if (edit.kind == RowEdit::kInsert) {
      std::string names, marks;
      for (const auto& column : edit.columns) {
        // Names cannot be bound as parameters, so they go into the text, while values become
        // marks: title and genre give "(title, genre) VALUES (?, ?)".
        names += (names.empty() ? "" : ", ") + column.first;
        marks += marks.empty() ? "?" : ", ?";
      }
      sql = names.empty() ? "INSERT INTO " + edit.table + " DEFAULT VALUES"
                          : "INSERT INTO " + edit.table + " (" + names + ") VALUES (" + marks + ")";
    } else if (edit.kind == RowEdit::kUpdate) {
      // An empty SET list would not compile and would undo the whole batch.
      if (edit.columns.empty()) continue;
      std::string sets;
      for (const auto& column : edit.columns) sets += (sets.empty() ? "" : ", ") + column.first + " = ?";
      sql = "UPDATE " + edit.table + " SET " + sets + " WHERE " + edit.key_column + " = ?";
    } else {
      sql = "DELETE FROM " + edit.table + " WHERE " + edit.key_column + " = ?";
    }
    Statement statement = Prepare(db_, sql);
    bool ok = static_cast<bool>(statement);
    int index = 1;
    if (ok && edit.kind != RowEdit::kDelete)
      for (const auto& column : edit.columns) ok = ok && Bind(statement.get(), index++, column.second);
    // index now stands just after the column values: with two columns the key is parameter 3, for
    // a delete it is parameter 1.
    if (ok && edit.kind != RowEdit::kInsert) ok = sqlite3_bind_int64(statement.get(), index, edit.key) == SQLITE_OK;
    if (ok) ok = sqlite3_step(statement.get()) == SQLITE_DONE;
    if (!ok) {
      // Finalized first, so that no statement is pending when the rollback runs.
      statement.reset();
      Exec(db_, "ROLLBACK");
      return E_FAIL;
    }
    if (edit.kind == RowEdit::kInsert) edit.new_key = sqlite3_last_insert_rowid(db_);
  }
  if (!Exec(db_, "COMMIT")) {
    // A failed commit can leave the transaction open, and the next BEGIN would then fail.
    Exec(db_, "ROLLBACK");
    return E_FAIL;
  }
  return S_OK;
}

// The table needs the size, modify date and path columns, as the picture, music and video tables
// have. False stands for no row as well as for a closed database or an error, and leaves out
// untouched.
bool MediaDatabase::FindByPath(const char* table, const std::u16string& path, Known* out) {
  std::lock_guard<std::mutex> guard(lock_);
  if (!db_) return false;
  Statement statement = Prepare(db_, std::string("SELECT _id, mediaSize, mediaModifyDate, mediaFullPath FROM ") + table +
                                         " WHERE mediaFullPath = ?");
  if (!statement || !Bind(statement.get(), 1, Value::Text(path)) || sqlite3_step(statement.get()) != SQLITE_ROW)
    return false;
  out->id = sqlite3_column_int64(statement.get(), 0);
  out->size = sqlite3_column_int64(statement.get(), 1);
  out->modified = sqlite3_column_int64(statement.get(), 2);
  out->path = ColumnText(statement.get(), 3);
  return true;
}

std::vector<MediaDatabase::Known> MediaDatabase::RowsUnderFolder(const char* table, const std::u16string& folder,
                                                                  bool recursive, char16_t separator) {
  std::vector<Known> rows;
  std::lock_guard<std::mutex> guard(lock_);
  if (!db_) return rows;
  std::u16string prefix = folder;
  // The closing separator keeps siblings out: "C:\Music" becomes "C:\Music\", 9 characters, which
  // matches "C:\Music\Rock" but not "C:\Music2".
  if (prefix.empty() || prefix.back() != separator) prefix.push_back(separator);
  // The folder itself, and with recursion every folder below it.
  Statement statement = Prepare(db_, std::string("SELECT _id, mediaSize, mediaModifyDate, mediaFullPath, folderPath FROM ") +
                                         table + " WHERE folderPath = ? OR substr(folderPath, 1, ?) = ? COLLATE NOCASE");
  if (!statement) return rows;
  Bind(statement.get(), 1, Value::Text(folder));
  // Without recursion the second condition must never hold: a length of -1 from position 1 yields
  // an empty string, which is compared with the single unit 0xFFFF.
  sqlite3_bind_int64(statement.get(), 2, recursive ? static_cast<int64_t>(prefix.size()) : -1);
  Bind(statement.get(), 3, Value::Text(recursive ? prefix : std::u16string(1, char16_t(0xFFFF))));
  while (sqlite3_step(statement.get()) == SQLITE_ROW) {
    Known known;
    known.id = sqlite3_column_int64(statement.get(), 0);
    known.size = sqlite3_column_int64(statement.get(), 1);
    known.modified = sqlite3_column_int64(statement.get(), 2);
    known.path = ColumnText(statement.get(), 3);
    rows.push_back(std::move(known));
  }
  return rows;
}

}  // namespace medialib
