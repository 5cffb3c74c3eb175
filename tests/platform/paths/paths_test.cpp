/*
 * Pins down drive letters, path conversion, known folders, the OS identity and module paths
 * against real files below lumi::Root(). A typical test writes drives.map or os.ini, or sets a
 * variable, then calls the library and compares the answer. The disk and the environment are
 * shared by the whole process, so the fixture clears the common part around each test, while a
 * test that changes the root or TMPDIR has to put it back itself.
 */
#include "paths/paths.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "support/test_support.h"
#include "types/text.h"

namespace {

using lumi::test::MakeTempDir;
using lumi::test::ReadFile;
using lumi::test::WriteFile;

// Every case starts without a drive map, an os.ini or OS variables.
class Paths : public ::testing::Test {
 protected:
  void SetUp() override { Clear(); }
  // TearDown runs even when a failed ASSERT has left the test body early, so variables set there
  // don't reach the next test.
  void TearDown() override { Clear(); }
  static void Clear() {
    unlink((lumi::Root() + "/drives.map").c_str());
    // Only this spelling is removed, so a test that writes os.ini in another case has to unlink it
    // itself.
    unlink((lumi::Root() + "/os.ini").c_str());
    for (const char* name : {"LUMIDISC_OS_VERSION", "LUMIDISC_OS_SERVICE_PACK", "LUMIDISC_OS_EMBEDDED",
                             "LUMIDISC_OS_MEDIA_CENTER", "LUMIDISC_OS_ARCH", "LUMIDISC_WINDOWS_DIR"})
      unsetenv(name);
  }
  static void Touch(const std::string& path) { WriteFile(path, "x"); }
};

TEST_F(Paths, DriveMapDefaultsSetsAndReadsTheMapFile) {
  const std::string root = lumi::Root();
  EXPECT_EQ(lumi::DriveDirectory('c'), root + "/drive_c");
  EXPECT_EQ(lumi::DriveDirectory('D'), "");
  EXPECT_EQ(lumi::MappedDrives(), std::vector<char>{'C'});

  // The setter drops the trailing slash and stores the letter in upper case, so 'd' with
  // "/media/cdrom/" becomes the line D=/media/cdrom.
  EXPECT_TRUE(lumi::SetDriveDirectory('d', "/media/cdrom/"));
  EXPECT_EQ(lumi::DriveDirectory('D'), "/media/cdrom");
  EXPECT_EQ(ReadFile(root + "/drives.map"), "D=/media/cdrom\n");
  EXPECT_FALSE(lumi::SetDriveDirectory('1', "/x"));

  // Hand-written map: later lines win, comments and junk are skipped, a
  // relative directory is below the root, an empty one unmaps.
  WriteFile(root + "/drives.map",
            "; drives\r\nE=/first\r\nE=/second\r\nnot a line\r\nf:=discs/f\r\nD=/gone\r\nD=\r\nC=/mnt/c\r\n");
  // A key may be in lower case and carry a colon, so "f:=discs/f" maps F. C is an ordinary entry
  // as well: its line replaces the built-in drive_c.
  EXPECT_EQ(lumi::DriveDirectory('e'), "/second");
  EXPECT_EQ(lumi::DriveDirectory('F'), root + "/discs/f");
  EXPECT_EQ(lumi::DriveDirectory('D'), "");
  EXPECT_EQ(lumi::DriveDirectory('C'), "/mnt/c");
  EXPECT_EQ(lumi::MappedDrives(), (std::vector<char>{'C', 'E', 'F'}));

  EXPECT_TRUE(lumi::SetDriveDirectory('E', ""));
  EXPECT_EQ(lumi::DriveDirectory('E'), "");
  // Unmapping E rewrites its own entry only; F, which came from the hand-written file, must
  // survive.
  EXPECT_EQ(lumi::DriveDirectory('F'), root + "/discs/f");
}

TEST_F(Paths, DriveOfNativePathTakesTheDeepestMappedFolder) {
  ASSERT_TRUE(lumi::SetDriveDirectory('D', "/x/media"));
  ASSERT_TRUE(lumi::SetDriveDirectory('E', "/x/media/disc"));
  struct Case {
    std::string path;
    char drive;
  } cases[] = {
      {"/x/media/disc/VIDEO_TS", 'E'}, {"/x/media/disc", 'E'},       {"/x/media/discs", 'D'},
      {"/x/mediafoo", 0},              {lumi::Root() + "/drive_c/a", 'C'}, {"relative/x", 0},
  };
  // Folders match by whole names, not by leading text: "/x/media/discs" starts with E's
  // "/x/media/disc" but is not inside it, so it falls back to D. With no folder left, as for
  // "/x/mediafoo", the answer is 0.
  for (const auto& c : cases) EXPECT_EQ(lumi::DriveOfNativePath(c.path), c.drive) << c.path;
}

TEST_F(Paths, WindowsPathsBecomeNativeWithCaseInsensitiveNames) {
  const std::string disc = MakeTempDir("disc");
  Touch(disc + "/VIDEO_TS/VIDEO_TS.IFO");
  // Two folders that differ only in case need a case-sensitive file system. "Ab" equals neither of
  // them, and 'A' sorts before 'a' in bytes, so AB is taken.
  Touch(disc + "/AB/x");
  Touch(disc + "/ab/x");
  ASSERT_TRUE(lumi::SetDriveDirectory('D', disc));
  const std::string c = lumi::Root() + "/drive_c";
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"D:\\video_ts\\video_ts.ifo", disc + "/VIDEO_TS/VIDEO_TS.IFO"},
      {"d:/Video_Ts/VIDEO_TS.ifo", disc + "/VIDEO_TS/VIDEO_TS.IFO"},
      {disc + "/video_ts\\video_ts.ifo", disc + "/VIDEO_TS/VIDEO_TS.IFO"},  // native path, same matching
      {"D:\\Video_ts\\New\\File.txt", disc + "/VIDEO_TS/New/File.txt"},     // missing rest kept as given
      {"D:\\ab\\x", disc + "/ab/x"},                                         // exact name wins
      {"D:\\Ab\\x", disc + "/AB/x"},                                         // several matches: byte order
      {disc + "//AB/./x", disc + "/AB/./x"},              // existing as spelled: only rejoined
      {disc + "/AB/../VIDEO_TS/", disc + "/AB/../VIDEO_TS"},
      {"C:\\Movies\\a.mpg", c + "/Movies/a.mpg"},
      {"C:", c},
      {"C:name.txt", c + "/name.txt"},
      {"/no/such//dir/", "/no/such/dir"},
      {"Q:\\unmapped", ""},
      {"\\\\server\\share\\x", ""},
      {"\\\\?\\C:\\x", ""},
      {"", ""},
  };
  for (const auto& t : cases) EXPECT_EQ(lumi::ToNativePath(t.in), t.out) << t.in;
  EXPECT_EQ(lumi::ToNativePath(u"D:\\VIDEO_TS\\video_ts.IFO"), disc + "/VIDEO_TS/VIDEO_TS.IFO");
}

