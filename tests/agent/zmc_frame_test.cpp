// The agent frame: its window procedure table, the remote-control engine,
// hotkeys, auto-play, and the pipe server's sink.
#include "zmc_frame.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "PyRelayorDisc/pipe_client.h"
#include "agent_folders.h"
#include "fake_desktop.h"
#include "launcher.h"
#include "mutex/mutex.h"
#include "paths/paths.h"
#include "power/power.h"
#include "registry/registry.h"
#include "support/test_support.h"
#include "process/process.h"
#include "sync/clock.h"
#include "sync/sync.h"
#include "types/text.h"

namespace {

constexpr const char* kDvdKey = "SoftWare\\Ardentis\\Media\\DVD";
constexpr const char16_t* kMainMutex = u"{AB0953B1-754D-4629-A9EB-C0C2C7ED5178}";

// In place of QVRCEngine3: records the slots it is called through.
class EngineDouble final : public IQVRCEngine {
 public:
  HRESULT QueryInterface(REFIID, void** out) override {
    *out = this;
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }
  HRESULT Start(HWND target, HWND owner) override {
    calls.push_back("3");
    start_target = target;
    start_owner = owner;
    return S_OK;
  }
  HRESULT Stop() override {
    calls.push_back("4");
    return S_OK;
  }
  HRESULT Reserved5() override { return E_NOTIMPL; }
  HRESULT Reserved6() override { return E_NOTIMPL; }
  HRESULT Reserved7() override { return E_NOTIMPL; }
  HRESULT Reserved8() override { return E_NOTIMPL; }
  HRESULT Reserved9() override { return E_NOTIMPL; }
  HRESULT SetRemoteId(int32_t id) override {
    calls.push_back("10:" + std::to_string(id));
    return S_OK;
  }
  ULONG refs = 0;
  std::vector<std::string> calls;
  HWND start_target = nullptr, start_owner = nullptr;
};

struct Start {
  std::u16string file, words;
  INT show;
};

constexpr AgentMessages kMessages{0xC101, 0xC102, 0xC103, 0xC104};

class FrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegDeleteTreeA(HKEY_CURRENT_USER, kDvdKey);
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, kDvdKey);
    lumi::RegWriteString(HKEY_LOCAL_MACHINE, kDvdKey, "Main", "C:\\Lumidisc\\Lumivo.exe");
    SetShellStarterForTesting([this](const std::u16string& f, const std::u16string& w, const std::u16string&,
                                     INT s) {
      starts_.push_back({f, w, s});
      return INT_PTR(42);
    });
  }
  void TearDown() override {
    // As the agent stops: the window, then the frame.
    if (frame_ && IsWindow(frame_->Window())) DestroyWindow(frame_->Window());
    frame_.reset();
    CZMCFrame::SetEngineLoaderForTesting(nullptr);
    SetShellStarterForTesting(nullptr);
    lumi::SetPowerSysfsRootForTesting("");
    std::remove((lumi::Root() + "/os.ini").c_str());
  }
  void MakeFrame(bool with_engine) {
    if (with_engine) {
      CZMCFrame::SetEngineLoaderForTesting([this](IQVRCEngine** out) {
        engine_.AddRef();
        *out = &engine_;
        return S_OK;
      });
    } else {
      CZMCFrame::SetEngineLoaderForTesting([](IQVRCEngine** out) {
        *out = nullptr;
        return HRESULT(0x8007007E);
      });
    }
    frame_ = std::make_unique<CZMCFrame>(kMessages);
    ASSERT_TRUE(frame_->Create());
  }
  LRESULT Send(UINT message, WPARAM w = 0, LPARAM l = 0) { return SendMessageW(frame_->Window(), message, w, l); }
  // The quit code posted to this thread, or -1; other messages are handled.
  static int QuitCode() {
    MSG msg{};
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) return static_cast<int>(msg.wParam);
      DispatchMessageW(&msg);
    }
    return -1;
  }
  static void Pump() { QuitCode(); }

  FakeDesktop desktop_;
  EngineDouble engine_;
  std::vector<Start> starts_;
  std::unique_ptr<CZMCFrame> frame_;
};

