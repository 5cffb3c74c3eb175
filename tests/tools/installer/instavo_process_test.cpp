// Runs the staged Instavo as a process, each case against its own fresh
// state root and tool folder, and compares the whole registry and file tree
// afterwards with what install and uninstall must leave.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "cpuid_fixture.h"
#include "ini/ini.h"
#include "registry/registry.h"
#include "support/test_support.h"
#include "types/hresult.h"

// The C library's environment block, declared by hand; ChildEnvironment walks it to build what the
// tool inherits.
extern char** environ;

namespace lumi::instavo {
namespace {

namespace fs = std::filesystem;
using lumi::test::ReadFile;
using lumi::test::WriteFile;
using test::BrandLeaves;
using test::Leaf;
using test::VendorLeaf;

// ---- what the machine looks like -----------------------------------------

const std::string kAmdSingleCore =
    VendorLeaf("AuthenticAMD", 1) + Leaf(1, 0, 0x00020FB1, 0, 0, 0x078BFBFF) +
    BrandLeaves("AMD Athlon(tm) 64 Processor 3500+");
// Goes with two processors in AmdDual. That case seeds UI_AMDSingleCore as 1 beforehand and
// expects to find it unchanged.
const std::string kAmdDualCore =
    VendorLeaf("AuthenticAMD", 1) + Leaf(1, 0, 0x00040FB1, 0x00020800, 0, 0x178BFBFF) +
    BrandLeaves("AMD Athlon(tm) 64 X2 Dual Core Processor 4200+");
// The brand text starts with blanks. With this processor no UI_AMDSingleCore value is expected at
// all, not even one of 0.
const std::string kIntelSingleCore =
    VendorLeaf("GenuineIntel", 2) + Leaf(1, 0, 0x00000F29, 0x00010800, 0, 0x0FEBFBFF) +
    BrandLeaves("      Intel(R) Celeron(R) CPU 2.40GHz");

// The defaults describe a machine for which both flags come out as 1: a single-core AMD processor
// and a board named in the setting.ini that SetUp writes. A case therefore changes only the fields
// whose effect it examines, and changing a default shifts the expected flags of many cases.
struct Machine {
  bool embedded = false;
  std::string arch = "AMD64";
  std::string windowsDir = "C:\\Windows";
  std::string cpuid = kAmdSingleCore;
  int processors = 1;
  std::string board = "IPMTB-GS";
  bool registerProgram = true;  // RegisterMceApp is configured
  bool viaOsIni = false;        // settings in Root()/os.ini rather than the environment
};

// The table below fills this struct by position, so a new or moved field must be matched in each
// entry. An empty inner list in runs is still a run, one with no arguments.
struct Case {
  const char* label;
  std::vector<std::vector<std::string>> runs;  // arguments of each run, in order
  Machine machine;
  std::function<void()> seed;          // registry and files before the runs
  std::vector<std::string> registry;   // the whole registry afterwards
  std::vector<std::string> added;      // paths below the root the runs add ("dir/" for folders)
  std::vector<std::string> removed;    // and remove
  std::vector<std::string> calls;      // arguments the registration program received
};

// GoogleTest finds this overload through the argument's namespace; without it a failure would
// print the raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.label; }

// ---- registry ------------------------------------------------------------

const char kSuiteKey[] = "SOFTWARE\\Ardentis\\Media\\DVD";
// Must stay equal to "SOFTWARE\" plus the DATA_PATH that SetUp writes. When the tool finds no
// DATA_PATH, the flag is expected directly under SOFTWARE instead.
const char kDataKey[] = "SOFTWARE\\Ardentis\\Palmetry\\Movie";  // startup.ini's DATA_PATH
const char kShellHost[] = "SOFTWARE\\Mirelon\\TesselBox\\{D4A2F244-B7C6-407a-9343-221598772E3D}";
const char kStartMenu[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Media Center\\Start Menu";
const char kMceEvent[] =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Media Center\\AutoPlayHandlers\\EventHandlers\\"
    "PlayDVDMovieOnArrival";
const char kMceHandler[] =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Media Center\\AutoPlayHandlers\\Handlers\\QX Brisola DVD";
// The three keys below are built from this string during static initialization, which follows the
// order of definition within a file, so it has to stay above them.
const std::string kExplorer = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\explorer\\AutoPlayHandlers\\EventHandlers\\";
const std::string kExplorerDvd = kExplorer + "PlayDVDMovieOnArrival";
const std::string kExplorerSvcd = kExplorer + "PlaySuperVideoCDMovieOnArrival";
const std::string kExplorerVcd = kExplorer + "PlayVideoCDMovieOnArrival";

// The tool lives on drive C:, so its folder has a Windows form.
const char kToolWindows[] = "C:\\Program Files\\Ardentis\\Media\\DVD";
// The same folder as kToolWindows, relative to the case's root. Files are created under this form,
// while registry values and program arguments are expected in the Windows form, so both must
// change together.
const char kToolNative[] = "drive_c/Program Files/Ardentis/Media/DVD";

// Makes a key without values. A failed ASSERT leaves only this helper, not the test, which is why
// the test body asks HasFatalFailure after seeding.
void SeedKey(HKEY root, const std::string& path) {
  HKEY key = nullptr;
  DWORD disposition = 0;
  ASSERT_EQ(RegCreateKeyExA(root, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key,
                            &disposition),
            0);
  RegCloseKey(key);
}
void SeedDword(HKEY root, const std::string& path, const std::string& name, DWORD value) {
  ASSERT_TRUE(RegWriteDword(root, path, name, value));
}
void SeedString(HKEY root, const std::string& path, const std::string& name, const std::string& value) {
  ASSERT_TRUE(RegWriteString(root, path, name, value));
}

// Lines of the dump: "HIVE\path : name = dword:N", "HIVE\path : name = sz:"text"",
// and "HIVE\path (empty)" for a key with neither values nor sub-keys.
std::string Dword(const std::string& key, const std::string& name, DWORD value) {
  // The tests compare whole lines as text, so this must match DumpKey character for character,
  // with the number in decimal. Dword(kSuiteKey, "UI_AMDSingleCore", 1) gives
  // "HKLM\SOFTWARE\Ardentis\Media\DVD : UI_AMDSingleCore = dword:1". The hive is fixed; expected
  // HKCU lines are spelled out where they are needed.
  return "HKLM\\" + key + " : " + name + " = dword:" + std::to_string(value);
}
std::string Sz(const std::string& key, const std::string& name, const std::string& text) {
  return "HKLM\\" + key + " : " + name + " = sz:\"" + text + "\"";
}
std::string Empty(const std::string& key) { return "HKLM\\" + key + " (empty)"; }

// Adds one line per value, then recurses into the sub-keys. A key that has only sub-keys gets no
// line of its own and shows up through the paths below it, so expected lists leave out such
// parents.
void DumpKey(HKEY key, const std::string& path, std::set<std::string>& out) {
  DWORD values = 0;
  for (DWORD index = 0;; ++index, ++values) {
    char name[1024];
    // Both lengths go in as buffer sizes and come back as actual lengths. They are set anew on
    // each turn, or a short name would leave too little room for the next one.
    DWORD name_length = sizeof name;
    DWORD type = 0;
    BYTE data[4096];
    DWORD size = sizeof data;
    // A name or value too large for its buffer returns an error other than ERROR_NO_MORE_ITEMS and
    // fails the assertion below, rather than entering the dump cut short.
    const LONG result = RegEnumValueA(key, index, name, &name_length, nullptr, &type, data, &size);
    if (result == static_cast<LONG>(ERROR_NO_MORE_ITEMS)) break;
    ASSERT_EQ(result, 0) << path;
    std::string line = path + " : " + std::string(name, name_length) + " = ";
    // A REG_DWORD of any other size falls through to the last branch and prints as its type and
    // size, so malformed data cannot pass for a number.
    if (type == REG_DWORD && size == 4) {
      DWORD value;
      std::memcpy(&value, data, 4);
      line += "dword:" + std::to_string(value);
    } else if (type == REG_SZ) {
      // The stored size may count the terminator. Stripping trailing zeros makes text stored with
      // and without it print alike, and an empty value print as sz:"".
      std::string text(reinterpret_cast<const char*>(data), size);
      while (!text.empty() && text.back() == '\0') text.pop_back();
      line += "sz:\"" + text + "\"";
    } else {
      // Other types show only type number and byte count: three bytes of REG_BINARY give
      // "type3:3". Their contents are not compared.
      line += "type" + std::to_string(type) + ":" + std::to_string(size);
    }
    out.insert(line);
  }
  // Names are gathered first because the test for an empty key below needs to know whether there
  // are any, and the recursion starts only after this key's enumeration has ended.
  std::vector<std::string> children;
  for (DWORD index = 0;; ++index) {
    char name[1024];
    DWORD length = sizeof name;
    const LONG result = RegEnumKeyExA(key, index, name, &length, nullptr, nullptr, nullptr, nullptr);
    if (result == static_cast<LONG>(ERROR_NO_MORE_ITEMS)) break;
    ASSERT_EQ(result, 0) << path;
    children.emplace_back(name, length);
  }
  // The backslash test leaves out the hives themselves: an empty "HKLM" adds nothing, while an
  // empty "HKCU\SOFTWARE" does, and UninstallCleansUp expects that line.
  if (values == 0 && children.empty() && path.find('\\') != std::string::npos) out.insert(path + " (empty)");
  for (const std::string& child : children) {
    HKEY sub = nullptr;
    ASSERT_EQ(RegOpenKeyExA(key, child.c_str(), 0, KEY_READ, &sub), 0) << path << "\\" << child;
    DumpKey(sub, path + "\\" + child, out);
    RegCloseKey(sub);
  }
}

// The cache is flushed before reading because the tool changed the registry from a process of its
// own. No case expects a line under HKCR, so anything written there fails the comparison.
std::set<std::string> DumpRegistry() {
  RegFlushCache();
  std::set<std::string> out;
  DumpKey(HKEY_LOCAL_MACHINE, "HKLM", out);
  DumpKey(HKEY_CURRENT_USER, "HKCU", out);
  DumpKey(HKEY_CLASSES_ROOT, "HKCR", out);
  return out;
}

// ---- the case's folders ----------------------------------------------------

std::string g_root;  // the case's $LUMIDISC_ROOT
// Usable only once SetUp has set g_root. The case table is built earlier, so its path lists stay
// relative and At is called only inside the seed functions and test bodies.
std::string At(const std::string& relative) { return g_root + "/" + relative; }

const char kDataFolder[] = "AppData/AllUsers/Ardentis/Media/DVD";
// Lies below drive_d, the folder that drives.map assigns to drive D:, because the embedded
// machines have their Windows folder on that drive.
const char kApplicationIni[] = "drive_d/QVSetup/AP/{06CA4276-655E-485d-9C31-5054C7F7B936}.ini";

// Everything below the root except the registry databases.
std::set<std::string> SnapshotTree() {
  std::set<std::string> paths;
  // The default iterator lists symbolic links to folders without entering them, so a link's target
  // is not reported a second time under the link's name.
  for (auto it = fs::recursive_directory_iterator(g_root); it != fs::recursive_directory_iterator(); ++it) {
    const std::string relative = it->path().lexically_relative(g_root).string();
    // The first path component: "drive_c/Windows" gives "drive_c". Without a slash, find returns
    // npos and the whole name is kept.
    const std::string top = relative.substr(0, relative.find('/'));
    if (top == "registry" || top == "machine" || top == "run") {
      // Skipping the entry alone would still descend into it and list what it contains.
      if (it->is_directory()) it.disable_recursion_pending();
      continue;
    }
    // Folders end in "/", so a file and a folder of the same name are told apart. is_directory
    // follows links, hence the second test: a link to a folder is listed without the slash, as the
    // case with the link expects.
    paths.insert(relative + (it->is_directory() && !it->is_symlink() ? "/" : ""));
  }
  return paths;
}

// The parents are listed too because the snapshot has an entry for each folder, and in these cases
// none of them exists before the run.
std::vector<std::string> DataFolderTree() {
  return {"AppData/", "AppData/AllUsers/", "AppData/AllUsers/Ardentis/", "AppData/AllUsers/Ardentis/Media/",
          "AppData/AllUsers/Ardentis/Media/DVD/"};
}

// ---- expected registry blocks, from the install tool's rules ----------------

std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> blocks) {
  // Order and repetition do not matter here, since the test turns the result into a set.
  std::vector<std::string> all;
  for (const auto& block : blocks) all.insert(all.end(), block.begin(), block.end());
  return all;
}

std::vector<std::string> AmdFlag() { return {Dword(kSuiteKey, "UI_AMDSingleCore", 1)}; }
// Written in both outcomes, unlike the AMD flag. The board must match a quoted name exactly:
// "IPMTB-GS" gives 1, "ipmtb-gs" and "P5B-E" give 0, and so does a missing or unreadable list.
std::vector<std::string> LowProfile(DWORD flag) { return {Dword(kDataKey, "UI_IsLowProfile", flag)}; }
std::vector<std::string> ShellHost() {
  // A std::string, because two character arrays cannot be joined with +.
  const std::string tool = kToolWindows;
  return {Sz(kShellHost, "ClassName", "Tessel(QXPalmetryMovie)"), Sz(kShellHost, "CommandArgs", "TESSELBOX"),
          Dword(kShellHost, "DetachByTesselBox", 1), Sz(kShellHost, "TesselApp", tool + "\\Lumivo.exe"),
          Sz(kShellHost, "Background",
             tool + "\\Customizations\\Generic\\Style\\Standard\\Media\\Standard\\BlackBackGround.png")};
}
// The suite's path here starts from the Program Files folder of the machine's architecture, not
// from the tool's own folder. On AMD64 the two differ, although the tool runs from C:\Program
// Files.
std::vector<std::string> MceHandler(const std::string& program_files) {
  return {Sz(kMceEvent, "QX Brisola DVD", ""), Sz(kMceHandler, "Action", "Brisola DVD"),
          Sz(kMceHandler, "InvokeMCL", program_files + "\\Ardentis\\Media\\DVD\\Kernel\\Tesselbox\\tesselbox.mcl")};
}
// What the Media Center put there before the suite came.
void SeedExplorerDropTargets() {
  // Installing removes these values but keeps their keys, which then appear as empty. A later
  // uninstall with "/bz" writes the values back with empty text, not with the text seeded here.
  SeedString(HKEY_LOCAL_MACHINE, kExplorerDvd, "EHomeDVDDropTarget", "ehome dvd");
  SeedString(HKEY_LOCAL_MACHINE, kExplorerSvcd, "EHomeSVCDDropTarget", "ehome svcd");
  SeedString(HKEY_LOCAL_MACHINE, kExplorerVcd, "EHomeVCDDropTarget", "ehome vcd");
}
std::vector<std::string> SeededExplorerDropTargets() {
  return {Sz(kExplorerDvd, "EHomeDVDDropTarget", "ehome dvd"), Sz(kExplorerSvcd, "EHomeSVCDDropTarget", "ehome svcd"),
          Sz(kExplorerVcd, "EHomeVCDDropTarget", "ehome vcd")};
}

// The path contains a space. The recording script writes one line per argument, so a path split at
// the space would show up as two lines.
const std::string kRegMce = std::string(kToolWindows) + "\\RegMCE.xml";

// The Media Center entries depend on this file: InstallDvdMediaCenter and
// InstallDvdWithoutMediaCenterShell use the same arguments and machine, and their seeds differ
// only in this call.
void SeedMediaCenterShell() { WriteFile(At("drive_c/Windows/eHome/ehshell.exe"), "MZ"); }

// Leftovers of the suite that the full uninstall looks at.
void SeedSuiteLeftovers() {
  // Empty keys are mixed with two that hold values. In the full clean-up QVML goes with its
  // sub-key, but Volume keeps QVAud and so Mirelon\Common. Likewise Main keeps Ardentis\Media\DVD
  // while Ardentis\Palmetry goes. Under HKCU nothing holds a value, so removal runs up to
  // SOFTWARE, which stays as an empty key.
  SeedKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Mirelon\\Common\\QVML\\Palmetry");
  SeedDword(HKEY_LOCAL_MACHINE, "SOFTWARE\\Mirelon\\Common\\QVAud", "Volume", 7);
  SeedKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Ardentis\\Palmetry");
  SeedString(HKEY_LOCAL_MACHINE, kSuiteKey, "Main", "C:\\x\\Lumivo.exe");
  SeedKey(HKEY_CURRENT_USER, "SOFTWARE\\Mirelon\\Common\\qvm4vd");
  SeedKey(HKEY_CURRENT_USER, "SOFTWARE\\Mirelon\\Common\\QVRec4");
  SeedKey(HKEY_CURRENT_USER, "SOFTWARE\\Ardentis");
  // The clean-up takes the whole Palmetry folder, including the nested file whose name starts with
  // a dot. keep.txt lies one level higher and must survive together with its folder.
  WriteFile(At("AppData/Local/Ardentis/Palmetry/Media/disc.bmk"), "b");
  WriteFile(At("AppData/Local/Ardentis/Palmetry/Media/sub/.state"), "s");
  WriteFile(At("AppData/Local/Ardentis/keep.txt"), "k");
}
// The dump of exactly what SeedSuiteLeftovers wrote to the registry; a change to one needs the
// same change to the other.
std::vector<std::string> SuiteLeftovers() {
  return {Empty("SOFTWARE\\Mirelon\\Common\\QVML\\Palmetry"), Dword("SOFTWARE\\Mirelon\\Common\\QVAud", "Volume", 7),
          Empty("SOFTWARE\\Ardentis\\Palmetry"), Sz(kSuiteKey, "Main", "C:\\x\\Lumivo.exe"),
          "HKCU\\SOFTWARE\\Mirelon\\Common\\qvm4vd (empty)", "HKCU\\SOFTWARE\\Mirelon\\Common\\QVRec4 (empty)",
          "HKCU\\SOFTWARE\\Ardentis (empty)"};
}

// ---- the run ---------------------------------------------------------------

class InstavoProcessTest : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    ASSERT_FALSE(lumi::test::StageDir().empty());
    // A fresh root per case, also when all cases run in one process.
    g_root = fs::canonical(lumi::test::MakeTempDir("root")).string();
    // Set in the test process as well, so that seeding and dumping work on the same state root as
    // the tool. The child gets its own entry from ChildEnvironment.
    setenv("LUMIDISC_ROOT", g_root.c_str(), 1);
    // Comes after the new root is set, since one process may run several cases, each with a
    // different registry.
    RegFlushCache();
    // Orphans of the tool (the registration program) come back to us.
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);

