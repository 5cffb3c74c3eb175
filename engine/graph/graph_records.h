// Records of graph construction that carry pointers. Each pointer-carrying
// word that a 32-bit layout held in 32 bits is pointer-sized here
// (uintptr_t); records without pointers keep their designed layout.
// Widened fields:
//   SurfaceAllocatorSet  - all three words (allocator, notify, user id)
//   PresenterPair        - both words
//   NavigatorPointerBlock- the single word (the caller's pointer): requests
//                          33 and 55, size 8
//   DriveRequestBlock    - request 1's block: 16 bytes, size 16
//   ReaderPropertyBlock  - AddUnifiedDecoder property 27: the reader pointer, 8 bytes
#pragma once

#include <cstdint>

// The client's VMR7 or VMR9 surface-allocator set.
struct SurfaceAllocatorSet {
  uintptr_t words[3] = {};
};
static_assert(sizeof(SurfaceAllocatorSet) == 3 * sizeof(void*), "three pointer-sized words");

// The two words of the run-time EVR presenter.
struct PresenterPair {
  uintptr_t words[2] = {};
};
static_assert(sizeof(PresenterPair) == 2 * sizeof(void*), "two pointer-sized words");

// First block of requests 33 and 55: the caller's pointer.
struct NavigatorPointerBlock {
  uintptr_t pointer = 0;
};
static_assert(sizeof(NavigatorPointerBlock) == 8, "requests 33 and 55 send 8 bytes");

// Request 1's block.
struct DriveRequestBlock {
  uint8_t bytes[16] = {};
};
static_assert(sizeof(DriveRequestBlock) == 16, "request 1 sends 16 bytes");

// AddUnifiedDecoder's property 27: the settings reader pointer, widened
// from 4 to 8 bytes.
struct ReaderPropertyBlock {
  uintptr_t reader = 0;
};
static_assert(sizeof(ReaderPropertyBlock) == 8, "property 27 sends 8 bytes");
