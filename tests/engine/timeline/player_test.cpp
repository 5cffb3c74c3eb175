// The timeline player on a real engine: the interface's bad input, the
// open over a drive's disc, the transport and the worker in virtual time,
// clip start and clip players, overlays, editing and saving.
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <thread>

#include "core/dx_settings.h"
#include "core/filter_catalogue.h"
#include "core/registry_helpers.h"
#include "fake_navigator.h"
#include "fake_routines.h"
#include "fake_template_host.h"
#include "media/renderer_interfaces.h"
#include "media_files.h"
#include "player_fixture.h"
#include "quiet_parts.h"
#include "standins/support/font_cache_leaks.h"
#include "sync/clock.h"
#include "timeline/plm_template_clip.h"

namespace player_test {
namespace {

using plm_test::U;

PLMTimecode Code(const DVD_HMSF_TIMECODE& t) { return MakeTimecode(t.bHours, t.bMinutes, t.bSeconds, t.bFrames); }

using Player = PlayerFixture;

// ---- The object and its bad input ----

TEST_F(Player, InterfaceIdThirtyTwoAnswersOnePlayer) {
  EXPECT_EQ(engine->GetInterface(32), static_cast<void*>(player));
  EXPECT_EQ(engine->GetInterface(32), static_cast<void*>(player));
  EXPECT_TRUE(object->HasTemplateLibrary());
}

TEST_F(Player, BadInputIsRefusedWithNothingChanged) {
  uint8_t data[40] = {};
  EXPECT_EQ(player->Control(4, data, 37, nullptr, 0, 0), E_INVALIDARG);
  EXPECT_EQ(player->Control(4, data, -1, nullptr, 0, 0), E_INVALIDARG);
  EXPECT_EQ(player->Control(4, nullptr, 4, nullptr, 0, 0), E_INVALIDARG);
  EXPECT_EQ(player->Control(9, data, 0, nullptr, 0, 0), E_NOTIMPL);
  EXPECT_EQ(player->Control(1, nullptr, 0, nullptr, 0, 0), E_FAIL);  // total length 00:00:00:00
  EXPECT_EQ(player->GetTickBase(nullptr), E_INVALIDARG);
  EXPECT_EQ(player->GetTotalTime(nullptr), E_INVALIDARG);
  EXPECT_EQ(player->GetCurrentLocation(nullptr), E_INVALIDARG);
  EXPECT_EQ(player->ExportProject(nullptr, nullptr, 0), E_INVALIDARG);
  EXPECT_EQ(player->OpenProject(nullptr), E_INVALIDARG);
  EXPECT_EQ(player->Reserved25(0), E_NOTIMPL);
  EXPECT_EQ(player->Reserved56(0, 0, 0), E_NOTIMPL);

  const PLMTrackInfo track = plm_test::Track(PLM_TRACK_MASTER_AUDIOVIDEO, "Main");
  int32_t index = -1;
  ASSERT_EQ(player->AddTrack(&track, &index), 0);
  EXPECT_EQ(player->RemoveTrack(index), E_FAIL);
  int32_t count = 0;
  player->GetTrackCount(&count);
  EXPECT_EQ(count, 1);

  // A track the model lacks: the id stays the caller's.
  PLMClipParams params =
      CPLMClipInfo::ToParams(plm_test::Clip(PLM_CLIP_BACKGROUND_AUDIO, TC(0, 0, 0, 0), TC(0, 0, 5, 0)));
  int64_t id = 77;
  EXPECT_EQ(player->InsertClip(7, &params, &id), E_INVALIDARG);
  EXPECT_EQ(id, 77);
}

// The model answers 1 for success and a failure code for a refusal; the
// interface turns only the 1 into success, and a refusal changes nothing.
TEST_F(Player, UiDataRefusalsAnswerTheirCodesAndChangeNothing) {
  constexpr int32_t kUntouched = -7;
  int32_t length = kUntouched;
  EXPECT_EQ(player->GetUIData(nullptr, &length), E_FAIL);  // a new project holds none
  EXPECT_EQ(length, kUntouched);
  EXPECT_EQ(player->SetUIData(nullptr, 5), E_INVALIDARG);
  EXPECT_EQ(player->SetUIData(u"abc", 0), E_INVALIDARG);
  EXPECT_EQ(player->GetUIData(nullptr, &length), E_FAIL);
  EXPECT_EQ(length, kUntouched);

  ASSERT_EQ(player->SetUIData(u"abc", 4), S_OK);
  EXPECT_EQ(player->SetUIData(u"xyz", 0), E_INVALIDARG);
  EXPECT_EQ(player->SetUIData(nullptr, 4), E_INVALIDARG);
  ASSERT_EQ(player->GetUIData(nullptr, &length), S_OK);
  EXPECT_EQ(length, 4);  // "abc" and its terminator
  std::array<char16_t, 4> text;
  text.fill(u'#');
  length = kUntouched;
  ASSERT_EQ(player->GetUIData(text.data(), &length), S_OK);
  EXPECT_EQ(std::u16string(text.data()), u"abc");
  EXPECT_EQ(length, 4);
}

// ---- Open ----

TEST_F(Player, OpenOverABuiltGraphPumpsAtZeroAndStartsTheFirstClip) {
  const std::string path = ThreeClipProject();
  ASSERT_EQ(OpenOverBuiltGraph(path), 0);
  EXPECT_TRUE(engine->sourcePath.empty());  // no disc opened
  EXPECT_EQ(object->position(), 0);
  ASSERT_EQ(object->discs().size(), 2u);
  EXPECT_EQ(object->discs()[1].disc_guid, G(2));

  // A's start: the play list cleared, the jump, then A, B, C. (Its event
  // went before the disc ran, which empties the graph's queue.)
  std::vector<Request> list;
  for (const Request& r : Requests())
    if (r.id == 36 || r.id == 38) list.push_back(r);
  ASSERT_EQ(list.size(), 5u);
  EXPECT_EQ(list[0].in_size, 1u);
  EXPECT_EQ(list[0].in, std::vector<uint8_t>(12, 0));
  EXPECT_EQ(list[1].id, 38u);
  int32_t title = 0;
  PLMTimecode start = 0;
  std::memcpy(&title, list[1].in.data(), 4);
  std::memcpy(&start, list[1].in.data() + 4, 4);
  EXPECT_EQ(title, 2);
  EXPECT_EQ(start, TC(0, 10, 0, 0));
  const PLMTimecode scene_starts[3] = {TC(0, 10, 0, 0), TC(0, 20, 0, 0), TC(0, 30, 0, 0)};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(list[2 + i].id, 36u);
    EXPECT_EQ(list[2 + i].in_size, 0u);
    PLMSegment segment;
    std::memcpy(&segment, list[2 + i].in.data(), sizeof segment);
    EXPECT_EQ(segment.scene_start, scene_starts[i]);
    EXPECT_EQ(segment.title, 2);
  }
  EXPECT_EQ(object->anchor_timecode(), TC(0, 10, 0, 0));
}

// Opens through the engine's disc open: no graph yet, the navigator
// answers the disc scan from the filter cache, and each navigator build
// puts the test graph back into the builder.
class PlayerOpen : public PlayerFixture {
 protected:
  void SetUp() override {
    PlayerFixture::SetUp();
    routines = std::make_unique<lumi::test::FakeRoutines>(builder());
    builder()->routines = routines.get();
    routines->onBuild = [this](const std::string& name, HRESULT result) {
      if (name == "Navigator") Regraph();
      return result;
    };
    builder()->EmptyGraph();
    std::exchange(builder()->graphBuilder, nullptr)->Release();
    if (engine->graphMediaControl) std::exchange(engine->graphMediaControl, nullptr)->Release();
    ASSERT_EQ(builder()->instanceCache.Add(CLSID_QVNAVX, navigator.Get()), S_OK);
  }
  void TearDown() override {
    builder()->routines = nullptr;
    PlayerFixture::TearDown();
  }
  void Regraph() {
    if (!builder()->graphBuilder) {
      builder()->graphBuilder = graph.Get();
      graph->AddRef();
    }
    graph->AddFilter(navigator.Get(), u"Navigator");
  }
  std::unique_ptr<lumi::test::FakeRoutines> routines;
};

TEST_F(PlayerOpen, TheProjectsDiscIsOpenedAsADvdAndLeftPaused) {
  routines->results["Navigator"] = S_OK;
  ASSERT_EQ(player->OpenProject(U(ThreeClipProject()).c_str()), 0);
  EXPECT_EQ(engine->sourcePath, u"E:\\");  // E: holds G(2)
  EXPECT_EQ(engine->openKinds, 0x1u);
  EXPECT_EQ(ProcessGraphFlags().timelineGraph.load(), 1);
  ASSERT_NE(engine->graphMediaControl, nullptr);
  OAFilterState state = State_Stopped;
  engine->graphMediaControl->GetState(0, &state);
  EXPECT_EQ(state, State_Paused);
  EXPECT_EQ(object->position(), 0);
  EXPECT_TRUE(object->active_clip_players().empty());  // nothing plays before Play and Run
}

TEST_F(PlayerOpen, AnOpenFailingAsTimelineOpenFailureFallsBackToTheFirstDisc) {
  int opens = 0;
  routines->onBuild = [&](const std::string& name, HRESULT) -> HRESULT {
    if (name == "Navigator") ++opens;
    if (opens == 1) return E_PLM_OPEN_FAILED;
    Regraph();
    return S_OK;
  };
  EXPECT_EQ(player->OpenProject(U(ThreeClipProject()).c_str()), 0);
  ASSERT_GE(routines->calls.size(), 2u);
  EXPECT_EQ(engine->sourcePath, u"D:\\");
}

TEST_F(PlayerOpen, PlayLeavesTheWorkerPausedAndRunStartsTheFirstClipAtTheNextPump) {
  routines->results["Navigator"] = S_OK;
  ASSERT_EQ(player->OpenProject(U(ThreeClipProject()).c_str()), 0);
  lumi::ScopedVirtualClock clock;
  ClearRequests();
  ASSERT_EQ(player->Play(0), 0);
  EXPECT_TRUE(object->paused());  // the open left the engine paused
  ASSERT_TRUE(clock.clock().WaitForWaiters(1));
  clock.clock().Advance(10);
  ASSERT_TRUE(clock.clock().WaitForWaiters(1));
  // A paused worker does not pump: nothing plays.
  EXPECT_TRUE(Requests(38).empty());
  EXPECT_EQ(object->primary_clip_player(), nullptr);
  ASSERT_EQ(player->Run(), 0);
  ASSERT_TRUE(clock.clock().WaitForWaiters(1));  // the pass after the request
  // Its pump at 0 started A: the jump to A's title at its scene start, the
  // play list cleared and then A, B, C.
  const std::vector<Request> jumps = Requests(38);
  ASSERT_EQ(jumps.size(), 1u);
  int32_t title = 0;
  PLMTimecode start = 0;
  std::memcpy(&title, jumps[0].in.data(), 4);
  std::memcpy(&start, jumps[0].in.data() + 4, 4);
  EXPECT_EQ(title, 2);
  EXPECT_EQ(start, TC(0, 10, 0, 0));
  EXPECT_EQ(Requests(36).size(), 4u);
  ASSERT_NE(object->primary_clip_player(), nullptr);
  EXPECT_EQ(object->primary_clip_player()->clip_id(), 0);
  EXPECT_EQ(object->anchor_timecode(), TC(0, 10, 0, 0));
  // and the disc resumed.
  OAFilterState state = State_Stopped;
  engine->graphMediaControl->GetState(0, &state);
  EXPECT_EQ(state, State_Running);
  EXPECT_EQ(player->Stop(1), 0);
}

TEST_F(Player, ASeekIntoTheSecondClipSendsItsPlayListFromTheOffset) {
  ASSERT_EQ(OpenOverBuiltGraph(ThreeClipProject()), 0);
  Events();
  ClearRequests();
  int32_t state = -1;
  engine->GetPlayState(1000u, &state, nullptr);
  ASSERT_EQ(player->Seek(TC(0, 0, 12, 0)), 0);  // 2 s into B
  EXPECT_EQ(object->position(), 360);
  const auto events = Events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0], (std::array<intptr_t, 3>{EV_PLM_PRIMARY_CLIP, 1, 0}));
  std::vector<Request> list;
  for (const Request& r : Requests())
    if (r.id == 36 || r.id == 38) list.push_back(r);
  ASSERT_EQ(list.size(), 4u);  // clear, jump, B, C
  PLMSegment b;
  std::memcpy(&b, list[2].in.data(), sizeof b);
  EXPECT_EQ(b.scene_start, TC(0, 20, 2, 0));
  EXPECT_EQ(b.scene_stop, TC(0, 20, 10, 0));
  // The disc keeps its state.
  int32_t after = -1;
  engine->GetPlayState(1000u, &after, nullptr);
  EXPECT_EQ(after, state);
}

