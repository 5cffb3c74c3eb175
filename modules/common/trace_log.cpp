/*
 * Formats trace messages and sends them to the debugger, a log file or both, as the bits of a
 * registry mask direct. TraceLogInit reads the mask and makes the one TraceLog, which opens its
 * file only when the file bit is set. TraceA and TraceW test the mask, format into a fixed buffer
 * and pass the text on; WriteLine adds a counter or time under the object's lock. TraceLogShutdown
 * turns tracing off and closes the file.
 */
#include "common/trace_log.h"

#include <atomic>
#include <cstdarg>
#include <ctime>
#include <utility>

#include "debug/debug_output.h"
#include "paths/paths.h"
#include "registry/registry.h"
#include "types/hresult.h"
#include "sync/clock.h"
#include "types/format.h"
#include "types/text.h"

namespace {

// Zero means no tracing, which holds before TraceLogInit and after TraceLogShutdown.
std::atomic<DWORD> g_trace_mask{0};
// A plain pointer: constant-initialised and never destroyed behind our back,
// whatever order the module's static objects go in.
TraceLog* g_trace_log = nullptr;
std::once_flag g_trace_once;

DWORD ReadTraceMask() {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Mirelon\\tessel", 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) {
    return 0;
  }
  DWORD mask = 0;
  DWORD size = sizeof(mask);
  if (RegQueryValueExA(key, "trace", nullptr, nullptr, reinterpret_cast<BYTE*>(&mask), &size) != ERROR_SUCCESS) {
    mask = 0;
  }
  RegCloseKey(key);
  return mask;
}

// "%Y-%m-%d %H:%M:%S" of the local time.
std::string LocalTimeText() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // The text takes 19 characters and a NUL, so 24 is enough.
  char text[24] = {};
  std::strftime(text, sizeof(text), "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

// Milliseconds to seconds: 12345 gives 12.345. The 32-bit count starts again from zero after about
// 49.7 days.
double TimerSeconds() { return static_cast<double>(static_cast<uint32_t>(timeGetTime())) * 0.001; }

}  // namespace

TraceLog::TraceLog(DWORD mask) {
  if (mask & lumi::kTraceToFile) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SoftWare\\Mirelon\\Tessel", 0, KEY_READ, &key) == ERROR_SUCCESS) {
      char16_t path[255] = {};  // 510 bytes
      // One unit less than the array is offered, so the last stays zero and the path is terminated
      // even if the stored value has no NUL: at most 254 characters.
      DWORD size = sizeof(path) - sizeof(char16_t);
      if (RegQueryValueExW(key, u"dumpfile", nullptr, nullptr, reinterpret_cast<BYTE*>(path), &size) ==
          ERROR_SUCCESS) {
        path_ = path;
      }
      DWORD format = 0;
      size = sizeof(format);
      if (RegQueryValueExW(key, u"dumpfileformat", nullptr, nullptr, reinterpret_cast<BYTE*>(&format), &size) ==
          ERROR_SUCCESS) {
        line_format_ = format;
      }
      RegCloseKey(key);
    }
    if (!path_.empty()) {
      const std::string native = lumi::ToNativePath(path_);
      // Appends in binary mode, so earlier logs are kept and "\r\n" is written unchanged; "e"
      // closes the file in programs started with exec.
      if (!native.empty()) file_ = std::fopen(native.c_str(), "abe");
    }
  }
}

TraceLog::~TraceLog() {
  if (file_) std::fclose(file_);
}

// Callers hold lock_ and have checked file_. The flush after each write hands the line to the
// system at once, so it is not lost in the buffer if the process crashes.
void TraceLog::Write(const void* data, size_t bytes) {
  std::fwrite(data, 1, bytes, file_);
  std::fflush(file_);
}

void TraceLog::WriteLine(const char* text) {
  std::lock_guard<std::mutex> hold(lock_);
  if (!file_) return;
  std::string line;
  // Format 1 gives counter, seconds and text, such as "3", "12.345000" and the message between
  // tabs, and leaves the line end to the message. Any other format gives local time and adds
  // "\r\n". Both overloads share the counter, and the lock keeps its numbers in file order.
  if (line_format_ == 1) {
    line = lumi::FormatA("%d\t%f\t%s", line_counter_, TimerSeconds(), text);
    ++line_counter_;
  } else {
    line = lumi::FormatA("%s\t%s\r\n", LocalTimeText().c_str(), text);
  }
  Write(line.data(), line.size());
}

void TraceLog::WriteLine(const char16_t* text) {
  std::lock_guard<std::mutex> hold(lock_);
  if (!file_) return;
  std::u16string line;
  if (line_format_ == 1) {
    line = lumi::FormatW(u"%d\t%f\t%s", line_counter_, TimerSeconds(), text);
    ++line_counter_;
  } else {
    line = lumi::FormatW(u"%s\t%s\r\n", lumi::Utf8ToUtf16(LocalTimeText()).c_str(), text);
  }
  // UTF-16LE units, as x86-64 holds them.
  Write(line.data(), line.size() * sizeof(char16_t));
}

void TraceW(const char16_t* format, ...) {
  const DWORD mask = g_trace_mask.load(std::memory_order_relaxed);
  if (!mask || !format) return;
  char16_t buffer[lumi::kTraceMaxChars + 1] = {};
  va_list args;
  va_start(args, format);
  lumi::FormatToBufferWV(buffer, lumi::kTraceMaxChars + 1, format, args);
  va_end(args);
  if (mask & lumi::kTraceToDebugger) OutputDebugStringW(buffer);
  // The pointer is tested too, since the mask is stored before the object exists.
  if ((mask & lumi::kTraceToFile) && g_trace_log) g_trace_log->WriteLine(buffer);
}

void TraceA(const char* format, ...) {
  const DWORD mask = g_trace_mask.load(std::memory_order_relaxed);
  if (!mask || !format) return;
  char buffer[lumi::kTraceMaxChars + 1] = {};
  va_list args;
  va_start(args, format);
  lumi::FormatToBufferAV(buffer, lumi::kTraceMaxChars + 1, format, args);
  va_end(args);
  if (mask & lumi::kTraceToDebugger) OutputDebugStringA(buffer);
  if ((mask & lumi::kTraceToFile) && g_trace_log) g_trace_log->WriteLine(buffer);
}

namespace lumi {

void TraceLogInit() {
  std::call_once(g_trace_once, [] {
    const DWORD mask = ReadTraceMask();
    g_trace_mask.store(mask);
    g_trace_log = new TraceLog(mask);
  });
}

void TraceLogShutdown() {
  // The mask is cleared first so that later trace calls return early. The exchange leaves a null
  // pointer, so a second shutdown deletes nothing; the once flag stays used, so TraceLogInit
  // cannot start tracing again.
  g_trace_mask.store(0);
  delete std::exchange(g_trace_log, nullptr);
}

DWORD TraceMask() { return g_trace_mask.load(); }

TraceLog* ModuleTraceLog() { return g_trace_log; }

}  // namespace lumi
