// Building and tearing down a ten-filter graph by intelligent connect
// (graphs per second), and the duration of a real file through RenderFile
// against ffprobe on the same file (ratio printed at the end).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "com/com_runtime.h"
#include "graph/dshow_helpers.h"
#include "media/described_filter.h"
#include "support/bench_setup.h"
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

void BM_DurationQuery(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(GetMediaFileDuration(SysAllocString(lumi::Utf8ToUtf16(g_file).c_str())));
  }
}
BENCHMARK(BM_DurationQuery)->Unit(benchmark::kMillisecond);

void BM_FFprobe(benchmark::State& state) {
  const std::string command =
      "ffprobe -v error -show_entries format=duration -of csv=p=0 '" + g_file + "' > /dev/null";
  for (auto _ : state) benchmark::DoNotOptimize(std::system(command.c_str()));
}
BENCHMARK(BM_FFprobe)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  const std::string root = lumi::bench::MakeBenchRoot();
  if (root.empty()) return 1;
  g_file = root + "/bench.mpg";
  const std::string make = "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=duration=10:size=320x240:rate=25 "
                           "-f lavfi -i sine=duration=10 -c:v mpeg2video -c:a mp2 -f vob '" + g_file + "'";
  if (std::system(make.c_str()) != 0) return 1;
  Setup();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  const double ours = lumi::bench::SecondsPerRun([] { GetMediaFileDuration(SysAllocString(lumi::Utf8ToUtf16(g_file).c_str())); }, 10);
  const double probe = lumi::bench::SecondsPerRun(
      [] {
        std::system(("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + g_file + "' > /dev/null").c_str());
      },
      10);
  std::printf("duration query / ffprobe time ratio: %.3f (%.2f ms vs %.2f ms)\n", ours / probe, ours * 1000,
              probe * 1000);
  std::system((std::string("rm -rf '") + root + "'").c_str());
  return 0;
}