TEST_F(Player, OpenWithoutAnyDiscAnsweringResetsThePlayer) {
  discs.clear();
  EXPECT_EQ(OpenOverBuiltGraph(ThreeClipProject()), E_PLM_NO_DISC);
  EXPECT_EQ(object->position(), -1);
  EXPECT_TRUE(object->discs().empty());
  int32_t tracks = -1;
  player->GetTrackCount(&tracks);
  EXPECT_EQ(tracks, 0);
}

TEST_F(Player, AMissingOrRefusedFileKeepsTheProjectInPlay) {
  ASSERT_EQ(OpenOverBuiltGraph(ThreeClipProject()), 0);
  const auto prepared = object->prepared_clip_players();
  ASSERT_FALSE(prepared.empty());
  EXPECT_EQ(player->OpenProject(U(folder + "/missing.xml").c_str()), E_INVALIDARG);
  lumi::test::WriteFile(folder + "/refused.xml", "<PROJECT><INFORMATION/></PROJECT>");
  EXPECT_EQ(player->OpenProject(U(folder + "/refused.xml").c_str()), E_FAIL);
  int32_t clips = 0;
  player->GetClipCount(0, &clips);
  EXPECT_EQ(clips, 3);
  EXPECT_EQ(object->prepared_clip_players(), prepared);
  EXPECT_EQ(object->position(), 0);
  EXPECT_EQ(object->project_folder(), U(folder + "/"));
}

// ---- Transport ----

TEST_F(Player, ThePositionFollowsTheSourceFromTheAnchor) {
  ASSERT_EQ(OpenOverBuiltGraph(ThreeClipProject()), 0);
  ASSERT_NE(object->primary_clip_player(), nullptr);
  // Anchor 00:10:00:00 at tick 0; the source at 00:10:02:15 is 2 s and 15
  // frames on: 75 ticks at 30 a second.
  info->source = TC(0, 10, 2, 15);
  EXPECT_EQ(object->UpdatePosition(), 0);
  EXPECT_EQ(object->position(), 75);
  // A source that cannot tell its time has not moved.
  info->location_result = E_NOTIMPL;
  EXPECT_EQ(object->UpdatePosition(), -2);
  EXPECT_EQ(object->position(), 75);
  info->location_result = S_OK;
  // A jump of more than three seconds is refused.
  info->source = TC(0, 10, 30, 0);
  EXPECT_EQ(object->UpdatePosition(), 0);
  EXPECT_EQ(object->position(), 75);
  // The navigator's source time sets anchor ticks and time code as a pair.
  PLMSourceTime record{reinterpret_cast<uintptr_t>(object), 5000};
  EXPECT_EQ(CPLMPlayer::SourceTimeCallback(&record), 0);
  EXPECT_EQ(object->anchor_timecode(), TC(0, 0, 5, 0));
  EXPECT_EQ(object->anchor_ticks(), 75);
}

// The worker keeps its reckoning from pass to pass while the clock and the
// tick base stay: each change between two readings must reach the next.
TEST_F(Player, ThePositionFollowsAnchorAndTickBaseChangedBetweenReadings) {
  ASSERT_EQ(OpenOverBuiltGraph(ThreeClipProject()), 0);
  // Anchor 00:10:00:00 at tick 0, 30 ticks a second.
  const struct {
    const char* change;
    PLMTimecode source;
    int64_t position;
  } steps[] = {
      {"", TC(0, 10, 0, 29), 29},
      {"", TC(0, 10, 1, 0), 30},  // the next whole second
      {"", TC(0, 10, 1, 5), 35},
      // The navigator's source time, without the player's locks: anchor
      // 00:10:02:00 at tick 35; 10 frames on is 45 (from the old anchor,
      // 70).
      {"anchor", TC(0, 10, 2, 10), 45},
      // 25 ticks a second from now on: 1 s and 10 frames past the anchor
      // is 35 + 35 (at 30 a second, 75).
      {"base", TC(0, 10, 3, 10), 70},
  };
  for (const auto& step : steps) {
    if (std::string(step.change) == "anchor") {
      PLMSourceTime record{reinterpret_cast<uintptr_t>(object), 602000};
      ASSERT_EQ(CPLMPlayer::SourceTimeCallback(&record), 0);
    } else if (std::string(step.change) == "base") {
      ASSERT_EQ(object->timeline().SetTickBase(25), 1);
    }
    info->source = step.source;
    EXPECT_EQ(object->UpdatePosition(), 0) << step.position;
    EXPECT_EQ(object->position(), step.position);
  }
}

TEST_F(Player, TheFirstRunReportsAForeignProjectVersionOnce) {
  const std::string base = lumi::test::ReadFile(ThreeClipProject());
  const std::string written = "VERSION=\"0100\"";
  ASSERT_NE(base.find(written), std::string::npos);
  const struct {
    const char* version;
    std::vector<std::array<intptr_t, 3>> events;
  } cases[] = {{"0150", {{EV_PLM_VERSION, 150, 0}}}, {"0200", {{EV_PLM_VERSION, 200, 1}}}, {"0100", {}}};
  for (const auto& c : cases) {
    std::string text = base;
    text.replace(text.find(written), written.size(), std::string("VERSION=\"") + c.version + "\"");
    const std::string path = folder + "/v" + c.version + ".xml";
    lumi::test::WriteFile(path, text);
    ASSERT_EQ(OpenOverBuiltGraph(path), 0);
    engine->graphMediaControl->Run();  // running already: the queue is kept
    Events();
    ASSERT_EQ(player->Run(), 0);
    EXPECT_EQ(Events(), c.events) << c.version;
    ASSERT_EQ(player->Run(), 0);
    EXPECT_TRUE(Events().empty()) << c.version;
  }
}

struct MuteRecorder : lumi::test::QuietAudio {
  CPLMPlayer* player = nullptr;
  std::vector<std::pair<int32_t, int64_t>> calls;  // flag, position then
  HRESULT SetMute(int32_t flag) override {
    calls.push_back({flag, player->position()});
    return 0;
  }
};

