// Directory watch: change notices of folders, gathered on one port.
//
// Promises:
// - A DirWatchPort holds watch entries, one folder each, never its
//   subfolders (a caller that wants them adds an entry per subfolder). Each
//   entry has a non-zero key chosen by the caller; a folder may be watched
//   by several entries.
// - Get() hands out completions in the order they became ready: the key of
//   an entry with its change records (at most kDirReadBytes of them, counted
//   as the Windows change-record layout would take them: 12 bytes plus the
//   name in UTF-16, rounded up to 4), or a completion queued with Post()
//   (key 0 included) with no records. Records beyond one read stay for the
//   next; notices keep coming while nobody reads. When more than
//   kDirPendingBytes pile up unread, they are dropped and the entry reports
//   one overflow record instead.
// - Records are (action, name, tick): the name is the file's name in the
//   folder as the file system holds it (UTF-8 bytes), the tick is the
//   millisecond tick (DirWatchTick) when the notice was taken.
// - Filters:
//   kLastWrite: a file closed after writing or renamed into the folder gives
//     two FILE_ACTION_MODIFIED records with one tick (writers of the
//     watched files are expected to make two last-write notices per write);
//     writes still in progress, creation, removal and renames out give none.
//   kNamesAndWrites: a file or folder created or moved in from elsewhere is
//     FILE_ACTION_ADDED, removed or moved out FILE_ACTION_REMOVED, renamed
//     inside the folder FILE_ACTION_RENAMED_OLD_NAME then
//     FILE_ACTION_RENAMED_NEW_NAME, a file closed after writing
//     FILE_ACTION_MODIFIED.
//   Both: lost notices (the system's queue or kDirPendingBytes overflowed)
//   give one kDirActionOverflow record with an empty name; the reader
//   should rescan the folder.
// - Get() waits on the current clock (sync/clock.h), so a virtual clock
//   decides its time-outs. Every method may be called from any thread.
// - The notices come from inotify, or from a DirWatchScript while one is
//   installed (tests); the translation into records is the same.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "types/wintypes.h"

// Change-record actions, with their Windows values.
constexpr DWORD FILE_ACTION_ADDED = 1;
constexpr DWORD FILE_ACTION_REMOVED = 2;
constexpr DWORD FILE_ACTION_MODIFIED = 3;
constexpr DWORD FILE_ACTION_RENAMED_OLD_NAME = 4;
constexpr DWORD FILE_ACTION_RENAMED_NEW_NAME = 5;

namespace lumi {

// Notices were lost; the name is empty.
constexpr DWORD kDirActionOverflow = 0x100;
// Most bytes of records one Get() hands out.
constexpr size_t kDirReadBytes = 4096;
// Most bytes of records an entry keeps unread before it reports overflow.
constexpr size_t kDirPendingBytes = 65536;

enum class DirWatchFilter {
  kLastWrite,
  kNamesAndWrites,
};

struct DirChange {
  DWORD action = 0;
  std::string name;
  DWORD tick = 0;
};

struct DirCompletion {
  uintptr_t key = 0;
  std::vector<DirChange> changes;
};

// Bytes a record takes in the Windows layout (what kDirReadBytes counts).
LUMI_PLATFORM_API size_t DirChangeRecordBytes(const std::string& name);

class LUMI_PLATFORM_API DirWatchPort {
 public:
  // Null when the port cannot be made (last error set).
  static std::unique_ptr<DirWatchPort> Create();
  ~DirWatchPort();
  DirWatchPort(const DirWatchPort&) = delete;
  DirWatchPort& operator=(const DirWatchPort&) = delete;

  // Watches `folder` (a native path) under `key`. False with the last
  // error: ERROR_INVALID_PARAMETER (key 0 or already in use),
  // ERROR_PATH_NOT_FOUND (no such folder, or not a folder),
  // ERROR_ACCESS_DENIED, ERROR_TOO_MANY_OPEN_FILES (system watch limit).
  bool Add(uintptr_t key, const std::string& folder, DirWatchFilter filter);
  // Ends the watch; its unread records are dropped. False (last error
  // ERROR_INVALID_PARAMETER) for an unknown key.
  bool Remove(uintptr_t key);
  size_t Count() const;
  // Queues a completion with no records for `key` (0 allowed).
  void Post(uintptr_t key);
  // Waits up to `timeout_ms` (INFINITE: no limit) for the next completion.
  // False with last error WAIT_TIMEOUT when none came.
  bool Get(DirCompletion* completion, DWORD timeout_ms);

  struct State;

 private:
  explicit DirWatchPort(std::shared_ptr<State> state);
  std::shared_ptr<State> state_;
};

// What a folder reports before a filter reads it (an inotify event, or a
// scripted one). A move carries a cookie that pairs its two halves.
enum class DirNotice {
  kCreated,
  kDeleted,
  kMovedFrom,
  kMovedTo,
  kClosedAfterWrite,
  kModified,  // a write in progress
  kOverflow,  // the source lost notices
};

struct DirNoticeRecord {
  DirNotice notice;
  std::string name;
  uint32_t cookie = 0;
};

// Test source: while one lives, watches added to any port take their
// notices from it instead of inotify (watches added before keep theirs).
// Folders must still exist to be watched. Only one may live at a time.
class LUMI_PLATFORM_API DirWatchScript {
 public:
  DirWatchScript();
  ~DirWatchScript();
  DirWatchScript(const DirWatchScript&) = delete;
  DirWatchScript& operator=(const DirWatchScript&) = delete;

  // Delivers notices, as one batch read from the system, to every scripted
  // watch of `folder` (compared as given). Returns how many watches took
  // them. A kMovedFrom without its kMovedTo in the same batch is a move
  // out of the folder.
  int Notify(const std::string& folder, const std::vector<DirNoticeRecord>& notices);
  int Notify(const std::string& folder, DirNotice notice, const std::string& name);
  // A rename inside `folder`, both halves in one batch.
  int NotifyRename(const std::string& folder, const std::string& from, const std::string& to);
  // Delivers records as given, past the filter, stamped with the tick:
  // for cases that need single records a real filter never makes alone.
  int NotifyRecords(const std::string& folder, const std::vector<std::pair<DWORD, std::string>>& records);
  // Scripted watches of `folder` now.
  int Watches(const std::string& folder) const;
  // Blocks (real time, at most real_limit_ms) until `folder` has at least
  // `count` scripted watches.
  bool WaitForWatches(const std::string& folder, int count, uint64_t real_limit_ms = 10000) const;
};

// The millisecond tick records carry: GetTickCount() unless a test sets
// another source (null restores it).
LUMI_PLATFORM_API DWORD DirWatchTick();
LUMI_PLATFORM_API void SetDirWatchTickForTesting(std::function<DWORD()> tick);

}  // namespace lumi
