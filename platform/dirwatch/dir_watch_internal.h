// Shared between the port, its inotify reader and the test script.
#pragma once

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "dirwatch/dir_watch.h"
#include "sync/sync.h"

namespace lumi::dirwatch {

// Turns one batch of a folder's notices into the filter's records.
void Translate(DirWatchFilter filter, const std::vector<DirNoticeRecord>& batch, DWORD tick,
               std::vector<DirChange>* out);

struct Entry {
  uintptr_t key = 0;
  uint64_t serial = 0;  // tells a re-added key from the entry it replaced
  DirWatchFilter filter = DirWatchFilter::kLastWrite;
  std::string folder;
  int wd = -1;            // inotify watch, -1 when scripted or gone
  bool scripted = false;
  std::deque<DirChange> pending;
  size_t pending_bytes = 0;
  bool overflowed = false;  // an overflow record waits; later records add nothing
  bool ready = false;       // queued in State::ready
};

struct ReadyItem {
  bool posted = false;
  uintptr_t key = 0;
};

}  // namespace lumi::dirwatch

struct lumi::DirWatchPort::State {
  std::mutex mutex;
  std::condition_variable cv;
  std::map<uintptr_t, dirwatch::Entry> entries;
  std::deque<dirwatch::ReadyItem> ready;
  uint64_t next_serial = 1;

  // The inotify side, made on the first watch that uses it.
  int inotify_fd = -1;
  int epoll_fd = -1;
  int stop_fd = -1;  // eventfd that ends the reader
  std::map<int, std::set<uintptr_t>> keys_of_wd;
  lumi::Thread reader;

  ~State();
  // Caller holds `mutex`. Adds records to an entry and queues it; true
  // when it did. The caller then wakes the waiters on `cv` once it has let
  // go of `mutex`, so a woken waiter does not at once wait for the lock.
  bool Deliver(dirwatch::Entry& entry, std::vector<DirChange>&& records);
  bool StartInotify();  // caller holds `mutex`
  void ReadLoop();
};

namespace lumi::dirwatch {

// The scripted source's side of Add/Remove.
bool ScriptActive();
// Registers a scripted entry; called with the script registry's lock not held.
void RegisterScripted(const std::shared_ptr<DirWatchPort::State>& state, uintptr_t key, uint64_t serial,
                      const std::string& folder);
// Takes the registry lock for the span of an Add, so a script that comes
// or goes meanwhile sees the entry consistently.
std::unique_lock<std::mutex> LockScriptRegistry();

}  // namespace lumi::dirwatch
