#include "timeline/plm_clip_info.h"

#include <algorithm>
#include <cstring>

#include "types/text.h"

CPLMClipInfo::CPLMClipInfo() {
  substitute_av.volume = 1.0;
  substitute_audio.volume = 1.0;
  background_audio.volume = 1.0;
}

CPLMClipInfo::CPLMClipInfo(const CPLMClipInfo& other) : CPLMClipInfo() { CopyFrom(other, false); }

CPLMClipInfo& CPLMClipInfo::operator=(const CPLMClipInfo& other) {
  if (this == &other) return *this;
  Reset(PLM_CLIP_NONE);
  CopyFrom(other, true);
  return *this;
}

CPLMClipInfo::~CPLMClipInfo() = default;

void CPLMClipInfo::CopyFrom(const CPLMClipInfo& other, bool assigning) {
  std::memcpy(name, other.name, sizeof name);
  type = other.type;
  load_start = other.load_start;
  start = other.start;
  stop = other.stop;
  start_offset = other.start_offset;
  stop_offset = other.stop_offset;
  clip_id = other.clip_id;
  z_index = other.z_index;
  user_data_ = other.user_data_;
  switch (type) {
    case PLM_CLIP_PRIMARY_AUDIOVIDEO: primary = other.primary; break;
    case PLM_CLIP_SUBSTITUTE_AUDIOVIDEO: substitute_av = other.substitute_av; break;
    case PLM_CLIP_SUBSTITUTE_AUDIO: substitute_audio = other.substitute_audio; break;
    case PLM_CLIP_BACKGROUND_AUDIO: background_audio = other.background_audio; break;
    default:
      if (IsOverlayClipType(type) && (!assigning || !other.script.empty())) script = other.script;
      break;
  }
  if (!assigning || IsOverlayClipType(type)) {
    template_host = other.template_host;
    overlay_list = other.overlay_list;
  }
  audio_stream = other.audio_stream;
  sp_stream = other.sp_stream;
  sp_enable = other.sp_enable;
  angle = other.angle;
  audio_lcid = other.audio_lcid;
  sp_lcid = other.sp_lcid;
}

void CPLMClipInfo::ClearStreamSelection() {
  audio_stream = sp_stream = sp_enable = angle = audio_lcid = sp_lcid = 0;
}

void CPLMClipInfo::Reset(int32_t new_type) {
  user_data_.clear();
  if (IsOverlayClipType(type)) script.clear();
  type = new_type;
  template_host = nullptr;
  overlay_list = nullptr;
  clip_id = 0;
  z_index = -1;
  std::fill(std::begin(name), std::end(name), u'\0');
  ClearStreamSelection();
}

bool CPLMClipInfo::SetUserData(const char16_t* text, int32_t count) {
  if (count < 0) return false;
  std::vector<char16_t> buffer(static_cast<size_t>(count), u'\0');
  if (count > 0 && text) {
    const size_t length = std::min(lumi::WStrLen(text), static_cast<size_t>(count) - 1);
    std::copy(text, text + length, buffer.begin());
  }
  user_data_.swap(buffer);
  return true;
}

std::u16string CPLMClipInfo::UserDataText() const {
  if (user_data_.empty()) return {};
  const auto end = std::find(user_data_.begin(), user_data_.end(), u'\0');
  return std::u16string(user_data_.begin(), end);
}

void CPLMClipInfo::SetName(std::u16string_view text) { lumi::CopyToField(name, kPLMClipNameChars, text); }

PLMClipParams CPLMClipInfo::ToParams(const CPLMClipInfo& clip) {
  PLMClipParams params;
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
