// A 1 MiB save through the files service against the bare sequence it
// wraps (write, fsync, rename; no folder sync, no mode, no checks). The
// service must stay under 1.2 times the bare cost; the ratio is printed as
// the counter "ratio". "ratio_synced" compares with the bare sequence plus
// the folder sync the service adds, which shows what the service costs
// beyond the syncs themselves.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "files/files.h"
#include "support/bench_setup.h"

namespace {

constexpr size_t kSize = 1 << 20;

void BareSave(const std::string& path, const std::string& bytes, bool sync_folder) {
  const std::string temp = path + ".bare";
  const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) || fsync(fd) != 0 ||
      close(fd) != 0 || rename(temp.c_str(), path.c_str()) != 0)
    std::abort();
  if (sync_folder) {
    const int folder = open(path.substr(0, path.rfind('/')).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0 || fsync(folder) != 0) std::abort();
    close(folder);
  }
}

double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// All three in every iteration, the order rotating, so drift in the disc's
// speed falls on both alike.
void BM_SaveFileAgainstBareWriteFsyncRename(benchmark::State& state) {
  const std::string root = lumi::bench::MakeBenchRoot();
  if (root.empty()) {
    state.SkipWithError("no bench folder");
    return;
  }
  const std::string bytes(kSize, 'x');
  const std::string service_file = root + "/service.bin";
  const std::string bare_file = root + "/bare.bin";
  const std::string synced_file = root + "/synced.bin";
  BareSave(bare_file, bytes, false);
  BareSave(synced_file, bytes, true);
  if (!lumi::SaveFile(service_file, bytes)) std::abort();
  double service = 0, bare = 0, synced = 0;
  int first = 0;
  for (auto _ : state) {
    for (int turn = 0; turn < 3; ++turn) {
      const int which = (first + turn) % 3;
      const auto start = std::chrono::steady_clock::now();
      if (which == 0) {
        if (!lumi::SaveFile(service_file, bytes)) std::abort();
        service += Seconds(start);
      } else if (which == 1) {
        BareSave(bare_file, bytes, false);
        bare += Seconds(start);
      } else {
        BareSave(synced_file, bytes, true);
        synced += Seconds(start);
      }
    }
    first = (first + 1) % 3;
  }
  state.counters["service_ms"] = service * 1000 / state.iterations();
  state.counters["bare_ms"] = bare * 1000 / state.iterations();
  state.counters["ratio"] = bare > 0 ? service / bare : 0;
  state.counters["ratio_synced"] = synced > 0 ? service / synced : 0;
  std::system(("rm -rf '" + root + "'").c_str());
}
BENCHMARK(BM_SaveFileAgainstBareWriteFsyncRename)->Iterations(200)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
