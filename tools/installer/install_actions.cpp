/*
 * Carries out an install or uninstall run in one of two modes. RunInstavo parses the arguments
 * into a CommandLineState and hands it, with the ToolEnvironment its caller loaded, to RunDvdMode
 * or RunMvpMode. The DVD mode prepares a data folder and the Media Center registration, or on an
 * XP Embedded system an application ini, and takes them away again on uninstall. The MVP mode acts
 * on uninstall only, clearing empty registry keys and local data folders. Failures noticed here go
 * to the message log and do not stop the run.
 */
#include "install_actions.h"

#include <sys/stat.h>
#include <unistd.h>

#include "common/dump_msg.h"
#include "folder_tree.h"
#include "hardware_flags.h"
#include "ini_file.h"
#include "mce_registration.h"
#include "osversion/os_version.h"
#include "registry_key.h"

namespace lumi::instavo {

// A parent must come after its children, since DeleteKeyIfEmpty leaves a key that still has a
// sub-key. When no values remain, QVML\Palmetry goes first, which lets QVML go, then Common, then
// Mirelon; in the opposite order one pass would remove just the leaves.
const char* const kSuiteKeys[9] = {
    "SOFTWARE\\Mirelon\\Common\\QVRec4",
    "SOFTWARE\\Mirelon\\Common\\QVAud",
    "SOFTWARE\\Mirelon\\Common\\qvm4vd",
    "SOFTWARE\\Mirelon\\Common\\QVML\\Palmetry",
    "SOFTWARE\\Mirelon\\Common\\QVML",
    "SOFTWARE\\Mirelon\\Common",
    "SOFTWARE\\Mirelon",
    "SOFTWARE\\Ardentis\\Palmetry",
    "SOFTWARE\\Ardentis",
};

namespace {

const char kApplicationIniName[] = "{06CA4276-655E-485d-9C31-5054C7F7B936}.ini";

// The XP Embedded set-up folder in Windows form, on the drive of the
// Windows folder; empty when the Windows folder is not known.
std::string XpeSetupFolder(const ToolEnvironment& env) {
  if (env.os.windows_dir.empty()) return "";
  // The first character of the Windows folder is taken as the drive letter, so D:\WINDOWS gives
  // D:\QVSetup.
  return std::string(1, env.os.windows_dir[0]) + ":\\QVSetup";
}

void WriteXpeApplicationIni(const ToolEnvironment& env) {
  const std::string setup = XpeSetupFolder(env);
  if (setup.empty()) return;
  const std::string setup_native = ToNativePath(setup);
  if (setup_native.empty()) {
    DumpMsgA("[Instavo] %s is on no mapped drive", setup.c_str());
    return;
  }
  // mkdir makes one level at a time, so this folder has to come before its AP sub-folder. The
  // results are not checked because a folder that already exists makes mkdir fail too.
  mkdir(setup_native.c_str(), 0755);
  const std::string application = setup + "\\AP";
  const std::string application_native = ToNativePath(application);
  if (!application_native.empty()) mkdir(application_native.c_str(), 0755);

  const CIniFile ini(application + "\\" + kApplicationIniName);
  const char* const kSection = "Info";
  bool written = ini.WriteString(kSection, "InstallPath", "XPE:\\Program Files\\Ardentis\\Media\\DVD");
  // On bool, &= does not short-circuit: the remaining keys are still written after one fails, and
  // a single message covers them all.
  written &= ini.WriteString(kSection, "Main", "XPE:\\Program Files\\Ardentis\\Media\\DVD\\Lumivo.exe");
  written &= ini.WriteString(kSection, "ProgramData", "");
  written &= ini.WriteString(kSection, "Class", "Tessel(QXPalmetryMovie)");
  written &= ini.WriteString(kSection, "Window", "");
  written &= ini.WriteString(kSection, "HibernationCloseAP", "False");
  if (!written) DumpMsgA("[Instavo] application ini not written");
}

void DeleteXpeApplicationIni(const ToolEnvironment& env) {
  const std::string setup = XpeSetupFolder(env);
  if (setup.empty()) return;
  const std::string native = ToNativePath(setup + "\\AP\\" + kApplicationIniName);
  // Only the ini file goes; the QVSetup and AP folders stay. A file that is already absent makes
  // unlink fail and is logged as well.
  if (native.empty() || unlink(native.c_str()) != 0) DumpMsgA("[Instavo] application ini not deleted");
}

}  // namespace

void RunDvdMode(const CommandLineState& state, ToolEnvironment& env) {
  DoDetectCPU(env);
  // GetShellFolderPath can fall back to the documents folder, in which case data_folder lies below
  // that one.
  const std::string data_folder = GetShellFolderPath(KnownFolder::CommonAppData) + "/Ardentis/Media/DVD";
  int low_profile = 0;
  UpdateLowProfileFlag(env, low_profile);

  const bool embedded = lumi::GetOsVersionName(env.os) == "VER_SUITE_EMBEDDEDNT";
  if (state.action == kActionInstall) {
    // An embedded system gets the ini and nothing more: the return skips the data folder and the
    // Media Center steps.
    if (embedded) {
      WriteXpeApplicationIni(env);
      return;
    }
    if (!CreateDirectoryTree(data_folder)) DumpMsgA("[Instavo] %s not created", data_folder.c_str());
    if (state.mediaCenter && MediaCenterShellExists(env)) {
      RegisterShellHost(env, true);
      SetHideDvd(env, 1);
      SetMceAutoPlayHandler(env, true);
      SetExplorerAutoPlayHandlers(env, true);
      StartMceRegistration(env, true);
    }
    return;
  }

  // Any action other than kActionInstall arrives here, on embedded systems too.
  DeleteFolderTree(data_folder, true);
  if (embedded) {
    DeleteXpeApplicationIni(env);
  } else if (state.mediaCenter && MediaCenterShellExists(env)) {
    // The condition is evaluated afresh, so the registrations are undone only when this run's
    // command line asks for the media center and the shell is still present.
    RegisterShellHost(env, false);
    SetHideDvd(env, 0);
    SetMceAutoPlayHandler(env, false);
    SetExplorerAutoPlayHandlers(env, false);
    StartMceRegistration(env, false);
  }
}

void RunMvpMode(const CommandLineState& state, ToolEnvironment& env) {
  if (state.action == kActionInstall) return;
  for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
    for (const char* key : kSuiteKeys) DeleteKeyIfEmpty(root, key);
  }
  const std::string local = GetShellFolderPath(KnownFolder::LocalAppData);
  // Children come before their parents, so that a parent no longer holds them when its turn comes.
  DeleteFolderTree(local + "/Ardentis/Palmetry/Media", true);
  DeleteFolderTree(local + "/Ardentis/Palmetry", false);
  DeleteFolderTree(local + "/Ardentis", false);
}

int RunInstavo(const std::vector<std::string>& arguments, ToolEnvironment& env) {
  CommandLineState state;
  // Arguments that do not parse end the run before either mode starts. A mode that matches neither
  // constant is logged and otherwise ignored.
  if (!ParseCommandLine(state, arguments)) return 0;
  DumpMsgA("[Instavo] action %d mode %d media center %d", state.action, state.mode, state.mediaCenter ? 1 : 0);
  if (state.mode == kModeMvp) {
    RunMvpMode(state, env);
  } else if (state.mode == kModeDvd) {
    RunDvdMode(state, env);
  }
  return 0;
}

}  // namespace lumi::instavo
