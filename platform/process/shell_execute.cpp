// ShellExecute on programs: the Windows result convention (above 32 is
// success, otherwise an SE_ERR_ / Win32 code) over SpawnProgram.
#include <string>

#include "process/process.h"
#include "process/process_errors.h"
#include "types/hresult.h"
#include "types/text.h"

namespace {

constexpr INT_PTR kStarted = 42;
constexpr INT_PTR SE_ERR_FNF = 2;
constexpr INT_PTR SE_ERR_PNF = 3;
constexpr INT_PTR SE_ERR_ACCESSDENIED = 5;
constexpr INT_PTR SE_ERR_OOM = 8;
constexpr INT_PTR SE_ERR_NOASSOC = 31;

INT_PTR Execute(const char* verb, const char* file, const char* parameters, const char* directory, INT show) {
  // Only "open" (the default verb) is known; documents and other verbs
  // have no association here.
  if (verb && *verb && !lumi::EqualsNoCase(verb, "open")) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return SE_ERR_NOASSOC;
  }
  if (!file || !*file) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return SE_ERR_FNF;
  }
  lumi::SpawnOptions options;
  options.working_directory = directory ? directory : "";
  options.hidden = show == SW_HIDE;
  options.new_session = true;  // as a program opened from the shell: not tied to our terminal
  const lumi::SpawnResult result = lumi::SpawnProgram(file, parameters ? parameters : "", options);
  if (result.error == ERROR_SUCCESS) return kStarted;
  SetLastError(result.error);
  switch (result.error) {
    case ERROR_FILE_NOT_FOUND:
      return SE_ERR_FNF;
    case ERROR_PATH_NOT_FOUND:
    case lumi::ERROR_DIRECTORY:
      return SE_ERR_PNF;
    case ERROR_ACCESS_DENIED:
      return SE_ERR_ACCESSDENIED;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return SE_ERR_OOM;
    default:
      return SE_ERR_NOASSOC;
  }
}

std::string OptionalUtf8(const char16_t* text) { return text ? lumi::Utf16ToUtf8(text) : std::string(); }

}  // namespace

INT_PTR ShellExecuteA(void* window, const char* verb, const char* file, const char* parameters,
                      const char* directory, INT show) {
  return Execute(verb, file, parameters, directory, show);
}

INT_PTR ShellExecuteW(void* window, const char16_t* verb, const char16_t* file, const char16_t* parameters,
                      const char16_t* directory, INT show) {
  const std::string v = OptionalUtf8(verb);
  const std::string f = OptionalUtf8(file);
  const std::string p = OptionalUtf8(parameters);
  const std::string d = OptionalUtf8(directory);
  return Execute(verb ? v.c_str() : nullptr, file ? f.c_str() : nullptr, p.c_str(), d.c_str(), show);
}
