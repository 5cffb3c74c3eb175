/*
 * Writes two data files for the user's language at start-up: info.ini gets the language
 * abbreviation and Lang.xml a list of locale ids with language names. WriteAgentDataFiles makes
 * the folders first, then calls both writers, which expect their folder to exist. The locale
 * callback takes no context argument, so WriteLangXml lends it a local map through a file-level
 * pointer. The two text converters at the end share no state with the rest.
 */
#include "settings_files.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "agent_ini_file.h"
#include "common/dump_msg.h"
#include "files/files.h"
#include "locale/locale.h"
#include "osversion/os_version.h"
#include "paths/paths.h"
#include "types/format.h"
#include "types/hresult.h"
#include "types/text.h"

namespace {

bool IsFolder(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool MakeFolder(const std::string& native) {
  if (native.empty()) return false;
  // mkdir also reports EEXIST when a plain file has the name, so only an existing folder counts as
  // success; errno is read before stat can change it.
  return mkdir(native.c_str(), 0755) == 0 || (errno == EEXIST && IsFolder(native));
}

int CreateNativeTree(std::string path) {
  while (!path.empty() && (path.back() == '/' || path.back() == '\\')) path.pop_back();
  if (path.empty()) return 0;  // the root
  const size_t last = path.find_last_of("/\\");
  // Parents are made first, so "/a/b" makes "/a" before itself. A separator at index 0 has only
  // the root before it, and the call for the root returns 0, so without last > 0 every absolute
  // path would fail.
  if (last != std::string::npos && last > 0 && !CreateNativeTree(path.substr(0, last))) return 0;
  std::string native = path;
  for (char& c : native) {
    if (c == '\\') c = '/';
  }
  return MakeFolder(native) ? 1 : 0;
}

int CreateWindowsTree(std::u16string path) {
  if (path.size() <= 3 || path.find(u":\\") == std::u16string::npos) return 0;
  if (path.back() == u'\\') path.pop_back();
  const size_t first = path.find(u'\\');
  const size_t last = path.rfind(u'\\');
  // For "C:\a\b" first is 2 and last is 4, so "C:\a" is made first; there both are 2 and the calls
  // stop, since the bare drive would fail the length check.
  if (last != std::u16string::npos && last != first && !CreateWindowsTree(path.substr(0, last))) return 0;
  return MakeFolder(lumi::ToNativePath(path)) ? 1 : 0;
}

DWORD ErrnoToWin32(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR: return ERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS: return ERROR_ACCESS_DENIED;
    default: return 31;  // ERROR_GEN_FAILURE
  }
}

std::string NativeOf(const std::u16string& path) {
  return !path.empty() && path[0] == u'/' ? lumi::Utf16ToUtf8(path) : lumi::ToNativePath(path);
}

// Borrowed pointer to WriteLangXml's local map, null at other times; EnumLocalesProc ignores calls
// while it is null.
std::map<uint32_t, std::string>* g_language_map = nullptr;

// Cuts UTF-8 text to at most `bytes` bytes without splitting a character.
std::string CutUtf8(std::string text, size_t bytes) {
  if (text.size() <= bytes) return text;
  // Bytes of the form 10xxxxxx continue a character, so the cut moves back to the character's
  // first byte: 61 C3 A9 cut at 2 starts on A9, steps to C3 and keeps only 61.
  size_t end = bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

bool Exists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

}  // namespace

int CreateDirectoryTree(const std::u16string& path) {
  if (!path.empty() && path[0] == u'/') return CreateNativeTree(lumi::Utf16ToUtf8(path));
  return CreateWindowsTree(path);
}

DWORD GrantEveryoneFullAccess(const std::u16string& path) {
  if (path.empty()) return ERROR_INVALID_PARAMETER;
  const std::string native = NativeOf(path);
  if (native.empty() || !Exists(native)) return ERROR_INVALID_PARAMETER;
  // Readable by all, writable by the owner: "everyone may write" is no
  // access a file the scripts only read needs.
  if (chmod(native.c_str(), 0644) != 0) return ErrnoToWin32(errno);
  return 0;
}

bool IsXPembedded() {
  if (lumi::GetOsVersionName() != "VER_SUITE_EMBEDDEDNT") return false;
  DumpMsgW(u"[QVMLService][IsXPembedded] OS is XPe");
  return true;
}

std::u16string AgentDataFolder() {
  return lumi::Utf8ToUtf16(lumi::KnownFolderPath(lumi::KnownFolder::CommonAppData)) + u"/Ardentis/Media/DVD/";
}

std::u16string AgentLanguageFolder() { return AgentDataFolder() + u"Lang/"; }

void WriteInfoLanguage(const std::u16string& data_folder) {
  char16_t name[260] = {};
  // Without a name the function leaves before touching the disk, so an earlier info.ini stays as
  // it was.
  if (!GetLocaleInfoW(GetUserDefaultUILanguage(), LOCALE_SABBREVLANGNAME, name, 260) || !name[0]) return;
  const std::u16string path = data_folder + u"info.ini";
  const std::string native = NativeOf(path);
  // A new empty file (any old one replaced whole), then the one key.
  if (!lumi::SaveFile(native, std::string()) || !Exists(native)) return;
  GrantEveryoneFullAccess(path);
  CAgentIniFile(path).WriteString(u"Info", u"LANG", name);
}

BOOL EnumLocalesProc(char16_t* locale_id_text) {
  if (!locale_id_text || !g_language_map) return TRUE;
  const std::string text = lumi::Utf16ToUtf8(locale_id_text);
  const uint32_t id = static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 16));
  char16_t name[260] = {};
  if (!GetLocaleInfoW(id, LOCALE_SLANGUAGE, name, 260) || !name[0]) return TRUE;
  g_language_map->emplace(id, CutUtf8(lumi::Utf16ToUtf8(name), 259));
  return TRUE;
}

