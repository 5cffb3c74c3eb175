// The player's transport on a real engine: play ranges, from their start
// to the worker's pause at their end in virtual time, closing a project,
// the client's property block for the navigator and a refused title jump.
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "player_fixture.h"
#include "sync/clock.h"

namespace player_test {
namespace {

using plm_test::TC;

using PlayerTransport = PlayerFixture;

// The start time code of each title jump (request 38) made so far.
std::vector<PLMTimecode> JumpStarts(const std::vector<Request>& jumps) {
  std::vector<PLMTimecode> starts;
  for (const Request& r : jumps) {
    PLMTimecode start = 0;
    std::memcpy(&start, r.in.data() + 4, sizeof start);
    starts.push_back(start);
  }
  return starts;
}

int32_t DiscState(CMMAPI* engine) {
  int32_t state = -1;
  engine->GetPlayState(1000u, &state, nullptr);
  return state;
}

// A range that begins at 00:00:00:00 begins at tick 1; the client's
// position and its disc follow the start, and a paused disc runs.
TEST_F(PlayerTransport, APlayRangeSeeksToItsStartAndRunsThePausedDisc) {
  const std::string path = ThreeClipProject();  // A plays title 2 from 00:10:00:00
  const struct {
    PLMTimecode start;
    int64_t position;
    PLMTimecode jump;  // where A is restarted in its source
  } cases[] = {
      {TC(0, 0, 0, 0), 1, TC(0, 10, 0, 1)},
      {TC(0, 0, 0, 5), 5, TC(0, 10, 0, 5)},
      {TC(0, 0, 2, 0), 60, TC(0, 10, 2, 0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.position);
    ASSERT_EQ(OpenOverBuiltGraph(path), 0);
    ASSERT_EQ(DiscState(engine), 1);
    ClearRequests();
    EXPECT_EQ(player->PlayRange(c.start, TC(0, 0, 5, 0)), S_OK);
    EXPECT_EQ(object->position(), c.position);
    EXPECT_EQ(object->anchor_ticks(), c.position);
    EXPECT_EQ(JumpStarts(Requests(38)), std::vector<PLMTimecode>{c.jump});
    EXPECT_EQ(DiscState(engine), 2);
  }
  // A range from where the timeline stands needs no seek.
  ClearRequests();
  EXPECT_EQ(player->PlayRange(TC(0, 0, 2, 0), TC(0, 0, 5, 0)), S_OK);
  EXPECT_TRUE(Requests(38).empty());
  EXPECT_EQ(object->position(), 60);
}

// The worker plays the range up to its end, then pauses the disc and
// returns to the range's start: 00:00:00:00 to 00:00:05:00 plays ticks 1
// to 149 and comes to rest at tick 1.
TEST_F(PlayerTransport, TheWorkerPausesAtTheRangesEndAndReturnsToItsStart) {
  lumi::ScopedVirtualClock clock;
  ASSERT_EQ(OpenOverBuiltGraph(ThreeClipProject()), 0);
  info->source = TC(0, 10, 0, 0);  // A's start: the position stays 0
  ASSERT_EQ(player->Play(0), 0);
  ASSERT_EQ(player->Run(), 0);
  ASSERT_TRUE(clock.clock().WaitForTimedWaiters(1));
  ASSERT_EQ(player->PlayRange(TC(0, 0, 0, 0), TC(0, 0, 5, 0)), S_OK);
  ASSERT_EQ(object->position(), 1);
  ASSERT_EQ(object->anchor_timecode(), TC(0, 10, 0, 1));  // tick 1 of A
  ASSERT_EQ(DiscState(engine), 2);
  ClearRequests();
  const struct {
    PLMTimecode source;
    int64_t position;
    bool paused;
  } steps[] = {
      {TC(0, 10, 0, 1), 1, false},
      {TC(0, 10, 2, 0), 60, false},
      {TC(0, 10, 4, 29), 149, false},  // the last tick before the end
      {TC(0, 10, 5, 0), 1, true},      // tick 150: paused and back at tick 1
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.position);
    info->source = step.source;
    clock.clock().Advance(10);
    ASSERT_TRUE(clock.clock().WaitForTimedWaiters(1));
    EXPECT_EQ(object->position(), step.position);
    EXPECT_EQ(object->paused(), step.paused);
  }
  EXPECT_EQ(DiscState(engine), 1);
  // The return restarted A at tick 1 of its source.
  EXPECT_EQ(JumpStarts(Requests(38)), std::vector<PLMTimecode>{TC(0, 10, 0, 1)});
  EXPECT_EQ(player->Stop(1), 0);
}

// Closing empties the player and the model, parks the worker and leaves
// the disc open; the player makes itself an overlay surface again.
TEST_F(PlayerTransport, CloseProjectEmptiesThePlayerAndKeepsTheDisc) {
  lumi::ScopedVirtualClock clock;
  CPLMClipInfo title = plm_test::Clip(PLM_CLIP_ZUR_TEMPLATE, TC(0, 0, 0, 0), TC(0, 0, 10, 0), "title");
  title.script =
      u"<TemplateScript><Item type=\"1\" start=\"0\" end=\"1\" option=\"0\"><Text>Hi</Text></Item></TemplateScript>";
  const std::string path = ProjectWithOneClipOverA("close.xml", PLM_TRACK_ZUR_TEMPLATE, title);
  const lumi::ComPtr<IBaseFilter> renderer = AddRenderer(graph.Get(), CLSID_VideoMixingRenderer9);
  ASSERT_TRUE(renderer);
  ASSERT_EQ(OpenOverBuiltGraph(path), 0);
  engine->sourcePath = u"D:\\";
  ASSERT_FALSE(object->live_template_clips().empty());
  ASSERT_EQ(player->Play(0), 0);
  ASSERT_EQ(player->Run(), 0);
  ASSERT_TRUE(clock.clock().WaitForTimedWaiters(1));
  ASSERT_EQ(object->ReleaseOverlaySurface(), S_OK);
  ASSERT_FALSE(object->HasOverlaySurface());

  EXPECT_EQ(player->CloseProject(), S_OK);
  EXPECT_TRUE(object->HasOverlaySurface());
  int32_t tracks = -1;
  player->GetTrackCount(&tracks);
  EXPECT_EQ(tracks, 0);
  EXPECT_EQ(object->timeline().RunState(), PLM_RUN_RESET);
  EXPECT_TRUE(object->project_folder().empty());
  EXPECT_EQ(object->position(), -1);
  EXPECT_EQ(object->primary_clip_player(), nullptr);
  EXPECT_TRUE(object->active_clip_players().empty());
  EXPECT_TRUE(object->prepared_clip_players().empty());
  EXPECT_TRUE(object->live_template_clips().empty());
  EXPECT_TRUE(object->prepared_template_clips().empty());
  EXPECT_TRUE(object->discs().empty());
  EXPECT_EQ(engine->sourcePath, u"D:\\");
  EXPECT_EQ(builder()->graphBuilder, graph.Get());
  EXPECT_EQ(DiscState(engine), 2);  // the worker's stop leaves the disc alone
  // The worker was parked, not ended: a run sets it polling again.
  ASSERT_EQ(player->Run(), S_OK);
  EXPECT_TRUE(clock.clock().WaitForTimedWaiters(1));
  EXPECT_FALSE(object->paused());
  EXPECT_EQ(player->Stop(1), 0);
  graph->RemoveFilter(renderer.Get());
}

// Request 34 of the navigator carries the client's pointer and its
// 1580-byte block; its answer is the operation's.
TEST_F(PlayerTransport, ThePropertyBlockGoesToTheNavigatorAsRequest34) {
  struct Seen {
    void* in;
    uint32_t in_size;
    void* out;
    uint32_t out_size;
  };
  std::vector<Seen> seen;
  const HRESULT answer = 0x00040001;  // a success other than S_OK
  nav->fake().On<priv::NavigatorRequest::Request>(
      [&](uint32_t id, void* in, uint32_t in_size, void* out, uint32_t out_size, uint32_t*) -> HRESULT {
        if (id != 34) return Answer(id, in, in_size, out, out_size);
        seen.push_back({in, in_size, out, out_size});
        return answer;
      });
  uint32_t a = 7;
  std::array<uint8_t, 1580> b{};
  EXPECT_EQ(player->SetFilterPropertyBlock(nullptr, b.data()), E_INVALIDARG);
  EXPECT_EQ(player->SetFilterPropertyBlock(&a, nullptr), E_INVALIDARG);
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(player->SetFilterPropertyBlock(&a, b.data()), answer);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].in, static_cast<void*>(&a));
  EXPECT_EQ(seen[0].in_size, 0u);
  EXPECT_EQ(seen[0].out, static_cast<void*>(b.data()));
  EXPECT_EQ(seen[0].out_size, 1580u);
}

