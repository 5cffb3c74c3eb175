// Ini files with GetPrivateProfileString / WritePrivateProfileString
// semantics: sections and keys compare case-insensitively, values are the
// text after the first '=' with surrounding blanks trimmed, lines starting
// with ';' are comments, a line without '=' inside a section is skipped, CR
// LF and LF endings are both read. Paths may be Windows or native
// (ToNativePath). Files are read as UTF-8; the W calls convert.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "types/wintypes.h"

// Copies the value (or the default when the file, section or key is missing)
// into `buffer` of `size` characters, cut to size - 1 and terminated; returns
// the number of characters copied. A null section lists the section names
// and a null key the keys of the section (each NUL-terminated, the list
// ended by a second NUL), as on Windows.
LUMI_PLATFORM_API DWORD GetPrivateProfileStringA(const char* section, const char* key, const char* default_value,
                                                char* buffer, DWORD size, const char* file);
LUMI_PLATFORM_API DWORD GetPrivateProfileStringW(const char16_t* section, const char16_t* key,
                                                const char16_t* default_value, char16_t* buffer, DWORD size,
                                                const char16_t* file);
// The value read as a decimal integer (leading digits; no digits gives 0),
// or the default when the key is missing.
LUMI_PLATFORM_API UINT GetPrivateProfileIntA(const char* section, const char* key, INT default_value,
                                            const char* file);
LUMI_PLATFORM_API UINT GetPrivateProfileIntW(const char16_t* section, const char16_t* key, INT default_value,
                                            const char16_t* file);
// Writes or replaces the key; a null value deletes the key, a null key the
// whole section. Creates the file. The file is rewritten through a
// temporary file renamed into place. Returns FALSE when it cannot be written.
LUMI_PLATFORM_API BOOL WritePrivateProfileStringA(const char* section, const char* key, const char* value,
                                                 const char* file);
LUMI_PLATFORM_API BOOL WritePrivateProfileStringW(const char16_t* section, const char16_t* key,
                                                 const char16_t* value, const char16_t* file);

namespace lumi {

// An ini file above this size is not read (reads see an empty file, writes
// fail): ini files are a few kilobytes, and a reader must not load
// whatever an outside path names.
constexpr size_t kMaxIniFileBytes = size_t{16} << 20;

// Parsed ini document for code that reads many values at once.
class LUMI_PLATFORM_API IniFile {
 public:
  bool Load(const std::string& path);  // false when unreadable; the document is then empty
  void Parse(const std::string& text);
  bool Has(const std::string& section, const std::string& key) const;
  std::string Get(const std::string& section, const std::string& key, const std::string& fallback = {}) const;
  std::vector<std::string> Sections() const;
  std::vector<std::string> Keys(const std::string& section) const;

 private:
  struct Entry {
    std::string key;
    std::string value;
  };
  struct Section {
    std::string name;
    std::vector<Entry> entries;
  };
  const Section* Find(const std::string& section) const;
  std::vector<Section> sections_;
};

}  // namespace lumi