TEST_F(FrameTest, SessionEndAndClose) {
  MakeFrame(false);
  // Both icons exist, hidden, the main one with its default item.
  EXPECT_NE(frame_->MainIcon().GetSafeHwnd(), nullptr);
  EXPECT_NE(frame_->GuideIcon().GetSafeHwnd(), nullptr);
  EXPECT_TRUE(frame_->MainIcon().hidden());
  EXPECT_TRUE(frame_->GuideIcon().hidden());
  EXPECT_EQ(frame_->MainIcon().default_item(), int32_t(ID_AGENT_VISTAMO));
  EXPECT_FALSE(frame_->MainIcon().default_by_position());
  Send(kMessages.taskbarCreated);  // hidden icons stay out of the notification area
  EXPECT_TRUE(frame_->MainIcon().hidden());
  EXPECT_EQ(Send(WM_QUERYENDSESSION), DefWindowProcW(frame_->Window(), WM_QUERYENDSESSION, 0, 0));
  EXPECT_EQ(QuitCode(), -1);
  Send(WM_ENDSESSION, FALSE);
  EXPECT_EQ(QuitCode(), -1);  // the session goes on
  EXPECT_NE(frame_->MainIcon().GetSafeHwnd(), nullptr);
  EXPECT_EQ(Send(WM_ENDSESSION, TRUE), 1);
  EXPECT_EQ(QuitCode(), 1);
  // The main icon leaves at once; the guide icon is left to the destructor.
  EXPECT_EQ(frame_->MainIcon().GetSafeHwnd(), nullptr);
  EXPECT_NE(frame_->GuideIcon().GetSafeHwnd(), nullptr);
  EXPECT_EQ(Send(WM_CLOSE), 1);
  EXPECT_EQ(QuitCode(), 1);
  // The tray menu's "Exit" posts WM_CLOSE; its default item starts the
  // main program with no words.
  Send(WM_COMMAND, ID_AGENT_EXIT);
  EXPECT_EQ(QuitCode(), 1);
  Send(WM_COMMAND, ID_AGENT_VISTAMO);
  ASSERT_EQ(starts_.size(), 1u);
  EXPECT_EQ(starts_[0].words, u"");
  EXPECT_EQ(starts_[0].show, SW_SHOWNORMAL);
}

// The frame's class is "Lumidisc Tray Icon class"; when another class of
// the process holds that name, the frame is made with the default frame
// class and runs all the same.
TEST_F(FrameTest, AClassNameHeldElsewhereGivesTheDefaultClass) {
  auto class_of = [](HWND window) {
    char16_t name[64] = {};
    GetClassNameW(window, name, 64);
    return std::u16string(name);
  };
  MakeFrame(false);
  EXPECT_EQ(class_of(frame_->Window()), u"Lumidisc Tray Icon class");
  EXPECT_EQ(frame_->ClassName(), u"Lumidisc Tray Icon class");
  DestroyWindow(frame_->Window());
  frame_.reset();

  ASSERT_EQ(UnregisterClassW(u"Lumidisc Tray Icon class", nullptr), TRUE);
  WNDCLASSW other{};
  other.lpfnWndProc = DefWindowProcW;
  other.lpszClassName = u"Lumidisc Tray Icon class";
  ASSERT_NE(RegisterClassW(&other), 0);
  MakeFrame(false);
  EXPECT_EQ(class_of(frame_->Window()), u"AfxFrameOrView");
  EXPECT_EQ(frame_->ClassName(), u"AfxFrameOrView");
  // The frame's own procedure runs: its creation made the icons and the
  // hook, and WM_CLOSE stops the agent.
  EXPECT_NE(frame_->MainIcon().GetSafeHwnd(), nullptr);
  EXPECT_TRUE(frame_->HasKeyboardHook());
  EXPECT_EQ(Send(WM_CLOSE), 1);
  EXPECT_EQ(QuitCode(), 1);
  DestroyWindow(frame_->Window());
  frame_.reset();
  EXPECT_EQ(UnregisterClassW(u"Lumidisc Tray Icon class", nullptr), TRUE);
}

