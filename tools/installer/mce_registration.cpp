/*
 * Adds and removes the registry entries that tie the player to Media Center, Explorer auto-play
 * and the shell host, and starts the program that registers it with Media Center. Each registry
 * step uses its own key objects under HKEY_LOCAL_MACHINE. IsAmd64 decides whether the Media Center
 * and Explorer keys are reached in the 64-bit view, while the shell-host key stays in the default
 * view. The steps share no state and report by return value, apart from StartMceRegistration,
 * which logs a failed start. MediaCenterShellExists is the test to make before them.
 */
#include "mce_registration.h"

#include <sys/stat.h>

#include "common/dump_msg.h"
#include "types/hresult.h"
#include "process/process.h"
#include "registry_key.h"

namespace lumi::instavo {

const char kShellHostKey[] = "SOFTWARE\\Mirelon\\TesselBox\\{D4A2F244-B7C6-407a-9343-221598772E3D}";
const char kMceEventHandlerKey[] =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Media Center\\AutoPlayHandlers\\EventHandlers\\"
    "PlayDVDMovieOnArrival";
const char kMceHandlerKey[] =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Media Center\\AutoPlayHandlers\\Handlers\\QX Brisola DVD";
const char kStartMenuKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Media Center\\Start Menu";

namespace {

const char kExplorerHandlersKey[] =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\explorer\\AutoPlayHandlers\\EventHandlers\\";

struct DropTarget {
  const char* event;
  const char* value;
};
// The event is a sub-key of kExplorerHandlersKey and the value is a name inside it, so the first
// entry addresses EHomeDVDDropTarget in EventHandlers\PlayDVDMovieOnArrival.
const DropTarget kDropTargets[] = {
    {"PlayDVDMovieOnArrival", "EHomeDVDDropTarget"},
    {"PlaySuperVideoCDMovieOnArrival", "EHomeSVCDDropTarget"},
    {"PlayVideoCDMovieOnArrival", "EHomeVCDDropTarget"},
};

// On 64-bit Windows a 32-bit process is redirected to a separate copy of HKLM\SOFTWARE. The 64
// forms bypass that, so 64-bit programs see these entries.
bool CreateIn(CRegistryKey& key, const std::string& sub_key, bool view64) {
  return view64 ? key.Create64(sub_key) : key.Create(sub_key);
}
// Does not create: a missing key gives false. The false argument asks for full access, which
// setting or deleting values needs.
bool OpenIn(CRegistryKey& key, const std::string& sub_key, bool view64) {
  return view64 ? key.Open64(sub_key, false) : key.Open(sub_key, false);
}

bool IsFile(const std::string& native_path) {
  struct stat st;
  // stat follows links, so a link to a file counts, while a directory of that name does not.
  return !native_path.empty() && stat(native_path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

}  // namespace

bool IsAmd64(const ToolEnvironment& env) { return env.os.arch == "AMD64"; }

bool MediaCenterShellExists(const ToolEnvironment& env) {
  if (env.os.windows_dir.empty()) return false;
  const std::string shell = env.os.windows_dir + "\\eHome\\ehshell.exe";
  // A program may also be present under its Linux name, without ".exe".
  return IsFile(ToNativePath(shell)) || IsFile(ToNativePath(env.os.windows_dir + "\\eHome\\ehshell"));
}

int RegisterShellHost(const ToolEnvironment& env, bool install) {
  CRegistryKey key(HKEY_LOCAL_MACHINE);
  if (install) {
    // Create also opens an existing key, so a repeated install overwrites the values. From here on
    // the answer is 1, whatever the single value writes return.
    if (!key.Create(kShellHostKey)) return 0;
    // The trailing '\' is requested so that file names can be appended directly.
    const std::string folder = GetModuleFolder(env, true);
    key.SetString("ClassName", "Tessel(QXPalmetryMovie)");
    key.SetString("CommandArgs", "TESSELBOX");
    key.SetDword("DetachByTesselBox", 1);
    key.SetString("TesselApp", folder + "Lumivo.exe");
    key.SetString("Background", folder + "Customizations\\Generic\\Style\\Standard\\Media\\Standard\\BlackBackGround.png");
    return 1;
  }
  // Opening only establishes that the key exists. DeleteKey closes this handle and deletes by path
  // from the root, so read access is enough.
  if (!key.Open(kShellHostKey, true)) return 0;
  return key.DeleteKey(kShellHostKey) ? 1 : 0;
}

bool SetHideDvd(const ToolEnvironment& env, DWORD value) {
  return SetRegistryDword(HKEY_LOCAL_MACHINE, kStartMenuKey, "HideDVD", value, IsAmd64(env));
}

bool SetMceAutoPlayHandler(const ToolEnvironment& env, bool install) {
  const bool view64 = IsAmd64(env);
  bool all = true;
  CRegistryKey event_key(HKEY_LOCAL_MACHINE);
  CRegistryKey handler_key(HKEY_LOCAL_MACHINE);
  if (install) {
    // The value's name is the link to the handler: it equals the last part of kMceHandlerKey,
    // where Action and InvokeMCL are stored. Change one and the other must follow, as must the
    // removal below.
    all &= CreateIn(event_key, kMceEventHandlerKey, view64) && event_key.SetString("QX Brisola DVD", "");
    // 64-bit Windows keeps 32-bit programs under Program Files (x86), hence the two paths.
    const std::string mcl = view64
                                ? "C:\\Program Files (x86)\\Ardentis\\Media\\DVD\\Kernel\\Tesselbox\\tesselbox.mcl"
                                : "C:\\Program Files\\Ardentis\\Media\\DVD\\Kernel\\Tesselbox\\tesselbox.mcl";
    if (CreateIn(handler_key, kMceHandlerKey, view64)) {
      all &= handler_key.SetString("Action", "Brisola DVD");
      all &= handler_key.SetString("InvokeMCL", mcl);
    } else {
      all = false;
    }
    return all;
  }
  // Uninstall removes the values and leaves both keys. The && skips the deletion when the key
  // cannot be opened, and &= lets the later steps run after a failure; a value that is already
  // gone also makes the result false.
  all &= OpenIn(event_key, kMceEventHandlerKey, view64) && event_key.DeleteValue("QX Brisola DVD");
  if (OpenIn(handler_key, kMceHandlerKey, view64)) {
    all &= handler_key.DeleteValue("Action");
    all &= handler_key.DeleteValue("InvokeMCL");
  } else {
    all = false;
  }
  return all;
}

bool SetExplorerAutoPlayHandlers(const ToolEnvironment& env, bool install) {
  const bool view64 = IsAmd64(env);
  bool all = true;
  // The direction is the reverse of SetMceAutoPlayHandler: install deletes these drop-target
  // values and uninstall writes them back with empty data. A failure on one event does not keep
  // the loop from the others.
  for (const DropTarget& target : kDropTargets) {
    CRegistryKey key(HKEY_LOCAL_MACHINE);
    const std::string path = std::string(kExplorerHandlersKey) + target.event;
    if (install) {
      // A missing key or value leaves nothing to remove.
      all &= OpenIn(key, path, view64) && key.DeleteValue(target.value);
    } else {
      all &= CreateIn(key, path, view64) && key.SetString(target.value, "");
    }
  }
  return all;
}

void StartMceRegistration(const ToolEnvironment& env, bool install) {
  if (env.registerMceProgram.empty()) return;
  // For a tool folder C:\Tools the file is C:\Tools\RegMCE.xml, and an uninstall passes /allusers
  // /u followed by that path.
  const std::string registration_file = GetModuleFolder(env, true) + "RegMCE.xml";
  // Quoted by the command-line rules, so no character of the folder can
  // split the path into further arguments.
  const std::string parameters =
      std::string(install ? "/allusers" : "/allusers /u") + " " + QuoteWindowsArgument(registration_file);
  SpawnOptions options;
  options.hidden = true;
  // Without waiting, the result below tells only whether the program started; its exit code is not
  // seen.
  options.wait = false;
  const SpawnResult result = SpawnProgram(env.registerMceProgram, parameters, options);
  if (result.error != ERROR_SUCCESS) {
    DumpMsgA("[Instavo] %s not started (error %u)", env.registerMceProgram.c_str(), result.error);
  }
}

}  // namespace lumi::instavo
