// The graph run-time commands against plain graph-manager work on the same
// graphs: a renderer removal and VMR9 switch on a DVD-shaped graph against
// removing, adding and connecting the same filters through the graph
// manager, and the video coding query on a 20-filter file graph against
// enumerating the filters and asking each for its class. Each pair
// alternates and checks its answers.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "com/com_runtime.h"
#include "core/filter_catalogue.h"
#include "graph/dshow_helpers.h"
#include "graph/graph_builder.h"
#include "graph/graph_enumerators.h"
#include "media/described_filter.h"
#include "bench_engine.h"
#include "support/bench_setup.h"
#include "support/pairs.h"

namespace {

using lumi::ComPtr;

const GUID kSub = {0x77777777, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};

lumi::PinDescription Pin(const char16_t* name, PIN_DIRECTION dir) {
  lumi::PinDescription p;
  p.name = name;
  p.direction = dir;
  (dir == PINDIR_INPUT ? p.accepted : p.offered).emplace_back(MEDIATYPE_Video, kSub, GUID_NULL);
  return p;
}

// A renderer answering IBasicVideo, so that the graph finds it.
class Renderer final : public lumi::DescribedFilter {
 public:
  using DescribedFilter::DescribedFilter;
  DECLARE_IUNKNOWN

 protected:
  HRESULT QueryExtraInterface(REFIID iid, void** out) override {
    if (iid != IID_IBasicVideo) return DescribedFilter::QueryExtraInterface(iid, out);
    *out = static_cast<IBaseFilter*>(this);
    AddRef();
    return S_OK;
  }
};

ComPtr<IBaseFilter> Plain(REFCLSID clsid, std::vector<lumi::PinDescription> pins) {
  ComPtr<IBaseFilter> f;
  lumi::NewComObject<lumi::DescribedFilter>(nullptr, IID_IBaseFilter, f.OutVoid(),
                                            lumi::FilterDescription{clsid, u"f", std::move(pins)});
  return f;
}

ComPtr<IBaseFilter> MakeRenderer(REFCLSID clsid) {
  ComPtr<IBaseFilter> f;
  lumi::NewComObject<Renderer>(nullptr, IID_IBaseFilter, f.OutVoid(),
                               lumi::FilterDescription{clsid, u"renderer", {Pin(u"In0", PINDIR_INPUT), Pin(u"In1", PINDIR_INPUT)}});
  return f;
}

ComPtr<IGraphBuilder> NewGraph() {
  ComPtr<IGraphBuilder> g;
  CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, g.OutVoid());
  return g;
}

// A DVD-shaped graph: navigator -> decoder (video and sub-picture outputs)
// -> VMR9, and an audio branch.
struct DvdGraph {
  BenchEngine engine;
  TQVGraphBuilder builder{&engine};
  ComPtr<IGraphBuilder> gb = NewGraph();
  ComPtr<IBaseFilter> decoder;
  ComPtr<IBaseFilter> renderer = MakeRenderer(CLSID_VideoMixingRenderer9);
  DvdGraph() {
    builder.graphBuilder = gb.Get();
    gb->AddRef();
    auto navigator = Plain(CLSID_QVNAVX, {Pin(u"Video", PINDIR_OUTPUT), Pin(u"Audio", PINDIR_OUTPUT)});
    decoder = Plain(CLSID_QVVSD, {Pin(u"In", PINDIR_INPUT), Pin(u"Video", PINDIR_OUTPUT), Pin(u"SP", PINDIR_OUTPUT)});
    auto audio = Plain(CLSID_QVAUD, {Pin(u"In", PINDIR_INPUT)});
    gb->AddFilter(navigator.Get(), u"navigator");
    gb->AddFilter(decoder.Get(), u"decoder");
    gb->AddFilter(audio.Get(), u"audio");
    gb->AddFilter(renderer.Get(), u"renderer");
    Connect(navigator.Get(), u"Video", decoder.Get(), u"In");
    Connect(navigator.Get(), u"Audio", audio.Get(), u"In");
    Connect(decoder.Get(), u"Video", renderer.Get(), u"In0");
    Connect(decoder.Get(), u"SP", renderer.Get(), u"In1");
  }
  ~DvdGraph() {
    builder.utility->ReleaseKeptPins();
    builder.ClearFilterInstanceCache();
    RemoveAllFilters(gb.Get());
  }
  HRESULT Connect(IBaseFilter* up, const char16_t* out, IBaseFilter* down, const char16_t* in) {
    ComPtr<IPin> o, i;
    up->FindPin(out, o.ReleaseAndGetAddressOf());
    down->FindPin(in, i.ReleaseAndGetAddressOf());
    return gb->ConnectDirect(o.Get(), i.Get(), nullptr);
  }
};

