/*
 * Maps handles to shared objects and implements the waits on them. A wait looks up its objects,
 * puts one Waiter on each object's list and lets the current clock block until the acquire check
 * succeeds or time runs out. Signalling code changes an object's state and calls Wake, which makes
 * the listed threads run that check again. The handle table has its own lock, released before the
 * wait lock is taken.
 */
#include <unistd.h>

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "sync/clock.h"
#include "sync/sync.h"
#include "sync/sync_internal.h"
#include "types/hresult.h"

namespace lumi {
namespace sync_detail {

std::mutex& WaitMutex() {
  static auto* mutex = new std::mutex();  // outlives every thread at exit
  return *mutex;
}

void WaitList::Add(WaitableObject& object, Waiter* waiter) { object.waiters_.push_back(waiter); }

void WaitList::Remove(WaitableObject& object, Waiter* waiter) {
  auto& waiters = object.waiters_;
  // The waiter must be on the list. One entry goes per call, which matches Add when a wait-any
  // names the same object twice.
  waiters.erase(std::find(waiters.begin(), waiters.end(), waiter));
}

void WaitList::Wake(WaitableObject& object) {
  // One notification is enough, as each Waiter's condition variable has a single thread waiting on
  // it.
  for (Waiter* waiter : object.waiters_) waiter->cv.notify_one();
}

}  // namespace sync_detail

namespace {

struct HandleTable {
  std::mutex mutex;
  // Handles run 0x1000, 0x1004, 0x1008; starting above zero keeps null from naming an object.
  uintptr_t next = 0x1000;  // multiples of 4, like the handles of Windows
  std::unordered_map<uintptr_t, std::shared_ptr<WaitableObject>> objects;
};

HandleTable& Handles() {
  static auto* table = new HandleTable();
  return *table;
}

}  // namespace

WaitableObject::~WaitableObject() = default;

void WaitableObject::NotifyWaiters() {
  std::lock_guard<std::mutex> lock(sync_detail::WaitMutex());
  sync_detail::WaitList::Wake(*this);
}

HANDLE MakeHandle(std::shared_ptr<WaitableObject> object) {
  if (!object) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  HandleTable& table = Handles();
  std::lock_guard<std::mutex> lock(table.mutex);
  const uintptr_t value = table.next;
  table.next += 4;
  table.objects.emplace(value, std::move(object));
  return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<WaitableObject> ObjectOfHandle(HANDLE handle) {
  HandleTable& table = Handles();
  std::lock_guard<std::mutex> lock(table.mutex);
  const auto it = table.objects.find(reinterpret_cast<uintptr_t>(handle));
  return it == table.objects.end() ? nullptr : it->second;
}

}  // namespace lumi

BOOL CloseHandle(HANDLE handle) {
  std::shared_ptr<lumi::WaitableObject> object;  // released outside the table lock
  {
    lumi::HandleTable& table = lumi::Handles();
    std::lock_guard<std::mutex> lock(table.mutex);
    const auto it = table.objects.find(reinterpret_cast<uintptr_t>(handle));
    if (it == table.objects.end()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    // If this was the last reference, the object is destroyed after the inner scope ends, so its
    // destructor can use handles without deadlocking on the table lock.
    object = std::move(it->second);
    table.objects.erase(it);
  }
  return TRUE;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD timeout_ms) { return WaitForMultipleObjects(1, &handle, FALSE, timeout_ms); }

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL wait_all, DWORD timeout_ms) {
  if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || !handles) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  std::vector<std::shared_ptr<lumi::WaitableObject>> objects;
  objects.reserve(count);
  for (DWORD i = 0; i < count; ++i) {
    auto object = lumi::ObjectOfHandle(handles[i]);
    if (!object) {
      SetLastError(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
    // Compares objects, not handle values. Taken twice in one wait-all, an auto-reset event would
    // pass both checks on a single signal.
    if (wait_all && std::find(objects.begin(), objects.end(), object) != objects.end()) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return WAIT_FAILED;
    }
    objects.push_back(std::move(object));
  }

  DWORD index = 0;
  const auto acquired = [&] {
    if (!wait_all) {
      for (DWORD i = 0; i < count; ++i) {
        // Stops at the first success: with objects 1 and 2 signalled, the result is WAIT_OBJECT_0
        // + 1 and object 2 keeps its signal.
        if (objects[i]->TryAcquire()) {
          index = i;
          return true;
        }
      }
      return false;
    }
    // Looks at all before taking any: if the first event is set and the second is not, this
    // returns with the first still set.
    for (auto& object : objects) {
      if (!object->IsSignaled()) return false;
    }
    for (auto& object : objects) object->TryAcquire();
    index = 0;
    return true;
  };
  using lumi::sync_detail::WaitList;
  lumi::sync_detail::Waiter waiter;
  std::unique_lock<std::mutex> lock(lumi::sync_detail::WaitMutex());
  // Listed before the first check and under the same lock, so a signal sent between that check and
  // the block still finds the waiter.
  for (auto& object : objects) WaitList::Add(*object, &waiter);
  const bool done = lumi::CurrentClock().WaitFor(waiter.cv, lock, timeout_ms, acquired);
  // The waiter lives on this stack frame, so its entries must come off before returning, time-out
  // included. WaitFor comes back with the lock held again.
  for (auto& object : objects) WaitList::Remove(*object, &waiter);
  return done ? WAIT_OBJECT_0 + index : WAIT_TIMEOUT;
}

LONG InterlockedIncrement(volatile LONG* value) { return __atomic_add_fetch(value, 1, __ATOMIC_SEQ_CST); }
LONG InterlockedDecrement(volatile LONG* value) { return __atomic_sub_fetch(value, 1, __ATOMIC_SEQ_CST); }
LONG InterlockedExchange(volatile LONG* target, LONG value) {
  // Returns the value held before the exchange, whereas the two calls above return the updated
  // one.
  return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}

DWORD GetCurrentProcessId() { return static_cast<DWORD>(getpid()); }
