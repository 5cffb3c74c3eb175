// The tool's debug output: printf-style lines to the debugger output, only
// when HKLM "Software\Ardentis\Media\DVD" DumpMsg is non-zero (read once).
#pragma once

namespace lumi::instavo {

void DumpMsgInit();
void DumpMsgA(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace lumi::instavo
