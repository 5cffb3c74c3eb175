// The script interpreter, loaded at run time: the system's libpython 3.11
// (RTLD_GLOBAL, so the script modules it loads find its symbols) and the
// entry points the host calls, bound by name. Lumivo never links it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace lumi::host {

struct PyObject;  // opaque: only pointers cross

// Loads the library, binds the entry points (logging "Cannot found <name>"
// for each missing one) and initialises the interpreter. False when the
// library cannot be loaded or an entry point the host needs is missing
// (then nothing of it is called).
bool BindScriptRuntime(const std::string& library_path, const std::string& program_path);

// `__main__` and its dictionary; null when not bound.
PyObject* MainDictionary();
// Makes the classes VyStdOut (write, bytecodeInvert, flush) and VyDbgOut
// (write, flush) in `__main__` and installs one instance of each as
// sys.stdout and sys.stderr.
void InstallStdStreams(PyObject* main_dictionary);
// sys.argv from UTF-8 words; sys.path[0] becomes `folder`.
void SetScriptArguments(const std::vector<std::string>& arguments, const std::string& folder);
// 1 when a code object was read (run with or without error), 0 when the
// file could not be read or held no code object for this interpreter
// ("Marshal fail").
int RunEntryScript(const std::string& path, PyObject* main_dictionary);
// Clears a pending error and finalises the interpreter. The library stays
// loaded: extension modules loaded by the scripts still refer to it.
void ShutdownScriptRuntime();

}  // namespace lumi::host
