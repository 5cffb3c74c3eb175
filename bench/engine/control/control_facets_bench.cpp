// The facets against the graph interfaces they stand on, on one engine and
// graph: EventFacet::GetEvent draining 10,000 queued events (half of them
// rewritten) against IMediaEvent::GetEvent draining the same queue, and
// DecoderFacet::Call18 against CallPrivate on the interface it holds, each
// pair alternating and checking its answers (targets under 1.5).
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "com/com_runtime.h"
#include "core/cmmapi.h"
#include "graph/dshow_helpers.h"
#include "graph/graph_builder.h"
#include "private_filter.h"
#include "support/bench_setup.h"
#include "support/pairs.h"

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

constexpr int kPairs = 9;
constexpr int kCalls = 200000;

// Milliseconds to drain a queue of kEvents; -1 when another number came out.
double DrainMs(bool through_facet) {
  g_bench->Fill();
  auto* facet = static_cast<EventFacet*>(g_bench->engine->GetInterface(MMIF_EVENT));
  const auto start = std::chrono::steady_clock::now();
  LONG code = 0;
  LONG_PTR p1 = 0, p2 = 0;
  int drained = 0;
  if (through_facet) {
    while (facet->GetEvent(&code, &p1, &p2, 0) != E_ABORT) ++drained;
  } else {
    while (g_bench->events->GetEvent(&code, &p1, &p2, 0) != E_ABORT) ++drained;
  }
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  return drained == kEvents ? ms : -1;
}

void BM_EventFacetDrainAgainstMediaEvent(benchmark::State& state) {
  lumi::bench::MeasurePair(
      state, kPairs, [] { return DrainMs(true); }, [] { return DrainMs(false); }, 1.5, "a drain lost events");
}
BENCHMARK(BM_EventFacetDrainAgainstMediaEvent)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_DecoderFacetCall18AgainstCallPrivate(benchmark::State& state) {
  auto* facet = static_cast<DecoderFacet*>(g_bench->engine->GetInterface(MMIF_DECODER));
  const auto held = [] {
    return lumi::CallPrivate<priv::Type3Player::GetRecord>(g_bench->navigator.Get(),
                                                           reinterpret_cast<uint32_t*>(uintptr_t{5}));
  };
  const auto expected = held();
  lumi::bench::MeasureCallPair(
      state, kPairs, kCalls, [&] { return facet->Call18(5) == expected; }, [&] { return held() == expected; }, 1.5);
}
BENCHMARK(BM_DecoderFacetCall18AgainstCallPrivate)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  const lumi::bench::BenchRoot root;
  if (!root.ok()) return 1;
  {
    Bench bench;
    g_bench = &bench;
    lumi::bench::RunBenchmarks(&argc, argv);
    g_bench = nullptr;
  }
  return 0;
}
