// A window on a thread of its own that records the media-type classes it is
// sent. Found by its own title in this process, or, when given a bus title,
// published on the session bus under it.
#pragma once

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "bus/bus_window.h"
#include "core/mmapi.h"
#include "sync/sync.h"
#include "window/window.h"

class MediaTypeListener {
 public:
  // Returns only once the window exists and any publishing has been tried, so a test can send to
  // the title at once. The titles are captured as bare pointers; the wait keeps the caller's
  // strings alive while the window is made.
  MediaTypeListener(const char* windowTitle, const char* busTitle = nullptr) {
    thread_ = std::thread([this, windowTitle, busTitle] {
      WNDCLASSA wc{};
      wc.lpfnWndProc = &Proc;
      wc.lpszClassName = "MediaTypeListener";
      RegisterClassA(&wc);
      window_ = CreateWindowExA(0, "MediaTypeListener", windowTitle, 0, 0, 0, 1, 1, nullptr, nullptr, nullptr,
                                nullptr);
      // Set after creation, so messages sent during CreateWindowExA find no pointer; Proc reads it
      // only for WM_MEDIA_TYPE_CLASS.
      SetWindowLongPtrA(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
      if (busTitle) published_ = lumi::bus::PublishWindow(window_, "MediaTypeListener", busTitle);
      threadId_ = GetCurrentThreadId();
      // Must follow the plain fields above: this atomic store is what makes them visible to the
      // constructing thread.
      ready_ = true;
      MSG msg;
      while (GetMessageA(&msg, nullptr, 0, 0) > 0) DispatchMessageA(&msg);
      if (published_) lumi::bus::UnpublishWindow(window_);
      DestroyWindow(window_);
    });
    while (!ready_) std::this_thread::yield();
  }
  MediaTypeListener(const MediaTypeListener&) = delete;
  MediaTypeListener& operator=(const MediaTypeListener&) = delete;
  ~MediaTypeListener() {
    // WM_QUIT ends the GetMessageA loop, and the join lets the thread destroy its window before
    // the fields it uses go.
    PostThreadMessageA(threadId_, WM_QUIT, 0, 0);
    thread_.join();
  }
  bool published() const { return published_; }
  std::vector<int> classes() {
    std::lock_guard<std::mutex> lock(mu_);
    return classes_;
  }

 private:
  static LRESULT Proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_MEDIA_TYPE_CLASS) {
      auto* self = reinterpret_cast<MediaTypeListener*>(GetWindowLongPtrA(window, GWLP_USERDATA));
      std::lock_guard<std::mutex> lock(self->mu_);
      self->classes_.push_back(static_cast<int>(wparam));
      return 1;
    }
    return DefWindowProcA(window, message, wparam, lparam);
  }
  // Started in the constructor's body, after the members below have their initial values.
  std::thread thread_;
  std::atomic<bool> ready_{false};
  HWND window_ = nullptr;
  DWORD threadId_ = 0;
  bool published_ = false;
  std::mutex mu_;
  std::vector<int> classes_;
};
