// The media-player path end to end on the stand-in player: real media
// files, virtual time, the player's events reaching the client's callback
// through the host's sink when the thread pumps.
#include <gtest/gtest.h>

#include <string>

#include "control/wmp_event_sink.h"
#include "control/wmp_host.h"
#include "core/cmmapi.h"
#include "core/engine_module.h"
#include "media_files.h"
#include "recording_callback.h"
#include "sync/clock.h"
#include "types/text.h"
#include "window/window.h"

namespace wmptest {
namespace {

std::u16string Wide(const std::string& text) { return lumi::Utf8ToUtf16(text); }
std::string File(const char* kind) { return lumi::test::MediaFixture(kind); }

// Time moves only when a test advances the clock, and events reach the callback only when a test
// pumps, so each expectation below is exact and needs no waiting. A test either lets the engine
// open the file, which leaves host null, or builds the host itself through OpenInHost.
class StandInPath : public ::testing::Test {
 protected:
  void SetUp() override {
    // The class must be known before the first CreatePlayer asks for it.
    lumi::RegisterMediaPlayerClass();
    EngineCreatorTable() = DefaultEngineCreators();
    // No remap module beside the engine: the player keeps its decoders.
    SetEngineModulePathForTesting(std::string(TEST_LIB_DIR) + "/none/Playvex.so");
    engine = CMMAPI::Create();
    ASSERT_NE(engine, nullptr);
    // Only lent: the container is a member of the fixture and outlives the engine, which TearDown
    // deletes.
    engine->callbackContainer = &container;
  }
  void TearDown() override {
    // Null, and so without effect, in the tests where the engine made its own host.
    delete host;
    delete engine;
    // Drains what is still queued once host and engine are gone, so that no late message turns up
    // in the next test.
    lumi::PumpMessages();
    SetEngineModulePathForTesting("");
  }
  // Builds the host without the engine's open, in the order it needs: window, player, callback,
  // media. The callback is set before OpenMedia so that the events of the open itself reach the
  // client.
  HRESULT OpenInHost(uint64_t kinds, const std::string& path) {
    host = new WmpHostWindow(engine);
    const RECT rect{10, 30, 900, 530};
    EXPECT_EQ(host->CreateHostWindow("QVVideoWindow", nullptr, rect, WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN),
              S_OK);
    const HRESULT created = host->CreatePlayer(kinds);
    if (FAILED(created)) return created;
    EXPECT_EQ(host->SetCallback(&container), S_OK);
    return host->OpenMedia(SysAllocString(Wide(path).c_str()));
  }
  // The callbacks the pumped events gave, then forgotten.
  std::string Pumped() {
    lumi::PumpMessages();
    const std::string text = callback.Joined();
    callback.log.clear();
    return text;
  }
  // Moves the clock first and pumps afterwards, so whatever became due within ms is part of the
  // returned text.
  std::string After(uint64_t ms) {
    clock.Advance(ms);
    return Pumped();
  }
  // The current item's length in whole milliseconds, rounded up.
  uint64_t CurrentLengthMs(CWmpHost* on) {
    int64_t duration = 0;
    EXPECT_EQ(on->GetDuration(&duration), S_OK);
    // Durations are in units of 100 nanoseconds, 10000 to the millisecond. A length of 10001 units
    // gives (10001 + 9999) / 10000 = 2; rounding down to 1 would stop the clock just short of the
    // item's end, and the end events would be missing.
    return static_cast<uint64_t>((duration + 9999) / 10000);
  }

