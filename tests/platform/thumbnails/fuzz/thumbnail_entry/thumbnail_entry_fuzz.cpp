// The thumbnail store's entry check: the texts of a stored PNG.
#include <cstdint>

#include "thumbnails/thumbnails.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  lumi::thumbnails::ThumbnailEntry entry;
  lumi::thumbnails::ReadThumbnailEntry(data, size, &entry);
  return 0;
}
