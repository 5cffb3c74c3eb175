// Starting programs (ShellExecute / CreateProcess) with posix_spawn.
//
// A Windows command line is split into arguments by the Windows rules
// (CommandLineToArgvW: whitespace separates, double quotes group, 2n
// backslashes before a quote give n backslashes and a quote toggles, 2n+1
// give n backslashes and a literal quote, "" inside quotes gives a literal
// quote and ends the quoted part). Every token follows these rules; the
// split is of an argument tail, so the first token is not special.
// Program paths go through ToNativePath and the module-name rule (".exe"
// dropped when the file without it exists); a bare name is looked for along
// $PATH. Started programs inherit no descriptors but the standard ones, an
// empty signal mask and default signal handling. A program not waited for
// is reaped in the background.
#pragma once

#include <string>
#include <vector>

#include "types/hresult.h"
#include "types/wintypes.h"
#include "window/window.h"  // the SW_ show commands

namespace lumi {

LUMI_PLATFORM_API std::vector<std::string> SplitWindowsCommandLine(const std::string& command_line);
LUMI_PLATFORM_API std::string QuoteWindowsArgument(const std::string& argument);

struct SpawnOptions {
  std::string working_directory;  // empty: the caller's
  bool hidden = true;             // no window; kept for the callers' intent
  bool wait = false;
  DWORD wait_timeout_ms = INFINITE;
  // Starts the program in a session of its own (setsid), away from the
  // caller's terminal: a terminal's SIGHUP or SIGINT meant for the caller
  // never reaches it (a resident agent takes them for a session end).
  bool new_session = false;
};

struct SpawnResult {
  // Win32 error when the program could not start: ERROR_FILE_NOT_FOUND,
  // ERROR_PATH_NOT_FOUND (no such folder or unmapped drive),
  // ERROR_ACCESS_DENIED, 193 (not a program), 267 (bad working folder);
  // WAIT_TIMEOUT when it started but outlived the wait.
  DWORD error = ERROR_SUCCESS;
  int pid = -1;
  int exit_code = -1;  // when waited for and it ended; 128 + signal when killed
};

// Starts `program` with `arguments` (a Windows command-line tail). The wait
// time-out is measured on real time.
LUMI_PLATFORM_API SpawnResult SpawnProgram(const std::string& program, const std::string& arguments,
                                           const SpawnOptions& options = {});

}  // namespace lumi

// ShellExecute with the "open" verb on a program: a result above 32 means
// started, as on Windows (2 file not found, 5 access denied). Every program
// starts in a session of its own (SpawnOptions::new_session).
LUMI_PLATFORM_API INT_PTR ShellExecuteA(void* window, const char* verb, const char* file, const char* parameters,
                                        const char* directory, INT show);
LUMI_PLATFORM_API INT_PTR ShellExecuteW(void* window, const char16_t* verb, const char16_t* file,
                                        const char16_t* parameters, const char16_t* directory, INT show);
