// CPLMStoredClip: the model's own copy of a clip record. It keeps what a
// CPLMClipInfo keeps, under the same names, except that of the four
// parameter blocks it holds only the one of its clip's type: a record copied
// in keeps nothing else, and a record copied out gets the rest as a fresh
// record holds them. A quarter of the memory of a full record per clip.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "timeline/plm_clip_info.h"

class CPLMStoredClip {
 public:
  // A fresh record: type 0, ZINDEX -1, all times 0, no block.
  CPLMStoredClip() : primary() {}
  // Copies `record` by its copy construction's rules.
  explicit CPLMStoredClip(const CPLMClipInfo& record) : primary() { PLMClipRecordRules::Copy(*this, record, false); }
  // Writes `record` back by its assignment's rules.
  CPLMStoredClip& operator=(const CPLMClipInfo& record) {
    Reset(PLM_CLIP_NONE);
    PLMClipRecordRules::Copy(*this, record, true);
    return *this;
  }

  // As CPLMClipInfo::Reset; a new type starts with its block as a fresh
  // record holds it (the model never changes a kept clip's type, so only a
  // record being filled does this).
  void Reset(int32_t new_type);
  // Into `out` by the record's assignment's rules, as if this were a full record.
  void CopyTo(CPLMClipInfo* out) const;

  void SetName(std::u16string_view text);
  bool SetUserData(const char16_t* text, int32_t count) {
    return PLMClipRecordRules::SetUserData(&user_data_, text, count);
  }
  int32_t UserDataSize() const { return static_cast<int32_t>(user_data_.size()); }
  std::u16string UserDataText() const { return PLMClipRecordRules::UserDataText(user_data_); }
  const char16_t* UserDataBuffer() const { return user_data_.empty() ? nullptr : user_data_.data(); }

  int64_t clip_id = 0;
  int32_t z_index = -1;
  int32_t type = PLM_CLIP_NONE;  // changed only through Reset
  char16_t name[kPLMClipNameChars] = {};
  PLMTimecode load_start = 0;
  PLMTimecode start = 0;
  PLMTimecode stop = 0;
  PLMTimecode start_offset = 0;
  PLMTimecode stop_offset = 0;
  IPLMTemplateHost* template_host = nullptr;  // not owned
  PLMOverlayList* overlay_list = nullptr;     // not owned
  // Only the member of the clip's type is in use (types 1 to 4).
  union {
    PLMPrimaryParams primary;
    PLMSubstituteAVParams substitute_av;
    PLMSubstituteAudioParams substitute_audio;
    PLMBackgroundAudioParams background_audio;
  };
  std::u16string script;
  int32_t audio_stream = 0;
  int32_t sp_stream = 0;
  int32_t sp_enable = 0;
  int32_t angle = 0;
  int32_t audio_lcid = 0;
  int32_t sp_lcid = 0;

 private:
  friend struct PLMClipRecordRules;

  std::vector<char16_t> user_data_;  // USERDATASIZE characters, or empty
};
