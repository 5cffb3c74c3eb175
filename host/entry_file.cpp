/*
 * Applies and undoes a chained XOR in place, in which each byte's key is the plain byte before it,
 * and checks the header at the start of the plain bytes.
 */
#include "host/entry_file.h"

#include <cstring>

namespace lumi::host {

void Unscramble(uint8_t* bytes, size_t size) {
  uint8_t previous = kEntryXorSeed;
  for (size_t i = 0; i < size; ++i) {
    bytes[i] ^= previous;
    // Plain by now, so it keys the next byte.
    previous = bytes[i];
  }
}

void Scramble(uint8_t* bytes, size_t size) {
  uint8_t previous = kEntryXorSeed;
  for (size_t i = 0; i < size; ++i) {
    // Saved before the XOR overwrites it, as the next key.
    const uint8_t plain = bytes[i];
    bytes[i] ^= previous;
    previous = plain;
  }
}

bool HasEntryHeader(const uint8_t* bytes, size_t size, uint32_t magic) {
  const uint8_t expected[kEntryHeaderBytes] = {static_cast<uint8_t>(magic), static_cast<uint8_t>(magic >> 8),
                                               static_cast<uint8_t>(magic >> 16), static_cast<uint8_t>(magic >> 24),
                                               0, 0, 0, 0};
  return bytes && size >= kEntryHeaderBytes && std::memcmp(bytes, expected, kEntryHeaderBytes) == 0;
}

}  // namespace lumi::host