TEST_F(Player, RefreshPositionSeeksOneTickBackBetweenMuteOnAndOff) {
  auto* audio = new MuteRecorder;
  audio->player = object;
  engine->audioControl =
      OwnedPart<IAudioControl>(audio, [](IAudioControl* a) { delete static_cast<MuteRecorder*>(a); });
  ASSERT_EQ(player->Seek(TimeToTimecode(100, 30)), 0);
  ASSERT_EQ(object->position(), 100);
  ASSERT_EQ(player->RefreshPosition(), 0);
  // Tick 99 at 30 a second is 00:00:03:09.
  const std::vector<std::pair<int32_t, int64_t>> expected = {{1, 100}, {0, 99}};
  EXPECT_EQ(audio->calls, expected);
  DVD_PLAYBACK_LOCATION2 location;
  ASSERT_EQ(player->GetCurrentLocation(&location), 0);
  EXPECT_EQ(Code(location.TimeCode), TC(0, 0, 3, 9));
  EXPECT_EQ(location.TitleNum, 1u);
  EXPECT_EQ(location.TimeCodeFlags, 2u);
}

TEST_F(Player, TheWorkerStaysPausedUntilRunAndThenFollowsTheSource) {
  lumi::ScopedVirtualClock clock;
  ASSERT_EQ(OpenOverBuiltGraph(ThreeClipProject()), 0);
  ASSERT_EQ(player->Play(0), 0);
  EXPECT_TRUE(object->paused());  // the open left the engine paused
  ASSERT_TRUE(clock.clock().WaitForWaiters(1));
  info->source = TC(0, 10, 1, 0);
  clock.clock().Advance(10);
  ASSERT_TRUE(clock.clock().WaitForWaiters(1));
  EXPECT_EQ(object->position(), 30);  // a paused worker reads the position
  ASSERT_EQ(player->Run(), 0);
  EXPECT_FALSE(object->paused());
  EXPECT_EQ(player->Pause(), 0);
  EXPECT_EQ(player->Pause(), 1);
  EXPECT_EQ(player->Stop(0), 0);
  EXPECT_EQ(object->position(), -1);
  EXPECT_TRUE(object->active_clip_players().empty());
  EXPECT_EQ(player->Stop(1), 0);
  EXPECT_EQ(player->Stop(0), 1);  // no worker any more
}

// A pass that finds nothing to do takes no lock; what a client does while
// the pass reads the source must still win over the pass.
TEST_F(Player, ASeekMadeWhileAPassReadsTheSourceIsNotOverwritten) {
  ASSERT_EQ(OpenOverBuiltGraph(ThreeClipProject()), 0);
  info->source = TC(0, 10, 5, 0);  // A plays 5 s on from 00:10:00:00
  ASSERT_EQ(object->UpdatePosition(), 0);
  ASSERT_EQ(object->position(), 150);
  // The pass reads 00:10:05:01; meanwhile the client seeks back to the
  // start, which restarts A at its scene start, and the disc follows.
  info->source = TC(0, 10, 5, 1);
  info->OnNextReading([this] {
    ASSERT_EQ(player->Seek(TC(0, 0, 0, 0)), 0);
    info->source = TC(0, 10, 0, 0);
  });
  object->WorkerPass();
  // Tick 151 from the reading made before the seek would undo it.
  EXPECT_EQ(object->position(), 0);
  EXPECT_EQ(object->anchor_timecode(), TC(0, 10, 0, 0));
  info->source = TC(0, 10, 0, 3);
  object->WorkerPass();
  EXPECT_EQ(object->position(), 3);
}

TEST_F(Player, ARequestPostedDuringAPassIsTakenWithoutTheClockMoving) {
  lumi::ScopedVirtualClock clock;
  ASSERT_EQ(OpenOverBuiltGraph(ThreeClipProject()), 0);
  ASSERT_EQ(player->Play(0), 0);
  ASSERT_TRUE(object->paused());
  ASSERT_TRUE(clock.clock().WaitForWaiters(1));
  // Inside the next pass (a paused one: it only reads the position) the
  // client asks the worker to run; the pass goes on to its end and its
  // pause, which the waiting request must cut short.
  std::thread client;
  std::atomic<bool> posted{false};
  std::atomic<HRESULT> answer{-1};
  info->OnNextReading([&] {
    client = std::thread([&] { answer = player->Run(); });
    while (WaitForSingleObject(object->GetRequestHandle(), 0) != WAIT_OBJECT_0) std::this_thread::yield();
    posted = true;
  });
  const uint64_t before = clock.clock().NowMs();
  clock.clock().Advance(10);
  while (!posted) std::this_thread::yield();
  client.join();  // hangs for good should the request be lost
  EXPECT_EQ(answer.load(), 0);
  EXPECT_FALSE(object->paused());
  EXPECT_EQ(clock.clock().NowMs(), before + 10);
  EXPECT_EQ(player->Stop(1), 0);
}

TEST_F(Player, TheWorkerStartsTheNextPrimaryClipWithoutANewPlayList) {
  lumi::ScopedVirtualClock clock;
  ASSERT_EQ(OpenOverBuiltGraph(ThreeClipProject()), 0);
  ASSERT_EQ(player->Play(0), 0);
  ASSERT_EQ(player->Run(), 0);  // the disc runs: its queue starts empty
  Events();
  ClearRequests();
  ASSERT_TRUE(clock.clock().WaitForWaiters(1));
  // A runs on from 00:10:00:00; at tick 300 B's start falls due.
  for (int second = 1; second <= 10; ++second) {
    info->source = TC(0, 10, second, 0);
    clock.clock().Advance(10);
    ASSERT_TRUE(clock.clock().WaitForWaiters(1));
  }
  EXPECT_EQ(object->position(), 300);
  EXPECT_EQ(Events(), (std::vector<std::array<intptr_t, 3>>{{EV_PLM_PRIMARY_CLIP, 1, 0}}));
  EXPECT_TRUE(Requests(36).empty());
  EXPECT_TRUE(Requests(38).empty());
  ASSERT_NE(object->primary_clip_player(), nullptr);
  EXPECT_EQ(object->primary_clip_player()->clip_id(), 1);
  EXPECT_EQ(player->Stop(1), 0);
}

TEST_F(Player, WithRepeatOffAndAnEmptyFirstTrackTheEndRestsAtZero) {
  lumi::ScopedVirtualClock clock;
  const std::string path = WriteProject("end.xml", [](CPLMEngine& model) {
    model.AddTrack(plm_test::Track(PLM_TRACK_BACKGROUND_AUDIO, "Music"));  // empty track 0
    const int32_t m = model.AddTrack(plm_test::Track(PLM_TRACK_MASTER_AUDIOVIDEO, "Main"));
    model.AddClip(m, Primary(TC(0, 0, 0, 0), TC(0, 0, 2, 0), 1, TC(0, 1, 0, 0), TC(0, 1, 2, 0), G(1), "A"), -1);
  });
  ASSERT_EQ(OpenOverBuiltGraph(path), 0);
  int32_t repeat = 0;
  ASSERT_EQ(player->Control(2, &repeat, 4, nullptr, 0, 0), 0);
  ASSERT_EQ(player->Play(0), 0);
  ASSERT_EQ(player->Run(), 0);
  ASSERT_TRUE(clock.clock().WaitForWaiters(1));
  info->source = TC(0, 1, 2, 0);  // 2 s on: the end
  for (int pass = 0; pass < 4 && !object->paused(); ++pass) {
    clock.clock().Advance(10);
    ASSERT_TRUE(clock.clock().WaitForWaiters(1));
  }
  EXPECT_TRUE(object->paused());
  EXPECT_EQ(object->position(), 0);
}

TEST_F(Player, SeeksAndEditsAgainstAPollingWorkerFinish) {
  lumi::ScopedVirtualClock clock;
  ASSERT_EQ(OpenOverBuiltGraph(ThreeClipProject()), 0);
  const PLMTrackInfo track = plm_test::Track(PLM_TRACK_BACKGROUND_AUDIO, "Music");
  int32_t music = -1;
  ASSERT_EQ(player->AddTrack(&track, &music), 0);
  ASSERT_EQ(player->Play(0), 0);
  ASSERT_EQ(player->Run(), 0);
  std::atomic<bool> done{false};
  std::thread ticker([&] {
    while (!done) clock.clock().Advance(5);
  });
  for (int i = 0; i < 50; ++i) {
    info->source = TC(0, 10, i % 20, 0);
    ASSERT_EQ(player->Seek(TC(0, 0, i % 25, 0)), 0);
    PLMClipParams params =
        CPLMClipInfo::ToParams(plm_test::Clip(PLM_CLIP_BACKGROUND_AUDIO, TC(0, 0, 1, 0), TC(0, 0, 4, 0)));
    int64_t id = -1;
    ASSERT_EQ(player->InsertClip(music, &params, &id), 0);
    EXPECT_EQ(player->RemoveClip(music, id), 0);
    if (i % 10 == 0) {
      EXPECT_EQ(player->Pause(), 0);
      EXPECT_EQ(player->Run(), 0);
    }
  }
  EXPECT_EQ(player->Stop(1), 0);
  done = true;
  ticker.join();
}

// ---- Clip players ----

