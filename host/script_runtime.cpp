/*
 * Loads the Python interpreter's library at run time, calls it through a table of functions looked
 * up by name, and runs the unscrambled entry script in `__main__`. Binding comes first, as it
 * fills the table and starts the interpreter; streams, script arguments, the script itself and the
 * shutdown follow. All share one library handle, which doubles as the ready flag: while it is null
 * the later steps do nothing. Two small Python classes made here carry what scripts print to the
 * debug output.
 */
#include "host/script_runtime.h"

#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/dump_msg.h"
#include "host/entry_file.h"
#include "types/text.h"

namespace lumi::host {
namespace {

// The few layouts of the interpreter's stable ABI the host relies on.
using Py_ssize_t = ptrdiff_t;
using PyCFunction = PyObject* (*)(PyObject*, PyObject*);
// The interpreter reads these entries directly, so the order and types of the fields must match
// its own.
struct PyMethodDef {
  const char* ml_name;
  PyCFunction ml_meth;
  int ml_flags;
  const char* ml_doc;
};
// Filled in by the interpreter in memory the host provides; a shorter or reordered struct would
// let it write over the stack.
struct Py_buffer {
  void* buf;
  PyObject* obj;
  Py_ssize_t len;
  Py_ssize_t itemsize;
  int readonly;
  int ndim;
  char* format;
  Py_ssize_t* shape;
  Py_ssize_t* strides;
  Py_ssize_t* suboffsets;
  void* internal;
};
// Used only to read an object's type without calling into the library.
struct ObjectHead {  // PyObject's first fields
  Py_ssize_t ob_refcnt;
  void* ob_type;
};
constexpr int METH_VARARGS = 0x0001;
constexpr int PyBUF_WRITABLE = 0x0001;

// The bound entry points: the 3.11 equivalents of the 2.4 set the scripts
// were written against,
// and what the host adds (program name, sys.path, buffers, types).
struct Api {
  int (*Py_BytesMain)(int, char**);  // bound, never called
  PyObject* (*PyMarshal_ReadObjectFromString)(const char*, Py_ssize_t);
  PyObject* (*PyImport_AddModule)(const char*);
  PyObject* (*PyModule_GetDict)(PyObject*);
  PyObject* (*PyEval_EvalCode)(PyObject*, PyObject*, PyObject*);
  void (*Py_Initialize)();
  void (*Py_Finalize)();
  int (*PyDict_SetItemString)(PyObject*, const char*, PyObject*);
  PyObject* (*Py_BuildValue)(const char*, ...);
  void (*PyErr_Print)();
  void (*PyErr_Clear)();
  void (*PySys_SetArgvEx)(int, wchar_t**, int);
  int (*PyArg_ParseTuple)(PyObject*, const char*, ...);
  PyObject* (*PyDict_New)();
  PyObject* (*PyUnicode_FromString)(const char*);
  PyObject* (*PyObject_CallObject)(PyObject*, PyObject*);  // type(...) and instances
  PyObject* (*PyCFunction_NewEx)(PyMethodDef*, PyObject*, PyObject*);
  PyObject* (*PyInstanceMethod_New)(PyObject*);
  int (*PySys_SetObject)(const char*, PyObject*);
  int (*PyObject_GetBuffer)(PyObject*, Py_buffer*, int);
  void (*PyBuffer_Release)(Py_buffer*);
  void (*Py_SetProgramName)(const wchar_t*);
  PyObject* (*PySys_GetObject)(const char*);
  int (*PyList_Insert)(PyObject*, Py_ssize_t, PyObject*);
  long (*PyImport_GetMagicNumber)();
  void (*PyErr_SetString)(PyObject*, const char*);
  void (*Py_IncRef)(PyObject*);
  void (*Py_DecRef)(PyObject*);
  // Data objects.
  PyObject* type_type;       // PyType_Type
  // Only compared as an address, never used as an object.
  void* code_type;           // PyCode_Type
  // The library's symbol is a variable that holds the exception, hence the second pointer.
  PyObject** exc_type_error; // PyExc_TypeError
  PyObject* none;            // _Py_NoneStruct, after initialisation
};

// Set from a successful bind until shutdown.
void* g_library = nullptr;
Api g_api{};
PyObject* g_stdout = nullptr;
PyObject* g_stderr = nullptr;
// Owns the characters that the pointers in g_argv refer to, so the two must be changed together.
std::vector<std::wstring> g_argv_text;
std::vector<wchar_t*> g_argv;

// Looks up one symbol and stores it as whatever pointer type the slot has, so functions and data
// objects share one helper. A missing name is logged and leaves the slot null.
template <typename T>
bool Bind(T& slot, const char* name) {
  slot = reinterpret_cast<T>(dlsym(g_library, name));
  if (!slot) DumpMsgA("Cannot found %s\n", name);
  return slot != nullptr;
}

// A C function must return a reference of its own, so the count goes up before None is handed out.
PyObject* None() {
  g_api.Py_IncRef(g_api.none);
  return g_api.none;
}

std::wstring Widen(const std::string& utf8) {
  const std::u16string utf16 = Utf8ToUtf16(utf8);
  std::wstring wide;
  for (size_t i = 0; i < utf16.size(); ++i) {
    char32_t c = utf16[i];
    // Joins a surrogate pair, as wchar_t holds a whole code point here: D83D DE00 gives 0x10000 +
    // (0x3D << 10) + 0x200 = 0x1F600. An unpaired surrogate passes through as it is.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 && utf16[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (utf16[++i] - 0xDC00);
    }
    wide += static_cast<wchar_t>(c);
  }
  return wide;
}

// write(self, text): the text as it stands to the debug output.
PyObject* PrintString(PyObject*, PyObject* args) {
  // The instance comes as the first item of `args`, not as the C function's first parameter,
  // because InstallStream wraps the function as an instance method.
  PyObject* self = nullptr;
  const char* text = nullptr;
  if (g_api.PyArg_ParseTuple(args, "Os:PrintString", &self, &text)) {
    // Passed as an argument, not as the format, so percent signs in a script's output stay plain
    // text.
    DumpMsgA("%s", text);
  } else {
    // A bad argument is dropped without an exception. The error must be cleared, since returning a
    // value while one is set breaks the interpreter's calling rules.
    g_api.PyErr_Clear();
  }
  return None();
}

PyObject* PrintErrString(PyObject*, PyObject* args) {
  PyObject* self = nullptr;
  const char* text = nullptr;
  if (g_api.PyArg_ParseTuple(args, "Os:PrintErrString", &self, &text)) {
    DumpMsgA("%s", text);
  } else {
    g_api.PyErr_Clear();
  }
  return None();
}

// Nothing is buffered here, but Python code expects its output streams to have flush().
PyObject* Flush(PyObject*, PyObject*) { return None(); }

// bytecodeInvert(self, buffer): unscrambles a writable buffer in place.
// An immutable object is refused: changing it in place would change it for
// every holder of it.
PyObject* BytecodeInvert(PyObject*, PyObject* args) {
  PyObject* self = nullptr;
  PyObject* target = nullptr;
  // Returning null passes on the exception that the argument parser has set.
  if (!g_api.PyArg_ParseTuple(args, "OO:bytecodeInvert", &self, &target)) return nullptr;
  Py_buffer view{};
  if (g_api.PyObject_GetBuffer(target, &view, PyBUF_WRITABLE) != 0) {
    // The buffer error gives way to a TypeError that tells the script what to pass.
    g_api.PyErr_Clear();
    g_api.PyErr_SetString(*g_api.exc_type_error, "bytecodeInvert needs a writable buffer (bytearray)");
    return nullptr;
  }
  Unscramble(static_cast<uint8_t*>(view.buf), static_cast<size_t>(view.len));
  // While a view is held, a bytearray cannot be resized, so each successful request needs this
  // release.
  g_api.PyBuffer_Release(&view);
  return None();
}

// The function objects keep pointers to these entries, so both tables must last as long as the
// interpreter.
PyMethodDef g_stdout_methods[] = {
    {"write", PrintString, METH_VARARGS, "write to stdout"},
    {"bytecodeInvert", BytecodeInvert, METH_VARARGS, nullptr},
    {"flush", Flush, METH_VARARGS, nullptr},
};
PyMethodDef g_stderr_methods[] = {
    {"write", PrintErrString, METH_VARARGS, "write to stderr"},
    {"flush", Flush, METH_VARARGS, nullptr},
};

// Makes the class in `__main__`, its one instance, and installs it.
void InstallStream(PyObject* main_dictionary, const char* class_name, PyMethodDef* methods, size_t count,
                   PyObject** instance, const char* sys_name) {
  PyObject* dictionary = g_api.PyDict_New();
  if (!dictionary) return;
  for (size_t i = 0; i < count; ++i) {
    PyObject* function = g_api.PyCFunction_NewEx(&methods[i], nullptr, nullptr);
    // A built-in function stored in a class does not receive the instance; this wrapper makes it
    // do so.
    PyObject* method = function ? g_api.PyInstanceMethod_New(function) : nullptr;
    // The dictionary takes its own reference, so both local ones are released below.
    if (method) g_api.PyDict_SetItemString(dictionary, methods[i].ml_name, method);
    if (method) g_api.Py_DecRef(method);
    if (function) g_api.Py_DecRef(function);
  }
  // Builds the arguments of type(name, bases, dict) with an empty tuple of bases. "O" adds a
  // reference to the dictionary, so the local one can go.
  PyObject* arguments = g_api.Py_BuildValue("(s()O)", class_name, dictionary);
  PyObject* klass = arguments ? g_api.PyObject_CallObject(g_api.type_type, arguments) : nullptr;
  if (arguments) g_api.Py_DecRef(arguments);
  g_api.Py_DecRef(dictionary);
  if (!klass) {
    // The class could not be made: the error is dropped and the sys stream stays what it was.
    g_api.PyErr_Clear();
    return;
  }
  g_api.PyDict_SetItemString(main_dictionary, class_name, klass);
  // Created once; a later call would install the same instance again.
  if (!*instance) *instance = g_api.PyObject_CallObject(klass, nullptr);
  g_api.Py_DecRef(klass);
  if (*instance) g_api.PySys_SetObject(sys_name, *instance);
}

}  // namespace

