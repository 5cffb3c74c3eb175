/*
 * Ties each tray object to its hidden window through the window's user data, so that the static
 * window procedure can find the object and pass it the icon's callback message. Create fills one
 * shell record that hiding, removing and refreshing reuse with other flags; these three do nothing
 * before it. The menu is loaded anew for each use, so the chosen default item is kept in the
 * object.
 */
#include "tray_icons.h"

#include <algorithm>
#include <iterator>
#include <string>

#include "paths/paths.h"

namespace {

constexpr char16_t kTrayClass[] = u"CSystemTray";

void RegisterTrayClass(WNDPROC proc) {
  // The static runs its initialiser once per process, so later icons share the class the first one
  // registered.
  static const bool registered = [proc] {
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = proc;
    window_class.lpszClassName = kTrayClass;
    return RegisterClassW(&window_class) != 0;
  }();
  (void)registered;
}

// The menu of an icon's id, destroyed on leaving scope.
class LoadedMenu {
 public:
  explicit LoadedMenu(UINT id) : menu_(LoadMenuW(nullptr, MAKEINTRESOURCEW(id))) {}
  ~LoadedMenu() {
    if (menu_) DestroyMenu(menu_);
  }
  LoadedMenu(const LoadedMenu&) = delete;
  LoadedMenu& operator=(const LoadedMenu&) = delete;
  HMENU get() const { return menu_; }
  // The popup belongs to the loaded menu and is destroyed with it, so the LoadedMenu must outlive
  // its use.
  HMENU FirstPopup() const { return menu_ ? GetSubMenu(menu_, 0) : nullptr; }

 private:
  HMENU menu_;
};

}  // namespace

void RegisterTrayMenus() {
  // Vistamo stands at position 0 of the popup, so with the initial default (item 0, by position) a
  // double click sends 32772.
  lumi::SetMenuResource(kTrayMainId, {{0, u"Tray", {{kTrayCommandVistamo, u"Vistamo", {}}, {kTrayCommandExit, u"Exit", {}}}}});
}

CSystemTray::~CSystemTray() {
  // The shell knows the icon by window and id, so it is removed while the window still exists.
  RemoveIcon();
  DestroyWindow();
}

LRESULT CSystemTray::WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* tray = reinterpret_cast<CSystemTray*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (tray && message == tray->data_.uCallbackMessage) return tray->OnTrayNotification(wparam, lparam);
  return DefWindowProcW(window, message, wparam, lparam);
}

BOOL CSystemTray::Create(HWND target, UINT callback_message, const char16_t* tip, HICON icon, UINT id) {
  if (lumi::CurrentOsIdentity().major < 4 || !IsWindow(target)) return 0;
  RegisterTrayClass(&CSystemTray::WindowProc);
  HWND window = CreateWindowExW(0, kTrayClass, u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  if (!window) return 0;
  SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  // Only now is the old window given up, so a failed creation above leaves it in use.
  DestroyWindow();  // a second Create replaces the first window
  window_ = window;
  target_ = target;
  data_ = NOTIFYICONDATAW{};
  data_.cbSize = NOTIFYICONDATAW_V2_SIZE;
  data_.hWnd = window;
  data_.uID = id;
  data_.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  data_.uCallbackMessage = callback_message;
  data_.hIcon = icon;
  const std::u16string tip_text = tip ? tip : u"";
  const size_t units = std::min(tip_text.size(), std::size(data_.szTip) - 1);
  tip_text.copy(data_.szTip, units);
  enabled_ = true;
  hidden_ = true;
  return 1;
}

void CSystemTray::HideIcon() {
  if (!enabled_ || hidden_) return;
  data_.uFlags = NIF_ICON;
  Shell_NotifyIconW(NIM_DELETE, &data_);
  hidden_ = true;
}

void CSystemTray::RemoveIcon() {
  if (!enabled_) return;
  data_.uFlags = 0;
  Shell_NotifyIconW(NIM_DELETE, &data_);
  enabled_ = false;
}

void CSystemTray::Refresh() {
  if (!enabled_) return;
  if (!hidden_) {
    data_.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    Shell_NotifyIconW(NIM_DELETE, &data_);
    Shell_NotifyIconW(NIM_ADD, &data_);
  }
  if (data_.szTip[0] != 0) {
    data_.uFlags = NIF_TIP;
    Shell_NotifyIconW(NIM_MODIFY, &data_);
  }
}

BOOL CSystemTray::SetMenuDefaultItem(UINT item, BOOL by_position) {
  if (default_item_ == static_cast<int32_t>(item) && default_by_position_ == (by_position != 0)) return 1;
  default_item_ = static_cast<int32_t>(item);
  default_by_position_ = by_position != 0;
  LoadedMenu menu(data_.uID);
  // The choice is already stored, so it holds for later clicks even when no menu loads here.
  if (!menu.get()) return 0;
  if (HMENU popup = menu.FirstPopup()) ::SetMenuDefaultItem(popup, item, by_position);
  return 1;
}

LRESULT CSystemTray::OnTrayNotification(WPARAM wparam, LPARAM lparam) {
  if (wparam != data_.uID) return 0;
  if (lparam == kTrayRightButtonUp) {
    LoadedMenu menu(data_.uID);
    HMENU popup = menu.FirstPopup();
    if (!popup) return 0;
    ::SetMenuDefaultItem(popup, static_cast<UINT>(default_item_), default_by_position_);
    POINT cursor{};
    GetCursorPos(&cursor);
    // The owner must be in the foreground, or the menu stays open when the user clicks elsewhere.
    SetForegroundWindow(target_);
    TrackPopupMenu(popup, TPM_LEFTBUTTON, cursor.x, cursor.y, 0, target_, nullptr);
    // The empty message makes the target switch tasks, so that the next menu does not close as
    // soon as it opens.
    PostMessageW(target_, WM_NULL, 0, 0);
    return 1;
  }
  if (lparam == kTrayLeftDoubleClick) {
    SetForegroundWindow(target_);
    if (!default_by_position_) {
      SendMessageW(target_, WM_COMMAND, static_cast<WPARAM>(static_cast<UINT>(default_item_)), 0);
      return 1;
    }
    LoadedMenu menu(data_.uID);
    HMENU popup = menu.FirstPopup();
    if (!popup) return 0;
    const UINT command = GetMenuItemID(popup, default_item_);
    // A position holding no command (a sub-menu, or past the end) sends
    // nothing rather than command 0xFFFFFFFF.
    if (command == static_cast<UINT>(-1)) return 0;
    SendMessageW(target_, WM_COMMAND, command, 0);
    return 1;
  }
  return 1;
}

BOOL CSystemTray::DestroyWindow() {
  if (!window_) return FALSE;
  HWND window = window_;
  window_ = nullptr;
  // The link is cut first, so messages sent during destruction go to DefWindowProcW and not to an
  // object that may be in its destructor.
  SetWindowLongPtrW(window, GWLP_USERDATA, 0);
  return ::DestroyWindow(window);
}
