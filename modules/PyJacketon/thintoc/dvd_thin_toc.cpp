#include "thintoc/dvd_thin_toc.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "thintoc/disc_path.h"
#include "thintoc/toc_element.h"
#include "thintoc/toc_file.h"
#include "thintoc/toc_writer.h"

using namespace lumi::thintoc;

namespace {

constexpr uint64_t kSectorSize = 2048;
constexpr size_t kVmgiMatSize = 1024;
constexpr size_t kVtsiMatSize = 984;
constexpr size_t kChainHeaderSize = 236;
constexpr size_t kCellSize = 24;
constexpr size_t kMaxPath = 259;
// DVD-Video limits: title sets are numbered 1 to 99 ("vts_%02i_0.ifo"), a
// title set holds at most 99 title units, a title unit at most 999 chapters.
// Beyond them a count is damaged, and bounding it keeps the work on a
// damaged table small.
constexpr int kMaxTitleSets = 99;
constexpr uint32_t kMaxTitleUnits = 99;
constexpr size_t kMaxChapters = 999;
constexpr int kMaxPrograms = 100;

uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
uint32_t Be32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | p[3];
}
unsigned Bcd(uint8_t value) { return (value >> 4) * 10u + (value & 0x0F); }

// "<root>\<tail>", one backslash between them, cut to 259 characters: a
// disc path is a Windows path and never longer than its MAX_PATH.
std::string DiscPath(const std::string& root, const std::string& tail) {
  std::string path = root;
  if (path.empty() || path.back() != '\\') path += '\\';
  path += tail;
  if (path.size() > kMaxPath) path.resize(kMaxPath);
  return path;
}

std::string VtsIfoPath(const std::string& root, int title_set) {
  char name[32];
  std::snprintf(name, sizeof name, "video_ts\\vts_%02i_0.ifo", title_set);
  return DiscPath(root, name);
}

// One read of a table: open, read at an absolute offset, close. `path` is
// resolved already. `buffer` is zero-filled first, so a read that ends early
// without an error leaves the rest 0. `read` gets the bytes read.
TocResult ReadTable(const std::string& path, uint64_t offset, uint8_t* buffer, size_t size,
                    size_t* read = nullptr) {
  std::memset(buffer, 0, size);
  size_t got = 0;
  if (TocResult code = DvdFileLayer().ReadNativeAt(path, offset, buffer, size, &got)) return code;
  if (read) *read = got;
  return kTocOk;
}

// Whether the file holds bytes up to `end` (above 0): its last byte read.
TocResult FileReaches(const std::string& path, uint64_t end, bool* reaches) {
  uint8_t last;
  size_t got = 0;
  if (TocResult code = ReadTable(path, end - 1, &last, 1, &got)) return code;
  *reaches = got == 1;
  return kTocOk;
}

TocResult NewElement(const char* name, const char* text, std::unique_ptr<TocElement>* element) {
  return TocElement::Create(name, text, element) ? kDvdOutOfMemory : kTocOk;
}

TocResult Attribute(TocElement& element, const char* name, const char* value) {
  return element.SetAttribute(name, value) ? kDvdOutOfMemory : kTocOk;
}

TocResult IntAttribute(TocElement& element, const char* name, int64_t value) {
  return element.SetIntAttribute(name, value) ? kDvdOutOfMemory : kTocOk;
}

TocResult Append(TocElement& parent, std::unique_ptr<TocElement> child) {
  return parent.AppendChild(std::move(child)) ? kDvdOutOfMemory : kTocOk;
}

// What one title set's VTSI_MAT and VTS_PGCI header give.
struct TitleSetInfo {
  std::string ifo;  // the title set's information file
  uint64_t ptt_offset = 0;
  uint64_t pgci_offset = 0;
  uint8_t video_attr[2] = {0, 0};
  uint32_t chain_count = 0;
};

class DvdThinTocBuilder {
 public:
  DvdThinTocBuilder(std::string root, bool strict) : root_(std::move(root)), strict_(strict) {}

  TocResult Build(char** toc);
  bool parse_error() const { return parse_error_; }

 private:
  TocResult AddTitleSet(int title_set, TocElement& vts_attr);
  TocResult CheckTitleSet(int title_set, TitleSetInfo* info);
  TocResult BuildTitleUnits(const TitleSetInfo& info, std::unique_ptr<TocElement>* array);
  TocResult ChapterLengths(const TitleSetInfo& info, uint32_t unit_count, uint32_t table_end, uint32_t unit,
                           std::vector<uint32_t>* lengths);
  TocResult ProgramLengths(const TitleSetInfo& info, int chain, std::vector<uint32_t>* lengths);
  TocResult Skip(TocElement& list, TocResult code);

