// The overlay an editing operation works on: its entry and the host's item
// for it, as a picture item or a text item as the host reports its type.
// Internal to the overlay manager's sources.
#pragma once

#include "timeline/plm_overlay_manager.h"

struct CPLMOverlayManager::Target {
  PLMOverlayEntry* entry = nullptr;
  IPLMPictureItem* picture = nullptr;  // when the host reports a picture item
  IPLMTextItem* text = nullptr;        // when the host reports a text item

  bool IsPictureKind() const { return entry->kind == PLM_OVERLAY_PIP || entry->kind == PLM_OVERLAY_PICTURE; }
  bool IsTextKind() const { return entry->kind == PLM_OVERLAY_TEXT; }
};

// Resolves the overlay of `handle` into a Target named `t`, or answers the
// failure (no selection, an unknown handle, no host item).
#define PLM_OVERLAY_TARGET(handle, t)          \
  Target t;                                    \
  {                                            \
    const HRESULT got = Resolve((handle), &t); \
    if (FAILED(got)) return got;               \
  }

// The same for the text slots: a text overlay with a text item, else E_FAIL.
#define PLM_TEXT_TARGET(handle, t) \
  PLM_OVERLAY_TARGET(handle, t)    \
  if (!t.IsTextKind() || !t.text) return E_FAIL;
