// Engine object figures: GetPlayState (the timeline worker polls it every
// 10 ms) against IMediaControl::GetState on the same test-kit graph (target:
// under 2x), alternating; and, shown beside each other, an open/close cycle
// through the engine and the same build and release on the builder directly.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "com/com_runtime.h"
#include "core/cmmapi.h"
#include "core/engine_creators.h"
#include "core/engine_module.h"
#include "graph/graph_builder.h"
#include "media/control_interfaces.h"
#include "media/filter_graph.h"
#include "media/media_guids.h"
#include "support/bench_setup.h"
#include "support/pairs.h"

namespace {

// Stays empty until the bench root has been made, and again if making it fails; main deletes the
// directory only when this is not empty.
std::string g_root;

void PrepareRoot() {
  static bool done = false;
  if (done) return;
  // Set before the work, so a root that could not be made is not tried again: g_root then stays
  // empty and the module path is left as it was.
  done = true;
  g_root = lumi::bench::MakeBenchRoot();
  if (g_root.empty()) return;
  SetEngineModulePathForTesting(g_root + "/Playvex.so");
}

// Build routines whose file route succeeds at once; the builder's own
// ReleaseExtras empties what it kept.
class QuickRoutines : public GraphBuildRoutines {
 public:
  // The overrides that take a BSTR own it and free it on failure as well as on success, so a
  // caller that passes a fresh string must not free it afterwards.
  HRESULT BuildNavigatorGraph(uint32_t, int32_t) override { return E_FAIL; }
  HRESULT BuildMpeg1Graph(uint32_t, int32_t) override { return E_FAIL; }
  HRESULT BuildCdgGraph(BSTR p) override { return Free(p, E_FAIL); }
  HRESULT BuildMpegFileGraph(BSTR p) override { return Free(p, E_FAIL); }
  HRESULT BuildFileGraphA(REFCLSID, BSTR p) override { return Free(p, E_FAIL); }
  // The one build route that succeeds; the other Build overrides answer E_FAIL.
  HRESULT BuildFileGraphB(BSTR p) override { return Free(p, S_OK); }
  HRESULT BuildFileGraphC(BSTR p) override { return Free(p, E_FAIL); }
  HRESULT BuildAvcGraph(BSTR p) override { return Free(p, E_FAIL); }
  HRESULT BuildAsfGraph(BSTR p) override { return Free(p, E_FAIL); }
  HRESULT BuildStreamGraph(uint32_t, uint32_t, BSTR p) override { return Free(p, E_FAIL); }
  HRESULT BuildBdreGraph() override { return E_FAIL; }
  HRESULT BuildBdromGraph(BSTR p) override { return Free(p, E_FAIL); }
  HRESULT BuildHdDvdGraph(BSTR p, uint32_t, uint32_t) override { return Free(p, E_FAIL); }
  HRESULT BuildAvchdGraph() override { return E_FAIL; }
  HRESULT BuildVMediaGraph(BSTR p) override { return Free(p, E_FAIL); }
  // 1 is S_FALSE, which SUCCEEDED still counts as success.
  HRESULT ApplyDecoderFixes(int32_t) override { return 1; }
  HRESULT LoadDecoderAudioState() override { return 0; }
  // The comma operator stores the mask first, then frees the string and returns S_OK.
  HRESULT ProbeSourceFormat(BSTR p, uint64_t* mask) override { return *mask = 0x200000, Free(p, S_OK); }
  HRESULT ProbeMpegSource(BSTR p, uint32_t*) override { return Free(p, E_FAIL); }
  HRESULT GetDiscInfoForKind(BSTR p, uint64_t*, uint64_t) override { return Free(p, E_FAIL); }
  HRESULT ProbeByNavigatorRequest(BSTR p, uint64_t*) override { return Free(p, E_FAIL); }

 private:
  static HRESULT Free(BSTR p, HRESULT hr) {
    SysFreeString(p);
    return hr;
  }
};

// One engine and one paused graph shared by the benchmarks. The pointers have null initializers,
// which run before the constructor body, so the checks there and in the destructor hold when a
// creation fails.
struct Fixture {
  Fixture() {
    // Comes before CMMAPI::Create, so the module path already points into the bench root when the
    // engine is made.
    PrepareRoot();
    engine = CMMAPI::Create();
    CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                     reinterpret_cast<void**>(&graph));
    IBaseFilter* renderer = nullptr;
    CoCreateInstance(CLSID_DSoundRender, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                     reinterpret_cast<void**>(&renderer));
    if (graph && renderer) graph->AddFilter(renderer, u"Audio Renderer");
    // The graph took its own reference in AddFilter, so the local one can go.
    if (renderer) renderer->Release();
    if (graph) graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
    // Leaves the graph out of the running state, which BM_GetPlayStateAgainstGetState needs.
    if (control) control->Pause();
    engine->graphBuilder->routines = &routines;
  }
  ~Fixture() {
    if (control) control->Release();
    if (graph) graph->Release();
    // The builder points at a member of this fixture, so it is unhooked before the engine is
    // deleted.
    engine->graphBuilder->routines = nullptr;
    delete engine;
  }
  CMMAPI* engine = nullptr;
  IGraphBuilder* graph = nullptr;
  IMediaControl* control = nullptr;
  QuickRoutines routines;
};

