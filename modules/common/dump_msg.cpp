/*
 * Sends formatted messages to the debugger output when a registry switch is on. DumpMsgInit sets
 * the flag that every message function tests; the variadic forms pass their arguments to the
 * va_list forms, which do the work.
 */
#include "common/dump_msg.h"

#include <atomic>
#include <mutex>

#include "debug/debug_output.h"
#include "registry/registry.h"
#include "types/hresult.h"
#include "types/format.h"

namespace {

// Off until DumpMsgInit has run, so earlier messages are dropped.
std::atomic<bool> g_dump_enabled{false};
std::once_flag g_dump_once;

}  // namespace

void DumpMsgInit() {
  std::call_once(g_dump_once, [] {
    HKEY key = nullptr;
    // Returning here still completes the call_once: a missing key leaves output off and is not
    // looked up again.
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Ardentis\\Media\\DVD", 0, KEY_READ, &key) != ERROR_SUCCESS) {
      return;
    }
    DWORD value = 0;
    DWORD size = sizeof(value);
    // A value that does not fit the word leaves it zeroed: switch off.
    if (RegQueryValueExA(key, "DumpMsg", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS) {
      value = 0;
    }
    RegCloseKey(key);
    g_dump_enabled.store(value != 0);
  });
}

void DumpMsgWV(const char16_t* format, va_list args) {
  // Tested before any formatting, so a switched-off message costs little more than an atomic load.
  if (!g_dump_enabled.load(std::memory_order_relaxed) || !format) return;
  char16_t buffer[lumi::kDumpMsgMaxChars + 1] = {};
  lumi::FormatToBufferWV(buffer, sizeof(buffer) / sizeof(buffer[0]), format, args);
  OutputDebugStringW(buffer);
  OutputDebugStringW(u"\n");
}

void DumpMsgAV(const char* format, va_list args) {
  if (!g_dump_enabled.load(std::memory_order_relaxed) || !format) return;
  char buffer[lumi::kDumpMsgMaxChars + 1] = {};
  lumi::FormatToBufferAV(buffer, sizeof(buffer), format, args);
  OutputDebugStringA(buffer);
  OutputDebugStringA("\n");
}

void DumpMsgW(const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  DumpMsgWV(format, args);
  va_end(args);
}

void DumpMsgA(const char* format, ...) {
  va_list args;
  va_start(args, format);
  DumpMsgAV(format, args);
  va_end(args);
}

namespace lumi {
bool DumpMsgEnabled() { return g_dump_enabled.load(); }
}  // namespace lumi
