// The picture-in-picture key-frame file of the stand-in, an XML form of
// its own:
//
//   <PiPKeyframes>
//     <Keyframe key="0" x="360" y="240" rotation="0"/>
//     <Keyframe key="1000" x="540" y="240" rotation="15"/>
//   </PiPKeyframes>
//
// key: an integer in the template host's unit (thousandths of the item's
// time range); x, y: the centre in canvas pixels; rotation: degrees
// (optional, 0). Anything else (another root or element, a missing or
// malformed number) does not read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zur {

struct PiPKeyframe {
  int32_t key = 0;
  double x = 0;
  double y = 0;
  double rotation = 0;
};

// Reads a key-frame file held in memory; false when it does not read.
bool ReadPiPKeyframes(const void* data, size_t size, std::vector<PiPKeyframe>* out);

}  // namespace zur
