/*
 * Builds, copies and converts clip records. The reset and copy rules live in PLMClipRecordRules,
 * to which the record's own methods forward, so that another record with the same field names can
 * share them. ToParams and FromParams carry a clip to and from the exchanged block, and the type
 * decides which media block goes along.
 */
#include "timeline/plm_clip_info.h"

#include <algorithm>
#include <cstring>

#include "types/text.h"

CPLMClipInfo::CPLMClipInfo()
    : substitute_av(FreshMediaBlock<PLMSubstituteAVParams>()),
      substitute_audio(FreshMediaBlock<PLMSubstituteAudioParams>()),
      background_audio(FreshMediaBlock<PLMBackgroundAudioParams>()) {}

// The default constructor must run first: Copy fills just the block of the clip's type, and the
// others keep their fresh values.
CPLMClipInfo::CPLMClipInfo(const CPLMClipInfo& other) : CPLMClipInfo() { PLMClipRecordRules::Copy(*this, other, false); }

CPLMClipInfo& CPLMClipInfo::operator=(const CPLMClipInfo& other) {
  // Without this test Reset would wipe the name, user data and stream selection before Copy read
  // them from the same object.
  if (this == &other) return *this;
  // Reset uses the old type to decide whether to empty the script, so it must run before Copy
  // overwrites the type.
  Reset(PLM_CLIP_NONE);
  PLMClipRecordRules::Copy(*this, other, true);
  return *this;
}

CPLMClipInfo::~CPLMClipInfo() = default;

void CPLMClipInfo::Reset(int32_t new_type) { PLMClipRecordRules::Reset(*this, new_type); }

bool CPLMClipInfo::SetUserData(const char16_t* text, int32_t count) {
  return PLMClipRecordRules::SetUserData(&user_data_, text, count);
}

std::u16string CPLMClipInfo::UserDataText() const { return PLMClipRecordRules::UserDataText(user_data_); }

// The count includes the terminator: with count 4, "abcdef" is kept as "abc" and a zero. A null
// text gives count zeros. The buffer is filled aside and swapped in last, so text may point into
// the old one.
bool PLMClipRecordRules::SetUserData(std::vector<char16_t>* user_data, const char16_t* text, int32_t count) {
  if (count < 0) return false;
  std::vector<char16_t> buffer(static_cast<size_t>(count), u'\0');
  if (count > 0 && text) {
    const size_t length = std::min(lumi::WStrLen(text), static_cast<size_t>(count) - 1);
    std::copy(text, text + length, buffer.begin());
  }
  user_data->swap(buffer);
  return true;
}

std::u16string PLMClipRecordRules::UserDataText(const std::vector<char16_t>& user_data) {
  if (user_data.empty()) return {};
  const auto end = std::find(user_data.begin(), user_data.end(), u'\0');
  return std::u16string(user_data.begin(), end);
}

void CPLMClipInfo::SetName(std::u16string_view text) { lumi::CopyToField(name, kPLMClipNameChars, text); }

PLMClipParams CPLMClipInfo::ToParams(const CPLMClipInfo& clip) {
  PLMClipParams params;
  // Zeroed as a whole, so what the clip's type does not fill reads as zero.
  std::memset(&params, 0, sizeof params);
  params.clip_id = clip.clip_id;
  params.type = clip.type;
  std::memcpy(params.name, clip.name, sizeof params.name);
  params.load_start = clip.load_start;
  params.start = clip.start;
  params.stop = clip.stop;
  switch (clip.type) {
    case PLM_CLIP_PRIMARY_AUDIOVIDEO: params.primary = clip.primary; break;
    case PLM_CLIP_SUBSTITUTE_AUDIOVIDEO: params.substitute_av = clip.substitute_av; break;
    case PLM_CLIP_SUBSTITUTE_AUDIO: params.substitute_audio = clip.substitute_audio; break;
    case PLM_CLIP_BACKGROUND_AUDIO: params.background_audio = clip.background_audio; break;
    default: break;
  }
  return params;
}

// The id in the parameters is not taken: the new clip has clip_id 0. An unknown type is kept as
// given, with the media blocks left fresh.
CPLMClipInfo CPLMClipInfo::FromParams(const PLMClipParams& params) {
  CPLMClipInfo clip;
  clip.type = params.type;
  std::memcpy(clip.name, params.name, sizeof clip.name);
  clip.name[kPLMClipNameChars - 1] = u'\0';
  clip.load_start = params.load_start;
  clip.start = params.start;
  clip.stop = params.stop;
  // Fixed text fields from the client may lack their terminator.
  auto terminate = [](char16_t* field) { field[kPLMPathChars - 1] = u'\0'; };
  switch (params.type) {
    case PLM_CLIP_PRIMARY_AUDIOVIDEO: clip.primary = params.primary; break;
    case PLM_CLIP_SUBSTITUTE_AUDIOVIDEO:
      clip.substitute_av = params.substitute_av;
      terminate(clip.substitute_av.src);
      break;
    case PLM_CLIP_SUBSTITUTE_AUDIO:
      clip.substitute_audio = params.substitute_audio;
      terminate(clip.substitute_audio.src);
      break;
    case PLM_CLIP_BACKGROUND_AUDIO:
      clip.background_audio = params.background_audio;
      terminate(clip.background_audio.src);
      break;
    default: break;
  }
  return clip;
}
