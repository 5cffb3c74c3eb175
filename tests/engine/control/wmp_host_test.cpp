// The media-player host against a recording player: what it opens, how it
// turns the engine's requests into the player's calls, and the remap.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "com/com_runtime.h"
#include "control/wmp_event_sink.h"
#include "control/wmp_host.h"
#include "core/cmmapi.h"
#include "core/dx_settings.h"
#include "core/engine_module.h"
#include "core/filter_catalogue.h"
#include "core/registry_helpers.h"
#include "core/video_facet.h"
#include "recording_player.h"
#include "registry/registry.h"

namespace wmptest {
namespace {

// The start value 99 is neither of the settings the cases expect, so a read that leaves the
// variable alone cannot pass for a stored 0 or 1.
DWORD PluginSetting() {
  DWORD value = 99, size = sizeof value;
  RegReadValue(HKEY_CURRENT_USER, GetSettingsRegistryRoot().c_str(), "NuvaroPluginOn", &value, &size);
  return value;
}

// Asks the double of the remap module for the calls it has noted. Loading a library that is
// already in the process gives the same instance with one more reference, so the list read here is
// the one the host's calls went into, as long as somebody else holds the module; FreeLibrary gives
// back just this extra reference. A read is expected to return only the calls made since the read
// before it.
std::string RemapCalls() {
  HMODULE module = LoadLibraryA((std::string(TEST_LIB_DIR) + "/trelvix/Trelvix.so").c_str());
  if (!module) return "not loaded";
  auto read = reinterpret_cast<void (*)(std::string*)>(GetProcAddress(module, "TrelvixDoubleCalls"));
  std::string calls;
  if (read) read(&calls);
  FreeLibrary(module);
  return calls;
}

class HostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The creator table is global to the process and Create builds the engine from it, so it is
    // filled with the defaults before the engine is made.
    EngineCreatorTable() = DefaultEngineCreators();
    engine = CMMAPI::Create();
    ASSERT_NE(engine, nullptr);
    // No remap module beside the engine unless a test puts one there.
    SetEngineModulePathForTesting(std::string(TEST_LIB_DIR) + "/none/Playvex.so");
    host = new WmpHostWindow(engine);
  }
  // The host goes before the engine because it was built on the engine's pointer. The module path
  // is global too and is cleared for the next test.
  void TearDown() override {
    delete host;
    delete engine;
    SetEngineModulePathForTesting("");
  }
  // Makes the window first and then the player in it. The player's result is handed back
  // unchecked, so that a test can make that step fail on purpose.
  HRESULT Create(uint64_t kinds) {
    const RECT rect{10, 30, 900, 530};
    EXPECT_EQ(host->CreateHostWindow("QVVideoWindow", nullptr, rect, WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN), S_OK);
    return host->CreatePlayer(kinds);
  }
  // Clears the log between the set-up and the open, so a test sees only the calls that OpenMedia
  // makes. The string is not freed here: OpenMedia takes it over, on failure as well.
  HRESULT Open(uint64_t kinds, const char16_t* path) {
    const HRESULT created = Create(kinds);
    if (FAILED(created)) return created;
    player()->log.lines.clear();
    return host->OpenMedia(SysAllocString(path));
  }
  // The double itself, with its log and its settable answers; host->player() is the host's own
  // pointer to it and is null after Close.
  Player* player() { return registration.made; }

  // As a member it is built before SetUp and destroyed after TearDown, so it also outlasts the
  // manual TearDown and SetUp pairs inside a test. Flags set on it stay set across them.
  PlayerRegistration registration;
  CMMAPI* engine = nullptr;
  WmpHostWindow* host = nullptr;
};

// The joined log fixes the order as well as the calls: the sink is advised before the first
// property is put.
TEST_F(HostTest, CreatePlayerSetsTheControlUpForDiscsAndFiles) {
  ASSERT_EQ(Create(0x1), S_OK);
  EXPECT_EQ(player()->log.Joined(), "point IWMPEvents|Advise|uiMode full|enableContextMenu 0|stretchToFit -1");
  EXPECT_NE(host->sink(), nullptr);
  EXPECT_EQ(host->sink()->host(), host);
}

