// The MSVC C runtime's 15-bit generator (rand/srand), one per instance, for
// stored formats that depend on its exact sequence:
//   state = state * 214013 + 2531011;  value = (state >> 16) & 0x7FFF
// The default seed is 1, as in the C runtime.
#pragma once

#include <cstdint>

#include "types/wintypes.h"

namespace lumi {

class LUMI_PLATFORM_API MsvcRand {
 public:
  static constexpr int kMax = 0x7FFF;  // RAND_MAX
  explicit MsvcRand(uint32_t seed = 1) : state_(seed) {}
  void Seed(uint32_t seed) { state_ = seed; }
  int Next() {
    state_ = state_ * 214013u + 2531011u;
    return static_cast<int>((state_ >> 16) & 0x7FFF);
  }

 private:
  uint32_t state_;
};

// Seed seam: code that seeds from the time (srand(time(0))) asks here, so a
// test can fix the seed. Returns the override when one is set (the
// LUMIDISC_RAND_SEED environment variable or SetRandSeedOverride), else
// `fallback`.
LUMI_PLATFORM_API uint32_t RandSeed(uint32_t fallback);
LUMI_PLATFORM_API void SetRandSeedOverride(bool enabled, uint32_t seed = 0);

}  // namespace lumi
