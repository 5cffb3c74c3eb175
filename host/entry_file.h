// The scrambling of the entry file "Presentation/version.kc" and of
// VyStdOut.bytecodeInvert: a chained XOR. The first byte is XORed with the
// starting constant, each later byte with the unscrambled byte before it.
// After unscrambling the file holds an 8-byte header (the interpreter's
// magic number, then four zero bytes) and the marshalled code object.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/entry_seed.h"  // kEntryXorSeed, shared with the packing tool

namespace lumi::host {

constexpr size_t kEntryHeaderBytes = 8;

void Unscramble(uint8_t* bytes, size_t size);
void Scramble(uint8_t* bytes, size_t size);

// True when unscrambled entry bytes start with the header of the
// interpreter whose magic number is `magic` (little-endian, then four zero
// bytes): the marshalled code follows at kEntryHeaderBytes. Another
// version's code object would not load, or would load wrongly.
bool HasEntryHeader(const uint8_t* bytes, size_t size, uint32_t magic);

}  // namespace lumi::host
