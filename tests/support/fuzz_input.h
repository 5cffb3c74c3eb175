// What a fuzz harness needs to hand its bytes to a reader of files: a
// private state root and a scratch folder of its own (made once per
// process), and the bytes written as a file there.
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <fstream>
#include <string>

namespace lumi::fuzz {

inline const std::string& ScratchFolder() {
  static const std::string folder = [] {
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/lumifuzz.XXXXXX";
    if (!mkdtemp(pattern.data())) abort();
    if (!getenv("LUMIDISC_ROOT")) setenv("LUMIDISC_ROOT", pattern.c_str(), 1);
    return pattern;
  }();
  return folder;
}

inline std::string PutFile(const std::string& name, const uint8_t* data, size_t size) {
  const std::string path = ScratchFolder() + "/" + name;
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data),
                                                                 static_cast<std::streamsize>(size));
  return path;
}

}  // namespace lumi::fuzz
