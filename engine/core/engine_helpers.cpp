/*
 * Works out paths, drives, module names, declared file versions, DIB header sizes and disc item
 * records for the rest of the engine. Text arrives as a BSTR, is adopted by a local owner, worked
 * on as a UTF-16 string and handed back as a new BSTR; the path logic sits in the plain string
 * functions that the BSTR forms wrap. Disk access goes through a native path, and an empty native
 * path counts as failure. Drive questions run from letter to mapped directory to its mount.
 * Version questions read an ELF section from the file, so the module is not loaded.
 */
#include "core/engine_helpers.h"

#include <elf.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <fstream>
#include <new>
#include <sstream>
#include <vector>

#include "com/com_runtime.h"
#include "core/engine_module.h"
#include "core/media_adapters.h"
#include "paths/paths.h"
#include "types/format.h"
#include "types/text.h"

namespace {

// The length is passed explicitly, so the view needs no terminator. Failure throws, so callers can
// use the result without a null test.
lumi::BStr MakeBStr(std::u16string_view text) {
  BSTR b = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  if (!b) throw std::bad_alloc();
  lumi::BStr out;
  out.Attach(b);
  return out;
}

// Takes over a BSTR argument so it is freed on every path.
lumi::BStr Adopt(BSTR b) {
  lumi::BStr owner;
  owner.Attach(b);
  return owner;
}

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

size_t LastSeparator(std::u16string_view path) {
  // The index runs one ahead of the character tested, so the unsigned counter stops at 0 instead
  // of wrapping, and an empty path skips the loop.
  for (size_t i = path.size(); i > 0; --i) {
    if (IsSeparator(path[i - 1])) return i - 1;
  }
  return std::u16string_view::npos;
}

// Start of the file-name component, after the last separator or a drive.
size_t FileNameStart(std::u16string_view path) {
  // A separator takes precedence over a drive: "C:\a\b.mpg" gives 5, "C:b.mpg" gives 2 and "b.mpg"
  // gives 0. A path ending in a separator gives its own length, hence an empty file name.
  const size_t sep = LastSeparator(path);
  if (sep != std::u16string_view::npos) return sep + 1;
  if (path.size() >= 2 && path[1] == u':') return 2;
  return 0;
}

std::string NativeOf(std::u16string_view path) { return lumi::ToNativePath(std::u16string(path)); }

bool IsDirectory(const std::string& native) {
  struct stat st {};
  return !native.empty() && stat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// "X:" of a path with a drive letter, or 0.
char DriveLetterOf(std::u16string_view path) {
  if (path.size() >= 2 && path[1] == u':' && path[0] < 0x80 && std::isalpha(static_cast<int>(path[0]))) {
    return lumi::AsciiToUpper(static_cast<char>(path[0]));
  }
  return 0;
}

// Mount point and file-system type of the mount holding a native path.
bool MountOf(const std::string& native, std::string& fs_type) {
  std::ifstream mounts("/proc/self/mounts");
  std::string device, mount_point, type, rest;
  size_t best = 0;
  bool found = false;
  while (mounts >> device >> mount_point >> type && std::getline(mounts, rest)) {
    // The character after the prefix must be a slash, or a mount at "/media/dvd" would also claim
    // "/media/dvdrom". The root mount is exempt because its own slash is already part of the
    // prefix.
    const bool under = native == mount_point ||
                       (native.compare(0, mount_point.size(), mount_point) == 0 &&
                        (mount_point == "/" || native[mount_point.size()] == '/'));
    // The longest mount point wins, so "/media/dvd" (10) beats "/" (1). Equal lengths let the
    // later line win, since a later mount on the same point hides the earlier one.
    if (under && mount_point.size() >= best) {
      best = mount_point.size();
      fs_type = type;
      found = true;
    }
  }
  return found;
}

// Makes the missing parents by recursion before the folder itself, and stops at the first one that
// fails. The depth limit bounds the stack for paths with very many components.
int CreateTree(const std::u16string& path, int depth) {
  if (path.empty() || depth > 4096) return 0;
  const std::string native = NativeOf(path);
  // Tested before the parents, so an existing folder ends the walk at once and nothing above it is
  // touched.
  if (IsDirectory(native)) return 1;
  if (native.empty()) return 0;  // unmapped drive
  const size_t sep = LastSeparator(path);
  // The walk ends at the root: no separator, or nothing (or only a drive)
  // before the first one.
  if (sep != std::u16string::npos && sep > 0 && !(sep == 2 && DriveLetterOf(path))) {
    std::u16string parent = path.substr(0, sep);
    while (!parent.empty() && IsSeparator(parent.back())) parent.pop_back();
    if (!parent.empty() && parent != path && !CreateTree(parent, depth + 1)) return 0;
  }
  // An existing directory counts as success here because another process may have made it since
  // the test above. It also covers a trailing separator: for "C:\a\" the parent step has already
  // made "C:\a".
  if (mkdir(native.c_str(), 0777) == 0 || (errno == EEXIST && IsDirectory(native))) return 1;
  SetLastError(lumi::Win32ErrorFromErrno(errno));
  return 0;
}

}  // namespace

// GetModuleFileNameWideOrAnsi recognises this value by comparison and answers it from
// EngineModulePath. It is a code address, not a loader handle.
HMODULE EngineModuleHandle() {
  // A stable token for "this module": the address of a function in it.
  return reinterpret_cast<HMODULE>(reinterpret_cast<uintptr_t>(&EngineModuleHandle));
}

DWORD GetModuleFileNameWideOrAnsi(HMODULE module, char16_t* buffer, DWORD size) {
  if (!buffer || size == 0) return 0;
  if (module == EngineModuleHandle()) {
    const std::u16string path = lumi::Utf8ToUtf16(EngineModulePath());
    // The length must stay below size to leave room for the terminator: a buffer of 10 takes at
    // most 9 characters.
    if (path.empty() || path.size() >= size) {
      buffer[0] = 0;
      return 0;  // a cut module path would name another file
    }
    lumi::CopyToField(buffer, size, path);
    return static_cast<DWORD>(path.size());
  }
  return GetModuleFileNameW(module, buffer, size);
}

std::u16string FolderOfPath(std::u16string_view path) {
  const size_t sep = LastSeparator(path);
  if (sep == std::u16string_view::npos) return std::u16string(path.substr(0, FileNameStart(path)));
  // A separator at index 0 is kept, so the folder of "/x" is "/" and not an empty text.
  return std::u16string(path.substr(0, sep == 0 ? 1 : sep));
}

std::u16string FileNameOfPath(std::u16string_view path) { return std::u16string(path.substr(FileNameStart(path))); }

// An empty folder yields the name alone, and a bare drive gets no separator, so "C:" and "a.dat"
// give "C:a.dat". Otherwise '/' is chosen just when the folder has a '/' and no '\'; a folder with
// neither, such as "media", gets '\'.
std::u16string JoinPath(std::u16string_view folder, std::u16string_view name) {
  std::u16string out(folder);
  if (!out.empty() && !IsSeparator(out.back()) && !(out.size() == 2 && out[1] == u':')) {
    // Keep the folder's own style: native folders use '/'.
    const bool native = out.find(u'/') != std::u16string::npos && out.find(u'\\') == std::u16string::npos;
    out += native ? u'/' : u'\\';
  }
  out += name;
  return out;
}

lumi::BStr GetModuleFileNameBstr(HMODULE module) {
  char16_t buffer[2048];
  const DWORD n = GetModuleFileNameWideOrAnsi(module, buffer, 2048);
  // A returned count equal to the buffer size means the name was cut, so it is treated like a
  // failure and gives an empty text.
  return MakeBStr(std::u16string_view(buffer, n < 2048 ? n : 0));
}

lumi::BStr JoinPathBstr(HMODULE module, BSTR name) {
  // Adopted before the module lookup, so the name is freed on the early return and when an
  // allocation throws.
  const lumi::BStr owner = Adopt(name);
  const lumi::BStr module_path = GetModuleFileNameBstr(module);
  if (module_path.Length() == 0) return MakeBStr(u"");
  return MakeBStr(JoinPath(FolderOfPath(module_path.Str()), owner.Str()));
}

lumi::BStr BuildBstrPath(BSTR path) {
  const lumi::BStr owner = Adopt(path);
  return MakeBStr(FolderOfPath(owner.Str()));
}

lumi::BStr AppendPathBstr(lumi::BStr& folder, BSTR name) {
  const lumi::BStr owner = Adopt(name);
  // The joined text is complete before the slot is assigned, so a failed allocation here leaves
  // the old folder in place.
  folder = MakeBStr(JoinPath(folder.Str(), owner.Str()));
  return MakeBStr(folder.Str());
}

lumi::BStr ReplacePathExtension(BSTR path, BSTR extension) {
  const lumi::BStr p = Adopt(path), e = Adopt(extension);
  std::u16string text = p.Str();
  const size_t start = FileNameStart(text);
  const size_t dot = text.rfind(u'.');
  // A dot counts only inside the file name. In "C:\v1.2\clip" the last dot is at 5 but the name
  // starts at 8, so nothing is cut and "srt" gives "C:\v1.2\clip.srt". An empty extension just
  // removes the old one.
  if (dot != std::u16string::npos && dot >= start) text.resize(dot);
  std::u16string ext = e.Str();
  if (!ext.empty() && ext.front() != u'.') text += u'.';
  return MakeBStr(text + ext);
}

int IsHttpUrl(BSTR text) {
  const lumi::BStr owner = Adopt(text);
  const std::u16string s = owner.Str();
  return s.size() >= 7 && lumi::EqualsNoCase(std::u16string_view(s).substr(0, 7), u"http://") ? 1 : 0;
}

int GetDriveIndex(BSTR path) {
  const lumi::BStr owner = Adopt(path);
  // The std::u16string argument selects the overload declared in the header, so a native path
  // under a mapped drive gets a letter as well.
  const char letter = DriveLetterOf(owner.Str());
  return letter ? letter - 'A' : -1;
}

int IsCdromPath(BSTR path) {
  const lumi::BStr owner = Adopt(path);
  const char letter = DriveLetterOf(owner.Str());
  if (!letter) return 0;
  const std::string directory = lumi::DriveDirectory(letter);
  std::string type;
  if (directory.empty() || !MountOf(directory, type)) return 0;
  // The file-system type of the mount decides, not the device, so a mounted disc image counts as
  // optical too.
  return type == "iso9660" || type == "udf" ? 1 : 0;
}

// Returns 1 when statvfs succeeds on the drive's mapped directory. No label is read.
int GetVolumeLabelOfPath(BSTR path) {
  const lumi::BStr owner = Adopt(path);
  const char letter = DriveLetterOf(owner.Str());
  if (!letter) return 0;
  const std::string directory = lumi::DriveDirectory(letter);
  struct statvfs st {};
  return !directory.empty() && statvfs(directory.c_str(), &st) == 0 ? 1 : 0;
}

int CreateDirectoryTreeW(BSTR path) {
  const lumi::BStr owner = Adopt(path);
  return CreateTree(owner.Str(), 0);
}

int CreateDirectoryTreeA(const char* path) {
  if (!path) return 0;
  const size_t length = std::strlen(path);
  // The limit counts UTF-8 bytes without the terminator: 259 pass and 260 are refused.
  if (length >= MAX_PATH) return 0;  // paths are copied into MAX_PATH (260) bytes
  return CreateTree(lumi::Utf8ToUtf16(std::string_view(path, length)), 0);
}

bool MakePathA(char* path_buffer, const char* name) {
  if (!path_buffer || !name) return false;
  // Both inputs are converted to separate strings before the buffer is written, so name may point
  // into path_buffer.
  const std::u16string joined = JoinPath(lumi::Utf8ToUtf16(path_buffer), lumi::Utf8ToUtf16(name));
  const std::string text = lumi::Utf16ToUtf8(joined);
  if (text.size() >= MAX_PATH) return false;
  std::memcpy(path_buffer, text.c_str(), text.size() + 1);
  return true;
}

lumi::BStr FormatBstr(const char16_t* format, ...) {
  char16_t buffer[1024];
  va_list args;
  va_start(args, format);
  lumi::FormatToBufferWV(buffer, 1024, format ? format : u"", args);
  // Ends the argument list before MakeBStr, which can throw.
  va_end(args);
  return MakeBStr(buffer);
}

namespace {

// A short read sets the stream's fail state and returns false, so a partly filled structure is not
// accepted.
bool ReadAt(std::ifstream& in, uint64_t offset, void* out, size_t size) {
  in.seekg(static_cast<std::streamoff>(offset));
  return in.read(static_cast<char*>(out), static_cast<std::streamsize>(size)).good();
}

// "a.b.c.d", each part 0 to 65535: the most significant word a:b, the least
// c:d.
bool ParseVersion(const std::string& text, uint32_t words[2]) {
  // Four parts are required, and words is written only after all of them pass. "12.0.3.4567" gives
  // words[1] = 12 * 65536 + 0 = 786432 and words[0] = 3 * 65536 + 4567 = 201175.
  uint32_t parts[4] = {};
  size_t at = 0;
  for (int i = 0; i < 4; ++i) {
    size_t end = at;
    while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end])) && end - at < 6) ++end;
    if (end == at) return false;
    // At most six digits reach stoul, so it cannot overflow. A seventh digit is left over and
    // fails the dot test or the final length test.
    const unsigned long value = std::stoul(text.substr(at, end - at));
    if (value > 0xFFFF) return false;
    parts[i] = static_cast<uint32_t>(value);
    if (i < 3 && (end >= text.size() || text[end] != '.')) return false;
    at = end + 1;
  }
  // After the last part, at is one past its end, so this refuses trailing text.
  if (at - 1 != text.size()) return false;
  words[1] = parts[0] << 16 | parts[1];
  words[0] = parts[2] << 16 | parts[3];
  return true;
}

