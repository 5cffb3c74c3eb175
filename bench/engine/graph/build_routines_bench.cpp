// The build routines against the plain work they wrap, in one run:
// BuildNavigatorGraph on a DVD-shaped graph of fake navigator and decoders
// (with the media layer's VMR9 and DirectSound renderers) against adding
// and connecting the same filters through the graph manager; and the MPEG
// probe with "DX_MethodForDetectMpeg" 1 on a real MPEG-2 program stream
// (the reader and the splitter each open the file) against libavformat
// opening that file as often, reading its stream information. Both time
// ratios are printed at the end (targets under 2).
#include <benchmark/benchmark.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <cstdio>
#include <string>
#include <vector>

#include "com/com_runtime.h"
#include "core/dx_settings.h"
#include "core/filter_catalogue.h"
#include "core/registry_helpers.h"
#include "graph/dshow_helpers.h"
#include "graph/graph_routines.h"
#include "media/described_filter.h"
#include "bench_engine.h"
#include "support/bench_setup.h"
#include "types/text.h"

namespace {

using lumi::ComPtr;


lumi::PinDescription Out(const char16_t* name, const GUID& major, const GUID& sub) {
  return lumi::PinDescription{name, PINDIR_OUTPUT, {lumi::MediaType(major, sub, GUID_NULL)}, {}};
}
lumi::PinDescription In(const char16_t* name, const GUID& major, const GUID& sub) {
  return lumi::PinDescription{name, PINDIR_INPUT, {}, {lumi::MediaType(major, sub, GUID_NULL)}};
}

ComPtr<IBaseFilter> Filter(const char16_t* name, std::vector<lumi::PinDescription> pins) {
  ComPtr<IBaseFilter> f;
  lumi::NewComObject<lumi::DescribedFilter>(nullptr, IID_IBaseFilter, f.OutVoid(),
                                            lumi::FilterDescription{GUID_NULL, name, std::move(pins)}, "Bench");
  return f;
}

// The DVD-shaped filter set: navigator, video decoder, audio decoder.
struct DvdFilters {
  ComPtr<IBaseFilter> navigator = Filter(u"navigator", {Out(u"Video", MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO),
                                                        Out(u"AC3", MEDIATYPE_Audio, MEDIASUBTYPE_DOLBY_AC3)});
  ComPtr<IBaseFilter> video = Filter(u"video", {In(u"In", MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO),
                                                Out(u"Video Out", MEDIATYPE_Video, MEDIASUBTYPE_YUY2)});
  ComPtr<IBaseFilter> audio = Filter(u"audio", {In(u"In", MEDIATYPE_Audio, MEDIASUBTYPE_DOLBY_AC3),
                                                Out(u"Out", MEDIATYPE_Audio, MEDIASUBTYPE_PCM)});
};

BenchEngine g_engine(0x1);
// One builder for the whole run, as the engine has (making one prepares
// its state folder on disk).
TQVGraphBuilder* g_builder = nullptr;
GraphRoutines* g_routines = nullptr;

// One navigator graph through the routine.
void BuildThroughRoutine() {
  DvdFilters set;
  g_builder->instanceCache.Add(CLSID_QVNAVX, set.navigator.Get());
  g_builder->instanceCache.Add(CLSID_QVVSD, set.video.Get());
  g_builder->instanceCache.Add(CLSID_QVAUD, set.audio.Get());
  if (g_routines->BuildNavigatorGraph(0xC0000, 1) != S_OK) std::abort();
  g_builder->ReleaseExtras();
}

HRESULT ConnectFirst(IGraphBuilder* gb, IBaseFilter* up, const char16_t* pin, IBaseFilter* down) {
  ComPtr<IPin> out, in;
  up->FindPin(pin, out.ReleaseAndGetAddressOf());
  ComPtr<IEnumPins> e;
  down->EnumPins(e.ReleaseAndGetAddressOf());
  ULONG got = 0;
  e->Next(1, in.ReleaseAndGetAddressOf(), &got);
  return gb->ConnectDirect(out.Get(), in.Get(), nullptr);
}

// The same filters added and connected by hand.
void BuildByHand() {
  ComPtr<IGraphBuilder> gb;
  CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, gb.OutVoid());
  DvdFilters set;
  ComPtr<IBaseFilter> vmr, sound;
  CoCreateInstance(CLSID_VideoMixingRenderer9, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, vmr.OutVoid());
  CoCreateInstance(CLSID_DSoundRender, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, sound.OutVoid());
  gb->AddFilter(set.navigator.Get(), u"navigator");
  gb->AddFilter(set.video.Get(), u"video");
  gb->AddFilter(set.audio.Get(), u"audio");
  gb->AddFilter(vmr.Get(), u"vmr");
  gb->AddFilter(sound.Get(), u"sound");
  if (FAILED(ConnectFirst(gb.Get(), set.navigator.Get(), u"Video", set.video.Get())) ||
      FAILED(ConnectFirst(gb.Get(), set.navigator.Get(), u"AC3", set.audio.Get())) ||
      FAILED(ConnectFirst(gb.Get(), set.video.Get(), u"Video Out", vmr.Get())) ||
      FAILED(ConnectFirst(gb.Get(), set.audio.Get(), u"Out", sound.Get())))
    std::abort();
  RemoveAllFilters(gb.Get());
}