  std::string root_;
  bool strict_;
  bool parse_error_ = false;
};

TocResult DvdThinTocBuilder::Build(char** toc) {
  std::unique_ptr<TocElement> document, video_ts;
  if (TocResult code = NewElement("DVD_THIN_TOC", nullptr, &document)) return code;
  if (TocResult code = Attribute(*document, "VER", "1")) return code;
  if (TocResult code = Attribute(*document, "ANGLED", "FALSE")) return code;
  if (TocResult code = NewElement("VIDEO_TS", nullptr, &video_ts)) return code;

  // Each information file is found once; every table read still opens it.
  const std::string vmg = ResolveDiscPath(DiscPath(root_, "video_ts\\video_ts.ifo"));
  uint8_t mat[kVmgiMatSize];
  if (TocResult code = ReadTable(vmg, 0, mat, sizeof mat)) return code;
  if (std::memcmp(mat, "DVDVIDEO-VMG", 12) != 0) return kDvdInvalidData;
  char region[8];
  std::snprintf(region, sizeof region, "%.2X", mat[0x23]);
  std::unique_ptr<TocElement> region_element;
  if (TocResult code = NewElement("REGION", region, &region_element)) return code;
  if (TocResult code = Append(*video_ts, std::move(region_element))) return code;

  uint8_t count_bytes[2];
  const int title_sets = ReadTable(vmg, 0x3E, count_bytes, sizeof count_bytes) == kTocOk
                             ? Be16(count_bytes)
                             : 0;
  std::unique_ptr<TocElement> vts_attr;
  if (TocResult code = NewElement("VTS_ATTR", nullptr, &vts_attr)) return code;
  if (TocResult code = IntAttribute(*vts_attr, "CNT", title_sets)) return code;
  for (int n = 1; n <= title_sets; ++n) {
    if (TocResult code = AddTitleSet(n, *vts_attr)) return code;
  }
  if (TocResult code = Append(*video_ts, std::move(vts_attr))) return code;
  if (TocResult code = Append(*document, std::move(video_ts))) return code;

  *toc = TocWriteDocument(document.get(), true);
  return *toc ? kTocOk : kDvdOutOfMemory;
}

// A failure of a title set or title unit: the end in strict mode, else the
// item is left out and its list marked.
TocResult DvdThinTocBuilder::Skip(TocElement& list, TocResult code) {
  if (strict_ || code == kDvdOutOfMemory) return code;
  parse_error_ = true;
  return Attribute(list, "PARSE_ERROR", "TRUE");
}

TocResult DvdThinTocBuilder::AddTitleSet(int title_set, TocElement& vts_attr) {
  TitleSetInfo info;
  if (TocResult code = CheckTitleSet(title_set, &info)) return Skip(vts_attr, code);

  std::unique_ptr<TocElement> vts, video_attr, units;
  if (TocResult code = NewElement("VTS", nullptr, &vts)) return code;
  if (TocResult code = IntAttribute(*vts, "N", title_set)) return code;
  if (TocResult code = NewElement("VIDEO_ATTR", nullptr, &video_attr)) return code;
  const uint8_t a = info.video_attr[0];
  const uint8_t b = info.video_attr[1];
  const struct {
    const char* name;
    int type;
  } fields[] = {
      {"COMPRESSION_MODE", a >> 6},    {"TV_SYSTEM", (a >> 4) & 3},
      {"ASPECT_RATIO", (a >> 2) & 3},  {"DISP_MODE", a & 3},
      {"CC_FIELD1", b >> 7},           {"CC_FIELD2", (b >> 6) & 1},
      {"SRC_PIC_RESOLUTION", (b >> 3) & 7}, {"SRC_PIC_LETTERBOXED", (b >> 2) & 1},
      {"FILM_CAMERA_MODE", b & 1},
  };
  for (const auto& field : fields) {
    std::unique_ptr<TocElement> element;
    if (TocResult code = NewElement(field.name, nullptr, &element)) return code;
    if (TocResult code = IntAttribute(*element, "TYPE", field.type)) return code;
    if (TocResult code = Append(*video_attr, std::move(element))) return code;
  }
  if (TocResult code = Append(*vts, std::move(video_attr))) return code;

  // Anything wrong inside the title set's tables is that title set's failure,
  // never the end of the whole disc.
  if (TocResult code = BuildTitleUnits(info, &units)) return Skip(vts_attr, code);
  if (TocResult code = Append(*vts, std::move(units))) return code;
  return Append(vts_attr, std::move(vts));
}

