// The audio facets against the calls they stand on, on one engine and a
// 12-filter graph: CAudioControl::SetMute against the layout-A decoder's
// method 35 through CallPrivate on the bound interface (target under 1.5x),
// and AudioFacet::GetVolume against QueryGraphInterface plus get_Volume by
// hand (target under 1.2x). One run; both ratios are printed at the end.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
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

// The renderer's volume, -25 dB: 0.75 on the facet's 0..1 scale.
constexpr LONG kRendererVolume = -2500;
constexpr float kFacetVolume = 0.75f;

struct Bench {
  CMMAPI* engine = nullptr;
  ComPtr<IGraphBuilder> graph;
  ComPtr<IUnknown> decoder;  // the interface the audio control binds
  Bench() {
    CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, graph.OutVoid());
    engine = CMMAPI::Create();
    engine->graphBuilder->graphBuilder = graph.Get();
    graph->AddRef();
    // The decoder is fed by a source, as the main audio stream is.
    ComPtr<IBaseFilter> source = graphtest::MakeFilter(u"source", {graphtest::Pin(u"Out", PINDIR_OUTPUT)});
    ComPtr<IBaseFilter> filter = graphtest::MakePrivateFilter(u"audio decoder", {graphtest::Pin(u"In", PINDIR_INPUT)},
                                                              {priv::AudioDecoderControl::kIid});
    graph->AddFilter(source.Get(), u"source");
    graph->AddFilter(filter.Get(), u"audio decoder");
    graphtest::Link(graph.Get(), source.Get(), u"Out", filter.Get());
    filter->QueryInterface(priv::AudioDecoderControl::kIid, decoder.OutVoid());
    ComPtr<IBaseFilter> renderer;
    CoCreateInstance(CLSID_DSoundRender, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, renderer.OutVoid());
    graph->AddFilter(renderer.Get(), u"renderer");
    ComPtr<IBasicAudio> audio;
    renderer->QueryInterface(IID_IBasicAudio, audio.OutVoid());
    audio->put_Volume(kRendererVolume);
    for (int i = 0; i < 9; ++i) {
      ComPtr<IBaseFilter> other = graphtest::MakeFilter(u"other " + std::u16string(1, char16_t(u'0' + i)), {});
      graph->AddFilter(other.Get(), nullptr);
    }
  }
  ~Bench() {
    RemoveAllFilters(graph.Get());
    delete engine;
  }
};

Bench* g_bench = nullptr;

IAudioControl* Control() { return static_cast<IAudioControl*>(g_bench->engine->GetInterface(MMIF_AUDIO_CONTROL)); }
AudioFacet* Audio() { return static_cast<AudioFacet*>(g_bench->engine->GetInterface(MMIF_AUDIO)); }

// Each call answers whether it was right: the mute calls succeed, and both
// volume reads give the renderer's volume.
bool ControlSetMute() { return Control()->SetMute(0) == S_OK; }
bool HeldSetMute() {
  return SUCCEEDED(lumi::CallPrivate<priv::AudioDecoderControl::SetMute>(g_bench->decoder.Get(), 0));
}
bool FacetGetVolume() {
  float volume = 0;
  return Audio()->GetVolume(&volume) == S_OK && std::fabs(volume - kFacetVolume) < 1e-4f;
}
bool HandGetVolume() {
  ComPtr<IBasicAudio> audio;
  LONG volume = 0;
  return SUCCEEDED(g_bench->engine->graphBuilder->QueryGraphInterface(IID_IBasicAudio, audio.OutVoid())) &&
         SUCCEEDED(audio->get_Volume(&volume)) && volume == kRendererVolume;
}

void BM_AudioControlSetMute(benchmark::State& state) {
  lumi::bench::TimeCheckedCalls(state, ControlSetMute);
}
BENCHMARK(BM_AudioControlSetMute);
void BM_CallPrivateSetMute(benchmark::State& state) {
  lumi::bench::TimeCheckedCalls(state, HeldSetMute);
}
BENCHMARK(BM_CallPrivateSetMute);
void BM_AudioFacetGetVolume(benchmark::State& state) {
  lumi::bench::TimeCheckedCalls(state, FacetGetVolume);
}
BENCHMARK(BM_AudioFacetGetVolume);
void BM_HandGetVolume(benchmark::State& state) {
  lumi::bench::TimeCheckedCalls(state, HandGetVolume);
}
BENCHMARK(BM_HandGetVolume);

// CAudioControl::SetMute against CallPrivate method 35, alternating.
void BM_PairSetMute(benchmark::State& state) {
  lumi::bench::MeasureCallPair(state, 15, 20000, ControlSetMute, HeldSetMute, 1.5);
}
BENCHMARK(BM_PairSetMute)->Iterations(1);

// AudioFacet::GetVolume against QueryGraphInterface + get_Volume, alternating.
void BM_PairGetVolume(benchmark::State& state) {
  lumi::bench::MeasureCallPair(state, 15, 10000, FacetGetVolume, HandGetVolume, 1.2);
}
BENCHMARK(BM_PairGetVolume)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  const lumi::bench::BenchRoot root;
  if (!root.ok()) return 1;
  int status = 0;
  {
    Bench bench;
    g_bench = &bench;
    status = lumi::bench::RunBenchmarks(&argc, argv);
    g_bench = nullptr;
  }
  return status;
}
