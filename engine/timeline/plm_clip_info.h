// CPLMClipInfo: one clip of a timeline project (one TIMELINEUNIT of the
// file), with the copy rules the model relies on and the conversions to
// and from the exchanged parameter block.
#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <new>
#include <string>
#include <vector>

#include "timeline/plm_overlay.h"
#include "timeline/plm_records.h"

class IPLMTemplateHost;
struct PLMClipRecordRules;

// Makes `*block` a media block as a fresh record holds it: zero, with the
// gain 1.0. Written where the block lies, so that a record's block is not
// made aside and copied in.
template <typename Block>
void MakeFreshMediaBlock(Block* block) {
  new (block) Block();
  block->volume = 1.0;
}

template <typename Block>
Block FreshMediaBlock() {
  Block block;
  MakeFreshMediaBlock(&block);
  return block;
}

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
  friend struct PLMClipRecordRules;

  std::vector<char16_t> user_data_;  // USERDATASIZE characters, or empty
};

// The reset and copy rules of a clip record, for CPLMClipInfo and for the
// model's compact copy of it (CPLMStoredClip), whose fields are named alike.
// Only the block of the record's type is read or written.
struct PLMClipRecordRules {
  template <typename Record>
  static void Reset(Record& record, int32_t new_type) {
    record.user_data_.clear();
    if (IsOverlayClipType(record.type)) record.script.clear();
    record.type = new_type;
    record.template_host = nullptr;
    record.overlay_list = nullptr;
    record.clip_id = 0;
    record.z_index = -1;
    std::fill(std::begin(record.name), std::end(record.name), u'\0');
    record.audio_stream = record.sp_stream = record.sp_enable = 0;
    record.angle = record.audio_lcid = record.sp_lcid = 0;
  }

  // As a copy construction; `assigning` applies the assignment's rules
  // (after the target's Reset(0)).
  template <typename To, typename From>
  static void Copy(To& to, const From& from, bool assigning) {
    std::copy(std::begin(from.name), std::end(from.name), std::begin(to.name));
    to.type = from.type;
    to.load_start = from.load_start;
    to.start = from.start;
    to.stop = from.stop;
    to.start_offset = from.start_offset;
    to.stop_offset = from.stop_offset;
    to.clip_id = from.clip_id;
    to.z_index = from.z_index;
    to.user_data_ = from.user_data_;
    switch (to.type) {
      case PLM_CLIP_PRIMARY_AUDIOVIDEO: to.primary = from.primary; break;
      case PLM_CLIP_SUBSTITUTE_AUDIOVIDEO: to.substitute_av = from.substitute_av; break;
      case PLM_CLIP_SUBSTITUTE_AUDIO: to.substitute_audio = from.substitute_audio; break;
      case PLM_CLIP_BACKGROUND_AUDIO: to.background_audio = from.background_audio; break;
      default:
        if (IsOverlayClipType(to.type) && (!assigning || !from.script.empty())) to.script = from.script;
        break;
    }
    if (!assigning || IsOverlayClipType(to.type)) {
      to.template_host = from.template_host;
      to.overlay_list = from.overlay_list;
    }
    to.audio_stream = from.audio_stream;
    to.sp_stream = from.sp_stream;
    to.sp_enable = from.sp_enable;
    to.angle = from.angle;
    to.audio_lcid = from.audio_lcid;
    to.sp_lcid = from.sp_lcid;
  }

  // USERDATA of `count` characters holding `text` cut to count - 1; false
  // for a negative count.
  static bool SetUserData(std::vector<char16_t>* user_data, const char16_t* text, int32_t count);
  // The text up to its terminator.
  static std::u16string UserDataText(const std::vector<char16_t>& user_data);
};
