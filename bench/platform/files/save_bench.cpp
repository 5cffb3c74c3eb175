// A 1 MiB save through the files service against the bare sequence it
// wraps (write, fsync, rename; no mode, no checks), without and with the
// folder sync the service adds: the second shows what the service costs
// beyond the syncs themselves. Target: at most 1.2 times the bare cost.
//
// Both sides are timed alike: the same bytes into the same folder, each
// save replacing a file of the same size that the side saved before (one
// untimed save of each side comes first), and each saved file read back
// and compared once the clock has stopped.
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

// Milliseconds of one save of the bytes to `name` in the root by `save`;
// 0 when it failed or the file does not hold the bytes afterwards.
template <typename Save>
double TimedSaveMs(const char* name, Save save) {
  const std::string file = g_root + "/" + name;
  const auto start = std::chrono::steady_clock::now();
  if (!save(file)) return 0;
  const double ms = Seconds(start) * 1e3;
  std::string back;
  return lumi::ReadRegularFile(file, kSize, &back) && back == g_bytes ? ms : 0;
}

double ServiceSaveMs() {
  return TimedSaveMs("service.bin", [](const std::string& file) { return lumi::SaveFile(file, g_bytes); });
}

double BareSaveMs(bool sync_folder) {
  return TimedSaveMs(sync_folder ? "synced.bin" : "bare.bin", [sync_folder](const std::string& file) {
    lumi::bench::BareSave(file, g_bytes, sync_folder);  // aborts on a failure
    return true;
  });
}

void MeasureSaves(benchmark::State& state, bool anchor_syncs_folder) {
  const auto anchor = [anchor_syncs_folder] { return BareSaveMs(anchor_syncs_folder); };
  if (ServiceSaveMs() <= 0 || anchor() <= 0) {
    state.SkipWithError("the saved file does not hold the bytes");
    return;
  }
  lumi::bench::MeasurePair(state, kPairs, ServiceSaveMs, anchor, 1.2, "the saved file does not hold the bytes");
}

void BM_SaveFileAgainstBareWriteFsyncRename(benchmark::State& state) { MeasureSaves(state, false); }
BENCHMARK(BM_SaveFileAgainstBareWriteFsyncRename)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_SaveFileAgainstBareSaveWithFolderSync(benchmark::State& state) { MeasureSaves(state, true); }
BENCHMARK(BM_SaveFileAgainstBareSaveWithFolderSync)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  const lumi::bench::BenchRoot root;
  if (!root.ok()) return 1;
  g_root = root.path();
  return lumi::bench::RunBenchmarks(&argc, argv);
}
