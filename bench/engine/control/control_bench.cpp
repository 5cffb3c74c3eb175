// The queries the timeline worker and the client make most, through the
// adapter pair and directly on the same graph's navigator: the DVD pair's
// GetCurrentLocation (every 10 ms from the timeline worker), GetRate of the
// DVD and BD pairs and the DVD GetCurrentPosition, each alternating with
// its direct call and checking its answers (target: under 1.5).
#include <benchmark/benchmark.h>

#include "support/pairs.h"


#include "support/bench_setup.h"
#include "control/dvd_adapters.h"
#include "core/cmmapi.h"
#include "core/engine_creators.h"
#include "graph/graph_builder.h"
#include "graph/private_interfaces.h"
#include "graph_test_kit.h"
#include "media/media_guids.h"
#include "recording_navigator.h"

namespace {

namespace priv = lumi::priv;

// The BD navigator's information interface, answering its rate method
// (number 32) without recording: a slot table laid out as the private
// interface table says.
struct BdInfo {
  void* const* slots;
  static HRESULT QueryInterface(void*, REFIID, void**) { return E_NOINTERFACE; }
  static ULONG AddRef(void*) { return 2; }
  static ULONG Release(void*) { return 1; }
  static HRESULT Other(void*) { return E_NOTIMPL; }
  static HRESULT GetRate(void*, double* rate) {
    *rate = 1.0;
    return S_OK;
  }
};
void* g_bdSlots[33];
BdInfo g_bdInfo{g_bdSlots};

class BdFilter final : public lumi::DescribedFilter {
 public:
  explicit BdFilter(IUnknown* outer) : DescribedFilter(outer, lumi::FilterDescription{GUID_NULL, u"BD", {}}) {}
  DECLARE_IUNKNOWN

