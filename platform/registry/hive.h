// One registry hive: its SQLite database, the connection this process keeps
// to it, and the in-memory cache of what has been read.
//
// Keys are rows (id, parent, name, folded name); the root key is id 0 and
// has no row. Values are rows (key, name, folded name, type, data) kept in
// creation order. Names are folded to ASCII lower case for lookups and keep
// their case for display.
//
// Reads go through ReadGuard and are served from the cache; the cache is
// dropped whenever the shared change counter moved. Writes go through
// WriteTxn: one BEGIN IMMEDIATE transaction, the counter bumped after it
// commits.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "registry/gen_counter.h"
#include "types/hresult.h"
#include "types/wintypes.h"

struct sqlite3;
struct sqlite3_stmt;

namespace lumi::registry {

constexpr int64_t kRootKey = 0;

std::string FoldName(std::string_view name);
// Splits a key path on '\'; empty parts (leading, trailing, doubled
// separators) are skipped.
std::vector<std::string_view> SplitPath(std::string_view path);

struct NoCaseLess {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const;
};

struct PathRef {
  int64_t base;
  std::string_view path;
};
struct PathLess {
  using is_transparent = void;
  static PathRef Ref(const std::pair<int64_t, std::string>& p) { return {p.first, p.second}; }
  static PathRef Ref(const PathRef& r) { return r; }
  template <typename A, typename B>
  bool operator()(const A& a, const B& b) const {
    const PathRef x = Ref(a);
    const PathRef y = Ref(b);
    if (x.base != y.base) return x.base < y.base;
    return NoCaseLess()(x.path, y.path);
  }
};

struct Value {
  std::string name;
  DWORD type = 0;
  std::string data;
};

struct Subkey {
  std::string name;
  uint64_t written = 0;  // FILETIME ticks
};

struct CachedKey {
  bool exists = false;
  uint64_t written = 0;
  bool values_loaded = false;
  std::vector<Value> values;  // creation order
  std::map<std::string, size_t, NoCaseLess> value_index;
  bool subkeys_loaded = false;
  std::vector<Subkey> subkeys;  // sorted by folded name
};

// A key of an exported subtree: its path below the exported key (empty for
// that key itself) and its values, sorted by folded name.
struct TreeKey {
  std::string path;
  std::vector<Value> values;
};

// How long a write waits for another writer before it gives up with
// ERROR_LOCK_VIOLATION. Real time: a file lock held by another process does
// not move with a virtual clock.
void SetBusyTimeoutMs(DWORD ms);

class Hive {
 public:
  Hive(std::string db_path, std::string gen_path);
  ~Hive();
  Hive(const Hive&) = delete;
  Hive& operator=(const Hive&) = delete;

  const std::string& db_path() const { return db_path_; }

  // A count that moves with every change reads of this hive could see: a
  // commit of any process (the shared counter), one of this process (also
  // when the shared counter is read-only), a reopened database. False while
  // it cannot tell: the database not open yet, or no counter mapped. Takes
  // no lock: what it reads is published as it changes.
  bool ChangeCount(uint64_t& count);

  // Holds the hive for a series of cached reads. Pointers handed out stay
  // valid while the guard lives.
  class ReadGuard {
   public:
    explicit ReadGuard(Hive& hive);
    LONG status() const { return status_; }
    // ERROR_FILE_NOT_FOUND when a part of the path is missing.
    LONG FindKey(int64_t base, std::string_view path, int64_t& id);
    // ERROR_KEY_DELETED when the key no longer exists.
    LONG Key(int64_t id, const CachedKey*& key, bool values, bool subkeys);
    LONG FindValue(int64_t key, std::string_view name, const Value*& value);
    // The path of `id` from the root, in stored case.
    LONG KeyPath(int64_t id, std::string& path);
    // A consistent snapshot of `id` and everything below it, in sorted order.
    LONG ReadTree(int64_t id, std::vector<TreeKey>& out);

   private:
    Hive& hive_;
    std::unique_lock<std::mutex> lock_;
    LONG status_;
  };

  // One write transaction. Every method returns an ERROR_* code; the
  // transaction rolls back unless Commit() succeeds.
  class WriteTxn {
   public:
    explicit WriteTxn(Hive& hive);
    ~WriteTxn();
    WriteTxn(const WriteTxn&) = delete;
    WriteTxn& operator=(const WriteTxn&) = delete;

    LONG status() const { return status_; }
    LONG CheckKey(int64_t id);  // ERROR_KEY_DELETED when gone
    LONG FindKey(int64_t base, std::string_view path, int64_t& id);
    LONG CreateKey(int64_t base, std::string_view path, int64_t& id, bool& created);
    LONG SetValue(int64_t key, std::string_view name, DWORD type, std::string_view data);
    LONG DeleteValue(int64_t key, std::string_view name);
    LONG HasSubkeys(int64_t key, bool& has);
    // Removes the key's values and everything below it; the key itself
    // too unless `keep_key` (the root key always stays).
    LONG DeleteTree(int64_t key, bool keep_key);
    LONG Commit();

   private:
    LONG Touch(int64_t key);
    Hive& hive_;
    std::unique_lock<std::mutex> lock_;
    LONG status_;
    bool open_ = false;
  };

 private:
  friend class Statement;
  LONG EnsureOpen();
  LONG Configure();
  LONG OpenAsOnDisk();
  void Close();
  void Revalidate();
  void ClearCache();
  sqlite3_stmt* Prepare(const char* sql, int& rc);
  int Exec(const char* sql);
  CachedKey* LoadKey(int64_t id, LONG& status);  // null on a database error
  LONG LoadValues(int64_t id, CachedKey& key);
  LONG LoadSubkeys(int64_t id, CachedKey& key);
  static int OnBusy(void* self, int count);

  const std::string db_path_;
  const std::string gen_path_;
  std::mutex mutex_;
  sqlite3* db_ = nullptr;
  bool read_only_ = false;
  bool as_on_disk_ = false;  // opened immutable: see OpenAsOnDisk
  std::unordered_map<const char*, sqlite3_stmt*> statements_;
  GenCounter gen_;
  uint64_t cached_gen_ = ~uint64_t{0};
  std::atomic<uint64_t> local_changes_{0};  // commits and closes of this process
  std::atomic<bool> countable_{false};      // the database open and the counter mapped
  std::unordered_map<int64_t, CachedKey> keys_;
  std::map<std::pair<int64_t, std::string>, int64_t, PathLess> paths_;  // -1: missing
  std::chrono::steady_clock::time_point busy_since_;
};

}  // namespace lumi::registry
