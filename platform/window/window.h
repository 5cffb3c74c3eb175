// In-process windows, messages and timers.
//
// Promises:
// - A window belongs to the thread that created it; its procedure runs only
//   on that thread, from DispatchMessage or from a SendMessage.
// - HWND values are handles from a table, never raw pointers: a handle to a
//   destroyed window is recognised (IsWindow false) and never reused within
//   the process's lifetime.
// - SendMessage on the owner thread calls the procedure directly; from
//   another thread it queues the call and blocks until the owner handles it
//   (while waiting it still handles messages sent to its own windows, so
//   two threads sending to each other do not deadlock). It fails at once
//   (returns 0, last error ERROR_INVALID_WINDOW_HANDLE) when the target is
//   gone or goes away while waiting.
// - PostMessage queues on the owner thread's queue; PostThreadMessage on a
//   thread's queue. GetMessage blocks, PeekMessage does not; WM_QUIT ends
//   GetMessage's loop.
// - Timers: SetTimer on a window queues WM_TIMER to its owner thread each
//   elapse on the current clock (clock.h); a null or unknown window does
//   nothing and returns 0. Re-setting an id replaces the timer. As on
//   Windows, an elapse below USER_TIMER_MINIMUM (10 ms) counts as 10 ms, a
//   timer that came due several times before the queue was read gives one
//   WM_TIMER, and WM_TIMER (like WM_QUIT) comes only when no posted message
//   matching the filter waits. SetTimer and KillTimer work from any thread.
// - Retrieval order: sent messages are handled first, then posted messages
//   in the order they were posted, then WM_QUIT, then due timers.
// - A thread that ends takes its windows, timers and queue with it: pending
//   sends to them fail, later calls see invalid handles.
// - PostMessage to HWND_BROADCAST posts to every top-level window (no
//   parent, not message-only) of this process and, through the bus service,
//   of every other process of the session; it succeeds even when no window
//   takes it.
// - A window is visible when it and its parents carry WS_VISIBLE (given at
//   creation or by ShowWindow); nothing is ever drawn.
// - Position and size: a window keeps the x, y, width and height given at
//   creation or by MoveWindow/SetWindowPos (a negative width or height
//   counts as 0). x and y are relative to the parent's top-left corner, or
//   screen coordinates for a window without a parent (message-only windows
//   too). Windows have no frame: the client area is the whole window.
//   GetWindowRect adds up the positions along the parent chain; a parent
//   already gone counts as the screen. Nothing keeps a z-order.
// - Moving and sizing record the new rectangle, then send (SendMessage, so
//   another thread's window is reached through its owner thread) WM_MOVE
//   with the new x, y when the position changed and WM_SIZE with
//   SIZE_RESTORED and the new width, height when the size changed. Creation
//   sends neither.
// - Windows of other processes are not here; they are a separate service.
#pragma once

#include <memory>
#include <string>

#include "types/wintypes.h"

struct WindowHandleTag;
using HWND = WindowHandleTag*;
struct HBRUSH__;
using HBRUSH = HBRUSH__*;
struct HICON__;
using HICON = HICON__*;
using HCURSOR = HICON;
struct HMENU__;
using HMENU = HMENU__*;

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);
using TIMERPROC = void (*)(HWND, UINT, UINT_PTR, DWORD);

struct WNDCLASSW {
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  const char16_t* lpszMenuName;
  const char16_t* lpszClassName;
};
struct WNDCLASSA {
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  const char* lpszMenuName;
  const char* lpszClassName;
};

struct MSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
};

constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_CREATE = 0x0001;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_MOVE = 0x0003;
constexpr UINT WM_SIZE = 0x0005;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_QUERYENDSESSION = 0x0011;
constexpr UINT WM_ENDSESSION = 0x0016;
constexpr UINT WM_COPYDATA = 0x004A;
constexpr UINT WM_NCCREATE = 0x0081;
constexpr UINT WM_NCDESTROY = 0x0082;
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_POWERBROADCAST = 0x0218;
constexpr UINT WM_DEVICECHANGE = 0x0219;
constexpr UINT WM_SETREDRAW = 0x000B;
constexpr UINT WM_ERASEBKGND = 0x0014;
constexpr UINT WM_KEYDOWN = 0x0100;
constexpr UINT WM_KEYUP = 0x0101;
constexpr UINT WM_SYSDEADCHAR = 0x0107;
constexpr UINT WM_UNICHAR = 0x0109;
constexpr UINT WM_MOUSEMOVE = 0x0200;
constexpr UINT WM_LBUTTONDOWN = 0x0201;
constexpr UINT WM_LBUTTONUP = 0x0202;
constexpr UINT WM_LBUTTONDBLCLK = 0x0203;
constexpr UINT WM_RBUTTONDOWN = 0x0204;
constexpr UINT WM_RBUTTONUP = 0x0205;
constexpr UINT WM_MBUTTONDOWN = 0x0207;
constexpr UINT WM_MBUTTONUP = 0x0208;
constexpr UINT WM_USER = 0x0400;
constexpr UINT WM_APP = 0x8000;

constexpr UINT CS_VREDRAW = 0x0001;
constexpr UINT CS_HREDRAW = 0x0002;
constexpr UINT CS_DBLCLKS = 0x0008;

constexpr DWORD WS_OVERLAPPED = 0x00000000;
constexpr DWORD WS_CAPTION = 0x00C00000;
constexpr DWORD WS_CHILD = 0x40000000;
constexpr DWORD WS_CLIPCHILDREN = 0x02000000;
constexpr DWORD WS_CLIPSIBLINGS = 0x04000000;
constexpr DWORD WS_VISIBLE = 0x10000000;
constexpr DWORD WS_POPUP = 0x80000000u;
constexpr DWORD WS_OVERLAPPEDWINDOW = 0x00CF0000;

constexpr int GWL_STYLE = -16;
constexpr int GWL_EXSTYLE = -20;
constexpr int GWLP_USERDATA = -21;
constexpr int GWL_USERDATA = -21;
constexpr int GWLP_WNDPROC = -4;

constexpr UINT GW_CHILD = 5;
constexpr UINT RDW_INVALIDATE = 0x0001;
constexpr UINT RDW_ALLCHILDREN = 0x0080;
constexpr WPARAM MK_SHIFT = 0x0004;

constexpr UINT PM_NOREMOVE = 0x0000;
constexpr UINT PM_REMOVE = 0x0001;

constexpr UINT SMTO_NORMAL = 0x0000;
constexpr UINT SMTO_BLOCK = 0x0001;          // do not handle sends to the waiting thread meanwhile
constexpr UINT SMTO_ABORTIFHUNG = 0x0002;    // fail at once when the target has not read its queue for 5 s
constexpr UINT SMTO_NOTIMEOUTIFNOTHUNG = 0x0008;
constexpr UINT SMTO_ERRORONEXIT = 0x0020;

constexpr UINT USER_TIMER_MINIMUM = 0x0000000A;
constexpr UINT USER_TIMER_MAXIMUM = 0x7FFFFFFF;


#define HWND_MESSAGE (reinterpret_cast<HWND>(static_cast<intptr_t>(-3)))
#define HWND_BROADCAST (reinterpret_cast<HWND>(static_cast<intptr_t>(0xFFFF)))

// WM_SIZE wParam.
constexpr WPARAM SIZE_RESTORED = 0;
constexpr WPARAM SIZE_MINIMIZED = 1;
constexpr WPARAM SIZE_MAXIMIZED = 2;

