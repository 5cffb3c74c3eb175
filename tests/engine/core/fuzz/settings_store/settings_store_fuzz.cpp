// The settings store's file: header, scrambled body, records and entries.
#include <cstdint>

#include "core/mass_store.h"
#include "support/fuzz_input.h"

// A file that Load refuses ends the run. After a good load each value is read both ways with
// results ignored, and the fixed seed keeps runs repeatable.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = lumi::fuzz::PutFile("settings.dat", data, size);
  MassStore store(MassStoreKeys::Defaults(), 1);
  if (FAILED(store.Load(path))) return 0;
  for (int32_t i = 0; i < store.Count(); ++i) {
    GUID id;
    if (FAILED(store.GuidAt(i, &id))) continue;
    char buffer[4096];
    int32_t got = 0;
    store.GetData(&id, buffer, sizeof buffer, &got);
    char16_t text[512];
    store.GetString(&id, text, 512);
  }
  // Builds the file image again from whatever was loaded.
  store.Image();
  return 0;
}
