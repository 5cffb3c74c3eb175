/*
 * Works out the agent's folders from three roots: local data, common data and the program's own
 * folder. The default constructor resolves the roots and passes them to the second one, which
 * appends the fixed sub-folders and tries to create the data folders as it goes. The vendor word
 * from the registry selects the customization folder, which is only named here, not created.
 * AgentFolders() does all this on its first call and returns the same object afterwards.
 */
#include "agent_folders.h"

#include <sys/stat.h>

#include "agent_reg_key.h"
#include "paths/paths.h"
#include "types/text.h"

namespace {

bool IsFolder(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Creates one level only: a missing parent makes it fail, silently.
void CreateOneLevel(const std::u16string& folder) { mkdir(lumi::Utf16ToUtf8(folder).c_str(), 0755); }

// Stops at one character so that the root "/" survives; "/home/u//" becomes "/home/u".
std::u16string StripTrailingSeparators(std::u16string path) {
  while (path.size() > 1 && (path.back() == u'/' || path.back() == u'\\')) path.pop_back();
  return path;
}

}  // namespace

std::u16string GetShellFolderPath(int folder_id) {
  lumi::KnownFolder known;
  // The create flag is masked off for the lookup, so 0x801C selects 0x001C. The folder is ensured
  // with or without the flag.
  switch (folder_id & ~CSIDL_FLAG_CREATE) {
    case CSIDL_LOCAL_APPDATA: known = lumi::KnownFolder::LocalAppData; break;
    case CSIDL_COMMON_APPDATA: known = lumi::KnownFolder::CommonAppData; break;
    case CSIDL_PERSONAL: known = lumi::KnownFolder::Personal; break;
    default: return {};
  }
  std::string path = lumi::KnownFolderPath(known);
  lumi::EnsureFolder(path);
  // Success is judged by what is on the disk: if no folder is there, the documents folder is used
  // instead.
  if (!IsFolder(path)) {
    path = lumi::KnownFolderPath(lumi::KnownFolder::Personal);
    lumi::EnsureFolder(path);
  }
  return lumi::Utf8ToUtf16(path);
}

std::u16string ReadAgentVendor() {
  CAgentRegKey key(HKEY_LOCAL_MACHINE);
  std::u16string vendor = u"Generic";
  if (key.Open(HKEY_LOCAL_MACHINE, u"Software\\Ardentis\\Palmetry\\Media", true)) {
    std::u16string value;
    // When GetString fails, for example on a value of 100 characters, Generic stays.
    if (key.GetString(u"Vendor", value)) vendor = value;
  }
  return vendor;
}

CAgentFolders::CAgentFolders()
    : CAgentFolders(GetShellFolderPath(CSIDL_LOCAL_APPDATA | CSIDL_FLAG_CREATE),
                    GetShellFolderPath(CSIDL_COMMON_APPDATA | CSIDL_FLAG_CREATE),
                    lumi::Utf8ToUtf16(lumi::DirectoryOf(lumi::ProgramPath()) + "/")) {}

CAgentFolders::CAgentFolders(const std::u16string& local_app_data, const std::u16string& common_app_data,
                             const std::u16string& module_folder) {
  if (!local_app_data.empty()) {
    appDataFolder = StripTrailingSeparators(local_app_data) + u"/Ardentis/Media/DVD/";
    CreateOneLevel(appDataFolder);
  }
  moduleFolder = module_folder;
  const std::u16string vendor = ReadAgentVendor();
  customizationFolder = moduleFolder + u"Customizations/" + vendor + u"/";
  languageFolder = customizationFolder + u"Language/";
  if (!common_app_data.empty()) {
    commonMediaFolder = common_app_data;
    if (commonMediaFolder.back() != u'/') commonMediaFolder += u'/';
    // Each parent has to be made before its child because mkdir adds one level. An existing level
    // makes mkdir fail, which is ignored.
    for (const char16_t* level : {u"Ardentis", u"Palmetry", u"Media"}) {
      commonMediaFolder += level;
      CreateOneLevel(commonMediaFolder);
      commonMediaFolder += u'/';
    }
  }
  // Comes after the parent folders were made, since IEPG lies one level inside them.
  if (!appDataFolder.empty()) {
    localIepgFolder = appDataFolder + u"IEPG/";
    CreateOneLevel(localIepgFolder);
    iepgIniPath = appDataFolder + u"IEPG.ini";
  }
  if (!commonMediaFolder.empty()) {
    commonIepgFolder = commonMediaFolder + u"IEPG/";
    CreateOneLevel(commonIepgFolder);
  }
}

const CAgentFolders& AgentFolders() {
  static const CAgentFolders folders;
  return folders;
}
