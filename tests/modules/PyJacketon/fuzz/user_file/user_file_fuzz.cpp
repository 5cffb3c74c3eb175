// The disc cover module's user file reader: the bytes as "user.txt", read
// as the start reads it, and checked against the line rule.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "PyJacketon/sdk_files.h"
#include "support/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = lumi::fuzz::PutFile("user.txt", data, size);
  std::string line;
  if (!jacketon::ReadUserFile(path, &line)) abort();
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // The line is the file's start, without a line end, NUL or anything past
  // the longest line.
  if (line != jacketon::UserLineOf(bytes) || line.size() > jacketon::kMaxUserLineChars ||
      bytes.substr(0, line.size()) != line || line.find_first_of(std::string_view("\0\n", 2)) != std::string::npos)
    abort();
  return 0;
}
