/*
 * Runs Python code for tests in one interpreter that lives as long as the process. The first
 * fixture SetUp starts it, and the constructor ends by giving up the interpreter lock. Run, Repr,
 * NewNamespace and Drop each take the lock for their own duration, so native threads can enter
 * Python between calls. Each test gets its own globals dict, while imported modules stay shared
 * through the interpreter. Python exceptions leave here as text, never as a pending error.
 */
#include <Python.h>

#include "embedded_python.h"

#include <chrono>
#include <thread>

#include "support/test_support.h"
#include "sync/clock.h"
#include "window/window.h"


namespace lumi::test {

namespace {

// Call with the interpreter lock held and an exception pending. The fetch takes the exception over
// and clears it, so a second call would give "unknown error". A ValueError("bad") becomes
// "ValueError: bad".
std::string ErrorText() {
  PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
  PyErr_Fetch(&type, &value, &traceback);
  // A fetched value can be null or a bare argument instead of an exception object; normalizing
  // makes it an instance that str() can describe.
  PyErr_NormalizeException(&type, &value, &traceback);
  std::string text = "unknown error";
  if (type) {
    PyObject* name = PyObject_GetAttrString(type, "__name__");
    PyObject* message = value ? PyObject_Str(value) : nullptr;
    text = std::string(name ? PyUnicode_AsUTF8(name) : "?") + ": " + (message ? PyUnicode_AsUTF8(message) : "");
    Py_XDECREF(name);
    Py_XDECREF(message);
  }
  Py_XDECREF(type);
  Py_XDECREF(value);
  Py_XDECREF(traceback);
  // Reading the name or the message can raise too, and that error must not leak into the next
  // Python call.
  PyErr_Clear();
  return text;
}

}  // namespace

EmbeddedPython& EmbeddedPython::Instance() {
  static EmbeddedPython* instance = new EmbeddedPython;  // never finalised: module threads may outlive tests
  return *instance;
}

EmbeddedPython::EmbeddedPython() {
  // Objects come from malloc, not from the interpreter's own arenas, which
  // the leak check cannot look into: what they hold stays reachable, and an
  // object a module forgets to release shows as the leak it is.
  PyPreConfig preconfig;
  // The allocator has to be chosen before Python allocates anything, so this comes ahead of all
  // PyConfig work.
  PyPreConfig_InitIsolatedConfig(&preconfig);
  preconfig.allocator = PYMEM_ALLOCATOR_MALLOC;
  const PyStatus pre = Py_PreInitialize(&preconfig);
  if (PyStatus_Exception(pre)) {
    fprintf(stderr, "cannot prepare the interpreter: %s\n", pre.err_msg ? pre.err_msg : "?");
    abort();
  }
  PyConfig config;
  PyConfig_InitIsolatedConfig(&config);
  config.install_signal_handlers = 0;
  // Python starts from the program name when it works out where its standard library is.
  PyConfig_SetBytesString(&config, &config.program_name, LUMI_PYTHON_EXECUTABLE);
  const PyStatus status = Py_InitializeFromConfig(&config);
  PyConfig_Clear(&config);
  if (PyStatus_Exception(status)) {
    fprintf(stderr, "cannot start the interpreter: %s\n", status.err_msg ? status.err_msg : "?");
    abort();
  }
  PyObject* path = PySys_GetObject("path");  // borrowed
  // Each folder goes in at index 0, so the last one ends up first: Lib is searched before the test
  // module folder, and both before the standard library.
  for (const std::string& folder : {TestLibDir(), StageDir() + "/Lib"}) {
    PyObject* text = PyUnicode_FromString(folder.c_str());
    PyList_Insert(path, 0, text);
    Py_DECREF(text);
  }
  // Initialization leaves this thread holding the lock, and other threads would block in
  // PyGILState_Ensure for good. The returned thread state need not be kept, since
  // PyGILState_Ensure finds it again for this thread.
  PyEval_SaveThread();
}

// The same dict serves as globals and locals, so names defined by one call are there for the next.
bool EmbeddedPython::Run(void* globals, const std::string& code, std::string* error) {
  const PyGILState_STATE gil = PyGILState_Ensure();
  PyObject* result = PyRun_String(code.c_str(), Py_file_input, static_cast<PyObject*>(globals),
                                  static_cast<PyObject*>(globals));
  const bool ok = result != nullptr;
  if (ok) {
    Py_DECREF(result);
  } else if (error) {
    *error = ErrorText();
  } else {
    PyErr_Clear();
  }
  PyGILState_Release(gil);
  return ok;
}

// Strings come back with their quotes: the expression 'a' + 'b' gives 'ab' in quotes, not bare ab.
// A failing __repr__ is reported like a failing expression.
std::string EmbeddedPython::Repr(void* globals, const std::string& expression) {
  const PyGILState_STATE gil = PyGILState_Ensure();
  std::string text;
  PyObject* result = PyRun_String(expression.c_str(), Py_eval_input, static_cast<PyObject*>(globals),
                                  static_cast<PyObject*>(globals));
  PyObject* repr = result ? PyObject_Repr(result) : nullptr;
  if (repr) {
    // The UTF-8 buffer belongs to the repr object, so it is copied before the reference is
    // dropped.
    text = PyUnicode_AsUTF8(repr);
  } else {
    text = "<error: " + ErrorText() + ">";
  }
  Py_XDECREF(repr);
  Py_XDECREF(result);
  PyGILState_Release(gil);
  return text;
}

void* EmbeddedPython::NewNamespace() {
  const PyGILState_STATE gil = PyGILState_Ensure();
  PyObject* globals = PyDict_New();
  // The builtins dict is borrowed, and the new dict takes its own reference to it.
  PyDict_SetItemString(globals, "__builtins__", PyEval_GetBuiltins());
  PyGILState_Release(gil);
  return globals;
}

// Null is accepted. The lock is needed because the last reference may run Python destructors.
void EmbeddedPython::Drop(void* object) {
  const PyGILState_STATE gil = PyGILState_Ensure();
  Py_XDECREF(static_cast<PyObject*>(object));
  PyGILState_Release(gil);
}

void EmbeddedPythonTest::SetUp() { globals_ = EmbeddedPython::Instance().NewNamespace(); }

// Objects held only by this namespace die here, on the test thread.
void EmbeddedPythonTest::TearDown() {
  EmbeddedPython::Instance().Drop(globals_);
  globals_ = nullptr;
}

void EmbeddedPythonTest::Py(const std::string& code) {
  std::string error;
  if (!EmbeddedPython::Instance().Run(globals_, code, &error)) ADD_FAILURE() << code << "\nraised " << error;
}

std::string EmbeddedPythonTest::PyRaises(const std::string& code) {
  std::string error;
  return EmbeddedPython::Instance().Run(globals_, code, &error) ? std::string() : error;
}

std::string EmbeddedPythonTest::Repr(const std::string& expression) {
  return EmbeddedPython::Instance().Repr(globals_, expression);
}

// Text that does not start with a number, such as "True" or an error, and values beyond long long
// fail the test and give -1.
long long EmbeddedPythonTest::Int(const std::string& expression) {
  const std::string text = Repr(expression);
  try {
    return std::stoll(text);
  } catch (...) {
    ADD_FAILURE() << expression << " is not an integer: " << text;
    return -1;
  }
}

int EmbeddedPythonTest::PumpNow() { return LumiPumpMessages(0); }

// The limit is measured in real time, so a virtual clock that stands still cannot make the loop
// endless. Messages are handled and the condition is checked at least once, even with a limit of
// 0. A condition that raises counts as not yet true.
bool EmbeddedPythonTest::PumpUntil(const std::string& condition, int real_limit_ms) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(real_limit_ms);
  const bool real_clock = &lumi::CurrentClock() == &lumi::SystemClock();
  for (;;) {
    LumiPumpMessages(0);
    if (Repr("bool(" + condition + ")") == "True") return true;
    if (std::chrono::steady_clock::now() >= limit) return false;
    if (real_clock) {
      LumiPumpMessages(10);
    } else {
      std::this_thread::yield();
    }
  }
}

}  // namespace lumi::test
