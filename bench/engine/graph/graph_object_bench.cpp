// The graph object's lookups against plain graph-manager work on the same
// graph: QueryGraphInterface for a filter interface (row 9 of its table) in
// a 12-filter graph against enumerating the filters and asking each, and
// pruning a 40-filter graph against removing the same filters directly.
// One run; both time ratios are printed at the end.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "com/com_runtime.h"
#include "graph/dshow_helpers.h"
#include "graph/graph_enumerators.h"
#include "graph/graph_object.h"
#include "media/described_filter.h"
#include "bench_engine.h"
#include "support/bench_setup.h"

namespace {

using lumi::ComPtr;


// A filter that also answers one interface id (with itself).
class AnsweringFilter final : public lumi::DescribedFilter {
 public:
  AnsweringFilter(IUnknown* outer, lumi::FilterDescription d, GUID id) : DescribedFilter(outer, std::move(d)), id_(id) {}
  DECLARE_IUNKNOWN

 protected:
  HRESULT QueryExtraInterface(REFIID iid, void** out) override {
    if (iid != id_) return DescribedFilter::QueryExtraInterface(iid, out);
    *out = static_cast<IBaseFilter*>(this);
    AddRef();
    return S_OK;
  }

 private:
  GUID id_;
};

const GUID kSub = {0x66666666, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};

lumi::PinDescription Pin(const char16_t* name, PIN_DIRECTION dir) {
  lumi::PinDescription p;
  p.name = name;
  p.direction = dir;
  (dir == PINDIR_INPUT ? p.accepted : p.offered).emplace_back(MEDIATYPE_Video, kSub, GUID_NULL);
  return p;
}

ComPtr<IBaseFilter> Filter(std::vector<lumi::PinDescription> pins, GUID answers = GUID_NULL) {
  ComPtr<IBaseFilter> f;
  lumi::NewComObject<AnsweringFilter>(nullptr, IID_IBaseFilter, f.OutVoid(),
                                      lumi::FilterDescription{GUID_NULL, u"f", std::move(pins)}, answers);
  return f;
}

ComPtr<IGraphBuilder> NewGraph() {
  ComPtr<IGraphBuilder> g;
  CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, g.OutVoid());
  return g;
}

// Twelve filters; only the last one added answers IAMLine21Decoder.
struct LookupGraph {
  BenchEngine engine;
  TGraph graph{&engine};
  ComPtr<IGraphBuilder> gb = NewGraph();
  LookupGraph() {
    graph.graphBuilder = gb.Get();
    gb->AddRef();
    for (int i = 0; i < 12; ++i) {
      auto f = Filter({Pin(u"In", PINDIR_INPUT), Pin(u"Out", PINDIR_OUTPUT)}, i == 11 ? IID_IAMLine21Decoder : GUID_NULL);
      gb->AddFilter(f.Get(), (u"filter " + std::u16string(1, static_cast<char16_t>(u'a' + i))).c_str());
    }
  }
  ~LookupGraph() { RemoveAllFilters(gb.Get()); }
};

LookupGraph* g_lookup = nullptr;

void GraphLookup() {
  ComPtr<IUnknown> itf;
  benchmark::DoNotOptimize(g_lookup->graph.QueryGraphInterface(IID_IAMLine21Decoder, itf.OutVoid()));
}

void PlainWalk() {
  ComPtr<IEnumFilters> e;
  g_lookup->gb->EnumFilters(e.ReleaseAndGetAddressOf());
  ComPtr<IBaseFilter> f;
  ULONG got = 0;
  while (e->Next(1, f.ReleaseAndGetAddressOf(), &got) == S_OK && got == 1) {
    ComPtr<IUnknown> itf;
    if (f->QueryInterface(IID_IAMLine21Decoder, itf.OutVoid()) == S_OK) break;
  }
}

void BM_QueryGraphInterfaceRow9(benchmark::State& state) {
  for (auto _ : state) GraphLookup();
}
BENCHMARK(BM_QueryGraphInterfaceRow9);

void BM_EnumerateAndQueryInterface(benchmark::State& state) {
  for (auto _ : state) PlainWalk();
}
BENCHMARK(BM_EnumerateAndQueryInterface);

// Forty filters: twenty sources (kept) and twenty filters whose inputs are
// not connected (pruned). The victims are returned for the direct removal.
std::vector<ComPtr<IBaseFilter>> FillPruneGraph(IGraphBuilder* gb) {
  std::vector<ComPtr<IBaseFilter>> victims;
  for (int i = 0; i < 40; ++i) {
    const bool source = i % 2 == 0;
    auto f = source ? Filter({Pin(u"Out", PINDIR_OUTPUT)}) : Filter({Pin(u"In", PINDIR_INPUT)});
    gb->AddFilter(f.Get(), nullptr);
    if (!source) victims.push_back(f);
  }
  return victims;
}

double PruneSeconds(bool throughGraphObject, int runs) {
  BenchEngine engine;
  double total = 0;
  for (int r = 0; r < runs; ++r) {
    TGraph graph(&engine);
    auto gb = NewGraph();
    graph.graphBuilder = gb.Get();
    gb->AddRef();
    auto victims = FillPruneGraph(gb.Get());
    const auto start = std::chrono::steady_clock::now();
    if (throughGraphObject) {
      graph.PruneUnconnectedFilters();
    } else {
      for (auto& v : victims) gb->RemoveFilter(v.Get());
    }
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    RemoveAllFilters(gb.Get());
  }
  return total / runs;
}

void BM_PruneFortyFilters(benchmark::State& state) {
  for (auto _ : state) state.SetIterationTime(PruneSeconds(true, 1));
}
BENCHMARK(BM_PruneFortyFilters)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_RemoveSameFiltersDirectly(benchmark::State& state) {
  for (auto _ : state) state.SetIterationTime(PruneSeconds(false, 1));
}
BENCHMARK(BM_RemoveSameFiltersDirectly)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  const std::string root = lumi::bench::MakeBenchRoot();
  if (root.empty()) return 1;
  {
    LookupGraph lookup;
    g_lookup = &lookup;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    const double graphLookup = lumi::bench::SecondsPerRun(GraphLookup, 20000);
    const double plain = lumi::bench::SecondsPerRun(PlainWalk, 20000);
    std::printf("QueryGraphInterface row 9 / enumerate-and-QueryInterface time ratio: %.3f (%.2f us vs %.2f us; target under 1.5)\n",
                graphLookup / plain, graphLookup * 1e6, plain * 1e6);
    const double prune = PruneSeconds(true, 200);
    const double direct = PruneSeconds(false, 200);
    std::printf("PruneUnconnectedFilters (40 filters) / direct removal time ratio: %.3f (%.2f us vs %.2f us)\n",
                prune / direct, prune * 1e6, direct * 1e6);
    g_lookup = nullptr;
  }
  std::system((std::string("rm -rf '") + root + "'").c_str());
  return 0;
}
