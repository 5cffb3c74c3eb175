// Overlay entries of a prepared template clip, and the hit test the engine
// asks of the overlay manager.
#pragma once

#include <cstdint>
#include <vector>

#include "timeline/plm_timecode.h"

class IPLMTemplateHost;

enum PLMOverlayKind : int32_t {
  PLM_OVERLAY_TEXT = 1,
  PLM_OVERLAY_PIP = 17,
  PLM_OVERLAY_PICTURE = 256,
};

struct PLMOverlayEntry {
  int32_t handle = 0;
  int32_t z_order = 0;
  int32_t kind = 0;
  int64_t associated_clip_id = 0;
  PLMTimecode start_offset = 0;
  PLMTimecode stop_offset = 0;
};

using PLMOverlayList = std::vector<PLMOverlayEntry>;

#pragma pack(push, 4)

// A picture-in-picture key frame as the client gives it, in canvas pixels.
struct PLMKeyframe {
  int32_t key;  // the template host's, passed through
  int32_t centre_x;
  int32_t centre_y;
  int32_t width;
  int32_t height;
  int32_t rotation;  // degrees
  uint8_t flag;
  uint8_t pad[3];
  float extra[4];  // pixels: x, y, x, y
};

// A text key frame as the client gives it.
struct PLMTextKeyframe {
  int32_t key;  // the template host's, passed through
  char text[260];
  int32_t value;
};

#pragma pack(pop)

static_assert(sizeof(PLMKeyframe) == 44, "key frame layout");
static_assert(sizeof(PLMTextKeyframe) == 268, "text key frame layout");

// Counts the overlays of one template clip under a canvas point whose kind
// shares a bit with the mask.
class IPLMOverlayHitTest {
 public:
  virtual int32_t CountOverlaysAt(IPLMTemplateHost* host, PLMOverlayList* entries, int32_t x, int32_t y,
                                  int32_t kind_mask) = 0;

 protected:
  ~IPLMOverlayHitTest() = default;
};