void WriteLangXml(const std::u16string& language_folder) {
  std::map<uint32_t, std::string> languages;
  g_language_map = &languages;
  EnumSystemLocalesW(EnumLocalesProc, LCID_SUPPORTED);
  // Ids up to 255 carry a primary language without a country, such as 0x0009 for English; the
  // callback skips those that have no name.
  for (uint32_t id = 0; id <= 255; ++id) {
    std::u16string text = lumi::FormatW(u"%04X", id);
    EnumLocalesProc(text.data());
  }
  // Must be cleared before languages goes out of scope, or a later callback would write through a
  // dangling pointer.
  g_language_map = nullptr;

  const std::u16string path = language_folder + u"Lang.xml";
  const std::string native = NativeOf(path);
  std::string body = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n<Language>\r\n";
  for (const auto& [id, name] : languages) {
    // Keeps the first word: "English (United States)" gives "English"; with no space find returns
    // npos and the whole name stays.
    const std::string word = name.substr(0, name.find(' '));
    body += lumi::FormatA("<L from = \"LCID_%08X\"   to = \"%s\"/>\r\n", id, word.c_str());
  }
  body += "</Language>\r\n";
  lumi::SaveFile(native, body);
  if (Exists(native)) GrantEveryoneFullAccess(path);
}

void WriteAgentDataFiles() {
  if (IsXPembedded()) return;
  const std::u16string data_folder = AgentDataFolder();
  const std::u16string language_folder = AgentLanguageFolder();
  if (!CreateDirectoryTree(language_folder)) return;
  WriteLangXml(language_folder);
  WriteInfoLanguage(data_folder);
}

char16_t* ToWideText(char16_t* destination, const char* source, int destination_chars, UINT code_page) {
  if (!destination || !source || destination_chars <= 0) return nullptr;
  destination[0] = 0;
  if (code_page != CP_ACP && code_page != CP_OEMCP && code_page != CP_UTF8) return nullptr;
  const std::u16string text = lumi::Utf8ToUtf16(source);
  // Counts UTF-16 units plus the terminator: "abc" needs 4, so with room for 3 the destination
  // stays empty and null is returned.
  if (text.size() + 1 > static_cast<size_t>(destination_chars)) return nullptr;
  std::memcpy(destination, text.c_str(), (text.size() + 1) * sizeof(char16_t));
  return destination;
}

char* ToNarrowText(char* destination, const char16_t* source, int destination_bytes, UINT code_page) {
  if (!destination || !source || destination_bytes <= 0) return nullptr;
  destination[0] = 0;
  if (code_page != CP_ACP && code_page != CP_OEMCP && code_page != CP_UTF8) return nullptr;
  const std::string text = lumi::Utf16ToUtf8(source);
  if (text.size() + 1 > static_cast<size_t>(destination_bytes)) return nullptr;
  std::memcpy(destination, text.c_str(), text.size() + 1);
  return destination;
}