TEST_F(Player, SubstituteAudioStartsAtItsVolumeThroughTheMixer) {
  PLMClipPlayerParams p;
  p.type = 3;
  p.clip_id = 4;
  p.source_path = U(lumi::test::MediaFixture("mp2"));
  p.stop = TC(0, 0, 10, 0);
  p.volume = 128 / 255.0;
  CPLMClipPlayer clip(engine, p);
  const PLMTimecode start = TC(0, 0, 0, 0);
  const double gain = p.volume;
  EXPECT_TRUE(clip.Run(&start, &gain));
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_NEAR(starts[0].first, 0.49804, 1e-5);
  EXPECT_NEAR(starts[0].second, 0.50196, 1e-5);
  const auto events = Events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0], (std::array<intptr_t, 3>{EV_PLM_CLIP_MEDIA, 4, 0}));

  // A missing file is reported and never opened.
  p.source_path = U(folder + "/none.wav");
  CPLMClipPlayer missing(engine, p);
  EXPECT_TRUE(missing.Run(&start, &gain));
  EXPECT_EQ(Events()[0], (std::array<intptr_t, 3>{EV_PLM_CLIP_MEDIA, 4, 1}));
  EXPECT_EQ(starts.size(), 1u);
}

TEST_F(Player, ASubstituteClipAtTheStartWaitsOnlyUntilItsStart) {
  CPLMClipInfo voice = plm_test::Clip(PLM_CLIP_SUBSTITUTE_AUDIO, TC(0, 0, 1, 0), TC(0, 0, 5, 0), "voice");
  lumi::CopyToField(voice.substitute_audio.src, kPLMPathChars, U(lumi::test::MediaFixture("mp2")));
  voice.substitute_audio.delay_start = 2000;
  voice.substitute_audio.volume = 1.0;
  const std::string path = ProjectWithOneClipOverA("voice.xml", PLM_TRACK_SUBSTITUTE_AUDIO, voice);
  ASSERT_EQ(OpenOverBuiltGraph(path), 0);
  ASSERT_EQ(start_delays.size(), 1u);
  EXPECT_EQ(start_delays[0], 1000);  // DELAYSTART 2000 ms, START 1 s into the timeline
}

TEST_F(Player, TheFadeEnvelopeIsCappedAndDrivesTheMixerLevels) {
  PLMClipPlayerParams p;
  p.type = 3;
  p.stop = TC(0, 1, 0, 0);  // 60 s
  p.fade_in = 1;
  p.fade_out = 1;
  CPLMClipPlayer clip(engine, p);
  // 20 % of 60 s is 12 s, above the 5 s cap: the ratio is 5 / 60.
  const auto& e = clip.envelope();
  ASSERT_EQ(e.size(), 4u);
  const float positions[4] = {0.0f, 5.0f / 60, 55.0f / 60, 1.0f};
  const float gains[4] = {0, 1, 1, 0};
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(e[i].position, positions[i], 1e-4);
    EXPECT_EQ(e[i].gain, gains[i]);
  }
  clip.ApplyEnvelope(75);  // 2.5 s: halfway up the fade-in
  ASSERT_EQ(levels.size(), 1u);
  EXPECT_NEAR(levels[0].first, 0.5, 1e-4);
  EXPECT_NEAR(levels[0].second, 0.5, 1e-4);
  main_level = 0.5;
  clip.ApplyEnvelope(900);  // 30 s: full level
  ASSERT_EQ(levels.size(), 2u);
  EXPECT_NEAR(levels[1].first, 0.0, 1e-6);
  EXPECT_NEAR(levels[1].second, 1.0, 1e-6);
  main_level = 0.0;
  clip.ApplyEnvelope(901);  // no change of a whole percent: nothing written
  EXPECT_EQ(levels.size(), 2u);
}

TEST_F(Player, AFadeCapOfZeroTurnsFadesOff) {
  RegWriteDword(HKEY_CURRENT_USER, GetSettingsRegistryRoot().c_str(), "DX_AudioFadingUpperBound", 0);
  PLMClipPlayerParams p;
  p.type = 3;
  p.source_path = U(lumi::test::MediaFixture("mp2"));
  p.stop = TC(0, 1, 0, 0);
  p.fade_in = 1;
  p.fade_out = 1;
  CPLMClipPlayer clip(engine, p);
  EXPECT_TRUE(clip.envelope().empty());
  const PLMTimecode start = 0;
  const double gain = 0.8;
  EXPECT_TRUE(clip.Run(&start, &gain));
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_NEAR(starts[0].second, 0.8, 1e-9);  // not lowered to 0 for a fade
  clip.ApplyEnvelope(75);
  EXPECT_TRUE(levels.empty());
  RegWriteDword(HKEY_CURRENT_USER, GetSettingsRegistryRoot().c_str(), "DX_AudioFadingUpperBound", 5);
}

TEST_F(Player, BackgroundGainBecomesTheOwnGraphsVolume) {
  PLMClipPlayerParams p;
  p.type = 4;
  p.source_path = U(lumi::test::MediaFixture("mp2"));
  p.stop = TC(0, 0, 2, 0);
  CPLMClipPlayer clip(engine, p);
  ASSERT_TRUE(clip.HasGraph());
  lumi::ComPtr<IBasicAudio> audio;
  ASSERT_EQ(clip.graph()->QueryInterface(IID_IBasicAudio, audio.OutVoid()), S_OK);
  const std::pair<double, LONG> cases[] = {{0.0, -10000}, {0.1, -1000}, {1.0, 0}};
  for (const auto& [gain, volume] : cases) {
    const PLMTimecode start = 0;
    EXPECT_TRUE(clip.Run(&start, &gain));
    LONG actual = 1;
    audio->get_Volume(&actual);
    EXPECT_EQ(actual, volume) << gain;
  }
  EXPECT_EQ(clip.GetState(), 2);
  EXPECT_TRUE(clip.Stop());
  EXPECT_EQ(clip.GetState(), 0);
}

TEST_F(Player, PauseLeavesBackgroundAudioPlayingAndStopEndsIt) {
  CPLMClipInfo music_clip = plm_test::Clip(PLM_CLIP_BACKGROUND_AUDIO, TC(0, 0, 0, 0), TC(0, 0, 10, 0), "music");
  lumi::CopyToField(music_clip.background_audio.src, kPLMPathChars, U(lumi::test::MediaFixture("mp2")));
  music_clip.background_audio.volume = 1.0;
  const std::string path = ProjectWithOneClipOverA("music.xml", PLM_TRACK_BACKGROUND_AUDIO, music_clip);
  ASSERT_EQ(OpenOverBuiltGraph(path), 0);
  CPLMClipPlayer* music = nullptr;
  for (CPLMClipPlayer* p : object->active_clip_players())
    if (p->type() == PLM_CLIP_BACKGROUND_AUDIO) music = p;
  ASSERT_NE(music, nullptr);
  ASSERT_TRUE(music->HasGraph());
  EXPECT_EQ(music->GetState(), 2);
  ASSERT_EQ(player->Play(0), 0);
  ASSERT_EQ(player->Run(), 0);
  ASSERT_EQ(player->Pause(), 0);
  EXPECT_EQ(music->GetState(), 2);  // its own graph goes on
  ASSERT_EQ(player->Stop(0), 0);
  EXPECT_EQ(music->GetState(), 0);  // stopped, not left playing out of every list
  EXPECT_TRUE(object->active_clip_players().empty());
}

TEST_F(Player, AStreamSelectionReachesEveryMasterClip) {
  ASSERT_EQ(OpenOverBuiltGraph(ThreeClipProject()), 0);
  PLMStreamSelection angle = {};
  angle.kind = 3;
  angle.angle = 2;
  ASSERT_EQ(player->Control(4, &angle, sizeof angle, nullptr, 0, 0), 0);
  for (int64_t id = 0; id < 3; ++id) {
    CPLMClipInfo clip;
    ASSERT_TRUE(object->timeline().GetClip(0, id, &clip));
    EXPECT_EQ(clip.angle, 2);
    EXPECT_EQ(clip.audio_lcid, 0);
  }
  // A short block: the rest reads as zero, an audio language of 0 is refused.
  PLMStreamSelection audio = {};
  audio.kind = 2;
  EXPECT_EQ(player->Control(4, &audio, 8, nullptr, 0, 0), E_FAIL);
}

// The DVD pair's control adapter hands the audio choice to the navigator.
struct NavigatorAudioControl : CNullMediaControl {
  using CNullMediaControl::CNullMediaControl;
  HRESULT SelectAudioStream(ULONG stream, DWORD flags, IDvdCmd** cmd) override {
    return engine()->dvdControl->SelectAudioStream(stream, flags, cmd);
  }
};

