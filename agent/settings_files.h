// The agent's data files for the script layer (info.ini, Lang\Lang.xml),
// the folder and access helpers they use, and the text conversions of the
// upload clients.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "types/wintypes.h"

constexpr UINT CP_ACP = 0;
constexpr UINT CP_OEMCP = 1;
constexpr UINT CP_UTF8 = 65001;

// Windows form ("C:\a\b"): a path of 3 characters or less, or one without
// ":\", fails; the drive goes through the drive map. Native form ("/a/b"):
// splits on both separators; "/" fails as "C:\" does. 1 when the folder
// exists afterwards, else 0.
int CreateDirectoryTree(const std::u16string& path);

// Opens the file to reading by all and writing by its owner (never to
// everyone). 0, the Win32 error of the failing step, or 87 for a missing
// path.
DWORD GrantEveryoneFullAccess(const std::u16string& path);

bool IsXPembedded();

// The agent's all-users data folder and its language folder (native, ending
// with "/").
std::u16string AgentDataFolder();
std::u16string AgentLanguageFolder();

void WriteInfoLanguage(const std::u16string& data_folder);
void WriteLangXml(const std::u16string& language_folder);
// Adds one locale (hexadecimal id text) to the map WriteLangXml builds;
// always TRUE, so the enumeration goes on.
BOOL EnumLocalesProc(char16_t* locale_id_text);
// Start-up: folders and both files, skipped on XP Embedded.
void WriteAgentDataFiles();

// The code pages are CP_ACP, CP_OEMCP and CP_UTF8 (all UTF-8 here). The destination
// is emptied first; null when an argument is missing, the code page is
// unknown or the result (with its terminator) does not fit.
char16_t* ToWideText(char16_t* destination, const char* source, int destination_chars, UINT code_page);
char* ToNarrowText(char* destination, const char16_t* source, int destination_bytes, UINT code_page);
