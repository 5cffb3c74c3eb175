/*
 * Switches a stored clip's single parameter block when its type changes, and expands the clip into
 * a full record that is reset first.
 */
#include "timeline/plm_stored_clip.h"

#include <new>

#include "types/text.h"

void CPLMStoredClip::Reset(int32_t new_type) {
  // Taken before the rules run, so that the comparison below sees the type the record had.
  const int32_t old_type = type;
  PLMClipRecordRules::Reset(*this, new_type);
  if (new_type == old_type) return;
  switch (new_type) {
    case PLM_CLIP_PRIMARY_AUDIOVIDEO: new (&primary) PLMPrimaryParams(); break;
    case PLM_CLIP_SUBSTITUTE_AUDIOVIDEO: MakeFreshMediaBlock(&substitute_av); break;
    case PLM_CLIP_SUBSTITUTE_AUDIO: MakeFreshMediaBlock(&substitute_audio); break;
    case PLM_CLIP_BACKGROUND_AUDIO: MakeFreshMediaBlock(&background_audio); break;
    default: break;
  }
}

void CPLMStoredClip::CopyTo(CPLMClipInfo* out) const {
  out->Reset(PLM_CLIP_NONE);
  PLMClipRecordRules::Copy(*out, *this, true);
}

void CPLMStoredClip::SetName(std::u16string_view text) { lumi::CopyToField(name, kPLMClipNameChars, text); }
