// PyCallback and PyCallbackWnd: hold one script callable and carry events
// from native code to the scripts.
//
// PyCallback::CallWithGIL is the entry for native threads: it takes the
// interpreter lock itself. PyCallbackWnd adds a hidden "Callback Window" on
// the constructing (script) thread; worker threads post to it and a module's
// OnMessage override calls the script on that thread. After every call into
// the script layer the main window named by the environment variable
// "tessel main window" receives timer 99 (NudgeTimerId).
#pragma once

#include <Python.h>

#include <atomic>
#include <cstdarg>

#include "window/window.h"

constexpr UINT_PTR NudgeTimerId = 99;
constexpr DWORD kPyCallbackWndMagic = 0x12345678;

class PyCallback {
 public:
  // No callable; the main window handle is read from the environment now.
  PyCallback();
  // Drops the callable (taking the interpreter lock when needed).
  virtual ~PyCallback();
  PyCallback(const PyCallback&) = delete;
  PyCallback& operator=(const PyCallback&) = delete;

  // Caller holds the interpreter lock. Null or None clears the callable.
  void SetCallable(PyObject* object);

  // Caller holds the interpreter lock. `format` has one character per
  // argument: 'u' UTF-16 text (const char16_t*), 's' UTF-8 text
  // (const char*), 'i' int32; a null text gives None. A null or empty format
  // calls without arguments; any other builds a tuple (a single character
  // too: the callable always gets its values as separate arguments). A
  // script error is printed and cleared. Returns the call's result (a new
  // reference) or null.
  PyObject* Call(const char* format, va_list args);

  // From any thread: takes the interpreter lock, calls, drops the result.
  // Does nothing (and sets no timer) when no callable is held.
  void CallWithGIL(const char* format, ...);

  HWND MainWindow() const { return main_window_; }
  bool HasCallable() const { return callable_.load() != nullptr; }

 protected:
  // Calls `callable` (held by the caller) with the built arguments.
  PyObject* CallObject(PyObject* callable, const char* format, va_list args);

  std::atomic<PyObject*> callable_{nullptr};
  HWND main_window_ = nullptr;
};

class PyCallbackWnd : public PyCallback {
 public:
  // Creates the hidden window on the calling thread.
  PyCallbackWnd();
  ~PyCallbackWnd() override;

  // A module that posts work to its window overrides this; the base gives
  // the default window procedure's answer.
  virtual LRESULT OnMessage(UINT message, WPARAM wparam, LPARAM lparam);

  HWND Window() const { return window_; }

 private:
  static LRESULT WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

  std::atomic<DWORD> magic_{kPyCallbackWndMagic};
  HWND window_ = nullptr;
};
