// What the agent does with the session's other windows: the power-critical
// broadcast, closing the media player, the auto-play question, and looking
// for the main program's and Media Center's windows. One process-wide
// instance; tests put their own in its place.
#pragma once

#include <string>

#include "types/wintypes.h"

constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;

struct FoundWindow {
  bool exists = false;
  bool visible = false;
};

class IAgentDesktop {
 public:
  virtual ~IAgentDesktop() = default;
  // Posts to every top-level window of the session.
  virtual void Broadcast(UINT message, WPARAM wparam, LPARAM lparam) = 0;
  // A top-level window of that class (and title; null matches any).
  virtual FoundWindow Find(const std::u16string& window_class, const char16_t* title) = 0;
  // Posts WM_CLOSE to a window of that class; false when there is none.
  virtual bool PostClose(const std::u16string& window_class) = 0;
  // A system-modal question with OK and Cancel: IDOK or IDCANCEL.
  virtual int AskOkCancel(const std::u16string& text, const std::u16string& caption) = 0;
};

IAgentDesktop& AgentDesktop();
// Null restores the session's own.
void SetAgentDesktopForTesting(IAgentDesktop* desktop);
