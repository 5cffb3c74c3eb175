#include "agent_desktop.h"

#include "bus/bus_window.h"
#include "types/text.h"
#include "window/window.h"

namespace {

class SessionDesktop final : public IAgentDesktop {
 public:
  void Broadcast(UINT message, WPARAM wparam, LPARAM lparam) override {
    PostMessageW(HWND_BROADCAST, message, wparam, lparam);
  }
  FoundWindow Find(const std::u16string& window_class, const char16_t* title) override {
    const std::string narrow_title = title ? lumi::Utf16ToUtf8(title) : std::string();
    const std::string name =
        lumi::bus::FindWindow(lumi::Utf16ToUtf8(window_class), title ? narrow_title.c_str() : nullptr);
    FoundWindow found;
    found.exists = !name.empty();
    found.visible = found.exists && lumi::bus::IsWindowVisible(name);
    return found;
  }
  bool PostClose(const std::u16string& window_class) override {
    const std::string name = lumi::bus::FindWindow(lumi::Utf16ToUtf8(window_class), nullptr);
    return !name.empty() && lumi::bus::PostToWindow(name, WM_CLOSE, 0, 0);
  }
  int AskOkCancel(const std::u16string& text, const std::u16string& caption) override {
    return MessageBoxW(nullptr, text.c_str(), caption.c_str(), MB_OKCANCEL | kSystemModal);
  }

 private:
  static constexpr UINT kSystemModal = 0x1000;  // MB_SYSTEMMODAL
};

IAgentDesktop*& Override() {
  static IAgentDesktop* desktop = nullptr;
  return desktop;
}

}  // namespace

IAgentDesktop& AgentDesktop() {
  static SessionDesktop session;
  return Override() ? *Override() : session;
}

void SetAgentDesktopForTesting(IAgentDesktop* desktop) { Override() = desktop; }
