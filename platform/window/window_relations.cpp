// Parent changes, the child look-up, notify sends, redraw requests and
// calling a window procedure that was replaced by subclassing.
#include <mutex>

#include "sync/sync.h"
#include "types/hresult.h"

#include "window/window.h"
#include "window/window_internal.h"

using lumi::window_detail::WindowOf;

HWND SetParent(HWND handle, HWND parent) {
  const auto window = WindowOf(handle);
  if (!window || (parent && !WindowOf(parent)) || parent == handle) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  // WindowOf takes and releases this same non-recursive lock, so both look-ups have to come before
  // it.
  std::lock_guard<std::mutex> lock(lumi::window_detail::TableMutex());
  const HWND previous = window->parent;
  window->parent = parent;
  // Null is also the answer for a window that had no parent, so a null return alone does not mean
  // failure.
  return previous;
}

HWND GetWindow(HWND handle, UINT command) {
  if (!WindowOf(handle)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  if (command != GW_CHILD) return nullptr;
  HWND child = nullptr;
  // The list is in ascending handle order, so the last match is the newest: children 0x10012 and
  // 0x10016 give 0x10016. AllWindows takes the table lock itself and must run before the lock
  // below, which guards the parent fields.
  const auto all = lumi::window_detail::AllWindows();
  std::lock_guard<std::mutex> lock(lumi::window_detail::TableMutex());
  for (const auto& window : all) {
    if (window->parent == handle) child = window->handle;  // the newest wins
  }
  return child;
}

BOOL SendNotifyMessageW(HWND handle, UINT message, WPARAM wparam, LPARAM lparam) {
  const auto window = WindowOf(handle);
  if (!window) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  if (window->thread_id == GetCurrentThreadId()) {
    // The procedure has run when this returns and its result is dropped; on the posting path TRUE
    // only means the message was queued.
    SendMessageW(handle, message, wparam, lparam);
    return TRUE;
  }
  return PostMessageW(handle, message, wparam, lparam);
}

BOOL RedrawWindow(HWND handle, const RECT* /*update*/, void* /*region*/, UINT /*flags*/) {
  if (!WindowOf(handle)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  return TRUE;  // nothing is drawn here
}

LRESULT CallWindowProcW(WNDPROC procedure, HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  return procedure ? procedure(window, message, wparam, lparam) : 0;
}
