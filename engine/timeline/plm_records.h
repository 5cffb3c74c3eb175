// The fixed records that the timeline player exchanges with its client,
// and the track and clip type tables. Layouts are exact (checked below);
// texts are UTF-16 fields cut to their length less one character.
#pragma once

#include <cstddef>
#include <cstdint>

#include "timeline/plm_timecode.h"
#include "types/guid.h"

// PLMTrackInfo::type carries these as a plain 32-bit integer, so renumbering one changes what an
// exchanged record means.
enum PLMTrackType : int32_t {
  PLM_TRACK_NONE = 0,
  PLM_TRACK_MASTER_AUDIOVIDEO = 1,
  PLM_TRACK_SUBSTITUTE_AUDIO = 2,
  PLM_TRACK_BACKGROUND_AUDIO = 3,
  PLM_TRACK_ZUR_TEMPLATE = 4,
};

// The order matters as well as the values: types 1 to 4 have a parameter block in PLMClipParams, 5
// to 7 are the overlays, and the two tests below rely on each group being contiguous.
enum PLMClipType : int32_t {
  PLM_CLIP_NONE = 0,
  PLM_CLIP_PRIMARY_AUDIOVIDEO = 1,
  PLM_CLIP_SUBSTITUTE_AUDIOVIDEO = 2,
  PLM_CLIP_SUBSTITUTE_AUDIO = 3,
  PLM_CLIP_BACKGROUND_AUDIO = 4,
  PLM_CLIP_ZUR_PICTURE = 5,
  PLM_CLIP_ZUR_TITLE = 6,
  PLM_CLIP_ZUR_TEMPLATE = 7,
};

// Takes the raw integer, since a record's type field may hold a number outside the enum: 5, 6 and
// 7 pass, while 0, 4 and 8 do not.
inline bool IsOverlayClipType(int32_t type) { return type >= PLM_CLIP_ZUR_PICTURE && type <= PLM_CLIP_ZUR_TEMPLATE; }
inline bool IsMediaClipType(int32_t type) { return type >= PLM_CLIP_PRIMARY_AUDIOVIDEO && type <= PLM_CLIP_BACKGROUND_AUDIO; }

// Lengths count UTF-16 units with the terminator included, so a 260 field holds at most 259 units
// of text and takes 520 bytes. Changing this one moves the fields behind the clip name and trips
// the layout checks.
constexpr int kPLMClipNameChars = 260;
constexpr int kPLMPathChars = 260;
constexpr int kPLMTrackNameChars = 256;

#pragma pack(push, 4)

// Parameter blocks of the media clip types, as they sit in PLMClipParams.
struct PLMPrimaryParams {
  // The 16-byte GUID puts title at 16 and the scene times at 20 and 24, which makes 28 bytes in
  // all.
  GUID disc_guid;
  int32_t title;
  PLMTimecode scene_start;
  PLMTimecode scene_stop;
};

// Blocks holding a double are 8-aligned wherever they sit, so the double is.
struct alignas(8) PLMSubstituteAVParams {
  char16_t src[kPLMPathChars];
  PLMTimecode scene_start;
  PLMTimecode scene_stop;
  int32_t fade_in;
  int32_t fade_out;
  // The path takes 520 bytes and the four 32-bit fields 16, so volume falls at 536, a multiple of
  // 8. Under 4-byte packing the compiler adds no padding for it: one more 32-bit field above would
  // leave it at 540.
  double volume;
};

// The switches and delays add 16 bytes to the fields of PLMSubstituteAVParams, so volume moves
// from 536 to 552 and stays 8-aligned. An odd number of 32-bit fields added here would break that.
struct alignas(8) PLMSubstituteAudioParams {
  char16_t src[kPLMPathChars];
  PLMTimecode scene_start;
  PLMTimecode scene_stop;
  int32_t main_audio;
  int32_t loop;
  int32_t delay_start;
  int32_t delay_stop;
  int32_t fade_in;
  int32_t fade_out;
  double volume;
};

struct alignas(8) PLMBackgroundAudioParams {
  char16_t src[kPLMPathChars];
  PLMTimecode scene_start;
  PLMTimecode scene_stop;
  int32_t fade_in;
  int32_t fade_out;
  double volume;
};

// The four blocks lie side by side rather than in a union, so a record takes its full 2224 bytes
// whatever its type.
struct alignas(8) PLMClipParams {
  int64_t clip_id;
  int32_t type;
  char16_t name[kPLMClipNameChars];
  PLMTimecode load_start;
  PLMTimecode start;
  PLMTimecode stop;
  PLMPrimaryParams primary;
  // Explicit padding: primary ends at 544 + 28 = 572, and these 4 bytes bring substitute_av to
  // 576, a multiple of 8.
  uint8_t reserved[4];
  PLMSubstituteAVParams substitute_av;
  PLMSubstituteAudioParams substitute_audio;
  PLMBackgroundAudioParams background_audio;
};

struct PLMTrackInfo {
  int32_t type;
  char16_t name[kPLMTrackNameChars];
};

struct PLMProjectInfo {
  int32_t version;
  char16_t author[256];
  char16_t name[256];
  char16_t description[1024];
  char16_t total_time[256];
  char16_t create_date[256];
  char16_t class_name[256];
  char16_t company[256];
  char16_t thumbnail[256];
  uint8_t reserved[8];
  GUID disc_guid;
};

