#include <gtest/gtest.h>

#include "core/guid_text.h"
#include "timeline/plm_project.h"
#include "timeline_fixtures.h"
#include "types/hresult.h"

using namespace plm_test;

namespace {

struct Span {
  PLMTimecode start, stop;
};

Span SpanOf(CPLMProject& p, int32_t track, int64_t id) {
  CPLMClipInfo clip;
  EXPECT_EQ(p.GetClip(track, id, &clip), 1) << track << ":" << id;
  return {clip.start, clip.stop};
}

int32_t Order(CPLMProject& p, int32_t track, int64_t id) {
  int32_t z = -99;
  p.GetClipOrder(track, id, &z);
  return z;
}

// Three 10 s master clips (ids 0, 1, 2) on track 0.
class MasterProject : public ::testing::Test {
 protected:
  void SetUp() override {
    master = p.AddTrack(Track(PLM_TRACK_MASTER_AUDIOVIDEO, "master"));
    for (int i = 0; i < 3; ++i) p.AddClip(master, Clip(PLM_CLIP_PRIMARY_AUDIOVIDEO, TC(0, 0, 10 * i, 0), TC(0, 0, 10 * i + 10, 0)));
  }
  CPLMProject p;
  int32_t master = -1;
};

TEST(Project, NewModelIsEmpty) {
  CPLMProject p;
  EXPECT_EQ(p.GetTickBase(), 30);
  PLMTimecode total = 1;
  p.GetTotalTime(&total);
  EXPECT_EQ(total, 0u);
  EXPECT_EQ(p.GetTrackCount(), 0);
  int32_t length = 0;
  EXPECT_EQ(p.GetUIData(nullptr, &length), E_FAIL);
  PLMProjectInfo info;
  EXPECT_EQ(p.GetProjectInfo(&info), 0);
  EXPECT_EQ(std::u16string(info.total_time), u"00:00:00:00");
  EXPECT_EQ(p.RemoveTrack(0), 0);
}

TEST(Project, IdsCountFromZeroAndABadTrackGetsNone) {
  CPLMProject p;
  const int32_t t = p.AddTrack(Track(PLM_TRACK_BACKGROUND_AUDIO, "bg"));
  EXPECT_EQ(p.AddClip(t, Clip(PLM_CLIP_BACKGROUND_AUDIO, 0, 0)), 0);
  EXPECT_EQ(p.AddClip(t, Clip(PLM_CLIP_BACKGROUND_AUDIO, 0, 0)), 1);
  EXPECT_EQ(p.AddClip(p.GetTrackCount(), Clip(PLM_CLIP_BACKGROUND_AUDIO, 0, 0)), 0);
  EXPECT_EQ(p.AddClip(-1, Clip(PLM_CLIP_BACKGROUND_AUDIO, 0, 0)), 0);
  EXPECT_EQ(p.GetClipCount(t), 2);
  p.Clear();
  const int32_t again = p.AddTrack(Track(PLM_TRACK_BACKGROUND_AUDIO, "bg"));
  EXPECT_EQ(p.AddClip(again, Clip(PLM_CLIP_BACKGROUND_AUDIO, 0, 0)), 0);
  // The new track holds its own clip only, none of the cleared project's.
  EXPECT_EQ(p.GetClipCount(again), 1);
  EXPECT_EQ(p.FindClipPosition(again, 0), 0);
}

TEST_F(MasterProject, RemovingTheMiddleClipClosesTheGap) {
  ASSERT_EQ(p.RemoveClip(master, 1), 1);
  EXPECT_EQ(SpanOf(p, master, 0).start, TC(0, 0, 0, 0));
  EXPECT_EQ(SpanOf(p, master, 0).stop, TC(0, 0, 10, 0));
  EXPECT_EQ(SpanOf(p, master, 2).start, TC(0, 0, 10, 0));
  EXPECT_EQ(SpanOf(p, master, 2).stop, TC(0, 0, 20, 0));
  PLMTimecode total = 0;
  p.GetTotalTime(&total);
  EXPECT_EQ(total, TC(0, 0, 20, 0));
}

TEST_F(MasterProject, MovingTheLastClipFirstRetimesTheTrack) {
  ASSERT_EQ(p.MoveClip(master, 2, -2), 1);
  EXPECT_EQ(p.FindClipPosition(master, 2), 0);
  EXPECT_EQ(SpanOf(p, master, 2).start, TC(0, 0, 0, 0));
  EXPECT_EQ(SpanOf(p, master, 0).start, TC(0, 0, 10, 0));
  EXPECT_EQ(SpanOf(p, master, 1).start, TC(0, 0, 20, 0));
  // Out of range either way: refused, nothing moves.
  EXPECT_EQ(p.MoveClip(master, 2, -1), 0);
  EXPECT_EQ(p.MoveClip(master, 1, 1), 0);
  EXPECT_EQ(p.MoveClip(master, 1, INT32_MAX), 0);
  EXPECT_EQ(p.FindClipPosition(master, 1), 2);
}

TEST_F(MasterProject, AppendKeepsItsTimesAndAnInsertIsLaidBackToBack) {
  const int64_t late = p.AddClip(master, Clip(PLM_CLIP_PRIMARY_AUDIOVIDEO, TC(0, 1, 0, 0), TC(0, 1, 5, 0)));
  EXPECT_EQ(SpanOf(p, master, late).start, TC(0, 1, 0, 0));  // a gap remains
  const int64_t early = p.AddClip(master, Clip(PLM_CLIP_PRIMARY_AUDIOVIDEO, TC(0, 0, 5, 0), TC(0, 0, 7, 0)));
  EXPECT_EQ(p.FindClipPosition(master, early), 1);
  EXPECT_EQ(SpanOf(p, master, early).start, TC(0, 0, 10, 0));
  EXPECT_EQ(SpanOf(p, master, early).stop, TC(0, 0, 12, 0));
  EXPECT_EQ(SpanOf(p, master, 1).start, TC(0, 0, 12, 0));
  EXPECT_EQ(SpanOf(p, master, late).start, TC(0, 0, 32, 0));
  PLMTimecode total = 0;
  p.GetTotalTime(&total);
  EXPECT_EQ(total, TC(0, 0, 37, 0));
}

TEST_F(MasterProject, OverlayClipsMoveWithTheirPrimaryClip) {
  const int32_t overlays = p.AddTrack(Track(PLM_TRACK_ZUR_TEMPLATE, "ov"));
  const int64_t o = p.AddClip(overlays, Clip(PLM_CLIP_ZUR_TITLE, TC(0, 0, 5, 0), TC(0, 0, 8, 0)));
  CPLMClipInfo clip;
  ASSERT_EQ(p.GetClip(overlays, o, &clip), 1);
  EXPECT_EQ(clip.start_offset, TC(0, 0, 5, 0));
  PLMClipRef ref;
  ASSERT_EQ(p.GetClipAssociation(overlays, o, &ref), 1);
  EXPECT_EQ(ref.track, master);
  EXPECT_EQ(ref.clip_id, 0);
  // Clip 0 moves to the end: it starts at 20 s, the overlay at 25 s.
  ASSERT_EQ(p.MoveClip(master, 0, 2), 1);
  EXPECT_EQ(SpanOf(p, overlays, o).start, TC(0, 0, 25, 0));
  EXPECT_EQ(SpanOf(p, overlays, o).stop, TC(0, 0, 28, 0));
}

TEST_F(MasterProject, AClipNoPrimaryCoversKeepsItsOwnTimes) {
  const int32_t bg = p.AddTrack(Track(PLM_TRACK_BACKGROUND_AUDIO, "bg"));
  const int64_t b = p.AddClip(bg, Clip(PLM_CLIP_BACKGROUND_AUDIO, TC(0, 0, 29, 0), TC(0, 0, 31, 0)));
  // Now a clip beyond the master track's end.
  const int32_t ov = p.AddTrack(Track(PLM_TRACK_ZUR_TEMPLATE, "ov"));
  const int64_t o = p.AddClip(ov, Clip(PLM_CLIP_ZUR_PICTURE, TC(0, 0, 45, 0), TC(0, 0, 50, 0)));
  int32_t track = -1;
  int64_t id = -1;
  ASSERT_EQ(p.QueryClipAssociation(ov, o, &track, &id), 1);
  EXPECT_EQ(track, 0);
  EXPECT_EQ(id, 0);
  EXPECT_EQ(p.IsClipAnchored(ov, o), 0);
  // Clamped to the total length, never moved to the anchor's start.
  EXPECT_EQ(SpanOf(p, ov, o).start, TC(0, 0, 45, 0));
  EXPECT_EQ(SpanOf(p, ov, o).stop, TC(0, 0, 30, 0));
  // Later edits elsewhere leave it where it is.
  p.MoveClip(master, 0, 1);
  EXPECT_EQ(SpanOf(p, ov, o).start, TC(0, 0, 45, 0));
  EXPECT_EQ(SpanOf(p, bg, b).start, TC(0, 0, 29, 0));  // anchored to clip 2, which did not move
}

// A second master track is not re-anchored to the first one: its clips
// keep their own times, also when the first track's clips move.
TEST_F(MasterProject, ASecondMasterTrackKeepsItsClipsTimes) {
  const int32_t second = p.AddTrack(Track(PLM_TRACK_MASTER_AUDIOVIDEO, "second"));
  const int64_t a = p.AddClip(second, Clip(PLM_CLIP_PRIMARY_AUDIOVIDEO, TC(0, 0, 5, 0), TC(0, 0, 8, 0)));
  const int64_t b = p.AddClip(second, Clip(PLM_CLIP_PRIMARY_AUDIOVIDEO, TC(0, 0, 12, 0), TC(0, 0, 19, 0)));
  ASSERT_EQ(p.MoveClip(master, 0, 2), 1);
  EXPECT_EQ(SpanOf(p, second, a).start, TC(0, 0, 5, 0));
  EXPECT_EQ(SpanOf(p, second, a).stop, TC(0, 0, 8, 0));
  EXPECT_EQ(SpanOf(p, second, b).start, TC(0, 0, 12, 0));
  EXPECT_EQ(SpanOf(p, second, b).stop, TC(0, 0, 19, 0));
}

TEST(Project, TemplateOrdersStayAPermutation) {
  CPLMProject p;
  const int32_t t = p.AddTrack(Track(PLM_TRACK_ZUR_TEMPLATE, "ov"));
  for (int i = 0; i < 3; ++i) p.AddClip(t, Clip(PLM_CLIP_ZUR_TITLE, 0, TC(0, 0, 5, 0)));
  const int64_t fourth = p.AddClip(t, Clip(PLM_CLIP_ZUR_TITLE, 0, TC(0, 0, 5, 0)));
  EXPECT_EQ(Order(p, t, fourth), 3);
  ASSERT_EQ(p.RemoveClip(t, 1), 1);
  EXPECT_EQ(Order(p, t, 2), 1);
  EXPECT_EQ(Order(p, t, fourth), 2);
  // From 2 to 0: the clips at 0 and 1 move up by one.
  ASSERT_EQ(p.SetClipOrder(t, fourth, 0), 1);
  EXPECT_EQ(Order(p, t, 0), 1);
  EXPECT_EQ(Order(p, t, 2), 2);
  EXPECT_EQ(Order(p, t, fourth), 0);
  // Orders outside 0..n-1 would break the permutation.
  EXPECT_EQ(p.SetClipOrder(t, fourth, 3), 0);
  EXPECT_EQ(p.SetClipOrder(t, fourth, -1), 0);
  EXPECT_EQ(Order(p, t, fourth), 0);
}

TEST(Project, StackingOperationsFollowTheActiveClips) {
  CPLMProject p;
  const int32_t m = p.AddTrack(Track(PLM_TRACK_MASTER_AUDIOVIDEO, "m"));
  p.AddClip(m, Clip(PLM_CLIP_PRIMARY_AUDIOVIDEO, 0, TC(0, 1, 0, 0)));
  const int32_t t = p.AddTrack(Track(PLM_TRACK_ZUR_TEMPLATE, "ov"));
  // Clips c[0..3] with orders 0..3; c[2] is not active at tick 30.
  int64_t c[4];
  c[0] = p.AddClip(t, Clip(PLM_CLIP_ZUR_TITLE, 0, TC(0, 0, 5, 0)));
  c[1] = p.AddClip(t, Clip(PLM_CLIP_ZUR_TITLE, 0, TC(0, 0, 5, 0)));
  c[2] = p.AddClip(t, Clip(PLM_CLIP_ZUR_TITLE, TC(0, 0, 3, 0), TC(0, 0, 5, 0)));
  c[3] = p.AddClip(t, Clip(PLM_CLIP_ZUR_TITLE, 0, TC(0, 0, 5, 0)));
  // Forward from 1 at tick 30: skips inactive c[2], lands on 3; c[2] and
  // c[3] step down.
  ASSERT_EQ(p.BringClipForward(t, c[1], 30), 1);
  EXPECT_EQ(Order(p, t, c[1]), 3);
  EXPECT_EQ(Order(p, t, c[2]), 1);
  EXPECT_EQ(Order(p, t, c[3]), 2);
  // Backward from c[3] (order 2): the next active below is c[0] (order 0).
  ASSERT_EQ(p.SendClipBackward(t, c[3], 30), 1);
  EXPECT_EQ(Order(p, t, c[3]), 0);
  EXPECT_EQ(Order(p, t, c[0]), 1);
  EXPECT_EQ(Order(p, t, c[2]), 2);
  ASSERT_EQ(p.BringClipToFront(t, c[3]), 1);
  EXPECT_EQ(Order(p, t, c[3]), 3);
  EXPECT_EQ(Order(p, t, c[1]), 2);
  ASSERT_EQ(p.SendClipToBack(t, c[1]), 1);
  EXPECT_EQ(Order(p, t, c[1]), 0);
  EXPECT_EQ(Order(p, t, c[0]), 1);
  EXPECT_EQ(p.BringClipToFront(t, 99), 0);
  // Nothing active above: forward changes nothing and still succeeds.
  ASSERT_EQ(p.BringClipForward(t, c[3], 30), 1);
  EXPECT_EQ(Order(p, t, c[3]), 3);
}

TEST_F(MasterProject, IterationAndLookupsRefuseBadArguments) {
  CPLMClipInfo clip;
  ASSERT_EQ(p.FindFirstClip(master, kPLMFromFirstClip, &clip), 1);
  EXPECT_EQ(clip.clip_id, 0);
  ASSERT_EQ(p.NextClip(master, &clip), 1);
  EXPECT_EQ(clip.clip_id, 1);
  EXPECT_EQ(p.FindFirstClip(master, 42, &clip), 0);
  EXPECT_EQ(p.GetClipAt(master, -1, &clip), 0);
  EXPECT_EQ(p.GetClipAt(master, 3, &clip), 0);
  EXPECT_EQ(p.GetClip(-1, 0, &clip), 0);
  EXPECT_EQ(p.GetClip(master, -1, &clip), 0);
  EXPECT_EQ(p.GetClipCount(7), 0);
  EXPECT_EQ(p.FindClipPosition(-3, 0), -1);
  EXPECT_EQ(p.SetTickBase(0), 0);
  EXPECT_EQ(p.GetTickBase(), 30);
}

// The master clip a time falls in, as AssociateClip reports it: its id and
// the offset of the time into it, or {-1, 0} when no clip plays then.
struct Found {
  int64_t id;
  PLMTimecode offset;
};

Found ClipAt(CPLMProject& p, PLMTimecode t) {
  CPLMClipInfo probe = Clip(PLM_CLIP_ZUR_TITLE, t, t);
  PLMClipRef ref{-1, -1};
  EXPECT_EQ(p.AssociateClip(&probe, &ref), 1);
  return ref.track < 0 ? Found{-1, 0} : Found{ref.clip_id, probe.start_offset};
}

// Appended master clips keep their own times, so they may overlap: the
// first clip in track order that plays at a time wins, STOP excluded.
TEST(Project, TheClipAtATimeIsTheFirstInTrackOrder) {
  CPLMProject p;
  const int32_t m = p.AddTrack(Track(PLM_TRACK_MASTER_AUDIOVIDEO, "m"));
  p.AddClip(m, Clip(PLM_CLIP_PRIMARY_AUDIOVIDEO, TC(0, 0, 0, 0), TC(0, 0, 30, 0)));   // 0: [0 s, 30 s)
  p.AddClip(m, Clip(PLM_CLIP_PRIMARY_AUDIOVIDEO, TC(0, 0, 10, 0), TC(0, 0, 20, 0)));  // 1: [10 s, 20 s)
  p.AddClip(m, Clip(PLM_CLIP_PRIMARY_AUDIOVIDEO, TC(0, 0, 25, 0), TC(0, 0, 40, 0)));  // 2: [25 s, 40 s)
  const struct {
    PLMTimecode at;
    int64_t id;
    PLMTimecode offset;
  } cases[] = {
      {TC(0, 0, 5, 0), 0, TC(0, 0, 5, 0)},   {TC(0, 0, 15, 0), 0, TC(0, 0, 15, 0)},
      {TC(0, 0, 29, 29), 0, TC(0, 0, 29, 29)}, {TC(0, 0, 30, 0), 2, TC(0, 0, 5, 0)},
      {TC(0, 0, 39, 29), 2, TC(0, 0, 14, 29)}, {TC(0, 0, 40, 0), -1, 0},
  };
  for (const auto& c : cases) {
    const Found found = ClipAt(p, c.at);
    EXPECT_EQ(found.id, c.id) << std::hex << c.at;
    EXPECT_EQ(found.offset, c.offset) << std::hex << c.at;
  }
}

// A master clip whose STOP lies before its START leaves the track's STARTs
// out of order once an insert lays the clips back to back.
TEST(Project, TheClipAtATimeWithStartsOutOfOrder) {
  CPLMProject p;
  const int32_t m = p.AddTrack(Track(PLM_TRACK_MASTER_AUDIOVIDEO, "m"));
  p.AddClip(m, Clip(PLM_CLIP_PRIMARY_AUDIOVIDEO, TC(0, 0, 0, 0), TC(0, 0, 10, 0)));                 // 0
  p.AddClip(m, Clip(PLM_CLIP_PRIMARY_AUDIOVIDEO, TC(0, 0, 10, 0), TC(0, 0, 20, 0)));                // 1
  p.AddClip(m, Clip(PLM_CLIP_PRIMARY_AUDIOVIDEO, TC(0, 0, 30, 0), TC(0, 0, 25, 0)));                // 2: -5 s
  p.AddClip(m, Clip(PLM_CLIP_PRIMARY_AUDIOVIDEO, TC(0, 0, 40, 0), TC(0, 0, 50, 0)));                // 3
  p.AddClip(m, Clip(PLM_CLIP_PRIMARY_AUDIOVIDEO, TC(0, 0, 5, 0), TC(0, 0, 7, 0)));                  // 4
  // Laid out from clip 4: 0 [0, 10), 4 [10, 12), 1 [12, 22), 2 [22, 17), 3 [17, 27).
  EXPECT_EQ(SpanOf(p, m, 3).start, TC(0, 0, 17, 0));
  EXPECT_EQ(ClipAt(p, TC(0, 0, 11, 0)).id, 4);
  EXPECT_EQ(ClipAt(p, TC(0, 0, 18, 0)).id, 1);
  EXPECT_EQ(ClipAt(p, TC(0, 0, 24, 0)).id, 3);
  EXPECT_EQ(ClipAt(p, TC(0, 0, 24, 0)).offset, TC(0, 0, 7, 0));
  EXPECT_EQ(ClipAt(p, TC(0, 0, 27, 0)).id, -1);
}

// Every edit of the master track, and a new tick base, is seen by the next
// lookup.
TEST_F(MasterProject, TheClipAtATimeFollowsEdits) {
  EXPECT_EQ(ClipAt(p, TC(0, 0, 15, 0)).id, 1);
  ASSERT_EQ(p.RemoveClip(master, 1), 1);  // 0 [0, 10), 2 [10, 20)
  EXPECT_EQ(ClipAt(p, TC(0, 0, 15, 0)).id, 2);
  ASSERT_EQ(p.MoveClip(master, 2, -1), 1);  // 2 [0, 10), 0 [10, 20)
  EXPECT_EQ(ClipAt(p, TC(0, 0, 15, 0)).id, 0);
  CPLMClipInfo longer = Clip(PLM_CLIP_PRIMARY_AUDIOVIDEO, 0, TC(0, 0, 20, 0));
  ASSERT_TRUE(p.UpdateClip(master, 2, longer));  // 2 [0, 20), 0 [20, 30)
  EXPECT_EQ(ClipAt(p, TC(0, 0, 15, 0)).id, 2);
  EXPECT_EQ(ClipAt(p, TC(0, 0, 22, 0)).id, 0);
  // At 25 ticks a second the time codes name other ticks: 22 s is tick 550,
  // inside clip 0's [500, 750), 2 s into it.
  ASSERT_EQ(p.SetTickBase(25), 1);
  EXPECT_EQ(ClipAt(p, TC(0, 0, 22, 0)).id, 0);
  EXPECT_EQ(ClipAt(p, TC(0, 0, 22, 0)).offset, TC(0, 0, 2, 0));
  // A track that changes type is no longer the master track.
  PLMTrackInfo info = Track(PLM_TRACK_BACKGROUND_AUDIO, "was master");
  ASSERT_EQ(p.SetTrackInfo(master, info), 1);
  EXPECT_EQ(ClipAt(p, TC(0, 0, 5, 0)).id, -1);
}

// Clips met in a batch before their master clip are anchored at its end;
// master clips appended in the batch are found by the clips that follow.
TEST(Project, ABatchAnchorsClipsToMasterClipsAddedAroundThem) {
  CPLMProject p;
  const int32_t m = p.AddTrack(Track(PLM_TRACK_MASTER_AUDIOVIDEO, "m"));
  const int32_t bg = p.AddTrack(Track(PLM_TRACK_BACKGROUND_AUDIO, "bg"));
  p.BeginBatch();
  const int64_t early = p.AddClip(bg, Clip(PLM_CLIP_BACKGROUND_AUDIO, TC(0, 0, 12, 0), TC(0, 0, 14, 0)));
  for (int i = 0; i < 4; ++i) p.AddClip(m, Clip(PLM_CLIP_PRIMARY_AUDIOVIDEO, TC(0, 0, 5 * i, 0), TC(0, 0, 5 * i + 5, 0)));
  const int64_t late = p.AddClip(bg, Clip(PLM_CLIP_BACKGROUND_AUDIO, TC(0, 0, 16, 0), TC(0, 0, 19, 0)));
  p.EndBatch();
  PLMClipRef ref;
  ASSERT_EQ(p.GetClipAssociation(bg, early, &ref), 1);
  EXPECT_EQ(ref.clip_id, 3);  // master ids 1..4; [10 s, 15 s) is the third, id 3
  ASSERT_EQ(p.GetClipAssociation(bg, late, &ref), 1);
  EXPECT_EQ(ref.clip_id, 4);
  EXPECT_EQ(p.IsClipAnchored(bg, late), 1);
}

TEST(Project, UIDataAndProjectInfo) {
  CPLMProject p;
  EXPECT_EQ(p.SetUIData(nullptr, 5), E_INVALIDARG);
  EXPECT_EQ(p.SetUIData(u"abc", 0), E_INVALIDARG);
  EXPECT_EQ(p.SetUIData(u"abc", -2), E_INVALIDARG);
  ASSERT_EQ(p.SetUIData(u"abcdef", 4), 1);
  int32_t length = 0;
  ASSERT_EQ(p.GetUIData(nullptr, &length), 1);
  ASSERT_EQ(length, 4);
  char16_t buffer[4];
  ASSERT_EQ(p.GetUIData(buffer, &length), 1);
  EXPECT_EQ(std::u16string(buffer), u"abc");

  const int32_t m = p.AddTrack(Track(PLM_TRACK_MASTER_AUDIOVIDEO, "m"));
  CPLMClipInfo primary = Clip(PLM_CLIP_PRIMARY_AUDIOVIDEO, 0, TC(0, 1, 2, 3));
  primary.primary.disc_guid = GuidFromText("11111111-2222-3333-4444-555555555555");
  p.AddClip(m, primary);
  PLMProjectInfo info;
  ASSERT_EQ(p.GetProjectInfo(&info), 1);
  EXPECT_EQ(std::u16string(info.total_time), u"00:01:02:03");
  EXPECT_EQ(info.disc_guid, primary.primary.disc_guid);
}

// A kept clip carries the block of its type only: copied out into a new
// record the other blocks are as that record had them (zero, gain 1.0),
// into a used record they stay as they were there.
TEST(Project, ClipsComeOutWithTheBlockOfTheirTypeOnly) {
  CPLMProject p;
  const int32_t voice = p.AddTrack(Track(PLM_TRACK_SUBSTITUTE_AUDIO, "voice"));
  CPLMClipInfo clip = Clip(PLM_CLIP_SUBSTITUTE_AUDIO, TC(0, 0, 1, 0), TC(0, 0, 3, 0), "line");
  lumi::CopyToField(clip.substitute_audio.src, kPLMPathChars, u"a.wav");
  clip.substitute_audio.delay_start = 500;
  clip.substitute_audio.volume = 0.5;
  clip.primary.title = 4;                  // stale blocks of other types
  clip.background_audio.volume = 0.25;
  const int64_t id = p.AddClip(voice, clip);

  CPLMClipInfo fresh;
  ASSERT_EQ(p.GetClip(voice, id, &fresh), 1);
  EXPECT_EQ(std::u16string(fresh.substitute_audio.src), u"a.wav");
  EXPECT_EQ(fresh.substitute_audio.delay_start, 500);
  EXPECT_EQ(fresh.substitute_audio.volume, 0.5);
  EXPECT_EQ(fresh.primary.title, 0);
  EXPECT_EQ(fresh.background_audio.volume, 1.0);
  EXPECT_EQ(fresh.substitute_av.volume, 1.0);

  CPLMClipInfo used = Clip(PLM_CLIP_PRIMARY_AUDIOVIDEO, 0, 0);
  used.primary.title = 9;
  used.background_audio.volume = 0.75;
  ASSERT_EQ(p.FindFirstClip(voice, kPLMFromFirstClip, &used), 1);
  EXPECT_EQ(used.type, PLM_CLIP_SUBSTITUTE_AUDIO);
  EXPECT_EQ(used.substitute_audio.delay_start, 500);
  EXPECT_EQ(used.primary.title, 9);
  EXPECT_EQ(used.background_audio.volume, 0.75);

  clip.substitute_audio.delay_start = 700;
  ASSERT_TRUE(p.UpdateClip(voice, id, clip));
  ASSERT_EQ(p.GetClipAt(voice, 0, &fresh), 1);
  EXPECT_EQ(fresh.substitute_audio.delay_start, 700);
  EXPECT_EQ(fresh.clip_id, id);
}

// Only a primary clip first on the master track names the project's disc.
TEST(Project, AMasterTrackOpenedByAnotherClipNamesNoDisc) {
  CPLMProject p;
  const int32_t m = p.AddTrack(Track(PLM_TRACK_MASTER_AUDIOVIDEO, "m"));
  CPLMClipInfo video = Clip(PLM_CLIP_SUBSTITUTE_AUDIOVIDEO, 0, TC(0, 0, 4, 0));
  lumi::CopyToField(video.substitute_av.src, kPLMPathChars, u"Z:\\media\\film.mp4");
  video.primary.disc_guid = GuidFromText("11111111-2222-3333-4444-555555555555");  // stale
  p.AddClip(m, video);
  PLMProjectInfo info;
  ASSERT_EQ(p.GetProjectInfo(&info), 1);
  EXPECT_EQ(info.disc_guid, GUID_NULL);
}

}  // namespace
