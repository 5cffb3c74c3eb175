/*
 * Checks how the pixel memory pool keeps freed large blocks mapped and hands them out again. Apart
 * from the decoder test, the tests build their own pool with a 1 MiB threshold and a bound on the
 * kept bytes, then compare addresses and RetainedBytes after a sequence of allocations and frees.
 * RetainedBytes counts only blocks waiting for reuse, so it falls when one is handed out and rises
 * when one is freed. The last test goes through the shared pool of the real decoder instead.
 */
#include "imaging/pixel_memory_pool.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "imaging/imaging.h"
#include "picture_fixtures.h"

using Gdiplus::PixelMemoryPool;

namespace {

constexpr size_t kMiB = size_t{1} << 20;

bool Holds(const void* block, size_t size, unsigned char value) {
  const auto* bytes = static_cast<const unsigned char*>(block);
  for (size_t i = 0; i < size; ++i)
    if (bytes[i] != value) return false;
  return true;
}

TEST(PixelMemoryPoolTest, FreedLargeBlocksComeBackSmallestFitFirstAndSmallOnesAreNotKept) {
  PixelMemoryPool pool(1 * kMiB, 16 * kMiB);
  void* two = pool.Allocate(2 * kMiB);
  void* four = pool.Allocate(4 * kMiB);
  ASSERT_NE(two, nullptr);
  ASSERT_NE(four, nullptr);
  std::memset(two, 1, 2 * kMiB);
  // The larger block is freed first, so handing out the oldest block instead of the smallest fit
  // would return `four` below.
  pool.Free(four);
  pool.Free(two);
  EXPECT_EQ(pool.RetainedBytes(), 6 * kMiB);

  // 1.5 MiB fits both kept blocks: the smaller one serves it.
  void* again = pool.Allocate(3 * kMiB / 2);
  EXPECT_EQ(again, two);
  // A block leaves the pool whole: the 1.5 MiB request takes all 2 MiB off the count, 6 - 2 = 4.
  EXPECT_EQ(pool.RetainedBytes(), 4 * kMiB);
  void* larger = pool.Allocate(3 * kMiB);
  EXPECT_EQ(larger, four);
  EXPECT_EQ(pool.RetainedBytes(), 0u);

  // Small blocks are the C library's (a sanitizer build checks the free).
  void* small = pool.Allocate(100);
  ASSERT_NE(small, nullptr);
  pool.Free(small);
  EXPECT_EQ(pool.RetainedBytes(), 0u);
  // Blocks return at their full size, not the size last asked for: 2 + 4 = 6 MiB. Freeing null
  // adds nothing.
  pool.Free(again);
  pool.Free(larger);
  pool.Free(nullptr);
  EXPECT_EQ(pool.RetainedBytes(), 6 * kMiB);
}

TEST(PixelMemoryPoolTest, KeptBytesStayWithinTheBoundOldestGoingFirst) {
  PixelMemoryPool pool(1 * kMiB, 5 * kMiB);
  void* a = pool.Allocate(2 * kMiB);
  void* b = pool.Allocate(2 * kMiB);
  void* c = pool.Allocate(2 * kMiB);
  pool.Free(a);
  pool.Free(b);
  pool.Free(c);  // 6 MiB freed: `a`, the oldest, is unmapped
  EXPECT_EQ(pool.RetainedBytes(), 4 * kMiB);
  void* reused = pool.Allocate(2 * kMiB);
  // The two kept blocks are equally large, so either may serve the request.
  EXPECT_TRUE(reused == b || reused == c);
  EXPECT_EQ(pool.RetainedBytes(), 2 * kMiB);
  pool.Free(reused);

  // A block above the bound is never kept.
  void* huge = pool.Allocate(6 * kMiB);
  ASSERT_NE(huge, nullptr);
  std::memset(huge, 7, 6 * kMiB);
  pool.Free(huge);
  // The 6 MiB block exceeds the 5 MiB bound by itself and must not push out the two blocks already
  // kept.
  EXPECT_EQ(pool.RetainedBytes(), 4 * kMiB);
}

TEST(PixelMemoryPoolTest, ReallocationKeepsTheContentsAndTheBlockWhileItFits) {
  PixelMemoryPool pool(1 * kMiB, 16 * kMiB);
  void* block = pool.Reallocate(nullptr, 2 * kMiB);
  ASSERT_NE(block, nullptr);
  std::memset(block, 3, 2 * kMiB);
  // A slightly smaller size stays in place, and the block still counts as 2 MiB when it is given
  // up below.
  EXPECT_EQ(pool.Reallocate(block, 2 * kMiB - 10), block);

  void* grown = pool.Reallocate(block, 3 * kMiB);
  ASSERT_NE(grown, nullptr);
  EXPECT_NE(grown, block);
  // Only the first 2 MiB are compared, because the grown part has no defined contents.
  EXPECT_TRUE(Holds(grown, 2 * kMiB, 3));
  EXPECT_EQ(pool.RetainedBytes(), 2 * kMiB);  // the old block is kept

  // Reallocating to size 0 acts as a free, so the 3 MiB block joins the 2 MiB one.
  EXPECT_EQ(pool.Reallocate(grown, 0), nullptr);
  EXPECT_EQ(pool.RetainedBytes(), 5 * kMiB);

  // A block of the C library grows through it, into the pool's size range.
  void* foreign = std::malloc(1000);
  ASSERT_NE(foreign, nullptr);
  std::memset(foreign, 9, 1000);
  void* moved = pool.Reallocate(foreign, 2 * kMiB);
  ASSERT_NE(moved, nullptr);
  EXPECT_TRUE(Holds(moved, 1000, 9));
  pool.Free(moved);
  EXPECT_EQ(pool.RetainedBytes(), 5 * kMiB);
}

TEST(PixelMemoryPoolTest, ClosingUnmapsWhatWasKeptAndWhateverIsFreedLater) {
  PixelMemoryPool pool(1 * kMiB, 16 * kMiB);
  void* kept = pool.Allocate(2 * kMiB);
  void* live = pool.Allocate(2 * kMiB);
  pool.Free(kept);
  EXPECT_EQ(pool.RetainedBytes(), 2 * kMiB);
  pool.Close();
  EXPECT_EQ(pool.RetainedBytes(), 0u);
  std::memset(live, 1, 2 * kMiB);  // still the caller's
  pool.Free(live);
  EXPECT_EQ(pool.RetainedBytes(), 0u);
}

TEST(PixelMemoryPoolTest, ThreadsNeverShareABlock) {
  // More threads than the pool tracks at once: the rest go to the C library.
  constexpr int kThreads = 20;
  constexpr int kRounds = 20;
  PixelMemoryPool pool(1 * kMiB, 32 * kMiB);
  // One counter per thread, so the threads need no lock to record failures.
  std::vector<int> failures(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&pool, &failures, t] {
      for (int round = 0; round < kRounds; ++round) {
        // Sizes cycle through 1, 2 and 3 MiB, shifted by thread, so threads compete for the same
        // kept blocks.
        const size_t size = (1 + (t + round) % 3) * kMiB;
        void* block = pool.Reallocate(nullptr, size);
        if (block == nullptr) {
          ++failures[t];
          continue;
        }
        // Each thread writes its own value, 1 to 20. If two threads held the same block, the check
        // after the yield could find the other's value.
        std::memset(block, t + 1, size);
        std::this_thread::yield();
        if (!Holds(block, size, static_cast<unsigned char>(t + 1))) ++failures[t];
        pool.Free(block);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
  EXPECT_LE(pool.RetainedBytes(), 32 * kMiB);
}

TEST(PixelMemoryPoolTest, TheDecodersPixelCacheIsKeptForTheNextPicture) {
  constexpr int kWidth = 1200;
  constexpr int kHeight = 1000;
  const std::string png =
      lumi::test::MakePng(kWidth, kHeight, lumi::test::Paint(kWidth, kHeight, [](int x, int y) {
                            return lumi::test::Rgba{static_cast<uint8_t>(x), static_cast<uint8_t>(y), 0, 255};
                          }),
                          false);
  // The bitmap dies at the end of each call, which gives its memory back before RetainedBytes is
  // read. A failed ASSERT leaves only this lambda, not the test.
  const auto decode = [&png] {
    std::unique_ptr<Gdiplus::Bitmap> bitmap = Gdiplus::Bitmap::FromMemory(png.data(), png.size());
    ASSERT_NE(bitmap, nullptr);
    const uint8_t* pixels = bitmap->Pixels();
    ASSERT_NE(pixels, nullptr);
    // Pixels are 4 bytes with blue first, so red is at offset 2. The colours wrap at 256: x = 1199
    // is stored as 175 and y = 999 as 231.
    const size_t last = (size_t{kHeight - 1} * kWidth + (kWidth - 1)) * 4;
    EXPECT_EQ(pixels[last + 2], static_cast<uint8_t>(kWidth - 1));  // red of the last pixel
    EXPECT_EQ(pixels[last + 1], static_cast<uint8_t>(kHeight - 1));
  };
  decode();
  // At least the 16-bit pixels of the picture stay mapped ...
  const size_t kept = PixelMemoryPool::Decoder().RetainedBytes();
  // 1200 x 1000 pixels at 8 bytes each make 9,600,000 bytes.
  EXPECT_GE(kept, size_t{kWidth} * kHeight * 8);
  // ... and the same picture again maps nothing new.
  decode();
  EXPECT_EQ(PixelMemoryPool::Decoder().RetainedBytes(), kept);
}

}  // namespace
