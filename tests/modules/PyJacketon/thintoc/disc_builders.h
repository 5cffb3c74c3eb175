// Small DVD-Video and Blu-ray structures written as bytes, for the thin
// table-of-contents tests, the fuzz seeds and the benchmark.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lumi::test {

// Big-endian byte writer with patching.
class ByteWriter {
 public:
  // Keeps only the low 8 bits, so U16 and U32 can pass shifted values unmasked, and a count of 256
  // is written as 0.
  void U8(uint32_t v) { data_.push_back(static_cast<char>(v & 0xFF)); }
  void U16(uint32_t v) { U8(v >> 8); U8(v); }
  void U32(uint32_t v) { U16(v >> 16); U16(v); }
  void Text(const std::string& text) { data_ += text; }
  void Zeros(size_t count) { data_.append(count, '\0'); }
  // The argument is a total size from the start of the buffer, not an amount to add. A buffer that
  // is already longer stays as it is.
  void PadTo(size_t size) { if (data_.size() < size) data_.resize(size, '\0'); }
  void Put16(size_t at, uint32_t v) { Put8(at, v >> 8); Put8(at + 1, v); }
  void Put32(size_t at, uint32_t v) { Put16(at, v >> 16); Put16(at + 2, v); }
  // Grows the buffer first, so a field can be placed beyond the end with zeros filling the gap:
  // after 12 bytes of text, Put8(0x23, v) leaves 36 bytes. Inside existing data it overwrites and
  // the size stays the same.
  void Put8(size_t at, uint32_t v) {
    PadTo(at + 1);
    data_[at] = static_cast<char>(v & 0xFF);
  }
  size_t size() const { return data_.size(); }
  // Refers to the writer's own buffer. The builders return std::string by value, which copies the
  // bytes before their local writer is destroyed.
  const std::string& data() const { return data_; }

 private:
  std::string data_;
};

// ---- DVD-Video ----

struct DvdCell {
  // Plain decimal numbers; ChainBytes turns them into BCD. Frames share a byte with the rate code,
  // which leaves two bits for the tens digit, so they must stay below 40.
  int hours = 0, minutes = 0, seconds = 0, frames = 0;
  int block_type = 0;  // 1: angle block
  int rate_code = 1;   // the cell's own frame-rate code (not the one counted)
};

struct DvdChain {
  int rate_code = 1;                // 1: 25 fps, 3: 30 fps
  // A program runs up to the cell before the next entry, the last one to the final cell: {1, 2, 4}
  // over four cells gives cells 1, 2-3 and 4. Values are written unchecked, so tests can build
  // broken maps.
  std::vector<int> program_map;     // entry cell of each program, 1-based
  std::vector<DvdCell> cells;
};

struct DvdTitleUnit {
  // Both numbers count from 1 and are written unchecked. One unit may mix chains, and tests use 0
  // or too large a number for bad references.
  std::vector<std::pair<int, int>> chapters;  // (program chain number, program number)
};

struct DvdTitleSet {
  std::vector<DvdTitleUnit> units;
  std::vector<DvdChain> chains;
  uint8_t video_attr[2] = {0, 0};
};

struct DvdDisc {
  uint8_t region = 0;
  std::vector<DvdTitleSet> title_sets;
};

// Where the tables of a title set's information file sit.
constexpr size_t kPttOffset = 2048;  // VTS_PTT_SRPT at sector 1

// One decimal digit per nibble, so 29 becomes 0x29. Holds for 0 to 99.
inline uint8_t ToBcd(int value) { return static_cast<uint8_t>((value / 10) << 4 | (value % 10)); }

inline std::string VmgIfo(const DvdDisc& disc) {
  ByteWriter out;
  out.Text("DVDVIDEO-VMG");
  out.Put8(0x23, disc.region);
  out.Put16(0x3E, static_cast<uint32_t>(disc.title_sets.size()));
  out.PadTo(2048);
  return out.data();
}

// Lays out an 8-byte header, one 4-byte offset per unit, then 4 bytes per chapter. Offsets count
// from the start of the table, not of the file.
inline std::string PttTable(const DvdTitleSet& set) {
  ByteWriter out;
  out.U16(static_cast<uint32_t>(set.units.size()));
  out.U16(0);
  out.U32(0);  // end address, patched below
  // The first unit's entries follow the offset list: with one unit they start at 12, and three
  // chapters end the table at 24 bytes.
  size_t offset = 8 + 4 * set.units.size();
  for (const auto& unit : set.units) {
    out.U32(static_cast<uint32_t>(offset));
    offset += 4 * unit.chapters.size();
  }
  for (const auto& unit : set.units) {
    for (const auto& [chain, program] : unit.chapters) {
      out.U16(static_cast<uint32_t>(chain));
      out.U8(0);
      out.U8(static_cast<uint32_t>(program));
    }
  }
  // The end address is the offset of the last byte, hence the minus one: a 24-byte table stores
  // 23. It is what bounds the last unit, which has no following offset.
  out.Put32(4, static_cast<uint32_t>(out.size() - 1));
  return out.data();
}