// Shared objects carry no version resource: the build declares a module's
// version in its ELF section ".lumi_version". Read from the file without
// loading it; a file that is no well-formed 64-bit ELF file, or lacks the
// section, declares none.
bool ReadDeclaredVersion(const char16_t* file, uint32_t words[2]) {
  if (!file) return false;
  const std::string native = lumi::ToNativePath(file);
  if (native.empty()) return false;
  std::ifstream in(native, std::ios::binary);
  if (!in) return false;
  in.seekg(0, std::ios::end);
  const uint64_t fileSize = static_cast<uint64_t>(in.tellg());
  Elf64_Ehdr header{};
  if (!ReadAt(in, 0, &header, sizeof header)) return false;
  // The header and section table are read straight into structs without byte swapping, so class,
  // byte order and entry size must match them. The index of the name table is checked here because
  // it is used as a subscript below.
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
      header.e_ident[EI_DATA] != ELFDATA2LSB || header.e_shentsize != sizeof(Elf64_Shdr) || header.e_shnum == 0 ||
      header.e_shstrndx >= header.e_shnum)
    return false;
  const uint64_t tableSize = uint64_t{header.e_shnum} * sizeof(Elf64_Shdr);
  // Subtracting from the file size avoids a sum that could wrap in 64 bits. With 1000 bytes, a
  // table at 900 and two 64-byte entries, 128 exceeds the remaining 100 and the file is refused.
  if (header.e_shoff > fileSize || tableSize > fileSize - header.e_shoff) return false;
  std::vector<Elf64_Shdr> sections(header.e_shnum);
  if (!ReadAt(in, header.e_shoff, sections.data(), tableSize)) return false;
  const Elf64_Shdr& names = sections[header.e_shstrndx];
  // Same bounds rule, plus a 1 MiB cap on what a file can make the name table allocate.
  if (names.sh_offset > fileSize || names.sh_size > fileSize - names.sh_offset || names.sh_size > (1u << 20))
    return false;
  std::string nameTable(names.sh_size, '\0');
  if (!ReadAt(in, names.sh_offset, nameTable.data(), nameTable.size())) return false;
  static constexpr char kSection[] = ".lumi_version";
  for (const Elf64_Shdr& section : sections) {
    // The comparison stops at the end of the name table. A name cut off there, such as a final
    // ".lumi", would compare equal over its 5 bytes, so the last test demands room for the full 14
    // bytes including the terminator.
    if (section.sh_name >= nameTable.size() ||
        std::strncmp(nameTable.c_str() + section.sh_name, kSection, nameTable.size() - section.sh_name) != 0 ||
        nameTable.size() - section.sh_name < sizeof kSection)
      continue;
    // A NOBITS section has no bytes in the file. The first section with the right name decides: if
    // it is unusable the search ends instead of trying a later one.
    if (section.sh_type == SHT_NOBITS || section.sh_size == 0 || section.sh_size > 64 ||
        section.sh_offset > fileSize || section.sh_size > fileSize - section.sh_offset)
      return false;
    std::string text(section.sh_size, '\0');
    if (!ReadAt(in, section.sh_offset, text.data(), text.size())) return false;
    // The section holds a C string, so its terminator is cut off before parsing; ParseVersion
    // would refuse it as trailing text.
    text.resize(std::strlen(text.c_str()));
    return ParseVersion(text, words);
  }
  return false;
}

}  // namespace

