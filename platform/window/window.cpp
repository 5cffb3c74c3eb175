// Window lifetime and window properties.
#include <algorithm>
#include <cstring>
#include <limits>

#include "sync/sync.h"
#include "types/hresult.h"
#include "types/text.h"
#include "window/window_internal.h"

using lumi::window_detail::Window;
using lumi::window_detail::WindowOf;

namespace lumi::window_detail {

// Runs a message through the window's procedure on the calling thread. Callers make sure that this
// is the thread that owns the window: Send, HandleSentCall, DispatchMessageW and DestroyWindow
// each compare thread_id first.
LRESULT CallProcedure(const std::shared_ptr<Window>& window, UINT message, WPARAM wparam, LPARAM lparam) {
  WNDPROC proc;
  {
    // Only the pointer is read under the lock. The call runs unlocked because a procedure may call
    // back into GetWindowLongPtrW or ShowWindow, which take the same non-recursive mutex. A
    // procedure swapped in through GWLP_WNDPROC therefore counts from the next message on.
    std::lock_guard<std::mutex> lock(TableMutex());
    proc = window->proc;
  }
  return proc ? proc(window->handle, message, wparam, lparam)
              : DefWindowProcW(window->handle, message, wparam, lparam);
}

namespace {

// Takes the window out of the table even when a procedure throws.
struct RemoveOnExit {
  // Resetting this pointer disarms the guard, so the window stays in the table.
  std::shared_ptr<Window> window;
  ~RemoveOnExit() {
    if (window) RemoveWindow(window);
  }
};

}  // namespace
}  // namespace lumi::window_detail

