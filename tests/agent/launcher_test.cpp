// Whether the main program runs, and how it is started.
#include "launcher.h"

#include "fake_desktop.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "mutex/mutex.h"
#include "process/process.h"
#include "paths/paths.h"
#include "registry/registry.h"
#include "sync/sync.h"
#include "types/text.h"

namespace {

using lumi::Utf8ToUtf16;

// One captured call of the shell starter, with the strings copied so that they can be compared
// after the call has returned.
struct Start {
  std::u16string file, words, folder;
  INT show;
};

// Gives each test a folder named after it and puts a recorder in place of the shell starter, so a
// launch ends up in starts_ and no program is run.
class LauncherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string folder = lumi::Root() + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    lumi::EnsureFolder(folder);
    // The closing slash is part of the value: file names such as startup.ini are appended to it
    // directly.
    folder_ = Utf8ToUtf16(folder + "/");
    // The recorder captures this, so TearDown has to take it out before the fixture is destroyed.
    SetShellStarterForTesting([this](const std::u16string& f, const std::u16string& w, const std::u16string& d,
                                     INT s) {
      starts_.push_back({f, w, d, s});
      // ShellExecute reports success with a value above 32, so 42 stands for a start that worked.
      return INT_PTR(42);
    });
  }
  void TearDown() override { SetShellStarterForTesting(nullptr); }
  static void Launched(DWORD value) {
    lumi::RegWriteDword(HKEY_CURRENT_USER, "SoftWare\\Ardentis\\Media\\DVD", "ZMCLaunched", value);
  }
  static void SetMain(const std::string& value) {
    lumi::RegWriteString(HKEY_LOCAL_MACHINE, "SoftWare\\Ardentis\\Media\\DVD", "Main", value);
  }
  std::u16string folder_;
  std::vector<Start> starts_;
};

// Neither sign is enough alone: the program counts as running when the mutex exists and
// ZMCLaunched is 1.
TEST_F(LauncherTest, MutexAndFlagMatrix) {
  const char16_t* name = u"{AB0953B1-754D-4629-A9EB-C0C2C7ED5178}";
  struct Case {
    bool mutex;
    DWORD launched;
    bool running;
  } cases[] = {{false, 0, false}, {false, 1, false}, {true, 0, false}, {true, 1, true}};
  for (const Case& c : cases) {
    Launched(c.launched);
    HANDLE held = c.mutex ? CreateMutexW(nullptr, FALSE, name) : nullptr;
    EXPECT_EQ(IsMainProgramRunning(folder_), c.running) << c.mutex << c.launched;
    // A named mutex lives as long as a handle to it is open, so closing this one lets the next row
    // begin without it.
    if (held) CloseHandle(held);
    // The question leaves no mutex behind.
    HANDLE probe = CreateMutexW(nullptr, FALSE, name);
    // CreateMutexW returns a handle for an existing name too, and just the error code tells the
    // difference, so it is read before another call can change it.
    EXPECT_NE(GetLastError(), ERROR_ALREADY_EXISTS) << c.mutex << c.launched;
    CloseHandle(probe);
  }
}

TEST_F(LauncherTest, MutexNameFromStartupIni) {
  std::ofstream(lumi::Utf16ToUtf8(folder_) + "startup.ini") << "[App]\nMutex=OtherName\n";
  Launched(1);
  HANDLE held = CreateMutexW(nullptr, FALSE, u"OtherName");
  EXPECT_TRUE(IsMainProgramRunning(folder_));
  CloseHandle(held);
  // The flag is still 1, so it is the closed mutex that turns the answer to false.
  EXPECT_FALSE(IsMainProgramRunning(folder_));
}

TEST_F(LauncherTest, StartsMainUnlessRunning) {
  EXPECT_EQ(LaunchMainProgram(u"REMOTE MY_DVD", false, folder_), 0);  // no Main
  SetMain("");
  EXPECT_EQ(LaunchMainProgram(u"REMOTE MY_DVD", false, folder_), 0);
  // A Main value of 100 characters is treated like a missing or empty one: the result is 0 and
  // nothing reaches the starter.
  SetMain(std::string(100, 'x'));
  EXPECT_EQ(LaunchMainProgram(u"REMOTE MY_DVD", false, folder_), 0);
  EXPECT_TRUE(starts_.empty());
  SetMain("C:\\Lumidisc\\Lumivo.exe");
  EXPECT_EQ(LaunchMainProgram(u"REMOTE MY_DVD", false, folder_), 1);
  ASSERT_EQ(starts_.size(), 1u);
  EXPECT_EQ(starts_[0].file, u"C:\\Lumidisc\\Lumivo.exe");
  EXPECT_EQ(starts_[0].words, u"REMOTE MY_DVD");
  EXPECT_EQ(starts_[0].folder, folder_);
  EXPECT_EQ(starts_[0].show, SW_SHOWNORMAL);
  Launched(1);
  HANDLE held = CreateMutexW(nullptr, FALSE, u"{AB0953B1-754D-4629-A9EB-C0C2C7ED5178}");
  EXPECT_EQ(LaunchMainProgram(u"", false, folder_), 0);
  // The forced start goes ahead although the mutex and the flag both say running, which is why two
  // starts are counted at the end.
  EXPECT_EQ(LaunchMainProgram(u"AutoPlay Movie E:\\\\", true, folder_), 1);  // forced
  CloseHandle(held);
  EXPECT_EQ(starts_.size(), 2u);
}