TocResult DvdThinTocBuilder::CheckTitleSet(int title_set, TitleSetInfo* info) {
  if (title_set > kMaxTitleSets) return kDvdInvalidData;
  info->ifo = ResolveDiscPath(VtsIfoPath(root_, title_set));
  uint8_t mat[kVtsiMatSize];
  if (TocResult code = ReadTable(info->ifo, 0, mat, sizeof mat)) return code;
  if (std::memcmp(mat, "DVDVIDEO-VTS", 12) != 0) return kDvdInvalidData;
  info->ptt_offset = Be32(mat + 0xC8) * kSectorSize;
  info->pgci_offset = Be32(mat + 0xCC) * kSectorSize;
  info->video_attr[0] = mat[0x200];
  info->video_attr[1] = mat[0x201];
  uint8_t header[8];
  if (TocResult code = ReadTable(info->ifo, info->pgci_offset, header, sizeof header)) return code;
  info->chain_count = Be16(header);
  return kTocOk;
}

TocResult DvdThinTocBuilder::BuildTitleUnits(const TitleSetInfo& info,
                                             std::unique_ptr<TocElement>* array) {
  uint8_t header[8];
  if (TocResult code = ReadTable(info.ifo, info.ptt_offset, header, sizeof header)) return code;
  const uint32_t unit_count = Be16(header);
  const uint32_t table_end = Be32(header + 4);

  if (TocResult code = NewElement("TITLE_UNIT_ARRAY", nullptr, array)) return code;
  if (TocResult code = IntAttribute(**array, "CNT", unit_count)) return code;
  std::vector<uint32_t> lengths;
  for (uint32_t unit = 0; unit < unit_count; ++unit) {
    const TocResult failed =
        ChapterLengths(info, unit_count, table_end, unit, &lengths);
    if (failed) {
      if (TocResult code = Skip(**array, failed)) return code;
      continue;
    }
    std::string text;
    for (size_t i = 0; i < lengths.size(); ++i) {
      if (i) text += ' ';
      text += std::to_string(lengths[i]);
    }
    std::unique_ptr<TocElement> element;
    if (TocResult code = NewElement("TITLE_UNIT", text.c_str(), &element)) return code;
    if (TocResult code = IntAttribute(*element, "N", int64_t{unit} + 1)) return code;
    if (TocResult code = IntAttribute(*element, "CNT", static_cast<int64_t>(lengths.size()))) {
      return code;
    }
    if (TocResult code = Append(**array, std::move(element))) return code;
  }
  return kTocOk;
}

TocResult DvdThinTocBuilder::ChapterLengths(const TitleSetInfo& info, uint32_t unit_count,
                                            uint32_t table_end, uint32_t unit,
                                            std::vector<uint32_t>* lengths) {
  lengths->clear();
  if (unit >= unit_count) return kDvdInvalidArg;
  if (unit >= kMaxTitleUnits) return kDvdInvalidData;
  // The table's bytes run up to its end address and never past the end of
  // the file. A table read that comes back short has passed the end of the
  // file, so the file's size is asked for only where no read would show it.
  const uint64_t table_extent = uint64_t{table_end} + 1;
  // This unit's offset and the next one's (the last unit ends at the table's
  // end address); their slots must lie inside the table.
  const bool last = unit + 1 == unit_count;
  const uint64_t slot = 8 + uint64_t{unit} * 4;
  uint8_t offsets[8];
  const size_t offsets_size = last ? 4 : 8;
  if (slot + offsets_size > table_extent) return kDvdShortRead;
  size_t got = 0;
  if (TocResult code = ReadTable(info.ifo, info.ptt_offset + slot, offsets, offsets_size, &got)) {
    return code;
  }
  if (got < offsets_size) return kDvdShortRead;
  const uint64_t start = Be32(offsets);
  const uint64_t end = last ? table_extent : Be32(offsets + 4);
  if (start >= end) return kDvdInvalidData;
  // Bounded by the table before anything is allocated.
  if (end > table_extent) return kDvdShortRead;
  const size_t chapters = static_cast<size_t>((end - start) / 4);
  const bool entries_reach_end = chapters >= 1 && chapters <= kMaxChapters && chapters * 4 == end - start;
  if (!entries_reach_end) {
    bool reaches = false;
    if (TocResult code = FileReaches(info.ifo, info.ptt_offset + end, &reaches)) return code;
    if (!reaches) return kDvdShortRead;
  }
  if (chapters > kMaxChapters) return kDvdInvalidData;
  std::vector<uint8_t> entries(chapters * 4);
  if (!entries.empty()) {
    if (TocResult code = ReadTable(info.ifo, info.ptt_offset + start, entries.data(),
                                   entries.size(), &got)) {
      return code;
    }
    if (got < entries.size()) return kDvdShortRead;
  }

  std::vector<uint32_t> programs;
  int current_chain = -1;
  lengths->reserve(chapters);
  for (size_t i = 0; i < chapters; ++i) {
    const uint8_t* entry = &entries[i * 4];
    const int chain = static_cast<int>(Be16(entry)) - 1;
    const unsigned program = entry[3];
    if (i == 0 || chain != current_chain) {
      if (TocResult code = ProgramLengths(info, chain, &programs)) return code;
      current_chain = chain;
    }
    lengths->push_back(program >= 1 && program <= programs.size() ? programs[program - 1] : 0);
  }
  return kTocOk;
}