TEST_F(HostTest, WithoutTheEventInterfaceTheDispatchPointIsAdvisedAndNothingSet) {
  registration.eventsPoint = false;
  ASSERT_EQ(Create(0x20000), S_OK);
  EXPECT_EQ(player()->log.Joined(), "point _WMPOCXEvents|Advise");
}

// The first attempt fails when the player is made, so no player may be left; the second gets as
// far as Advise, where a sink exists already but must have no way back to the host.
TEST_F(HostTest, CreatePlayerFailingAtEachStepHoldsNothingBack) {
  registration.failCreate = REGDB_E_CLASSNOTREG;
  EXPECT_EQ(Create(0x1), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(host->player(), nullptr);
  registration.failCreate = S_OK;
  registration.adviseResult = CONNECT_E_CANNOTCONNECT;
  // Calls the host directly, because Create would make a second window on the same host.
  EXPECT_EQ(host->CreatePlayer(0x1), CONNECT_E_CANNOTCONNECT);
  EXPECT_EQ(host->sink()->host(), nullptr);  // the sink is not given the host
  EXPECT_EQ(host->Close(), S_OK);
  EXPECT_EQ(host->Close(), S_OK);  // twice: nothing left to do
}

// One way of opening a source: reopen goes into the engine's reopenFlag before the open, and the
// last three fields are what must be seen afterwards in the player's log, the registry and the
// host.
struct OpenCase {
  const char* name;
  uint64_t kinds;
  const char16_t* path;
  int32_t reopen;
  const char* log;
  DWORD plugin;
  int32_t startAction;
};

// The disc rows show how the folder is built: "e:\video_ts\sub" is put in upper case and cut after
// VIDEO_TS, "E:\" gets VIDEO_TS added, and "F:\MOVIE" gets "\VIDEO_TS". The first two disc rows
// differ in startAction, 1 for a plain open and 2 with the reopen flag set. Kinds of exactly 8
// share the file's route but leave the plugin setting at 0.
TEST_F(HostTest, OpenMediaTakesTheRouteOfTheSourceKinds) {
  const OpenCase cases[] = {
      {"disc folder", 0x1, u"e:\\video_ts\\sub", 0, "put_URL wmpdvd://E?contentdir=E:\\VIDEO_TS", 1, 1},
      {"disc root, reopened", 0x1, u"E:\\", 1, "put_URL wmpdvd://E?contentdir=E:\\VIDEO_TS", 1, 2},
      {"kinds exactly 2", 0x2, u"F:\\MOVIE", 0, "put_URL wmpdvd://F?contentdir=F:\\MOVIE\\VIDEO_TS", 0, 1},
      {"kinds exactly 8", 0x8, u"D:\\a.cda", 0,
       "newMedia D:\\a.cda|playlist insertItem 0 D:\\a.cda|put_currentPlaylist", 0, 0},
      {"CD kind", 0x200, u"D:\\x", 0, "getByDriveSpecifier D:|put_currentPlaylist cd", 0, 0},
      {"file", 0x20000, u"C:\\m\\a.mp4", 0, "newMedia C:\\m\\a.mp4|playlist insertItem 0 C:\\m\\a.mp4|put_currentPlaylist",
       1, 0},
  };
  for (const OpenCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row needs a new engine and host, so the fixture's steps are run by hand. The first pass
    // deletes what the framework's SetUp made, and the framework's TearDown deletes what the last
    // pass leaves.
    TearDown();
    SetUp();
    engine->reopenFlag = c.reopen;
    ASSERT_EQ(Open(c.kinds, c.path), S_OK);
    EXPECT_EQ(player()->log.Joined(), c.log);
    EXPECT_EQ(PluginSetting(), c.plugin);
    EXPECT_EQ(host->startAction(), c.startAction);
  }
}

TEST_F(HostTest, APathThatCannotHoldTheFolderIsRefusedAndNothingOpened) {
  std::u16string longPath = u"D:\\";
  longPath.append(1100, u'a');
  EXPECT_EQ(Open(0x1, longPath.c_str()), E_INVALIDARG);
  // 1017 units fit, "\VIDEO_TS" after them does not.
  std::u16string growing = u"D:\\";
  // With "D:\" the path has 3 + 1014 = 1017 units, and the nine of "\VIDEO_TS" would make 1026.
  // The length must therefore be checked after the folder is added, not just on the path as given.
  growing.append(1014, u'a');
  EXPECT_EQ(host->OpenMedia(SysAllocString(growing.c_str())), E_INVALIDARG);
  EXPECT_EQ(player()->log.Joined(), "");
}

TEST_F(HostTest, TransportAndSettingsCallThePlayer) {
  ASSERT_EQ(Open(0x20000, u"C:\\a.mp4"), S_OK);
  Player* p = player();
  p->log.lines.clear();
  EXPECT_EQ(host->Step(2), E_INVALIDARG);
  EXPECT_EQ(host->SetRate(0.0), S_OK);
  EXPECT_EQ(host->SetRate(1.5), S_OK);
  EXPECT_EQ(host->Resume(), S_OK);
  EXPECT_EQ(host->SetVolume(0.333f), S_OK);
  EXPECT_EQ(host->SetVolume(std::nanf("")), E_INVALIDARG);
  EXPECT_EQ(host->SetRate(std::nan("")), E_INVALIDARG);
  EXPECT_EQ(p->log.Joined(), "put_rate 1|put_rate 1.5|play|put_rate 1.5|put_volume 33");
  float volume = 0;
  EXPECT_EQ(host->GetVolume(&volume), S_OK);
  EXPECT_FLOAT_EQ(volume, 0.4f);
  // The player counts in seconds and the host in units of 100 nanoseconds, so 12.5 becomes
  // 125000000.
  p->position = 12.5;
  int64_t position = 0;
  EXPECT_EQ(host->GetCurrentPosition(&position), S_OK);
  EXPECT_EQ(position, 125000000);
}

// Buffering and waiting count as paused (1) and both scan directions as running (2). Stopped,
// ended and ready give 0.
TEST_F(HostTest, PlayStatesFoldIntoStoppedPausedAndRunning) {
  ASSERT_EQ(Open(0x20000, u"C:\\a.mp4"), S_OK);
  const std::pair<WMPPlayState, int32_t> states[] = {
      {wmppsPaused, 1},   {wmppsBuffering, 1},   {wmppsWaiting, 1},       {wmppsPlaying, 2},
      {wmppsScanForward, 2}, {wmppsScanReverse, 2}, {wmppsStopped, 0}, {wmppsMediaEnded, 0}, {wmppsReady, 0}};
  for (const auto& [state, expected] : states) {
    player()->playState = state;
    int32_t folded = -1;
    EXPECT_EQ(host->GetPlayState(&folded), S_OK);
    EXPECT_EQ(folded, expected) << state;
  }
  player()->stateResult = E_UNEXPECTED;
  // When the player's call fails, its error is passed on and the output keeps its old value, here
  // 7.
  int32_t untouched = 7;
  EXPECT_EQ(host->GetPlayState(&untouched), E_UNEXPECTED);
  EXPECT_EQ(untouched, 7);
}

// Menu 5 answers S_FALSE without a call to the player, so only two entries are logged. The forward
// cap is 2 while the player offers a rate and 1 when it does not; the backward cap is 0, and its
// pointer may be null.
TEST_F(HostTest, MenusAndRateCaps) {
  ASSERT_EQ(Open(0x1, u"E:\\"), S_OK);
  player()->log.lines.clear();
  EXPECT_EQ(host->ShowMenu(7), S_OK);
  EXPECT_EQ(host->ShowMenu(3), S_OK);
  EXPECT_EQ(host->ShowMenu(5), S_FALSE);
  EXPECT_EQ(player()->log.Joined(), "titleMenu|topMenu");
  int32_t forward = 0, backward = 9, available = 0;
  EXPECT_EQ(host->GetRateCaps(&forward, &backward, &available), S_OK);
  EXPECT_EQ(forward, 2);
  EXPECT_EQ(backward, 0);
  EXPECT_EQ(available, 1);
  player()->rateAvailable = false;
  EXPECT_EQ(host->GetRateCaps(&forward, nullptr, &available), S_OK);
  EXPECT_EQ(forward, 1);
  EXPECT_EQ(available, 0);
}

// Title and chapter come from the URL, so "D/3/7" gives 3 and 7. The time comes from the player's
// position: 62.5 seconds are 1 minute and 2 seconds, and the half second left over is 0.5 x 30 =
// 15 frames.
TEST_F(HostTest, DiscLocationFallsBackOnTheUrlAndThePlayerPosition) {
  ASSERT_EQ(Open(0x1, u"D:\\"), S_OK);
  auto* media = new Media(u"wmpdvd://D/3/7?contentdir=D:\\VIDEO_TS");
  player()->current->Add(media);
  player()->currentMedia = media;
  player()->position = 62.5;
  DVD_PLAYBACK_LOCATION2 location{};
  EXPECT_EQ(host->GetCurrentLocation(&location), S_OK);  // no IDvdInfo2 in any graph
  EXPECT_EQ(location.TitleNum, 3u);
  EXPECT_EQ(location.ChapterNum, 7u);
  EXPECT_EQ(location.TimeCode.bHours, 0);
  EXPECT_EQ(location.TimeCode.bMinutes, 1);
  EXPECT_EQ(location.TimeCode.bSeconds, 2);
  EXPECT_EQ(location.TimeCode.bFrames, 15);
  EXPECT_EQ(location.TimeCodeFlags, 2u);
  // The open step's own URL has no title or chapter: each reads as 0.
  media->url = u"wmpdvd://D?contentdir=D:\\VIDEO_TS";
  EXPECT_EQ(host->GetCurrentLocation(&location), S_OK);
  EXPECT_EQ(location.TitleNum, 0u);
  EXPECT_EQ(location.ChapterNum, 0u);
  EXPECT_EQ(host->GetCurrentLocation(nullptr), E_INVALIDARG);
}

// Without a player the direct calls give E_FAIL, but the poll succeeds, so the engine can go on
// asking while nothing is open. Its speed is in ten-thousandths: 10000 stands for rate 1.0.
TEST_F(HostTest, WithoutAPlayerEveryTransportCallFails) {
  double rate = 0;
  int32_t state = 0;
  EXPECT_EQ(host->Play(-1), E_FAIL);
  EXPECT_EQ(host->Stop(), E_FAIL);
  EXPECT_EQ(host->SetRate(1.0), E_FAIL);
  EXPECT_EQ(host->GetRate(&rate), E_FAIL);
  EXPECT_EQ(host->GetPlayState(&state), E_FAIL);
  // The engine's poll: the state stays as it was, the rate is taken as 1.0.
  int32_t folded = -1, speed = 0;
  EXPECT_EQ(host->GetPlayStateAndRate(&folded, &speed), S_OK);
  EXPECT_EQ(folded, -1);
  EXPECT_EQ(speed, 10000);
  EXPECT_EQ(host->OpenMedia(SysAllocString(u"C:\\a.mp4")), E_FAIL);  // freed all the same (sanitizer build)
}

TEST_F(HostTest, TheRemapReplacesFourClassesWhileAVideoFileIsOpen) {
  // Replaces the path set in SetUp and must come before the open, which looks for the remap module
  // beside the engine.
  SetEngineModulePathForTesting(std::string(TEST_LIB_DIR) + "/trelvix/Playvex.so");
  // Held here so that the double's list outlives the host's unload.
  HMODULE keep = LoadLibraryA((std::string(TEST_LIB_DIR) + "/trelvix/Trelvix.so").c_str());
  ASSERT_NE(keep, nullptr);
  // The result is dropped on purpose: this read only empties the list of calls left over from
  // earlier use of the module.
  RemapCalls();
  ASSERT_EQ(Open(0x20, u"C:\\a.mpg"), S_OK);
  // No preferred decoder value: the first pair is left out, added and
  // deleted alike.
  const std::string property = lumi::GuidToString(FindFilterClsidKey("CLSID_QVDVDPROP")->built_in);
  const std::string line21 = lumi::GuidToString(CLSID_QVLINE21);
  EXPECT_EQ(RemapCalls(), "add " + property + " " + lumi::GuidToString(CLSID_QVDVDPROP) +
                              "\nadd {6E8D4A20-310C-11D0-B79A-00AA003767A7} " + line21 +
                              "\nadd {E4206432-01A1-4BEE-B3E1-3702C8EDC574} " + line21 + "\n");
  EXPECT_EQ(host->Close(), S_OK);
  EXPECT_EQ(RemapCalls(), "delete " + property +
                              "\ndelete {6E8D4A20-310C-11D0-B79A-00AA003767A7}"
                              "\ndelete {E4206432-01A1-4BEE-B3E1-3702C8EDC574}\n");
  // Given back only after the last read; with the host's reference gone on Close, this one kept
  // the list alive.
  FreeLibrary(keep);
}

// The two direct calls show that the remap does fail here, so OpenMedia must treat it as optional
// and go on to open the file.
TEST_F(HostTest, WithoutTheRemapModuleTheFileStillOpens) {
  EXPECT_EQ(Open(0x20, u"C:\\a.mpg"), S_OK);
  EXPECT_EQ(host->SetPreferredDecoder(), E_FAIL);
  EXPECT_EQ(host->RemoveDecoderRemap(), E_FAIL);
}

// The video facet's visibility on this path shows and hides the host
// window, which is made hidden; the flag reads back as it was given.
TEST_F(HostTest, VideoVisibilityShowsAndHidesTheHostWindow) {
  ASSERT_EQ(Create(0x20000), S_OK);
  HWND window = host->hostWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_FALSE(IsWindowVisible(window));
  auto* video = static_cast<VideoFacet*>(engine->GetInterface(MMIF_VIDEO));
  ASSERT_NE(video, nullptr);
  // The facet reaches the window through this engine part, and the host was built outside the
  // engine, so it is lent for the length of the test.
  engine->mediaPlayerHost = OwnedPart<CWmpHost>(host, [](CWmpHost*) {});  // the fixture deletes it
  struct Step {
    LONG flag;
    bool shown;
  };
  // Any non-zero flag shows the window, but GetVisible must give back the very number, so OATRUE
  // (-1) and 1 are both tried.
  for (const Step& step : {Step{OATRUE, true}, Step{OAFALSE, false}, Step{1, true}, Step{0, false}}) {
    SCOPED_TRACE(step.flag);
    EXPECT_EQ(video->PutVisible(step.flag), 0);
    EXPECT_EQ(IsWindowVisible(window) != FALSE, step.shown);
    LONG stored = 7;
    EXPECT_EQ(video->GetVisible(&stored), S_OK);
    EXPECT_EQ(stored, step.flag);
  }
  // Emptied before TearDown deletes the host, so that the engine is not left with a pointer to a
  // dead object.
  engine->mediaPlayerHost.reset();
}

TEST_F(HostTest, CloseTearsDownAndLaterEventsDoNothing) {
  ASSERT_EQ(Open(0x20000, u"C:\\a.mp4"), S_OK);
  Player* p = player();
  // An extra reference keeps the double alive after the host lets go of it, so its log and its
  // sink can still be read below.
  p->AddRef();
  p->log.lines.clear();
  EXPECT_EQ(host->Close(), S_OK);
  // The order matters: playback is stopped and the list emptied while the sink is still connected,
  // and the control is closed last.
  EXPECT_EQ(p->log.Joined(), "stop|playlist clear|Unadvise 77|close");
  EXPECT_EQ(host->hostWindow(), nullptr);
  EXPECT_EQ(host->player(), nullptr);
  // The player's late events find the sink cut off.
  EXPECT_EQ(p->sink, nullptr);
  p->Release();
}

}  // namespace
}  // namespace wmptest
