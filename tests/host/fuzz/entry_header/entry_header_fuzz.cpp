// The entry file up to the interpreter: unscrambled, then its header
// checked against the interpreter's magic number (Python 3.11's here).
#include <cstdint>
#include <vector>

#include "host/entry_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr uint32_t kMagic = 3495 | (uint32_t{'\r'} << 16) | (uint32_t{'\n'} << 24);
  std::vector<uint8_t> bytes(data, data + size);
  lumi::host::Unscramble(bytes.data(), bytes.size());
  lumi::host::HasEntryHeader(bytes.data(), bytes.size(), kMagic);
  return 0;
}