TEST_F(Paths, NativePathsUnderADriveGetTheirWindowsForm) {
  ASSERT_TRUE(lumi::SetDriveDirectory('D', "/media/cdrom"));
  const std::string c = lumi::Root() + "/drive_c";
  EXPECT_EQ(lumi::ToWindowsPath(c + "/Movies/a.mpg"), "C:\\Movies\\a.mpg");
  // The drive's own folder keeps a backslash, since "C:" alone would not mean the root on Windows;
  // deeper paths lose their trailing slash. A path below no mapped drive comes back unchanged.
  EXPECT_EQ(lumi::ToWindowsPath(c), "C:\\");
  EXPECT_EQ(lumi::ToWindowsPath("/media/cdrom/VIDEO_TS/"), "D:\\VIDEO_TS");
  EXPECT_EQ(lumi::ToWindowsPath("/elsewhere/x"), "/elsewhere/x");
}

TEST_F(Paths, KnownFoldersMapBelowTheRootAndThroughTheDriveMap) {
  const std::string root = lumi::Root();
  const std::string c = root + "/drive_c";
  using lumi::KnownFolder;
  EXPECT_EQ(lumi::KnownFolderPath(KnownFolder::RoamingAppData), root + "/AppData/Roaming");
  EXPECT_EQ(lumi::KnownFolderPath(KnownFolder::LocalAppData), root + "/AppData/Local");
  EXPECT_EQ(lumi::KnownFolderPath(KnownFolder::CommonAppData), root + "/AppData/AllUsers");
  EXPECT_EQ(lumi::KnownFolderPath(KnownFolder::Personal), root + "/Documents");
  EXPECT_EQ(lumi::KnownFolderPath(KnownFolder::MyVideo), root + "/Videos");
  // These two checks have to precede the creation of WINDOWS/System32 below, because a folder
  // found on disk overrides the default spelling.
  EXPECT_EQ(lumi::KnownFolderPath(KnownFolder::Windows), c + "/Windows");
  EXPECT_EQ(lumi::KnownFolderPath(KnownFolder::System), c + "/Windows/system32");
  EXPECT_EQ(lumi::KnownFolderPath(KnownFolder::ProgramFiles), c + "/Program Files");
  EXPECT_EQ(lumi::KnownFolderPathW(KnownFolder::Desktop), lumi::Utf8ToUtf16(root + "/Desktop"));

  // An existing Windows folder in another case is found as it is.
  ASSERT_TRUE(lumi::EnsureFolder(c + "/WINDOWS/System32"));
  EXPECT_EQ(lumi::KnownFolderPath(KnownFolder::System), c + "/WINDOWS/System32");

  const char* saved = getenv("TMPDIR");
  // The value is copied because setenv may invalidate the pointer from getenv; afterwards saved
  // only tells whether TMPDIR was set at all.
  const std::string old = saved ? saved : "";
  setenv("TMPDIR", "/var/tmp/", 1);
  EXPECT_EQ(lumi::KnownFolderPath(KnownFolder::Temp), "/var/tmp");
  unsetenv("TMPDIR");
  EXPECT_EQ(lumi::KnownFolderPath(KnownFolder::Temp), "/tmp");
  if (saved) setenv("TMPDIR", old.c_str(), 1);
}

