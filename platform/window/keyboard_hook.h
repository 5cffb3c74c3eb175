// Low-level keyboard hooks and the key state.
//
// Promises:
// - SetWindowsHookExW with WH_KEYBOARD_LL installs a procedure that runs on
//   the installing thread, from its message loop (as on Windows), for every
//   key event; the thread id argument must be 0. Other hook types fail with
//   ERROR_INVALID_PARAMETER.
// - Key events come only from lumi::InjectKeyEvent. There is no global key
//   source: reading every key of the session needs rights a user program
//   lacks.
// - An injected event reaches every installed hook, newest first, each with
//   code HC_ACTION, wParam WM_KEYDOWN or WM_KEYUP and a KBDLLHOOKSTRUCT
//   (LLKHF_UP on key-up); the injector waits until each has run. A hook
//   whose thread has ended is skipped. CallNextHookEx answers 0.
// - GetKeyState follows the injected events, process-wide: the high bit
//   (0x8000) while the key is down, the low bit toggling with each press.
//   The left and right Shift, Ctrl and Alt keys also set VK_SHIFT,
//   VK_CONTROL and VK_MENU.
#pragma once

#include "types/wintypes.h"
#include "window/window.h"

struct HHOOK__;
using HHOOK = HHOOK__*;
using HOOKPROC = LRESULT (*)(int code, WPARAM wparam, LPARAM lparam);

struct KBDLLHOOKSTRUCT {
  DWORD vkCode;
  DWORD scanCode;
  DWORD flags;
  DWORD time;
  ULONG_PTR dwExtraInfo;
};

constexpr int WH_KEYBOARD_LL = 13;
constexpr int HC_ACTION = 0;
constexpr DWORD LLKHF_UP = 0x80;
constexpr int VK_SHIFT = 0x10;
constexpr int VK_CONTROL = 0x11;
constexpr int VK_MENU = 0x12;

LUMI_PLATFORM_API HHOOK SetWindowsHookExW(int hook_type, HOOKPROC procedure, HINSTANCE instance, DWORD thread_id);
LUMI_PLATFORM_API BOOL UnhookWindowsHookEx(HHOOK hook);
LUMI_PLATFORM_API LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wparam, LPARAM lparam);
LUMI_PLATFORM_API SHORT GetKeyState(int virtual_key);

namespace lumi {

// One key press (down) or release (up), as the keyboard would report it.
LUMI_PLATFORM_API void InjectKeyEvent(DWORD virtual_key, bool down);

}  // namespace lumi
