// The decoder's large blocks (pixel caches and scaling passes) kept mapped
// between pictures (not part of the service's promise).
//
// A photo of a few tens of megapixels needs a few hundred megabytes of
// pixel cache. The C library maps every block that large afresh and unmaps
// it on free, so each decode faulted in and cleared every page again (on a
// virtual machine that hands freed memory back to its host, a second fault
// on the host as well), which cost more than the decode itself. The pool
// keeps freed large blocks for the next picture, up to a bound, and unmaps
// them when the library unloads. (Marking kept blocks lazily free for the
// kernel, MADV_FREE, made the next decode three times slower on such a
// machine, so kept blocks stay plainly mapped.)
#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>
#include <vector>

#include "imaging/imaging.h"

namespace Gdiplus {

class LUMI_IMAGING_API PixelMemoryPool {
 public:
  // Blocks of at least `pooledBytes` come from the pool; at most
  // `retainedBytes` of freed blocks stay mapped, the most recently freed
  // first.
  PixelMemoryPool(size_t pooledBytes, size_t retainedBytes);
  ~PixelMemoryPool();
  PixelMemoryPool(const PixelMemoryPool&) = delete;
  PixelMemoryPool& operator=(const PixelMemoryPool&) = delete;

  // malloc, realloc and free for blocks of any size and of any origin: a
  // block the pool did not hand out goes to the C library, so the pool can
  // take over an allocator that has already handed out blocks.
  void* Allocate(size_t size);
  void* Reallocate(void* block, size_t size);
  void Free(void* block);

  // Bytes of freed blocks kept mapped.
  size_t RetainedBytes() const;
  // Unmaps every kept block; blocks freed afterwards are unmapped at once.
  void Close();

  // The process's pool, the decoder's allocator from its start on. It
  // outlives every picture freed while the process exits; the library's
  // unload closes it.
  static PixelMemoryPool& Decoder();

 private:
  struct Block {
    void* base = nullptr;
    size_t capacity = 0;
  };
  // A block handed out: `base` is published last, so a thread looking for
  // its own block never sees another's half-written slot.
  struct LiveSlot {
    std::atomic<void*> base{nullptr};
    std::atomic<size_t> capacity{0};
  };
  static constexpr size_t kLiveSlots = 16;

  LiveSlot* FindLive(void* block);
  void* MapBlock(size_t size);
  void Retain(Block block);

  const size_t pooledBytes_;
  const size_t retainedCap_;
  LiveSlot live_[kLiveSlots];
  mutable std::mutex mutex_;
  std::vector<Block> retained_;  // oldest first
  size_t retainedBytes_ = 0;
  bool closed_ = false;
};

}  // namespace Gdiplus
