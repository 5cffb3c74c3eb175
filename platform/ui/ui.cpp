// Notification-area icons, menus, message boxes and icons, none shown.
#include "ui/ui.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>

#include "debug/debug_output.h"
#include "ini/ini.h"
#include "paths/paths.h"
#include "types/format.h"
#include "types/hresult.h"
#include "types/text.h"

namespace {

constexpr DWORD kResourceNameNotFound = 1814;  // ERROR_RESOURCE_NAME_NOT_FOUND
constexpr DWORD kInvalidMenuHandle = 1401;     // ERROR_INVALID_MENU_HANDLE

// Guards the tables, handle counters and chooser below. It is not recursive: helpers marked "Lock
// held" must not take it, and code that may call back into these functions must run after it is
// released.
std::mutex g_lock;

// --- notification-area icons

struct Icon {
  // Union of the NIF_ bits seen so far.
  UINT flags = 0;
  UINT callback_message = 0;
  HICON icon = nullptr;
  std::u16string tip;
};
// Keyed by window and icon id together, so two windows may use the same id. The map is allocated
// once and never deleted, as are the other tables here, so it stays usable during process exit.
std::map<std::pair<HWND, UINT>, Icon>& Icons() {
  static auto* icons = new std::map<std::pair<HWND, UINT>, Icon>;
  return *icons;
}
// History of calls, failed ones included; it grows until ClearNotifyIconCalls.
std::vector<lumi::NotifyIconCall>& Calls() {
  static auto* calls = new std::vector<lumi::NotifyIconCall>;
  return *calls;
}

const char* NotifyName(DWORD message) {
  switch (message) {
    case NIM_ADD: return "NIM_ADD";
    case NIM_MODIFY: return "NIM_MODIFY";
    case NIM_DELETE: return "NIM_DELETE";
    case NIM_SETFOCUS: return "NIM_SETFOCUS";
    case NIM_SETVERSION: return "NIM_SETVERSION";
    default: return "NIM_?";
  }
}

std::u16string FieldText(const char16_t* field, size_t units) {
  // A field filled to its end may have no terminator, so the scan also stops at `units`.
  size_t n = 0;
  while (n < units && field[n]) ++n;
  return std::u16string(field, n);
}

// Only fields whose flag is set are taken, so a modify that carries just a tip keeps the old icon
// and message.
void Apply(Icon& icon, const NOTIFYICONDATAW& data) {
  if (data.uFlags & NIF_MESSAGE) icon.callback_message = data.uCallbackMessage;
  if (data.uFlags & NIF_ICON) icon.icon = data.hIcon;
  if (data.uFlags & NIF_TIP) icon.tip = FieldText(data.szTip, 128);
  icon.flags |= data.uFlags;
}

// --- menus

struct Menu {
  struct Item {
    UINT id = 0;
    std::u16string text;
    // Null for a command; otherwise the handle of a submenu with its own entry in Menus().
    HMENU popup = nullptr;
  };
  std::vector<Item> items;
  // -1 means no default; otherwise a position or a command id, depending on default_by_position.
  UINT default_item = static_cast<UINT>(-1);
  bool default_by_position = false;
  HMENU parent = nullptr;
};
std::map<uintptr_t, std::shared_ptr<Menu>>& Menus() {
  static auto* menus = new std::map<uintptr_t, std::shared_ptr<Menu>>;
  return *menus;
}
std::map<UINT, std::vector<lumi::MenuTemplateItem>>& MenuResources() {
  static auto* resources = new std::map<UINT, std::vector<lumi::MenuTemplateItem>>;
  return *resources;
}
// Handles are counter values, not addresses. They are not handed out again after a destroy, so a
// stale handle is simply not found.
uintptr_t g_next_menu = 0x1000;
lumi::PopupMenuChooser& Chooser() {
  static auto* chooser = new lumi::PopupMenuChooser;
  return *chooser;
}

// Lock held.
HMENU BuildMenu(const std::vector<lumi::MenuTemplateItem>& items, HMENU parent) {
  // The number is taken and the menu registered before the recursion, because submenus need it as
  // their parent. A first menu gets 0x1000 and its first submenu 0x1001.
  const HMENU handle = reinterpret_cast<HMENU>(g_next_menu++);
  auto menu = std::make_shared<Menu>();
  menu->parent = parent;
  Menus()[reinterpret_cast<uintptr_t>(handle)] = menu;
  for (const auto& item : items) {
    Menu::Item built{item.id, item.text, nullptr};
    if (!item.popup.empty()) built.popup = BuildMenu(item.popup, handle);
    menu->items.push_back(built);
  }
  return handle;
}

// Lock held.
std::shared_ptr<Menu> MenuOf(HMENU handle) {
  const auto it = Menus().find(reinterpret_cast<uintptr_t>(handle));
  return it == Menus().end() ? nullptr : it->second;
}

// Lock held: whether `id` is a command anywhere in the menu.
bool HasCommand(const Menu& menu, UINT id) {
  // Searches depth first. An entry that opens a submenu is not a command, so its own id does not
  // count.
  for (const auto& item : menu.items) {
    if (item.popup) {
      const auto sub = MenuOf(item.popup);
      if (sub && HasCommand(*sub, id)) return true;
    } else if (item.id == id) {
      return true;
    }
  }
  return false;
}

// Lock held.
void Destroy(HMENU handle) {
  // This shared pointer keeps the items alive for the loop after the table entry is erased. A
  // submenu destroyed earlier is no longer found, which ends that branch quietly.
  const auto menu = MenuOf(handle);
  if (!menu) return;
  Menus().erase(reinterpret_cast<uintptr_t>(handle));
  for (const auto& item : menu->items) {
    if (item.popup) Destroy(item.popup);
  }
}

UINT ResourceId(const char16_t* name) {
  // Windows passes a numeric resource id in the pointer itself, below 0x10000. A real string
  // address gives 0, and so does null.
  const auto value = reinterpret_cast<uintptr_t>(name);
  return value < 0x10000 ? static_cast<UINT>(value) : 0;
}

// --- icons

std::map<uintptr_t, UINT>& IconHandles() {
  static auto* icons = new std::map<uintptr_t, UINT>;
  return *icons;
}
// Separate counter for icon handles, also never handed out twice.
uintptr_t g_next_icon = 0x2000;

// --- message boxes

std::vector<int> Buttons(UINT type) {
  // The low four bits choose the button set; other style bits are ignored, so 0x24 counts as 4.
  // Order matters, because MessageBoxW falls back to the first entry.
  switch (type & 0xF) {
    case MB_OKCANCEL: return {IDOK, IDCANCEL};
    case MB_ABORTRETRYIGNORE: return {IDABORT, IDRETRY, IDIGNORE};
    case MB_YESNOCANCEL: return {IDYES, IDNO, IDCANCEL};
    case MB_YESNO: return {IDYES, IDNO};
    case MB_RETRYCANCEL: return {IDRETRY, IDCANCEL};
    default: return {IDOK};
  }
}

int ButtonFromText(const std::string& text) {
  static const std::pair<const char*, int> kNames[] = {{"ok", IDOK},         {"cancel", IDCANCEL}, {"abort", IDABORT},
                                                       {"retry", IDRETRY},   {"ignore", IDIGNORE}, {"yes", IDYES},
                                                       {"no", IDNO}};
  const size_t first = text.find_first_not_of(" \t");
  const size_t last = text.find_last_not_of(" \t");
  // Blank text has no first character, so it is caught before the length is computed. " Yes "
  // becomes "yes".
  const std::string folded = first == std::string::npos ? "" : lumi::AsciiLower(text.substr(first, last - first + 1));
  for (const auto& [name, id] : kNames) {
    if (folded == name) return id;
  }
  char* end = nullptr;
  const long value = std::strtol(folded.c_str(), &end, 10);
  // A number is accepted only if it fills the whole text and lies from IDOK to IDNO: "7" works,
  // "7x" gives 0. Zero means no usable answer.
  return (!folded.empty() && *end == '\0' && value >= IDOK && value <= IDNO) ? static_cast<int>(value) : 0;
}

std::string ConfiguredAnswer() {
  // A non-empty environment variable wins over the ini file, and is read afresh for each box.
  if (const char* env = std::getenv("LUMIDISC_MESSAGEBOX_ANSWER"); env && *env) return env;
  char value[64] = {};
  const std::string ini = lumi::Root() + "/os.ini";
  GetPrivateProfileStringA("Shell", "MessageBoxAnswer", "", value, sizeof(value), ini.c_str());
  return value;
}

}  // namespace

