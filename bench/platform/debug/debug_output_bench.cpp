// Per-line cost of the debug output to a file against a plain fwrite +
// fflush of the same line to a file of its own, alternating; shows both
// medians and their ratio.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "debug/debug_output.h"
#include "support/bench_setup.h"
#include "support/pairs.h"

namespace {

constexpr int kLines = 20000;
constexpr int kPairs = 5;
const char kLine[] = "[CPipeClient][InitConnection] Connect to server Success\n";

double DebugOutputNs(const std::string& path) {
  setenv("LUMIDISC_DEBUG_OUTPUT", path.c_str(), 1);
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kLines; ++i) OutputDebugStringA(kLine);
  const auto stop = std::chrono::steady_clock::now();
  unsetenv("LUMIDISC_DEBUG_OUTPUT");
  return std::chrono::duration<double, std::nano>(stop - start).count() / kLines;
}

double FwriteFflushNs(const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "a");
  if (!file) return 0;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kLines; ++i) {
    std::fwrite(kLine, 1, sizeof(kLine) - 1, file);
    std::fflush(file);
  }
  const auto stop = std::chrono::steady_clock::now();
  std::fclose(file);
  return std::chrono::duration<double, std::nano>(stop - start).count() / kLines;
}

void BM_DebugOutputLine(benchmark::State& state) {
  const lumi::bench::BenchRoot folder;
  const std::string& root = folder.path();
  if (!folder.ok()) {
    state.SkipWithError("no folder for the files");
    return;
  }
  lumi::bench::PairFigures figures;
  for (auto _ : state) {
    figures = lumi::bench::PairedRuns(
        kPairs, [&] { return DebugOutputNs(root + "/debug.log"); }, [&] { return FwriteFflushNs(root + "/plain.log"); });
  }
  // No target: shown for reading.
  state.counters["debug_output_ns"] = figures.ours;
  state.counters["fwrite_fflush_ns"] = figures.anchor;
  state.counters["time_ratio"] = figures.ours / figures.anchor;
}
BENCHMARK(BM_DebugOutputLine)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return lumi::bench::RunBenchmarks(&argc, argv); }