TEST_F(Player, AClipStartPicksItsStreamsByLanguage) {
  auto* disc = new navtest::FakeNavigator;  // the test's reference
  disc->AddRef();
  engine->dvdInfo = disc;
  disc->AddRef();
  engine->dvdControl = disc;
  engine->mediaControl = std::make_unique<NavigatorAudioControl>(engine);
  // Four streams of each kind.
  disc->subpictureLanguages = {0x0409, 0x0407, 0x040C, 0x0411};
  disc->audioLanguages = {0x0411, 0x0407, 0x0409, 0x040C};
  info->subpicture_streams = 4;
  info->audio_streams = 4;
  const auto extension = [](int32_t e) { return static_cast<DVD_SUBPICTURE_LANG_EXT>(e); };
  const auto audio_extension = [](int32_t e) { return static_cast<DVD_AUDIO_LANG_EXT>(e); };
  const struct {
    const char* name;
    int32_t sp_stream, sp_lcid, audio_stream, audio_lcid, angle;
    LCID default_sp;
    int32_t default_sp_extension;
    LCID default_audio;
    int32_t default_audio_extension;
    std::vector<std::string> selected;  // flags 5: flush and block
  } cases[] = {
      // Audio stream 1 speaks German, stream 2 English; no subpicture
      // language: the subpicture is not touched.
      {"english audio", 0, 0, 1, 0x0409, 0, 0, 0, 0, 0, {"SelectAudioStream 2 5"}},
      // The clip's own stream speaks the language.
      {"own subpicture", 1, 0x0407, 0, 0, 0, 0, 0, 0, 0, {"SelectSubpictureStream 1 5", "SetSubpictureState 1 5"}},
      // Stream 0 speaks English, Japanese is stream 3.
      {"japanese subpicture", 0, 0x0411, 0, 0, 0, 0, 0, 0, 0,
       {"SelectSubpictureStream 3 5", "SetSubpictureState 1 5"}},
      // No stream speaks Portuguese: the disc's default subpicture language
      // (French, with an extension) is stream 2; the default audio language
      // has no extension and does not count: audio stream 0.
      {"defaults", 0, 0x0416, 1, 0x0416, 0, 0x040C, 1, 0x0407, 0,
       {"SelectSubpictureStream 2 5", "SetSubpictureState 1 5", "SelectAudioStream 0 5"}},
      // A subpicture stream that cannot tell its language leaves the
      // subpicture alone; the default audio language (German) is stream 1;
      // the angle follows.
      {"unknown stream", 7, 0x0409, 0, 0x0416, 2, 0, 0, 0x0407, 1, {"SelectAudioStream 1 5", "SelectAngle 2 5"}},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string path = WriteProject("streams" + std::to_string(n++) + ".xml", [&](CPLMEngine& model) {
      const int32_t m = model.AddTrack(plm_test::Track(PLM_TRACK_MASTER_AUDIOVIDEO, "Main"));
      CPLMClipInfo clip = Primary(TC(0, 0, 0, 0), TC(0, 0, 10, 0), 1, TC(0, 1, 0, 0), TC(0, 1, 10, 0), G(1), "A");
      clip.sp_stream = c.sp_stream;
      clip.sp_lcid = c.sp_lcid;
      clip.sp_enable = 1;
      clip.audio_stream = c.audio_stream;
      clip.audio_lcid = c.audio_lcid;
      clip.angle = c.angle;
      model.AddClip(m, clip, -1);
    });
    disc->defaultSubpictureLanguage = c.default_sp;
    disc->defaultSubpictureExtension = extension(c.default_sp_extension);
    disc->defaultAudioLanguage = c.default_audio;
    disc->defaultAudioExtension = audio_extension(c.default_audio_extension);
    disc->log.clear();
    ASSERT_EQ(OpenOverBuiltGraph(path), 0) << c.name;  // the first pump starts the clip
    ASSERT_NE(object->primary_clip_player(), nullptr) << c.name;
    std::vector<std::string> selected;
    for (const std::string& line : disc->log)
      if (line.rfind("Select", 0) == 0 || line.rfind("SetSubpictureState", 0) == 0) selected.push_back(line);
    EXPECT_EQ(selected, c.selected) << c.name;
  }
  disc->Release();
}

// ---- Overlays ----

TEST_F(Player, TheOverlayGoesToTheRendererAndComesOffAtStop) {
  for (const CLSID& clsid : {CLSID_VideoMixingRenderer9, CLSID_EnhancedVideoRenderer}) {
    const lumi::ComPtr<IBaseFilter> renderer = AddRenderer(graph.Get(), clsid);
    ASSERT_TRUE(renderer);
    ASSERT_EQ(object->CreateOverlaySurface(), S_OK);
    object->ComposeOverlays();
    if (clsid == CLSID_VideoMixingRenderer9) {
      lumi::ComPtr<IVMRMixerBitmap9> bitmap;
      ASSERT_EQ(renderer->QueryInterface(IID_IVMRMixerBitmap9, bitmap.OutVoid()), S_OK);
      VMR9AlphaBitmap shown{};
      ASSERT_EQ(bitmap->GetAlphaBitmapParameters(&shown), S_OK);
      EXPECT_EQ(shown.dwFlags, 4u);
      EXPECT_EQ(shown.rDest.left, 0.0f);
      EXPECT_EQ(shown.rDest.right, 1.0f);
      EXPECT_EQ(shown.rDest.bottom, 1.0f);
      EXPECT_EQ(shown.fAlpha, 1.0f);
      EXPECT_EQ(object->PresentOverlay(renderer.Get(), nullptr), S_OK);
      ASSERT_EQ(bitmap->GetAlphaBitmapParameters(&shown), S_OK);
      EXPECT_EQ(shown.dwFlags, 1u);
    } else {
      lumi::ComPtr<IMFGetService> service;
      ASSERT_EQ(renderer->QueryInterface(IID_IMFGetService, service.OutVoid()), S_OK);
      lumi::ComPtr<IMFVideoMixerBitmap> bitmap;
      ASSERT_EQ(service->GetService(MR_VIDEO_MIXER_SERVICE, IID_IMFVideoMixerBitmap, bitmap.OutVoid()), S_OK);
      MFVideoAlphaBitmapParams shown{};
      ASSERT_EQ(bitmap->GetAlphaBitmapParameters(&shown), S_OK);
      EXPECT_EQ(shown.dwFlags, 9u);
      EXPECT_EQ(shown.nrcDest.right, 1.0f);
      EXPECT_EQ(shown.nrcDest.bottom, 1.0f);
      EXPECT_EQ(object->PresentOverlay(renderer.Get(), nullptr), S_OK);
      EXPECT_NE(bitmap->GetAlphaBitmapParameters(&shown), S_OK);  // cleared
    }
    graph->RemoveFilter(renderer.Get());
  }
}

constexpr const char16_t* kTextScript =
    u"<TemplateScript><Item type=\"1\" start=\"0\" end=\"1\" option=\"0\"><Text>Hello</Text></Item>"
    u"</TemplateScript>";

TEST_F(Player, ALiveTemplateClipIsDrawnAndSavedWithItsHostsScript) {
  CPLMClipInfo title = plm_test::Clip(PLM_CLIP_ZUR_TEMPLATE, TC(0, 0, 0, 0), TC(0, 0, 10, 0), "title");
  title.script = kTextScript;
  const std::string path = ProjectWithOneClipOverA("titles.xml", PLM_TRACK_ZUR_TEMPLATE, title);
  const lumi::ComPtr<IBaseFilter> renderer = AddRenderer(graph.Get(), CLSID_VideoMixingRenderer9);
  ASSERT_TRUE(renderer);
  info->aspect_x = 0;
  ASSERT_EQ(OpenOverBuiltGraph(path), 0);
  const auto live = object->live_template_clips();
  ASSERT_EQ(live.size(), 1u);
  ASSERT_NE(live[0]->Host(), nullptr);
  ASSERT_EQ(object->CreateOverlaySurface(), S_OK);
  object->ComposeOverlays();
  lumi::ComPtr<IVMRMixerBitmap9> bitmap;
  ASSERT_EQ(renderer->QueryInterface(IID_IVMRMixerBitmap9, bitmap.OutVoid()), S_OK);
  VMR9AlphaBitmap shown{};
  ASSERT_EQ(bitmap->GetAlphaBitmapParameters(&shown), S_OK);
  EXPECT_EQ(shown.dwFlags, 4u);
  EXPECT_NE(shown.pDDS, nullptr);

  // The disc told an aspect term of 0: the canvas takes 16:9.
  PLMCanvas canvas = {};
  live[0]->Host()->GetCanvas(&canvas);
  EXPECT_EQ(canvas.values[3], 16);
  EXPECT_EQ(canvas.values[4], 9);

  // The host's text is what the save writes.
  int32_t length = 0;
  live[0]->Host()->GetScript(nullptr, &length, 0);
  std::u16string script(static_cast<size_t>(length), u'\0');
  live[0]->Host()->GetScript(script.data(), &length, 0);
  script.resize(std::char_traits<char16_t>::length(script.c_str()));
  ASSERT_EQ(player->SaveProject(U(folder + "/titles-saved.xml").c_str()), 0);
  CPLMClipInfo saved;
  ASSERT_TRUE(object->timeline().GetClipAt(1, 0, &saved));
  EXPECT_EQ(saved.script, script);
  EXPECT_NE(script.find(u"Hello"), std::u16string::npos);

  // A second project's overlay clip gets a template clip of its own: the
  // first project's are gone, its record names the new host.
  ASSERT_EQ(OpenOverBuiltGraph(path), 0);
  const auto prepared = object->prepared_template_clips();
  ASSERT_EQ(prepared.size(), 1u);
  CPLMClipInfo record;
  ASSERT_TRUE(object->timeline().GetClipAt(1, 0, &record));
  EXPECT_EQ(record.template_host, prepared[0]->Host());
  int32_t handles[8] = {};
  int32_t count = 8;
  ASSERT_EQ(player->SelectTemplateClip(1, record.clip_id), 0);
  ASSERT_EQ(player->GetOverlays(handles, &count), 0);
  ASSERT_EQ(count, 1);
  int64_t owner = -1;
  EXPECT_TRUE(object->overlays().FindHandleClip(handles[0], &owner));
  EXPECT_EQ(owner, record.clip_id);
  graph->RemoveFilter(renderer.Get());
}

