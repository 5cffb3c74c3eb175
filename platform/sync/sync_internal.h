// Shared by the sync sources only; not part of the service's promises.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>

#include "sync/sync.h"
#include "types/wintypes.h"

namespace lumi::sync_detail {

// The global wait lock: object states and wait lists.
std::mutex& WaitMutex();

// One thread in WaitFor*, on the list of each object it waits on.
struct Waiter {
  std::condition_variable cv;
};

// The wait lists of objects. Global wait lock held for each.
struct WaitList {
  static void Add(WaitableObject& object, Waiter* waiter);
  static void Remove(WaitableObject& object, Waiter* waiter);
  static void Wake(WaitableObject& object);
};

// Gives the calling thread a thread id chosen before it started.
void AdoptThreadId(DWORD id);
DWORD NewThreadId();

// Reports an exception that reached the top of a thread.
void LogThreadException(DWORD thread_id, const std::string& what);

}  // namespace lumi::sync_detail
