// User-interface calls of a program that shows nothing: notification-area
// icons, menus, message boxes, icons and the foreground window.
//
// Promises:
// - Shell_NotifyIconW keeps an in-process list of icons by (window, id):
//   NIM_ADD fails for a present icon or a dead window, NIM_MODIFY and
//   NIM_DELETE for an absent one. Only the V2 record size is taken
//   (NOTIFYICONDATAW_V2_SIZE: 936 bytes on 32-bit Windows, 952 here with
//   the window and icon widened). Every call is recorded (NotifyIconCalls)
//   and written to the debug output as one line
//   "[Shell_NotifyIcon] NIM_ADD id 134 flags 0x7 tip "" -> 1". Nothing is
//   shown: there is no StatusNotifierItem.
// - Menus come from the program's own table (SetMenuResource) by resource
//   id; handles are ids, a destroyed menu's handle is recognised.
// - TrackPopupMenu never shows the menu: the chooser seam answers (default:
//   nothing chosen). A chosen id that is no item of the menu counts as
//   nothing. With TPM_RETURNCMD the id is returned; otherwise a chosen
//   command is posted to the owner as WM_COMMAND and the call answers TRUE.
// - MessageBoxW answers without showing anything: the button named by
//   $LUMIDISC_MESSAGEBOX_ANSWER, else Root()/os.ini [Shell]
//   MessageBoxAnswer (a number such as 2 or a name such as "Cancel"),
//   when the box has that button; else its first button (IDOK for MB_OK
//   and MB_OKCANCEL). Caption, text and answer go to the debug output.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "types/wintypes.h"
#include "window/window.h"

inline const char16_t* MAKEINTRESOURCEW(uintptr_t id) { return reinterpret_cast<const char16_t*>(id & 0xFFFF); }

// Notification-area icons.
struct NOTIFYICONDATAW {
  DWORD cbSize;
  HWND hWnd;  // widened
  UINT uID;
  UINT uFlags;
  UINT uCallbackMessage;
  HICON hIcon;  // widened
  char16_t szTip[128];
  DWORD dwState;
  DWORD dwStateMask;
  char16_t szInfo[256];
  union {
    UINT uTimeout;
    UINT uVersion;
  };
  char16_t szInfoTitle[64];
  DWORD dwInfoFlags;
};
static_assert(sizeof(NOTIFYICONDATAW) == 952, "V2 record, window and icon widened");
constexpr DWORD NOTIFYICONDATAW_V2_SIZE = sizeof(NOTIFYICONDATAW);

constexpr DWORD NIM_ADD = 0;
constexpr DWORD NIM_MODIFY = 1;
constexpr DWORD NIM_DELETE = 2;
constexpr DWORD NIM_SETFOCUS = 3;
constexpr DWORD NIM_SETVERSION = 4;
constexpr UINT NIF_MESSAGE = 0x1;
constexpr UINT NIF_ICON = 0x2;
constexpr UINT NIF_TIP = 0x4;
constexpr UINT NIF_STATE = 0x8;
constexpr UINT NIF_INFO = 0x10;

LUMI_PLATFORM_API BOOL Shell_NotifyIconW(DWORD message, NOTIFYICONDATAW* data);

// Menus.
constexpr UINT MF_BYCOMMAND = 0x0;
constexpr UINT MF_BYPOSITION = 0x400;
constexpr UINT TPM_LEFTBUTTON = 0x0;
constexpr UINT TPM_RIGHTBUTTON = 0x2;
constexpr UINT TPM_RETURNCMD = 0x100;

LUMI_PLATFORM_API HMENU LoadMenuW(HINSTANCE instance, const char16_t* name);
LUMI_PLATFORM_API BOOL DestroyMenu(HMENU menu);
LUMI_PLATFORM_API HMENU GetSubMenu(HMENU menu, int position);
LUMI_PLATFORM_API int GetMenuItemCount(HMENU menu);
// The command id at `position`; (UINT)-1 for a sub-menu or no item.
LUMI_PLATFORM_API UINT GetMenuItemID(HMENU menu, int position);
LUMI_PLATFORM_API BOOL SetMenuDefaultItem(HMENU menu, UINT item, UINT by_position);
// The default item's id or position; (UINT)-1 when there is none.
LUMI_PLATFORM_API UINT GetMenuDefaultItem(HMENU menu, UINT by_position, UINT flags);
LUMI_PLATFORM_API BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int reserved, HWND owner,
                                      const RECT* rect);

// Message boxes.
constexpr UINT MB_OK = 0x0;
constexpr UINT MB_OKCANCEL = 0x1;
constexpr UINT MB_ABORTRETRYIGNORE = 0x2;
constexpr UINT MB_YESNOCANCEL = 0x3;
constexpr UINT MB_YESNO = 0x4;
constexpr UINT MB_RETRYCANCEL = 0x5;
constexpr UINT MB_ICONERROR = 0x10;
constexpr UINT MB_ICONQUESTION = 0x20;
constexpr UINT MB_ICONWARNING = 0x30;
constexpr UINT MB_ICONINFORMATION = 0x40;
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

LUMI_PLATFORM_API int MessageBoxW(HWND owner, const char16_t* text, const char16_t* caption, UINT type);

// Icons: a handle per load; nothing is drawn.
LUMI_PLATFORM_API HICON LoadIconW(HINSTANCE instance, const char16_t* name);
LUMI_PLATFORM_API BOOL DestroyIcon(HICON icon);

// Nothing comes to the front and the cursor stays at 0, 0.
LUMI_PLATFORM_API BOOL SetForegroundWindow(HWND window);
LUMI_PLATFORM_API BOOL GetCursorPos(POINT* point);

namespace lumi {

// One item of a menu template: a command (id, text) or a sub-menu (text,
// items).
struct MenuTemplateItem {
  UINT id = 0;
  std::u16string text;
  std::vector<MenuTemplateItem> popup;
};
// The program's menu resources; LoadMenuW builds a fresh menu from them.
LUMI_PLATFORM_API void SetMenuResource(UINT resource_id, std::vector<MenuTemplateItem> items);

struct NotifyIconCall {
  DWORD message;
  HWND window;
  UINT id;
  UINT flags;
  UINT callback_message;
  std::u16string tip;
  BOOL result;
};
LUMI_PLATFORM_API std::vector<NotifyIconCall> NotifyIconCalls();
LUMI_PLATFORM_API void ClearNotifyIconCalls();
// Icons now in the notification area, as (window, id).
LUMI_PLATFORM_API std::vector<std::pair<HWND, UINT>> NotifyIcons();

// Test seam: answers which command TrackPopupMenu chooses (0: none).
using PopupMenuChooser = std::function<UINT(HMENU menu, HWND owner)>;
LUMI_PLATFORM_API void SetPopupMenuChooserForTesting(PopupMenuChooser chooser);

}  // namespace lumi