// On success the table is filled and the interpreter runs. On failure the handle is null, so the
// other functions here return without calling anything.
bool BindScriptRuntime(const std::string& library_path, const std::string& program_path) {
  // RTLD_GLOBAL lets extension modules loaded later find the interpreter's symbols in this
  // library.
  g_library = dlopen(library_path.c_str(), RTLD_NOW | RTLD_GLOBAL);
  if (!g_library) return false;
  // Run as if started with -OO: no assertions, no documentation strings.
  if (auto* optimize = static_cast<int*>(dlsym(g_library, "Py_OptimizeFlag"))) *optimize += 2;
  // Gathered with &= rather than &&, so every name is tried and one run logs all that are missing.
  bool all = true;
  all &= Bind(g_api.Py_BytesMain, "Py_BytesMain");
  all &= Bind(g_api.PyMarshal_ReadObjectFromString, "PyMarshal_ReadObjectFromString");
  all &= Bind(g_api.PyImport_AddModule, "PyImport_AddModule");
  all &= Bind(g_api.PyModule_GetDict, "PyModule_GetDict");
  all &= Bind(g_api.PyEval_EvalCode, "PyEval_EvalCode");
  all &= Bind(g_api.Py_Initialize, "Py_Initialize");
  all &= Bind(g_api.Py_Finalize, "Py_Finalize");
  all &= Bind(g_api.PyDict_SetItemString, "PyDict_SetItemString");
  all &= Bind(g_api.Py_BuildValue, "Py_BuildValue");
  all &= Bind(g_api.PyErr_Print, "PyErr_Print");
  all &= Bind(g_api.PyErr_Clear, "PyErr_Clear");
  all &= Bind(g_api.PySys_SetArgvEx, "PySys_SetArgvEx");
  all &= Bind(g_api.PyArg_ParseTuple, "PyArg_ParseTuple");
  all &= Bind(g_api.PyDict_New, "PyDict_New");
  all &= Bind(g_api.PyUnicode_FromString, "PyUnicode_FromString");
  all &= Bind(g_api.PyObject_CallObject, "PyObject_CallObject");
  all &= Bind(g_api.PyCFunction_NewEx, "PyCFunction_NewEx");
  all &= Bind(g_api.PyInstanceMethod_New, "PyInstanceMethod_New");
  all &= Bind(g_api.PySys_SetObject, "PySys_SetObject");
  all &= Bind(g_api.PyObject_GetBuffer, "PyObject_GetBuffer");
  all &= Bind(g_api.PyBuffer_Release, "PyBuffer_Release");
  all &= Bind(g_api.Py_SetProgramName, "Py_SetProgramName");
  all &= Bind(g_api.PySys_GetObject, "PySys_GetObject");
  all &= Bind(g_api.PyList_Insert, "PyList_Insert");
  all &= Bind(g_api.PyImport_GetMagicNumber, "PyImport_GetMagicNumber");
  all &= Bind(g_api.PyErr_SetString, "PyErr_SetString");
  all &= Bind(g_api.Py_IncRef, "Py_IncRef");
  all &= Bind(g_api.Py_DecRef, "Py_DecRef");
  all &= Bind(g_api.type_type, "PyType_Type");
  all &= Bind(g_api.code_type, "PyCode_Type");
  all &= Bind(g_api.exc_type_error, "PyExc_TypeError");
  if (!all) {
    // A missing entry point is never called: the scripts do not start.
    dlclose(g_library);
    g_library = nullptr;
    g_api = Api{};
    return false;
  }
  // An absolute program name keeps the interpreter from searching $PATH
  // for its home; it falls back to the library's own prefix.
  static const std::wstring program = Widen(program_path);
  // Has to come before Py_Initialize, which works out its paths from the name. The interpreter
  // asks for a string in static storage, hence the static above.
  g_api.Py_SetProgramName(program.c_str());
  g_api.Py_Initialize();
  // Not part of the check above; InstallStdStreams tests the slot before any method that returns
  // None can be installed.
  Bind(g_api.none, "_Py_NoneStruct");
  return true;
}