    tool_ = At(kToolNative);
    fs::create_directories(tool_);
    // A copy, because the resolved path of a program started through a link is the link's target,
    // which would lie outside the case's tool folder. For the library a link is enough.
    fs::copy_file(lumi::test::StageDir() + "/Instavo", tool_ + "/Instavo");
    fs::create_symlink(lumi::test::StageDir() + "/liblumiplatform.so", tool_ + "/liblumiplatform.so");
    WriteFile(tool_ + "/startup.ini", "[App]\r\nMutex=x\r\n[Path]\r\nDATA_PATH=Ardentis\\Palmetry\\Movie\r\n");
    // Holds the default board, so a case that leaves Machine::board alone expects UI_IsLowProfile
    // to be 1.
    WriteFile(tool_ + "/Customizations/Generic/setting.ini",
              "[Movie Setting]\r\nenable_dvd_dxva_whitelist='P5B','IPMTB-GS'\r\n");
    WriteFile(tool_ + "/RegMCE.xml", "<application/>\r\n");
    fs::create_directories(At("drive_c/Windows"));

    // A second folder for the test's own inputs and records. Inside the root they would show up in
    // SnapshotTree as changes made by the tool.
    outside_ = lumi::test::MakeTempDir("outside");
    const std::string& outside = outside_;
    cpuid_file_ = outside + "/cpuid.txt";
    board_file_ = outside + "/board_name";
    calls_file_ = outside + "/calls.txt";
    register_program_ = outside + "/registermceapp";
    debug_file_ = outside + "/debug.txt";
    // Writes each argument on a line of its own and ends each call with "---". Quoting "$@" keeps
    // arguments with spaces whole, and appending keeps the calls of several runs in order.
    WriteFile(register_program_, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> \"" + calls_file_ +
                                     "\"\necho --- >> \"" + calls_file_ + "\"\n");
    // A newly written file is not executable, and the tool could not start the script without
    // this.
    fs::permissions(register_program_, fs::perms::owner_all);
  }

  // Builds the child's variables and also writes the files they point to. With viaOsIni that
  // includes os.ini inside the root, so the call must come before the first snapshot or os.ini
  // would count as added by the tool.
  std::vector<std::string> ChildEnvironment(const Machine& m) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      // 9 is the length of "LUMIDISC_". Inherited variables of that family are dropped so that the
      // caller's settings cannot decide a case.
      if (std::strncmp(*e, "LUMIDISC_", 9) != 0) env.emplace_back(*e);
    }
    env.push_back("LUMIDISC_ROOT=" + g_root);
    env.push_back("LUMIDISC_DEBUG_OUTPUT=" + debug_file_);
    WriteFile(cpuid_file_, m.cpuid);
    WriteFile(board_file_, m.board + "\n");
    // Each setting goes to one place only, so a case using os.ini shows that the tool reads it
    // there and not from the environment.
    if (m.viaOsIni) {
      std::string ini = "[OS]\nEmbedded=" + std::string(m.embedded ? "1" : "0") + "\nArch=" + m.arch +
                        "\nWindowsDir=" + m.windowsDir + "\n[Hardware]\nCpuid=" + cpuid_file_ +
                        "\nProcessors=" + std::to_string(m.processors) + "\nBoardNameFile=" + board_file_ + "\n";
      // Left out, not set to an empty value, when the case has no registration program; the list
      // of expected calls is then empty.
      if (m.registerProgram) ini += "[Programs]\nRegisterMceApp=" + register_program_ + "\n";
      WriteFile(At("os.ini"), ini);
    } else {
      env.push_back(std::string("LUMIDISC_OS_EMBEDDED=") + (m.embedded ? "1" : "0"));
      env.push_back("LUMIDISC_OS_ARCH=" + m.arch);
      env.push_back("LUMIDISC_WINDOWS_DIR=" + m.windowsDir);
      env.push_back("LUMIDISC_CPUID=" + cpuid_file_);
      env.push_back("LUMIDISC_PROCESSORS=" + std::to_string(m.processors));
      env.push_back("LUMIDISC_BOARD_NAME_FILE=" + board_file_);
      if (m.registerProgram) env.push_back("LUMIDISC_REGISTERMCEAPP=" + register_program_);
    }
    return env;
  }

  // Runs the tool, waits for it and for whatever it left running, and
  // checks that it exited with 0 and printed nothing.
  void RunTool(const std::vector<std::string>& arguments, const std::vector<std::string>& environment) {
    std::vector<std::string> argv_text{tool_ + "/Instavo"};
    argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());
    // The pointers refer to the strings in argv_text, so that vector must not change from here
    // until execve. The closing null pointer marks the end of the list.
    std::vector<char*> argv;
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    // Copied because execve takes pointers to non-const characters, while the argument is const
    // and shared by all runs of a case.
    std::vector<std::string> env_text = environment;
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string out_file = outside_ + "/stdout";
    const std::string err_file = outside_ + "/stderr";

    // All strings and vectors are prepared before the fork, so the child only opens files,
    // redirects and executes.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // Truncated on each run, so the check for empty output concerns this run alone.
      const int out = open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int err = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      // _exit skips the exit handlers and buffered output copied from the test process. 126 means
      // the redirection failed and 127 that the tool did not start; both fail the exit code check
      // in the parent.
      if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(126);
      execve(argv[0], argv.data(), envp.data());
      _exit(127);
    }
    int status = 0;
    // Waits for the tool by its id first, so the status cannot come from an orphan that ended
    // earlier.
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    // EXPECT rather than ASSERT, so that after a wrong exit code the remaining children are still
    // collected below.
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // Whatever the tool started and did not wait for ends here too.
    while (waitpid(-1, nullptr, 0) > 0 || errno == EINTR) {
    }
    // Read only after the loop, since processes the tool started may hold the same output files
    // and write to them later.
    EXPECT_EQ(ReadFile(out_file), "");
    EXPECT_EQ(ReadFile(err_file), "");
  }

  std::string tool_;
  std::string outside_;
  std::string cpuid_file_;
  std::string board_file_;
  std::string calls_file_;
  std::string register_program_;
  std::string debug_file_;
};

