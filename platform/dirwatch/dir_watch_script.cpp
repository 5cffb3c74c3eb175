// The scripted notice source for tests, and the injectable tick.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>

#include "dirwatch/dir_watch_internal.h"
#include "sync/clock.h"

namespace lumi {

namespace {

// The weak reference keeps a script from prolonging a port's life. Key and serial together name
// one particular Add, so a reused key does not match an old registration.
struct Registration {
  std::weak_ptr<DirWatchPort::State> state;
  uintptr_t key;
  uint64_t serial;
  std::string folder;
};

// The mutex guards both active and watches; changed is signalled when a watch is registered.
struct ScriptRegistry {
  std::mutex mutex;
  std::condition_variable changed;
  bool active = false;
  std::vector<Registration> watches;
};

ScriptRegistry& Registry() {
  static ScriptRegistry* registry = new ScriptRegistry;  // outlives every static user
  return *registry;
}

std::mutex g_tick_mutex;
std::function<DWORD()> g_tick;

// Whether the registration's entry still exists in its port.
bool Alive(const Registration& reg, std::shared_ptr<DirWatchPort::State>* state_out) {
  // The strong reference keeps the state, and with it the mutex locked below, alive during the
  // check.
  auto state = reg.state.lock();
  if (!state) return false;
  std::lock_guard<std::mutex> lock(state->mutex);
  auto entry = state->entries.find(reg.key);
  if (entry == state->entries.end() || entry->second.serial != reg.serial) return false;
  if (state_out) *state_out = state;
  return true;
}

}  // namespace

namespace dirwatch {

std::unique_lock<std::mutex> LockScriptRegistry() { return std::unique_lock<std::mutex>(Registry().mutex); }

// Reads the flag without locking, so the caller must hold the lock from LockScriptRegistry, as Add
// does.
bool ScriptActive() { return Registry().active; }

void RegisterScripted(const std::shared_ptr<DirWatchPort::State>& state, uintptr_t key, uint64_t serial,
                      const std::string& folder) {
  ScriptRegistry& registry = Registry();
  // Appends without locking and relies on the registry lock that Add still holds; taking that
  // nonrecursive mutex here would deadlock.
  registry.watches.push_back(Registration{state, key, serial, folder});
  registry.changed.notify_all();
}

}  // namespace dirwatch

// Only folders added while the script is installed become scripted; watches that already run on
// inotify stay there.
DirWatchScript::DirWatchScript() {
  std::lock_guard<std::mutex> lock(Registry().mutex);
  if (Registry().active) throw std::logic_error("a DirWatchScript is already installed");
  Registry().active = true;
  Registry().watches.clear();
}

// Scripted entries remain in their ports after this, but no source feeds them any more.
DirWatchScript::~DirWatchScript() {
  std::lock_guard<std::mutex> lock(Registry().mutex);
  Registry().active = false;
  Registry().watches.clear();
}

namespace {

// Hands each live scripted watch of `folder` the records `make` gives for it.
int Deliver(const std::string& folder, const std::function<void(DirWatchFilter, std::vector<DirChange>*)>& make) {
  // Targets are copied so that the registry lock is released before a port's mutex is taken; the
  // two are never held together here.
  std::vector<Registration> targets;
  {
    std::lock_guard<std::mutex> lock(Registry().mutex);
    for (const Registration& reg : Registry().watches) {
      if (reg.folder == folder) targets.push_back(reg);
    }
  }
  const DWORD tick = DirWatchTick();
  int reached = 0;
  for (const Registration& reg : targets) {
    auto state = reg.state.lock();
    if (!state) continue;
    bool delivered = false;
    {
      std::lock_guard<std::mutex> lock(state->mutex);
      auto entry = state->entries.find(reg.key);
      // The port may have dropped or replaced the entry since the copy was made, so it is checked
      // again under the port's own mutex.
      if (entry == state->entries.end() || entry->second.serial != reg.serial) continue;
      std::vector<DirChange> records;
      make(entry->second.filter, &records);
      for (DirChange& record : records) record.tick = tick;
      delivered = state->Deliver(entry->second, std::move(records));
      // Counts watches found, not records delivered: a watch whose filter yields nothing still
      // counts.
      ++reached;
    }
    if (delivered) state->cv.notify_all();
  }
  return reached;
}

}  // namespace

int DirWatchScript::Notify(const std::string& folder, const std::vector<DirNoticeRecord>& notices) {
  return Deliver(folder, [&](DirWatchFilter filter, std::vector<DirChange>* records) {
    // The tick of 0 is a placeholder; Deliver stamps every record afterwards.
    dirwatch::Translate(filter, notices, 0, records);
  });
}

int DirWatchScript::NotifyRecords(const std::string& folder,
                                  const std::vector<std::pair<DWORD, std::string>>& records) {
  // Ignores the filter, so a test can hand over exact action and name pairs, even ones that
  // Translate would not produce.
  return Deliver(folder, [&](DirWatchFilter, std::vector<DirChange>* out) {
    for (const auto& [action, name] : records) out->push_back(DirChange{action, name, 0});
  });
}

int DirWatchScript::Notify(const std::string& folder, DirNotice notice, const std::string& name) {
  return Notify(folder, std::vector<DirNoticeRecord>{DirNoticeRecord{notice, name, 0}});
}

int DirWatchScript::NotifyRename(const std::string& folder, const std::string& from, const std::string& to) {
  // Shared by all scripts, so renames sent from different threads do not get the same cookie.
  static std::atomic<uint32_t> cookie{1};
  const uint32_t pair = cookie++;
  return Notify(folder, {DirNoticeRecord{DirNotice::kMovedFrom, from, pair},
                         DirNoticeRecord{DirNotice::kMovedTo, to, pair}});
}

int DirWatchScript::Watches(const std::string& folder) const {
  std::vector<Registration> regs;
  {
    std::lock_guard<std::mutex> lock(Registry().mutex);
    regs = Registry().watches;
  }
  int count = 0;
  for (const Registration& reg : regs) {
    // Folders are compared as plain text, so "/a" and "/a/" count as different.
    if (reg.folder == folder && Alive(reg, nullptr)) ++count;
  }
  return count;
}

bool DirWatchScript::WaitForWatches(const std::string& folder, int count, uint64_t real_limit_ms) const {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(real_limit_ms);
  for (;;) {
    // Counted before the time check, so even a limit of 0 looks once.
    if (Watches(folder) >= count) return true;
    if (std::chrono::steady_clock::now() >= limit) return false;
    std::unique_lock<std::mutex> lock(Registry().mutex);
    // The count runs without this lock, so a registration can slip in just before the wait and its
    // signal be missed. The 5 ms cap bounds that delay.
    Registry().changed.wait_for(lock, std::chrono::milliseconds(5));
  }
}

DWORD DirWatchTick() {
  std::function<DWORD()> tick;
  {
    std::lock_guard<std::mutex> lock(g_tick_mutex);
    // Copied out and called after the lock is released, so a tick function may itself replace the
    // tick without deadlock.
    tick = g_tick;
  }
  return tick ? tick() : GetTickCount();
}

// An empty function brings back GetTickCount.
void SetDirWatchTickForTesting(std::function<DWORD()> tick) {
  std::lock_guard<std::mutex> lock(g_tick_mutex);
  g_tick = std::move(tick);
}

}  // namespace lumi
