/*
 * Turns a template script into overlay entries, one for each picture or text item that a template
 * host reports. The constructor obtains the host, sets its canvas, loads the script and then lists
 * the items; the destructor hands the host back through the same library's function table.
 */
#include "timeline/plm_template_clip.h"

#include "timeline/plm_overlay_manager.h"

CPLMTemplateClip::CPLMTemplateClip(const PLMTemplateLibrary* library, CPLMOverlayManager* handles, int32_t type,
                                   int32_t track, int64_t clip_id, int32_t z_index, PLMTimecode start,
                                   PLMTimecode stop, const std::u16string& script, int32_t aspect_x, int32_t aspect_y)
    : type_(type),
      track_(track),
      z_index_(z_index),
      clip_id_(clip_id),
      start_(start),
      stop_(stop),
      library_(library ? *library : PLMTemplateLibrary{}) {
  // Without a host the clip still stands, with its type, times and ids set but no entries.
  if (!library_.get_template_host) return;
  host_ = library_.get_template_host(0);
  if (!host_) return;

  PLMCanvas canvas = {};
  host_->GetCanvas(&canvas);
  canvas.values[0] = 720;
  canvas.values[1] = 480;
  canvas.values[2] = 0;
  canvas.values[3] = aspect_x;
  canvas.values[4] = aspect_y;
  canvas.values[5] = 1;
  canvas.values[8] = 0;  // the seventh and eighth stay as the host reported them
  host_->SetCanvas(&canvas);
  host_->LoadScript(script.c_str(), 0);

  const int32_t count = host_->GetItemCount();
  for (int32_t i = 0; i < count; ++i) {
    int32_t item_type = 0;
    void* item = nullptr;
    int32_t kind = 0;
    host_->GetItem(i, &item_type, &item);
    if (item_type == PLM_ITEM_PICTURE) {
      kind = PLM_OVERLAY_PIP;
    } else {
      // Asked once more, as the host may answer a text item only now.
      item_type = 0;
      host_->GetItem(i, &item_type, &item);
      if (item_type == PLM_ITEM_TEXT) kind = PLM_OVERLAY_TEXT;
    }
    if (kind == 0) continue;
    PLMOverlayEntry entry;
    entry.handle = handles ? handles->NewHandle() : 0;
    // The item's own index, so skipped items leave gaps: picture, other, text gives 0 and 2.
    entry.z_order = i;
    entry.kind = kind;
    entries_.push_back(entry);
  }
}

CPLMTemplateClip::~CPLMTemplateClip() {
  if (host_ && library_.release_template_host) library_.release_template_host(host_);
  host_ = nullptr;
}
