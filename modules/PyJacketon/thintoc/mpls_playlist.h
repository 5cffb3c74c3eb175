// A Blu-ray movie playlist file (BDMV\PLAYLIST\nnnnn.mpls) as read in
// sequence, and what the thin table of contents takes from it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "thintoc/toc_codes.h"

struct MplsStreamEntry {
  uint8_t type = 0;  // 1 play item, 2 sub path with sub clip, 3 sub path
  uint8_t sub_path_id = 0;
  uint8_t sub_clip_id = 0;
  uint16_t pid = 0;
};

struct MplsStreamAttributes {
  uint8_t coding_type = 0;
  uint8_t format = 0;      // video format or audio presentation type
  uint8_t rate = 0;        // video frame-rate code or audio sampling frequency
  uint8_t char_code = 0;   // text subtitles
  std::string language;    // audio, graphics and text subtitles: three letters
};

struct MplsStream {
  MplsStreamEntry entry;
  MplsStreamAttributes attributes;
  // Secondary audio: the primary audio streams it mixes with. Secondary
  // video: the secondary audio streams.
  std::vector<uint8_t> audio_refs;
  // Secondary video: its picture-in-picture subtitle streams.
  std::vector<uint8_t> subtitle_refs;
};

struct MplsStnTable {
  std::vector<MplsStream> primary_video;
  std::vector<MplsStream> primary_audio;
  std::vector<MplsStream> subtitles;      // presentation graphics and text
  std::vector<MplsStream> pip_subtitles;  // picture-in-picture subtitles
  std::vector<MplsStream> interactive_graphics;
  std::vector<MplsStream> secondary_audio;
  std::vector<MplsStream> secondary_video;
};

struct MplsClip {
  std::string file_name;  // five characters
  std::string codec;      // "M2TS"
  uint8_t stc_id = 0;
};

struct MplsPlayItem {
  MplsClip clip;
  bool multi_angle = false;
  uint8_t connection_condition = 0;
  uint32_t in_time = 0;
  uint32_t out_time = 0;
  uint64_t uo_mask = 0;
  bool random_access = false;
  uint8_t still_mode = 0;
  uint16_t still_time = 0;
  bool different_audios = false;
  bool seamless_angle_change = false;
  std::vector<MplsClip> angles;  // the angles after the first
  MplsStnTable stn;
};

struct MplsSubPlayItem {
  MplsClip clip;
  uint8_t connection_condition = 0;
  bool multi_clip = false;
  uint32_t in_time = 0;
  uint32_t out_time = 0;
  uint16_t sync_play_item_id = 0;
  uint32_t sync_start_time = 0;
  std::vector<MplsClip> clips;  // the clips after the first
};

struct MplsSubPath {
  uint8_t type = 0;
  bool repeat = false;
  std::vector<MplsSubPlayItem> items;
};

struct MplsMark {
  uint8_t type = 0;
  uint16_t play_item_ref = 0;
  uint32_t time_stamp = 0;
  uint16_t entry_pid = 0;
  uint32_t duration = 0;
};

struct MplsPlaylist {
  std::string version;  // "0100" or "0200"
  uint32_t playlist_start = 0;
  uint32_t mark_start = 0;
  uint32_t extension_start = 0;
  uint8_t playback_type = 0;
  uint16_t playback_count = 0;  // kept for playback types 2 and 3
  uint64_t uo_mask = 0;
  bool random_access_flag = false;
  bool audio_mix_flag = false;
  bool lossless_bypass_flag = false;
  std::vector<MplsPlayItem> play_items;
  std::vector<MplsSubPath> sub_paths;
  std::vector<MplsMark> marks;
};

// Reads a playlist file through the Blu-ray file layer. Counts that the rest
// of the file cannot hold are invalid data, so nothing is allocated for
// entries that are not there.
lumi::thintoc::TocResult ReadMplsFile(const char* path, MplsPlaylist* playlist);

namespace lumi::thintoc {

// The display rate of the first primary video stream of the first mark's
// play item ("23.97", "24", "25", "29.97", "50", "59.94").
TocResult MplsFrameRateText(const MplsPlaylist& playlist, std::string* text);
// Each mark's stretch in 45 kHz ticks: to the next mark of the same play
// item, else to its play item's OUT time.
TocResult MplsMarkLengths(const MplsPlaylist& playlist, std::vector<uint32_t>* lengths);

}  // namespace lumi::thintoc
