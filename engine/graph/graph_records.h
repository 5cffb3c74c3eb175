// Records of graph construction that carry pointers. Each pointer-carrying
// word that a 32-bit layout held in 32 bits is pointer-sized here
// (uintptr_t); records without pointers keep their exact 32-bit layout.
// Widened fields:
//   SurfaceAllocatorSet  - all three words (allocator, notify, user id)
//   PresenterPair        - both words
//   NavigatorPointerBlock- the single word (the caller's pointer): requests
//                          33 and 55, size 8
//   DriveRequestBlock    - request 1's block: 16 bytes, size 16 (answer
//                          word's address)
//   PlayerRequestPair    - both words: the data of request-set codes 4 to 6
//                          and of HdNavCall
//   Request 18's value   - pointer-sized, size 8
//   ReaderPropertyBlock  - AddUnifiedDecoder property 27: the reader pointer, 8 bytes
//   NavigatorCallbackBlock - request 49: both words (the callback's address
//                          and the builder), size 16
#pragma once

#include <cstdint>

// The client's VMR7 or VMR9 surface-allocator set.
struct SurfaceAllocatorSet {
  uintptr_t words[3] = {};
};
static_assert(sizeof(SurfaceAllocatorSet) == 3 * sizeof(void*), "three pointer-sized words");

// A chapter start time: hours, minutes, seconds, frames.
struct ChapterTime {
  uint8_t hours = 0;
  uint8_t minutes = 0;
  uint8_t seconds = 0;
  uint8_t frames = 0;
};
static_assert(sizeof(ChapterTime) == 4, "one byte each");

// Command 152's records, in 8-byte slots:
//   type 1, DVD:        {rebuild flag, title, value (16-bit), index (1-based), output (4 bytes)}
//   type 1, type 50:    {data address, size}
//   type 1, type 51:    {input (8 bytes), output (4 bytes)}
//   type 2:             {path (BSTR), id (uint64 address), kind low, kind high}
//   type 3:             {data address, answer (16-byte block address)}
//   type 4:             {value, kinds, answer (uint64 address)}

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

// Request 1's block: flags, value, and the address of a zeroed answer word.
struct DriveRequestBlock {
  uint32_t flags = 0;
  uint32_t value = 0;
  uintptr_t answer = 0;
};
static_assert(sizeof(DriveRequestBlock) == 16, "request 1 sends 16 bytes");

// Two pointer-sized words a caller hands with request-set codes 4 to 6 and
// with HdNavCall (a pointer and a pointer or a count).
struct PlayerRequestPair {
  uintptr_t first = 0;
  uintptr_t second = 0;
};
static_assert(sizeof(PlayerRequestPair) == 2 * sizeof(void*), "two pointer-sized words");

// The record RendererCallback receives: {builder, a second word, value A,
// value B}, each in a pointer-sized slot.
struct RendererCallbackRecord {
  uintptr_t builder = 0;
  uintptr_t second = 0;
  uintptr_t valueA = 0;
  uintptr_t valueB = 0;
};
static_assert(sizeof(RendererCallbackRecord) == 4 * sizeof(void*), "four pointer-sized words");

// AddUnifiedDecoder's property 27: the settings reader pointer, widened
// from 4 to 8 bytes.
struct ReaderPropertyBlock {
  uintptr_t reader = 0;
};
static_assert(sizeof(ReaderPropertyBlock) == 8, "property 27 sends 8 bytes");

// Request 49's block: the navigator call-back and the context it is called
// with (the builder).
struct NavigatorCallbackBlock {
  uintptr_t callback = 0;
  uintptr_t context = 0;
};
static_assert(sizeof(NavigatorCallbackBlock) == 16, "request 49 sends 16 bytes");
