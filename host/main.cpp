// Lumivo, the main program: one instance per session, a second start
// forwards its words to the running one, the first runs the entry script
// in the interpreter it loads.
#include <sys/stat.h>

#include <string>
#include <vector>

#include "agent/single_instance_mutex.h"
#include "common/dump_msg.h"
#include "host/forwarding.h"
#include "host/script_args.h"
#include "host/script_runtime.h"
#include "host/shared_block.h"
#include "ini/ini.h"
#include "paths/paths.h"
#include "process/process.h"

namespace {

// Built before main, in this order, and torn down in reverse at exit.
CSingleInstanceMutex g_instance_mutex("{3A543297-B3A6-4eeb-9026-42E92913A3EA}", "App");
CSharedBlock g_shared_block("Gritmark", 4100);

constexpr char kDefaultPythonLibrary[] = "libpython3.11.so.1.0";

// The interpreter library: startup.ini [App] PythonLibrary beside Lumivo.
// An absolute value is taken as it is, a relative path beside Lumivo; a
// bare file name from the "tessel" folder beside Lumivo when it is there,
// else from the system's library path.
std::string PythonLibraryPath(const std::string& folder) {
  char value[MAX_PATH] = {};
  GetPrivateProfileStringA("App", "PythonLibrary", kDefaultPythonLibrary, value, MAX_PATH,
                           (folder + "/startup.ini").c_str());
  const std::string library = value[0] ? value : kDefaultPythonLibrary;
  if (library[0] == '/') return library;
  if (library.find('/') != std::string::npos) return folder + "/" + library;
  const std::string tessel = folder + "/tessel/" + library;
  struct stat st;
  return stat(tessel.c_str(), &st) == 0 ? tessel : library;
}

// XP Embedded: the registry file import, through the registry tool beside
// Lumivo, not awaited.
void ImportRegistryFile(const std::string& program, const std::string& folder) {
  const char drive = lumi::DriveOfNativePath(program);
  const std::string reg = std::string(1, drive ? drive : 'C') + ":\\ProgramData\\Ardentis\\Media\\DVD\\Lumivo.reg";
  lumi::SpawnOptions options;
  options.hidden = true;
  lumi::SpawnProgram(folder + "/lumireg", "import " + lumi::QuoteWindowsArgument(reg), options);
}

}  // namespace

int main(int argc, char** argv) {
  DumpMsgInit();
  CScriptArgs own;
  ParseArguments(argc, argv, &own);
  const std::vector<std::string> script_args = BuildScriptArguments(argc > 0 ? argv[0] : "Lumivo", own);
  std::vector<const char*> words;
  for (const std::string& word : script_args) words.push_back(word.c_str());
  CScriptArgs built;
  ParseArguments(static_cast<int>(words.size()), words.data(), &built);

  std::string window_class = "Tessel";
  if (built.flags & CScriptArgs::kInstanceTaken) g_instance_mutex.Recreate(built.instance.c_str());
  if (built.flags & CScriptArgs::kClassTaken) window_class = built.klass;

  if (g_instance_mutex.IsAlreadyRunning()) {
    DumpMsgA("[[QXPalmetryMovie - WinMain] Another Instance Running\n");
    lumi::host::ForwardToRunningInstance(script_args, window_class, own.show_state);
    return 0;
  }

  const std::string program = lumi::ProgramPath();
  const std::string folder = lumi::DirectoryOf(program);
  if (lumi::CurrentOsIdentity().embedded) ImportRegistryFile(program, folder);

  const std::string entry = folder + "/Presentation/version.kc";
  const std::string library = PythonLibraryPath(folder);
  DumpMsgA("[QXPalmetryMovie - WinMain] Init python path : %s", library.c_str());
  if (!lumi::host::BindScriptRuntime(library, program)) {
    DumpMsgA("[QXPalmetryMovie] fail to init Python : %s\n", library.c_str());
    return 0;
  }
  lumi::host::PyObject* main_dictionary = lumi::host::MainDictionary();
  lumi::host::InstallStdStreams(main_dictionary);
  lumi::host::SetScriptArguments(script_args, folder);

  DumpMsgA("[QXPalmetryMovie - WinMain] version.kc path : %s\n", entry.c_str());
  struct stat st;
  if (stat(entry.c_str(), &st) != 0) {
    DumpMsgA("[QXPalmetryMovie] %s not exist\n", entry.c_str());
  } else {
    lumi::host::RunEntryScript(entry, main_dictionary);
  }
  lumi::host::ShutdownScriptRuntime();
  return 0;
}