lumi::BStr GetFileVersionText(BSTR file, uint32_t version[2]) {
  const lumi::BStr owner = Adopt(file);
  uint32_t words[2] = {0, 0};
  // Cleared before reading, so the caller sees zeros when no version is found. On success element
  // 0 holds the low pair c:d and element 1 the high pair a:b.
  if (version) version[0] = version[1] = 0;
  if (!ReadDeclaredVersion(owner.Get(), words)) return MakeBStr(u"");
  if (version) version[0] = words[0], version[1] = words[1];
  return FormatBstr(u"%d.%d.%d.%d", static_cast<int>(words[1] >> 16), static_cast<int>(words[1] & 0xFFFF),
                    static_cast<int>(words[0] >> 16), static_cast<int>(words[0] & 0xFFFF));
}

uint64_t GetFileVersion64(BSTR file) {
  const lumi::BStr owner = Adopt(file);
  uint32_t words[2] = {0, 0};
  if (!ReadDeclaredVersion(owner.Get(), words)) return 0;
  return uint64_t{words[1]} << 32 | words[0];
}

// The caller owns the returned stream and must close it. An empty native path gives null without
// reaching fopen.
std::FILE* OpenFileWideOrAnsi(const char16_t* path, const char16_t* mode) {
  if (!path || !mode) return nullptr;
  const std::string native = lumi::ToNativePath(path);
  if (native.empty()) return nullptr;
  return std::fopen(native.c_str(), lumi::Utf16ToUtf8(mode).c_str());
}

