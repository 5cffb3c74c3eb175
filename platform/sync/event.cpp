/*
 * Implements events as a flag that waits test and, for auto-reset events, clear. Setting or
 * resetting one resolves the handle, then changes the flag under the global wait lock; a set also
 * wakes the waits listed on the event, and these claim the signal through TryAcquire.
 */
#include "sync/sync.h"
#include "sync/sync_internal.h"
#include "types/hresult.h"

namespace lumi {
namespace {

// State is guarded by the global wait lock, so a set and the waiters'
// checks never interleave.
class Event final : public WaitableObject {
 public:
  Event(bool manual_reset, bool signaled) : manual_reset_(manual_reset), signaled_(signaled) {}

  bool TryAcquire() override {
    if (!signaled_) return false;
    // Wake notifies every waiter, but the first to get here takes the signal; the others find the
    // flag false and wait on.
    if (!manual_reset_) signaled_ = false;
    return true;
  }
  bool IsSignaled() override { return signaled_; }
  void Set(bool signaled) { signaled_ = signaled; }

 private:
  const bool manual_reset_;
  bool signaled_;
};

std::shared_ptr<Event> EventOfHandle(HANDLE handle) {
  // The cast also turns away live handles of other kinds, such as a thread's.
  auto event = std::dynamic_pointer_cast<Event>(ObjectOfHandle(handle));
  if (!event) SetLastError(ERROR_INVALID_HANDLE);
  return event;
}

BOOL SetState(HANDLE handle, bool signaled) {
  const auto event = EventOfHandle(handle);
  if (!event) return FALSE;
  std::lock_guard<std::mutex> lock(sync_detail::WaitMutex());
  // A flag, not a count: two sets before any wait still release just one auto-reset waiter.
  event->Set(signaled);
  if (signaled) sync_detail::WaitList::Wake(*event);
  return TRUE;
}

}  // namespace
}  // namespace lumi

HANDLE CreateEventW(void* security, BOOL manual_reset, BOOL initial_state, const char16_t* name) {
  if (name && *name) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  return lumi::MakeHandle(std::make_shared<lumi::Event>(manual_reset != FALSE, initial_state != FALSE));
}

HANDLE CreateEventA(void* security, BOOL manual_reset, BOOL initial_state, const char* name) {
  if (name && *name) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  return CreateEventW(security, manual_reset, initial_state, nullptr);
}

BOOL SetEvent(HANDLE event) { return lumi::SetState(event, true); }
BOOL ResetEvent(HANDLE event) { return lumi::SetState(event, false); }
