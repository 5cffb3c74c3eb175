// .reg text import: parsed whole, then applied to the registry.
#include <cstdint>
#include <string>

#include "registry/registry.h"
#include "support/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  lumi::fuzz::ScratchFolder();
  std::string error;
  lumi::RegImportText(std::string(reinterpret_cast<const char*>(data), size), error);
  return 0;
}