HMODULE LoadLibraryWideOrAnsi(const char16_t* name) { return name ? LoadLibraryW(name) : nullptr; }

char* WideToMultiByte(char* dst, const char16_t* src, int size, UINT /*code_page*/) {
  // A negative size must be refused here, because the cast to size_t below would make it huge.
  if (!dst || !src || size <= 0) return nullptr;
  const std::string text = lumi::Utf16ToUtf8(src);
  // Counts UTF-8 bytes, not characters: "añb" is 4 bytes and needs a size of 5. The destination is
  // left untouched when the text does not fit.
  if (text.size() + 1 > static_cast<size_t>(size)) return nullptr;
  std::memcpy(dst, text.c_str(), text.size() + 1);
  return dst;
}

int IsWindowsNTUncached() { return 1; }  // every identity this system takes is of the NT family

int IsWindowsNT() {
  // Worked out once, on the first call. The version tests below read the OS identity afresh each
  // time.
  static const int cached = IsWindowsNTUncached();
  return cached;
}

int IsWindowsVistaOrLater() { return lumi::CurrentOsIdentity().major >= 6 ? 1 : 0; }

int IsWindowsMajor5() { return lumi::CurrentOsIdentity().major == 5 ? 1 : 0; }

// The caller must supply at least 12 readable bytes for a core header and 36 for the larger ones,
// because size is the only length known here. Fields are copied out with memcpy, so the header may
// be unaligned.
uint32_t DibHeaderSize(const void* header) {
  if (!header) return 0;
  uint32_t size;
  std::memcpy(&size, header, 4);
  const auto* bytes = static_cast<const uint8_t*>(header);
  if (size == 12) {  // BITMAPCOREHEADER: bit count at offset 10, 3-byte colours
    uint16_t bits;
    std::memcpy(&bits, bytes + 10, 2);
    // Header plus 3 bytes per palette entry: 12 + 2 * 3 = 18, 12 + 16 * 3 = 60, 12 + 256 * 3 =
    // 780. Deeper formats have no palette.
    switch (bits) {
      case 1: return 18;
      case 4: return 60;
      case 8: return 780;
      default: return 12;
    }
  }
  if (size != 40 && size != 108) return 0;
  uint16_t bits;
  uint32_t compression, used;
  std::memcpy(&bits, bytes + 14, 2);
  std::memcpy(&compression, bytes + 16, 4);
  std::memcpy(&used, bytes + 32, 4);
  uint32_t total = size;
  // Compression 3 is BI_BITFIELDS, where three 4-byte colour masks follow the 40-byte header: 40 +
  // 12 = 52.
  if (compression == 3 && size == 40) total = 52;
  if (compression == 3 && size == 108) total = 120;
  // Up to 8 bits the full palette of 4-byte entries is counted whatever the header's used count
  // says, so a plain 8-bit header gives 40 + 1024 = 1064. Other depths add the used count, often
  // 0.
  switch (bits) {
    case 1: return total + 8;
    case 4: return total + 64;
    case 8: return total + 1024;
    default: return total + 4 * used;
  }
}