// Builds a 236-byte header, the program map padded to an even length, then 24 bytes per cell. The
// map and cell offsets count from the start of the chain.
inline std::string ChainBytes(const DvdChain& chain) {
  ByteWriter out;
  out.Zeros(236);
  out.Put8(2, static_cast<uint32_t>(chain.program_map.size()));
  out.Put8(3, static_cast<uint32_t>(chain.cells.size()));
  // The rate code fills the top two bits of the frame byte of the chain's own playback time; the
  // rest of that time stays zero. Code 3 gives 0xC0.
  out.Put8(7, static_cast<uint32_t>(chain.rate_code << 6));
  const size_t map_offset = 236;
  // Rounds up to an even number of bytes: three programs take 4, so the cells start at 240.
  const size_t map_size = (chain.program_map.size() + 1) & ~size_t{1};
  out.Put16(0xE6, static_cast<uint32_t>(map_offset));
  out.Put16(0xE8, static_cast<uint32_t>(chain.cells.empty() ? 0 : map_offset + map_size));
  for (int entry : chain.program_map) out.U8(static_cast<uint32_t>(entry));
  out.PadTo(map_offset + map_size);
  for (const DvdCell& cell : chain.cells) {
    out.U8(static_cast<uint32_t>(cell.block_type << 4));
    out.Zeros(3);
    out.U8(ToBcd(cell.hours));
    out.U8(ToBcd(cell.minutes));
    out.U8(ToBcd(cell.seconds));
    // Rate code in the top two bits, then BCD frames: code 3 with 29 frames gives 0xC0 | 0x20 |
    // 0x09 = 0xE9.
    out.U8(static_cast<uint32_t>(cell.rate_code << 6 | (cell.frames / 10) << 4 | cell.frames % 10));
    out.Zeros(16);
  }
  return out.data();
}

inline std::string PgciTable(const DvdTitleSet& set) {
  ByteWriter out;
  out.U16(static_cast<uint32_t>(set.chains.size()));
  out.U16(0);
  out.U32(0);  // end address, patched below
  std::vector<std::string> chains;
  // Chain data follows the 8-byte header and one 8-byte search pointer per chain, so a single
  // chain starts at 16. Each chain is built inside the loop because its size sets the offset of
  // the next.
  size_t offset = 8 + 8 * set.chains.size();
  for (const DvdChain& chain : set.chains) {
    chains.push_back(ChainBytes(chain));
    out.U32(0x81000000);  // category: entry chain of a title
    out.U32(static_cast<uint32_t>(offset));
    offset += chains.back().size();
  }
  for (const std::string& chain : chains) out.Text(chain);
  out.Put32(4, static_cast<uint32_t>(out.size() - 1));
  return out.data();
}

// The sector of the VTS_PGCI table in a title set's information file.
inline uint32_t PgciSector(const DvdTitleSet& set) {
  // Sector 0 is the header and the title-unit table starts at sector 1, so its size is rounded up
  // to whole sectors: 24 bytes give sector 2, 2049 bytes give sector 3.
  return static_cast<uint32_t>(1 + (PttTable(set).size() + 2047) / 2048);
}

inline std::string VtsIfo(const DvdTitleSet& set) {
  ByteWriter out;
  out.Text("DVDVIDEO-VTS");
  // Table positions are stored as sector numbers, not bytes. This 1 must agree with kPttOffset,
  // where the table is really written.
  out.Put32(0xC8, 1);
  const uint32_t pgci_sector = PgciSector(set);
  out.Put32(0xCC, pgci_sector);
  out.Put8(0x200, set.video_attr[0]);
  out.Put8(0x201, set.video_attr[1]);
  out.PadTo(kPttOffset);
  out.Text(PttTable(set));
  // Moves to the sector stored at 0xCC; without this padding that pointer would miss the table
  // appended next.
  out.PadTo(size_t{pgci_sector} * 2048);
  out.Text(PgciTable(set));
  return out.data();
}

// ---- Blu-ray movie playlists ----

