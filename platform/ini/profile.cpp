// GetPrivateProfileString / WritePrivateProfileString on ini files.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "ini/ini.h"
#include "files/files.h"
#include "ini/ini_lines.h"
#include "paths/paths.h"
#include "types/hresult.h"
#include "types/text.h"

namespace lumi {
namespace {

// A name without a full path is in the Windows folder, as on Windows.
std::string ResolveIniPath(const std::string& file) {
  if (file.empty()) return "";
  const bool has_drive = file.size() >= 2 && file[1] == ':';
  const bool rooted = file[0] == '/' || file[0] == '\\';
  if (has_drive || rooted) return ToNativePath(file);
  return ToNativePath(CurrentOsIdentity().windows_dir + "\\" + file);
}

bool ReadAll(int fd, std::string* text) {
  text->clear();
  char chunk[65536];
  for (;;) {
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    if (static_cast<size_t>(n) > kMaxIniFileBytes - text->size()) {
      errno = EFBIG;
      return false;
    }
    text->append(chunk, static_cast<size_t>(n));
  }
}

// The whole file, or empty when it cannot be read (also when it is no
// regular file or is above kMaxIniFileBytes).
std::string ReadText(const std::string& path) {
  std::string text;
  if (!ReadRegularFile(path, kMaxIniFileBytes, &text)) text.clear();
  return text;
}

enum class Change { Set, DeleteKey, DeleteSection };

std::mutex& WriteLock() {
  static std::mutex lock;
  return lock;
}

// Applies one change to the document; false when nothing changed.
bool Apply(ini::Document* doc, Change change, const std::string& section, const std::string& key,
           const std::string& value) {
  const ptrdiff_t index = ini::FindSection(*doc, section);
  if (change == Change::DeleteSection) {
    if (index < 0) return false;
    const size_t end = ini::SectionEnd(*doc, static_cast<size_t>(index));
    doc->lines.erase(doc->lines.begin() + index, doc->lines.begin() + static_cast<ptrdiff_t>(end));
    return true;
  }
  const ptrdiff_t key_index = index < 0 ? -1 : ini::FindKey(*doc, static_cast<size_t>(index), key);
  if (change == Change::DeleteKey) {
    if (key_index < 0) return false;
    doc->lines.erase(doc->lines.begin() + key_index);
    return true;
  }
  if (key_index >= 0) {
    if (doc->lines[static_cast<size_t>(key_index)].value == value &&
        doc->lines[static_cast<size_t>(key_index)].name == key)
      return false;
    doc->lines[static_cast<size_t>(key_index)] = ini::MakeKey(key, value);
    return true;
  }
  if (index >= 0) {
    // After the section's last non-blank line, before the blank lines that
    // part it from the next section.
    size_t at = ini::SectionEnd(*doc, static_cast<size_t>(index));
    while (at > static_cast<size_t>(index) + 1 && ini::Trim(doc->lines[at - 1].raw).empty()) --at;
    doc->lines.insert(doc->lines.begin() + static_cast<ptrdiff_t>(at), ini::MakeKey(key, value));
    return true;
  }
  doc->lines.push_back(ini::MakeSection(section));
  doc->lines.push_back(ini::MakeKey(key, value));
  doc->final_eol = true;
  return true;
}

bool HasLineBreak(const std::string& text) { return text.find_first_of("\r\n") != std::string::npos; }

BOOL WriteProfile(const char* section, const char* key, const char* value, const char* file) {
  if (!section) {
    // (null, null, null) only flushes a cache, which this layer does not keep.
    if (!key && !value) return TRUE;
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Text that would read back as other lines, sections or keys is refused
  // rather than written into the file's structure.
  const std::string s = section;
  const std::string k = key ? key : "";
  const std::string v = value ? value : "";
  if (HasLineBreak(s) || s.find(']') != std::string::npos || HasLineBreak(k) ||
      k.find('=') != std::string::npos || (key && ini::Trim(k).empty()) || HasLineBreak(v)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const Change change = !key ? Change::DeleteSection : !value ? Change::DeleteKey : Change::Set;
  const std::string path = ResolveIniPath(file ? file : "");
  if (path.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }

  std::lock_guard<std::mutex> hold(WriteLock());
  // Writers in other processes are kept out by a lock on the file itself;
  // when the file was replaced while we waited, lock the new one.
  int fd = -1;
  for (int attempt = 0; attempt < 100; ++attempt) {
    // Non-blocking, so that a FIFO or device in the file's place is refused
    // at once instead of holding the open or the read below.
    fd = open(path.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
      if (change != Change::Set) return TRUE;  // nothing to delete
      fd = open(path.c_str(), O_RDWR | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0644);
    }
    if (fd < 0) {
      SetLastError(Win32ErrorFromErrno(errno));
      return FALSE;
    }
    struct stat kind;
    if (fstat(fd, &kind) != 0 || !S_ISREG(kind.st_mode)) {
      SetLastError(ERROR_ACCESS_DENIED);
      close(fd);
      return FALSE;
    }
    if (flock(fd, LOCK_EX) != 0) {
      SetLastError(Win32ErrorFromErrno(errno));
      close(fd);
      return FALSE;
    }
    struct stat locked, current;
    if (fstat(fd, &locked) == 0 && stat(path.c_str(), &current) == 0 && locked.st_ino == current.st_ino &&
        locked.st_dev == current.st_dev)
      break;
    close(fd);
    fd = -1;
  }
  if (fd < 0) {
    SetLastError(ERROR_SHARING_VIOLATION);
    return FALSE;
  }
  std::string text;
  struct stat st;
  if (!ReadAll(fd, &text) || fstat(fd, &st) != 0) {
    SetLastError(Win32ErrorFromErrno(errno));
    close(fd);
    return FALSE;
  }
  ini::Document doc = ini::Parse(text);
  BOOL result = TRUE;
  if (Apply(&doc, change, s, ini::Trim(k), ini::Trim(v))) {
    if (!SaveFile(path, ini::Serialize(doc))) {
      SetLastError(Win32ErrorFromErrno(errno));
      result = FALSE;
    }
  }
  close(fd);  // releases the lock
  return result;
}

// Copies a NUL-separated list ended by a second NUL; a list that does not
// fit is cut and still ends with two NULs, returning size - 2.
template <typename CharT>
DWORD CopyList(CharT* buffer, DWORD size, const std::basic_string<CharT>& list) {
  if (!buffer || size == 0) return 0;
  if (list.size() + 1 <= size) {
    std::copy(list.begin(), list.end(), buffer);
    buffer[list.size()] = CharT(0);
    if (list.empty() && size >= 2) buffer[1] = CharT(0);
    return static_cast<DWORD>(list.size());
  }
  if (size < 2) {
    buffer[0] = CharT(0);
    return 0;
  }
  std::copy(list.begin(), list.begin() + (size - 2), buffer);
  buffer[size - 2] = CharT(0);
  buffer[size - 1] = CharT(0);
  return size - 2;
}

// What a read returns: a value or a list.
struct Lookup {
  bool is_list = false;
  std::vector<std::string> items;  // list entries
  std::string value;
};

Lookup Read(const char* section, const char* key, const char* default_value, const char* file) {
  Lookup result;
  const ini::Document doc = ini::Parse(ReadText(ResolveIniPath(file ? file : "")));
  if (!section) {
    result.is_list = true;
    result.items = ini::SectionNames(doc);
    return result;
  }
  if (!key) {
    result.is_list = true;
    result.items = ini::KeyNames(doc, section);
    return result;
  }
  const ptrdiff_t index = ini::FindSection(doc, section);
  const ptrdiff_t key_index = index < 0 ? -1 : ini::FindKey(doc, static_cast<size_t>(index), key);
  if (key_index >= 0) {
    result.value = ini::Unquote(doc.lines[static_cast<size_t>(key_index)].value);
  } else {
    // The default loses trailing blanks, as on Windows.
    std::string fallback = default_value ? default_value : "";
    while (!fallback.empty() && (fallback.back() == ' ' || fallback.back() == '\t')) fallback.pop_back();
    result.value = fallback;
  }
  return result;
}

std::string OptionalUtf8(const char16_t* text) { return text ? Utf16ToUtf8(text) : std::string(); }

UINT ParseProfileInt(const std::string& text) {
  UINT value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    value = value * 10u + static_cast<UINT>(c - '0');
  }
  return value;
}

}  // namespace
}  // namespace lumi

using lumi::Lookup;

DWORD GetPrivateProfileStringA(const char* section, const char* key, const char* default_value, char* buffer,
                               DWORD size, const char* file) {
  if (!buffer || size == 0) return 0;
  const Lookup found = lumi::Read(section, key, default_value, file);
  if (found.is_list) {
    std::string list;
    for (const std::string& item : found.items) list += item + '\0';
    return lumi::CopyList(buffer, size, list);
  }
  return static_cast<DWORD>(lumi::CopyToField(buffer, size, found.value));
}

DWORD GetPrivateProfileStringW(const char16_t* section, const char16_t* key, const char16_t* default_value,
                               char16_t* buffer, DWORD size, const char16_t* file) {
  if (!buffer || size == 0) return 0;
  const std::string s = lumi::OptionalUtf8(section);
  const std::string k = lumi::OptionalUtf8(key);
  const std::string d = lumi::OptionalUtf8(default_value);
  const std::string f = lumi::OptionalUtf8(file);
  const Lookup found = lumi::Read(section ? s.c_str() : nullptr, key ? k.c_str() : nullptr, d.c_str(), f.c_str());
  if (found.is_list) {
    std::u16string list;
    for (const std::string& item : found.items) list += lumi::Utf8ToUtf16(item) + u'\0';
    return lumi::CopyList(buffer, size, list);
  }
  return static_cast<DWORD>(lumi::CopyToField(buffer, size, lumi::Utf8ToUtf16(found.value)));
}

UINT GetPrivateProfileIntA(const char* section, const char* key, INT default_value, const char* file) {
  if (!section || !key) return static_cast<UINT>(default_value);
  const lumi::ini::Document doc = lumi::ini::Parse(lumi::ReadText(lumi::ResolveIniPath(file ? file : "")));
  const ptrdiff_t index = lumi::ini::FindSection(doc, section);
  const ptrdiff_t key_index = index < 0 ? -1 : lumi::ini::FindKey(doc, static_cast<size_t>(index), key);
  if (key_index < 0) return static_cast<UINT>(default_value);
  return lumi::ParseProfileInt(lumi::ini::Unquote(doc.lines[static_cast<size_t>(key_index)].value));
}

UINT GetPrivateProfileIntW(const char16_t* section, const char16_t* key, INT default_value, const char16_t* file) {
  if (!section || !key) return static_cast<UINT>(default_value);
  return GetPrivateProfileIntA(lumi::Utf16ToUtf8(section).c_str(), lumi::Utf16ToUtf8(key).c_str(), default_value,
                               lumi::OptionalUtf8(file).c_str());
}

BOOL WritePrivateProfileStringA(const char* section, const char* key, const char* value, const char* file) {
  return lumi::WriteProfile(section, key, value, file);
}

BOOL WritePrivateProfileStringW(const char16_t* section, const char16_t* key, const char16_t* value,
                                const char16_t* file) {
  const std::string s = lumi::OptionalUtf8(section);
  const std::string k = lumi::OptionalUtf8(key);
  const std::string v = lumi::OptionalUtf8(value);
  const std::string f = lumi::OptionalUtf8(file);
  return lumi::WriteProfile(section ? s.c_str() : nullptr, key ? k.c_str() : nullptr, value ? v.c_str() : nullptr,
                            file ? f.c_str() : nullptr);
}
