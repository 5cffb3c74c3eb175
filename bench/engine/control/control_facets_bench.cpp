// The facets against the graph interfaces they stand on, on one engine and
// graph: EventFacet::GetEvent draining 10,000 queued events (half of them
// rewritten) against IMediaEvent::GetEvent draining the same queue, and
// DecoderFacet::Call18 against CallPrivate on the interface it holds. One
// run; both time ratios are printed at the end (targets under 1.5).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "com/com_runtime.h"
#include "core/cmmapi.h"
#include "graph/dshow_helpers.h"
#include "graph/graph_builder.h"
#include "private_filter.h"
#include "support/bench_setup.h"

namespace {

using lumi::ComPtr;
namespace priv = lumi::priv;

constexpr int kEvents = 10000;

struct Bench {
  CMMAPI* engine = nullptr;
  ComPtr<IGraphBuilder> graph;
  ComPtr<IMediaEventSink> sink;
  ComPtr<IMediaEvent> events;
  ComPtr<IUnknown> navigator;  // the private interface DecoderFacet holds
  Bench() {
    CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, graph.OutVoid());
    engine = CMMAPI::Create();
    engine->graphBuilder->graphBuilder = graph.Get();
    graph->AddRef();
    engine->mediaType = MEDIA_TYPE_HDDVD;
    graph->QueryInterface(IID_IMediaEventSink, sink.OutVoid());
    graph->QueryInterface(IID_IMediaEvent, events.OutVoid());
    // The facet finds the navigator among the graph's filters; the held
    // interface is the same filter's, called directly.
    ComPtr<IBaseFilter> filter = graphtest::MakePrivateFilter(u"navigator", {}, {priv::Type3Player::kIid});
    graph->AddFilter(filter.Get(), u"navigator");
    filter->QueryInterface(priv::Type3Player::kIid, navigator.OutVoid());
  }
  ~Bench() {
    RemoveAllFilters(graph.Get());
    delete engine;
  }
  // Half the events are 0x8097, which HD DVD hands over as EC_COMPLETE.
  void Fill() {
    for (int i = 0; i < kEvents; ++i) sink->Notify(i % 2 ? 0x8097 : 0x9001, i, 0);
  }
};

Bench* g_bench = nullptr;

double DrainSeconds(bool throughFacet) {
  g_bench->Fill();
  auto* facet = static_cast<EventFacet*>(g_bench->engine->GetInterface(MMIF_EVENT));
  const auto start = std::chrono::steady_clock::now();
  LONG code = 0;
  LONG_PTR p1 = 0, p2 = 0;
  if (throughFacet) {
    while (facet->GetEvent(&code, &p1, &p2, 0) != E_ABORT) benchmark::DoNotOptimize(code);
  } else {
    while (g_bench->events->GetEvent(&code, &p1, &p2, 0) != E_ABORT) benchmark::DoNotOptimize(code);
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void FacetCall18() {
  auto* facet = static_cast<DecoderFacet*>(g_bench->engine->GetInterface(MMIF_DECODER));
  benchmark::DoNotOptimize(facet->Call18(5));
}

void HeldCall18() {
  benchmark::DoNotOptimize(lumi::CallPrivate<priv::Type3Player::GetRecord>(g_bench->navigator.Get(), reinterpret_cast<uint32_t*>(uintptr_t{5})));
}

void BM_EventFacetDrain(benchmark::State& state) {
  for (auto _ : state) state.SetIterationTime(DrainSeconds(true));
}
BENCHMARK(BM_EventFacetDrain)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_MediaEventDrain(benchmark::State& state) {
  for (auto _ : state) state.SetIterationTime(DrainSeconds(false));
}
BENCHMARK(BM_MediaEventDrain)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_DecoderFacetCall18(benchmark::State& state) {
  for (auto _ : state) FacetCall18();
}
BENCHMARK(BM_DecoderFacetCall18);

void BM_CallPrivateCall18(benchmark::State& state) {
  for (auto _ : state) HeldCall18();
}
BENCHMARK(BM_CallPrivateCall18);

}  // namespace

int main(int argc, char** argv) {
  const std::string root = lumi::bench::MakeBenchRoot();
  if (root.empty()) return 1;
  {
    Bench bench;
    g_bench = &bench;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    double facet = 0, plain = 0;
    for (int i = 0; i < 5; ++i) {  // alternate the two to share the machine's state
      facet += DrainSeconds(true);
      plain += DrainSeconds(false);
    }
    std::printf("EventFacet::GetEvent / IMediaEvent::GetEvent drain time ratio: %.3f (%.2f ms vs %.2f ms for %d events; target under 1.5)\n",
                facet / plain, facet / 5 * 1e3, plain / 5 * 1e3, kEvents);
    const double call = lumi::bench::SecondsPerRun(FacetCall18, 200000);
    const double held = lumi::bench::SecondsPerRun(HeldCall18, 200000);
    std::printf("DecoderFacet::Call18 / CallPrivate on the held interface time ratio: %.3f (%.1f ns vs %.1f ns; target under 1.5)\n",
                call / held, call * 1e9, held * 1e9);
    g_bench = nullptr;
  }
  std::system((std::string("rm -rf '") + root + "'").c_str());
  return 0;
}
