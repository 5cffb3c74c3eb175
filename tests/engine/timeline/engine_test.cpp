/*
 * Drives a CPLMEngine with hand-fed times and compares the calls its sink receives with lists
 * worked out by hand. Clips added to tracks turn into a sorted event list, built by BuildEvents or
 * by the first pump after Halt. ProcessEvents then dispatches what has fallen due, while SeekTo
 * stops, prepares and starts clips to suit the new time. Further tests edit clips in a running
 * schedule and check which events, clips and cursor positions remain. The sink has to be set
 * before the calls of interest, and its record is emptied by each Take.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include "support/test_support.h"
#include "timeline_fixtures.h"

using namespace plm_test;

namespace {

using Calls = std::vector<std::string>;

// Track 0 master: A (id 0) 0-10 s, B (id 1) 10-20 s with its scene at
// 1 min. Track 1 template: title O (id 2) 5-8 s. Track 2 substitute audio:
// S (id 3) 12-15 s, 500 ms start delay, scene at 2 s. 30 ticks a second.
class Schedule : public ::testing::Test {
 protected:
  // Ids are handed out in call order, so moving a line changes the ids the tests spell out. With
  // -1 as the position the adds send nothing to the sink.
  void SetUp() override {
    engine = NewEngine();
    ASSERT_TRUE(engine);
    engine->SetSink(&sink);
    const int32_t m = engine->AddTrack(Track(PLM_TRACK_MASTER_AUDIOVIDEO, "m"));
    const int32_t t = engine->AddTrack(Track(PLM_TRACK_ZUR_TEMPLATE, "t"));
    const int32_t s = engine->AddTrack(Track(PLM_TRACK_SUBSTITUTE_AUDIO, "s"));
    engine->AddClip(m, Clip(PLM_CLIP_PRIMARY_AUDIOVIDEO, TC(0, 0, 0, 0), TC(0, 0, 10, 0)), -1);
    CPLMClipInfo b = Clip(PLM_CLIP_PRIMARY_AUDIOVIDEO, TC(0, 0, 10, 0), TC(0, 0, 20, 0));
    b.primary.scene_start = TC(0, 1, 0, 0);
    engine->AddClip(m, b, -1);
    engine->AddClip(t, Clip(PLM_CLIP_ZUR_TITLE, TC(0, 0, 5, 0), TC(0, 0, 8, 0)), -1);
    CPLMClipInfo voice = Clip(PLM_CLIP_SUBSTITUTE_AUDIO, TC(0, 0, 12, 0), TC(0, 0, 15, 0));
    voice.substitute_audio.delay_start = 500;
    voice.substitute_audio.scene_start = TC(0, 0, 2, 0);
    engine->AddClip(s, voice, -1);
    engine->Halt();  // run state 0: the next pump builds the list
  }

  // Take empties the sink, so the result holds the calls since the last Take, and leftovers of an
  // earlier step would show up in it.
  Calls Pump(int64_t now) {
    engine->ProcessEvents(now);
    return sink.Take();
  }
  Calls Seek(int64_t time, int32_t force) {
    engine->SeekTo(time, force);
    return sink.Take();
  }

  RecordingSink sink;
  std::unique_ptr<CPLMEngine> engine;
};

// An expected event in the column order of the table below, with its time in ticks.
struct E {
  int64_t time;
  int32_t type, order, track;
  int64_t id;
};

TEST_F(Schedule, EventsAreBuiltAndSortedAsWorkedOut) {
  engine->BuildEvents();
  // O starts at 5 x 30 = 150 and is prepared 60 ticks ahead, at 90. S is due at 12 x 30 = 360 but
  // starts 15 ticks (500 ms) early, at 345, to make room for its delay. Equal times sort by type,
  // then order, then id: at 300 A's stop (type 0) comes before B's start (type 4). The end event
  // carries the highest order.
  const std::vector<E> want = {
      {0, 2, 0, 0, 0},   {0, 3, 1, 0, 0},   {0, 3, 1, 0, 1},   {0, 3, 3, 2, 3},   {0, 4, 1, 0, 0},
      {90, 3, 6, 1, 2},  {150, 4, 6, 1, 2}, {240, 0, 6, 1, 2}, {300, 0, 1, 0, 0}, {300, 4, 1, 0, 1},
      {345, 4, 3, 2, 3}, {450, 0, 3, 2, 3}, {600, 0, 1, 0, 1}, {600, 1, INT32_MAX, 0, 0},
  };
  const std::vector<PLMEvent> got = engine->Events();
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].time, want[i].time) << i;
    EXPECT_EQ(got[i].type, want[i].type) << i;
    EXPECT_EQ(got[i].order, want[i].order) << i;
    EXPECT_EQ(got[i].track, want[i].track) << i;
    EXPECT_EQ(got[i].clip_id, want[i].id) << i;
  }
}

TEST_F(Schedule, PumpsDispatchWhatIsDueAtEachTick) {
  // Builds the list and enters the running state, but at -1 not even the timeline's start at 0 is
  // due.
  EXPECT_EQ(Pump(-1), Calls{});
  EXPECT_EQ(engine->RunState(), PLM_RUN_RUNNING);
  EXPECT_EQ(Pump(0), (Calls{"start", "prepare 0:0", "prepare 0:1", "prepare 2:3", "play 0:0"}));
  // One tick short of O's prepare at 90.
  EXPECT_EQ(Pump(89), Calls{});
  // A late pump catches up in list order: O is prepared, started and stopped although its time is
  // over, then A gives way to B at 300.
  EXPECT_EQ(Pump(300), (Calls{"prepare 1:2", "play 1:2", "stop 1:2", "stop 0:0", "play 0:1"}));
  EXPECT_EQ(Pump(1000), (Calls{"play 2:3", "stop 2:3", "stop 0:1", "end"}));
  EXPECT_EQ(engine->RunState(), PLM_RUN_REBUILD);
  EXPECT_EQ(engine->IsEnded(), 0);  // repeating: the next pump starts again
  EXPECT_EQ(Pump(0), (Calls{"start", "prepare 0:0", "prepare 0:1", "prepare 2:3", "play 0:0"}));
  // Only A was started; B and S are merely prepared and do not count as active.
  EXPECT_TRUE(engine->ActiveClips().size() == 1);
}

TEST_F(Schedule, WithoutRepeatTheEndIsFlagged) {
  engine->SetRepeat(0);
  Pump(1000);
  EXPECT_EQ(engine->IsEnded(), 1);
}

// At 350 B is 50 ticks in, so its scene of 1 min moves on by 1 s 20 ticks. S has used 5 of its 15
// delay ticks; the other 10 are 333 ms. At 400 B is 100 ticks in, 3 s 10 ticks, and S is 40 ticks
// past 360, which puts its scene at 2 s + 1 s 10 ticks.
TEST_F(Schedule, SeeksStopStartAndMoveTheCursorAsWorkedOut) {
  Pump(0);
  // Into B, inside S's start delay: A stops, S is stopped and started
  // afresh with the rest of its delay, B starts at its scene + 50 ticks.
  EXPECT_EQ(Seek(350, 0), (Calls{"stop 0:0", "stop 2:3", "prepare 0:1", "play 0:1 @00:01:01:20 +0ms", "prepare 2:3",
                                 "play 2:3 @00:00:00:00 +333ms"}));
  // The index of the first event still ahead: eleven have times up to 350, and the next is S's
  // stop at 450.
  EXPECT_EQ(engine->Cursor(), 11u);
  // B and S already run at this time, so an unforced seek has nothing to change.
  EXPECT_EQ(Seek(400, 0), Calls{});
  // Forced: the master clip and the substitute clip start again, S 40
  // ticks into its scene.
  EXPECT_EQ(Seek(400, 1), (Calls{"prepare 0:1", "play 0:1 @00:01:03:10 +0ms", "prepare 2:3",
                                 "play 2:3 @00:00:03:10 +0ms"}));
  // A negative time is ignored even when forced, and the cursor stays.
  EXPECT_EQ(Seek(-5, 1), Calls{});
  EXPECT_EQ(engine->Cursor(), 11u);
}

TEST_F(Schedule, ForcedSeeksLeaveRunningOverlaysAlone) {
  Pump(0);
  EXPECT_EQ(Seek(100, 0), Calls{"prepare 1:2"});  // within 60 ticks of its start
  // O has been prepared but not played, so it is prepared again and started. A restarts at 200
  // ticks, which is 6 s 20 ticks.
  EXPECT_EQ(Seek(200, 1), (Calls{"prepare 1:2", "play 1:2 @00:00:00:00 +0ms", "prepare 0:0",
                                 "play 0:0 @00:00:06:20 +0ms"}));
  // O runs until 240 and is left alone; A starts again at 210 / 30 = 7 s.
  EXPECT_EQ(Seek(210, 1), (Calls{"prepare 0:0", "play 0:0 @00:00:07:00 +0ms"}));
}

TEST_F(Schedule, ASeekBeyondEveryEventLeavesTheEndForTheNextPump) {
  Pump(0);
  EXPECT_EQ(Seek(5000, 0), Calls{"stop 0:0"});
  // Index 13 is the end event, the last of the 14: the seek stops in front of it instead of
  // dispatching it.
  EXPECT_EQ(engine->Cursor(), 13u);
  EXPECT_EQ(Pump(5000), Calls{"end"});
}

TEST_F(Schedule, RemovingAPrimaryClipTakesItsOwnClipsOnly) {
  // A clip beyond the timeline's end is anchored to nothing and reads
  // {0, 0}, like a clip anchored to A; it must stay.
  const int32_t bg = engine->AddTrack(Track(PLM_TRACK_BACKGROUND_AUDIO, "bg"));
  const int64_t loose = engine->AddClip(bg, Clip(PLM_CLIP_BACKGROUND_AUDIO, TC(0, 0, 30, 0), TC(0, 0, 40, 0)), -1);
  Pump(0);
  const size_t events = engine->Events().size();
  EXPECT_EQ(engine->RemoveClip(0, 0, 100), 1);
  EXPECT_EQ(sink.Take(), (Calls{"release 0:0", "release 1:2"}));  // no seek after a primary clip
  CPLMClipInfo clip;
  EXPECT_EQ(engine->GetClip(1, 2, &clip), 0);
  EXPECT_EQ(engine->GetClip(2, 3, &clip), 1);
  EXPECT_EQ(engine->GetClip(bg, loose, &clip), 1);
  // A and O each had a prepare, a start and a stop: 2 x 3 = 6. S lies within B and keeps its
  // events.
  EXPECT_EQ(engine->Events().size(), events - 6);
}

TEST_F(Schedule, ShorteningAPrimaryClipDropsClipsPastItsEndWithoutRescheduling) {
  Pump(0);
  const std::vector<PLMEvent> before = engine->Events();
  CPLMClipInfo b;
  ASSERT_EQ(engine->GetClip(0, 1, &b), 1);
  // Tick 330, which is before S begins at 345, so S falls past the new end of B.
  b.stop = TC(0, 0, 11, 0);
  ASSERT_EQ(engine->UpdateClip(0, 1, b, 100), 1);
  EXPECT_EQ(sink.Take(), Calls{"release 2:3"});
  CPLMClipInfo clip;
  EXPECT_EQ(engine->GetClip(2, 3, &clip), 0);
  // The list keeps its length although S is gone, so the update did not rebuild it.
  EXPECT_EQ(engine->Events().size(), before.size());
  // A clip of another type cannot take a record of a different type.
  CPLMClipInfo wrong = Clip(PLM_CLIP_BACKGROUND_AUDIO, 0, 0);
  EXPECT_EQ(engine->UpdateClip(0, 1, wrong, 0), 0);
}

TEST_F(Schedule, AddingAnOverlayReschedulesAtThePosition) {
  Pump(0);
  const int64_t id = engine->AddClip(1, Clip(PLM_CLIP_ZUR_PICTURE, TC(0, 0, 1, 0), TC(0, 0, 4, 0)), 60);
  EXPECT_EQ(id, 4);
  EXPECT_EQ(sink.Take(), (Calls{"prepare 1:4", "play 1:4 @00:00:00:00 +0ms"}));
  // The picture's prepare, 60 ticks ahead of tick 30, is held at 0 and becomes the sixth event
  // there.
  EXPECT_EQ(engine->Cursor(), 7u);  // six events at 0, the new start at 30, then O's prepare at 90
}

TEST(ScheduleEdges, AnEmptyProjectEndsBeforeItStarts) {
  const std::string log = lumi::test::MakeTempDir("dbg") + "/out.txt";
  // Sends the debug output to a file of this test's own; it is unset again below so later tests do
  // not write there.
  setenv("LUMIDISC_DEBUG_OUTPUT", log.c_str(), 1);
  auto engine = NewEngine();
  RecordingSink sink;
  engine->SetSink(&sink);
  engine->Reset();
  engine->ProcessEvents(0);
  unsetenv("LUMIDISC_DEBUG_OUTPUT");
  // Both events fall on tick 0, and the end's type 1 sorts before the start's type 2. The start
  // thus follows the end, which brings the message checked below.
  EXPECT_EQ(sink.Take(), (Calls{"end", "start"}));
  EXPECT_EQ(lumi::test::ReadFile(log),
            "[Playvex] DigestPLM: There shouldn't be any event after \"StopTimeLine\".\n");
}

TEST(ScheduleEdges, PreparesLeadAndNeverFollowTheStart) {
  auto engine = NewEngine();
  const int32_t m = engine->AddTrack(Track(PLM_TRACK_MASTER_AUDIOVIDEO, "m"));
  const int32_t t = engine->AddTrack(Track(PLM_TRACK_ZUR_TEMPLATE, "t"));
  const int32_t bg = engine->AddTrack(Track(PLM_TRACK_BACKGROUND_AUDIO, "bg"));
  engine->AddClip(m, Clip(PLM_CLIP_PRIMARY_AUDIOVIDEO, 0, TC(0, 1, 0, 0)), -1);
  const int64_t o30 = engine->AddClip(t, Clip(PLM_CLIP_ZUR_TITLE, TC(0, 0, 1, 0), TC(0, 0, 2, 0)), -1);
  const int64_t o100 = engine->AddClip(t, Clip(PLM_CLIP_ZUR_TITLE, TC(0, 0, 3, 10), TC(0, 0, 5, 0)), -1);
  CPLMClipInfo late = Clip(PLM_CLIP_BACKGROUND_AUDIO, TC(0, 0, 5, 0), TC(0, 0, 6, 0));
  late.load_start = TC(0, 0, 9, 0);  // asks to be prepared after its start
  const int64_t l = engine->AddClip(bg, late, -1);
  engine->BuildEvents();
  // Gives -1 for a missing event, a value that none of the expected times below has.
  auto time_of = [&](int32_t type, int32_t track, int64_t id) {
    for (const PLMEvent& e : engine->Events())
      if (e.type == type && e.track == track && e.clip_id == id) return e.time;
    return int64_t{-1};
  };
  // The lead is 60 ticks but stops at 0: 30 - 60 gives 0, and 100 - 60 gives 40. The late clip
  // asks for 9 s, tick 270, and is held to its start at 150.
  EXPECT_EQ(time_of(PLM_EVENT_CLIP_PREPARE, t, o30), 0);
  EXPECT_EQ(time_of(PLM_EVENT_CLIP_PREPARE, t, o100), 40);
  EXPECT_EQ(time_of(PLM_EVENT_CLIP_START, bg, l), 150);
  EXPECT_EQ(time_of(PLM_EVENT_CLIP_PREPARE, bg, l), 150);
  // At one tick the prepare is dispatched before the start.
  RecordingSink sink;
  engine->SetSink(&sink);
  engine->Halt();
  engine->ProcessEvents(150);
  const Calls calls = sink.Take();
  const auto prepare = std::find(calls.begin(), calls.end(), "prepare 2:" + std::to_string(l));
  const auto play = std::find(calls.begin(), calls.end(), "play 2:" + std::to_string(l));
  ASSERT_NE(prepare, calls.end());
  ASSERT_NE(play, calls.end());
  // Other clips' calls may lie between the two, so only their order is compared.
  EXPECT_LT(prepare - calls.begin(), play - calls.begin());
}

// A clip whose start the sink answers with 0 does not become active. That is why even an unforced
// seek starts it later, 10 ticks in.
TEST(ScheduleEdges, AClipTheSinkRefusesIsTriedAgain) {
  auto engine = NewEngine();
  RecordingSink sink;
  engine->SetSink(&sink);
  const int32_t m = engine->AddTrack(Track(PLM_TRACK_MASTER_AUDIOVIDEO, "m"));
  engine->AddClip(m, Clip(PLM_CLIP_PRIMARY_AUDIOVIDEO, 0, TC(0, 0, 10, 0)), -1);
  engine->Halt();
  sink.answer = 0;
  engine->ProcessEvents(0);
  EXPECT_TRUE(engine->ActiveClips().empty());
  sink.answer = 1;
  // Throws away the calls of the refused attempt, so the next Take shows the seek alone.
  sink.Take();
  engine->SeekTo(10, 0);
  EXPECT_EQ(sink.Take(), (Calls{"prepare 0:0", "play 0:0 @00:00:00:10 +0ms"}));
  EXPECT_EQ(engine->ActiveClips().size(), 1u);
  // A track that does not exist and a clip id of -1 both answer 0.
  EXPECT_EQ(engine->StopClip(5, 0), 0);
  EXPECT_EQ(engine->StopClip(0, -1), 0);
}

// Hits every overlay list within the 100 x 100 square at the origin.
class SquareHitTest : public IPLMOverlayHitTest {
 public:
  // Returns the list's length, so the counts 2 and 3 tell which clip's list was asked. The host
  // pointer is not touched, which allows a made-up one.
  int32_t CountOverlaysAt(IPLMTemplateHost*, PLMOverlayList* entries, int32_t x, int32_t y, int32_t) override {
    return x >= 0 && x < 100 && y >= 0 && y < 100 ? static_cast<int32_t>(entries->size()) : 0;
  }
};

TEST(ScheduleEdges, HitTestPrefersTheHigherOrderThenTheEarlierStart) {
  auto engine = NewEngine();
  RecordingSink sink;
  SquareHitTest hit_test;
  engine->SetSink(&sink);
  engine->SetOverlayHitTest(&hit_test);
  const int32_t m = engine->AddTrack(Track(PLM_TRACK_MASTER_AUDIOVIDEO, "m"));
  const int32_t t = engine->AddTrack(Track(PLM_TRACK_ZUR_TEMPLATE, "t"));
  engine->AddClip(m, Clip(PLM_CLIP_PRIMARY_AUDIOVIDEO, 0, TC(0, 0, 10, 0)), -1);
  // The two lists must outlive the hit tests, since the clips hold plain pointers to them.
  PLMOverlayList two(2), three(3);
  for (PLMOverlayList* list : {&two, &three}) {
    CPLMClipInfo overlay = Clip(PLM_CLIP_ZUR_TEMPLATE, 0, TC(0, 0, 5, 0));
    overlay.z_index = 0;
    overlay.template_host = reinterpret_cast<IPLMTemplateHost*>(0x10);
    overlay.overlay_list = list;
    engine->AddClip(t, overlay, -1);
  }
  engine->Halt();
  // Starts both overlays, ids 1 and 2, on the same tick.
  engine->ProcessEvents(0);
  PLMActiveClip hit;
  int32_t count = 0;
  ASSERT_EQ(engine->HitTestClips(5, 5, 1, &hit, &count), 1);
  EXPECT_EQ(hit.clip_id, 1);  // equal orders: the one started first
  EXPECT_EQ(count, 2);
  // Raising clip 2 from order 0 to 1 takes effect on the running clip, with no pump in between.
  ASSERT_EQ(engine->SetClipOrder(t, 2, 1), 1);
  ASSERT_EQ(engine->HitTestClips(5, 5, 1, &hit, &count), 1);
  EXPECT_EQ(hit.clip_id, 2);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(engine->HitTestClips(500, 5, 1, &hit, &count), 0);
}

}  // namespace