DvdGraph* g_dvd = nullptr;

// The utility's cycle: take the renderer out keeping the pins, put a VMR9
// in its place (a fresh instance each time, handed to the add).
bool SwitchCycle() {
  auto next = MakeRenderer(CLSID_VideoMixingRenderer9);
  g_dvd->builder.instanceCache.Add(CLSID_VideoMixingRenderer9, next.Get());
  const bool switched = SUCCEEDED(g_dvd->builder.utility->RemoveVideoRenderer(1)) &&
                        SUCCEEDED(g_dvd->builder.utility->SwitchToVmr9(nullptr));
  g_dvd->builder.ClearFilterInstanceCache();
  return switched;
}

// The same work through the graph manager: remove the renderer, add a new
// one and connect the decoder's two outputs to it.
bool PlainCycle() {
  ComPtr<IBaseFilter> current;
  g_dvd->builder.FindVideoRenderer(current.ReleaseAndGetAddressOf());
  g_dvd->gb->RemoveFilter(current.Get());
  auto next = MakeRenderer(CLSID_VideoMixingRenderer9);
  g_dvd->gb->AddFilter(next.Get(), u"renderer");
  return SUCCEEDED(g_dvd->Connect(g_dvd->decoder.Get(), u"Video", next.Get(), u"In0")) &&
         SUCCEEDED(g_dvd->Connect(g_dvd->decoder.Get(), u"SP", next.Get(), u"In1"));
}

// Twenty filters of a file graph; the own VC-1 decoder comes last.
struct FileGraph {
  BenchEngine engine;
  TQVGraphBuilder builder{&engine};
  ComPtr<IGraphBuilder> gb = NewGraph();
  FileGraph() {
    builder.graphBuilder = gb.Get();
    gb->AddRef();
    for (int i = 0; i < 20; ++i) {
      auto f = Plain(i == 0 ? CLSID_QVVC1DEC : GUID_NULL, {Pin(u"In", PINDIR_INPUT)});
      gb->AddFilter(f.Get(), (u"filter " + std::u16string(1, static_cast<char16_t>(u'a' + i))).c_str());
    }
  }
  ~FileGraph() { RemoveAllFilters(gb.Get()); }
};

FileGraph* g_file = nullptr;

int32_t CodingKind() {
  int32_t kind = -1;
  return SUCCEEDED(g_file->builder.utility->GetVideoCodingKind(&kind)) ? kind : -1;
}

// True when the walk found the VC-1 decoder.
bool PlainClassWalk() {
  ComPtr<IEnumFilters> e;
  g_file->gb->EnumFilters(e.ReleaseAndGetAddressOf());
  ComPtr<IBaseFilter> f;
  ULONG got = 0;
  while (e->Next(1, f.ReleaseAndGetAddressOf(), &got) == S_OK && got == 1) {
    CLSID clsid = GUID_NULL;
    f->GetClassID(&clsid);
    if (clsid == CLSID_QVVC1DEC) return true;
  }
  return false;
}

void BM_SwitchToVmr9AgainstRemoveAddConnect(benchmark::State& state) {
  lumi::bench::MeasureCallPair(state, 9, 2000, SwitchCycle, PlainCycle, 2);
}
BENCHMARK(BM_SwitchToVmr9AgainstRemoveAddConnect)->Iterations(1);

// The coding kind must come out the same in every call.
void BM_GetVideoCodingKindAgainstClassWalk(benchmark::State& state) {
  const int32_t kind = CodingKind();
  lumi::bench::MeasureCallPair(
      state, 9, 20000, [&] { return kind >= 0 && CodingKind() == kind; }, PlainClassWalk, 1.5);
}
BENCHMARK(BM_GetVideoCodingKindAgainstClassWalk)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  const lumi::bench::BenchRoot root;
  if (!root.ok()) return 1;
  {
    DvdGraph dvd;
    FileGraph file;
    g_dvd = &dvd;
    g_file = &file;
    lumi::bench::RunBenchmarks(&argc, argv);
    g_dvd = nullptr;
    g_file = nullptr;
  }
  return 0;
}
