// The port: entries, ready completions, and the inotify reader thread.
#include <errno.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <new>

#include "dirwatch/dir_watch_internal.h"
#include "sync/clock.h"
#include "types/hresult.h"

namespace {

// Events the filters read. Writes in progress (IN_MODIFY) are left out:
// neither filter reports them, and a large copy would flood the queue.
constexpr uint32_t kInotifyMask =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE | IN_ONLYDIR;

// Folds errno into the few Win32 codes that callers read through SetLastError. ENOSPC sits with
// the descriptor limits because inotify_add_watch uses it for a reached watch limit, not for a
// full disk.
DWORD ErrorOfErrno(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
      return ERROR_ACCESS_DENIED;
    case ENOSPC:
    case EMFILE:
    case ENFILE:
      return ERROR_TOO_MANY_OPEN_FILES;
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    default:
      return ERROR_INVALID_FUNCTION;
  }
}

// The kernel may add flags such as IN_ISDIR to an event, so bits are tested one by one instead of
// comparing the whole mask. When no bit matches, known is false and the returned notice means
// nothing; ReadLoop drops such events.
lumi::DirNotice NoticeOfMask(uint32_t mask, bool* known) {
  *known = true;
  if (mask & IN_Q_OVERFLOW) return lumi::DirNotice::kOverflow;
  if (mask & IN_CREATE) return lumi::DirNotice::kCreated;
  if (mask & IN_DELETE) return lumi::DirNotice::kDeleted;
  if (mask & IN_MOVED_FROM) return lumi::DirNotice::kMovedFrom;
  if (mask & IN_MOVED_TO) return lumi::DirNotice::kMovedTo;
  if (mask & IN_CLOSE_WRITE) return lumi::DirNotice::kClosedAfterWrite;
  if (mask & IN_MODIFY) return lumi::DirNotice::kModified;
  *known = false;
  return lumi::DirNotice::kModified;
}

// Real milliseconds to wait for the second half of a rename.
constexpr int kMovePartnerWaitMs = 2;

// A moved-from opens its cookie and a later moved-to with the same cookie closes it. A file moved
// in from an unwatched folder closes nothing, and one moved out stays open, so true means only
// that a partner may still come.
bool HasUnpairedMove(const std::vector<std::pair<int, lumi::DirNoticeRecord>>& notices) {
  std::set<uint32_t> open;
  for (const auto& [wd, record] : notices) {
    if (record.notice == lumi::DirNotice::kMovedFrom) open.insert(record.cookie);
    if (record.notice == lumi::DirNotice::kMovedTo) open.erase(record.cookie);
  }
  return !open.empty();
}

}  // namespace

