// TraceLog: a module's second log channel.
//
// Switched by the DWORD bit mask `trace` under HKLM Software\Mirelon\tessel
// (1: debugger output, 2: the trace file), read once at load. The file is
// named by the string `dumpfile` under HKLM SoftWare\Mirelon\Tessel and is
// opened for appending at load; `dumpfileformat` chooses the line form:
//   1      "<counter>\t<seconds>\t<text>" with no line end
//   other  "<YYYY-mm-dd HH:MM:SS>\t<text>\r\n"
// A line is written in the width of the call: TraceA writes 8-bit (UTF-8)
// bytes, TraceW UTF-16LE units. Each deliverable has its own mask, object
// and file handle.
#pragma once

#include <cstdio>
#include <mutex>
#include <string>

#include "types/wintypes.h"

// Formats at most 1023 characters and sends them where the mask says. The
// formatted text is written as it stands (never formatted again).
void TraceW(const char16_t* format, ...);
void TraceA(const char* format, ...);

class TraceLog {
 public:
  // With mask bit 2 set: reads the file name and line form and opens the
  // file (a failure leaves no file open).
  explicit TraceLog(DWORD mask);
  ~TraceLog();
  TraceLog(const TraceLog&) = delete;
  TraceLog& operator=(const TraceLog&) = delete;

  // Writes one entry under the trace lock and flushes it; nothing when no
  // file is open.
  void WriteLine(const char* text);
  void WriteLine(const char16_t* text);

  bool FileOpen() const { return file_ != nullptr; }
  DWORD LineFormat() const { return line_format_; }
  const std::u16string& Path() const { return path_; }

 private:
  void Write(const void* data, size_t bytes);

  std::mutex lock_;
  FILE* file_ = nullptr;
  DWORD line_format_ = 0;
  int line_counter_ = 0;
  std::u16string path_;
};

namespace lumi {

constexpr DWORD kTraceToDebugger = 1;
constexpr DWORD kTraceToFile = 2;
constexpr size_t kTraceMaxChars = 1023;

// Reads the module's trace mask, then builds its TraceLog (once; load time).
void TraceLogInit();
// Closes the trace file (unload).
void TraceLogShutdown();
DWORD TraceMask();
// The module's TraceLog, or null before TraceLogInit.
TraceLog* ModuleTraceLog();

}  // namespace lumi