std::string g_programStream;

void ProbeThroughRoutine() {
  uint32_t mask = 0;
  g_routines->ProbeMpegStreams(SysAllocString(lumi::Utf8ToUtf16(g_programStream).c_str()), &mask);
  benchmark::DoNotOptimize(mask);
}

// The stand-ins open the file twice (reader, splitter).
void OpenWithLibavformat() {
  for (int i = 0; i < 2; ++i) {
    AVFormatContext* ctx = nullptr;
    if (avformat_open_input(&ctx, g_programStream.c_str(), nullptr, nullptr) != 0) std::abort();
    avformat_find_stream_info(ctx, nullptr);
    avformat_close_input(&ctx);
  }
}

void BM_BuildNavigatorGraph(benchmark::State& state) {
  for (auto _ : state) BuildThroughRoutine();
}
BENCHMARK(BM_BuildNavigatorGraph)->Unit(benchmark::kMicrosecond);

void BM_AddAndConnectByHand(benchmark::State& state) {
  for (auto _ : state) BuildByHand();
}
BENCHMARK(BM_AddAndConnectByHand)->Unit(benchmark::kMicrosecond);

void BM_ProbeMpegStreams(benchmark::State& state) {
  for (auto _ : state) ProbeThroughRoutine();
}
BENCHMARK(BM_ProbeMpegStreams)->Unit(benchmark::kMicrosecond);

void BM_LibavformatOpensTwice(benchmark::State& state) {
  for (auto _ : state) OpenWithLibavformat();
}
BENCHMARK(BM_LibavformatOpensTwice)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  const std::string root = lumi::bench::MakeBenchRoot();
  if (root.empty()) return 1;
  av_log_set_level(AV_LOG_QUIET);
  g_programStream = root + "/program.mpg";
  const std::string make = "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=duration=2:size=64x48:rate=25 "
                           "-an -c:v mpeg2video -f vob '" + g_programStream + "'";
  if (std::system(make.c_str()) != 0) return 1;
  const std::string key = GetSettingsRegistryRoot();
  RegWriteDword(HKEY_CURRENT_USER, key.c_str(), "DX_VideoRendererType", 3);
  RegWriteDword(HKEY_LOCAL_MACHINE, key.c_str(), "DX_MethodForDetectMpeg", 1);
  TQVGraphBuilder builder(&g_engine);
  GraphRoutines routines(&builder);
  g_builder = &builder;
  g_routines = &routines;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  const double routine = lumi::bench::SecondsPerRun(BuildThroughRoutine, 300);
  const double byHand = lumi::bench::SecondsPerRun(BuildByHand, 300);
  std::printf("BuildNavigatorGraph / adding and connecting the same filters: %.3f (%.1f us vs %.1f us; target under 2)\n",
              routine / byHand, routine * 1e6, byHand * 1e6);
  const double probe = lumi::bench::SecondsPerRun(ProbeThroughRoutine, 30);
  const double plain = lumi::bench::SecondsPerRun(OpenWithLibavformat, 30);
  std::printf("MPEG probe / libavformat opening the file as often: %.3f (%.1f us vs %.1f us; target under 2)\n",
              probe / plain, probe * 1e6, plain * 1e6);
  std::system((std::string("rm -rf '") + root + "'").c_str());
  return 0;
}
