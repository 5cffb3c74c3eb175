/*
 * Looks up and closes windows over the window bus, while broadcasts and questions are only logged.
 * AgentDesktop() hands callers this implementation unless a test has put its own pointer in the
 * shared Override() slot.
 */
#include "agent_desktop.h"

#include "bus/bus_window.h"
#include "common/dump_msg.h"
#include "types/text.h"
#include "window/window.h"

namespace {

class SessionDesktop final : public IAgentDesktop {
 public:
  void Broadcast(UINT message, WPARAM, LPARAM) override {
    DumpMsgA("[ZMCAgent] no broadcast to the session for message 0x%x", message);
  }
  FoundWindow Find(const std::u16string& window_class, const char16_t* title) override {
    const std::string narrow_title = title ? lumi::Utf16ToUtf8(title) : std::string();
    // An empty title is passed on as text to match; only a null one leaves the title out of the
    // search.
    const std::string name =
        lumi::bus::FindWindow(lumi::Utf16ToUtf8(window_class), title ? narrow_title.c_str() : nullptr);
    FoundWindow found;
    found.exists = !name.empty();
    return found;
  }
  bool PostClose(const std::u16string& window_class) override {
    const std::string name = lumi::bus::FindWindow(lumi::Utf16ToUtf8(window_class), nullptr);
    return !name.empty() && lumi::bus::PostToWindow(name, WM_CLOSE, 0, 0);
  }
  int AskOkCancel(const std::u16string& text, const std::u16string& caption) override {
    DumpMsgA("[ZMCAgent] question not shown: %s (%s)", lumi::Utf16ToUtf8(text).c_str(),
             lumi::Utf16ToUtf8(caption).c_str());
    // Nobody was asked, so the answer is Cancel and a caller that acts only on IDOK does nothing.
    return IDCANCEL;
  }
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

// The pointer is not owned: the caller keeps the object alive while it is set.
void SetAgentDesktopForTesting(IAgentDesktop* desktop) { Override() = desktop; }