 protected:
  HRESULT QueryExtraInterface(REFIID iid, void** out) override {
    if (iid == priv::PlayerInfo::kIid) {
      *out = &g_bdInfo;
      return S_OK;
    }
    return DescribedFilter::QueryExtraInterface(iid, out);
  }
};

graphtest::FakeEngine g_graphEngine;
CMMAPI* g_engine = nullptr;
controltest::RecordingNavigator* g_navigator = nullptr;

// An engine whose graph holds a quiet navigator and the BD information
// interface, with the pair of `type` installed.
CMMAPI& EngineOfType(int32_t type) {
  if (!g_engine) {
    lumi::bench::MakeBenchRoot();
    for (int i = 0; i < 33; ++i) g_bdSlots[i] = reinterpret_cast<void*>(&BdInfo::Other);
    g_bdSlots[0] = reinterpret_cast<void*>(&BdInfo::QueryInterface);
    g_bdSlots[1] = reinterpret_cast<void*>(&BdInfo::AddRef);
    g_bdSlots[2] = reinterpret_cast<void*>(&BdInfo::Release);
    g_bdSlots[32] = reinterpret_cast<void*>(&BdInfo::GetRate);
    EngineCreatorTable().graphBuilder = {[](CMMAPI*) { return new TQVGraphBuilder(&g_graphEngine); },
                                         [](TQVGraphBuilder* b) { delete b; }};
    g_engine = CMMAPI::Create();
    g_navigator = new controltest::RecordingNavigator;
    g_navigator->record = false;
    lumi::ComPtr<IGraphBuilder> graph = graphtest::NewGraph();
    lumi::ComPtr<IBaseFilter> navigator, bd;
    lumi::NewComObject<controltest::NavigatorOnlyFilter>(nullptr, IID_IBaseFilter, navigator.OutVoid(), g_navigator,
                                                         GUID_NULL);
    lumi::NewComObject<BdFilter>(nullptr, IID_IBaseFilter, bd.OutVoid());
    graph->AddFilter(navigator.Get(), u"Navigator");
    graph->AddFilter(bd.Get(), u"BD");
    g_engine->graphBuilder->graphBuilder = graph.Detach();
  }
  if (g_engine->mediaType != type) {
    g_engine->mediaType = type;
    g_engine->CreateMediaAdapters();
  }
  return *g_engine;
}

CNullMediaInfo* Info(CMMAPI& engine) { return dynamic_cast<CNullMediaInfo*>(engine.mediaInfo.get()); }

constexpr int kCalls = 20000;
constexpr int kPairs = 15;
// A BD rate call is about a fifteenth of a DVD query: as many calls again
// give its samples the same length (about half a millisecond), so that the
// fifteen pairs span many scheduler ticks rather than part of one.
constexpr int kBdRateCalls = 15 * kCalls;

// Each pair's engine is set up before its first run.
void BM_DvdLocationAdapterAgainstDirect(benchmark::State& state) {
  CMMAPI& engine = EngineOfType(1);
  DVD_PLAYBACK_LOCATION2 location{};
  IDvdInfo2* navigator = g_navigator;
  lumi::bench::MeasureCallPair(
      state, kPairs, kCalls, [&] { return SUCCEEDED(engine.mediaInfo->GetCurrentLocation(&location)); },
      [&] { return SUCCEEDED(navigator->GetCurrentLocation(&location)); }, 1.5);
}
BENCHMARK(BM_DvdLocationAdapterAgainstDirect)->Iterations(1);

// The adapter's DVD rate reads a text string and the graph state.
void BM_DvdRateAdapterAgainstDirect(benchmark::State& state) {
  CMMAPI& engine = EngineOfType(1);
  CNullMediaInfo* info = Info(engine);
  IDvdInfo2* navigator = g_navigator;
  double rate = 0;
  lumi::bench::MeasureCallPair(
      state, kPairs, kCalls, [&] { return SUCCEEDED(info->GetRate(&rate)); },
      [&] {
        ULONG size = 10000;
        benchmark::DoNotOptimize(
            navigator->GetDVDTextStringAsNative(12345, 0, reinterpret_cast<BYTE*>(&rate), 0, &size, nullptr));
        OAFilterState graph_state = 0;
        return SUCCEEDED(engine.graphMediaControl->GetState(1000, &graph_state));
      },
      1.5);
}
BENCHMARK(BM_DvdRateAdapterAgainstDirect)->Iterations(1);

// The position comes from the navigator's location.
void BM_DvdPositionAdapterAgainstDirectLocation(benchmark::State& state) {
  CMMAPI& engine = EngineOfType(1);
  LONGLONG position = 0;
  DVD_PLAYBACK_LOCATION2 location{};
  IDvdInfo2* navigator = g_navigator;
  lumi::bench::MeasureCallPair(
      state, kPairs, kCalls,
      [&] { return SUCCEEDED(engine.mediaInfo->GetCurrentPosition(&position, &TIME_FORMAT_MEDIA_TIME)); },
      [&] { return SUCCEEDED(navigator->GetCurrentLocation(&location)); }, 1.5);
}
BENCHMARK(BM_DvdPositionAdapterAgainstDirectLocation)->Iterations(1);

void BM_BdRateAdapterAgainstDirect(benchmark::State& state) {
  CNullMediaInfo* info = Info(EngineOfType(50));
  auto* bd_info = reinterpret_cast<IUnknown*>(&g_bdInfo);
  double rate = 0;
  lumi::bench::MeasureCallPair(
      state, kPairs, kBdRateCalls, [&] { return SUCCEEDED(info->GetRate(&rate)) && rate == 1.0; },
      [&] { return SUCCEEDED(lumi::CallPrivate<priv::PlayerInfo::GetRate>(bd_info, &rate)) && rate == 1.0; }, 1.5);
}
BENCHMARK(BM_BdRateAdapterAgainstDirect)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  lumi::bench::RunBenchmarks(&argc, argv);
  delete g_engine;
  if (g_navigator) g_navigator->Release();
  return 0;
}