TEST_F(Paths, OsIdentityDefaultsToVistaOnAmd64) {
  const lumi::OsIdentity os = lumi::CurrentOsIdentity();
  EXPECT_EQ(os.major, 6u);
  EXPECT_EQ(os.minor, 0u);
  EXPECT_EQ(os.build, 6000u);
  EXPECT_EQ(os.service_pack, 0u);
  EXPECT_FALSE(os.embedded);
  EXPECT_FALSE(os.media_center);
  EXPECT_EQ(os.arch, "AMD64");
  EXPECT_EQ(os.windows_dir, "C:\\Windows");
}

TEST_F(Paths, OsIdentityComesFromOsIniAndTheEnvironmentWins) {
  WriteFile(lumi::Root() + "/os.ini",
            "[os]\r\nMajor=5\r\nMinor=1\r\nServicePack=2\r\nEmbedded=1\r\nArch=x86\r\nWindowsDir=D:\\WINNT\r\n");
  lumi::OsIdentity os = lumi::CurrentOsIdentity();
  EXPECT_EQ(os.major, 5u);
  EXPECT_EQ(os.minor, 1u);
  EXPECT_EQ(os.build, 2600u);  // XP's release build when none is given
  EXPECT_EQ(os.service_pack, 2u);
  EXPECT_TRUE(os.embedded);
  EXPECT_EQ(os.arch, "x86");
  EXPECT_EQ(os.windows_dir, "D:\\WINNT");

  // Each setting is overridden separately. Service pack 2 still comes from the file, but the build
  // follows the new version: 6.1 gives 7600, not the 2600 that belonged to 5.1. A "0" counts as a
  // value and turns the file's Embedded=1 off.
  setenv("LUMIDISC_OS_VERSION", "6.1", 1);
  setenv("LUMIDISC_OS_EMBEDDED", "0", 1);
  setenv("LUMIDISC_OS_ARCH", "sparc", 1);  // not an architecture here: ignored
  setenv("LUMIDISC_WINDOWS_DIR", "C:\\Win", 1);
  os = lumi::CurrentOsIdentity();
  EXPECT_EQ(os.major, 6u);
  EXPECT_EQ(os.minor, 1u);
  EXPECT_EQ(os.build, 7600u);
  EXPECT_EQ(os.service_pack, 2u);
  EXPECT_FALSE(os.embedded);
  EXPECT_EQ(os.arch, "x86");
  EXPECT_EQ(os.windows_dir, "C:\\Win");

  // A third number sets the build directly, 6002 instead of the 6000 that 6.0 implies, and the
  // architecture is matched in any case but reported as AMD64.
  setenv("LUMIDISC_OS_VERSION", "6.0.6002", 1);
  setenv("LUMIDISC_OS_ARCH", "amd64", 1);
  os = lumi::CurrentOsIdentity();
  EXPECT_EQ(os.build, 6002u);
  EXPECT_EQ(os.arch, "AMD64");
  setenv("LUMIDISC_OS_VERSION", "six", 1);  // unparsable: the file's value stays
  EXPECT_EQ(lumi::CurrentOsIdentity().major, 5u);
}