// Each overlay slot reaches its overlay manager operation: the player's own
// manager is pointed at a recording template host holding a text (T) and a
// picture-in-picture (P) overlay, the title and picture-in-picture library
// doubles log to a file, and the rows run in order, each on what the rows
// before it left. A row names the calls its operation makes on the host or
// a library (in the logs) and checks what the manager answered or changed.
TEST_F(Player, EveryOverlaySlotReachesItsManagerOperation) {
  const std::string double_log = folder + "/doubles.log";
  setenv("PLM_DOUBLE_LOG", double_log.c_str(), 1);
  setenv("LD_LIBRARY_PATH", lumi::test::TestLibDir().c_str(), 1);
  unsetenv("PLM_DOUBLE_MODE");
  const PLMTemplateLibrary library = plm_test::FakeTemplateLibrary();
  CPLMOverlayManager& manager = object->overlays();
  CPLMTemplateClip clip(&library, &manager, PLM_CLIP_ZUR_TEMPLATE, 1, 7, 0, TC(0, 0, 10, 0), TC(0, 0, 20, 0),
                        u"T:hello|a.png", 3, 2);
  auto* host = static_cast<plm_test::FakeTemplateHost*>(clip.Host());
  ASSERT_NE(host, nullptr);
  ASSERT_EQ(clip.Entries()->size(), 2u);
  const int32_t T = (*clip.Entries())[0].handle;
  const int32_t P = (*clip.Entries())[1].handle;
  ASSERT_EQ(manager.SetHost(host, clip.Entries()), S_OK);
  host->ranges[1] = {0.25f, 0.75f};  // P's item sits at index 1
  int32_t Q = 0;                     // a picture overlay the first row adds

  int32_t n = 0, a = 0, b = 0;
  int32_t handles[8] = {};
  POINT p[4] = {};
  char16_t text[300] = {};
  PLMAttribute1 attribute1 = {};
  PLMAttribute2 attribute2 = {};
  PLMPictureInfo picture_info = {};
  PLMPictureAttribute picture_attribute = {};
  PLMFontRecord font = {};
  PLMTextAttribute1 text_attribute1 = {};
  PLMTextAttribute2 text_attribute2 = {};
  PLMKeyframe frame = {};
  PLMTextKeyframe text_frame = {};
  const PLMTitleStyle style = {{1, 2, 3, 4, 5, 6, 7, 8}};
  uint32_t target = 0;
  auto text_of = [&] { return host->Text(0)->text; };
  auto no_time_range_set = [&] { return host->Calls("SetItemTimeRange 1") == 0; };

  struct Row {
    int slot;
    std::function<HRESULT()> call;
    HRESULT answer;
    std::vector<std::string> logged;  // host calls, or "lib: " lines of the doubles' log
    std::function<bool()> effect;
  };
  const std::vector<Row> rows = {
      {46, [&] { return player->AddOverlay(PLM_OVERLAY_PICTURE, 0, &Q); }, S_OK, {"AddItem 2", "SetSettingPair"},
       [&] { return Q == P + 1 && manager.FindOverlay(Q) == 2; }},
      {48, [&] { n = 8; return player->GetOverlays(handles, &n); }, S_OK, {},
       [&] { return n == 3 && handles[0] == T && handles[1] == P && handles[2] == Q; }},
      // Only T (kind 1) lies under (10, 10): P shares the mask's bit but has
      // no size yet, Q's kind does not share it.
      {55, [&] { n = 0, a = 0; return player->HitTestOverlays(10, 10, 1, handles, &n, &a); }, S_OK, {"GetCorners"},
       [&] { return n == 1 && handles[0] == T && a == T; }},
      {55, [&] { return player->HitTestOverlays(500, 400, 1, handles, &n, &a); }, S_FALSE, {}, nullptr},
      {57, [&] { return player->SetOverlayPosition(P, 72, 48); }, S_OK, {"GetPlacement", "SetPlacement"},
       [&] { return host->Picture(1)->placement.centre_x == 0.1f && host->Picture(1)->placement.centre_y == 0.1f; }},
      {58, [&] { return player->GetOverlayPosition(P, &a, &b); }, S_OK, {"GetPlacement"},
       [&] { return a == 72 && b == 48; }},
      {59, [&] { return player->SetOverlayCorners(Q, 0, 0, 72, 0, 72, 48, 0, 48); }, S_OK,
       {"SetSettingPair", "SetCorners"},
       [&] { return host->Picture(2)->setting.first == 1 && host->Picture(2)->corners.values[9] == 36 / 720.0f; }},
      {60, [&] { return player->GetOverlayCorners(Q, &p[0], &p[1], &p[2], &p[3]); }, S_OK, {"GetCorners"},
       [&] { return p[0].x == 0 && p[0].y == 0 && p[2].x == 72 && p[2].y == 48; }},
      {61, [&] { return player->SetOverlayRotation(P, 30); }, S_OK, {"SetPlacement"},
       [&] { return host->Picture(1)->placement.rotation == 30.0f; }},
      {62, [&] { return player->GetOverlayRotation(P, &a); }, S_OK, {"GetPlacement"}, [&] { return a == 30; }},
      // The selection (track 0, clip 0) names no clip of the empty model.
      {63, [&] { return player->SetOverlayTimeRange(P, 0.0f, 1.0f); }, E_FAIL, {}, no_time_range_set},
      {64, [&] {
         float s = 0, e = 0;
         const HRESULT hr = player->GetOverlayTimeRange(P, &s, &e);
         a = s == 0.25f && e == 0.75f;
         return hr;
       },
       S_OK, {}, [&] { return a == 1; }},
      {65, [&] { return player->GetOverlayBounds(T, &p[0], &p[1], &p[2], &p[3]); }, S_OK, {"GetCorners"},
       [&] { return p[0].x == 0 && p[1].x == 100 && p[2].x == 100 && p[2].y == 50 && p[3].y == 50; }},
      {66, [&] { return player->GetOverlaySize(T, &a, &b); }, S_OK, {"GetBox"}, [&] { return a == 100 && b == 50; }},
      {67, [&] { return player->GetOverlayOrder(Q, &a); }, S_OK, {}, [&] { return a == 2; }},
      {68, [&] { return player->BringOverlayForward(T); }, S_OK, {"SwapItems 0 1"},
       [&] { return (*clip.Entries())[0].z_order == 1 && (*clip.Entries())[1].z_order == 0; }},
      {69, [&] { return player->SendOverlayBackward(T); }, S_OK, {"SwapItems 1 0"},
       [&] { return (*clip.Entries())[0].z_order == 0 && (*clip.Entries())[1].z_order == 1; }},
      {70, [&] { return player->GetOverlayType(Q, &a); }, S_OK, {}, [&] { return a == PLM_OVERLAY_PICTURE; }},
      {71, [&] { return player->SetOverlayAttribute1(P, &attribute1); }, S_OK, {"SetAttribute1"}, nullptr},
      {72, [&] { return player->GetOverlayAttribute1(P, &attribute1); }, S_OK, {"GetAttribute1"}, nullptr},
      {73, [&] { return player->SetOverlayAttribute2(P, &attribute2); }, S_OK, {"SetAttribute2"}, nullptr},
      {74, [&] { return player->GetOverlayAttribute2(P, &attribute2); }, S_OK, {"GetAttribute2"}, nullptr},
      {75, [&] { return player->GetOverlayPicture(P, text); }, S_OK, {"GetPicture"},
       [&] { return std::u16string(text) == u"a.png"; }},
      {76, [&] { return player->SetOverlayPicture(P, u"b.png"); }, S_OK, {"SetPicture"},
       [&] { return host->Picture(1)->file() == u"b.png"; }},
      {77, [&] { return player->SetPictureOption(P, 5); }, S_OK, {"SetOption 5", "SetPicture"}, nullptr},
      // Centre (360, 240) and 72 x 48 pixels on the 3:2 canvas: (0.5, 0.5)
      // and 0.1 x 0.1 of it.
      {80, [&] {
         frame = {};
         frame.key = 7, frame.centre_x = 360, frame.centre_y = 240, frame.width = 72, frame.height = 48;
         return player->SetPiPKeyframes(P, &frame, 1);
       },
       S_OK, {"ClearKeyframes", "AddKeyframe 7"},
       [&] {
         const auto& k = host->Picture(1)->keyframes;
         return k.size() == 1 && k[0].second.centre_x == 0.5f && k[0].second.height == 0.1f;
       }},
      {81, [&] { frame = {}; return player->GetPiPKeyframes(P, &frame, &n); }, S_OK, {},
       [&] { return n == 1 && frame.key == 7 && frame.centre_y == 240 && frame.width == 72 && frame.height == 48; }},
      // The double's source "0" opens with no key frames: cleared, S_FALSE.
      {78, [&] { return player->LoadPiPSource(P, u"0"); }, S_FALSE, {"ClearKeyframes", "lib: 40 Open 0"},
       [&] { return host->Picture(1)->keyframes.empty(); }},
      {79, [&] { return player->ClearPiPKeyframes(P); }, S_OK, {"ClearKeyframes"}, nullptr},
      {82, [&] { return player->SetOverlaySize(Q, 72, 48); }, S_OK, {"SetPlacement"},
       [&] { return host->Picture(2)->placement.width == 0.1f && host->Picture(2)->placement.height == 0.1f; }},
      {83, [&] { return player->SetPictureInfo(P, &picture_info); }, S_OK, {"SetPictureInfo"}, nullptr},
      {84, [&] { return player->GetPictureInfo(P, &picture_info); }, S_OK, {"GetPictureInfo"}, nullptr},
      {85, [&] { return player->SetPictureAttribute(P, &picture_attribute); }, S_OK, {"SetPictureAttribute"}, nullptr},
      {86, [&] { return player->GetPictureAttribute(P, &picture_attribute); }, S_OK, {"GetPictureAttribute"}, nullptr},
      {87, [&] { return player->SetTextOption(T, 4); }, S_OK, {"SetOption 4"}, nullptr},
      // Column -1 is past the line: the end.
      {88, [&] { return player->InsertText(T, 0, -1, u"!"); }, S_OK, {"InsertText 5"},
       [&] { return text_of() == u"hello!"; }},
      {89, [&] { return player->DeleteText(T, 0, 0, 1); }, S_OK, {"DeleteText 0 1"},
       [&] { return text_of() == u"ello!"; }},
      {90, [&] { return player->InsertTextLine(T, -1); }, S_OK, {"InsertText 5"},
       [&] { return text_of() == u"ello!\r\n"; }},
      {92, [&] { return player->GetTextLineCount(T, &n); }, S_OK, {}, [&] { return n == 2; }},
      {93, [&] { return player->GetTextLine(T, 0, text, &n); }, S_OK, {},
       [&] { return n == 5 && std::u16string(text) == u"ello!"; }},
      {91, [&] { return player->DeleteTextLine(T, -1); }, S_OK, {"DeleteText 5 2"},
       [&] { return text_of() == u"ello!"; }},
      // 10 x 20 pixel cells from the box's corner (0, 0).
      {94, [&] { return player->GetTextPositionAt(T, 25, 5, &a, &b); }, S_OK, {}, [&] { return a == 0 && b == 2; }},
      {95, [&] { return player->GetTextCharRect(T, 0, 1, &p[0], &p[1], &p[2], &p[3]); }, S_OK, {},
       [&] { return p[0].x == 10 && p[0].y == 0 && p[2].x == 20 && p[2].y == 20; }},
      {96, [&] { return player->SetTextFont(T, &font); }, S_OK, {"SetFont", "ApplyFont 5"}, nullptr},
      {97, [&] { return player->GetTextFont(T, &font); }, S_OK, {"GetFont"}, nullptr},
      {98, [&] { return player->GetTextFaceName(T, &font); }, S_OK, {"GetFaceName"}, nullptr},
      {99, [&] { return player->SetTextAttribute1(T, &text_attribute1); }, S_OK,
       {"SetTextAttribute1", "ApplyTextAttribute1 5"}, nullptr},
      {100, [&] { return player->GetTextAttribute1(T, &text_attribute1); }, S_OK, {"GetTextAttribute1"}, nullptr},
      {101, [&] { return player->SetTextAttribute2(T, &text_attribute2); }, S_OK,
       {"SetTextAttribute2", "ApplyTextAttribute2 5"}, nullptr},
      {102, [&] { return player->GetTextAttribute2(T, &text_attribute2); }, S_OK, {"GetTextAttribute2"}, nullptr},
      {104, [&] {
         text_frame = {};
         text_frame.key = 3, text_frame.value = 9;
         return player->SetTextKeyframes(T, &text_frame, 1);
       },
       S_OK, {"ClearKeyframes", "AddKeyframe 3"}, nullptr},
      {105, [&] { text_frame = {}; return player->GetTextKeyframes(T, &text_frame, &n); }, S_OK, {},
       [&] { return n == 1 && text_frame.key == 3 && text_frame.value == 9; }},
      {103, [&] { return player->ClearTextKeyframes(T); }, S_OK, {"ClearKeyframes"},
       [&] { return host->Text(0)->keyframes.empty(); }},
      {47, [&] { return player->RemoveOverlay(Q); }, S_OK, {"RemoveItem 2"},
       [&] { return manager.FindOverlay(Q) == -1 && !manager.FindHandleClip(Q, nullptr); }},
      // The title double answers a drawing with 0x12 and a drawing by value
      // with 0x34.
      {106, [&] { return player->DrawTitleText3(&target, 1, &style, 160, 120, nullptr, 9, nullptr); }, 0x12,
       {"lib: 48 Draw 9"}, nullptr},
      {107, [&] { return player->DrawTitleText(5); }, 0x34, {"lib: 57 SetDrawMode 1", "lib: 60 DrawValue 5"}, nullptr},
      {45, [&] { return player->LoadTemplateScript(u"T:x"); }, S_OK, {"LoadScript"},
       [&] { return host->Count() == 1 && text_of() == u"x"; }},
      // Neither operation finds clip 99 in the empty model.
      {54, [&] { return player->GetClipOrder(0, 99, &a); }, E_FAIL, {}, nullptr},
      {54, [&] { return player->GetClipOrder(-1, 99, &a); }, E_INVALIDARG, {}, nullptr},
      {44, [&] { return player->SelectTemplateClip(0, 99); }, E_FAIL, {},
       [&] { return manager.SelectedTrack() == -1 && manager.SelectedClipId() == -1 && manager.FindOverlay(T) == -1; }},
  };

  for (const Row& row : rows) {
    SCOPED_TRACE("slot " + std::to_string(row.slot));
    std::remove(double_log.c_str());
    const size_t before = host->calls.size();
    EXPECT_EQ(row.call(), row.answer);
    std::vector<std::string> seen(host->calls.begin() + static_cast<std::ptrdiff_t>(before), host->calls.end());
    std::ifstream lines(double_log);
    for (std::string line; std::getline(lines, line);) seen.push_back("lib: " + line);
    for (const std::string& call : row.logged) {
      EXPECT_NE(std::find(seen.begin(), seen.end(), call), seen.end()) << call;
    }
    if (row.effect) {
      EXPECT_TRUE(row.effect());
    }
  }
  unsetenv("PLM_DOUBLE_LOG");
}

