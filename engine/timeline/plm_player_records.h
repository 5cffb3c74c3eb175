// The records the timeline player keeps and hands to its worker and to the
// DVD navigator.
//
// Widened for 64-bit pointers (the 32-bit layout the navigator exchanges
// gives each pointer a 4-byte slot):
// - PLMSourceTime::context: the player pointer that request 39 registered,
//   pointer-sized; it takes the four bytes that followed it unread, so the
//   time stays at offset 8 and the record at 16 bytes.
// - Request 39 hands the callback and its context as 8-byte values (4 bytes
//   each in the 32-bit layout); request 33's drive root travels in the
//   graph layer's NavigatorPointerBlock.
#pragma once

#include <cstddef>
#include <cstdint>

#include "timeline/plm_timecode.h"
#include "types/guid.h"

// One CD/DVD drive whose disc answered an identifier.
struct PLMDiscEntry {
  GUID disc_guid;
  char16_t root[256];  // "D:\", terminated
};

// A request to the worker: {code, argument, 0}.
struct PLMWorkerRequest {
  int32_t code;
  int32_t argument;
  int32_t reserved;
};
enum PLMWorkerCode : int32_t { PLM_WORKER_STOP = 1, PLM_WORKER_PAUSE = 2, PLM_WORKER_RUN = 3 };

// One entry of a primary clip's play list, as the navigator takes it.
struct PLMSegment {
  PLMTimecode scene_start;
  PLMTimecode scene_stop;
  int32_t title;
};

// What the navigator hands the source-time callback.
struct PLMSourceTime {
  uintptr_t context;
  int64_t milliseconds;
};
using PLMSourceTimeCallback = int32_t (*)(PLMSourceTime* record);

static_assert(sizeof(PLMDiscEntry) == 528, "disc entry: GUID and 256 characters");
static_assert(sizeof(PLMWorkerRequest) == 12, "worker request: three int32");
static_assert(sizeof(PLMSegment) == 12, "segment: start, stop, title");
static_assert(sizeof(PLMSourceTime) == 16 && offsetof(PLMSourceTime, milliseconds) == 8,
              "source time: context, then the time at 8");