// Both calls return borrowed references, so the caller must not release the dictionary; it lives
// as long as `__main__`.
PyObject* MainDictionary() {
  if (!g_library) return nullptr;
  PyObject* main_module = g_api.PyImport_AddModule("__main__");
  return main_module ? g_api.PyModule_GetDict(main_module) : nullptr;
}

void InstallStdStreams(PyObject* main_dictionary) {
  if (!g_library || !main_dictionary || !g_api.none) return;
  // The counts must match the tables, which have no closing entry to stop at.
  InstallStream(main_dictionary, "VyDbgOut", g_stderr_methods, 2, &g_stderr, "stderr");
  InstallStream(main_dictionary, "VyStdOut", g_stdout_methods, 3, &g_stdout, "stdout");
}

void SetScriptArguments(const std::vector<std::string>& arguments, const std::string& folder) {
  if (!g_library) return;
  g_argv_text.clear();
  g_argv.clear();
  for (const std::string& argument : arguments) g_argv_text.push_back(Widen(argument));
  // Pointers are taken only once all texts are in place: a growing vector moves its strings, and
  // short ones keep their characters inside themselves.
  for (std::wstring& text : g_argv_text) g_argv.push_back(text.data());
  g_argv.push_back(nullptr);
  // The closing null is not counted. The last argument, 0, keeps the interpreter from adding a
  // folder to sys.path itself; the program folder is put first below.
  g_api.PySys_SetArgvEx(static_cast<int>(arguments.size()), g_argv.data(), 0);
  PyObject* path = g_api.PySys_GetObject("path");  // borrowed
  PyObject* entry = g_api.PyUnicode_FromString(folder.c_str());
  if (path && entry) g_api.PyList_Insert(path, 0, entry);
  if (entry) g_api.Py_DecRef(entry);
  // Drops the error left when, say, the folder name is not valid UTF-8.
  g_api.PyErr_Clear();
}