// A template clip whose start is its stop has no length to measure its
// progress by: it is drawn at progress 0. Its one item shows only at
// exactly 0 (a progress of 0/0 would show nothing), so drawn pixels on the
// overlay surface prove it.
TEST_F(Player, ATemplateClipWithoutLengthIsDrawnAtItsStart) {
  CPLMClipInfo title = plm_test::Clip(PLM_CLIP_ZUR_TEMPLATE, TC(0, 0, 0, 0), TC(0, 0, 0, 0), "instant");
  title.script =
      u"<TemplateScript><Item type=\"1\" start=\"0\" end=\"0\" option=\"0\"><Text>Hello</Text></Item>"
      u"</TemplateScript>";
  const std::string path = ProjectWithOneClipOverA("instant.xml", PLM_TRACK_ZUR_TEMPLATE, title);
  const lumi::ComPtr<IBaseFilter> renderer = AddRenderer(graph.Get(), CLSID_VideoMixingRenderer9);
  ASSERT_TRUE(renderer);
  ASSERT_EQ(OpenOverBuiltGraph(path), 0);
  CPLMClipInfo record;
  ASSERT_TRUE(object->timeline().GetClipAt(1, 0, &record));
  ASSERT_EQ(object->ShowOverlayClip(1, record.clip_id), 1);
  ASSERT_EQ(object->live_template_clips().size(), 1u);
  ASSERT_EQ(object->CreateOverlaySurface(), S_OK);

  auto drawn_pixels = [&] {
    object->ComposeOverlays();
    lumi::ComPtr<IVMRMixerBitmap9> bitmap;
    EXPECT_EQ(renderer->QueryInterface(IID_IVMRMixerBitmap9, bitmap.OutVoid()), S_OK);
    VMR9AlphaBitmap shown{};
    if (!bitmap || bitmap->GetAlphaBitmapParameters(&shown) != S_OK || !shown.pDDS) return -1;
    D3DLOCKED_RECT locked{};
    if (FAILED(shown.pDDS->LockRect(&locked, nullptr, 0))) return -1;
    int count = 0;
    for (UINT y = 0; y < CPLMOverlaySurface::kHeight; ++y) {
      const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(locked.pBits) + y * locked.Pitch);
      for (UINT x = 0; x < CPLMOverlaySurface::kWidth; ++x) count += row[x] != 0;
    }
    shown.pDDS->UnlockRect();
    return count;
  };
  EXPECT_GT(drawn_pixels(), 0);
  graph->RemoveFilter(renderer.Get());
}

// A display control counting the repaints asked of it.
class RepaintCounter final : public IMFVideoDisplayControl {
 public:
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (iid != IID_IUnknown && iid != IID_IMFVideoDisplayControl) return E_NOINTERFACE;
    *out = static_cast<IMFVideoDisplayControl*>(this);
    return S_OK;
  }
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  HRESULT RepaintVideo() override {
    ++repaints;
    return S_OK;
  }
  HRESULT GetNativeVideoSize(SIZE*, SIZE*) override { return E_NOTIMPL; }
  HRESULT GetIdealVideoSize(SIZE*, SIZE*) override { return E_NOTIMPL; }
  HRESULT SetVideoPosition(const MFVideoNormalizedRect*, const RECT*) override { return E_NOTIMPL; }
  HRESULT GetVideoPosition(MFVideoNormalizedRect*, RECT*) override { return E_NOTIMPL; }
  HRESULT SetAspectRatioMode(DWORD) override { return E_NOTIMPL; }
  HRESULT GetAspectRatioMode(DWORD*) override { return E_NOTIMPL; }
  HRESULT SetVideoWindow(HWND) override { return E_NOTIMPL; }
  HRESULT GetVideoWindow(HWND*) override { return E_NOTIMPL; }
  HRESULT GetCurrentImage(BITMAPINFOHEADER*, BYTE**, DWORD*, LONGLONG*) override { return E_NOTIMPL; }
  HRESULT SetBorderColor(COLORREF) override { return E_NOTIMPL; }
  HRESULT GetBorderColor(COLORREF*) override { return E_NOTIMPL; }
  HRESULT SetRenderingPrefs(DWORD) override { return E_NOTIMPL; }
  HRESULT GetRenderingPrefs(DWORD*) override { return E_NOTIMPL; }
  HRESULT SetFullscreen(BOOL) override { return E_NOTIMPL; }
  HRESULT GetFullscreen(BOOL*) override { return E_NOTIMPL; }
  int repaints = 0;
};