struct MplsStreamSpec {
  // Selects the entry layout in PutStream: type 2 writes both sub ids before the pid, type 3 only
  // sub_path_id, and other values just the pid.
  uint8_t entry_type = 1;
  uint8_t sub_path_id = 0;
  uint8_t sub_clip_id = 0;
  uint16_t pid = 0x1011;
  // Selects the attribute layout in PutStream, and so which of attr, char_code and language are
  // written at all.
  uint8_t coding = 0x1B;
  uint8_t attr = 0x61;  // video: format 6 (1080i), rate code 1
  // Must be three characters: the longest attribute layouts then fill exactly 6 bytes, and PadTo
  // would not cut a longer text.
  std::string language = "eng";
  uint8_t char_code = 1;
  std::vector<uint8_t> refs;         // secondary audio and video
  std::vector<uint8_t> second_refs;  // secondary video: subtitle references
};

struct MplsItemSpec {
  // Must be five characters, since names are written without a length and the fields after them
  // sit at fixed distances.
  std::string clip = "00001";
  uint32_t in_time = 0;
  uint32_t out_time = 0;
  uint8_t still_mode = 0;
  std::vector<std::string> more_angles;  // clip names of angles 2 and up
  std::vector<MplsStreamSpec> video, audio, subtitles, pip_subtitles, graphics,
      secondary_audio, secondary_video;
};

struct MplsSubItemSpec {
  std::string clip = "00002";
  std::vector<std::string> more_clips;
};

struct MplsSubPathSpec {
  uint8_t type = 5;
  std::vector<MplsSubItemSpec> items;
};

struct MplsMarkSpec {
  uint8_t type = 1;
  uint16_t item = 0;
  uint32_t time = 0;
};

struct MplsSpec {
  std::string version = "0200";
  std::vector<MplsItemSpec> items;
  std::vector<MplsSubPathSpec> sub_paths;
  std::vector<MplsMarkSpec> marks;
};

// The count excludes the padding byte that keeps the list even: three references take 6 bytes, an
// empty list 2.
inline void PutRefs(ByteWriter& out, const std::vector<uint8_t>& refs) {
  out.U8(static_cast<uint32_t>(refs.size()));
  out.U8(0);
  for (uint8_t r : refs) out.U8(r);
  if (refs.size() % 2) out.U8(0);
}

inline void PutStream(ByteWriter& out, const MplsStreamSpec& s, int kind /*0 plain, 1 sec audio, 2 sec video*/) {
  // Stream entry, 10 bytes.
  const size_t entry = out.size();
  // The length byte does not count itself: 9 here makes a 10-byte entry, and 5 below makes 6 bytes
  // of attributes.
  out.U8(9);
  out.U8(s.entry_type);
  if (s.entry_type == 2) {
    out.U8(s.sub_path_id);
    out.U8(s.sub_clip_id);
    out.U16(s.pid);
  } else if (s.entry_type == 3) {
    out.U8(s.sub_path_id);
    out.U16(s.pid);
  } else {
    out.U16(s.pid);
  }
  out.PadTo(entry + 10);
  // Stream attributes, 6 bytes.
  const size_t attributes = out.size();
  out.U8(5);
  out.U8(s.coding);
  if (s.coding == 0x90 || s.coding == 0x91) {
    out.Text(s.language);
  } else if (s.coding == 0x92) {
    out.U8(s.char_code);
    out.Text(s.language);
  } else {
    out.U8(s.attr);
    if (s.coding >= 0x80) out.Text(s.language);
  }
  out.PadTo(attributes + 6);
  if (kind >= 1) PutRefs(out, s.refs);
  if (kind == 2) PutRefs(out, s.second_refs);
}

inline void PutClip(ByteWriter& out, const std::string& name) {
  out.Text(name);
  out.Text("M2TS");
  out.U8(0);
}

