// The display-adapter rule file hw.ini: each section the agent asks for,
// with the adapter ids taken from the input's first bytes.
#include <cstdint>
#include <cstring>

#include "hw_capability.h"
#include "support/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint32_t ids[2] = {0x10DE, 0x0640};
  if (size >= sizeof ids) {
    std::memcpy(ids, data, sizeof ids);
    data += sizeof ids;
    size -= sizeof ids;
  }
  const std::string path = lumi::fuzz::PutFile("hw.ini", data, size);
  for (const char* section : {"AllowDxva", "AllowRenderless", "AllowHDDxva", "AllowHDRenderless"}) ReadHwCapability(path, section, ids[0], ids[1]);
  return 0;
}