// os.ini's answer is kept between calls; every way a test or a user changes
// it must still show on the next call.
TEST_F(Paths, OsIdentitySeesEachChangeOfOsIniAtOnce) {
  const std::string ini = lumi::Root() + "/os.ini";
  auto version = [] {
    const lumi::OsIdentity os = lumi::CurrentOsIdentity();
    return std::to_string(os.major) + "." + std::to_string(os.minor) + "." + std::to_string(os.build);
  };
  EXPECT_EQ(version(), "6.0.6000");
  WriteFile(ini, "[OS]\nMajor=5\nMinor=1\n");
  EXPECT_EQ(version(), "5.1.2600");

  // Rewritten in place with the same size, its times set back to the first
  // ones: inode, size and modification time all match.
  struct stat before;
  ASSERT_EQ(stat(ini.c_str(), &before), 0);
  WriteFile(ini, "[OS]\nMajor=6\nMinor=1\n");
  const timespec times[2] = {before.st_atim, before.st_mtim};
  // utimensat cannot set the status change time and moves it to now itself, so that field can
  // still reveal the rewrite.
  ASSERT_EQ(utimensat(AT_FDCWD, ini.c_str(), times, 0), 0);
  EXPECT_EQ(version(), "6.1.7600");

  // Replaced by a renamed file, removed, then present in another case.
  WriteFile(ini + ".new", "[OS]\nMajor=5\nMinor=0\n");
  ASSERT_EQ(rename((ini + ".new").c_str(), ini.c_str()), 0);
  EXPECT_EQ(version(), "5.0.2195");
  ASSERT_EQ(unlink(ini.c_str()), 0);
  EXPECT_EQ(version(), "6.0.6000");
  const std::string upper = lumi::Root() + "/OS.INI";
  WriteFile(upper, "[OS]\nMajor=5\nMinor=2\n");
  EXPECT_EQ(version(), "5.2.3790");
  ASSERT_EQ(unlink(upper.c_str()), 0);
  EXPECT_EQ(version(), "6.0.6000");

  // Another root brings its own os.ini, or none.
  const std::string root = lumi::Root();
  const std::string other = MakeTempDir("other_root");
  // An explicit Build wins over the one implied by the version: 2700 here, where 5.1 alone would
  // give 2600.
  WriteFile(other + "/os.ini", "[OS]\nMajor=5\nMinor=1\nBuild=2700\n");
  WriteFile(ini, "[OS]\nMajor=6\nMinor=1\n");
  EXPECT_EQ(version(), "6.1.7600");
  setenv("LUMIDISC_ROOT", other.c_str(), 1);
  EXPECT_EQ(version(), "5.1.2700");
  // This folder doesn't exist, so the defaults must return rather than the answer of the root used
  // just before.
  setenv("LUMIDISC_ROOT", (other + "/none").c_str(), 1);
  EXPECT_EQ(version(), "6.0.6000");
  // Going back must bring the first root's file into effect again, and it also restores the
  // variable for later tests.
  setenv("LUMIDISC_ROOT", root.c_str(), 1);
  EXPECT_EQ(version(), "6.1.7600");
}

