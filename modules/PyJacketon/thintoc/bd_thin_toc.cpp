/*
 * Turns a disc's playlist folder into one XML-like element tree and serializes it. Build first
 * lists the folder and gathers the playlist numbers in a set, then reads the playlists in
 * ascending order and adds a TITLE with its rates and mark lengths for each. Every step returns a
 * code and the first nonzero one ends the build. The output pointer is written only by the last
 * step, so an earlier failure leaves it null.
 */
#include "thintoc/bd_thin_toc.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "thintoc/mpls_playlist.h"
#include "thintoc/toc_directory.h"
#include "thintoc/toc_element.h"
#include "thintoc/toc_memory.h"
#include "thintoc/toc_writer.h"

using namespace lumi::thintoc;

namespace {

constexpr size_t kPathSize = 260;  // the Windows path limit, terminator included

// Owns the path buffer taken from the memory layer.
struct PathBuffer {
  // May be null when the memory layer has nothing to give; Build tests it before the first write.
  char* text = static_cast<char*>(TocMemAlloc(kPathSize));
  PathBuffer() = default;
  PathBuffer(const PathBuffer&) = delete;
  PathBuffer& operator=(const PathBuffer&) = delete;
  ~PathBuffer() { TocMemRelease(text); }
};

// Playlist numbers are names of exactly five digits and ".mpls" in any case.
bool PlaylistNumber(const std::string& name, uint32_t* number) {
  // Ten characters are five digits plus five for the extension, which also keeps the fixed indexes
  // below in range.
  if (name.size() != 10) return false;
  uint32_t value = 0;
  for (int i = 0; i < 5; ++i) {
    if (name[i] < '0' || name[i] > '9') return false;
    // Leading zeros vanish here: "00800.mpls" gives 800. Five digits reach 99999 at most, so the
    // value cannot overflow.
    value = value * 10 + static_cast<uint32_t>(name[i] - '0');
  }
  static const char kExtension[] = ".mpls";
  for (int i = 0; i < 5; ++i) {
    const char c = name[5 + i];
    const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower != kExtension[i]) return false;
  }
  *number = value;
  return true;
}

TocResult NewElement(const char* name, const char* text, std::unique_ptr<TocElement>* element) {
  // An element that cannot be made reports the DVD generator's code, as
  // both generators share the element tree.
  return TocElement::Create(name, text, element) ? kDvdOutOfMemory : kTocOk;
}

// Folds any failure of an element call into the Blu-ray generator's own out-of-memory code.
TocResult Check(TocResult element_code) { return element_code ? kBdOutOfMemory : kTocOk; }

TocResult Build(const char* root, char** toc) {
  PathBuffer path;
  if (!path.text) return kBdOutOfMemory;
  std::unique_ptr<TocElement> document, titles;
  if (TocResult code = NewElement("BD_THIN_TOC", nullptr, &document)) return code;
  if (TocResult code = Check(document->SetAttribute("VER", "1"))) return code;
  if (TocResult code = NewElement("TITLES", nullptr, &titles)) return code;

  const size_t root_length = std::strlen(root);
  // "D:\" already ends in a separator and is used as it stands, while "D:" gets a backslash, so
  // both lead to "D:\BDMV\PLAYLIST\".
  const bool has_separator = root_length > 1 && root[root_length - 1] == '\\';
  std::snprintf(path.text, kPathSize, has_separator ? "%sBDMV\\PLAYLIST\\" : "%s\\BDMV\\PLAYLIST\\",
                root);
  const std::string folder = path.text;

  std::unique_ptr<TocDirectory> directory;
  if (TocResult code = TocDirectory::Open(folder.c_str(), &directory)) return code;
  std::set<uint32_t> numbers;  // each number once, ascending
  TocDirEntry entry;
  while (directory->Next(&entry)) {
    uint32_t number;
    // Names that differ only in the case of the extension give the same number and so one TITLE.
    if (!entry.IsDirectory() && PlaylistNumber(entry.name, &number)) numbers.insert(number);
  }
  directory.reset();

  int position = 0;
  for (uint32_t number : numbers) {
    // The name is rebuilt from the number, not kept from the listing: 800 is padded back to
    // "00800.mpls", with the extension in lower case.
    std::snprintf(path.text, kPathSize,
                  has_separator ? "%sBDMV\\PLAYLIST\\%.5u.mpls" : "%s\\BDMV\\PLAYLIST\\%.5u.mpls",
                  root, number);
    MplsPlaylist playlist;
    if (TocResult code = ReadMplsFile(path.text, &playlist)) return code;
    std::string rate;
    std::vector<uint32_t> lengths;
    if (TocResult code = MplsFrameRateText(playlist, &rate)) return code;
    if (TocResult code = MplsMarkLengths(playlist, &lengths)) return code;
    std::string text;
    // Lengths 100 and 250 become "100 250"; a playlist without lengths gives an empty text and a
    // count of 0.
    for (size_t i = 0; i < lengths.size(); ++i) {
      if (i) text += ' ';
      text += std::to_string(lengths[i]);
    }

    std::unique_ptr<TocElement> title, disp_rate, frame_rate, array;
    if (TocResult code = NewElement("TITLE", nullptr, &title)) return code;
    // N is the place in the sorted order, not the playlist number: playlists 00001 and 00800 get N
    // 1 and 2.
    if (TocResult code = Check(title->SetIntAttribute("N", ++position))) return code;
    if (TocResult code = NewElement("DISP_RATE", rate.c_str(), &disp_rate)) return code;
    if (TocResult code = NewElement("FRAME_RATE", "45000", &frame_rate)) return code;
    if (TocResult code = NewElement("TITLE_ARRAY", text.c_str(), &array)) return code;
    if (TocResult code = Check(array->SetIntAttribute("N", static_cast<int64_t>(lengths.size())))) {
      return code;
    }
    // Children are handed over in document order, and the array's count has to be set before its
    // pointer is moved away.
    if (TocResult code = Check(title->AppendChild(std::move(disp_rate)))) return code;
    if (TocResult code = Check(title->AppendChild(std::move(frame_rate)))) return code;
    if (TocResult code = Check(title->AppendChild(std::move(array)))) return code;
    if (TocResult code = Check(titles->AppendChild(std::move(title)))) return code;
  }
  if (TocResult code = Check(document->AppendChild(std::move(titles)))) return code;
  *toc = TocWriteDocument(document.get(), true);
  return *toc ? kTocOk : kBdOutOfMemory;
}

}  // namespace

TocResult BuildBdThinToc(const char* root, char** toc, uint32_t /*unused*/, bool* parse_error) {
  if (!root || !toc) return kDvdInvalidArg;
  *toc = nullptr;
  if (parse_error) *parse_error = false;
  // Strings, the set and the vectors throw when memory runs out; callers get a code instead, and
  // unwinding releases the path buffer and the partial tree.
  try {
    return Build(root, toc);
  } catch (const std::bad_alloc&) {
    return kBdOutOfMemory;
  }
}