namespace lumi {

// Size of one record as counted against the pending and read limits: 12 fixed bytes plus two per
// UTF-16 unit, rounded up to a multiple of 4. "a.txt" has 5 units, so 12 + 10 = 22 becomes 24; an
// empty name gives 12.
size_t DirChangeRecordBytes(const std::string& name) {
  // UTF-16 units of the UTF-8 name: one per lead byte, two for 4-byte forms.
  size_t units = 0;
  for (unsigned char c : name) {
    if ((c & 0xC0) != 0x80) ++units;
    if (c >= 0xF0) ++units;
  }
  return (12 + units * 2 + 3) & ~size_t{3};
}

// The order matters: the reader uses the mutex, the maps and the descriptors, so it is told to
// stop and joined before anything is closed or destroyed.
DirWatchPort::State::~State() {
  if (stop_fd >= 0) {
    const uint64_t one = 1;
    ssize_t written = write(stop_fd, &one, sizeof one);
    (void)written;
  }
  reader.Join();
  if (inotify_fd >= 0) close(inotify_fd);
  if (epoll_fd >= 0) close(epoll_fd);
  if (stop_fd >= 0) close(stop_fd);
}

// Charges each record against the entry's budget. A nonempty batch returns true even if the entry
// was already queued or has overflowed, which costs the waiters no more than a spare wake.
bool DirWatchPort::State::Deliver(dirwatch::Entry& entry, std::vector<DirChange>&& records) {
  if (records.empty()) return false;
  for (DirChange& record : records) {
    if (entry.overflowed) break;
    const size_t bytes = DirChangeRecordBytes(record.name);
    if (record.action == kDirActionOverflow || entry.pending_bytes + bytes > kDirPendingBytes) {
      // The reader has to rescan anyway; what is pending tells it nothing more.
      const DWORD tick = record.tick;
      // The single overflow record replaces the backlog, so pending_bytes restarts at that
      // record's own 12 bytes. The overflowed flag then holds off further records until Get has
      // drained the entry.
      entry.pending.clear();
      entry.pending.push_back(DirChange{kDirActionOverflow, std::string(), tick});
      entry.pending_bytes = DirChangeRecordBytes(std::string());
      entry.overflowed = true;
      break;
    }
    entry.pending_bytes += bytes;
    entry.pending.push_back(std::move(record));
  }
  // The ready flag keeps at most one folder item queued for an entry, however many batches arrive
  // before a Get.
  if (!entry.ready) {
    entry.ready = true;
    ready.push_back(dirwatch::ReadyItem{false, entry.key});
  }
  return true;
}

bool DirWatchPort::State::StartInotify() {
  // inotify_fd doubles as the started flag. It is set only after every step has succeeded, so a
  // failed start leaves the state untouched and the next Add tries again.
  if (inotify_fd >= 0) return true;
  // Nonblocking, because ReadLoop reads until nothing is left; a blocking read would hang there
  // and miss the stop event.
  int in_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (in_fd < 0) {
    SetLastError(ErrorOfErrno(errno));
    return false;
  }
  int ep_fd = epoll_create1(EPOLL_CLOEXEC);
  int ev_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  epoll_event in_event{};
  in_event.events = EPOLLIN;
  in_event.data.fd = in_fd;
  epoll_event stop_event{};
  stop_event.events = EPOLLIN;
  stop_event.data.fd = ev_fd;
  if (ep_fd < 0 || ev_fd < 0 || epoll_ctl(ep_fd, EPOLL_CTL_ADD, in_fd, &in_event) != 0 ||
      epoll_ctl(ep_fd, EPOLL_CTL_ADD, ev_fd, &stop_event) != 0) {
    // errno is translated before the close calls, which may overwrite it.
    SetLastError(ErrorOfErrno(errno));
    close(in_fd);
    if (ep_fd >= 0) close(ep_fd);
    if (ev_fd >= 0) close(ev_fd);
    return false;
  }
  // The descriptors are stored before the thread starts, since ReadLoop reads them without taking
  // the mutex.
  inotify_fd = in_fd;
  epoll_fd = ep_fd;
  stop_fd = ev_fd;
  reader.Start([this] { ReadLoop(); });
  return true;
}

// Runs on the reader thread. Each round waits for input, drains the inotify queue without the
// mutex, then takes the mutex to sort notices by watch and pass them through each entry's filter.
void DirWatchPort::State::ReadLoop() {
  alignas(inotify_event) char buffer[16384];
  for (;;) {
    epoll_event events[2];
    const int count = epoll_wait(epoll_fd, events, 2, -1);
    if (count < 0) {
      if (errno == EINTR) continue;
      return;
    }
    for (int i = 0; i < count; ++i) {
      // Stop is looked for before any reading, so notices still queued at shutdown are dropped.
      if (events[i].data.fd == stop_fd) return;
    }
    // Read everything there is, so both halves of a rename are in one batch.
    std::vector<std::pair<int, DirNoticeRecord>> notices;
    std::vector<int> ignored;
    bool waited_for_partner = false;
    for (;;) {
      const ssize_t got = read(inotify_fd, buffer, sizeof buffer);
      if (got <= 0) {
        if (got < 0 && errno == EINTR) continue;
        // The kernel queues a rename's second half just after its first; a
        // read that fell between them waits a moment for the partner.
        if (!waited_for_partner && HasUnpairedMove(notices)) {
          // Set once per round, so a file moved out of the folder, whose partner never comes,
          // delays its batch by one short wait and no more.
          waited_for_partner = true;
          pollfd in{inotify_fd, POLLIN, 0};
          if (poll(&in, 1, kMovePartnerWaitMs) > 0) continue;
        }
        break;
      }
      for (ssize_t offset = 0; offset + static_cast<ssize_t>(sizeof(inotify_event)) <= got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
        // Events vary in length: a fixed header plus len bytes of name. The offset moves on before
        // the skips below, or a skipped event would be parsed forever.
        offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        if (event->mask & IN_IGNORED) {
          ignored.push_back(event->wd);
          continue;
        }
        bool known = false;
        const DirNotice notice = NoticeOfMask(event->mask, &known);
        if (!known) continue;
        DirNoticeRecord record{notice, std::string(), event->cookie};
        // len includes the NUL padding after the name, so strnlen finds the real end. Events about
        // the watched folder itself carry no name.
        if (event->len > 0) record.name.assign(event->name, strnlen(event->name, event->len));
        notices.emplace_back(event->wd, std::move(record));
      }
    }
    // Taken before the mutex, because a test's tick function may run here. All records of the
    // round share this one tick.
    const DWORD tick = DirWatchTick();
    bool delivered = false;
    std::unique_lock<std::mutex> lock(mutex);
    // One batch per watched folder, in the order the system gave them.
    std::map<int, std::vector<DirNoticeRecord>> batches;
    for (auto& [wd, record] : notices) {
      if (record.notice == DirNotice::kOverflow) {
        // A queue overflow belongs to no single watch, so every watched folder gets its own copy
        // and each of its readers learns that notices were lost.
        for (auto& [any_wd, keys] : keys_of_wd) batches[any_wd].push_back(record);
      } else {
        batches[wd].push_back(std::move(record));
      }
    }
    for (auto& [wd, batch] : batches) {
      auto keys = keys_of_wd.find(wd);
      // Remove may have dropped the watch between the read and the lock; its notices then have no
      // receiver.
      if (keys == keys_of_wd.end()) continue;
      // inotify gives the same watch number when one folder is added twice, so several keys can
      // share a batch. It is translated once per key because their filters may differ.
      for (uintptr_t key : keys->second) {
        auto entry = entries.find(key);
        if (entry == entries.end()) continue;
        std::vector<DirChange> records;
        dirwatch::Translate(entry->second.filter, batch, tick, &records);
        // Deliver stands on the left of the || on purpose: the other way round, one success would
        // short-circuit the call for the remaining keys.
        delivered = Deliver(entry->second, std::move(records)) || delivered;
      }
    }
    // A folder that went away ends its watches; the system dropped them.
    for (int wd : ignored) {
      // Handled after the batches, so the last notices of a vanished folder still find their keys.
      // The entry itself stays, with its pending records, until Remove; wd = -1 tells Remove that
      // there is no watch left to drop.
      auto keys = keys_of_wd.find(wd);
      if (keys == keys_of_wd.end()) continue;
      for (uintptr_t key : keys->second) {
        auto entry = entries.find(key);
        if (entry != entries.end()) entry->second.wd = -1;
      }
      keys_of_wd.erase(keys);
    }
    lock.unlock();
    if (delivered) cv.notify_all();
  }
}

DirWatchPort::DirWatchPort(std::shared_ptr<State> state) : state_(std::move(state)) {}

std::unique_ptr<DirWatchPort> DirWatchPort::Create() {
  try {
    return std::unique_ptr<DirWatchPort>(new DirWatchPort(std::make_shared<State>()));
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
}

DirWatchPort::~DirWatchPort() {
  // Stop the reader now: it runs on the state, which scripted registrations
  // may still reference weakly.
  std::vector<uintptr_t> keys;
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    // The keys are copied first because Remove takes the same nonrecursive mutex and erases from
    // the map being walked.
    for (const auto& [key, entry] : state_->entries) keys.push_back(key);
  }
  for (uintptr_t key : keys) Remove(key);
}

// Refuses key 0, a key already in use and a path that is not a folder. The choice between the
// scripted and the inotify source is made here and holds for the entry's whole life.
bool DirWatchPort::Add(uintptr_t key, const std::string& folder, DirWatchFilter filter) {
  if (key == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  struct stat info {};
  if (stat(folder.c_str(), &info) != 0) {
    SetLastError(ErrorOfErrno(errno));
    return false;
  }
  if (!S_ISDIR(info.st_mode)) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  // Held until return, so a script cannot come or go between the check for one and the
  // registration. The lock order is registry first, then the state's mutex; code that takes both
  // must keep to it.
  auto registry_lock = dirwatch::LockScriptRegistry();
  const bool scripted = dirwatch::ScriptActive();
  uint64_t serial = 0;
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    if (state_->entries.count(key)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return false;
    }
    int wd = -1;
    if (!scripted) {
      if (!state_->StartInotify()) return false;
      wd = inotify_add_watch(state_->inotify_fd, folder.c_str(), kInotifyMask);
      if (wd < 0) {
        SetLastError(ErrorOfErrno(errno));
        return false;
      }
      // From here the reader can match notices to the key, but it needs the mutex held here and so
      // finds the entry already complete.
      state_->keys_of_wd[wd].insert(key);
    }
    dirwatch::Entry& entry = state_->entries[key];
    entry.key = key;
    // A key that is removed and added again gets a higher serial, which is how a script tells a
    // stale registration from the current one.
    entry.serial = serial = state_->next_serial++;
    entry.filter = filter;
    entry.folder = folder;
    entry.wd = wd;
    entry.scripted = scripted;
  }
  if (scripted) dirwatch::RegisterScripted(state_, key, serial, folder);
  return true;
}

// Leaves any queued ready item behind; Get skips it when the entry is gone.
bool DirWatchPort::Remove(uintptr_t key) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  auto entry = state_->entries.find(key);
  if (entry == state_->entries.end()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  const int wd = entry->second.wd;
  if (wd >= 0) {
    auto keys = state_->keys_of_wd.find(wd);
    if (keys != state_->keys_of_wd.end()) {
      keys->second.erase(key);
      // Other keys may share the watch, so it is dropped only with its last key.
      if (keys->second.empty()) {
        inotify_rm_watch(state_->inotify_fd, wd);
        state_->keys_of_wd.erase(keys);
      }
    }
  }
  state_->entries.erase(entry);
  return true;
}

size_t DirWatchPort::Count() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->entries.size();
}

