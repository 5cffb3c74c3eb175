// Test-only classes that drive PyCallback, PyCallbackWnd and PyThreadUnlock
// from Python, including from native threads.
#pragma once

#include <Python.h>

#include <memory>
#include <string>

#include "common/py_callback.h"

// A script-side stand-in for the script layer's main window: counts the
// nudge timers it receives. Installs a virtual clock while it lives.
class MainWindowProbe {
 public:
  MainWindowProbe();
  ~MainWindowProbe();
  std::string HandleText() const;
  // Handles everything queued for this thread; returns how many messages ran.
  int Pump();
  int Nudges() const { return nudges_; }

 private:
  static LRESULT Proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  HWND window_ = nullptr;
  int nudges_ = 0;
  struct ClockHolder;
  std::unique_ptr<ClockHolder> clock_;
};

constexpr UINT kProbeMessage = WM_APP + 1;

class CallbackProbe : public PyCallbackWnd {
 public:
  void SetCallable(PyObject* callable) { PyCallback::SetCallable(callable); }

  // PyCallback::Call with fixed argument sets; a null result gives None and
  // sets LastCallFailed.
  PyObject* CallWithFormat(const char* format);  // no arguments at all
  PyObject* CallNullFormat();
  PyObject* CallInt(int value);
  PyObject* CallText(const char16_t* text);
  PyObject* CallNullText();
  PyObject* CallEvent(const char16_t* kind, const char* text, int value);
  bool LastCallFailed() const { return last_failed_; }

  // CallWithGIL("ui", text, value) from a new native thread, joined with
  // the interpreter lock released.
  void CallFromThread(const char16_t* text, int value);
  // Drops the callable while a native thread waits for the interpreter lock
  // inside CallWithGIL; returns after that thread ended.
  void DropWhileThreadWaits();
  // Nested PyThreadUnlock guards around a native thread's call: returns
  // "depth:holds-lock" after each step.
  std::string NestedUnlock();
  // Posts kProbeMessage(value) to this object's window from a native thread.
  void PostFromThread(int value);
  std::string WindowHandleText() const;

  LRESULT OnMessage(UINT message, WPARAM wparam, LPARAM lparam) override;

 private:
  PyObject* Finish(PyObject* result);
  PyObject* CallV(const char* format, ...);
  bool last_failed_ = false;
};

// Whether a window handle (decimal text) names a live window.
bool WindowAlive(const std::string& handle_text);
