// Windows folder identities mapped to native folders.
#include <cstdlib>
#include <string>

#include "paths/paths.h"
#include "types/text.h"

namespace lumi {

// Only computes the path and creates nothing. The folders that go through the drive map come back
// empty when their drive has no directory.
std::string KnownFolderPath(KnownFolder folder) {
  switch (folder) {
    case KnownFolder::RoamingAppData:
      return Root() + "/AppData/Roaming";
    case KnownFolder::LocalAppData:
      return Root() + "/AppData/Local";
    case KnownFolder::CommonAppData:
      return Root() + "/AppData/AllUsers";
    case KnownFolder::Temp: {
      // An unset and an empty TMPDIR both fall back to "/tmp".
      const char* tmp = std::getenv("TMPDIR");
      std::string dir = tmp && *tmp ? tmp : "/tmp";
      while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
      return dir;
    }
    case KnownFolder::Windows:
      // With the default identity and drive map this is Root()/drive_c/Windows, or the matching
      // name in another case if that is what exists.
      return ToNativePath(CurrentOsIdentity().windows_dir);
    case KnownFolder::System: {
      // The subfolder is added before translation so that it too is matched without regard to
      // case, finding an existing "System32".
      const std::string windows = ToNativePath(CurrentOsIdentity().windows_dir + "\\system32");
      return windows;
    }
    case KnownFolder::ProgramFiles:
      return ToNativePath(std::string("C:\\Program Files"));
    case KnownFolder::Personal:
      return Root() + "/Documents";
    case KnownFolder::MyPictures:
      return Root() + "/Pictures";
    case KnownFolder::MyVideo:
      return Root() + "/Videos";
    case KnownFolder::MyMusic:
      return Root() + "/Music";
    case KnownFolder::Desktop:
      return Root() + "/Desktop";
    case KnownFolder::Cache:
      return CacheRoot();
  }
  return "";
}

std::u16string KnownFolderPathW(KnownFolder folder) { return Utf8ToUtf16(KnownFolderPath(folder)); }

}  // namespace lumi