// SetWindowPos flags; the others are accepted and change nothing.
constexpr UINT SWP_NOSIZE = 0x0001;
constexpr UINT SWP_NOMOVE = 0x0002;
constexpr UINT SWP_NOZORDER = 0x0004;
constexpr UINT SWP_NOREDRAW = 0x0008;
constexpr UINT SWP_NOACTIVATE = 0x0010;
constexpr UINT SWP_SHOWWINDOW = 0x0040;
constexpr UINT SWP_HIDEWINDOW = 0x0080;
constexpr UINT SWP_NOOWNERZORDER = 0x0200;
#define HWND_TOP (static_cast<HWND>(nullptr))
#define HWND_BOTTOM (reinterpret_cast<HWND>(static_cast<intptr_t>(1)))
#define HWND_TOPMOST (reinterpret_cast<HWND>(static_cast<intptr_t>(-1)))
#define HWND_NOTOPMOST (reinterpret_cast<HWND>(static_cast<intptr_t>(-2)))

constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOWMINIMIZED = 2;
constexpr int SW_SHOWMAXIMIZED = 3;
constexpr int SW_SHOWNOACTIVATE = 4;
constexpr int SW_SHOW = 5;
constexpr int SW_MINIMIZE = 6;
constexpr int SW_SHOWMINNOACTIVE = 7;
constexpr int SW_SHOWNA = 8;
constexpr int SW_RESTORE = 9;
constexpr int SW_SHOWDEFAULT = 10;
#define BLACK_BRUSH 4

LUMI_PLATFORM_API ATOM RegisterClassW(const WNDCLASSW* window_class);
LUMI_PLATFORM_API ATOM RegisterClassA(const WNDCLASSA* window_class);
LUMI_PLATFORM_API BOOL UnregisterClassW(const char16_t* class_name, HINSTANCE instance);
LUMI_PLATFORM_API BOOL UnregisterClassA(const char* class_name, HINSTANCE instance);
// The registration of a class (by name or atom): style, procedure, window
// extra bytes and background; lpszClassName is left as given. FALSE with
// ERROR_CLASS_DOES_NOT_EXIST when no such class is registered.
LUMI_PLATFORM_API BOOL GetClassInfoW(HINSTANCE instance, const char16_t* class_name, WNDCLASSW* window_class);
LUMI_PLATFORM_API HBRUSH GetStockObject(int object);

// WM_NCCREATE and WM_CREATE are sent with a CREATESTRUCT-like lParam that
// carries the creation parameter in its first slot.
struct CREATESTRUCTW {
  void* lpCreateParams;
  HINSTANCE hInstance;
  HMENU hMenu;
  HWND hwndParent;
  int cy, cx, y, x;
  LONG style;
  const char16_t* lpszName;
  const char16_t* lpszClass;
  DWORD dwExStyle;
};

LUMI_PLATFORM_API HWND CreateWindowExW(DWORD ex_style, const char16_t* class_name, const char16_t* title,
                                       DWORD style, int x, int y, int width, int height, HWND parent, HMENU menu,
                                       HINSTANCE instance, void* param);
LUMI_PLATFORM_API HWND CreateWindowExA(DWORD ex_style, const char* class_name, const char* title, DWORD style,
                                       int x, int y, int width, int height, HWND parent, HMENU menu,
                                       HINSTANCE instance, void* param);