BOOL Shell_NotifyIconW(DWORD message, NOTIFYICONDATAW* data) {
  // Only this exact structure size is accepted. A rejected call is not added to the history.
  if (!data || data->cbSize != NOTIFYICONDATAW_V2_SIZE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  BOOL result = FALSE;
  // Taken before the outcome is known, so a failed call is recorded with its tip too.
  std::u16string tip = (data->uFlags & NIF_TIP) ? FieldText(data->szTip, 128) : std::u16string();
  {
    std::lock_guard<std::mutex> hold(g_lock);
    const auto key = std::make_pair(data->hWnd, data->uID);
    const auto it = Icons().find(key);
    switch (message) {
      case NIM_ADD:
        // Adding fails for a key already present or a window that does not exist. IsWindow runs
        // with g_lock held, so it must not call back into this code.
        if (it == Icons().end() && IsWindow(data->hWnd)) {
          Apply(Icons()[key], *data);
          result = TRUE;
        }
        break;
      case NIM_MODIFY:
        if (it != Icons().end()) {
          Apply(it->second, *data);
          result = TRUE;
        }
        break;
      case NIM_DELETE:
        if (it != Icons().end()) {
          Icons().erase(it);
          result = TRUE;
        }
        break;
      case NIM_SETFOCUS:
      case NIM_SETVERSION:
        // These two change nothing; they only report whether the icon exists.
        result = it != Icons().end() ? TRUE : FALSE;
        break;
      default:
        break;
    }
    // Recorded under the same lock as the change, so the history has the order in which the
    // changes took effect.
    Calls().push_back({message, data->hWnd, data->uID, data->uFlags, data->uCallbackMessage, tip, result});
  }
  // Debug output is written after the lock is released.
  OutputDebugStringA(lumi::FormatA("[Shell_NotifyIcon] %s id %u flags 0x%x tip \"%s\" -> %d\n", NotifyName(message),
                                   data->uID, data->uFlags, lumi::Utf16ToUtf8(tip).c_str(), result)
                         .c_str());
  return result;
}

HMENU LoadMenuW(HINSTANCE, const char16_t* name) {
  std::lock_guard<std::mutex> hold(g_lock);
  const auto it = MenuResources().find(ResourceId(name));
  // Null is tested separately because ResourceId turns it into 0, an ordinary key of the table.
  if (!name || it == MenuResources().end()) {
    SetLastError(kResourceNameNotFound);
    return nullptr;
  }
  // Each load builds a new menu with its own handle, which needs its own DestroyMenu.
  return BuildMenu(it->second, nullptr);
}

BOOL DestroyMenu(HMENU handle) {
  std::lock_guard<std::mutex> hold(g_lock);
  if (!MenuOf(handle)) {
    SetLastError(kInvalidMenuHandle);
    return FALSE;
  }
  // Takes the submenus along, so handles obtained from GetSubMenu stop working too.
  Destroy(handle);
  return TRUE;
}

HMENU GetSubMenu(HMENU handle, int position) {
  std::lock_guard<std::mutex> hold(g_lock);
  const auto menu = MenuOf(handle);
  // The negative test must come before the cast, which would turn -1 into a huge index. A command
  // entry also returns null, and no last error is set.
  if (!menu || position < 0 || static_cast<size_t>(position) >= menu->items.size()) return nullptr;
  return menu->items[static_cast<size_t>(position)].popup;
}

int GetMenuItemCount(HMENU handle) {
  std::lock_guard<std::mutex> hold(g_lock);
  const auto menu = MenuOf(handle);
  if (!menu) {
    SetLastError(kInvalidMenuHandle);
    return -1;
  }
  return static_cast<int>(menu->items.size());
}

UINT GetMenuItemID(HMENU handle, int position) {
  std::lock_guard<std::mutex> hold(g_lock);
  const auto menu = MenuOf(handle);
  if (!menu || position < 0 || static_cast<size_t>(position) >= menu->items.size()) return static_cast<UINT>(-1);
  const auto& item = menu->items[static_cast<size_t>(position)];
  // A submenu entry has no command id and reports -1, the same as a bad position.
  return item.popup ? static_cast<UINT>(-1) : item.id;
}

BOOL SetMenuDefaultItem(HMENU handle, UINT item, UINT by_position) {
  std::lock_guard<std::mutex> hold(g_lock);
  const auto menu = MenuOf(handle);
  if (!menu) {
    SetLastError(kInvalidMenuHandle);
    return FALSE;
  }
  // -1 clears the default, so it is handled before the checks, which would refuse it.
  if (item == static_cast<UINT>(-1)) {
    menu->default_item = item;
    return TRUE;
  }
  // A position must lie in this menu itself, while a command id may sit in any submenu.
  if (by_position ? item >= menu->items.size() : !HasCommand(*menu, item)) return FALSE;
  menu->default_item = item;
  menu->default_by_position = by_position != 0;
  return TRUE;
}

UINT GetMenuDefaultItem(HMENU handle, UINT by_position, UINT) {
  std::lock_guard<std::mutex> hold(g_lock);
  const auto menu = MenuOf(handle);
  if (!menu || menu->default_item == static_cast<UINT>(-1)) return static_cast<UINT>(-1);
  // Asked for in the form it was set, so no conversion is needed.
  if (menu->default_by_position == (by_position != 0)) return menu->default_item;
  // Convert between position and command id.
  for (size_t i = 0; i < menu->items.size(); ++i) {
    const auto& entry = menu->items[i];
    // With ids 10, 20, 30, a default set as position 1 is reported as id 20; set as id 30, it is
    // reported as position 2.
    if (menu->default_by_position && i == menu->default_item) {
      return entry.popup ? static_cast<UINT>(-1) : entry.id;
    }
    if (!menu->default_by_position && !entry.popup && entry.id == menu->default_item) return static_cast<UINT>(i);
  }
  // Reached when the default command sits in a submenu and so has no position here.
  return static_cast<UINT>(-1);
}

BOOL TrackPopupMenu(HMENU handle, UINT flags, int, int, int, HWND owner, const RECT*) {
  lumi::PopupMenuChooser chooser;
  {
    std::lock_guard<std::mutex> hold(g_lock);
    if (!MenuOf(handle)) {
      SetLastError(kInvalidMenuHandle);
      return FALSE;
    }
    // The chooser is copied under the lock and called without it, so it can use the menu functions
    // above without a deadlock.
    chooser = Chooser();
  }
  if (!IsWindow(owner)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // Without a chooser the menu counts as dismissed.
  UINT chosen = chooser ? chooser(handle, owner) : 0;
  {
    std::lock_guard<std::mutex> hold(g_lock);
    // The chooser may have destroyed the menu or returned an id that is not in it; both count as
    // nothing chosen.
    const auto menu = MenuOf(handle);
    if (!menu || (chosen != 0 && !HasCommand(*menu, chosen))) chosen = 0;
  }
  OutputDebugStringA(lumi::FormatA("[TrackPopupMenu] chosen %u\n", chosen).c_str());
  // The caller gets the command itself and no message is posted. Here 0 can mean dismissed as well
  // as failed.
  if (flags & TPM_RETURNCMD) return static_cast<BOOL>(chosen);
  // Posted, not sent: the owner handles the command later, from its message queue.
  if (chosen != 0) PostMessageW(owner, WM_COMMAND, chosen, 0);
  return TRUE;
}

int MessageBoxW(HWND, const char16_t* text, const char16_t* caption, UINT type) {
  const std::vector<int> buttons = Buttons(type);
  int answer = ButtonFromText(ConfiguredAnswer());
  // An answer the box does not offer is replaced by its first button: "no" on an OK/Cancel box
  // gives IDOK. The same covers a missing or unreadable answer.
  if (std::find(buttons.begin(), buttons.end(), answer) == buttons.end()) answer = buttons.front();
  const std::string caption_text = caption ? lumi::Utf16ToUtf8(caption) : "Error";
  const std::string body = text ? lumi::Utf16ToUtf8(text) : "";
  OutputDebugStringA(
      lumi::FormatA("[MessageBox] \"%s\": \"%s\" -> %d\n", caption_text.c_str(), body.c_str(), answer).c_str());
  return answer;
}

// Any non-null name succeeds; no image is looked up. Each call gives a new handle to be released
// with DestroyIcon.
HICON LoadIconW(HINSTANCE, const char16_t* name) {
  if (!name) {
    SetLastError(kResourceNameNotFound);
    return nullptr;
  }
  std::lock_guard<std::mutex> hold(g_lock);
  const uintptr_t handle = g_next_icon++;
  IconHandles()[handle] = ResourceId(name);
  return reinterpret_cast<HICON>(handle);
}

BOOL DestroyIcon(HICON icon) {
  std::lock_guard<std::mutex> hold(g_lock);
  // Erasing doubles as the validity test, so a second destroy of the same handle fails.
  if (IconHandles().erase(reinterpret_cast<uintptr_t>(icon)) == 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

// No foreground window is tracked; the result only says whether the window exists.
BOOL SetForegroundWindow(HWND window) { return IsWindow(window); }

BOOL GetCursorPos(POINT* point) {
  if (!point) return FALSE;
  *point = POINT{0, 0};
  return TRUE;
}

namespace lumi {

void SetMenuResource(UINT resource_id, std::vector<MenuTemplateItem> items) {
  std::lock_guard<std::mutex> hold(g_lock);
  // Replaces an earlier template with this id. Menus already loaded keep their items, since
  // BuildMenu copies them.
  MenuResources()[resource_id] = std::move(items);
}

std::vector<NotifyIconCall> NotifyIconCalls() {
  std::lock_guard<std::mutex> hold(g_lock);
  // Returns a copy, so later calls do not alter what the caller holds.
  return Calls();
}

void ClearNotifyIconCalls() {
  std::lock_guard<std::mutex> hold(g_lock);
  // Clears the history only; the icons themselves stay.
  Calls().clear();
}

std::vector<std::pair<HWND, UINT>> NotifyIcons() {
  std::lock_guard<std::mutex> hold(g_lock);
  std::vector<std::pair<HWND, UINT>> icons;
  // Listed in key order, not in the order they were added.
  for (const auto& [key, icon] : Icons()) icons.push_back(key);
  return icons;
}

void SetPopupMenuChooserForTesting(PopupMenuChooser chooser) {
  std::lock_guard<std::mutex> hold(g_lock);
  // An empty chooser brings back the dismissed behaviour. A TrackPopupMenu call that has already
  // taken its copy is not affected.
  Chooser() = std::move(chooser);
}

}  // namespace lumi