TEST_P(InstavoProcessTest, LeavesExactlyWhatTheRulesSay) {
  const Case& c = GetParam();
  // Seeding comes after SetUp, so a seed may overwrite or remove the default ini files. The test
  // for null matters because calling an empty std::function throws.
  if (c.seed) c.seed();
  if (HasFatalFailure()) return;
  // Has to precede the snapshot in the next line, because it may write os.ini into the root.
  const std::vector<std::string> environment = ChildEnvironment(c.machine);
  const std::set<std::string> before = SnapshotTree();

  // The runs share one root and environment, so each starts from what the previous one left; only
  // the state after the last run is compared.
  for (const auto& arguments : c.runs) {
    RunTool(arguments, environment);
    if (HasFatalFailure()) return;
  }

  const std::set<std::string> registry(c.registry.begin(), c.registry.end());
  // Compares the whole registry, seeded entries included, so a key too many fails just like a
  // missing one.
  EXPECT_EQ(DumpRegistry(), registry);

  std::set<std::string> expected_tree = before;
  for (const auto& path : c.removed) {
    // Catches errors in the table: a path that was not there before the runs, such as a misspelt
    // one, is reported instead of being ignored.
    EXPECT_EQ(expected_tree.erase(path), 1u) << "the case removes what was never there: " << path;
  }
  // Inserting a path that already existed changes nothing, so unlike the removed list this one is
  // not checked against the earlier tree.
  expected_tree.insert(c.added.begin(), c.added.end());
  EXPECT_EQ(SnapshotTree(), expected_tree);

  std::string calls;
  for (const auto& line : c.calls) calls += line + "\n";
  // The file appears with the first call of the registration program, so a missing file counts as
  // no calls.
  EXPECT_EQ(fs::exists(calls_file_) ? ReadFile(calls_file_) : "", calls);
}