// A primary clip whose title jump the navigator refuses is reported with
// 0x8704 after its 0x8705; the play list goes all the same, and the clip
// is anchored at its start since the list's last request succeeded.
TEST_F(PlayerTransport, ARefusedTitleJumpIsReportedAndThePlayListStillSent) {
  const struct {
    HRESULT jump;
    std::vector<std::array<intptr_t, 3>> events;
  } cases[] = {
      {E_FAIL, {{EV_PLM_PRIMARY_CLIP, 1, 0}, {EV_PLM_CLIP_ERROR, 0, 0}}},
      {S_OK, {{EV_PLM_PRIMARY_CLIP, 1, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.jump);
    ASSERT_EQ(OpenOverBuiltGraph(ThreeClipProject()), 0);
    engine->graphMediaControl->Run();  // running already: the queue is kept
    Events();
    ClearRequests();
    jump_result = c.jump;
    ASSERT_EQ(player->Seek(TC(0, 0, 12, 0)), 0);  // B from 2 s on
    EXPECT_EQ(Events(), c.events);
    std::vector<uint32_t> ids;
    for (const Request& r : Requests())
      if (r.id == 36 || r.id == 38) ids.push_back(r.id);
    EXPECT_EQ(ids, (std::vector<uint32_t>{36, 38, 36, 36}));  // clear, jump, B, C
    EXPECT_EQ(object->anchor_timecode(), TC(0, 20, 2, 0));
  }
}

}  // namespace
}  // namespace player_test
