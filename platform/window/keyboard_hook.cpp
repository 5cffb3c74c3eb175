// Low-level keyboard hooks: each hook has a message-only window on its
// installing thread, and an injected event is sent to it, so the procedure
// runs on that thread from its message loop.
#include "window/keyboard_hook.h"

#include <algorithm>
#include <array>
#include <memory>
#include <mutex>
#include <vector>

#include "sync/clock.h"
#include "sync/sync.h"
#include "types/hresult.h"

struct HHOOK__ {
  HOOKPROC procedure = nullptr;
  HWND window = nullptr;
  DWORD thread_id = 0;
};

namespace {

constexpr char16_t kHookClass[] = u"lumi keyboard hook";
constexpr UINT kRunHook = WM_USER + 1;
constexpr UINT kRemoveHook = WM_USER + 2;

struct Hooks {
  std::mutex mutex;
  std::vector<std::shared_ptr<HHOOK__>> installed;  // oldest first
  std::array<BYTE, 256> keys{};                      // bit 0x80 down, bit 1 toggled
};

Hooks& TheHooks() {
  static Hooks* hooks = new Hooks;  // lives to the end; hook windows may outlive statics
  return *hooks;
}

// The event being injected, handed to the hook window by address.
struct Injected {
  WPARAM key_message;
  KBDLLHOOKSTRUCT info;
};

LRESULT HookWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kRunHook) {
    const auto* hook = reinterpret_cast<const HHOOK__*>(wparam);
    auto* event = reinterpret_cast<Injected*>(lparam);
    return hook->procedure(HC_ACTION, event->key_message, reinterpret_cast<LPARAM>(&event->info));
  }
  if (message == kRemoveHook) {
    DestroyWindow(window);
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

bool RegisterHookClass() {
  static const bool registered = [] {
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = HookWindowProc;
    window_class.lpszClassName = kHookClass;
    return RegisterClassW(&window_class) != 0;
  }();
  return registered;
}

void SetKey(Hooks& hooks, DWORD key, bool down) {
  BYTE& state = hooks.keys[key & 0xFF];
  if (down) {
    if (!(state & 0x80)) state ^= 1;
    state |= 0x80;
  } else {
    state &= static_cast<BYTE>(~0x80);
  }
}

}  // namespace

HHOOK SetWindowsHookExW(int hook_type, HOOKPROC procedure, HINSTANCE, DWORD thread_id) {
  if (hook_type != WH_KEYBOARD_LL || !procedure || thread_id != 0 || !RegisterHookClass()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto hook = std::make_shared<HHOOK__>();
  hook->procedure = procedure;
  hook->thread_id = GetCurrentThreadId();
  hook->window = CreateWindowExW(0, kHookClass, u"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  if (!hook->window) return nullptr;
  Hooks& hooks = TheHooks();
  std::lock_guard<std::mutex> lock(hooks.mutex);
  hooks.installed.push_back(hook);
  return hook.get();
}

BOOL UnhookWindowsHookEx(HHOOK handle) {
  Hooks& hooks = TheHooks();
  std::shared_ptr<HHOOK__> hook;
  {
    std::lock_guard<std::mutex> lock(hooks.mutex);
    const auto it = std::find_if(hooks.installed.begin(), hooks.installed.end(),
                                 [&](const std::shared_ptr<HHOOK__>& h) { return h.get() == handle; });
    if (it == hooks.installed.end()) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    hook = *it;
    hooks.installed.erase(it);
  }
  // The window belongs to the installing thread; from elsewhere it is asked
  // to go (or went already with its thread).
  if (hook->thread_id == GetCurrentThreadId()) {
    DestroyWindow(hook->window);
  } else {
    PostMessageW(hook->window, kRemoveHook, 0, 0);
  }
  return TRUE;
}

LRESULT CallNextHookEx(HHOOK, int, WPARAM, LPARAM) { return 0; }

SHORT GetKeyState(int virtual_key) {
  if (virtual_key < 0 || virtual_key > 255) return 0;
  Hooks& hooks = TheHooks();
  std::lock_guard<std::mutex> lock(hooks.mutex);
  const BYTE state = hooks.keys[static_cast<size_t>(virtual_key)];
  return static_cast<SHORT>(((state & 0x80) ? 0x8000 : 0) | (state & 1));
}

namespace lumi {

void InjectKeyEvent(DWORD virtual_key, bool down) {
  Hooks& hooks = TheHooks();
  std::vector<std::shared_ptr<HHOOK__>> installed;
  {
    std::lock_guard<std::mutex> lock(hooks.mutex);
    SetKey(hooks, virtual_key, down);
    switch (virtual_key) {
      case 0xA0: case 0xA1: SetKey(hooks, VK_SHIFT, down); break;
      case 0xA2: case 0xA3: SetKey(hooks, VK_CONTROL, down); break;
      case 0xA4: case 0xA5: SetKey(hooks, VK_MENU, down); break;
      default: break;
    }
    installed = hooks.installed;
  }
  Injected event{};
  event.key_message = down ? WM_KEYDOWN : WM_KEYUP;
  event.info.vkCode = virtual_key;
  event.info.flags = down ? 0 : LLKHF_UP;
  event.info.time = GetTickCount();
  for (auto it = installed.rbegin(); it != installed.rend(); ++it) {
    Injected copy = event;  // a procedure may change what it was given
    SendMessageW((*it)->window, kRunHook, reinterpret_cast<WPARAM>(it->get()), reinterpret_cast<LPARAM>(&copy));
  }
}

}  // namespace lumi
