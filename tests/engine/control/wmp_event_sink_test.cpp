// The media-player event sink: player events into the client's callback,
// input into the chosen windows, and the host's own reactions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "control/wmp_event_sink.h"
#include "control/wmp_host.h"
#include "core/cmmapi.h"
#include "core/engine_module.h"
#include "media/media.h"
#include "recording_callback.h"
#include "recording_player.h"

namespace wmptest {
namespace {

// Messages a target window received, in order.
struct TargetWindow {
  // Shared by all target windows, because a window procedure is a plain function without an object
  // to store into.
  static std::vector<MSG>& Received() {
    static std::vector<MSG> received;
    return received;
  }
  // Keeps WM_NULL and everything from WM_KEYDOWN up except timers, so creation and sizing messages
  // stay out. WM_NULL must pass because the sink posts it for a button it has no message for.
  static LRESULT Procedure(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    if ((m == WM_NULL || m >= WM_KEYDOWN) && m != WM_TIMER) Received().push_back(MSG{w, m, wp, lp, 0, {}});
    return DefWindowProcW(w, m, wp, lp);
  }
  TargetWindow() {
    WNDCLASSW c{};
    c.lpfnWndProc = &Procedure;
    c.lpszClassName = u"WmpSinkTarget";
    // The result is ignored: a later target finds the class name already registered and uses that
    // class.
    RegisterClassW(&c);
    window = CreateWindowExW(0, u"WmpSinkTarget", u"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    // Drops what creation itself sent and what an earlier target left behind.
    Received().clear();
  }
  ~TargetWindow() { DestroyWindow(window); }
  HWND window;
};

// Creates the engine and the host window, but leaves opening to each test, since discs and files
// take different kinds and react differently to the same event.
class SinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EngineCreatorTable() = DefaultEngineCreators();
    SetEngineModulePathForTesting(std::string(TEST_LIB_DIR) + "/none/Playvex.so");
    engine = CMMAPI::Create();
    ASSERT_NE(engine, nullptr);
    host = new WmpHostWindow(engine);
  }
  void TearDown() override {
    // The host was built over the engine, so it is deleted first.
    delete host;
    delete engine;
    SetEngineModulePathForTesting("");
  }
  // Follows the host's order: window, player, callback, media, and only then the sink. The
  // player's log is emptied last, so tests see just the calls their own events cause. A failed
  // ASSERT leaves only this function, not the calling test.
  void Open(uint64_t kinds, const char16_t* path) {
    const RECT rect{10, 30, 900, 530};
    ASSERT_EQ(host->CreateHostWindow("QVVideoWindow", nullptr, rect, WS_CHILD), S_OK);
    ASSERT_EQ(host->CreatePlayer(kinds), S_OK);
    ASSERT_EQ(host->SetCallback(&container), S_OK);
    ASSERT_EQ(host->OpenMedia(SysAllocString(path)), S_OK);
    sink = host->sink();
    player()->log.lines.clear();
  }
  Player* player() { return registration.made; }

  PlayerRegistration registration;
  // Declared before the container, which stores its address.
  RecordingCallback callback;
  Container container{&callback};
  CMMAPI* engine = nullptr;
  WmpHostWindow* host = nullptr;
  CWmpEventSink* sink = nullptr;
};

TEST_F(SinkTest, MouseEventsBecomeWindowMessagesForTheMouseTarget) {
  Open(0x20000, u"C:\\a.mp4");
  TargetWindow target;
  host->SetMouseTarget(target.window);
  // Button 1 with shift state 1 gives wParam 1 + 4 = 5, the left button and Shift. The point packs
  // as y in the high word and x in the low one: 20 is 0x14 and 10 is 0x0A.
  sink->MouseDown(1, 1, 10, 20);
  sink->MouseDown(16, 0, 1, 2);
  // Button 3 matches no single button, yet a message is still delivered, with number 0.
  sink->MouseUp(3, 0, 1, 2);
  // 70000 is 0x11170 and loses its top digit to become 0x1170; -1 becomes 0xFFFF.
  sink->MouseMove(2, 0, -1, 70000);
  const auto& got = TargetWindow::Received();
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0].message, WM_LBUTTONDOWN);
  EXPECT_EQ(got[0].wParam, 5u);
  EXPECT_EQ(got[0].lParam, 0x0014000A);
  EXPECT_EQ(got[1].message, WM_MBUTTONDOWN);
  EXPECT_EQ(got[2].message, WM_NULL + 0u);
  EXPECT_EQ(got[3].message, WM_MOUSEMOVE);
  EXPECT_EQ(got[3].lParam, 0x1170FFFF);  // each coordinate kept to 16 bits
}

