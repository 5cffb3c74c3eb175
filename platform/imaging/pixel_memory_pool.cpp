#include "imaging/pixel_memory_pool.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace Gdiplus {

namespace {

// Pixel caches of pictures above about a megapixel; smaller blocks stay
// with the C library.
constexpr size_t kPooledBytes = size_t{4} << 20;
// A 24-megapixel photo fitted to the screen: its pixel cache (240 MB), the
// scaling pass (65 MB) and the fitted picture's caches (2 x 17.5 MB), with
// room for somewhat larger photos.
constexpr size_t kRetainedBytes = size_t{384} << 20;

size_t PageRounded(size_t size) {
  static const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  return (size + page - 1) / page * page;
}

}  // namespace

PixelMemoryPool::PixelMemoryPool(size_t pooledBytes, size_t retainedBytes)
    : pooledBytes_(std::max<size_t>(pooledBytes, 1)), retainedCap_(retainedBytes) {}

PixelMemoryPool::~PixelMemoryPool() {
  Close();
  // Blocks still handed out belong to nobody once the pool is gone.
  for (LiveSlot& slot : live_) {
    void* base = slot.base.exchange(nullptr);
    if (base) munmap(base, slot.capacity.load());
  }
}

PixelMemoryPool::LiveSlot* PixelMemoryPool::FindLive(void* block) {
  for (LiveSlot& slot : live_)
    if (slot.base.load(std::memory_order_acquire) == block) return &slot;
  return nullptr;
}

// A kept block that holds `size` (the smallest such), or a new mapping.
void* PixelMemoryPool::MapBlock(size_t size) {
  const size_t capacity = PageRounded(size);
  if (capacity < size) return nullptr;
  Block block;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto best = retained_.end();
    for (auto it = retained_.begin(); it != retained_.end(); ++it)
      if (it->capacity >= capacity && (best == retained_.end() || it->capacity < best->capacity)) best = it;
    if (best != retained_.end()) {
      block = *best;
      retainedBytes_ -= block.capacity;
      retained_.erase(best);
    }
  }
  if (!block.base) {
    void* base = mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) return nullptr;
    block = {base, capacity};
  }
  for (LiveSlot& slot : live_) {
    void* expected = nullptr;
    if (slot.base.load(std::memory_order_relaxed) == nullptr &&
        slot.base.compare_exchange_strong(expected, block.base, std::memory_order_acq_rel)) {
      slot.capacity.store(block.capacity, std::memory_order_release);
      return block.base;
    }
  }
  // Every slot taken: the block goes back, and the C library serves.
  Retain(block);
  return std::malloc(size);
}

void* PixelMemoryPool::Allocate(size_t size) {
  if (size < pooledBytes_) return std::malloc(size);
  return MapBlock(size);
}

void* PixelMemoryPool::Reallocate(void* block, size_t size) {
  if (block == nullptr) return Allocate(size);
  LiveSlot* slot = FindLive(block);
  if (slot == nullptr) return std::realloc(block, size);
  if (size == 0) {
    Free(block);
    return nullptr;
  }
  const size_t capacity = slot->capacity.load(std::memory_order_acquire);
  if (size <= capacity) return block;
  void* moved = Allocate(size);
  if (moved == nullptr) return nullptr;  // the old block stays, as with realloc
  std::memcpy(moved, block, capacity);
  Free(block);
  return moved;
}

void PixelMemoryPool::Free(void* block) {
  if (block == nullptr) return;
  LiveSlot* slot = FindLive(block);
  if (slot == nullptr) {
    std::free(block);
    return;
  }
  const Block freed{block, slot->capacity.load(std::memory_order_acquire)};
  slot->base.store(nullptr, std::memory_order_release);
  Retain(freed);
}

void PixelMemoryPool::Retain(Block block) {
  std::vector<Block> unmapped;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_ || block.capacity > retainedCap_) {
      unmapped.push_back(block);
    } else {
      retained_.push_back(block);
      retainedBytes_ += block.capacity;
      while (retainedBytes_ > retainedCap_) {
        unmapped.push_back(retained_.front());
        retainedBytes_ -= retained_.front().capacity;
        retained_.erase(retained_.begin());
      }
    }
  }
  for (const Block& gone : unmapped) munmap(gone.base, gone.capacity);
}

size_t PixelMemoryPool::RetainedBytes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return retainedBytes_;
}

void PixelMemoryPool::Close() {
  std::vector<Block> unmapped;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    unmapped.swap(retained_);
    retainedBytes_ = 0;
  }
  for (const Block& gone : unmapped) munmap(gone.base, gone.capacity);
}

namespace {

// Closes the decoder's pool when the library unloads (or the process exits).
struct DecoderPoolCloser {
  std::atomic<PixelMemoryPool*> pool{nullptr};
  ~DecoderPoolCloser() {
    if (PixelMemoryPool* open = pool.load()) open->Close();
  }
};
DecoderPoolCloser g_decoderPoolCloser;

}  // namespace

PixelMemoryPool& PixelMemoryPool::Decoder() {
  // Never destroyed: pictures freed by other objects' destructors during
  // exit still find it.
  static PixelMemoryPool* const pool = [] {
    auto* created = new PixelMemoryPool(kPooledBytes, kRetainedBytes);
    g_decoderPoolCloser.pool.store(created);
    return created;
  }();
  return *pool;
}

}  // namespace Gdiplus
