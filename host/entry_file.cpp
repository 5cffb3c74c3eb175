#include "host/entry_file.h"

namespace lumi::host {

void Unscramble(uint8_t* bytes, size_t size) {
  uint8_t previous = kEntryXorSeed;
  for (size_t i = 0; i < size; ++i) {
    bytes[i] ^= previous;
    previous = bytes[i];
  }
}

void Scramble(uint8_t* bytes, size_t size) {
  uint8_t previous = kEntryXorSeed;
  for (size_t i = 0; i < size; ++i) {
    const uint8_t plain = bytes[i];
    bytes[i] ^= previous;
    previous = plain;
  }
}

}  // namespace lumi::host