LUMI_PLATFORM_API BOOL DestroyWindow(HWND window);
LUMI_PLATFORM_API BOOL IsWindow(HWND window);
// Sets or clears WS_VISIBLE (SW_HIDE clears, every other command sets);
// answers whether the window was visible before. Any thread.
LUMI_PLATFORM_API BOOL ShowWindow(HWND window, int command);
LUMI_PLATFORM_API BOOL IsWindowVisible(HWND window);
LUMI_PLATFORM_API LONG_PTR GetWindowLongPtrW(HWND window, int index);
LUMI_PLATFORM_API LONG_PTR SetWindowLongPtrW(HWND window, int index, LONG_PTR value);
LUMI_PLATFORM_API LONG_PTR GetWindowLongPtrA(HWND window, int index);
LUMI_PLATFORM_API LONG_PTR SetWindowLongPtrA(HWND window, int index, LONG_PTR value);
// The window's rectangle in screen coordinates. FALSE with
// ERROR_INVALID_WINDOW_HANDLE for an unknown window, ERROR_INVALID_PARAMETER
// for a null rectangle.
LUMI_PLATFORM_API BOOL GetWindowRect(HWND window, RECT* rect);
// {0, 0, width, height}; failures as GetWindowRect.
LUMI_PLATFORM_API BOOL GetClientRect(HWND window, RECT* rect);
// New position (relative to the parent) and size; `repaint` changes
// nothing. Any thread; the messages are sent after the change.
LUMI_PLATFORM_API BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint);
// As MoveWindow, keeping the position with SWP_NOMOVE and the size with
// SWP_NOSIZE; SWP_SHOWWINDOW sets and SWP_HIDEWINDOW clears WS_VISIBLE.
// `insert_after` is accepted and ignored.
LUMI_PLATFORM_API BOOL SetWindowPos(HWND window, HWND insert_after, int x, int y, int width, int height,
                                    UINT flags);
LUMI_PLATFORM_API int GetWindowTextW(HWND window, char16_t* buffer, int size);
LUMI_PLATFORM_API int GetClassNameW(HWND window, char16_t* buffer, int size);
LUMI_PLATFORM_API DWORD GetWindowThreadProcessId(HWND window, DWORD* process_id);
// Finds a window of this process by class and/or title (null matches any).
LUMI_PLATFORM_API HWND FindWindowW(const char16_t* class_name, const char16_t* title);
LUMI_PLATFORM_API HWND FindWindowA(const char* class_name, const char* title);

