// The build routines against the plain work they wrap, in one run:
// BuildNavigatorGraph on a DVD-shaped graph of fake navigator and decoders
// (with the media layer's VMR9 and DirectSound renderers) against adding
// and connecting the same filters through the graph manager; and the MPEG
// probe with "DX_MethodForDetectMpeg" 1 on a real MPEG-2 program stream
// (the reader and the splitter each open the file) against libavformat
// opening that file as often, reading its stream information. Each pair
// alternates and checks what it built or found (targets under 2).
#include <benchmark/benchmark.h>

extern "C" {
#include <libavformat/avformat.h>
}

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
#include "support/pairs.h"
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

// One navigator graph through the routine; false when it was not built.
bool BuildThroughRoutine() {
  DvdFilters set;
  g_builder->instanceCache.Add(CLSID_QVNAVX, set.navigator.Get());
  g_builder->instanceCache.Add(CLSID_QVVSD, set.video.Get());
  g_builder->instanceCache.Add(CLSID_QVAUD, set.audio.Get());
  const bool built = g_routines->BuildNavigatorGraph(0xC0000, 1) == S_OK;
  g_builder->ReleaseExtras();
  return built;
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

// The same filters added and connected by hand; false when a link failed.
bool BuildByHand() {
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
  const bool built = SUCCEEDED(ConnectFirst(gb.Get(), set.navigator.Get(), u"Video", set.video.Get())) &&
                     SUCCEEDED(ConnectFirst(gb.Get(), set.navigator.Get(), u"AC3", set.audio.Get())) &&
                     SUCCEEDED(ConnectFirst(gb.Get(), set.video.Get(), u"Video Out", vmr.Get())) &&
                     SUCCEEDED(ConnectFirst(gb.Get(), set.audio.Get(), u"Out", sound.Get()));
  RemoveAllFilters(gb.Get());
  return built;
}

std::string g_programStream;

// The streams the probe finds; the program stream holds video.
uint32_t ProbeThroughRoutine() {
  uint32_t mask = 0;
  g_routines->ProbeMpegStreams(SysAllocString(lumi::Utf8ToUtf16(g_programStream).c_str()), &mask);
  return mask;
}

// The stand-ins open the file twice (reader, splitter); false when an open
// or its stream information failed.
bool OpenWithLibavformat() {
  bool read = true;
  for (int i = 0; i < 2; ++i) {
    AVFormatContext* ctx = nullptr;
    if (avformat_open_input(&ctx, g_programStream.c_str(), nullptr, nullptr) != 0) return false;
    read = avformat_find_stream_info(ctx, nullptr) >= 0 && ctx->nb_streams > 0 && read;
    avformat_close_input(&ctx);
  }
  return read;
}

void BM_BuildNavigatorGraphAgainstByHand(benchmark::State& state) {
  lumi::bench::MeasureCallPair(state, 9, 30, BuildThroughRoutine, BuildByHand, 2);
}
BENCHMARK(BM_BuildNavigatorGraphAgainstByHand)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ProbeMpegStreamsAgainstLibavformat(benchmark::State& state) {
  const uint32_t mask = ProbeThroughRoutine();
  if (mask == 0) {
    state.SkipWithError("the probe found no stream");
    return;
  }
  lumi::bench::MeasureCallPair(
      state, 9, 5, [&] { return ProbeThroughRoutine() == mask; }, OpenWithLibavformat, 2);
}
BENCHMARK(BM_ProbeMpegStreamsAgainstLibavformat)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  const lumi::bench::BenchRoot root;
  if (!root.ok()) return 1;
  av_log_set_level(AV_LOG_QUIET);
  g_programStream = root.path() + "/program.mpg";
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
  lumi::bench::RunBenchmarks(&argc, argv);
  return 0;
}