Fixture& Shared() {
  // Held by pointer, so nothing destroys it at exit; main deletes it once, and Shared must not be
  // called after that.
  static Fixture* fixture = new Fixture;
  return *fixture;
}

void BM_GraphGetState(benchmark::State& state) {
  Fixture& f = Shared();
  OAFilterState s = 0;
  for (auto _ : state) benchmark::DoNotOptimize(f.control->GetState(1000, &s));
}
BENCHMARK(BM_GraphGetState);

void BM_EngineGetPlayState(benchmark::State& state) {
  Fixture& f = Shared();
  // This reference backs the pointer lent to the engine. It is dropped only after that pointer is
  // cleared, and the later benchmarks on the same engine then find it null.
  f.control->AddRef();
  f.engine->graphMediaControl = f.control;
  int32_t s = 0, speed = 0;
  for (auto _ : state) benchmark::DoNotOptimize(f.engine->GetPlayState(1000u, &s, &speed));
  f.engine->graphMediaControl = nullptr;
  f.control->Release();
}
BENCHMARK(BM_EngineGetPlayState);

void BM_BuilderBuildAndRelease(benchmark::State& state) {
  Fixture& f = Shared();
  TQVGraphBuilder* builder = f.engine->graphBuilder.get();
  for (auto _ : state) {
    // BuildFileGraphB frees the string, so each iteration allocates a new one and nothing is freed
    // here.
    benchmark::DoNotOptimize(f.routines.BuildFileGraphB(SysAllocString(u"C:\\Movies\\a.ts")));
    builder->ReleaseExtras();
    builder->RestoreClsidOverrides();
  }
}
BENCHMARK(BM_BuilderBuildAndRelease);

void BM_EngineOpenClose(benchmark::State& state) {
  Fixture& f = Shared();
  for (auto _ : state) {
    benchmark::DoNotOptimize(f.engine->Open("C:\\Movies\\a.ts"));
    // Closing inside the loop makes each Open start from a closed engine, and puts both halves of
    // the cycle in the timed figure.
    f.engine->Close();
  }
}
BENCHMARK(BM_EngineOpenClose);

// GetPlayState against the graph's GetState, alternating; both must
// succeed and give the state the graph is in (the engine's speed is 0
// unless the graph runs).
void BM_GetPlayStateAgainstGetState(benchmark::State& state) {
  Fixture& f = Shared();
  OAFilterState expected = -1;
  // A running graph is refused because the check below expects speed 0. The skip comes before the
  // AddRef, so this early return has nothing to undo.
  if (FAILED(f.control->GetState(1000, &expected)) || expected == State_Running)
    return state.SkipWithError("the graph is not in a settled, non-running state");
  f.control->AddRef();
  f.engine->graphMediaControl = f.control;
  OAFilterState graph_state = 0;
  int32_t play_state = 0, speed = 0;
  lumi::bench::MeasureCallPair(
      state, 15, 20000,
      [&] {
        return SUCCEEDED(f.engine->GetPlayState(1000u, &play_state, &speed)) && play_state == expected && speed == 0;
      },
      [&] { return SUCCEEDED(f.control->GetState(1000, &graph_state)) && graph_state == expected; }, 2);
  f.engine->graphMediaControl = nullptr;
  f.control->Release();
}
// One iteration is enough, as MeasureCallPair does its own repeating, with 15 pairs of 20000
// calls.
BENCHMARK(BM_GetPlayStateAgainstGetState)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  lumi::bench::RunBenchmarks(&argc, argv);
  // The engine and graph go before the directory they were set up with. If a filter ran no
  // benchmark, Shared builds the fixture here just to delete it, and g_root is then set in time
  // for the removal below.
  delete &Shared();
  if (!g_root.empty()) {
    std::error_code ec;
    // With an error_code, a failed removal is not thrown, so a leftover directory does not change
    // the exit status.
    std::filesystem::remove_all(g_root, ec);
  }
  return 0;
}
