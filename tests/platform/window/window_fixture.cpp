/*
 * Connects each test window to the Handler that records its messages. MakeWindow passes the
 * Handler as creation parameter, TestProc keeps the pointer in the window's user data, and Handle
 * records each message before answering it. The window holds a bare pointer, so the Handler must
 * outlive it. WindowThread runs the same setup on its own thread and returns from its constructor
 * only when the window can be used.
 */
#include "window_fixture.h"

#include "sync/clock.h"

namespace lumi::test {
namespace {

LRESULT TestProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* handler = reinterpret_cast<Handler*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  // The pointer is null until WM_NCCREATE has stored it, and again once a test clears the user
  // data.
  return handler ? handler->Handle(window, message, wparam, lparam) : DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

LRESULT Handler::Handle(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  {
    // The lock ends before the answer runs, so an answer may send further messages to this handler
    // or read its records.
    std::lock_guard<std::mutex> lock(mutex_);
    seen_.push_back({message, wparam, lparam, GetCurrentThreadId(), GetTickCount()});
  }
  return answer ? answer(window, message, wparam, lparam) : DefWindowProcW(window, message, wparam, lparam);
}

std::vector<SeenMessage> Handler::Seen() {
  std::lock_guard<std::mutex> lock(mutex_);
  return seen_;
}

std::vector<UINT> Handler::Messages() {
  std::vector<UINT> messages;
  for (const auto& seen : Seen()) messages.push_back(seen.message);
  return messages;
}

std::vector<UINT> Handler::MessagesAfterCreate() {
  std::vector<UINT> messages;
  for (UINT message : Messages()) {
    if (message != WM_NCCREATE && message != WM_CREATE) messages.push_back(message);
  }
  return messages;
}

const char16_t* TestClassName() {
  // A static local is initialised once even when several threads make their first window together.
  static const bool registered = [] {
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = TestProc;
    window_class.lpszClassName = u"LumiTestWindow";
    window_class.cbWndExtra = 16;
    return RegisterClassW(&window_class) != 0;
  }();
  (void)registered;
  return u"LumiTestWindow";
}

HWND MakeWindow(Handler* handler, const char16_t* title, HWND parent, DWORD style) {
  return CreateWindowExW(0, TestClassName(), title, style, 0, 0, 10, 10, parent, nullptr, nullptr, handler);
}

WindowThread::WindowThread(Handler* handler) {
  thread_.Start([this, handler] {
    window_ = MakeWindow(handler);
    thread_id_ = GetCurrentThreadId();
    SetEvent(ready_);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  });
  // window_ and thread_id_ are written before the event is set, so the accessors need no lock
  // afterwards.
  WaitForSingleObject(ready_, INFINITE);
}

WindowThread::~WindowThread() {
  Stop();
  CloseHandle(ready_);
}

void WindowThread::Stop() {
  // A loop that has already ended needs no WM_QUIT, only the join.
  if (!thread_.Running()) {
    thread_.Join();
    return;
  }
  PostThreadMessageW(thread_id_, WM_QUIT, 0, 0);
  thread_.Join();
}

}  // namespace lumi::test