// The DVD menu key's Media Center start: "VK" never, the main program
// visible never, hidden or not running yes.
TEST_F(LauncherTest, MediaCenterPlugIn) {
  FakeDesktop desktop;
  EXPECT_FALSE(IsMediaCenterRunning());
  desktop.Show(u"eHome Render Window", u"Other title", true);
  EXPECT_FALSE(IsMediaCenterRunning());
  // Class and title must both match, but the window need not be visible: this one is hidden and
  // still counts.
  desktop.Show(u"eHome Render Window", u"Windows Media Center", false);
  EXPECT_TRUE(IsMediaCenterRunning());

  RegDeleteTreeA(HKEY_LOCAL_MACHINE, "SoftWare\\Ardentis\\Media\\DVD");
  EXPECT_FALSE(LaunchMCEPlugInDVD(folder_));  // no key at all
  // Writing the value creates the deleted key again. The path has no closing backslash, and the
  // expected words below show one being put before Kernel.
  lumi::RegWriteString(HKEY_LOCAL_MACHINE, "SoftWare\\Ardentis\\Media\\DVD", "InstallPath", "D:\\Lumi");
  struct Case {
    const char* model;
    bool running;      // mutex held and ZMCLaunched set
    int main_window;   // 0 none, 1 hidden, 2 visible
    bool starts;
  } cases[] = {
      {"", false, 0, true},     {"VK", false, 0, false}, {"vk", false, 0, true},  {"", true, 1, true},
      {"", true, 2, false},     {"", true, 0, false},    {"", false, 2, true},    {"VK", true, 1, false},
  };
  // The model is compared with its case, so "vk" does not block the start. While the program runs,
  // a start needs its window to exist and be hidden: with no window at all nothing is started.
  // When it does not run, even a visible window is no obstacle.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.model) + (c.running ? " running " : " not running ") + std::to_string(c.main_window));
    starts_.clear();
    lumi::RegWriteString(HKEY_LOCAL_MACHINE, "SoftWare\\Ardentis\\Media\\DVD", "QXType", c.model);
    Launched(c.running ? 1 : 0);
    HANDLE held = c.running ? CreateMutexW(nullptr, FALSE, u"{AB0953B1-754D-4629-A9EB-C0C2C7ED5178}") : nullptr;
    // The desktop outlives the rows, so the window of the row before has to go first, or a row
    // with 0 would still find it.
    desktop.windows.erase(u"Tessel(QXPalmetryMovie)");
    if (c.main_window) desktop.Show(u"Tessel(QXPalmetryMovie)", u"QX Brisola DVD", c.main_window == 2);
    EXPECT_EQ(LaunchMCEPlugInDVD(folder_), c.starts);
    if (held) CloseHandle(held);
    ASSERT_EQ(starts_.size(), c.starts ? 1u : 0u);
    if (!c.starts) continue;
    EXPECT_EQ(starts_[0].file, u"C:\\Windows\\ehome\\ehshell.exe");
    EXPECT_EQ(starts_[0].words, u"\"D:\\Lumi\\Kernel\\Tesselbox\\TesselBox.mcl\"");
    EXPECT_EQ(starts_[0].show, SW_HIDE);
  }
  // TearDown does not touch the registry, so the flag is put back here.
  Launched(0);
}

TEST(AutoPlayWords, OnlyAsciiLetters) {
  EXPECT_EQ(AutoPlayWords('E'), u"AutoPlay Movie E:\\\\");
  EXPECT_EQ(AutoPlayWords('d'), u"AutoPlay Movie d:\\\\");
  // 0xC9 is a letter in Latin-1 but not in ASCII. 0x10045 has 'E' (0x45) as its low byte, so it is
  // refused only if the whole WPARAM is checked before it is narrowed to a character.
  for (WPARAM bad : {WPARAM('"'), WPARAM(' '), WPARAM('1'), WPARAM(0), WPARAM(0xC9), WPARAM(0x10045)}) {
    EXPECT_EQ(AutoPlayWords(bad), u"") << bad;
  }
}

TEST(ShouldCloseMediaPlayer, SettingTable) {
  const std::string app = lumi::Root() + "/app/", custom = lumi::Root() + "/custom/";
  lumi::EnsureFolder(app);
  lumi::EnsureFolder(custom);
  const std::u16string a = Utf8ToUtf16(app), c = Utf8ToUtf16(custom);
  EXPECT_TRUE(ShouldCloseMediaPlayer(a, c));  // no file: default TRUE
  std::ofstream(custom + "Setting_Movie.ini") << "[AUDIO]\ndvdwizard_closewmp=false\n";
  EXPECT_FALSE(ShouldCloseMediaPlayer(a, c));
  std::ofstream(app + "Setting_Movie.ini") << "[AUDIO]\ndvdwizard_closewmp=True\n";
  EXPECT_TRUE(ShouldCloseMediaPlayer(a, c));  // the app data file wins
  std::ofstream(app + "Setting_Movie.ini") << "[AUDIO]\ndvdwizard_closewmp=FaLsE\n";
  EXPECT_FALSE(ShouldCloseMediaPlayer(a, c));
  std::ofstream(app + "Setting_Movie.ini") << "\xff\xfe garbled [[[\n";
  // The custom file still says false, so the TRUE shows that an unreadable app data file leads to
  // the default and not on to the custom file.
  EXPECT_TRUE(ShouldCloseMediaPlayer(a, c));
}

}  // namespace
