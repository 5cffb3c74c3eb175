// Media file types and language codes.
#include <string_view>

#include "core/engine_helpers.h"
#include "locale/locale.h"
#include "types/text.h"

namespace {

// Classifies a path by its extension alone, without opening the file, and turns a Windows locale
// id into a two-letter language code packed in 16 bits. The path side strips folders or a drive
// prefix before the table lookup; the language side tries fixed answers before the locale table.
// Failure comes back as MFT_UNKNOWN or 0.
size_t FileNameStart(std::u16string_view path) {
  for (size_t i = path.size(); i > 0; --i) {
    if (path[i - 1] == u'\\' || path[i - 1] == u'/') return i;
  }
  if (path.size() >= 2 && path[1] == u':') return 2;
  return 0;
}

struct ExtensionCode {
  const char16_t* extension;
  int32_t code;
};
// Checked in this order; the first match wins.
constexpr ExtensionCode kExtensions[] = {
    {u".mpg", 1},    {u".mpeg", 2},  {u".mpeg2", 3}, {u".mp4", 4},   {u".264", 5},     {u".h264", 6},
    {u".m2ts", 7},   {u".asf", 16},  {u".wmv", 17},  {u".wma", 18},  {u".vc1", 19},    {u".dvr-ms", 32},
    {u".jpg", 48},   {u".jpeg", 49}, {u".3gp", 64},  {u".amr", 65},  {u".bdav", 80},   {u".bdmv", 81},
    {u".kar", 97},   {u".mid", 98},  {u".cdg", 99},  {u".mp3", 100}, {u".avi", 113},   {u".tivo", 114},
    {u".wtv", 115},  {u".mov", 8},   {u".ts", 116},  {u".mts", 117}, {u".m2t", 118},   {u".m4v", 66},
    {u".mkv", 119},  {u".mka", 120},
};

// The first letter goes in the high byte: "ja" gives 0x6A61. Needs two readable chars.
uint16_t Pack(const char* name) {
  return static_cast<uint16_t>((static_cast<uint8_t>(name[0]) << 8) | static_cast<uint8_t>(name[1]));
}

}  // namespace

int32_t MediaFileTypeOf(std::u16string_view path) {
  const std::u16string_view name = path.substr(FileNameStart(path));
  // Searching only the file name keeps a dot in a folder from counting: "C:\a.b\movie" has no
  // extension.
  const size_t dot = name.rfind(u'.');
  if (dot == std::u16string_view::npos) return MFT_UNKNOWN;
  const std::u16string_view extension = name.substr(dot);
  if (extension.size() > 255) return MFT_UNKNOWN;
  for (const ExtensionCode& e : kExtensions) {
    if (lumi::EqualsNoCase(extension, e.extension)) return e.code;
  }
  return MFT_UNKNOWN;
}

// Takes ownership of path, so the caller must not use or free it afterwards; null gives
// MFT_UNKNOWN.
int32_t GetMediaFileType(BSTR path) {
  lumi::BStr owner;
  owner.Attach(path);  // freed on every path
  return path ? MediaFileTypeOf(std::u16string_view(path, SysStringLen(path))) : MFT_UNKNOWN;
}

uint16_t LcidToIso639(LCID lcid) {
  // The low ten bits are the primary language, so regional variants share a case: 0x0411 gives 17,
  // "ja".
  switch (lcid & 0x3FF) {
    case 4: return Pack("zh");
    case 17: return Pack("ja");
    case 18: return Pack("ko");
    case 23: return Pack("rm");
    case 26: return Pack("sh");
    case 30: return Pack("th");
    case 33: return Pack("in");
    case 127: return 0;
    default: break;
  }
  // Everything past the fixed rules comes from the system's one locale table.
  const std::string name = lumi::LocaleIso639Name(lcid);
  // A name of another length, such as a three-letter code, cannot be packed and gives 0.
  if (name.size() == 2) return Pack(name.c_str());
  return 0;
}

