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

// Counts the overlays of one template clip under a canvas point whose kind
// shares a bit with the mask.
class IPLMOverlayHitTest {
 public:
  virtual int32_t CountOverlaysAt(IPLMTemplateHost* host, PLMOverlayList* entries, int32_t x, int32_t y,
                                  int32_t kind_mask) = 0;

 protected:
  ~IPLMOverlayHitTest() = default;
};
