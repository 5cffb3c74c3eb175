#include "common/py_callback.h"

#include <cstdlib>
#include <cstring>

#include "common/trace_log.h"
#include "types/text.h"

namespace {

// UTF-16 text as str; a null pointer as None.
PyObject* TextFromUtf16(const char16_t* text) {
  if (!text) Py_RETURN_NONE;
  int byte_order = -1;  // little-endian, as x86-64 holds it
  return PyUnicode_DecodeUTF16(reinterpret_cast<const char*>(text),
                               static_cast<Py_ssize_t>(lumi::WStrLen(text) * sizeof(char16_t)), "replace",
                               &byte_order);
}

PyObject* TextFromUtf8(const char* text) {
  if (!text) Py_RETURN_NONE;
  return PyUnicode_DecodeUTF8(text, static_cast<Py_ssize_t>(std::strlen(text)), "replace");
}

// The argument tuple of a call. Py_BuildValue cannot be used: its 'u' is
// wchar_t text, 4 bytes here.
PyObject* BuildArguments(const char* format, va_list args) {
  if (!format || !*format) return nullptr;
  const Py_ssize_t count = static_cast<Py_ssize_t>(std::strlen(format));
  PyObject* tuple = PyTuple_New(count);
  if (!tuple) return nullptr;
  for (Py_ssize_t i = 0; i < count; ++i) {
    PyObject* item = nullptr;
    switch (format[i]) {
      case 'u':
        item = TextFromUtf16(va_arg(args, const char16_t*));
        break;
      case 's':
        item = TextFromUtf8(va_arg(args, const char*));
        break;
      case 'i':
        item = PyLong_FromLong(static_cast<int32_t>(va_arg(args, int)));
        break;
      default:
        PyErr_Format(PyExc_SystemError, "PyCallback: unsupported format character '%c' in \"%s\"", format[i],
                     format);
        break;
    }
    if (!item) {
      Py_DECREF(tuple);
      return nullptr;
    }
    PyTuple_SET_ITEM(tuple, i, item);  // steals the reference
  }
  return tuple;
}

// Holds the interpreter lock for one scope, from any thread.
class GilHold {
 public:
  GilHold() : state_(PyGILState_Ensure()) {}
  ~GilHold() { PyGILState_Release(state_); }
  GilHold(const GilHold&) = delete;
  GilHold& operator=(const GilHold&) = delete;

 private:
  PyGILState_STATE state_;
};

}  // namespace

PyCallback::PyCallback() {
  char text[64] = {};
  if (const char* value = std::getenv("tessel main window")) {
    std::strncpy(text, value, sizeof(text) - 1);
  }
  main_window_ = text[0] ? lumi::WindowHandleFromText(text) : nullptr;
}

PyCallback::~PyCallback() {
  PyObject* held = callable_.exchange(nullptr);
  if (held && Py_IsInitialized()) {
    GilHold gil;
    Py_DECREF(held);
  }
}

void PyCallback::SetCallable(PyObject* object) {
  if (object == Py_None) object = nullptr;
  Py_XINCREF(object);
  PyObject* old = callable_.exchange(object);
  Py_XDECREF(old);
}

PyObject* PyCallback::Call(const char* format, va_list args) {
  PyObject* callable = callable_.load();
  if (!callable) return nullptr;
  // Our own reference: the script may replace the callable while it runs.
  Py_INCREF(callable);
  PyObject* result = CallObject(callable, format, args);
  Py_DECREF(callable);
  return result;
}

PyObject* PyCallback::CallObject(PyObject* callable, const char* format, va_list args) {
  PyObject* arguments = BuildArguments(format, args);
  if (!arguments && PyErr_Occurred()) {
    PyErr_Print();
    return nullptr;
  }
  PyObject* result = PyObject_CallObject(callable, arguments);
  Py_XDECREF(arguments);
  if (PyErr_Occurred()) PyErr_Print();
  // A missing main window (handle 0) makes this do nothing.
  SetTimer(main_window_, NudgeTimerId, 0, nullptr);
  return result;
}

void PyCallback::CallWithGIL(const char* format, ...) {
  if (!callable_.load()) return;
  GilHold gil;
  // The callable may have been dropped while this thread waited for the
  // lock; hold our own reference for the whole call.
  PyObject* callable = callable_.load();
  if (!callable || callable == Py_None) return;
  Py_INCREF(callable);
  va_list args;
  va_start(args, format);
  PyObject* result = CallObject(callable, format, args);
  va_end(args);
  Py_XDECREF(result);
  Py_DECREF(callable);
}

PyCallbackWnd::PyCallbackWnd() {
  WNDCLASSW window_class = {};
  window_class.style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS;  // 11
  window_class.lpfnWndProc = &PyCallbackWnd::WindowProc;
  window_class.hbrBackground = GetStockObject(BLACK_BRUSH);
  window_class.lpszClassName = u"Callback Window";
  RegisterClassW(&window_class);  // already registered by another instance or module: fine

  window_ = CreateWindowExW(0, u"Callback Window", u"Callback Window", WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0, 10,
                            10, nullptr, nullptr, nullptr, nullptr);
  if (window_) {
    const LONG_PTR style = GetWindowLongPtrW(window_, GWL_STYLE);
    SetWindowLongPtrW(window_, GWL_STYLE, style & static_cast<LONG_PTR>(0xFF3FFFFF));
    SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  }
}

PyCallbackWnd::~PyCallbackWnd() {
  SetCallable(nullptr);
  if (window_) SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
  magic_.store(0);
  // Only the window's own thread may destroy it; an object freed on another
  // thread (after a handler deleted it) leaves that to the window's thread.
  if (window_ && !DestroyWindow(window_)) PostMessageW(window_, WM_CLOSE, 0, 0);
  window_ = nullptr;
}

LRESULT PyCallbackWnd::OnMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  return DefWindowProcW(window_, message, wparam, lparam);
}

LRESULT PyCallbackWnd::WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* object = reinterpret_cast<PyCallbackWnd*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (object) {
    if (object->magic_.load() == kPyCallbackWndMagic) return object->OnMessage(message, wparam, lparam);
    TraceA("[Callback] Magic number not match\n");
  }
  return DefWindowProcW(window, message, wparam, lparam);
}
