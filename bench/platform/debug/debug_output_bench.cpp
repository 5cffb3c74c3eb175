// Per-line cost of the debug output to a file against a plain fwrite +
// fflush of the same line to a file of its own, alternating, each run
// checked to have grown its file by every line; shows both medians and
// their ratio.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "debug/debug_output.h"
#include "support/bench_setup.h"
#include "support/pairs.h"

namespace {

constexpr int kLines = 20000;
constexpr int kPairs = 5;
const char kLine[] = "[CPipeClient][InitConnection] Connect to server Success\n";

// The file's size, 0 while it is missing.
uintmax_t SizeOf(const std::string& path) {
  std::error_code error;
  const uintmax_t size = std::filesystem::file_size(path, error);
  return error ? 0 : size;
}

// Each side answers whether its file grew by every line, whole.
bool GrewByTheLines(const std::string& path, uintmax_t before) {
  return SizeOf(path) - before == uintmax_t{kLines} * (sizeof(kLine) - 1);
}

double DebugOutputNs(const std::string& path) {
  const uintmax_t before = SizeOf(path);
  setenv("LUMIDISC_DEBUG_OUTPUT", path.c_str(), 1);
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kLines; ++i) OutputDebugStringA(kLine);
  const auto stop = std::chrono::steady_clock::now();
  unsetenv("LUMIDISC_DEBUG_OUTPUT");
  if (!GrewByTheLines(path, before)) return -1;
  return std::chrono::duration<double, std::nano>(stop - start).count() / kLines;
}

double FwriteFflushNs(const std::string& path) {
  const uintmax_t before = SizeOf(path);
  FILE* file = std::fopen(path.c_str(), "a");
  if (!file) return -1;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kLines; ++i) {
    std::fwrite(kLine, 1, sizeof(kLine) - 1, file);
    std::fflush(file);
  }
  const auto stop = std::chrono::steady_clock::now();
  std::fclose(file);
  if (!GrewByTheLines(path, before)) return -1;
  return std::chrono::duration<double, std::nano>(stop - start).count() / kLines;
}

void BM_DebugOutputLine(benchmark::State& state) {
  const lumi::bench::BenchRoot folder;
  const std::string& root = folder.path();
  if (!folder.ok()) {
    state.SkipWithError("no folder for the files");
    return;
  }
  bool right = true;
  lumi::bench::PairFigures figures;
  for (auto _ : state) {
    figures = lumi::bench::PairedRuns(
        kPairs,
        [&] {
          const double ns = DebugOutputNs(root + "/debug.log");
          right = ns > 0 && right;
          return ns;
        },
        [&] {
          const double ns = FwriteFflushNs(root + "/plain.log");
          right = ns > 0 && right;
          return ns;
        });
  }
  if (!right) {
    state.SkipWithError("a run did not write every line whole");
    return;
  }
  // No target: shown for reading.
  state.counters["debug_output_ns"] = figures.ours;
  state.counters["fwrite_fflush_ns"] = figures.anchor;
  state.counters["time_ratio"] = figures.ours / figures.anchor;
}
BENCHMARK(BM_DebugOutputLine)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return lumi::bench::RunBenchmarks(&argc, argv); }