TEST_F(SinkTest, KeysGoToTheKeyTargetUnlessTheControlHookHoldsAWindow) {
  Open(0x20000, u"C:\\a.mp4");
  TargetWindow target;
  // The parent window is where the sink sends keys while the hook is not attached.
  host->SetParentWindow(target.window);
  sink->KeyDown(0x41, 0);
  ASSERT_EQ(TargetWindow::Received().size(), 1u);
  EXPECT_EQ(TargetWindow::Received()[0].message, WM_KEYDOWN);
  EXPECT_EQ(TargetWindow::Received()[0].wParam, 0x41u);
  TargetWindow::Received().clear();
  // With the hook holding the control window, the sink must stay silent, or a key would arrive
  // twice: once from the event and once from the hook.
  ASSERT_EQ(host->AttachWindows(2), S_OK);
  sink->KeyDown(0x41, 0);
  EXPECT_TRUE(TargetWindow::Received().empty());
  // The hook passes the control window's own key messages on instead.
  SendMessageW(host->controlWindow(), WM_KEYUP, 0x42, 7);
  ASSERT_EQ(TargetWindow::Received().size(), 1u);
  EXPECT_EQ(TargetWindow::Received()[0].message, WM_KEYUP);
  // Unhooks while the target window still exists.
  EXPECT_EQ(host->DetachWindows(2), S_OK);
}

TEST_F(SinkTest, FirstPlayAfterTheEndRestartsAndDomainsAreNumbered) {
  Open(0x1, u"E:\\");
  // The end has to come first: it is what makes the following firstPlay restart the player.
  sink->PlayStateChange(wmppsMediaEnded);
  callback.log.clear();
  BSTR first = SysAllocString(u"firstPlay");
  BSTR other = SysAllocString(u"somewhereElse");
  // The known name gives number 1 and the one play call; the unknown name gives number 0 and no
  // call.
  sink->DomainChange(first);
  sink->DomainChange(other);
  SysFreeString(first);
  SysFreeString(other);
  EXPECT_EQ(player()->log.Joined(), "play");
  EXPECT_EQ(callback.Joined(), "Notify 2 1|Notify 2 0");
}

TEST_F(SinkTest, MediaErrorsOfDiscsAndFiles) {
  auto* item = new Media(u"C:\\gone.mp4");
  // The test's own reference keeps the item alive across both openings below.
  item->AddRef();
  item->hasError = true;
  item->errorCode = static_cast<LONG>(0xC00D1165u);
  Open(0x1, u"E:\\");
  // For a disc this error stays inside the host and the client hears nothing.
  sink->MediaError(reinterpret_cast<IDispatch*>(static_cast<IWMPMedia2*>(item)));
  EXPECT_EQ(callback.Joined(), "");
  // Runs the fixture again by hand to open a file in the same test. The callback is a member that
  // SetUp does not replace, so its log carries on, still empty here.
  TearDown();
  SetUp();
  Open(0x20000, u"C:\\a.mp4");
  sink->MediaError(reinterpret_cast<IDispatch*>(static_cast<IWMPMedia2*>(item)));
  // This code adds a Notify 3 with the code ahead of the plain MediaError; the earlier one brought
  // MediaError alone.
  item->errorCode = static_cast<LONG>(0x80070002u);
  sink->MediaError(reinterpret_cast<IDispatch*>(static_cast<IWMPMedia2*>(item)));
  EXPECT_EQ(callback.Joined(), "MediaError|Notify 3 80070002 0|MediaError");
  item->Release();
}