TEST_F(FrameTest, BusyQueryAnswersZero) {
  MakeFrame(false);
  for (WPARAM w : {WPARAM(0), WPARAM(1), WPARAM(0xFFFFFFFF)}) {
    EXPECT_EQ(Send(kMessages.queryBusy, w, -1), 0);
  }
}

// Power status changes under the supplies and policies of the case; a
// critical state broadcasts WM_AGENT_POWER_CRITICAL once per event.
TEST_F(FrameTest, PowerStatusChange) {
  MakeFrame(false);
  const std::string sys = lumi::test::MakeTempDir("power");
  lumi::SetPowerSysfsRootForTesting(sys);
  auto supply = [&](const std::string& name, const std::string& type, const std::string& online,
                    const std::string& capacity) {
    const std::string dir = sys + "/class/power_supply/" + name;
    lumi::EnsureFolder(dir);
    std::ofstream(dir + "/type") << type << "\n";
    if (!online.empty()) std::ofstream(dir + "/online") << online << "\n";
    if (!capacity.empty()) std::ofstream(dir + "/capacity") << capacity << "\n";
  };
  struct Case {
    const char* name;
    const char* ac_online;  // "1" on AC, "0" on battery
    const char* capacity;
    const char* policies;   // os.ini [Power]
    bool critical;
  } cases[] = {
      {"on AC, battery low", "1", "3", "", false},
      {"battery above both levels", "0", "50", "", false},
      {"at the low level", "0", "10", "", true},
      {"under the low level", "0", "7", "", true},
      {"low disabled, above critical", "0", "7", "LowEnable=0\n", false},
      {"low disabled, at critical", "0", "5", "LowEnable=0\n", true},
      {"both disabled", "0", "1", "LowEnable=0\nCriticalEnable=0\n", false},
      {"raised low level", "0", "30", "LowLevel=40\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    supply("AC", "Mains", c.ac_online, "");
    supply("BAT0", "Battery", "", c.capacity);
    std::ofstream(lumi::Root() + "/os.ini") << "[Power]\n" << c.policies;
    desktop_.broadcasts.clear();
    Send(WM_POWERBROADCAST, PBT_APMPOWERSTATUSCHANGE);
    EXPECT_EQ(desktop_.broadcasts, c.critical ? std::vector<UINT>{kMessages.powerCritical} : std::vector<UINT>{});
    // Battery-low and other events broadcast nothing.
    Send(WM_POWERBROADCAST, PBT_APMBATTERYLOW);
    Send(WM_POWERBROADCAST, 18);
    EXPECT_EQ(desktop_.broadcasts.size(), c.critical ? 1u : 0u);
  }
}

TEST_F(FrameTest, RemoteEngineSlotsAndCommands) {
  const std::u16string app_data = AgentFolders().appDataFolder;
  lumi::EnsureFolder(lumi::Utf16ToUtf8(app_data));
  std::ofstream(lumi::Utf16ToUtf8(app_data) + "Setting_Movie.ini") << "[Misc]\nRC_ID=7\n";
  MakeFrame(true);
  EXPECT_EQ(engine_.calls, (std::vector<std::string>{"3", "10:7"}));
  EXPECT_EQ(engine_.start_target, frame_->Window());
  EXPECT_EQ(engine_.start_owner, frame_->Window());

  // MY_DVD starts the main program unless it runs.
  EXPECT_EQ(Send(WM_AGENT_REMOTE_COMMAND, 10019), 0);
  ASSERT_EQ(starts_.size(), 1u);
  EXPECT_EQ(starts_[0].file, u"C:\\Lumidisc\\Lumivo.exe");
  EXPECT_EQ(starts_[0].words, u"REMOTE MY_DVD");
  lumi::RegWriteDword(HKEY_CURRENT_USER, kDvdKey, "ZMCLaunched", 1);
  HANDLE held = CreateMutexW(nullptr, FALSE, kMainMutex);
  EXPECT_EQ(Send(WM_AGENT_REMOTE_COMMAND, 10019), 0);
  EXPECT_EQ(starts_.size(), 1u);
  CloseHandle(held);

  // DVD_MENU starts Media Center only while it runs.
  lumi::RegWriteString(HKEY_LOCAL_MACHINE, kDvdKey, "InstallPath", "C:\\Lumi");
  EXPECT_EQ(Send(WM_AGENT_REMOTE_COMMAND, 10004), 0);
  EXPECT_EQ(starts_.size(), 1u);
  desktop_.Show(u"eHome Render Window", u"Windows Media Center", true);
  EXPECT_EQ(Send(WM_AGENT_REMOTE_COMMAND, 10004), 0);
  ASSERT_EQ(starts_.size(), 2u);
  EXPECT_EQ(starts_[1].words, u"\"C:\\Lumi\\Kernel\\Tesselbox\\TesselBox.mcl\"");

  // Other and unnamed codes do nothing.
  for (WPARAM code : {WPARAM(1), WPARAM(10001), WPARAM(10046), WPARAM(0)}) {
    EXPECT_EQ(Send(WM_AGENT_REMOTE_COMMAND, code), 0);
  }
  EXPECT_EQ(starts_.size(), 2u);

  DestroyWindow(frame_->Window());
  EXPECT_EQ(engine_.calls, (std::vector<std::string>{"3", "10:7", "4"}));
  EXPECT_EQ(engine_.refs, 0u);  // released with the window
  EXPECT_FALSE(frame_->HasRemoteEngine());
}

TEST_F(FrameTest, WithoutEngineRemoteCommandsAreIgnored) {
  MakeFrame(false);
  EXPECT_FALSE(frame_->HasRemoteEngine());
  EXPECT_EQ(Send(WM_AGENT_REMOTE_COMMAND, 10019), 1);
  EXPECT_TRUE(starts_.empty());
}

// Keys come through the hook: both the press and the release reach the
// hotkey lookup; an empty table answers 0 for every key.
TEST_F(FrameTest, Hotkeys) {
  MakeFrame(false);
  ASSERT_TRUE(frame_->HasKeyboardHook());
  struct Case {
    std::vector<DWORD> modifiers;
    WPARAM key;
    const char* text;
    bool without_modifiers;  // the same text with the modifiers up
  } cases[] = {
      {{VK_CONTROL, VK_MENU}, 112, "[\"CTRL ALT F1\"]", false},
      {{0xA0}, 37, "[\"SHIFT LEFT\"]", false},  // the left Shift counts as Shift
      {{VK_SHIFT}, 'A', "[\"A\"]", true},       // Shift alone does not mark a character
      {{VK_MENU, VK_SHIFT}, 'Q', "[\"ALT SHIFT Q\"]", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    for (DWORD m : c.modifiers) lumi::InjectKeyEvent(m, true);
    EXPECT_EQ(Send(WM_AGENT_HOTKEY, c.key), 0);  // empty table
    frame_->SetHotkeyCommandForTesting(c.text, "PLAY");
    starts_.clear();
    lumi::InjectKeyEvent(static_cast<DWORD>(c.key), true);
    lumi::InjectKeyEvent(static_cast<DWORD>(c.key), false);
    Pump();
    EXPECT_EQ(starts_.size(), 2u);  // down and up
    for (const Start& s : starts_) EXPECT_EQ(s.words, u"REMOTE PLAY");
    for (DWORD m : c.modifiers) lumi::InjectKeyEvent(m, false);
    starts_.clear();
    EXPECT_EQ(Send(WM_AGENT_HOTKEY, c.key), c.without_modifiers ? 1 : 0);
    EXPECT_EQ(starts_.size(), c.without_modifiers ? 1u : 0u);
    frame_->SetHotkeyCommandForTesting(c.text, "");
  }
  // A key without a name, and an empty command, answer 0.
  EXPECT_EQ(Send(WM_AGENT_HOTKEY, 7), 0);
  EXPECT_EQ(Send(WM_AGENT_HOTKEY, 255), 0);
  DestroyWindow(frame_->Window());
  EXPECT_FALSE(frame_->HasKeyboardHook());
}

TEST_F(FrameTest, AutoPlay) {
  MakeFrame(false);
  const std::u16string app_data = AgentFolders().appDataFolder;
  lumi::EnsureFolder(lumi::Utf16ToUtf8(app_data));
  const std::string setting = lumi::Utf16ToUtf8(app_data) + "Setting_Movie.ini";
  desktop_.Show(u"WMPlayerApp", u"Windows Media Player", true);
  // Forced: the main program running makes no difference.
  lumi::RegWriteDword(HKEY_CURRENT_USER, kDvdKey, "ZMCLaunched", 1);
  HANDLE held = CreateMutexW(nullptr, FALSE, kMainMutex);

  Send(kMessages.launchQvApp, 'E');
  ASSERT_EQ(desktop_.questions.size(), 1u);
  EXPECT_EQ(desktop_.questions[0].first, u"Dummy decoder");  // no string files: the keys
  EXPECT_EQ(desktop_.questions[0].second, u"Movie.QXBrisolaMovie");
  EXPECT_EQ(desktop_.closed, std::vector<std::u16string>{u"WMPlayerApp"});
  ASSERT_EQ(starts_.size(), 1u);
  EXPECT_EQ(starts_[0].words, u"AutoPlay Movie E:\\\\");

  std::ofstream(setting) << "[AUDIO]\ndvdwizard_closewmp=False\n";
  Send(kMessages.launchQvApp, 'f');
  EXPECT_EQ(desktop_.closed.size(), 1u);
  ASSERT_EQ(starts_.size(), 2u);
  EXPECT_EQ(starts_[1].words, u"AutoPlay Movie f:\\\\");

  desktop_.answer = IDCANCEL;
  Send(kMessages.launchQvApp, 'E');
  EXPECT_EQ(starts_.size(), 2u);
  EXPECT_EQ(desktop_.questions.size(), 3u);

  // Not a letter: no question, no start.
  desktop_.answer = IDOK;
  for (WPARAM bad : {WPARAM('"'), WPARAM(' '), WPARAM(0x45 + 0x10000)}) Send(kMessages.launchQvApp, bad);
  EXPECT_EQ(desktop_.questions.size(), 3u);
  EXPECT_EQ(starts_.size(), 2u);
  CloseHandle(held);
  std::remove(setting.c_str());
}

// The frame serves the agent pipe and answers drive queries from its
// tables; the photo service's four get/set slots are not served.
TEST_F(FrameTest, PipeSinkQueuesEventsAndAnswersFromTheDriveTables) {
  MakeFrame(false);
  EXPECT_TRUE(frame_->HasPipeServer());
  IPipeServerCallback& sink = *frame_;
  const int32_t payload[2] = {2, 1};
  EXPECT_EQ(sink.FireEvent(2, payload, 8), S_OK);  // queued for the clients
  EXPECT_EQ(sink.FireEvent(1, payload, 8), E_FAIL);  // not an event the agent sends
  EXPECT_EQ(sink.Dummy(), S_OK);
  EXPECT_EQ(sink.Picorra_StartUpload(), S_OK);
  EXPECT_EQ(sink.Reserved22(), S_OK);
  EXPECT_EQ(sink.Reserved23(), S_OK);
  int32_t type = -1;
  BSTR name = nullptr;
  // The frame's full scan gives every letter an entry; E is unused here.
  ASSERT_EQ(sink.GetDriveInfo(4, &type, &name), S_OK);
  EXPECT_EQ(type, 0);
  EXPECT_EQ(std::u16string(name), u"");
  SysFreeString(name);
  name = nullptr;
  EXPECT_EQ(sink.GetDriveInfo(26, &type, &name), E_FAIL);
  EXPECT_EQ(name, nullptr);
  EXPECT_EQ(sink.GetDiscInfo(4, &type), S_OK);
  EXPECT_EQ(type, 0);
  EXPECT_EQ(sink.GetDiscInfo(-1, &type), E_FAIL);
  BSTR text = nullptr;
  EXPECT_EQ(sink.Picorra_GetAuthcode(&text), E_NOTIMPL);
  EXPECT_EQ(sink.Picorra_GetSmartServer(&text), E_NOTIMPL);
  EXPECT_EQ(sink.Picorra_SetAuthcode(nullptr), E_NOTIMPL);
  EXPECT_EQ(sink.Picorra_SetSmartServer(nullptr), E_NOTIMPL);
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(sink.YouTube_GetUploading(), 0);
  // Before any album list: the record as given.
  tagALBUMINFO album = {};
  album.lAlbumID = 5;
  EXPECT_EQ(sink.Picorra_GetAlbumByIndex(0, &album), E_INVALIDARG);
  EXPECT_EQ(album.lAlbumID, 5);
  EXPECT_EQ(sink.Picorra_InsertUploadFile(nullptr), S_OK);
}

// The upload message reads its request body only when SendToFrame handed
// it over; from anywhere else its wParam is no address to read.
TEST_F(FrameTest, UploadMessageReadsOnlyBodiesFromThePipe) {
  MakeFrame(false);
  std::vector<uint8_t> body(6148, 0);
  const char16_t title[] = u"Title";
  std::memcpy(body.data() + 4, title, sizeof(title));
  std::memset(body.data() + 5124, 0x41, 1024);  // the last field unterminated
  EXPECT_EQ(frame_->SendToFrame(WM_AGENT_YOUTUBE_UPLOAD, reinterpret_cast<WPARAM>(body.data()), 0), S_OK);
  // Wild addresses, posted or sent by another program: ignored, no crash.
  EXPECT_EQ(Send(WM_AGENT_YOUTUBE_UPLOAD, 0x1234), 0);
  PostMessageW(frame_->Window(), WM_AGENT_YOUTUBE_UPLOAD, 0xDEAD0000, 0);
  Pump();
}

// SendToFrame runs the message on the window's thread; a sender still
// waiting when the window goes gets its answer at once.
TEST_F(FrameTest, SendToFrameFromAnotherThread) {
  MakeFrame(false);
  IPipeServerCallback* sink = frame_.get();
  std::atomic<HRESULT> answer{-1};
  lumi::Thread receiver([&] { answer = sink->SendToFrame(WM_CLOSE, 0, 0); });
  // The window thread takes the send while it looks at its queue.
  MSG msg{};
  while (answer == -1) PeekMessageW(&msg, nullptr, WM_USER + 99, WM_USER + 99, PM_NOREMOVE);
  ASSERT_TRUE(receiver.Join());
  EXPECT_EQ(answer, S_OK);
  EXPECT_EQ(QuitCode(), 1);  // WM_CLOSE ran here

  lumi::ScopedVirtualClock clock;
  HRESULT late = -1;
  lumi::Thread waiting([&] { late = sink->SendToFrame(WM_USER + 5, 0, 0); });
  ASSERT_TRUE(clock.clock().WaitForWaiters(1));
  DestroyWindow(frame_->Window());
  ASSERT_TRUE(waiting.Join());
  EXPECT_EQ(late, S_OK);
}

}  // namespace
