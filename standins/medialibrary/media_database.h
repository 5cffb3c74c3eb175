// The stand-in's database: one SQLite file per user, one connection, every
// use under one lock (the module's threads and the scanner's at once).
//
// A file that cannot be opened or read (not SQLite, damaged) is never
// written: Open fails, and every query and edit fails after it.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "types/wintypes.h"

namespace medialib {

struct Value {
  enum Type { kNull, kInt, kReal, kText, kBlob } type = kNull;
  int64_t number = 0;
  double real = 0;
  std::u16string text;
  std::string blob;

  static Value Int(int64_t v) {
    Value value;
    value.type = kInt;
    value.number = v;
    return value;
  }
  static Value Text(std::u16string v) {
    Value value;
    value.type = kText;
    value.text = std::move(v);
    return value;
  }
  static Value Blob(std::string v) {
    Value value;
    value.type = kBlob;
    value.blob = std::move(v);
    return value;
  }
};

// The rows of one query, column names first. Texts and blobs live in two
// arenas (each text followed by a NUL), so a row costs no allocation.
struct Cell {
  Value::Type type = Value::kNull;
  uint32_t length = 0;  // units of text, bytes of blob
  int64_t number = 0;   // kInt
  double real = 0;
  const void* data = nullptr;  // kText (NUL-terminated), kBlob: in the arena
};

// Memory for texts and blobs that never moves once handed out.
class Arena {
 public:
  const void* Add(const void* bytes, size_t size, size_t terminator);

 private:
  std::deque<std::string> blocks_;
};

struct ResultData {
  std::vector<std::string> columns;
  std::deque<Cell> cells;  // row after row
  Arena arena;
  size_t rows() const { return columns.empty() ? 0 : cells.size() / columns.size(); }
  // The index of a column (ASCII case-insensitive), or -1.
  int ColumnIndex(const char* name) const;
};

using Columns = std::vector<std::pair<std::string, Value>>;

// One edit of a batch.
struct RowEdit {
  enum Kind { kInsert, kUpdate, kDelete } kind;
  std::string table;
  std::string key_column;
  int64_t key = 0;   // update, delete
  Columns columns;   // insert, update
  int64_t new_key = 0;  // filled for inserts
};

class MediaDatabase {
 public:
  ~MediaDatabase();

  // Opens (or creates) the file and its schema.
  HRESULT Open(const std::string& path);
  bool IsOpen();
  void Close();

  // One read-only statement; its rows.
  HRESULT Query(const std::u16string& sql, std::shared_ptr<ResultData>* out);
  // All edits in one transaction: all or none.
  HRESULT Apply(std::vector<RowEdit>& edits);

  // The scanner's look-ups.
  struct Known {
    int64_t id = 0;
    int64_t size = 0;
    int64_t modified = 0;
    std::u16string path;
  };
  bool FindByPath(const char* table, const std::u16string& path, Known* out);
  std::vector<Known> RowsUnderFolder(const char* table, const std::u16string& folder, bool recursive,
                                     char16_t separator);

 private:
  sqlite3* db_ = nullptr;
  std::mutex lock_;
};

}  // namespace medialib
