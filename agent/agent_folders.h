// CAgentFolders: the agent's folder set, built once before the agent starts
// and read-only afterwards. Folders are native paths ending with "/" (an
// empty text when the shell folder it rests on is unknown).
#pragma once

#include <string>

#include "types/wintypes.h"

constexpr int CSIDL_PERSONAL = 0x0005;
constexpr int CSIDL_LOCAL_APPDATA = 0x001C;
constexpr int CSIDL_COMMON_APPDATA = 0x0023;
constexpr int CSIDL_FLAG_CREATE = 0x8000;

// The folder of a CSIDL id (created); the documents folder when it cannot
// be had; empty for an id this system does not know.
std::u16string GetShellFolderPath(int folder_id);

struct CAgentFolders {
  // Builds the set from the shell folders, the running program's folder and
  // the vendor value of the registry (Generic when missing or too long).
  CAgentFolders();
  // The same from given parts (tests; an empty folder stays empty).
  CAgentFolders(const std::u16string& local_app_data, const std::u16string& common_app_data,
                const std::u16string& module_folder);

  std::u16string appDataFolder;
  std::u16string moduleFolder;
  std::u16string languageFolder;
  std::u16string customizationFolder;
  std::u16string commonMediaFolder;
  std::u16string commonIepgFolder;
  std::u16string localIepgFolder;
  std::u16string iepgIniPath;
};

// The process's folder set, built on first use.
const CAgentFolders& AgentFolders();
// The vendor word of HKLM "Software\Ardentis\Palmetry\Media" "Vendor".
std::u16string ReadAgentVendor();
