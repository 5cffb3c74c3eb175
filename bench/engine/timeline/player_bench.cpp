// The timeline player's worker pass on a real engine, each against the
// calls it cannot do without, timed alternating:
// - a pass with nothing due against the engine's GetPlayState and the
//   information adapter's GetCurrentLocation called directly (target 1.5);
// - a pass with two live template clips on the template host stand-in
//   against the surface clear and the two hosts' Render called directly
//   (target 1.2; the pass itself under 10 ms, the worker's period).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "com/com_runtime.h"
#include "core/cmmapi.h"
#include "core/engine_creators.h"
#include "graph/graph_builder.h"
#include "media/media_guids.h"
#include "support/bench_setup.h"
#include "support/pairs.h"
#include "timeline/plm_player.h"

namespace {

// The source clock: one frame further at every reading, from 00:00:00:00,
// so the worker pumps at every pass and nothing falls due.
class MovingInfo : public CNullMediaInfo {
 public:
  using CNullMediaInfo::CNullMediaInfo;
  HRESULT GetCurrentLocation(DVD_PLAYBACK_LOCATION2* location) override {
    std::memset(location, 0, sizeof *location);
    const uint64_t frame = frames_++;
    const uint64_t seconds = frame / 30;
    location->TimeCode.bHours = static_cast<BYTE>(seconds / 3600);
    location->TimeCode.bMinutes = static_cast<BYTE>(seconds / 60 % 60);
    location->TimeCode.bSeconds = static_cast<BYTE>(seconds % 60);
    location->TimeCode.bFrames = static_cast<BYTE>(frame % 30);
    return 0;
  }
  void Restart() { frames_ = 0; }
  // Milliseconds of the next reading.
  int64_t NextMs() const { return static_cast<int64_t>(frames_ * 1000 / 30); }
  // Milliseconds of the last reading, rounded up so that they name its
  // frame (0 before the first).
  int64_t LastMs() const { return frames_ == 0 ? 0 : static_cast<int64_t>(((frames_ - 1) * 1000 + 29) / 30); }

 private:
  uint64_t frames_ = 0;
};

constexpr const char16_t* kTextScript =
    u"<TemplateScript><Item type=\"1\" start=\"0\" end=\"1\" option=\"0\"><Text>Lumidisc</Text></Item>"
    u"</TemplateScript>";

struct Bench {
  Bench() {
    engine = EngineFromPrimary(GetMultiMMAPI());
    CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                     reinterpret_cast<void**>(&engine->graphBuilder->graphBuilder));
    IGraphBuilder* graph = engine->graphBuilder->graphBuilder;
    lumi::ComPtr<IMediaFilter> filter;
    graph->QueryInterface(IID_IMediaFilter, filter.OutVoid());
    if (filter) filter->SetSyncSource(nullptr);
    CoCreateInstance(CLSID_VideoMixingRenderer9, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, renderer.OutVoid());
    graph->AddFilter(renderer.Get(), u"Renderer");
    graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&engine->graphMediaControl));
    info = new MovingInfo(engine);
    engine->mediaInfo.reset(info);
    player = static_cast<CPLMPlayer*>(static_cast<IPLMPlayer*>(engine->GetInterface(32)));
  }
  ~Bench() { ReleaseMultiMMAPI(engine); }

  // A primary clip playing at tick 0 of a ten-hour timeline, and
  // `overlays` template clips shown from 0 on.
  bool Load(int overlays) {
    player->ResetProject();
    CPLMEngine& model = player->timeline();
    PLMTrackInfo master = {};
    master.type = PLM_TRACK_MASTER_AUDIOVIDEO;
    const int32_t m = model.AddTrack(master);
    CPLMClipInfo primary;
    primary.Reset(PLM_CLIP_PRIMARY_AUDIOVIDEO);
    primary.stop = MakeTimecode(10, 0, 0, 0);
    primary.primary.title = 1;
    primary.primary.scene_stop = MakeTimecode(10, 0, 0, 0);
    model.AddClip(m, primary, -1);
    if (overlays > 0) {
      PLMTrackInfo titles = {};
      titles.type = PLM_TRACK_ZUR_TEMPLATE;
      const int32_t t = model.AddTrack(titles);
      for (int i = 0; i < overlays; ++i) {
        CPLMClipInfo clip;
        clip.Reset(PLM_CLIP_ZUR_TEMPLATE);
        clip.stop = MakeTimecode(10, 0, 0, 0);
        clip.script = kTextScript;
        model.AddClip(t, clip, -1);
      }
    }
    if (player->Control(1, nullptr, 0, nullptr, 0, 0) != 0) return false;
    info->Restart();
    player->CreateOverlaySurface();
    return player->primary_clip_player() != nullptr &&
           static_cast<int>(player->live_template_clips().size()) == overlays;
  }

  CMMAPI* engine = nullptr;
  MovingInfo* info = nullptr;
  CPLMPlayer* player = nullptr;
  lumi::ComPtr<IBaseFilter> renderer;
};