TEST_F(SinkTest, OnlyTheLastItemOfAFilePlaylistEndsPlayback) {
  Open(0x20000, u"C:\\1.mp4");
  const lumi::BStr second(u"C:\\2.mp4"), third(u"C:\\3.mp4");  // the caller keeps its strings
  host->InsertMedia(1, second.Get());
  host->InsertMedia(2, third.Get());
  ASSERT_EQ(host->playlistItemCount(), 3);
  Playlist* list = player()->current;
  // The middle one of three items. The events below carry a null item, so the sink has to take the
  // current one from the player.
  player()->currentMedia = list->items[1];
  sink->CurrentItemChange(nullptr);
  sink->PlayStateChange(wmppsPlaying);
  sink->PlayStateChange(wmppsMediaEnded);
  EXPECT_EQ(callback.Joined(), "Notify 5|PlayState 3|PlayState 8");
  callback.log.clear();
  player()->currentMedia = list->items[2];
  sink->CurrentItemChange(nullptr);
  // The same three events as before; the extra PlaybackEnd comes only from the item being last.
  sink->PlayStateChange(wmppsPlaying);
  sink->PlayStateChange(wmppsMediaEnded);
  EXPECT_EQ(callback.Joined(), "Notify 5|PlayState 3|PlayState 8|PlaybackEnd");
}

TEST_F(SinkTest, AHostStopHidesItsOwnEndButNotALaterOne) {
  Open(0x1, u"E:\\");
  sink->PlayStateChange(wmppsPlaying);
  // Marks the next stop as the host's own: the client still gets PlayState 1, but no PlaybackEnd.
  // The mark covers one stop only, as the second round shows.
  ASSERT_EQ(host->Stop(), S_OK);
  sink->PlayStateChange(wmppsStopped);
  EXPECT_EQ(callback.Joined(), "PlayState 3|PlayState 1");
  callback.log.clear();
  sink->PlayStateChange(wmppsPlaying);
  sink->PlayStateChange(wmppsStopped);
  EXPECT_EQ(callback.Joined(), "PlayState 3|PlayState 1|PlaybackEnd");
}

TEST_F(SinkTest, InvokeChecksItsArgumentsAndAlwaysAnswersMemberNotFound) {
  Open(0x20000, u"C:\\a.mp4");
  IDispatch* dispatch = nullptr;
  ASSERT_EQ(sink->QueryInterface(DIID__WMPOCXEvents, reinterpret_cast<void**>(&dispatch)), S_OK);
  EXPECT_EQ(dispatch->Invoke(5101, GUID_NULL, 0, DISPATCH_METHOD, nullptr, nullptr, nullptr, nullptr), E_POINTER);
  VARIANT arg{};
  arg.vt = VT_I4;
  arg.lVal = 3;
  DISPID named = 0;
  // One argument that is also counted as named, which is refused before the event number matters.
  DISPPARAMS withNames{&arg, &named, 1, 1};
  EXPECT_EQ(dispatch->Invoke(5101, GUID_NULL, 0, DISPATCH_METHOD, &withNames, nullptr, nullptr, nullptr),
            DISP_E_NONAMEDARGS);
  // The event is delivered, yet the answer is still DISP_E_MEMBERNOTFOUND, so only the callback's
  // log can tell a handled event from an ignored one.
  DISPPARAMS params{&arg, nullptr, 1, 0};
  EXPECT_EQ(dispatch->Invoke(5101, GUID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr),
            DISP_E_MEMBERNOTFOUND);
  arg.vt = VT_BSTR;
  // A null string gives no state number, so this event is dropped.
  arg.bstrVal = nullptr;
  EXPECT_EQ(dispatch->Invoke(5101, GUID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr),
            DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(dispatch->Invoke(4242, GUID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr),
            DISP_E_MEMBERNOTFOUND);
  // Of the five calls only the one with a plain integer got through.
  EXPECT_EQ(callback.Joined(), "PlayState 3");
  dispatch->Release();
}

TEST_F(SinkTest, EventsAfterDestroyReachNobody) {
  Open(0x20000, u"C:\\a.mp4");
  // Close lets go of the sink, so this reference keeps it valid for the late events.
  sink->AddRef();
  EXPECT_EQ(host->Close(), S_OK);
  sink->PlayStateChange(wmppsStopped);
  // Null arguments are fine here, since a detached sink must not look at them.
  sink->MediaError(nullptr);
  sink->DomainChange(nullptr);
  sink->CurrentItemChange(nullptr);
  sink->PositionChange(0, 1);
  EXPECT_EQ(callback.Joined(), "");
  sink->Release();
}

}  // namespace
}  // namespace wmptest