// The window's new parent (null: the desktop); the old one, or null with
// ERROR_INVALID_WINDOW_HANDLE.
LUMI_PLATFORM_API HWND SetParent(HWND window, HWND parent);
// GW_CHILD: the newest live child; other commands give null.
LUMI_PLATFORM_API HWND GetWindow(HWND window, UINT command);
// Sent when the window belongs to the calling thread, else posted; never
// waits for another thread.
LUMI_PLATFORM_API BOOL SendNotifyMessageW(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
// Nothing is drawn: TRUE for a live window.
LUMI_PLATFORM_API BOOL RedrawWindow(HWND window, const RECT* update, void* region, UINT flags);
// Calls the procedure a subclass replaced (0 for null).
LUMI_PLATFORM_API LRESULT CallWindowProcW(WNDPROC procedure, HWND window, UINT message, WPARAM wparam, LPARAM lparam);
LUMI_PLATFORM_API LRESULT DefWindowProcW(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
LUMI_PLATFORM_API LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
LUMI_PLATFORM_API LRESULT SendMessageW(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
LUMI_PLATFORM_API LRESULT SendMessageA(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
// Like SendMessage with a time-out on the current clock; 0 on time-out
// (last error ERROR_TIMEOUT) or for a dead target (ERROR_INVALID_WINDOW_HANDLE),
// non-zero with *result set otherwise.
LUMI_PLATFORM_API LRESULT SendMessageTimeoutW(HWND window, UINT message, WPARAM wparam, LPARAM lparam, UINT flags,
                                              UINT timeout_ms, DWORD_PTR* result);
LUMI_PLATFORM_API LRESULT SendMessageTimeoutA(HWND window, UINT message, WPARAM wparam, LPARAM lparam, UINT flags,
                                              UINT timeout_ms, DWORD_PTR* result);
LUMI_PLATFORM_API BOOL PostMessageW(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
LUMI_PLATFORM_API BOOL PostMessageA(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
// Fails with ERROR_INVALID_THREAD_ID when the thread has no message queue
// (it gets one with its first window or its first message call).
LUMI_PLATFORM_API BOOL PostThreadMessageW(DWORD thread_id, UINT message, WPARAM wparam, LPARAM lparam);
LUMI_PLATFORM_API BOOL PostThreadMessageA(DWORD thread_id, UINT message, WPARAM wparam, LPARAM lparam);
LUMI_PLATFORM_API void PostQuitMessage(int exit_code);

// Returns 0 on WM_QUIT, -1 on error, else non-zero. A window filter takes
// that window's messages only, (HWND)-1 thread messages only; a zero range
// takes every message.
LUMI_PLATFORM_API BOOL GetMessageW(MSG* msg, HWND window, UINT filter_min, UINT filter_max);
LUMI_PLATFORM_API BOOL GetMessageA(MSG* msg, HWND window, UINT filter_min, UINT filter_max);
LUMI_PLATFORM_API BOOL PeekMessageW(MSG* msg, HWND window, UINT filter_min, UINT filter_max, UINT remove);
LUMI_PLATFORM_API BOOL PeekMessageA(MSG* msg, HWND window, UINT filter_min, UINT filter_max, UINT remove);
LUMI_PLATFORM_API BOOL TranslateMessage(const MSG* msg);
// Calls the window's procedure on its owner thread. WM_TIMER with a timer
// procedure in lParam calls that procedure, but only when it is the one
// registered for that window and id (a posted WM_TIMER never runs an
// arbitrary address).
LUMI_PLATFORM_API LRESULT DispatchMessageW(const MSG* msg);
LUMI_PLATFORM_API LRESULT DispatchMessageA(const MSG* msg);
// Waits until the calling thread's queue has input or the time-out passes
// (current clock); WAIT_OBJECT_0 or WAIT_TIMEOUT.
LUMI_PLATFORM_API DWORD MsgWaitForInput(DWORD timeout_ms);

LUMI_PLATFORM_API UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapse_ms, TIMERPROC proc);
LUMI_PLATFORM_API BOOL KillTimer(HWND window, UINT_PTR id);

namespace lumi {

// Handles everything queued for the calling thread without blocking (timers
// due on the current clock included); returns how many messages were
// dispatched (sent messages handled count too). A WM_QUIT stays queued for
// the thread's GetMessage loop. Tests and hosts drive their threads with it.
LUMI_PLATFORM_API int PumpMessages();
// Posts `message` with lParam pointing at `payload`, which stays alive until
// the message is dropped, or until the receiving thread has dispatched it
// and retrieved its next message (a record for WM_DEVICECHANGE).
LUMI_PLATFORM_API BOOL PostMessageWithPayload(HWND window, UINT message, WPARAM wparam,
                                              std::shared_ptr<const void> payload);
// Posts to every top-level window of this process only; how many took it.
LUMI_PLATFORM_API int PostToProcessTopLevelWindows(UINT message, WPARAM wparam, LPARAM lparam);
// The same with lParam pointing at `payload`, kept as PostMessageWithPayload
// keeps it (a volume record of WM_DEVICECHANGE).
LUMI_PLATFORM_API int PostToProcessTopLevelWindowsWithPayload(UINT message, WPARAM wparam,
                                                              std::shared_ptr<const void> payload);
// A window handle as the decimal text a process environment carries, and
// back. Text that is not a plain decimal number (surrounding blanks
// allowed) gives a null handle.
LUMI_PLATFORM_API std::string WindowHandleToText(HWND window);
LUMI_PLATFORM_API HWND WindowHandleFromText(const std::string& text);

}  // namespace lumi

// The pump for a thread that has no message loop of its own (the script
// thread, tests driving a module through ctypes): waits up to `timeout_ms`
// on the current clock (INFINITE: no limit, 0: no wait) for the first
// message, then handles every message waiting in the calling thread's queue
// as lumi::PumpMessages does, and returns how many it handled: 0 when the
// wait ended with the queue empty. A WM_QUIT stays queued. Exported with C
// linkage, so its symbol is `LumiPumpMessages`.
extern "C" LUMI_PLATFORM_API int LumiPumpMessages(DWORD timeout_ms);