// The XP Embedded application ini holds its six values in section [Info].
TEST_F(InstavoProcessTest, XpEmbeddedApplicationIniValues) {
  // Not a parameterized test: it borrows the fixture's helpers, and GetParam must not be called
  // here.
  Machine m;
  m.embedded = true;
  m.arch = "x86";
  // The drive letter is in lower case while drives.map below uses "D"; the ini is still expected
  // below drive_d.
  m.windowsDir = "d:\\WINDOWS";
  WriteFile(At("drives.map"), "D=" + At("drive_d") + "\n");
  fs::create_directories(At("drive_d/WINDOWS"));
  RunTool({"/install", "/dvd"}, ChildEnvironment(m));
  IniFile ini;
  ASSERT_TRUE(ini.Load(At(kApplicationIni)));
  EXPECT_EQ(ini.Sections(), std::vector<std::string>{"Info"});
  // The comparison is of vectors, so the order of the keys counts as well as their names.
  EXPECT_EQ(ini.Keys("Info"),
            (std::vector<std::string>{"InstallPath", "Main", "ProgramData", "Class", "Window", "HibernationCloseAP"}));
  // The path begins with "XPE:" where the tool's own folder has "C:"; the rest is the same.
  EXPECT_EQ(ini.Get("Info", "InstallPath"), "XPE:\\Program Files\\Ardentis\\Media\\DVD");
  EXPECT_EQ(ini.Get("Info", "Main"), "XPE:\\Program Files\\Ardentis\\Media\\DVD\\Lumivo.exe");
  // The fallback "missing" tells a key that is present with an empty value from one that is
  // absent.
  EXPECT_EQ(ini.Get("Info", "ProgramData", "missing"), "");
  EXPECT_EQ(ini.Get("Info", "Class"), "Tessel(QXPalmetryMovie)");
  EXPECT_EQ(ini.Get("Info", "Window", "missing"), "");
  EXPECT_EQ(ini.Get("Info", "HibernationCloseAP"), "False");
}

