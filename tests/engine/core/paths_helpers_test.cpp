/*
 * Checks the engine's path, folder, system-version and string helpers with literal strings and
 * real temporary directories. Inputs are mostly built by B, and results are compared as UTF-16
 * text or looked up on disk with IsDir. The helpers depend on process-wide state: the engine
 * module path, the drive map and the LUMIDISC_OS_VERSION variable. A test that relies on one of
 * these sets it first, since an earlier test may have changed it.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>

#include "core/engine_helpers.h"
#include "core/engine_module.h"
#include "paths/paths.h"
#include "support/test_support.h"
#include "types/text.h"

namespace {

BSTR B(const std::u16string& s) { return SysAllocString(s.c_str()); }
BSTR B(const std::string& s) { return B(lumi::Utf8ToUtf16(s)); }

// False for a missing path as well as for one that is not a directory.
bool IsDir(const std::string& p) {
  struct stat st {};
  return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

TEST(EngineHelpers, PathPiecesWithEitherSeparator) {
  EXPECT_EQ(BuildBstrPath(B(u"C:\\Movies\\a.mpg")).Str(), u"C:\\Movies");
  EXPECT_EQ(BuildBstrPath(B(u"/media/cd/VIDEO_TS/x.ifo")).Str(), u"/media/cd/VIDEO_TS");
  // The dot in the folder a.b must not be taken for the extension; in the next case the name has
  // none, so .ini is appended.
  EXPECT_EQ(ReplacePathExtension(B(u"C:\\a.b\\movie.mpg"), B(u".bmk")).Str(), u"C:\\a.b\\movie.bmk");
  EXPECT_EQ(ReplacePathExtension(B(u"/a.b/movie"), B(u".ini")).Str(), u"/a.b/movie.ini");
  lumi::BStr folder(u"/data");
  EXPECT_EQ(AppendPathBstr(folder, B(u"x.bmk")).Str(), u"/data/x.bmk");
  // The first argument is changed in place as well as returned.
  EXPECT_EQ(folder.Str(), u"/data/x.bmk");
  lumi::BStr win(u"C:\\data\\");
  EXPECT_EQ(AppendPathBstr(win, B(u"x.bmk")).Str(), u"C:\\data\\x.bmk");
  EXPECT_EQ(IsHttpUrl(B(u"HTTP://host/x")), 1);
  EXPECT_EQ(IsHttpUrl(B(u"https://host/x")), 0);
  EXPECT_EQ(IsHttpUrl(nullptr), 0);
  // Drive letters count from 0 for A in either case, so d gives 3; a path without a drive gives
  // -1.
  EXPECT_EQ(GetDriveIndex(B(u"d:\\video")), 3);
  EXPECT_EQ(GetDriveIndex(B(u"/video")), -1);
}

TEST(EngineHelpers, FilesBesideTheEngineFollowTheSeam) {
  const std::string dir = lumi::test::MakeTempDir("engine");
  SetEngineModulePathForTesting(dir + "/Playvex.so");
  EXPECT_EQ(JoinPathBstr(EngineModuleHandle(), B(u"QVAud.dat")).Str(), lumi::Utf8ToUtf16(dir + "/QVAud.dat"));
  SetEngineModulePathForTesting("");
  EXPECT_FALSE(EngineModulePath().empty());
}

TEST(EngineHelpers, CreateDirectoryTreeStopsAtTheRoot) {
  const std::string dir = lumi::test::MakeTempDir("tree");
  EXPECT_EQ(CreateDirectoryTreeW(B(dir + "/a/b\\c")), 1);
  EXPECT_TRUE(IsDir(dir + "/a/b/c"));
  // The root has no parent to create and already exists, which counts as success.
  EXPECT_EQ(CreateDirectoryTreeW(B(u"/")), 1);
  EXPECT_EQ(CreateDirectoryTreeA((dir + "/d/e").c_str()), 1);
  EXPECT_TRUE(IsDir(dir + "/d/e"));
  // A drive path goes through the drive map.
  ASSERT_TRUE(lumi::EnsureFolder(dir + "/q"));
  lumi::SetDriveDirectory('Q', dir + "/q");
  EXPECT_EQ(CreateDirectoryTreeW(B(u"Q:\\x\\y")), 1);
  EXPECT_TRUE(IsDir(dir + "/q/x/y"));
  // Failing creation answers 0 rather than recursing.
  lumi::test::WriteFile(dir + "/file", "x");
  // The parent is a regular file, so no folder can be made under it.
  EXPECT_EQ(CreateDirectoryTreeW(B(dir + "/file/sub")), 0);
  // 300 characters exceed the usual limit of 255 bytes for one name.
  EXPECT_EQ(CreateDirectoryTreeA(std::string(300, 'a').c_str()), 0);
  EXPECT_EQ(CreateDirectoryTreeW(B(u"name-without-separator-" + lumi::Utf8ToUtf16(std::string(4000, 'n')))), 0);
}

TEST(EngineHelpers, OsTestsFollowTheIdentity) {
  // Cleared first so that the built-in identity is tested, whatever the environment holds.
  unsetenv("LUMIDISC_OS_VERSION");
  EXPECT_EQ(IsWindowsVistaOrLater(), 1);
  EXPECT_EQ(IsWindowsMajor5(), 0);
  setenv("LUMIDISC_OS_VERSION", "5.1", 1);
  EXPECT_EQ(IsWindowsVistaOrLater(), 0);
  EXPECT_EQ(IsWindowsMajor5(), 1);
  unsetenv("LUMIDISC_OS_VERSION");
  EXPECT_EQ(IsWindowsNT(), 1);
}

TEST(EngineHelpers, WideToMultiByteRefusesWhatDoesNotFit) {
  char buffer[8];
  EXPECT_EQ(WideToMultiByte(buffer, u"abc", 8, 0), buffer);
  EXPECT_STREQ(buffer, "abc");
  // Eight characters and the terminator need 9 bytes, so the answer is null, not a shortened
  // string.
  EXPECT_EQ(WideToMultiByte(buffer, u"abcdefgh", 8, 0), nullptr);
  EXPECT_EQ(WideToMultiByte(nullptr, u"a", 8, 0), nullptr);
  EXPECT_EQ(FormatBstr(u"%s-%d", u"x", 5).Str(), u"x-5");
}

}  // namespace

namespace {

TEST(EngineHelpers, OpenFileTakesWindowsAndNativePaths) {
  const std::string dir = lumi::test::MakeTempDir("open");
  lumi::test::WriteFile(dir + "/a.txt", "x");
  std::FILE* f = OpenFileWideOrAnsi(lumi::Utf8ToUtf16(dir + "\\a.txt").c_str(), u"rb");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(std::fgetc(f), 'x');
  std::fclose(f);
  EXPECT_EQ(OpenFileWideOrAnsi(nullptr, u"rb"), nullptr);
}

}  // namespace
