// What the title and picture-in-picture library doubles share: each call
// is appended as one line to the file $PLM_DOUBLE_LOG (so the log outlives
// the library, which the player loads and frees per call), and
// $PLM_DOUBLE_MODE picks a behaviour.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace plm_double {

inline void Log(const std::string& line) {
  const char* path = std::getenv("PLM_DOUBLE_LOG");
  if (!path) return;
  if (FILE* f = std::fopen(path, "a")) {
    std::fprintf(f, "%s\n", line.c_str());
    std::fclose(f);
  }
}

inline bool Mode(const char* mode) {
  const char* value = std::getenv("PLM_DOUBLE_MODE");
  return value && std::strstr(value, mode);
}

}  // namespace plm_double

#define PLM_DOUBLE_LIFETIME(name)                                                     \
  __attribute__((constructor)) static void DoubleLoaded() { plm_double::Log("load " name); } \
  __attribute__((destructor)) static void DoubleFreed() { plm_double::Log("free " name); }