TocResult DvdThinTocBuilder::ProgramLengths(const TitleSetInfo& info, int chain,
                                            std::vector<uint32_t>* lengths) {
  lengths->clear();
  if (chain < 0 || static_cast<uint32_t>(chain) >= info.chain_count) return kDvdInvalidArg;
  // The chain table's end address bounds nothing: chains, maps and cells are
  // read wherever their offsets point, and what lies past the end of the
  // file reads as zeros.
  const uint64_t pointer = 8 + uint64_t(chain) * 8;
  uint8_t search[8];
  if (TocResult code = ReadTable(info.ifo, info.pgci_offset + pointer, search, sizeof search)) {
    return code;
  }
  const uint64_t chain_start = Be32(search + 4);
  uint8_t header[kChainHeaderSize];
  if (TocResult code =
          ReadTable(info.ifo, info.pgci_offset + chain_start, header, sizeof header)) {
    return code;
  }

  uint32_t rate;
  switch (header[7] >> 6) {
    case 1: rate = 25; break;
    case 3: rate = 30; break;
    default: return kDvdInvalidData;
  }
  const size_t program_count = header[2] & 0x7F;
  const size_t cell_count = header[3];
  if (program_count >= kMaxPrograms) return kDvdInvalidData;
  const uint64_t map_start = chain_start + Be16(header + 0xE6);
  const uint64_t cells_start = chain_start + Be16(header + 0xE8);

  std::vector<int> entry_cells(program_count + 1);
  if (program_count > 0) {
    uint8_t map[kMaxPrograms];
    if (TocResult code = ReadTable(info.ifo, info.pgci_offset + map_start, map, program_count)) {
      return code;
    }
    for (size_t p = 0; p < program_count; ++p) {
      entry_cells[p] = map[p];
      if (p > 0 && entry_cells[p] <= entry_cells[p - 1]) return kDvdInvalidData;
    }
  }
  entry_cells[program_count] = static_cast<int>(cell_count) + 1;

  std::vector<uint8_t> cells(cell_count * kCellSize);
  if (cell_count > 0) {
    if (TocResult code =
            ReadTable(info.ifo, info.pgci_offset + cells_start, cells.data(), cells.size())) {
      return code;
    }
  }

  lengths->reserve(program_count);
  for (size_t p = 0; p < program_count; ++p) {
    uint32_t length = 0;
    bool in_angle_block = false;
    for (int cell = entry_cells[p]; cell < entry_cells[p + 1]; ++cell) {
      const int index = cell - 1;
      if (index < 0 || index >= 255 || static_cast<size_t>(index) >= cell_count) {
        return kDvdInvalidArg;
      }
      const uint8_t* playback = &cells[static_cast<size_t>(index) * kCellSize];
      const bool angle_cell = ((playback[0] >> 4) & 3) == 1;
      // Only the first cell of an angle block counts; the block ends at the
      // first cell of another block type.
      if (in_angle_block && angle_cell) continue;
      in_angle_block = angle_cell;
      const uint32_t seconds = Bcd(playback[4]) * 3600u + Bcd(playback[5]) * 60u + Bcd(playback[6]);
      const uint32_t frames = (playback[7] & 0x0F) + 10u * ((playback[7] >> 4) & 3);
      length += frames + seconds * rate;
    }
    lengths->push_back(length);
  }
  return kTocOk;
}

}  // namespace

TocResult gn_dvd_gen_thin_toc(const char* root, char** toc, bool strict, bool* parse_error) {
  if (!root || !toc) return kDvdInvalidArg;
  *toc = nullptr;
  if (parse_error) *parse_error = false;
  try {
    DvdThinTocBuilder builder(root, strict);
    const TocResult code = builder.Build(toc);
    if (parse_error) *parse_error = builder.parse_error();
    return code;
  } catch (const std::bad_alloc&) {
    return kDvdOutOfMemory;
  }
}
