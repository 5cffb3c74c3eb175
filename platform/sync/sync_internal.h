// Shared by the sync sources only; not part of the service's promises.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>

#include "types/wintypes.h"

namespace lumi::sync_detail {

// The global wait lock and the condition every WaitFor* waits on.
std::mutex& WaitMutex();
std::condition_variable& WaitCondition();

// Gives the calling thread a thread id chosen before it started.
void AdoptThreadId(DWORD id);
DWORD NewThreadId();

// Reports an exception that reached the top of a thread.
void LogThreadException(DWORD thread_id, const std::string& what);

}  // namespace lumi::sync_detail
