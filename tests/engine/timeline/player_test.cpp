// The timeline player on a real engine: the interface's bad input, the
// open over a drive's disc, the transport and the worker in virtual time,
// clip start and clip players, overlays, editing and saving.
#include <array>
#include <cmath>
#include <sys/stat.h>
#include <thread>

#include "core/dx_settings.h"
#include "core/filter_catalogue.h"
#include "core/registry_helpers.h"
#include "fake_routines.h"
#include "media/renderer_interfaces.h"
#include "media_files.h"
#include "player_fixture.h"
#include "quiet_parts.h"
#include "standins/support/font_cache_leaks.h"
#include "sync/clock.h"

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

// ---- Overlays ----

TEST_F(Player, TheOverlayGoesToTheRendererAndComesOffAtStop) {
  for (const CLSID& clsid : {CLSID_VideoMixingRenderer9, CLSID_EnhancedVideoRenderer}) {
    lumi::ComPtr<IBaseFilter> renderer;
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, renderer.OutVoid()), S_OK);
    ASSERT_EQ(graph->AddFilter(renderer.Get(), u"Renderer"), S_OK);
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
  lumi::ComPtr<IBaseFilter> renderer;
  ASSERT_EQ(
      CoCreateInstance(CLSID_VideoMixingRenderer9, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, renderer.OutVoid()),
      S_OK);
  ASSERT_EQ(graph->AddFilter(renderer.Get(), u"Renderer"), S_OK);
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
