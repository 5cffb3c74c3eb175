// The agent's notification-area icons: a hidden popup window per icon that
// owns the icon's record and turns its callback messages into the tray
// menu (right click) or a command to the frame (double click). The icons
// are created hidden and nothing shows them; they still take part in the
// frame's start, taskbar restart and stop.
#pragma once

#include <cstdint>

#include "types/wintypes.h"
#include "ui/ui.h"
#include "window/window.h"

// The two icons of the frame: callback message, icon resource, id (also
// the menu resource) as the frame creates them.
constexpr UINT kTrayMainCallback = 1034;  // WM_AGENT_TRAY_MAIN
constexpr UINT kTrayEpgCallback = 1036;   // WM_AGENT_TRAY_EPG
constexpr UINT kTrayMainIconResource = 128;
constexpr UINT kTrayMainId = 134;
constexpr UINT kTrayEpgIconResource = 140;
constexpr UINT kTrayEpgId = 139;
constexpr UINT kTrayCommandExit = 32771;
constexpr UINT kTrayCommandVistamo = 32772;

constexpr LPARAM kTrayLeftDoubleClick = 0x203;  // WM_LBUTTONDBLCLK
constexpr LPARAM kTrayRightButtonUp = 0x205;    // WM_RBUTTONUP

// Enters the tray menu (resource 134: a popup with "Vistamo" 32772 and
// "Exit" 32771) into the process's menu table; there is no menu 139.
void RegisterTrayMenus();

class CSystemTray {
 public:
  CSystemTray() = default;
  // Removes the icon when still enabled and destroys the window.
  virtual ~CSystemTray();
  CSystemTray(const CSystemTray&) = delete;
  CSystemTray& operator=(const CSystemTray&) = delete;

  // 1 on success; 0 when the OS identity's major version is below 4, the
  // target is no window or the icon's window cannot be made. Leaves the
  // icon enabled and hidden: nothing is added to the notification area.
  BOOL Create(HWND target, UINT callback_message, const char16_t* tip, HICON icon, UINT id);
  void HideIcon();
  void RemoveIcon();
  // The taskbar was re-created: a visible icon is deleted and added again;
  // a non-empty tip is set again.
  virtual void Refresh();
  BOOL SetMenuDefaultItem(UINT item, BOOL by_position);
  virtual LRESULT OnTrayNotification(WPARAM wparam, LPARAM lparam);

  HWND GetSafeHwnd() const { return window_; }
  BOOL DestroyWindow();
  bool enabled() const { return enabled_; }
  bool hidden() const { return hidden_; }
  int32_t default_item() const { return default_item_; }
  bool default_by_position() const { return default_by_position_; }

 private:
  static LRESULT WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

  bool enabled_ = false;
  bool hidden_ = false;
  NOTIFYICONDATAW data_{};
  int32_t default_item_ = 0;
  bool default_by_position_ = true;
  HWND target_ = nullptr;
  HWND window_ = nullptr;
};