  // Declared first, so virtual time is in force before the other members are built and until after
  // they are destroyed.
  lumi::ScopedVirtualClock scoped;
  lumi::VirtualClock& clock = scoped.clock();
  RecordingCallback callback;
  Container container{&callback};
  CMMAPI* engine = nullptr;
  WmpHostWindow* host = nullptr;
};

// Goes through the engine's public calls alone; the host is the one the engine made during Open
// and dropped again in Close.
TEST_F(StandInPath, TheEngineOpensAFileInThePlayerAndPlaysItToTheEnd) {
  engine->mediaPlayerMode = 1;
  engine->requestedKinds = 0x20000;
  engine->kindsGiven = 1;
  ASSERT_EQ(engine->Open(File("mpeg1").c_str()), MMAPI_OPENED_IN_MEDIA_PLAYER);
  CWmpHost* player = engine->mediaPlayerHost.get();
  ASSERT_NE(player, nullptr);
  EXPECT_EQ(callback.Joined(), "");  // nothing inside the open call
  EXPECT_EQ(Pumped(), "OpenState 8|Notify 5|OpenState 13|PlayState 10");

  LONG width = 0, height = 0;
  EXPECT_EQ(player->GetVideoSize(&width, &height), S_OK);
  EXPECT_EQ(width, 64);
  EXPECT_EQ(height, 48);
  int32_t video = 0;
  EXPECT_EQ(player->HasVideoWindow(&video), S_OK);
  EXPECT_EQ(video, 1);

  int32_t state = -1, speed = -1;
  ASSERT_EQ(engine->GetPlayState(250, &state, &speed), S_OK);
  EXPECT_EQ(state, 0);  // Ready
  ASSERT_EQ(engine->Run(), S_OK);
  EXPECT_EQ(Pumped(), "PlayState 3");
  ASSERT_EQ(engine->GetPlayState(250, &state, &speed), S_OK);
  EXPECT_EQ(state, 2);
  EXPECT_EQ(speed, 10000);
  // 1500 ms of play are 15000000 units. The second that passes after Pause must not move that
  // position.
  clock.Advance(1500);
  int64_t position = 0;
  EXPECT_EQ(player->GetCurrentPosition(&position), S_OK);
  EXPECT_EQ(position, 15000000);
  ASSERT_EQ(engine->Pause(), S_OK);
  EXPECT_EQ(After(1000), "PlayState 2");
  ASSERT_EQ(engine->GetPlayState(250, &state, &speed), S_OK);
  EXPECT_EQ(state, 1);
  EXPECT_EQ(player->GetCurrentPosition(&position), S_OK);
  EXPECT_EQ(position, 15000000);

  ASSERT_EQ(engine->Run(), S_OK);
  // Advances by the whole length although 1.5 seconds have been played already, which is more than
  // enough to reach the end. The end comes as state 8, then the client's PlaybackEnd, then state
  // 1.
  EXPECT_EQ(After(CurrentLengthMs(player)), "PlayState 3|PlayState 8|PlaybackEnd|PlayState 1");
  ASSERT_EQ(engine->GetPlayState(250, &state, &speed), S_OK);
  EXPECT_EQ(state, 0);  // Stopped
  EXPECT_EQ(engine->Close(), 0);
  EXPECT_FALSE(engine->mediaPlayerHost);
  // Five more seconds after Close bring no callback, so no timer or message still leads to the
  // client.
  EXPECT_EQ(After(5000), "");
}

// The pair's seek goes to the player; the player's PositionChange makes
// the host play, as the sink does for every position change.
TEST_F(StandInPath, ThePairSeeksThePlayerAndThePositionChangePlays) {
  engine->mediaPlayerMode = 1;
  engine->requestedKinds = 0x20000;
  engine->kindsGiven = 1;
  ASSERT_EQ(engine->Open(File("mpeg1").c_str()), MMAPI_OPENED_IN_MEDIA_PLAYER);
  Pumped();
  DVD_HMSF_TIMECODE at{0, 0, 1, 15};  // 1 s and 15 of 30 frames: 1.5 s
  // There is no Run in this test: the state 3 seen after the pump comes from the position change
  // alone. The new position can be read before that pump.
  ASSERT_EQ(engine->mediaControl->PlayAtTime(&at, 0, nullptr), S_OK);
  int64_t position = 0;
  ASSERT_EQ(engine->mediaInfo->GetCurrentPosition(&position, nullptr), S_OK);
  EXPECT_EQ(position, 15000000);
  EXPECT_EQ(Pumped(), "PlayState 3");
  clock.Advance(250);
  ASSERT_EQ(engine->mediaInfo->GetCurrentPosition(&position, nullptr), S_OK);
  EXPECT_EQ(position, 17500000);
  at = {0, 1, 0, 0};  // past the end: the player stops there
  ASSERT_EQ(engine->mediaControl->PlayAtTime(&at, 0, nullptr), S_OK);
  EXPECT_EQ(Pumped(), "PlayState 8|PlaybackEnd|PlayState 1");
}

// The host has to tell the end of an item from the end of the list, because the player reports
// state 8 for both.
TEST_F(StandInPath, OfThreeFilesOnlyTheEndOfTheLastEndsPlayback) {
  ASSERT_EQ(OpenInHost(0x20000, File("mpeg1")), S_OK);
  const lumi::BStr second(Wide(File("avi")).c_str()), third(Wide(File("mp2")).c_str());
  // Positions count from 0, and the opened file holds place 0, so the additions go to 1 and 2.
  ASSERT_EQ(host->InsertMedia(1, second.Get()), S_OK);
  ASSERT_EQ(host->InsertMedia(2, third.Get()), S_OK);
  ASSERT_EQ(host->playlistItemCount(), 3);
  ASSERT_EQ(host->Play(-1), S_OK);
  EXPECT_EQ(Pumped(), "OpenState 8|Notify 5|OpenState 13|PlayState 10|PlayState 3");
  const char* const next = "PlayState 8|OpenState 8|Notify 5|OpenState 13|PlayState 3";
  // The length is asked for before the clock moves, so each call measures the item that is current
  // at that moment.
  EXPECT_EQ(After(CurrentLengthMs(host)), next);
  EXPECT_EQ(After(CurrentLengthMs(host)), next);  // the end of item 2: still no end of playback
  EXPECT_EQ(After(CurrentLengthMs(host)), "PlayState 8|PlaybackEnd|PlayState 1");
}

// The stop that was asked for gives state 1 without PlaybackEnd. Playing again must also clear the
// memory of that stop, or the item's real end would be kept from the client.
TEST_F(StandInPath, AStopTheHostAskedForGivesNoEndButTheItemsOwnEndDoes) {
  ASSERT_EQ(OpenInHost(0x20000, File("mpeg1")), S_OK);
  ASSERT_EQ(host->Play(-1), S_OK);
  Pumped();
  ASSERT_EQ(host->Stop(), S_OK);
  EXPECT_EQ(Pumped(), "PlayState 1");
  ASSERT_EQ(host->Play(-1), S_OK);
  EXPECT_EQ(After(CurrentLengthMs(host)), "PlayState 3|PlayState 8|PlaybackEnd|PlayState 1");
}

// The open succeeds although the file is missing; the failure arrives later as an event carrying
// 80070002, the HRESULT for a file not found. The duration is then written as 0, not left at -1.
TEST_F(StandInPath, AMissingFileIsAMediaErrorForTheClient) {
  ASSERT_EQ(OpenInHost(0x20000, File("mpeg1") + ".gone"), S_OK);
  EXPECT_EQ(Pumped(), "OpenState 8|Notify 5|Notify 3 80070002 0|MediaError|PlayState 10");
  int64_t duration = -1;
  EXPECT_EQ(host->GetDuration(&duration), S_OK);
  EXPECT_EQ(duration, 0);
}

TEST_F(StandInPath, ADiscFolderBecomesThePlayersDiscUrlWhichItCannotPlay) {
  ASSERT_EQ(OpenInHost(0x1, "e:\\video_ts\\sub"), S_OK);
  // Reads the URL back from the player itself, which shows what the host really passed on. The
  // string from get_URL belongs to the caller, hence the SysFreeString.
  lumi::ComPtr<IWMPCore> core;
  ASSERT_EQ(host->player()->QueryInterface(IID_IWMPCore, core.OutVoid()), S_OK);
  BSTR url = nullptr;
  ASSERT_EQ(core->get_URL(&url), S_OK);
  EXPECT_EQ(lumi::Utf16ToUtf8(url), "wmpdvd://E?contentdir=E:\\VIDEO_TS");
  SysFreeString(url);
  // A disc's media error reaches the client as a notice only.
  EXPECT_EQ(Pumped(), "OpenState 8|Notify 5|Notify 3 80040265 0|PlayState 10");
  EXPECT_EQ(host->ShowMenu(5), S_FALSE);
  // Menu 5 was answered by the host itself, whereas menu 3 goes to the player, whose error comes
  // back unchanged.
  EXPECT_EQ(host->ShowMenu(3), VFW_E_DVD_INVALIDDOMAIN);  // the stand-in offers no menus
  uint32_t menus = 9;
  EXPECT_EQ(host->GetMenuAvailability(&menus), S_OK);
  EXPECT_EQ(menus, 0u);
}

// Unlike a missing file, a missing drive fails the open call itself, so the caller learns of it
// without pumping.
TEST_F(StandInPath, WithoutADriveTheCdRouteFails) {
  EXPECT_EQ(OpenInHost(0x200, "D:\\x"), E_INVALIDARG);
}

TEST_F(StandInPath, HostSettingsReachThePlayerAndComeBack) {
  ASSERT_EQ(OpenInHost(0x8, File("mpeg1")), S_OK);  // kinds 8 alone take the file route
  EXPECT_EQ(Pumped(), "OpenState 8|Notify 5|OpenState 13|PlayState 10");
  // The player keeps whole percents: 0.333 is stored as 33 and comes back as 0.33.
  ASSERT_EQ(host->SetVolume(0.333f), S_OK);
  float volume = 0;
  ASSERT_EQ(host->GetVolume(&volume), S_OK);
  EXPECT_FLOAT_EQ(volume, 0.33f);
  EXPECT_EQ(host->Step(2), E_INVALIDARG);
  int32_t forward = 0, backward = 9, available = 0;
  ASSERT_EQ(host->GetRateCaps(&forward, &backward, &available), S_OK);
  EXPECT_EQ(forward, 2);
  EXPECT_EQ(backward, 0);
  EXPECT_EQ(available, 1);
  int32_t languages = 0;
  ASSERT_EQ(host->GetAudioLanguageCount(&languages), S_OK);
  EXPECT_EQ(languages, 1);
  // Rate 0 is taken as 1; the position runs at the rate the host set.
  ASSERT_EQ(host->Play(-1), S_OK);
  ASSERT_EQ(host->SetRate(0.0), S_OK);
  clock.Advance(400);
  ASSERT_EQ(host->SetRate(1.5), S_OK);
  clock.Advance(400);
  int64_t position = 0;
  ASSERT_EQ(host->GetCurrentPosition(&position), S_OK);
  EXPECT_EQ(position, 10000000);  // 0.4 s + 0.4 s x 1.5
  // Pause and resume: the remembered rate is applied again.
  ASSERT_EQ(host->Pause(), S_OK);
  ASSERT_EQ(host->Resume(), S_OK);
  clock.Advance(200);
  ASSERT_EQ(host->GetCurrentPosition(&position), S_OK);
  EXPECT_EQ(position, 13000000);  // + 0.2 s x 1.5
  int32_t state = 0;
  ASSERT_EQ(host->GetPlayState(&state), S_OK);
  EXPECT_EQ(state, 2);
}

// Nothing is pumped between Play and Close, so the events of the open and the start are still
// waiting when the host closes. None of them may reach the callback afterwards.
TEST_F(StandInPath, CloseTwiceAndEventsAfterItDoNothing) {
  ASSERT_EQ(OpenInHost(0x20000, File("mpeg1")), S_OK);
  ASSERT_EQ(host->Play(-1), S_OK);
  EXPECT_EQ(host->Close(), S_OK);
  EXPECT_EQ(host->Close(), S_OK);
  EXPECT_EQ(After(5000), "");
}

}  // namespace
}  // namespace wmptest
