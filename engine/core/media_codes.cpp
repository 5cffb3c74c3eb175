// Media file types and language codes: pure tables, no platform state.
#include <string_view>

#include "core/engine_helpers.h"
#include "types/text.h"

namespace {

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

// ISO-639 names by primary language id (LANG_*), as the system's locale
// data gives them; a few sublanguages differ and are listed by full id.
struct LocaleName {
  uint16_t id;
  char name[3];
};
constexpr LocaleName kByLcid[] = {
    {0x0414, "nb"}, {0x0814, "nn"}, {0x081A, "sr"}, {0x0C1A, "sr"}, {0x141A, "bs"}, {0x201A, "bs"},
    {0x181A, "sr"}, {0x1C1A, "sr"},
};
constexpr LocaleName kByPrimary[] = {
    {0x01, "ar"}, {0x02, "bg"}, {0x03, "ca"}, {0x05, "cs"}, {0x06, "da"}, {0x07, "de"}, {0x08, "el"},
    {0x09, "en"}, {0x0A, "es"}, {0x0B, "fi"}, {0x0C, "fr"}, {0x0D, "he"}, {0x0E, "hu"}, {0x0F, "is"},
    {0x10, "it"}, {0x13, "nl"}, {0x14, "no"}, {0x15, "pl"}, {0x16, "pt"}, {0x18, "ro"}, {0x19, "ru"},
    {0x1A, "hr"}, {0x1B, "sk"}, {0x1C, "sq"}, {0x1D, "sv"}, {0x1F, "tr"}, {0x20, "ur"}, {0x21, "id"},
    {0x22, "uk"}, {0x23, "be"}, {0x24, "sl"}, {0x25, "et"}, {0x26, "lv"}, {0x27, "lt"}, {0x28, "tg"},
    {0x29, "fa"}, {0x2A, "vi"}, {0x2B, "hy"}, {0x2C, "az"}, {0x2D, "eu"}, {0x2F, "mk"}, {0x32, "tn"},
    {0x34, "xh"}, {0x35, "zu"}, {0x36, "af"}, {0x37, "ka"}, {0x38, "fo"}, {0x39, "hi"}, {0x3A, "mt"},
    {0x3B, "se"}, {0x3C, "ga"}, {0x3E, "ms"}, {0x3F, "kk"}, {0x40, "ky"}, {0x41, "sw"}, {0x42, "tk"},
    {0x43, "uz"}, {0x44, "tt"}, {0x45, "bn"}, {0x46, "pa"}, {0x47, "gu"}, {0x48, "or"}, {0x49, "ta"},
    {0x4A, "te"}, {0x4B, "kn"}, {0x4C, "ml"}, {0x4D, "as"}, {0x4E, "mr"}, {0x4F, "sa"}, {0x50, "mn"},
    {0x51, "bo"}, {0x52, "cy"}, {0x53, "km"}, {0x54, "lo"}, {0x56, "gl"}, {0x5B, "si"}, {0x5D, "iu"},
    {0x5E, "am"}, {0x61, "ne"}, {0x62, "fy"}, {0x63, "ps"}, {0x65, "dv"}, {0x68, "ha"}, {0x6A, "yo"},
    {0x6D, "ba"}, {0x6E, "lb"}, {0x6F, "kl"}, {0x70, "ig"}, {0x78, "ii"}, {0x7E, "br"}, {0x80, "ug"},
    {0x81, "mi"}, {0x82, "oc"}, {0x83, "co"}, {0x87, "rw"}, {0x88, "wo"},
};

uint16_t Pack(const char* name) {
  return static_cast<uint16_t>((static_cast<uint8_t>(name[0]) << 8) | static_cast<uint8_t>(name[1]));
}

}  // namespace

int32_t MediaFileTypeOf(std::u16string_view path) {
  const std::u16string_view name = path.substr(FileNameStart(path));
  const size_t dot = name.rfind(u'.');
  if (dot == std::u16string_view::npos) return MFT_UNKNOWN;
  const std::u16string_view extension = name.substr(dot);
  if (extension.size() > 255) return MFT_UNKNOWN;
  for (const ExtensionCode& e : kExtensions) {
    if (lumi::EqualsNoCase(extension, e.extension)) return e.code;
  }
  return MFT_UNKNOWN;
}

int32_t GetMediaFileType(BSTR path) {
  lumi::BStr owner;
  owner.Attach(path);  // freed on every path
  return path ? MediaFileTypeOf(std::u16string_view(path, SysStringLen(path))) : MFT_UNKNOWN;
}

uint16_t LcidToIso639(LCID lcid) {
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
  for (const LocaleName& l : kByLcid) {
    if (l.id == (lcid & 0xFFFF)) return Pack(l.name);
  }
  for (const LocaleName& l : kByPrimary) {
    if (l.id == (lcid & 0x3FF)) return Pack(l.name);
  }
  return 0;
}

