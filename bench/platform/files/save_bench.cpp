// A 1 MiB save through the files service against the bare sequence it
// wraps (write, fsync, rename; no mode, no checks), without and with the
// folder sync the service adds: the second shows what the service costs
// beyond the syncs themselves. Target: at most 1.2 times the bare cost.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "files/files.h"
#include "support/bare_save.h"
#include "support/bench_setup.h"
#include "support/pairs.h"

namespace {

constexpr size_t kSize = 1 << 20;
constexpr int kPairs = 15;

std::string g_root;
const std::string g_bytes(kSize, 'x');

double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Milliseconds of one save through the service; 0 when it failed or the
// file does not hold the bytes afterwards.
double ServiceSaveMs() {
  const std::string file = g_root + "/service.bin";
  const auto start = std::chrono::steady_clock::now();
  if (!lumi::SaveFile(file, g_bytes)) return 0;
  const double ms = Seconds(start) * 1e3;
  std::string back;
  return lumi::ReadRegularFile(file, kSize, &back) && back == g_bytes ? ms : 0;
}

double BareSaveMs(bool sync_folder) {
  const std::string file = g_root + (sync_folder ? "/synced.bin" : "/bare.bin");
  const auto start = std::chrono::steady_clock::now();
  lumi::bench::BareSave(file, g_bytes, sync_folder);
  return Seconds(start) * 1e3;
}

void BM_SaveFileAgainstBareWriteFsyncRename(benchmark::State& state) {
  lumi::bench::MeasurePair(state, kPairs, ServiceSaveMs, [] { return BareSaveMs(false); }, 1.2,
                           "the saved file does not hold the bytes");
}
BENCHMARK(BM_SaveFileAgainstBareWriteFsyncRename)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_SaveFileAgainstBareSaveWithFolderSync(benchmark::State& state) {
  lumi::bench::MeasurePair(state, kPairs, ServiceSaveMs, [] { return BareSaveMs(true); }, 1.2,
                           "the saved file does not hold the bytes");
}
BENCHMARK(BM_SaveFileAgainstBareSaveWithFolderSync)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  const lumi::bench::BenchRoot root;
  if (!root.ok()) return 1;
  g_root = root.path();
  return lumi::bench::RunBenchmarks(&argc, argv);
}
