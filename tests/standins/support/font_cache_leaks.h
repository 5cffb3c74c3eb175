// Fontconfig and Pango keep process-wide font caches (matched patterns,
// the default font map's font sets) that they never free. The leak check
// of programs that lay out text with Pango passes over those allocations
// only: stacks that allocate inside fontconfig or Pango's fontconfig
// backend. Include once in the program's main file.
#pragma once

extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n"
         "leak:libpangoft2-1.0.so\n";
}