inline std::string BuildMpls(const MplsSpec& spec) {
  ByteWriter out;
  out.Text("MPLS");
  out.Text(spec.version);
  // After 8 bytes of text this ends the header at 40. The playlist and mark positions go into
  // bytes 8 and 12 once they are known.
  out.Zeros(32);  // start addresses (patched), reserved
  // AppInfoPlayList.
  out.U32(14);
  out.U8(0);
  out.U8(1);  // sequential playback
  out.U16(0);
  out.Zeros(8);
  out.U16(0);
  // PlayList.
  const size_t playlist_start = out.size();
  out.Put32(8, static_cast<uint32_t>(playlist_start));
  out.U32(0);
  out.U16(0);
  out.U16(static_cast<uint32_t>(spec.items.size()));
  out.U16(static_cast<uint32_t>(spec.sub_paths.size()));
  for (const MplsItemSpec& item : spec.items) {
    const size_t start = out.size();
    out.U16(0);
    out.Text(item.clip);
    out.Text("M2TS");
    out.U8(0);
    // Bit 4 announces the angle list, so it must be set under the same condition that writes the
    // list below.
    out.U8(item.more_angles.empty() ? 0x01 : 0x11);  // multi-angle bit 4, connection 1
    out.U8(0);
    out.U32(item.in_time);
    out.U32(item.out_time);
    out.Zeros(8);
    out.U8(0x80);
    out.U8(item.still_mode);
    out.U16(0);
    if (!item.more_angles.empty()) {
      // The count includes the item's main clip, which is not repeated in the list: two extra
      // angles give 3.
      out.U8(static_cast<uint32_t>(item.more_angles.size() + 1));
      out.U8(0x01);
      for (const auto& name : item.more_angles) PutClip(out, name);
    }
    const size_t stn = out.size();
    out.U16(0);
    out.U16(0);
    out.U8(static_cast<uint32_t>(item.video.size()));
    out.U8(static_cast<uint32_t>(item.audio.size()));
    out.U8(static_cast<uint32_t>(item.subtitles.size()));
    out.U8(static_cast<uint32_t>(item.graphics.size()));
    out.U8(static_cast<uint32_t>(item.secondary_audio.size()));
    out.U8(static_cast<uint32_t>(item.secondary_video.size()));
    // This count comes last, yet its streams are written between the subtitles and the graphics.
    // Keep both orders, or a reader would assign streams to the wrong kind.
    out.U8(static_cast<uint32_t>(item.pip_subtitles.size()));
    out.Zeros(5);
    for (const auto& s : item.video) PutStream(out, s, 0);
    for (const auto& s : item.audio) PutStream(out, s, 0);
    for (const auto& s : item.subtitles) PutStream(out, s, 0);
    for (const auto& s : item.pip_subtitles) PutStream(out, s, 0);
    for (const auto& s : item.graphics) PutStream(out, s, 0);
    for (const auto& s : item.secondary_audio) PutStream(out, s, 1);
    for (const auto& s : item.secondary_video) PutStream(out, s, 2);
    // Lengths are patched once the content is complete and leave out their own field, here 2
    // bytes. A table without streams is 16 bytes long and stores 14.
    out.Put16(stn, static_cast<uint32_t>(out.size() - stn - 2));
    out.Put16(start, static_cast<uint32_t>(out.size() - start - 2));
  }
  for (const MplsSubPathSpec& path : spec.sub_paths) {
    const size_t start = out.size();
    out.U32(0);
    out.U8(0);
    out.U8(path.type);
    out.U16(0);
    out.U8(0);
    out.U8(static_cast<uint32_t>(path.items.size()));
    for (const MplsSubItemSpec& item : path.items) {
      const size_t item_start = out.size();
      out.U16(0);
      out.Text(item.clip);
      out.Text("M2TS");
      // Bit 0 announces the clip list written below, whose count again includes the main clip.
      out.U32(item.more_clips.empty() ? 0x02 : 0x03);  // connection 1, multi-clip bit 0
      out.U8(0);
      out.U32(0);
      out.U32(90000);
      out.U16(0);
      out.U32(0);
      if (!item.more_clips.empty()) {
        out.U8(static_cast<uint32_t>(item.more_clips.size() + 1));
        out.U8(0);
        for (const auto& name : item.more_clips) PutClip(out, name);
      }
      out.Put16(item_start, static_cast<uint32_t>(out.size() - item_start - 2));
    }
    // A sub-path has a 4-byte length field, unlike the 2-byte one of its items, hence the minus 4.
    out.Put32(start, static_cast<uint32_t>(out.size() - start - 4));
  }
  out.Put32(playlist_start, static_cast<uint32_t>(out.size() - playlist_start - 4));
  // PlayListMark.
  const size_t marks_start = out.size();
  out.Put32(12, static_cast<uint32_t>(marks_start));
  // Known in advance, so no patch is needed: 2 bytes of count plus 14 per mark, so three marks
  // give 44.
  out.U32(static_cast<uint32_t>(2 + 14 * spec.marks.size()));
  out.U16(static_cast<uint32_t>(spec.marks.size()));
  for (const MplsMarkSpec& mark : spec.marks) {
    out.U8(0);
    out.U8(mark.type);
    out.U16(mark.item);
    out.U32(mark.time);
    out.U16(0xFFFF);
    out.U32(0);
  }
  return out.data();
}

// A playlist with one 1080 video stream (rate code `rate`) and the given
// marks, in one play item from 0 to `out_time`.
inline MplsSpec SimpleMpls(uint8_t rate, uint32_t out_time, std::vector<MplsMarkSpec> marks) {
  MplsSpec spec;
  MplsItemSpec item;
  item.out_time = out_time;
  MplsStreamSpec video;
  // Format 6 goes in the high nibble and the rate in the low one: rate 4 gives 0x64. A rate above
  // 15 would alter the format.
  video.attr = static_cast<uint8_t>(0x60 | rate);
  item.video.push_back(video);
  spec.items.push_back(item);
  spec.marks = std::move(marks);
  return spec;
}

}  // namespace lumi::test
