// Test windows whose procedure records every message and lets a test
// answer it.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

#include "sync/sync.h"
#include "window/window.h"

namespace lumi::test {

struct SeenMessage {
  UINT message;
  WPARAM wparam;
  LPARAM lparam;
  DWORD thread_id;
  DWORD tick;
};

// Reached through the window's user data, set at WM_NCCREATE from the
// creation parameter.
class Handler {
 public:
  std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)> answer;  // default: DefWindowProc

  LRESULT Handle(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  std::vector<SeenMessage> Seen();
  std::vector<UINT> Messages();
  // Messages other than the creation ones.
  std::vector<UINT> MessagesAfterCreate();

 private:
  std::mutex mutex_;
  std::vector<SeenMessage> seen_;
};

// Registers the test class once per process.
const char16_t* TestClassName();
HWND MakeWindow(Handler* handler, const char16_t* title = u"test window", HWND parent = nullptr,
                DWORD style = 0);

// A thread that owns one window and runs a GetMessage loop until WM_QUIT.
class WindowThread {
 public:
  explicit WindowThread(Handler* handler);
  ~WindowThread();
  HWND window() const { return window_; }
  DWORD thread_id() const { return thread_id_; }
  // Posts WM_QUIT and joins.
  void Stop();
  // Joins a thread whose loop ends by itself.
  void Join() { thread_.Join(); }

 private:
  HANDLE ready_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HWND window_ = nullptr;
  DWORD thread_id_ = 0;
  lumi::Thread thread_;
};

}  // namespace lumi::test