// Fills in the window, enters it in the table, then asks the procedure twice. A 0 from WM_NCCREATE
// drops the window with no further message, while a -1 from WM_CREATE takes it through
// DestroyWindow, so it still gets WM_DESTROY and WM_NCDESTROY.
HWND CreateWindowExW(DWORD ex_style, const char16_t* class_name, const char16_t* title, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance, void* param) {
  using namespace lumi::window_detail;
  auto window_class = FindClass(class_name);
  if (!window_class) {
    SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
    return nullptr;
  }
  // HWND_MESSAGE is a marker, not a window to look up. The parent becomes null and the flag alone
  // keeps such a window out of FindWindowW and PostToTopLevel, which would otherwise take it for a
  // top-level one.
  const bool message_only = parent == HWND_MESSAGE;
  if (message_only) {
    parent = nullptr;
  } else if (parent && !WindowOf(parent)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  auto window = std::make_shared<Window>();
  window->window_class = window_class;
  // Ties the window to the creating thread: its posts, sends and timers land in this queue, and
  // DestroyWindow refuses other threads.
  window->queue = CurrentQueue();
  window->thread_id = GetCurrentThreadId();
  window->parent = parent;
  window->message_only = message_only;
  window->proc = window_class->proc;
  window->style = style;
  window->ex_style = ex_style;
  window->x = x;
  window->y = y;
  window->width = width < 0 ? 0 : width;
  window->height = height < 0 ? 0 : height;
  // Zeroed bytes that Get/SetWindowLongPtrW reach with indexes from 0 up.
  window->extra.assign(static_cast<size_t>(window_class->window_extra), 0);
  if (title) window->title = title;
  // Must come before the first message, since a procedure may already use its handle in
  // WM_NCCREATE, for instance to store user data.
  AddWindow(window);

  // Lives on this stack frame, so a procedure may use the pointer only during the two creation
  // messages. It carries the sizes as passed: a width of -5 is still -5 here, while the window
  // stores 0.
  CREATESTRUCTW create{param, instance, menu,  parent,  height, width,
                       y,     x,        static_cast<LONG>(style), title, window_class->name.c_str(), ex_style};
  const auto create_param = reinterpret_cast<LPARAM>(&create);
  {
    // Covers WM_NCCREATE alone: a 0 or an exception takes the window out again, and the reset
    // below keeps it once the procedure has agreed.
    RemoveOnExit guard{window};
    if (CallProcedure(window, WM_NCCREATE, 0, create_param) == 0) return nullptr;
    guard.window.reset();
  }
  if (CallProcedure(window, WM_CREATE, 0, create_param) == -1) {
    DestroyWindow(window->handle);
    return nullptr;
  }
  return window->handle;
}

HWND CreateWindowExA(DWORD ex_style, const char* class_name, const char* title, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, void* param) {
  std::u16string wide_class;
  // An atom is a number carried in the pointer, so it is passed on as it is and never read as
  // text.
  const char16_t* class_arg = reinterpret_cast<const char16_t*>(class_name);
  if (!lumi::window_detail::IsAtom(class_name)) {
    wide_class = lumi::Utf8ToUtf16(class_name);
    class_arg = wide_class.c_str();
  }
  const std::u16string wide_title = title ? lumi::Utf8ToUtf16(title) : std::u16string();
  // A null title stays null instead of turning into an empty string, so the procedure sees the
  // difference in its CREATESTRUCTW.
  return CreateWindowExW(ex_style, class_arg, title ? wide_title.c_str() : nullptr, style, x, y, width, height,
                         parent, menu, instance, param);
}

// Tears down from the top and finishes from the bottom. With A the parent of B and B of C,
// WM_DESTROY goes to A, B, C and then WM_NCDESTROY to C, B, A.
BOOL DestroyWindow(HWND handle) {
  using namespace lumi::window_detail;
  const auto window = WindowOf(handle);
  if (!window) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  if (window->thread_id != GetCurrentThreadId()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (window->destroying) return TRUE;  // already on its way out (a WM_DESTROY handler called us)
  window->destroying = true;
  // Removal waits for the end of the function, so the handle still resolves in both messages and
  // while the children go.
  RemoveOnExit guard{window};
  CallProcedure(window, WM_DESTROY, 0, 0);
  for (const auto& child : AllWindows()) {
    // Children of other threads are passed over, as DestroyWindow would refuse them here with
    // ERROR_ACCESS_DENIED. Grandchildren are reached by the recursion.
    if (child->parent == handle && child->thread_id == window->thread_id) DestroyWindow(child->handle);
  }
  CallProcedure(window, WM_NCDESTROY, 0, 0);
  return TRUE;
}

BOOL IsWindow(HWND window) { return WindowOf(window) ? TRUE : FALSE; }

// Zero can be a stored value as well as a failure. Success leaves the last error untouched, so a
// caller who must tell them apart clears it beforehand.
LONG_PTR GetWindowLongPtrW(HWND handle, int index) {
  const auto window = WindowOf(handle);
  if (!window) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  std::lock_guard<std::mutex> lock(lumi::window_detail::TableMutex());
  switch (index) {
    // Going through LONG sign-extends the 32-bit style: 0x80000000 comes back as a negative
    // LONG_PTR where that type has 64 bits.
    case GWL_STYLE: return static_cast<LONG>(window->style);
    case GWL_EXSTYLE: return static_cast<LONG>(window->ex_style);
    case GWLP_USERDATA: return window->user_data;
    case GWLP_WNDPROC: return reinterpret_cast<LONG_PTR>(window->proc);
    default: break;
  }
  // The whole value has to fit: with 16 extra bytes and an 8-byte LONG_PTR, offset 8 is the last
  // one accepted. The sign test must stay, because -4 cast to size_t plus 8 wraps round to 4 and
  // would pass.
  if (index >= 0 && static_cast<size_t>(index) + sizeof(LONG_PTR) <= window->extra.size()) {
    LONG_PTR value;
    // Copied bytewise because the offset need not be aligned for a LONG_PTR.
    std::memcpy(&value, window->extra.data() + index, sizeof value);
    return value;
  }
  SetLastError(ERROR_INVALID_INDEX);
  return 0;
}

LONG_PTR SetWindowLongPtrW(HWND handle, int index, LONG_PTR value) {
  const auto window = WindowOf(handle);
  if (!window) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  // One hold of the lock covers reading the old value and storing the new one, so two threads
  // swapping the same slot cannot both get the same previous value.
  std::lock_guard<std::mutex> lock(lumi::window_detail::TableMutex());
  LONG_PTR previous = 0;
  switch (index) {
    case GWL_STYLE:
      previous = static_cast<LONG>(window->style);
      window->style = static_cast<DWORD>(value);
      return previous;
    case GWL_EXSTYLE:
      previous = static_cast<LONG>(window->ex_style);
      window->ex_style = static_cast<DWORD>(value);
      return previous;
    case GWLP_USERDATA:
      previous = window->user_data;
      window->user_data = value;
      return previous;
    case GWLP_WNDPROC:
      if (!value) break;  // a window always has a procedure
      previous = reinterpret_cast<LONG_PTR>(window->proc);
      window->proc = reinterpret_cast<WNDPROC>(value);
      return previous;
    default:
      if (index >= 0 && static_cast<size_t>(index) + sizeof(LONG_PTR) <= window->extra.size()) {
        std::memcpy(&previous, window->extra.data() + index, sizeof previous);
        std::memcpy(window->extra.data() + index, &value, sizeof value);
        return previous;
      }
      break;
  }
  // GWLP_WNDPROC gets here only with a null value, so the value is at fault and not the index.
  SetLastError(index == GWLP_WNDPROC ? ERROR_INVALID_PARAMETER : ERROR_INVALID_INDEX);
  return 0;
}

LONG_PTR GetWindowLongPtrA(HWND window, int index) { return GetWindowLongPtrW(window, index); }
LONG_PTR SetWindowLongPtrA(HWND window, int index, LONG_PTR value) { return SetWindowLongPtrW(window, index, value); }

BOOL ShowWindow(HWND handle, int command) {
  const auto window = WindowOf(handle);
  if (!window) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  std::lock_guard<std::mutex> lock(lumi::window_detail::TableMutex());
  const bool was_visible = (window->style & WS_VISIBLE) != 0;
  // Every command other than SW_HIDE just sets the visible bit. The return value tells the state
  // before the call, and no message is sent.
  if (command == SW_HIDE) {
    window->style &= ~WS_VISIBLE;
  } else {
    window->style |= WS_VISIBLE;
  }
  return was_visible ? TRUE : FALSE;
}

// A window counts as visible only if its ancestors are too. The walk stops at the first hidden or
// vanished one, and after 64 levels at the latest.
BOOL IsWindowVisible(HWND handle) {
  for (int depth = 0; handle && depth < 64; ++depth) {
    const auto window = WindowOf(handle);
    if (!window) return FALSE;
    std::lock_guard<std::mutex> lock(lumi::window_detail::TableMutex());
    if ((window->style & WS_VISIBLE) == 0) return FALSE;
    handle = window->parent;
  }
  return TRUE;
}

namespace {

LONG ClampToLong(int64_t value) {
  // Works in 64 bits so that an edge past the range sticks to the limit instead of wrapping:
  // 2147483640 + 100 gives 2147483647.
  return static_cast<LONG>(std::clamp<int64_t>(value, std::numeric_limits<LONG>::min(),
                                                std::numeric_limits<LONG>::max()));
}

// The window, or null with the last error set.
std::shared_ptr<Window> PlacedWindow(HWND handle, const RECT* rect) {
  auto window = WindowOf(handle);
  if (!window) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  if (!rect) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return window;
}

// Moves and/or sizes the window, shows or hides it, then tells it.
BOOL PlaceWindow(HWND handle, int x, int y, int width, int height, UINT flags) {
  const auto window = WindowOf(handle);
  if (!window) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  bool moved = false;
  bool sized = false;
  LONG new_x, new_y, new_width, new_height;
  {
    std::lock_guard<std::mutex> lock(lumi::window_detail::TableMutex());
    if (!(flags & SWP_NOMOVE)) {
      // Compared before storing, so a call that changes nothing sends no WM_MOVE.
      moved = window->x != x || window->y != y;
      window->x = x;
      window->y = y;
    }
    if (!(flags & SWP_NOSIZE)) {
      // Clamped ahead of the comparison, so asking for -5 on a window of width 0 is no change and
      // sends no WM_SIZE.
      width = std::max(width, 0);
      height = std::max(height, 0);
      sized = window->width != width || window->height != height;
      window->width = width;
      window->height = height;
    }
    if (flags & SWP_SHOWWINDOW) window->style |= WS_VISIBLE;
    // Applied last, so hiding wins when both flags are given.
    if (flags & SWP_HIDEWINDOW) window->style &= ~WS_VISIBLE;
    // Copied under the lock, so the messages below report what this call left behind even if
    // another thread places the window meanwhile.
    new_x = window->x, new_y = window->y, new_width = window->width, new_height = window->height;
  }
  // Sent only after the lock is released: SendMessageW ends up in CallProcedure, here or on the
  // owner's thread, and that needs the table lock.
  if (moved) {
    // x goes in the low word and y in the high one: 10 and 20 give 0x0014000A. Each keeps 16 bits,
    // so -1 travels as 0xFFFF.
    SendMessageW(handle, WM_MOVE, 0,
                 static_cast<LPARAM>(MAKELONG(static_cast<WORD>(new_x), static_cast<WORD>(new_y))));
  }
  if (sized) {
    SendMessageW(handle, WM_SIZE, SIZE_RESTORED,
                 static_cast<LPARAM>(MAKELONG(static_cast<WORD>(new_width), static_cast<WORD>(new_height))));
  }
  return TRUE;
}

}  // namespace

// Adds up the offsets along the parent chain. A 100 by 50 child at (10, 20) in a parent at (300,
// 400) yields 310, 420, 410, 470.
BOOL GetWindowRect(HWND handle, RECT* rect) {
  auto window = PlacedWindow(handle, rect);
  if (!window) return FALSE;
  int64_t left = 0, top = 0;
  LONG width, height;
  {
    std::lock_guard<std::mutex> lock(lumi::window_detail::TableMutex());
    // The size is taken first because the loop below reuses `window` for the ancestors.
    width = window->width;
    height = window->height;
  }
  // Parents are looked up one at a time: the table lock is not held over
  // WindowOf.
  for (int depth = 0; window && depth < 64; ++depth) {
    HWND parent;
    {
      std::lock_guard<std::mutex> lock(lumi::window_detail::TableMutex());
      left += window->x;
      top += window->y;
      parent = window->parent;
    }
    window = parent ? WindowOf(parent) : nullptr;
  }
  rect->left = ClampToLong(left);
  rect->top = ClampToLong(top);
  rect->right = ClampToLong(left + width);
  rect->bottom = ClampToLong(top + height);
  return TRUE;
}

// No frame is subtracted: the client area is as large as the window itself.
BOOL GetClientRect(HWND handle, RECT* rect) {
  const auto window = PlacedWindow(handle, rect);
  if (!window) return FALSE;
  std::lock_guard<std::mutex> lock(lumi::window_detail::TableMutex());
  *rect = RECT{0, 0, window->width, window->height};
  return TRUE;
}

BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL) {
  return PlaceWindow(window, x, y, width, height, 0);
}

// The insert-after handle is ignored, and of the flags only the move, size, show and hide ones
// have an effect.
BOOL SetWindowPos(HWND window, HWND, int x, int y, int width, int height, UINT flags) {
  return PlaceWindow(window, x, y, width, height, flags);
}

int GetWindowTextW(HWND handle, char16_t* buffer, int size) {
  const auto window = WindowOf(handle);
  if (!window) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  if (!buffer || size <= 0) return 0;
  std::lock_guard<std::mutex> lock(lumi::window_detail::TableMutex());
  return static_cast<int>(lumi::CopyToField(buffer, static_cast<size_t>(size), window->title));
}

int GetClassNameW(HWND handle, char16_t* buffer, int size) {
  const auto window = WindowOf(handle);
  if (!window) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  if (!buffer || size <= 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  // Read without the table lock, since the class is set before the window enters the table.
  return static_cast<int>(lumi::CopyToField(buffer, static_cast<size_t>(size), window->window_class->name));
}

DWORD GetWindowThreadProcessId(HWND handle, DWORD* process_id) {
  const auto window = WindowOf(handle);
  if (!window) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  // The table holds windows of this process, so its own id is the answer.
  if (process_id) *process_id = GetCurrentProcessId();
  return window->thread_id;
}

HWND FindWindowW(const char16_t* class_name, const char16_t* title) {
  using namespace lumi::window_detail;
  std::shared_ptr<WindowClass> wanted_class;
  if (class_name) {
    wanted_class = FindClass(class_name);
    if (!wanted_class) return nullptr;
  }
  const auto windows = AllWindows();
  // Newest first, as the top of the z-order.
  for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
    const Window& window = **it;
    if (window.parent || window.message_only) continue;
    // Compares the class objects, not their names.
    if (wanted_class && window.window_class != wanted_class) continue;
    // A null title matches any window, an empty one only windows without a title.
    if (title) {
      std::lock_guard<std::mutex> lock(TableMutex());
      if (!lumi::EqualsNoCase(std::u16string_view(window.title), std::u16string_view(title))) continue;
    }
    return window.handle;
  }
  return nullptr;
}

HWND FindWindowA(const char* class_name, const char* title) {
  std::u16string wide_class;
  const char16_t* class_arg = reinterpret_cast<const char16_t*>(class_name);
  // Null is let through unconverted, as it stands for any class.
  if (class_name && !lumi::window_detail::IsAtom(class_name)) {
    wide_class = lumi::Utf8ToUtf16(class_name);
    class_arg = wide_class.c_str();
  }
  const std::u16string wide_title = title ? lumi::Utf8ToUtf16(title) : std::u16string();
  return FindWindowW(class_arg, title ? wide_title.c_str() : nullptr);
}

LRESULT DefWindowProcW(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_NCCREATE:
    // TRUE lets CreateWindowExW go on when a procedure passes WM_NCCREATE down here; the 0 for
    // WM_CREATE is likewise consent.
    case WM_QUERYENDSESSION: return TRUE;
    case WM_CLOSE: DestroyWindow(window); return 0;
    default: return 0;
  }
}

LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  return DefWindowProcW(window, message, wparam, lparam);
}