// A root whose times lie well in the past lets the answer without os.ini be
// kept; whatever then appears in the root, in any case, shows at once.
TEST_F(Paths, OsIdentityKeptWithoutOsIniSeesItAppear) {
  const std::string root = lumi::Root();
  auto settle = [&root] {
    struct stat st;
    ASSERT_EQ(stat(root.c_str(), &st), 0);
    // With a time close to now, a second change within the same clock tick could leave the
    // folder's time equal; ten seconds back rules that out.
    timespec past[2] = {st.st_atim, st.st_mtim};
    past[0].tv_sec -= 10;
    past[1].tv_sec -= 10;
    ASSERT_EQ(utimensat(AT_FDCWD, root.c_str(), past, 0), 0);
  };
  const struct {
    const char* name;
    const char* text;
    const char* version;
  } cases[] = {{"os.ini", "[OS]\nMajor=5\nMinor=1\n", "5.1.2600"}, {"OS.Ini", "[OS]\nMajor=5\nMinor=2\n", "5.2.3790"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Needed in each round, because the unlink that ends a round changes the folder and makes its
    // time recent again.
    settle();
    EXPECT_EQ(lumi::CurrentOsIdentity().major, 6u);  // kept: no os.ini in a settled root
    // The second call can be answered from what the first one kept, so the file written next has
    // to displace a kept answer.
    EXPECT_EQ(lumi::CurrentOsIdentity().major, 6u);
    WriteFile(root + "/" + c.name, c.text);
    const lumi::OsIdentity os = lumi::CurrentOsIdentity();
    EXPECT_EQ(std::to_string(os.major) + "." + std::to_string(os.minor) + "." + std::to_string(os.build), c.version);
    ASSERT_EQ(unlink((root + "/" + c.name).c_str()), 0);
  }
}

TEST_F(Paths, OsIdentityReadsConsistentlyFromManyThreads) {
  const std::string ini = lumi::Root() + "/os.ini";
  const std::string xp = "[OS]\nMajor=5\nMinor=1\nArch=x86\nWindowsDir=D:\\WINNT\n";
  const std::string seven = "[OS]\nMajor=6\nMinor=1\n";
  // The file must exist before the readers start, or they would see the default 6.0 and count it
  // as mixed.
  WriteFile(ini, xp);
  std::atomic<bool> done{false};
  std::atomic<int> mixed{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < 4; ++i) {
    readers.emplace_back([&] {
      // Checking before testing the flag gives each reader at least one look, even if the writer
      // finishes first.
      do {
        const lumi::OsIdentity os = lumi::CurrentOsIdentity();
        // The two texts lead to different major, build, architecture and folder, so a blend such
        // as major 6 with build 2600 fits neither test and is counted.
        const bool is_xp = os.major == 5 && os.minor == 1 && os.build == 2600 && os.arch == "x86" &&
                           os.windows_dir == "D:\\WINNT";
        const bool is_seven = os.major == 6 && os.minor == 1 && os.build == 7600 && os.arch == "AMD64" &&
                              os.windows_dir == "C:\\Windows";
        if (!is_xp && !is_seven) ++mixed;
      } while (!done);
    });
  }
  // Each version goes in whole through a rename, so readers see one or the other.
  for (int i = 0; i < 100; ++i) {
    // Even rounds write seven and odd ones xp, so the last round, 99, leaves xp in place for the
    // final check.
    WriteFile(ini + ".new", i % 2 ? xp : seven);
    // EXPECT rather than ASSERT: returning here would destroy threads not yet joined, which ends
    // the whole program.
    EXPECT_EQ(rename((ini + ".new").c_str(), ini.c_str()), 0);
  }
  // Has to come before the joins, since the readers loop until they see it.
  done = true;
  for (std::thread& reader : readers) reader.join();
  EXPECT_EQ(mixed, 0);
  EXPECT_EQ(lumi::CurrentOsIdentity().arch, "x86");  // the last one written
}

// Gives the test below an address that lies in the executable instead of the library.
int FunctionInTheProgram() { return 1; }

TEST_F(Paths, ModulePathOfFindsTheLibraryOrTheProgram) {
  const std::string library = lumi::ModulePathOf(reinterpret_cast<const void*>(&lumi::ToWindowsPath));
  // Stops the test here on an empty path, because front() on an empty string is undefined.
  ASSERT_FALSE(library.empty());
  EXPECT_EQ(library.front(), '/');
  EXPECT_EQ(library.substr(library.find_last_of('/') + 1), "liblumiplatform.so");
  EXPECT_EQ(access(library.c_str(), R_OK), 0);

  const std::string program = lumi::ProgramPath();
  EXPECT_EQ(program.substr(program.find_last_of('/') + 1), "platform_paths_tests");
  EXPECT_EQ(lumi::ModulePathOf(reinterpret_cast<const void*>(&FunctionInTheProgram)), program);
  // A null address belongs to no module and is answered with the program's path.
  EXPECT_EQ(lumi::ModulePathOf(nullptr), program);
  EXPECT_EQ(lumi::DirectoryOf(program) + "/platform_paths_tests", program);
}

}  // namespace
