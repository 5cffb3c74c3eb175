// Building and tearing down a ten-filter graph by intelligent connect
// (graphs per second), and the duration of a real file, through RenderFile
// and through the engine's own open, against libavformat opening the same
// file in this process.
#include <benchmark/benchmark.h>
#include <stdlib.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "com/com_runtime.h"
#include "core/cmmapi.h"
#include "core/mmapi.h"
#include "graph/dshow_helpers.h"
#include "media/described_filter.h"
#include "support/bench_setup.h"
#include "support/pairs.h"
#include "types/text.h"

namespace {

using lumi::ComPtr;

GUID Sub(uint8_t n) { return {0x66666666, 0, 0, {0, 0, 0, 0, 0, 0, 0, n}}; }
GUID Clsid(uint8_t n) { return {0x77777777, 0, 0, {0, 0, 0, 0, 0, 0, 0, n}}; }

lumi::PinDescription Pin(const char16_t* name, PIN_DIRECTION dir, uint8_t sub) {
  lumi::PinDescription p;
  p.name = name;
  p.direction = dir;
  (dir == PINDIR_INPUT ? p.accepted : p.offered).emplace_back(MEDIATYPE_Video, Sub(sub), GUID_NULL);
  return p;
}

void RegisterClass(uint8_t id, std::vector<lumi::PinDescription> pins, const char16_t* name) {
  lumi::FilterDescription d{Clsid(id), name, pins};
  lumi::RegisterClassObject(Clsid(id), [d](IUnknown* outer, REFIID iid, void** out) {
    return lumi::NewComObject<lumi::DescribedFilter>(outer, iid, out, d);
  });
  lumi::RegisteredFilter reg;
  reg.clsid = Clsid(id);
  reg.friendly_name = name;
  reg.merit = MERIT_NORMAL;
  for (auto& p : pins) {
    (p.direction == PINDIR_INPUT ? reg.input_types : reg.output_types) =
        p.direction == PINDIR_INPUT ? p.accepted : p.offered;
  }
  lumi::RegisterFilter(reg);
}

// Source with two outputs; converters 1->5 (four) and 11->14 (three); one
// renderer each: ten filters.
void Setup() {
  for (uint8_t i = 1; i <= 4; ++i) {
    RegisterClass(i, {Pin(u"In", PINDIR_INPUT, i), Pin(u"Out", PINDIR_OUTPUT, i + 1)}, u"Converter");
  }
  for (uint8_t i = 11; i <= 13; ++i) {
    RegisterClass(i, {Pin(u"In", PINDIR_INPUT, i), Pin(u"Out", PINDIR_OUTPUT, i + 1)}, u"Converter");
  }
  RegisterClass(50, {Pin(u"In", PINDIR_INPUT, 5)}, u"Renderer A");
  RegisterClass(51, {Pin(u"In", PINDIR_INPUT, 14)}, u"Renderer B");
}

void BM_TenFilterGraph(benchmark::State& state) {
  for (auto _ : state) {
    ComPtr<IGraphBuilder> graph;
    CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, graph.OutVoid());
    ComPtr<IBaseFilter> source;
    lumi::NewComObject<lumi::DescribedFilter>(
        nullptr, IID_IBaseFilter, source.OutVoid(),
        lumi::FilterDescription{GUID_NULL, u"Source", {Pin(u"A", PINDIR_OUTPUT, 1), Pin(u"B", PINDIR_OUTPUT, 11)}});
    graph->AddFilter(source.Get(), u"Source");
    ComPtr<IPin> a, b;
    source->FindPin(u"A", a.ReleaseAndGetAddressOf());
    source->FindPin(u"B", b.ReleaseAndGetAddressOf());
    if (graph->Render(a.Get()) != S_OK || graph->Render(b.Get()) != S_OK) {
      state.SkipWithError("render failed");
      break;
    }
    RemoveAllFilters(graph.Get());
  }
  state.counters["graphs_per_second"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                           benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TenFilterGraph)->Unit(benchmark::kMillisecond);

std::string g_file;
int64_t g_expected_duration = 0;  // 100-ns units, from libavformat
constexpr int kOpens = 5;
constexpr int kPairs = 7;

// libavformat's open and stream-information read of the file, in this
// process: the duration in 100-ns units, 0 when it fails.
int64_t LibavformatDuration() {
  AVFormatContext* context = nullptr;
  if (avformat_open_input(&context, g_file.c_str(), nullptr, nullptr) != 0) return 0;
  int64_t duration = 0;
  if (avformat_find_stream_info(context, nullptr) >= 0 && context->duration != AV_NOPTS_VALUE) {
    duration = context->duration * 10;  // AV_TIME_BASE is microseconds
  }
  avformat_close_input(&context);
  return duration;
}

// ms per duration query over kOpens; -1 when one is more than a tenth of a
// second away from libavformat's.
template <typename Query>
double QueryMs(Query query) {
  bool right = true;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kOpens; ++i) right = std::llabs(query() - g_expected_duration) <= 1000000 && right;
  const auto stop = std::chrono::steady_clock::now();
  return right ? std::chrono::duration<double, std::milli>(stop - start).count() / kOpens : -1;
}

int64_t EngineDuration() { return GetMediaFileDuration(SysAllocString(lumi::Utf8ToUtf16(g_file).c_str())); }

// The file's duration through RenderFile against libavformat's open of the
// same file, alternating (target: ratio at most 1.5).
void BM_DurationAgainstLibavformat(benchmark::State& state) {
  lumi::bench::MeasurePair(state, kPairs, [] { return QueryMs(EngineDuration); },
                           [] { return QueryMs(LibavformatDuration); }, 1.5, "a duration came out wrong");
}
BENCHMARK(BM_DurationAgainstLibavformat)->Iterations(1)->Unit(benchmark::kMillisecond);

// The engine's own open of the file, its duration (media time) and the
// close; 0 when the open or the query fails.
int64_t EngineOpenDuration() {
  static CMMAPI* const engine = EngineFromPrimary(GetMultiMMAPI());
  if (!engine || FAILED(engine->Open(g_file.c_str()))) return 0;
  LONGLONG duration = 0;
  const HRESULT hr = engine->mediaInfo->GetDuration(&duration, &TIME_FORMAT_MEDIA_TIME);
  engine->Close();
  return SUCCEEDED(hr) ? duration : 0;
}

// CMMAPI::Open and GetDuration of the file against libavformat's open of the
// same file, alternating (target: ratio at most 1.5).
void BM_EngineOpenAndDurationAgainstLibavformat(benchmark::State& state) {
  lumi::bench::MeasurePair(state, kPairs, [] { return QueryMs(EngineOpenDuration); },
                           [] { return QueryMs(LibavformatDuration); }, 1.5, "an open failed or its duration was wrong");
}
BENCHMARK(BM_EngineOpenAndDurationAgainstLibavformat)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  const lumi::bench::BenchRoot root;
  if (!root.ok()) return 1;
  g_file = root.path() + "/bench.mpg";
  const std::string make = "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=duration=10:size=320x240:rate=25 "
                           "-f lavfi -i sine=duration=10 -c:v mpeg2video -c:a mp2 -f vob '" + g_file + "'";
  if (std::system(make.c_str()) != 0) return 1;
  g_expected_duration = LibavformatDuration();
  if (g_expected_duration <= 0) return 1;
  Setup();
  lumi::bench::RunBenchmarks(&argc, argv);
  return 0;
}
