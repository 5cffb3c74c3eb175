// CPLMClipInfo: one clip of a timeline project (one TIMELINEUNIT of the
// file), with the copy rules the model relies on and the conversions to
// and from the exchanged parameter block.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "timeline/plm_overlay.h"
#include "timeline/plm_records.h"

class IPLMTemplateHost;

class CPLMClipInfo {
 public:
  CPLMClipInfo();
  // Copies what the clip's type uses (the block of its type, SCRIPT for
  // overlay clips), USERDATA, the live pointers and the stream selection.
  CPLMClipInfo(const CPLMClipInfo& other);
  // As the copy, after Reset(0); an overlay clip's SCRIPT only when not
  // empty, the live pointers only for overlay clips.
  CPLMClipInfo& operator=(const CPLMClipInfo& other);
  // Whole-record moves, used when the model shifts its vectors.
  CPLMClipInfo(CPLMClipInfo&& other) noexcept = default;
  CPLMClipInfo& operator=(CPLMClipInfo&& other) noexcept = default;
  virtual ~CPLMClipInfo();

  // Frees USERDATA, empties SCRIPT of an overlay clip, sets the type and
  // clears the live pointers, the id, ZINDEX (-1), NAME and the stream
  // selection. Times and parameter blocks stay.
  void Reset(int32_t type);

  // USERDATA: a buffer of `count` characters holding the text cut to
  // count - 1. A count of 0 removes it; a negative count is refused.
  bool SetUserData(const char16_t* text, int32_t count);
  void ClearUserData() { user_data_.clear(); }
  bool HasUserData() const { return !user_data_.empty(); }
  int32_t UserDataSize() const { return static_cast<int32_t>(user_data_.size()); }
  // The text up to its terminator (empty without USERDATA).
  std::u16string UserDataText() const;
  const char16_t* UserDataBuffer() const { return user_data_.empty() ? nullptr : user_data_.data(); }

  void SetName(std::u16string_view name);
  std::u16string Name() const { return name; }

  static PLMClipParams ToParams(const CPLMClipInfo& clip);
  static CPLMClipInfo FromParams(const PLMClipParams& params);

  int64_t clip_id = 0;
  int32_t z_index = -1;
  int32_t type = PLM_CLIP_NONE;
  char16_t name[kPLMClipNameChars] = {};
  PLMTimecode load_start = 0;
  PLMTimecode start = 0;
  PLMTimecode stop = 0;
  PLMTimecode start_offset = 0;
  PLMTimecode stop_offset = 0;
  IPLMTemplateHost* template_host = nullptr;  // not owned
  PLMOverlayList* overlay_list = nullptr;     // not owned
  PLMPrimaryParams primary = {};
  PLMSubstituteAVParams substitute_av = {};
  PLMSubstituteAudioParams substitute_audio = {};
  PLMBackgroundAudioParams background_audio = {};
  std::u16string script;
  int32_t audio_stream = 0;
  int32_t sp_stream = 0;
  int32_t sp_enable = 0;
  int32_t angle = 0;
  int32_t audio_lcid = 0;
  int32_t sp_lcid = 0;

 private:
  void CopyFrom(const CPLMClipInfo& other, bool assigning);
  void ClearStreamSelection();

  std::vector<char16_t> user_data_;  // USERDATASIZE characters, or empty
};