// Kind 0 fills the first half and first name, and other kinds the second. Both halves carry their
// size even though one stays otherwise empty.
HRESULT FillMediaRecord(DiscItemRecord* out, const DiscItemDescription& description, const char16_t* name) {
  if (!out) return E_POINTER;
  DiscItemRecord work{};
  work.firstHalf.size = 40;
  work.secondHalf.size = 40;
  DiscItemHalf& half = description.kind == 0 ? work.firstHalf : work.secondHalf;
  half.firstValue = description.firstValue;
  half.secondValue = description.secondValue;
  half.itemId = description.itemId;
  BSTR& slot = description.kind == 0 ? work.firstName : work.secondName;
  // On this return work owns no string yet, so there is nothing to clear, and out has not been
  // touched.
  if (name && !(slot = SysAllocString(name))) return E_OUTOFMEMORY;
  *out = DiscItemRecord{};
  // The result is kept across the clearing of work, which must happen whether or not the
  // assignment succeeded, since work owns the name allocated above.
  const HRESULT hr = AssignDiscItemRecord(out, work);
  ClearDiscItemRecord(&work);
  return hr;
}

// The content filter's drive letter: a Windows-form path's own letter, the
// drive map's letter of a native path's mount, else 0.
char DriveLetterOf(const std::u16string& path) {
  // The range test comes first because isalpha is defined only for unsigned char values and EOF.
  if (path.size() >= 2 && path[1] == u':' && path[0] < 0x80 && std::isalpha(static_cast<int>(path[0])))
    return static_cast<char>(std::toupper(static_cast<int>(path[0])));
  if (path.empty() || path[0] != u'/') return 0;
  const std::string native = lumi::Utf16ToUtf8(path);
  char best = 0;
  size_t best_length = 0;
  for (char letter : lumi::MappedDrives()) {
    // Trailing slashes are dropped so that the boundary test below finds the slash in the path
    // itself; the root keeps its one.
    std::string dir = lumi::DriveDirectory(letter);
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    if (dir.empty()) continue;
    const bool inside = native == dir || (native.size() > dir.size() && native.compare(0, dir.size(), dir) == 0 &&
                                          (native[dir.size()] == '/' || dir == "/"));
    // The deepest mapped directory wins: with C at "/" and D at "/media/dvd", a file under
    // "/media/dvd" gets D because 10 exceeds 1. On equal lengths the first drive listed stays.
    if (inside && dir.size() > best_length) {
      best = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
      best_length = dir.size();
    }
  }
  return best;
}

std::string UserKinetraFolder() {
  std::string folder = lumi::KnownFolderPath(lumi::KnownFolder::RoamingAppData);
  // The temporary folder steps in both when there is no roaming folder and when it cannot be made.
  if (folder.empty() || !lumi::EnsureFolder(folder)) folder = lumi::KnownFolderPath(lumi::KnownFolder::Temp);
  folder += "/Mirelon/Kinetra";
  // The result is not passed on, so the path is returned even when the folder could not be made,
  // and a caller learns of it when opening a file there.
  lumi::EnsureFolder(folder);
  return folder;
}
