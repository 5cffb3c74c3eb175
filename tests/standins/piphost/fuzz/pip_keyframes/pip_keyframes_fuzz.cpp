// The picture-in-picture stand-in's key-frame file reader.
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "pip_keyframes.h"

// Feeds arbitrary bytes to the key-frame reader: input may be refused, but any accepted frame must
// have finite x, y and rotation, or the run aborts.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<zur::PiPKeyframe> frames;
  if (!zur::ReadPiPKeyframes(data, size, &frames)) return 0;
  for (const zur::PiPKeyframe& f : frames) {
    if (!std::isfinite(f.x) || !std::isfinite(f.y) || !std::isfinite(f.rotation)) std::abort();
  }
  return 0;
}
