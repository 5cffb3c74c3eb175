// The MSVC-compatible generator and the seed seam.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "rand/msvc_rand.h"

namespace {

std::vector<int> Draw(lumi::MsvcRand& rand, int n) {
  std::vector<int> values;
  for (int i = 0; i < n; ++i) values.push_back(rand.Next());
  return values;
}

TEST(MsvcRandTest, FollowsTheCRuntimeSequence) {
  // The C runtime's rand() without srand (seed 1).
  lumi::MsvcRand rand;
  EXPECT_EQ(Draw(rand, 5), (std::vector<int>{41, 18467, 6334, 26500, 19169}));
  // Seed 0, by hand: 2531011 >> 16 = 38; 2531011 * 214014 mod 2^32 =
  // 505908858, >> 16 = 7719.
  rand.Seed(0);
  EXPECT_EQ(Draw(rand, 2), (std::vector<int>{38, 7719}));
  // Seed 2^31: the state differs from seed 0's only in bit 31, which the
  // 15-bit mask drops.
  lumi::MsvcRand high(0x80000000u);
  EXPECT_EQ(Draw(high, 2), (std::vector<int>{38, 7719}));
}

TEST(RandSeedTest, OverrideThenEnvironmentThenFallback) {
  unsetenv("LUMIDISC_RAND_SEED");
  EXPECT_EQ(lumi::RandSeed(1234), 1234u);
  struct Case {
    const char* text;
    uint32_t expected;
  } cases[] = {
      {"42", 42},        {"0x10", 16},       {"4294967295", 0xFFFFFFFFu}, {"4294967296", 1234},
      {"-1", 1234},      {"12abc", 1234},    {"", 1234},                  {" 5", 1234},
  };
  for (const auto& c : cases) {
    setenv("LUMIDISC_RAND_SEED", c.text, 1);
    EXPECT_EQ(lumi::RandSeed(1234), c.expected) << '"' << c.text << '"';
  }
  setenv("LUMIDISC_RAND_SEED", "42", 1);
  lumi::SetRandSeedOverride(true, 7);
  EXPECT_EQ(lumi::RandSeed(1234), 7u);
  lumi::SetRandSeedOverride(false);
  EXPECT_EQ(lumi::RandSeed(1234), 42u);
  unsetenv("LUMIDISC_RAND_SEED");
}

}  // namespace