// An enhanced video renderer whose display control is the counter; every
// other service (the mixer's bitmap, the device manager) and the interface
// that marks it a video renderer are a real renderer's.
class RepaintCountingEvr final : public lumi::DescribedFilter, public IMFGetService {
 public:
  RepaintCountingEvr(IUnknown* outer, IBaseFilter* real_filter, IMFGetService* real, RepaintCounter* display)
      : DescribedFilter(outer, lumi::FilterDescription{CLSID_EnhancedVideoRenderer, u"evr",
                                                       {graphtest::Pin(u"In", PINDIR_INPUT)}}),
        real_filter_(real_filter),
        real_(real),
        display_(display) {}
  DECLARE_IUNKNOWN
  HRESULT GetService(REFGUID service, REFIID iid, void** out) override {
    if (service == MR_VIDEO_RENDER_SERVICE && iid == IID_IMFVideoDisplayControl) {
      *out = static_cast<IMFVideoDisplayControl*>(display_);
      return S_OK;
    }
    return real_->GetService(service, iid, out);
  }

 protected:
  HRESULT QueryExtraInterface(REFIID iid, void** out) override {
    if (iid == IID_IEVRFilterConfig) return real_filter_->QueryInterface(iid, out);
    if (iid != IID_IMFGetService) return DescribedFilter::QueryExtraInterface(iid, out);
    *out = static_cast<IMFGetService*>(this);
    AddRef();
    return S_OK;
  }

 private:
  IBaseFilter* real_filter_;
  IMFGetService* real_;
  RepaintCounter* display_;
};

// Both ways of presenting on the enhanced video renderer (the surface
// shown, the bitmap cleared) ask it to repaint the video, so a paused
// picture shows the change.
TEST_F(Player, PresentingOnTheEnhancedRendererRepaintsTheVideo) {
  lumi::ComPtr<IBaseFilter> evr;
  ASSERT_EQ(CoCreateInstance(CLSID_EnhancedVideoRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                             evr.OutVoid()),
            S_OK);
  lumi::ComPtr<IMFGetService> real;
  ASSERT_EQ(evr->QueryInterface(IID_IMFGetService, real.OutVoid()), S_OK);
  RepaintCounter display;
  lumi::ComPtr<IBaseFilter> renderer;
  lumi::NewComObject<RepaintCountingEvr>(nullptr, IID_IBaseFilter, renderer.OutVoid(), evr.Get(), real.Get(),
                                         &display);
  ASSERT_TRUE(renderer);
  ASSERT_EQ(graph->AddFilter(renderer.Get(), u"Renderer"), S_OK);
  ASSERT_EQ(object->CreateOverlaySurface(), S_OK);
  object->ComposeOverlays();
  EXPECT_EQ(display.repaints, 1);
  lumi::ComPtr<IMFVideoMixerBitmap> bitmap;
  ASSERT_EQ(real->GetService(MR_VIDEO_MIXER_SERVICE, IID_IMFVideoMixerBitmap, bitmap.OutVoid()), S_OK);
  MFVideoAlphaBitmapParams shown{};
  EXPECT_EQ(bitmap->GetAlphaBitmapParameters(&shown), S_OK);
  EXPECT_EQ(object->PresentOverlay(renderer.Get(), nullptr), S_OK);
  EXPECT_EQ(display.repaints, 2);
  EXPECT_NE(bitmap->GetAlphaBitmapParameters(&shown), S_OK);  // cleared
  graph->RemoveFilter(renderer.Get());
}

// ---- Editing and saving ----

TEST_F(Player, APrimaryClipLastsAsLongAsItsSceneAndTheTrackFollows) {
  const std::string path = WriteProject("xy.xml", [](CPLMEngine& model) {
    const int32_t m = model.AddTrack(plm_test::Track(PLM_TRACK_MASTER_AUDIOVIDEO, "Main"));
    model.AddClip(m, Primary(TC(0, 0, 0, 0), TC(0, 0, 5, 0), 1, TC(0, 1, 0, 0), TC(0, 1, 5, 0), G(1), "X"), -1);
    model.AddClip(m, Primary(TC(0, 0, 5, 0), TC(0, 0, 15, 0), 1, TC(0, 2, 0, 0), TC(0, 2, 10, 0), G(1), "Y"), -1);
  });
  ASSERT_EQ(OpenOverBuiltGraph(path), 0);
  PLMClipParams y;
  ASSERT_EQ(player->GetClip(0, 1, &y), 0);
  y.primary.scene_start = TC(0, 10, 0, 0);
  y.primary.scene_stop = TC(0, 10, 30, 0);
  y.stop = TC(0, 0, 6, 0);  // ignored: the scene decides
  ASSERT_EQ(player->ModifyClip(0, 1, &y), 0);
  ASSERT_EQ(player->GetClip(0, 1, &y), 0);
  EXPECT_EQ(y.start, TC(0, 0, 5, 0));
  EXPECT_EQ(y.stop, TC(0, 0, 35, 0));
  PLMTimecode total = 0;
  player->GetTotalTime(&total);
  EXPECT_EQ(total, TC(0, 0, 35, 0));

  // A change of TYPE is refused and changes nothing.
  PLMClipParams changed = y;
  changed.type = PLM_CLIP_BACKGROUND_AUDIO;
  EXPECT_EQ(player->ModifyClip(0, 1, &changed), E_FAIL);
  ASSERT_EQ(player->GetClip(0, 1, &y), 0);
  EXPECT_EQ(y.type, PLM_CLIP_PRIMARY_AUDIOVIDEO);
}

TEST_F(Player, SavingBindsEveryMasterClipToTheDiscInPlay) {
  const std::string path = ThreeClipProject();
  ASSERT_EQ(OpenOverBuiltGraph(path), 0);
  engine->sourcePath = u"D:\\";  // the disc the engine plays: G(1)
  ASSERT_EQ(player->SaveProject(U(folder + "/saved.xml").c_str()), 0);
  for (int64_t id = 0; id < 3; ++id) {
    PLMClipParams clip;
    ASSERT_EQ(player->GetClip(0, id, &clip), 0);
    EXPECT_EQ(clip.primary.disc_guid, G(1)) << id;
  }
  PLMProjectInfo saved;
  ASSERT_EQ(player->ReadProjectInfo(U(folder + "/saved.xml").c_str(), &saved), 0);
  EXPECT_EQ(saved.disc_guid, G(1));
}

TEST_F(Player, AnExportWhoseCopyCannotBeWrittenFails) {
  const std::string path = ThreeClipProject();
  ASSERT_EQ(player->ExportProject(U(path).c_str(), nullptr, 0), 0);
  EXPECT_FALSE(lumi::test::ReadFile(folder + "/abcnew.xml").empty());
  // A folder where the copy goes: it cannot be written.
  const std::string other = WriteProject("blocked.xml", [](CPLMEngine& model) {
    model.AddTrack(plm_test::Track(PLM_TRACK_MASTER_AUDIOVIDEO, "Main"));
  });
  ASSERT_EQ(mkdir((folder + "/blockednew.xml").c_str(), 0700), 0);
  EXPECT_EQ(player->ExportProject(U(other).c_str(), nullptr, 0), E_FAIL);
}

TEST_F(Player, TheLocationsTimeCodeFlagsFollowTheTickBase) {
  const std::pair<int32_t, uint32_t> cases[] = {{25, 1}, {29, 4}, {30, 2}};
  for (const auto& [base, flags] : cases) {
    ASSERT_EQ(object->timeline().SetTickBase(base), 1);
    DVD_PLAYBACK_LOCATION2 location;
    ASSERT_EQ(player->GetCurrentLocation(&location), 0);
    EXPECT_EQ(location.TimeCodeFlags, flags) << base;
    EXPECT_EQ(location.ChapterNum, 1u);
  }
}

TEST_F(Player, SavingBeforeAnyPlayKeepsTheDiscGuids) {
  ASSERT_EQ(OpenOverBuiltGraph(ThreeClipProject()), 0);
  ASSERT_EQ(player->Stop(0), 1);  // no worker: nothing stopped
  ASSERT_EQ(player->ResetProject(), 0);
  const PLMTrackInfo track = plm_test::Track(PLM_TRACK_MASTER_AUDIOVIDEO, "Main");
  int32_t index = 0;
  ASSERT_EQ(player->AddTrack(&track, &index), 0);
  PLMClipParams params =
      CPLMClipInfo::ToParams(Primary(TC(0, 0, 0, 0), TC(0, 0, 5, 0), 1, TC(0, 1, 0, 0), TC(0, 1, 5, 0), G(7), "P"));
  int64_t id = -1;
  ASSERT_EQ(player->InsertClip(index, &params, &id), 0);
  engine->sourcePath = u"D:\\";
  ASSERT_EQ(player->SaveProject(U(folder + "/unplayed.xml").c_str()), 0);
  PLMClipParams clip;
  ASSERT_EQ(player->GetClip(index, id, &clip), 0);
  EXPECT_EQ(clip.primary.disc_guid, G(7));
}

}  // namespace
}  // namespace player_test