// Returns 1 once the script has been evaluated, even if it raised an exception, and 0 when it
// never started.
int RunEntryScript(const std::string& path, PyObject* main_dictionary) {
  if (!g_library || !main_dictionary) return 0;
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) {
    DumpMsgA("cannot find entry file: %s.\n", path.c_str());
    return 0;
  }
  std::vector<uint8_t> bytes;
  uint8_t chunk[65536];
  for (size_t n; (n = std::fread(chunk, 1, sizeof(chunk), file)) > 0;) bytes.insert(bytes.end(), chunk, chunk + n);
  std::fclose(file);
  Unscramble(bytes.data(), bytes.size());

  // Evaluating a code object directly does not set `__file__`, so it is set here for scripts that
  // look for their own location.
  if (PyObject* file_name = g_api.Py_BuildValue("s", path.c_str())) {
    g_api.PyDict_SetItemString(main_dictionary, "__file__", file_name);
    g_api.Py_DecRef(file_name);
  }
  PyObject* code = nullptr;
  // Checked before unmarshalling, because the marshal format and the bytecode belong to one
  // interpreter version. An empty or short file fails here too.
  if (HasEntryHeader(bytes.data(), bytes.size(), static_cast<uint32_t>(g_api.PyImport_GetMagicNumber()))) {
    code = g_api.PyMarshal_ReadObjectFromString(reinterpret_cast<const char*>(bytes.data()) + kEntryHeaderBytes,
                                                static_cast<Py_ssize_t>(bytes.size() - kEntryHeaderBytes));
  }
  // Only a code object may be evaluated; anything else would be read as one.
  if (code && reinterpret_cast<ObjectHead*>(code)->ob_type != g_api.code_type) {
    g_api.Py_DecRef(code);
    code = nullptr;
  }
  // Reached for a wrong header, for data that cannot be unmarshalled and for an object of another
  // type.
  if (!code) {
    g_api.PyErr_Clear();
    DumpMsgA("Marshal fail");
    return 0;
  }
  // One dictionary serves as globals and locals, as for any module, so functions in the script see
  // its top-level names.
  PyObject* result = g_api.PyEval_EvalCode(code, main_dictionary, main_dictionary);
  if (!result) {
    // Prints to sys.stderr, which is the debug output once the streams are installed. For
    // SystemExit this call ends the process, so nothing after it runs.
    g_api.PyErr_Print();
    DumpMsgA(" %s Execute error !!!!!\n", path.c_str());
  } else {
    g_api.Py_DecRef(result);
  }
  g_api.Py_DecRef(code);
  return 1;
}

void ShutdownScriptRuntime() {
  if (!g_library) return;
  g_api.PyErr_Clear();
  g_api.Py_Finalize();
  // Only forgotten: after Py_Finalize no reference may be released any more.
  g_stdout = g_stderr = nullptr;
  // The library stays mapped until the process ends: the extension modules
  // the scripts loaded stay mapped too, and they call into it.
  g_library = nullptr;
  // Emptied after Py_Finalize, which is itself called through this table.
  g_api = Api{};
  g_argv.clear();
  g_argv_text.clear();
}

}  // namespace lumi::host