// With DumpMsg on, what the tool has to say goes to the debug output only.
TEST_F(InstavoProcessTest, LogsOnlyToTheDebugOutput) {
  SeedDword(HKEY_LOCAL_MACHINE, kSuiteKey, "DumpMsg", 1);
  // RunTool itself checks that standard output and error stay empty, which covers the "only" in
  // this test; the line below covers the rest.
  RunTool({"/install", "/dvd"}, ChildEnvironment(Machine{}));
  EXPECT_NE(ReadFile(debug_file_).find("[Instavo]"), std::string::npos);
}

Machine Intel32() {
  Machine m;
  m.arch = "x86";
  m.cpuid = kIntelSingleCore;
  m.board = "P5B-E";  // not listed: only 'P5B' is
  m.registerProgram = false;
  m.viaOsIni = true;
  return m;
}
// The lower-case board is not matched, so UninstallDvd, which seeds UI_IsLowProfile as 1, expects
// to find it rewritten as 0.
Machine AmdDual() {
  Machine m;
  m.cpuid = kAmdDualCore;
  m.processors = 2;
  m.board = "ipmtb-gs";  // listed only in upper case
  return m;
}
// Keeps the default processor and board, so both flags are still expected as 1 on an embedded
// system.
Machine Embedded() {
  Machine m;
  m.embedded = true;
  m.arch = "x86";
  m.windowsDir = "D:\\WINDOWS";
  return m;
}
// The shell file is put in place too, so the missing Media Center entries in the embedded cases
// follow from the system being embedded and not from an absent ehshell.exe. The drive's folder
// lies below the root, where the snapshot sees it.
void SeedDriveD() {
  WriteFile(At("drives.map"), "D=" + At("drive_d") + "\n");
  fs::create_directories(At("drive_d/WINDOWS/eHome"));
  WriteFile(At("drive_d/WINDOWS/eHome/ehshell.exe"), "MZ");
}

