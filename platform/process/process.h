// Starting programs (ShellExecute / CreateProcess) with posix_spawn.
//
// A Windows command line is split into arguments by the Windows rules
// (CommandLineToArgvW: whitespace separates, double quotes group, 2n
// backslashes before a quote give n backslashes and a quote toggles, 2n+1
// give n backslashes and a literal quote). Program paths go through
// ToNativePath and the module-name rule (".exe" dropped when the file
// without it exists). Started programs inherit no descriptors but the
// standard ones.
#pragma once

#include <string>
#include <vector>

#include "types/wintypes.h"

namespace lumi {

LUMI_PLATFORM_API std::vector<std::string> SplitWindowsCommandLine(const std::string& command_line);
LUMI_PLATFORM_API std::string QuoteWindowsArgument(const std::string& argument);

struct SpawnOptions {
  std::string working_directory;  // empty: the caller's
  bool hidden = true;             // no window; kept for the callers' intent
  bool wait = false;
  DWORD wait_timeout_ms = INFINITE;
};

struct SpawnResult {
  DWORD error = ERROR_SUCCESS;  // Win32 error when the program could not start
  int pid = -1;
  int exit_code = -1;           // when waited for and it ended
};

// Starts `program` with `arguments` (a Windows command-line tail).
LUMI_PLATFORM_API SpawnResult SpawnProgram(const std::string& program, const std::string& arguments,
                                           const SpawnOptions& options = {});

}  // namespace lumi

// ShellExecute with the "open" verb on a program: a result above 32 means
// started, as on Windows (2 file not found, 5 access denied).
LUMI_PLATFORM_API INT_PTR ShellExecuteA(void* window, const char* verb, const char* file, const char* parameters,
                                        const char* directory, INT show);
LUMI_PLATFORM_API INT_PTR ShellExecuteW(void* window, const char16_t* verb, const char16_t* file,
                                        const char16_t* parameters, const char16_t* directory, INT show);
constexpr INT SW_HIDE = 0;
constexpr INT SW_SHOWNORMAL = 1;
constexpr INT SW_SHOW = 5;
