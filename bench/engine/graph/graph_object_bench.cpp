// The graph object's lookups against plain graph-manager work on the same
// graph: QueryGraphInterface for a filter interface (row 9 of its table) in
// a 12-filter graph against enumerating the filters and asking each, and
// pruning a 40-filter graph against removing the same filters directly.
// Each pair runs its two sides in alternation, a fixed number of times.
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
#include "support/pairs.h"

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

bool GraphLookup() {
  ComPtr<IUnknown> itf;
  return g_lookup->graph.QueryGraphInterface(IID_IAMLine21Decoder, itf.OutVoid()) == S_OK && itf;
}

bool PlainWalk() {
  ComPtr<IEnumFilters> e;
  g_lookup->gb->EnumFilters(e.ReleaseAndGetAddressOf());
  ComPtr<IBaseFilter> f;
  ULONG got = 0;
  while (e->Next(1, f.ReleaseAndGetAddressOf(), &got) == S_OK && got == 1) {
    ComPtr<IUnknown> itf;
    if (f->QueryInterface(IID_IAMLine21Decoder, itf.OutVoid()) == S_OK) return true;
  }
  return false;
}

constexpr int kLookups = 20000;
constexpr int kPairs = 9;

// ns per lookup over kLookups; -1 when one does not find the interface.
template <bool (*Lookup)()>
double LookupNs() {
  bool right = true;
  const double ns = lumi::bench::NsPerRun([&right] { right = Lookup() && right; }, kLookups);
  return right ? ns : -1;
}

void BM_QueryGraphInterfaceAgainstWalk(benchmark::State& state) {
  lumi::bench::MeasurePair(state, kPairs, LookupNs<GraphLookup>, LookupNs<PlainWalk>, 1.5,
                           "a lookup did not find the interface");
}
BENCHMARK(BM_QueryGraphInterfaceAgainstWalk)->Iterations(1)->Unit(benchmark::kMillisecond);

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

int CountFilters(IGraphBuilder* gb) {
  ComPtr<IEnumFilters> e;
  gb->EnumFilters(e.ReleaseAndGetAddressOf());
  ComPtr<IBaseFilter> f;
  ULONG got = 0;
  int count = 0;
  while (e->Next(1, f.ReleaseAndGetAddressOf(), &got) == S_OK && got == 1) ++count;
  return count;
}

// Seconds per prune (or direct removal) over `runs` fresh graphs; -1 when
// a graph is left with other than its twenty sources.
double PruneSeconds(bool throughGraphObject, int runs) {
  BenchEngine engine;
  double total = 0;
  bool right = true;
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
    right = CountFilters(gb.Get()) == 20 && right;
    RemoveAllFilters(gb.Get());
  }
  return right ? total / runs : -1;
}

// Pruning against removing the same filters directly, alternating, a fixed
// number of graphs each (no target: shown for reading).
void BM_PruneFortyFiltersAgainstDirectRemoval(benchmark::State& state) {
  lumi::bench::PairFigures figures;
  for (auto _ : state) {
    figures = lumi::bench::PairedRuns(kPairs, [] { return PruneSeconds(true, 20); },
                                      [] { return PruneSeconds(false, 20); });
  }
  if (figures.ours <= 0 || figures.anchor <= 0) {
    state.SkipWithError("a graph kept other filters than its sources");
    return;
  }
  state.counters["prune_us"] = figures.ours * 1e6;
  state.counters["direct_us"] = figures.anchor * 1e6;
  state.counters["time_ratio"] = figures.ours / figures.anchor;
}
BENCHMARK(BM_PruneFortyFiltersAgainstDirectRemoval)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  const lumi::bench::BenchRoot root;
  if (!root.ok()) return 1;
  {
    LookupGraph lookup;
    g_lookup = &lookup;
    lumi::bench::RunBenchmarks(&argc, argv);
    g_lookup = nullptr;
  }
  return 0;
}
