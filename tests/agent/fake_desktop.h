// A desktop the test arranges: which windows exist (and whether visible),
// the answer to the question, and what was broadcast, closed and asked.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "agent_desktop.h"

// Stands in for the real desktop while it is alive: the constructor installs the object and the
// destructor removes it, so only one should exist at a time. Tests set up windows and the answer
// first, then read the recorded lists after the code under test has run.
class FakeDesktop final : public IAgentDesktop {
 public:
  FakeDesktop() { SetAgentDesktopForTesting(this); }
  ~FakeDesktop() override { SetAgentDesktopForTesting(nullptr); }

  void Broadcast(UINT message, WPARAM, LPARAM) override { broadcasts.push_back(message); }
  // A null title matches any title; otherwise the title must match exactly. Hidden windows are
  // found too.
  FoundWindow Find(const std::u16string& window_class, const char16_t* title) override {
    const auto it = windows.find(window_class);
    if (it == windows.end() || (title && it->second.first != title)) return {};
    return {true, it->second.second};
  }
  // The window stays in the map, so a later Find still reports it.
  bool PostClose(const std::u16string& window_class) override {
    if (!Find(window_class, nullptr).exists) return false;
    closed.push_back(window_class);
    return true;
  }
  int AskOkCancel(const std::u16string& text, const std::u16string& caption) override {
    questions.emplace_back(text, caption);
    return answer;
  }

  void Show(const std::u16string& window_class, const std::u16string& title, bool visible) {
    windows[window_class] = {title, visible};
  }

  std::map<std::u16string, std::pair<std::u16string, bool>> windows;  // class -> title, visible
  int answer = IDOK;
  std::vector<UINT> broadcasts;
  std::vector<std::u16string> closed;
  std::vector<std::pair<std::u16string, std::u16string>> questions;
};
