/*
 * Sends formatted lines to the debugger output behind a registry switch. DumpMsgInit has to run
 * first, since the flag starts false; text beyond 1023 characters is cut.
 */
#include "debug_log.h"

#include <cstdarg>
#include <cstdio>

#include "debug/debug_output.h"
#include "registry/registry.h"

namespace lumi::instavo {
namespace {
bool g_dump_enabled = false;
}

void DumpMsgInit() {
  DWORD value = 0;
  g_dump_enabled = RegReadDword(HKEY_LOCAL_MACHINE, "Software\\Ardentis\\Media\\DVD", "DumpMsg", value) && value != 0;
}

void DumpMsgA(const char* format, ...) {
  if (!g_dump_enabled) return;
  char buffer[1024] = {};
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  OutputDebugStringA(buffer);
  OutputDebugStringA("\n");
}

}  // namespace lumi::instavo
