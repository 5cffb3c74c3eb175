// A per-disc save into a state file that holds 500 other discs, against
// copying that file's streams with libgsf; prints the ratio (target: under
// 1.5).
#include <benchmark/benchmark.h>

#include <gsf/gsf.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "core/cmmapi.h"
#include "core/playback_state.h"
#include "fake_navigator.h"
#include "media/storage.h"
#include "support/bench_setup.h"
#include "types/bstr.h"
#include "types/text.h"

namespace {

std::string g_folder;
std::string g_file;

// The state file with 500 discs, each stream as the test navigator writes it.
void MakeStateFile() {
  g_folder = lumi::bench::MakeBenchFolder("lumi-state-bench");
  g_file = g_folder + "/DVDTitles.bmk";
  const std::u16string wide = lumi::Utf8ToUtf16(g_file);
  IStorage* storage = nullptr;
  StgCreateDocfile(wide.c_str(), STGM_CREATE | STGM_SHARE_EXCLUSIVE | STGM_WRITE, 0, &storage);
  auto* state = new navtest::FakeDvdState("title1-chapter3", 8);
  for (uint64_t disc = 1; disc <= 500; ++disc) {
    const std::u16string name = DiscStreamName(0x1000000 + disc, 1);
    IStream* stream = nullptr;
    storage->CreateStream(name.c_str(), STGM_CREATE | STGM_SHARE_EXCLUSIVE | STGM_WRITE, 0, 0, &stream);
    state->Save(stream, FALSE);
    stream->Release();
  }
  storage->Commit(0);
  storage->Release();
  state->Release();
}

void SaveOneDisc(benchmark::State& run) {
  CMMAPI* engine = CMMAPI::Create();
  const std::u16string wide = lumi::Utf8ToUtf16(g_file);
  auto* state = new navtest::FakeDvdState("title2-chapter9", 8);
  for (auto _ : run) {
    const HRESULT hr = SaveDiscStreamSettings(engine, wide.c_str(), 0xABCDEF, state);
    if (hr != S_OK) run.SkipWithError("save failed");
  }
  state->Release();
  delete engine;
}

void CopyWithGsf(benchmark::State& run) {
  const std::string copy = g_folder + "/copy.bmk";
  for (auto _ : run) {
    GError* error = nullptr;
    GsfInput* input = gsf_input_stdio_new(g_file.c_str(), &error);
    GsfInfile* infile = gsf_infile_msole_new(input, &error);
    GsfOutput* output = gsf_output_stdio_new(copy.c_str(), &error);
    GsfOutfile* outfile = gsf_outfile_msole_new(output);
    const int count = gsf_infile_num_children(infile);
    for (int i = 0; i < count; ++i) {
      GsfInput* child = gsf_infile_child_by_index(infile, i);
      GsfOutput* target = gsf_outfile_new_child(outfile, gsf_infile_name_by_index(infile, i), FALSE);
      gsf_input_copy(child, target);
      gsf_output_close(target);
      g_object_unref(target);
      g_object_unref(child);
    }
    gsf_output_close(GSF_OUTPUT(outfile));
    g_object_unref(outfile);
    g_object_unref(output);
    g_object_unref(infile);
    g_object_unref(input);
    std::rename(copy.c_str(), (g_folder + "/renamed.bmk").c_str());
  }
}

BENCHMARK(SaveOneDisc)->Unit(benchmark::kMicrosecond);
BENCHMARK(CopyWithGsf)->Unit(benchmark::kMicrosecond);

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (run.iterations > 0) times[run.benchmark_name()] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
  if (lumi::bench::MakeBenchRoot().empty()) return 1;
  MakeStateFile();
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double save = reporter.times["SaveOneDisc"], copy = reporter.times["CopyWithGsf"];
  if (copy > 0) std::printf("save/copy with 500 other discs: %.2f (target < 1.5)\n", save / copy);
  benchmark::Shutdown();
  return 0;
}
