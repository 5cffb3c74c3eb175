/*
 * Starts the main program or the Media Center plug-in, and decides when not to. Both launches
 * first ask IsMainProgramRunning, take their paths from the registry and then go through the
 * starter set by a test or, without one, ShellExecuteW. The remaining functions build the words
 * for an autoplay launch and read the setting for closing the media player.
 */
#include "launcher.h"

#include "sync/sync.h"

#include <sys/stat.h>

#include "agent_desktop.h"
#include "agent_ini_file.h"
#include "agent_reg_key.h"
#include "common/dump_msg.h"
#include "ini/ini.h"
#include "mutex/mutex.h"
#include "paths/paths.h"
#include "process/process.h"
#include "types/format.h"
#include "types/text.h"

namespace {

ShellStarter& Starter() {
  // An empty starter is the normal state and means that ShellExecuteW is used.
  static ShellStarter starter;
  return starter;
}

bool FileExists(const std::u16string& path) {
  struct stat st {};
  return stat(lumi::Utf16ToUtf8(path).c_str(), &st) == 0;
}

}  // namespace

bool IsMainProgramRunning(const std::u16string& agent_folder) {
  char16_t name[260] = {};
  // The file name is appended directly, so the folder must end with a separator.
  const std::u16string ini = agent_folder + u"startup.ini";
  // The last name here is the default, used when startup.ini or its entry is missing.
  GetPrivateProfileStringW(u"App", u"Mutex", u"{AB0953B1-754D-4629-A9EB-C0C2C7ED5178}", name, 260, ini.c_str());
  // Only asked, never created: a mutex made here even for a moment would
  // make a main program starting just then forward its words and exit.
  const HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, name);
  const bool exists = mutex != nullptr;
  if (mutex) CloseHandle(mutex);
  CAgentRegKey key(HKEY_CURRENT_USER);
  if (!key.Open(HKEY_CURRENT_USER, u"SoftWare\\Ardentis\\Media\\DVD", true)) return false;
  DWORD launched = 0;
  key.GetDword(u"ZMCLaunched", launched);
  // Both signs are needed: the flag alone may remain after the program has ended, and the mutex
  // alone does not show that it was marked as launched.
  return launched != 0 && exists;
}

// Returns 1 once a start was attempted, whatever the shell answered, and 0 when the program
// already runs or its path is not registered. With forced set, the running check is skipped.
int LaunchMainProgram(const std::u16string& words, bool forced, const std::u16string& agent_folder) {
  if (!forced && IsMainProgramRunning(agent_folder)) return 0;
  std::u16string main;
  {
    CAgentRegKey key(HKEY_LOCAL_MACHINE);
    if (!key.Open(HKEY_LOCAL_MACHINE, u"SoftWare\\Ardentis\\Media\\DVD", true)) return 0;
    if (!key.GetString(u"Main", main) || main.empty()) return 0;
  }
  DumpMsgW(u"[ZMCAgent] LaunchMainProgram() File=%s Param=%s", main.c_str(), words.c_str());
  if (Starter()) {
    Starter()(main, words, agent_folder, SW_SHOWNORMAL);
  } else {
    ShellExecuteW(nullptr, u"open", main.c_str(), words.c_str(), agent_folder.c_str(), SW_SHOWNORMAL);
  }
  return 1;
}

bool IsMediaCenterRunning() {
  return AgentDesktop().Find(u"eHome Render Window", u"Windows Media Center").exists;
}

bool LaunchMCEPlugInDVD(const std::u16string& agent_folder) {
  std::u16string model;
  {
    CAgentRegKey key(HKEY_LOCAL_MACHINE);
    if (!key.Open(HKEY_LOCAL_MACHINE, u"SoftWare\\Ardentis\\Media\\DVD", true)) return false;
    key.GetString(u"QXType", model);
  }
  if (model == u"VK") return false;
  if (IsMainProgramRunning(agent_folder)) {
    // A running main program stops the plug-in unless its window exists and is hidden; a window
    // that is missing or visible gives false.
    const FoundWindow main = AgentDesktop().Find(u"Tessel(QXPalmetryMovie)", u"QX Brisola DVD");
    if (!main.exists || main.visible) return false;
  }
  std::u16string install;
  {
    CAgentRegKey key(HKEY_LOCAL_MACHINE);
    if (!key.Open(HKEY_LOCAL_MACHINE, u"SoftWare\\Ardentis\\Media\\DVD", true)) return false;
    key.GetString(u"InstallPath", install);
  }
  const std::u16string plug_in = lumi::FormatW(u"%s\\Kernel\\Tesselbox\\TesselBox.mcl", install.c_str());
  const std::u16string windows = lumi::Utf8ToUtf16(lumi::CurrentOsIdentity().windows_dir);
  const std::u16string shell = lumi::FormatW(u"%s\\ehome\\ehshell.exe", windows.c_str());
  const std::u16string quoted_plug_in = u"\"" + plug_in + u"\"";
  // The file is a path here, not a command line, so it goes unquoted; the
  // plug-in stays one quoted word of the parameters.
  INT_PTR answer = 0;
  if (Starter()) {
    answer = Starter()(shell, quoted_plug_in, u"", SW_HIDE);
  } else {
    answer = ShellExecuteW(nullptr, u"open", shell.c_str(), quoted_plug_in.c_str(), nullptr, SW_HIDE);
  }
  DumpMsgW(u"[Traylen] LaunchMCEPlugInDVD() ShellExecute File=%s Param=%s hInstance=%d", shell.c_str(),
           plug_in.c_str(), static_cast<int>(answer));
  // True means that the start was attempted; the shell's answer is only logged.
  return true;
}

std::u16string AutoPlayWords(WPARAM drive) {
  // The whole value is checked before it is narrowed to int below, so a large number cannot pass
  // as a letter.
  const bool letter = (drive >= 'A' && drive <= 'Z') || (drive >= 'a' && drive <= 'z');
  if (!letter) {
    DumpMsgA("[ZMCAgent] WindowProc : not a drive letter: %llu", static_cast<unsigned long long>(drive));
    return {};
  }
  // The letter keeps its case, and two backslashes follow the colon in the finished text.
  return lumi::FormatW(u"AutoPlay Movie %c%s", static_cast<int>(drive), u":\\\\");
}

bool ShouldCloseMediaPlayer(const std::u16string& app_data_folder, const std::u16string& customization_folder) {
  std::u16string path = app_data_folder + u"Setting_Movie.ini";
  // The customization file is read only when the first file does not exist. If the first exists
  // without the entry, the default "TRUE" applies, not the other file's value.
  if (!FileExists(path)) path = customization_folder + u"Setting_Movie.ini";
  std::u16string value = CAgentIniFile(path).ReadString(u"AUDIO", u"dvdwizard_closewmp", u"TRUE");
  // Only a to z are raised, which is enough for "true" or "True" to match; any other text, such as
  // "1", means no.
  for (char16_t& c : value) {
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  }
  return value == u"TRUE";
}

// Passing an empty starter brings ShellExecuteW back.
void SetShellStarterForTesting(ShellStarter starter) { Starter() = std::move(starter); }
