#include "callback_probe.h"

#include <atomic>
#include <thread>

#include "common/py_thread_unlock.h"
#include "sync/clock.h"

// Probes live as long as Python keeps them (a printed traceback can hold
// one past its test), so their clock scopes may end in any order.
struct MainWindowProbe::ClockHolder {
  lumi::ScopedVirtualClock scope;
};

MainWindowProbe::MainWindowProbe() : clock_(std::make_unique<ClockHolder>()) {
  WNDCLASSW window_class = {};
  window_class.lpfnWndProc = &MainWindowProbe::Proc;
  window_class.lpszClassName = u"Lumi Probe Main";
  RegisterClassW(&window_class);
  window_ = CreateWindowExW(0, u"Lumi Probe Main", u"main", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

MainWindowProbe::~MainWindowProbe() {
  if (window_) DestroyWindow(window_);
}

std::string MainWindowProbe::HandleText() const { return lumi::WindowHandleToText(window_); }

int MainWindowProbe::Pump() {
  clock_->scope.clock().Advance(20);
  return lumi::PumpMessages();
}

LRESULT MainWindowProbe::Proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* self = reinterpret_cast<MainWindowProbe*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self && message == WM_TIMER && wparam == NudgeTimerId) {
    ++self->nudges_;
    KillTimer(window, NudgeTimerId);  // the script layer's part, not the helpers'
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

PyObject* CallbackProbe::Finish(PyObject* result) {
  last_failed_ = result == nullptr;
  if (!result) Py_RETURN_NONE;
  return result;
}

PyObject* CallbackProbe::CallV(const char* format, ...) {
  va_list args;
  va_start(args, format);
  PyObject* result = Call(format, args);
  va_end(args);
  return Finish(result);
}

PyObject* CallbackProbe::CallWithFormat(const char* format) { return CallV(format); }
PyObject* CallbackProbe::CallNullFormat() { return CallV(nullptr); }
PyObject* CallbackProbe::CallInt(int value) { return CallV("i", value); }
PyObject* CallbackProbe::CallText(const char16_t* text) { return CallV("u", text); }
PyObject* CallbackProbe::CallNullText() { return CallV("u", static_cast<const char16_t*>(nullptr)); }
PyObject* CallbackProbe::CallEvent(const char16_t* kind, const char* text, int value) {
  return CallV("usi", kind, text, value);
}

void CallbackProbe::CallFromThread(const char16_t* text, int value) {
  const std::u16string copy = text;
  std::thread worker([this, &copy, value] { CallWithGIL("ui", copy.c_str(), value); });
  PyThreadUnlock unlock;
  worker.join();
}

void CallbackProbe::DropWhileThreadWaits() {
  std::atomic<bool> started{false};
  std::thread worker([this, &started] {
    started = true;
    CallWithGIL("i", 1);
  });
  // This thread holds the interpreter lock, so the worker cannot get past
  // taking it; let it reach that point, then drop the callable.
  while (!started) std::this_thread::yield();
  for (int i = 0; i < 1000; ++i) std::this_thread::yield();
  PyCallback::SetCallable(nullptr);
  PyThreadUnlock unlock;
  worker.join();
}

std::string CallbackProbe::NestedUnlock() {
  std::string steps;
  auto note = [&steps] {
    steps += std::to_string(PyThreadUnlock::Depth()) + ":" + std::to_string(PyGILState_Check()) + " ";
  };
  {
    PyThreadUnlock outer;
    note();
    {
      PyThreadUnlock inner;
      note();
      // Another thread can take the lock: only possible if it was released.
      std::thread worker([this] { CallWithGIL("i", 2); });
      worker.join();
    }
    note();
  }
  note();
  return steps;
}

void CallbackProbe::PostFromThread(int value) {
  HWND window = Window();
  std::thread worker([window, value] { PostMessageW(window, kProbeMessage, static_cast<WPARAM>(value), 0); });
  worker.join();
}

std::string CallbackProbe::WindowHandleText() const { return lumi::WindowHandleToText(Window()); }

LRESULT CallbackProbe::OnMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kProbeMessage) {
    // The window's thread is the script thread, which holds the lock here.
    PyObject* result = CallV("i", static_cast<int>(wparam));
    Py_XDECREF(result);
    return 0;
  }
  return PyCallbackWnd::OnMessage(message, wparam, lparam);
}

bool WindowAlive(const std::string& handle_text) { return IsWindow(lumi::WindowHandleFromText(handle_text)) != 0; }