// Needs no entry for the key. Posts are not merged as folder records are: each one yields its own
// completion, in queue order.
void DirWatchPort::Post(uintptr_t key) {
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->ready.push_back(dirwatch::ReadyItem{true, key});
  }
  state_->cv.notify_all();
}

// Takes the oldest ready item. A posted one returns its key with no changes; a folder one returns
// as many pending records as fit in kDirReadBytes.
bool DirWatchPort::Get(DirCompletion* completion, DWORD timeout_ms) {
  State& state = *state_;
  std::unique_lock<std::mutex> lock(state.mutex);
  for (;;) {
    const bool any = CurrentClock().WaitFor(state.cv, lock, timeout_ms, [&] { return !state.ready.empty(); });
    if (!any) {
      SetLastError(WAIT_TIMEOUT);
      return false;
    }
    const dirwatch::ReadyItem item = state.ready.front();
    state.ready.pop_front();
    completion->key = item.key;
    completion->changes.clear();
    if (item.posted) return true;
    auto found = state.entries.find(item.key);
    // Removed since it became ready (a key used again starts afresh).
    if (found == state.entries.end() || found->second.pending.empty()) continue;
    dirwatch::Entry& entry = found->second;
    size_t bytes = 0;
    while (!entry.pending.empty()) {
      const size_t size = DirChangeRecordBytes(entry.pending.front().name);
      // The first record is taken whatever its size; otherwise one larger than the limit could
      // never leave the queue.
      if (bytes + size > kDirReadBytes && !completion->changes.empty()) break;
      bytes += size;
      entry.pending_bytes -= size;
      completion->changes.push_back(std::move(entry.pending.front()));
      entry.pending.pop_front();
    }
    if (entry.pending.empty()) {
      entry.ready = false;
      entry.overflowed = false;
      entry.pending_bytes = 0;
    } else {
      // Leftovers go to the back so that other keys get their turn. The ready flag stays set,
      // which stops Deliver from queueing the entry a second time.
      state.ready.push_back(dirwatch::ReadyItem{false, entry.key});
    }
    return true;
  }
}

}  // namespace lumi