Bench* g_bench = nullptr;

// Overlay passes, each of which must answer the worker's 10 ms wait; -1
// when one did not.
double PassNs(int runs) {
  // The anchor's readings move the source too: the navigator's source time
  // re-anchors the timeline first, so that every pass moves it one frame
  // (a jump of thousands would be refused, and the position would stand).
  PLMSourceTime now{reinterpret_cast<uintptr_t>(g_bench->player), g_bench->info->NextMs()};
  CPLMPlayer::SourceTimeCallback(&now);
  return lumi::bench::CheckedNsPerCall([] { return g_bench->player->WorkerPass() == 10; }, runs);
}

// The idle passes, each of which must answer the worker's 10 ms wait and
// move the timeline one frame on; -1 when one did not. The timeline is
// anchored at the source's last frame first, so the first pass moves too.
double IdlePassNs(int runs) {
  PLMSourceTime last{reinterpret_cast<uintptr_t>(g_bench->player), g_bench->info->LastMs()};
  CPLMPlayer::SourceTimeCallback(&last);
  const int64_t start = g_bench->player->position();
  const double ns = lumi::bench::CheckedNsPerCall([] { return g_bench->player->WorkerPass() == 10; }, runs);
  return ns > 0 && g_bench->player->position() == start + runs ? ns : -1;
}

void BM_PairIdlePass(benchmark::State& state) {
  if (!g_bench->Load(0)) {
    state.SkipWithError("the primary clip did not start");
    return;
  }
  CMMAPI* engine = g_bench->engine;
  // Each side checks the answers it timed: the anchor those of its two
  // calls, as the pass does before it uses them.
  lumi::bench::MeasurePair(
      state, 15, [] { return IdlePassNs(5000); },
      [engine] {
        return lumi::bench::CheckedNsPerCall(
            [engine] {
              int32_t s = 0;
              DVD_PLAYBACK_LOCATION2 location;
              const bool right = engine->GetPlayState(1000u, &s, nullptr) >= 0 && s == 2 &&
                                 engine->mediaInfo->GetCurrentLocation(&location) >= 0;
              benchmark::DoNotOptimize(location);
              return right;
            },
            5000);
      },
      1.5, "a side gave a wrong answer");
}
BENCHMARK(BM_PairIdlePass)->Iterations(1);

void BM_PairOverlayPass(benchmark::State& state) {
  if (!g_bench->Load(2)) {
    state.SkipWithError("the overlays did not go live");
    return;
  }
  const auto live = g_bench->player->live_template_clips();
  std::vector<uint32_t> bits(720 * 480);
  lumi::bench::PairFigures figures;
  for (auto _ : state) {
    figures = lumi::bench::PairedRuns(
        9, [] { return PassNs(20); },
        [&] {
          const double ns = lumi::bench::CheckedNsPerCall(
              [&] {
                std::memset(bits.data(), 0, bits.size() * 4);
                bool rendered = true;
                for (CPLMTemplateClip* clip : live)
                  rendered = clip->Host()->Render(bits.data(), 0.5f) == S_OK && rendered;
                return rendered;
              },
              20);
          // The overlays drew something; looked at after the clock stops.
          const bool drawn = std::any_of(bits.begin(), bits.end(), [](uint32_t pixel) { return pixel != 0; });
          return drawn ? ns : -1;
        });
  }
  if (figures.ours <= 0 || figures.anchor <= 0) {
    state.SkipWithError("a side gave a wrong answer");
    return;
  }
  lumi::bench::SetPair(state, figures.ours, figures.anchor, 1.2);
  state.counters["pass_ms"] = figures.ours / 1e6;
  state.counters["pass_ceiling_ms"] = 10;
}
BENCHMARK(BM_PairOverlayPass)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  const lumi::bench::BenchRoot root;
  if (!root.ok()) return 1;
  setenv("LD_LIBRARY_PATH", LUMI_BENCH_STAGE_DIR, 1);
  int status = 0;
  {
    Bench bench;
    g_bench = &bench;
    status = lumi::bench::RunBenchmarks(&argc, argv);
    g_bench = nullptr;
  }
  return status;
}