// Nine 32-bit fields give 36 bytes with no padding. clip_id is 32 bits wide here but 64 in
// PLMClipParams, so an id passed through this record must fit the narrower field.
struct PLMStreamSelection {
  int32_t kind;
  int32_t clip_selector;
  int32_t clip_id;
  int32_t audio_stream;
  int32_t audio_lcid;
  int32_t sp_stream;
  int32_t sp_lcid;
  int32_t sp_enable;
  int32_t angle;
};

#pragma pack(pop)

// Size alone would not show two equal-sized fields swapped, so offsets are checked too, and a
// mismatch stops the build.
static_assert(sizeof(PLMClipParams) == 2224, "PLMClipParams layout");
static_assert(offsetof(PLMClipParams, type) == 8, "PLMClipParams layout");
static_assert(offsetof(PLMClipParams, name) == 12, "PLMClipParams layout");
static_assert(offsetof(PLMClipParams, load_start) == 532, "PLMClipParams layout");
static_assert(offsetof(PLMClipParams, start) == 536, "PLMClipParams layout");
static_assert(offsetof(PLMClipParams, stop) == 540, "PLMClipParams layout");
static_assert(offsetof(PLMClipParams, primary) == 544, "PLMClipParams layout");
static_assert(offsetof(PLMClipParams, primary) + offsetof(PLMPrimaryParams, title) == 560, "layout");
static_assert(offsetof(PLMClipParams, primary) + offsetof(PLMPrimaryParams, scene_start) == 564, "layout");
static_assert(offsetof(PLMClipParams, primary) + offsetof(PLMPrimaryParams, scene_stop) == 568, "layout");
static_assert(offsetof(PLMClipParams, reserved) == 572, "PLMClipParams layout");
static_assert(offsetof(PLMClipParams, substitute_av) == 576, "PLMClipParams layout");
static_assert(offsetof(PLMClipParams, substitute_av) + offsetof(PLMSubstituteAVParams, scene_start) == 1096, "layout");
static_assert(offsetof(PLMClipParams, substitute_av) + offsetof(PLMSubstituteAVParams, fade_in) == 1104, "layout");
static_assert(offsetof(PLMClipParams, substitute_av) + offsetof(PLMSubstituteAVParams, volume) == 1112, "layout");
static_assert(offsetof(PLMClipParams, substitute_audio) == 1120, "PLMClipParams layout");
static_assert(offsetof(PLMClipParams, substitute_audio) + offsetof(PLMSubstituteAudioParams, scene_start) == 1640,
              "layout");
static_assert(offsetof(PLMClipParams, substitute_audio) + offsetof(PLMSubstituteAudioParams, main_audio) == 1648,
              "layout");
static_assert(offsetof(PLMClipParams, substitute_audio) + offsetof(PLMSubstituteAudioParams, delay_start) == 1656,
              "layout");
static_assert(offsetof(PLMClipParams, substitute_audio) + offsetof(PLMSubstituteAudioParams, fade_in) == 1664,
              "layout");
static_assert(offsetof(PLMClipParams, substitute_audio) + offsetof(PLMSubstituteAudioParams, volume) == 1672,
              "layout");
static_assert(offsetof(PLMClipParams, background_audio) == 1680, "PLMClipParams layout");
static_assert(offsetof(PLMClipParams, background_audio) + offsetof(PLMBackgroundAudioParams, scene_start) == 2200,
              "layout");
static_assert(offsetof(PLMClipParams, background_audio) + offsetof(PLMBackgroundAudioParams, fade_in) == 2208,
              "layout");
static_assert(offsetof(PLMClipParams, background_audio) + offsetof(PLMBackgroundAudioParams, volume) == 2216,
              "layout");

static_assert(sizeof(PLMTrackInfo) == 516, "PLMTrackInfo layout");
static_assert(offsetof(PLMTrackInfo, name) == 4, "PLMTrackInfo layout");

// The sum without gaps: 4 for version, 7 texts of 512 bytes, 2048 for description, 8 reserved and
// 16 for the GUID.
static_assert(sizeof(PLMProjectInfo) == 5660, "PLMProjectInfo layout");
static_assert(offsetof(PLMProjectInfo, author) == 4, "PLMProjectInfo layout");
static_assert(offsetof(PLMProjectInfo, name) == 516, "PLMProjectInfo layout");
static_assert(offsetof(PLMProjectInfo, description) == 1028, "PLMProjectInfo layout");
static_assert(offsetof(PLMProjectInfo, total_time) == 3076, "PLMProjectInfo layout");
static_assert(offsetof(PLMProjectInfo, create_date) == 3588, "PLMProjectInfo layout");
static_assert(offsetof(PLMProjectInfo, class_name) == 4100, "PLMProjectInfo layout");
static_assert(offsetof(PLMProjectInfo, company) == 4612, "PLMProjectInfo layout");
static_assert(offsetof(PLMProjectInfo, thumbnail) == 5124, "PLMProjectInfo layout");
static_assert(offsetof(PLMProjectInfo, reserved) == 5636, "PLMProjectInfo layout");
static_assert(offsetof(PLMProjectInfo, disc_guid) == 5644, "PLMProjectInfo layout");

static_assert(sizeof(PLMStreamSelection) == 36, "PLMStreamSelection layout");