// Expected in InvokeMCL on AMD64; the x86 case expects the plain folder below.
const std::string kProgramFiles64 = "C:\\Program Files (x86)";
const std::string kProgramFiles32 = "C:\\Program Files";

// The labels become part of the test names, so they must be unique and use only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, InstavoProcessTest,
    ::testing::Values(
        Case{"InstallDvdMediaCenter",
             {{"/install", "/dvd", "/bz"}},
             Machine{},
             [] {
               SeedMediaCenterShell();
               // HideDVD is expected only where this key already exists: the Intel case does not
               // seed it and expects no Start Menu entry.
               SeedKey(HKEY_LOCAL_MACHINE, kStartMenu);
               SeedExplorerDropTargets();
             },
             Join({AmdFlag(), LowProfile(1), ShellHost(), {Dword(kStartMenu, "HideDVD", 1)},
                   MceHandler(kProgramFiles64), {Empty(kExplorerDvd), Empty(kExplorerSvcd), Empty(kExplorerVcd)}}),
             DataFolderTree(),
             {},
             {"/allusers", kRegMce, "---"}},
        Case{"InstallDvdWithoutMediaCenterShell",
             {{"/install", "/dvd", "/bz"}},
             Machine{},
             [] {
               // The key and the drop targets are there but the shell is not, so "/bz" must leave
               // all of them alone and the registration program is not called.
               SeedKey(HKEY_LOCAL_MACHINE, kStartMenu);
               SeedExplorerDropTargets();
             },
             Join({AmdFlag(), LowProfile(1), {Empty(kStartMenu)}, SeededExplorerDropTargets()}),
             DataFolderTree(),
             {},
             {}},
        // 32-bit Windows, an Intel processor, no Start Menu key, no
        // registration program; settings from os.ini.
        Case{"InstallDvdIntelX86",
             {{"/install", "/dvd", "/bz"}},
             Intel32(),
             [] { SeedMediaCenterShell(); },
             Join({LowProfile(0), ShellHost(), MceHandler(kProgramFiles32)}),
             DataFolderTree(),
             {},
             {}},
        // Without "/bz" the Media Center entries stay; the flags are
        // written again (an earlier UI_AMDSingleCore stays).
        Case{"UninstallDvd",
             {{"/uninstall", "/dvd"}},
             AmdDual(),
             [] {
               // The ClassName value seeded below must survive because "/bz" is absent. The data
               // folder goes with everything in it, but its parents stay, so they are missing from
               // the removed list.
               SeedMediaCenterShell();
               SeedDword(HKEY_LOCAL_MACHINE, kSuiteKey, "UI_AMDSingleCore", 1);
               SeedDword(HKEY_LOCAL_MACHINE, kDataKey, "UI_IsLowProfile", 1);
               SeedString(HKEY_LOCAL_MACHINE, kShellHost, "ClassName", "Tessel(QXPalmetryMovie)");
               WriteFile(At(kDataFolder) + "/info.ini", "[Info]\r\nLANG=1033\r\n");
               WriteFile(At(kDataFolder) + "/Lang/Lang.xml", "<x/>");
             },
             Join({AmdFlag(), LowProfile(0), {Sz(kShellHost, "ClassName", "Tessel(QXPalmetryMovie)")}}),
             {},
             {"AppData/AllUsers/Ardentis/Media/DVD/", "AppData/AllUsers/Ardentis/Media/DVD/info.ini",
              "AppData/AllUsers/Ardentis/Media/DVD/Lang/", "AppData/AllUsers/Ardentis/Media/DVD/Lang/Lang.xml"},
             {}},
        // A link inside the data folder goes as a link; what it points to stays.
        Case{"UninstallDvdWithLinkOutOfTheTree",
             {{"/uninstall", "/dvd"}},
             Machine{},
             [] {
               // Had the removal followed the link, elsewhere/keep.txt would be gone from the
               // second snapshot and the case would fail.
               WriteFile(At("elsewhere/keep.txt"), "keep");
               WriteFile(At(kDataFolder) + "/own.txt", "x");
               fs::create_directory_symlink(At("elsewhere"), At(kDataFolder) + "/Lang");
             },
             Join({AmdFlag(), LowProfile(1)}),
             {},
             {"AppData/AllUsers/Ardentis/Media/DVD/", "AppData/AllUsers/Ardentis/Media/DVD/own.txt",
              "AppData/AllUsers/Ardentis/Media/DVD/Lang"},
             {}},
        Case{"InstallThenUninstallDvdMediaCenter",
             {{"/install", "/dvd", "/bz"}, {"/uninstall", "/dvd", "/bz"}},
             Machine{},
             [] {
               // The pair of runs does not restore the first state. HideDVD ends as 0 and several
               // keys stay behind empty, among them TesselBox, whose sub-key is gone. The DVD
               // folder is made and removed again, so only its four parents count as added, and
               // the second registration call carries "/u".
               SeedMediaCenterShell();
               SeedKey(HKEY_LOCAL_MACHINE, kStartMenu);
               SeedExplorerDropTargets();
             },
             Join({AmdFlag(), LowProfile(1), {Empty("SOFTWARE\\Mirelon\\TesselBox")},
                   {Dword(kStartMenu, "HideDVD", 0), Empty(kMceEvent), Empty(kMceHandler)},
                   {Sz(kExplorerDvd, "EHomeDVDDropTarget", ""), Sz(kExplorerSvcd, "EHomeSVCDDropTarget", ""),
                    Sz(kExplorerVcd, "EHomeVCDDropTarget", "")}}),
             {"AppData/", "AppData/AllUsers/", "AppData/AllUsers/Ardentis/", "AppData/AllUsers/Ardentis/Media/"},
             {},
             {"/allusers", kRegMce, "---", "/allusers", "/u", kRegMce, "---"}},
        Case{"InstallMvpChangesNothing",
             {{"/install", "/mvp"}},
             Machine{},
             [] { SeedSuiteLeftovers(); },
             SuiteLeftovers(),
             {},
             {},
             {}},
        // "/uninstall" alone is the full clean-up: empty keys go from the
        // deepest outwards, a key with content stops its parents.
        Case{"UninstallCleansUp",
             {{"/uninstall"}},
             Machine{},
             [] { SeedSuiteLeftovers(); },
             {Dword("SOFTWARE\\Mirelon\\Common\\QVAud", "Volume", 7), Sz(kSuiteKey, "Main", "C:\\x\\Lumivo.exe"),
              "HKCU\\SOFTWARE (empty)"},
             {},
             {"AppData/Local/Ardentis/Palmetry/", "AppData/Local/Ardentis/Palmetry/Media/",
              "AppData/Local/Ardentis/Palmetry/Media/disc.bmk", "AppData/Local/Ardentis/Palmetry/Media/sub/",
              "AppData/Local/Ardentis/Palmetry/Media/sub/.state"},
             {}},
        Case{"TvAndNoActionChangeNothing",
             {{"/install", "/tv", "/bz"}, {}, {"/dvd", "/bz"}},
             Machine{},
             [] {
               // Everything the Media Center entries need is in place, so the unchanged Start Menu
               // key shows that "/tv", no arguments, and "/dvd" without an action each do nothing.
               SeedMediaCenterShell();
               SeedKey(HKEY_LOCAL_MACHINE, kStartMenu);
             },
             {Empty(kStartMenu)},
             {},
             {},
             {}},
        // Switches in any case count; "-bz" and "/bzz" are no switches.
        Case{"MixedCaseAndUnknownSwitches",
             {{"/INSTALL", "/Dvd", "-bz", "/bzz", "/install2"}},
             Machine{},
             [] {
               // With the shell present, a "-bz" or "/bzz" taken for "/bz" would show up as Media
               // Center entries and a registration call.
               SeedMediaCenterShell();
               SeedKey(HKEY_LOCAL_MACHINE, kStartMenu);
             },
             Join({AmdFlag(), LowProfile(1), {Empty(kStartMenu)}}),
             DataFolderTree(),
             {},
             {}},
        // XP Embedded: the application ini on the Windows folder's drive
        // and nothing else beyond the flags.
        Case{"XpEmbeddedInstall",
             {{"/install", "/dvd", "/bz"}},
             Embedded(),
             [] { SeedDriveD(); },
             Join({AmdFlag(), LowProfile(1)}),
             {"AppData/", "AppData/AllUsers/", "drive_d/QVSetup/", "drive_d/QVSetup/AP/", kApplicationIni},
             {},
             {}},
        Case{"XpEmbeddedUninstall",
             {{"/uninstall", "/dvd", "/bz"}},
             Embedded(),
             [] {
               // Only the ini itself goes; the QVSetup and AP folders around it stay.
               SeedDriveD();
               WriteFile(At(kApplicationIni), "[Info]\r\nMain=x\r\n");
               WriteFile(At(kDataFolder) + "/info.ini", "[Info]\r\n");
             },
             Join({AmdFlag(), LowProfile(1)}),
             {},
             {kApplicationIni, "AppData/AllUsers/Ardentis/Media/DVD/", "AppData/AllUsers/Ardentis/Media/DVD/info.ini"},
             {}},
        // Garbled startup.ini (no DATA_PATH: the flag goes under SOFTWARE),
        // no setting.ini, a file where the data folder belongs: every other
        // step still runs.
        Case{"InstallWithBadInputs",
             {{"/install", "/dvd", "/bz"}},
             Machine{},
             [] {
               SeedMediaCenterShell();
               const std::string tool = At(kToolNative);
               // The text starts with a zero byte, so the length is passed explicitly. Built from
               // the pointer alone, the string would end at once and the file would be empty
               // instead of garbled.
               static const char kGarbled[] = "\x00\xff[Path\n=DATA_PATH\nDATA_PATH\n\x01\x02";
               WriteFile(tool + "/startup.ini", std::string(kGarbled, sizeof kGarbled - 1));
               fs::remove(tool + "/Customizations/Generic/setting.ini");
               WriteFile(At(kDataFolder), "not a folder");
             },
             Join({AmdFlag(), {Dword("SOFTWARE", "UI_IsLowProfile", 0)}, ShellHost(), MceHandler(kProgramFiles64)}),
             {},
             {},
             {"/allusers", kRegMce, "---"}},
        // The application ini cannot be deleted (a folder stands in its
        // place) and the data folder is a file: both stay, the rest runs.
        Case{"UninstallWithUndeletableThings",
             {{"/uninstall", "/dvd"}},
             Embedded(),
             [] {
               SeedDriveD();
               // The inner folder keeps the one in the ini's place from being empty, so a plain
               // delete fails on it.
               fs::create_directories(At(kApplicationIni) + "/inner");
               WriteFile(At(kDataFolder), "not a folder");
               // Without startup.ini there is no DATA_PATH, and the list below has no closed
               // section header, so the flag is expected as 0 directly under SOFTWARE.
               fs::remove(At(kToolNative) + "/startup.ini");
               WriteFile(At(kToolNative) + "/Customizations/Generic/setting.ini", "garbage\n[Movie Setting\n");
             },
             Join({AmdFlag(), {Dword("SOFTWARE", "UI_IsLowProfile", 0)}}),
             {},
             {},
             {}}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace lumi::instavo
