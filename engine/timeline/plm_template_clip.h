// CPLMTemplateClip: the live form of a prepared overlay clip (TYPE 5 to 7).
// It makes a template host from the template host library on a 720 x 480
// canvas, loads the clip's SCRIPT and registers the host's items as
// overlays: picture items as picture-in-picture overlays (kind 17), text
// items as text overlays (kind 1), with handles from the player's overlay
// manager. Without a library, an export or a host it has no host and no
// entries. The host is released through the library's release export.
#pragma once

#include <cstdint>
#include <string>

#include "timeline/plm_overlay.h"
#include "timeline/plm_template_host.h"
#include "timeline/plm_timecode.h"

class CPLMOverlayManager;

class CPLMTemplateClip {
 public:
  // `library` may be null (no template host library); `handles` gives the
  // new overlays their handles.
  CPLMTemplateClip(const PLMTemplateLibrary* library, CPLMOverlayManager* handles, int32_t type, int32_t track,
                   int64_t clip_id, int32_t z_index, PLMTimecode start, PLMTimecode stop, const std::u16string& script,
                   int32_t aspect_x, int32_t aspect_y);
  virtual ~CPLMTemplateClip();
  CPLMTemplateClip(const CPLMTemplateClip&) = delete;
  CPLMTemplateClip& operator=(const CPLMTemplateClip&) = delete;

  IPLMTemplateHost* Host() const { return host_; }
  PLMOverlayList* Entries() { return &entries_; }
  int32_t Type() const { return type_; }
  int32_t Track() const { return track_; }
  int32_t ZIndex() const { return z_index_; }
  int64_t ClipId() const { return clip_id_; }
  PLMTimecode Start() const { return start_; }
  PLMTimecode Stop() const { return stop_; }
  // The player refreshes the cached times and order after an edit.
  void SetTimes(PLMTimecode start, PLMTimecode stop) {
    start_ = start;
    stop_ = stop;
  }
  void SetZIndex(int32_t z_index) { z_index_ = z_index; }

 private:
  IPLMTemplateHost* host_ = nullptr;
  PLMOverlayList entries_;
  int32_t type_;
  int32_t track_;
  int32_t z_index_;
  int64_t clip_id_;
  PLMTimecode start_;
  PLMTimecode stop_;
  PLMTemplateLibrary library_;
};
