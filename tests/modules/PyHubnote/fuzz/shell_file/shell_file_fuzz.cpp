// The touch-shell file reader, on a message file and on the control file.
#include <cstdint>

#include "PyHubnote/shell_messenger.h"
#include "paths/paths.h"
#include "support/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  lumi::fuzz::ScratchFolder();
  // Built once and kept for later inputs. The parent folder has to exist first, because the
  // messenger creates its own folders only under an existing one.
  static CShellMessenger* messenger = [] {
    lumi::EnsureFolder(lumi::KnownFolderPath(lumi::KnownFolder::LocalAppData) + "/Ardentis/Palmetry");
    return new CShellMessenger();
  }();
  // The low bit of the first byte picks the file, yet the byte stays in the content written. Empty
  // input becomes an empty message file.
  const bool control = size > 0 && (data[0] & 1);
  const std::string folder = control ? messenger->GetControlsFolder() : messenger->GetMessagesFolder();
  const std::string name = control ? CShellMessenger::kControlFileName : CShellMessenger::MessageFileName(u"Video");
  std::ofstream(folder + "/" + name, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  ShellFileRecord record{};
  messenger->ReadShellFile(&record, control ? u"Music" : u"Video");
  return 0;
}
