// Debug output of a module: printf-style messages to the debugger output,
// switched by the DWORD `DumpMsg` under HKLM Software\Ardentis\Media\DVD.
//
// Each deliverable compiles its own copy, so the switch exists once per
// module. It is read once, at load (module_statics.cpp), and never changes
// afterwards. A message is cut to 1023 characters and followed by a
// separate "\n".
#pragma once

#include <cstdarg>
#include <cstddef>

// Reads the switch; runs once per module (later calls do nothing).
void DumpMsgInit();
// Formats with the Windows conventions (types/format.h): in DumpMsgW %s is
// UTF-16 text, in DumpMsgA 8-bit text.
void DumpMsgW(const char16_t* format, ...);
void DumpMsgA(const char* format, ...);
void DumpMsgWV(const char16_t* format, va_list args);
void DumpMsgAV(const char* format, va_list args);

namespace lumi {
// Whether this module's debug output is on.
bool DumpMsgEnabled();
// Longest message, in characters; the buffer holds one more for the NUL.
constexpr size_t kDumpMsgMaxChars = 1023;
}  // namespace lumi
