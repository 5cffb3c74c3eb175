// The disc cover module's list file reader: the bytes as a list file, read
// whole as the start reads it, and checked against the text rule.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "PyJacketon/sdk_files.h"
#include "support/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = lumi::fuzz::PutFile("genre_list.txt", data, size);
  std::string text;
  if (!jacketon::ReadListFile(path, &text)) abort();
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // Everything before the first NUL, as one C string for the SDK.
  if (text != jacketon::ListTextOf(bytes) || bytes.substr(0, text.size()) != text ||
      text.find('\0') != std::string::npos || (text.size() < size && data[text.size()] != 0))
    abort();
  return 0;
}
