// The seed seam for time-seeded generators.
#include <cerrno>
#include <cstdlib>
#include <mutex>

#include "rand/msvc_rand.h"

namespace lumi {
namespace {

std::mutex g_mu;
bool g_override = false;
uint32_t g_seed = 0;

// LUMIDISC_RAND_SEED: a decimal (or 0x-prefixed hex) 32-bit value. Anything
// else is ignored, so a typo never yields a seed nobody asked for.
bool EnvironmentSeed(uint32_t& seed) {
  const char* text = std::getenv("LUMIDISC_RAND_SEED");
  if (!text || !*text || *text == '-' || *text == '+' || *text == ' ') return false;
  errno = 0;
  char* end = nullptr;
  const unsigned long long value = std::strtoull(text, &end, 0);
  if (errno != 0 || *end != '\0' || value > 0xFFFFFFFFull) return false;
  seed = static_cast<uint32_t>(value);
  return true;
}

}  // namespace

uint32_t RandSeed(uint32_t fallback) {
  {
    std::lock_guard<std::mutex> lock(g_mu);
    if (g_override) return g_seed;
  }
  uint32_t seed = 0;
  return EnvironmentSeed(seed) ? seed : fallback;
}

void SetRandSeedOverride(bool enabled, uint32_t seed) {
  std::lock_guard<std::mutex> lock(g_mu);
  g_override = enabled;
  g_seed = seed;
}

}  // namespace lumi
