// A cached registry DWORD read against a plain in-memory map lookup, in one
// program, alternating: the registry cache must keep hot-path settings
// reads well under a microsecond (the map is shown beside it). Every read
// checks the value it got.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <string>
#include <unordered_map>

#include "registry/registry.h"
#include "support/bench_setup.h"
#include "support/pairs.h"

namespace {

const char kKey[] = "Software\\Lumidisc\\Engine";
const char kName[] = "BufferCount";
constexpr DWORD kValue = 12;
constexpr int kReads = 100000;
constexpr int kPairs = 9;
constexpr double kCeilingNs = 1000;

// ns per read, -1 when a read gave another value.
template <typename Read>
double CheckedNsPerRead(Read read) {
  bool right = true;
  const double ns = lumi::bench::NsPerRun([&] { right = read() == kValue && right; }, kReads);
  return right ? ns : -1;
}

double MapLookupNs() {
  static const std::unordered_map<std::string, DWORD> settings = [] {
    std::unordered_map<std::string, DWORD> made;
    for (int i = 0; i < 100; ++i) made["Setting" + std::to_string(i)] = static_cast<DWORD>(i);
    made[kName] = kValue;
    return made;
  }();
  const std::string name = kName;
  return CheckedNsPerRead([&] { return settings.find(name)->second; });
}

// A read through a key opened once.
void BM_RegQueryValueExA_OpenKey(benchmark::State& state) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, KEY_READ | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS) {
    state.SkipWithError("cannot open the key");
    return;
  }
  const auto read = [&] {
    DWORD value = 0, type = 0, size = sizeof(value);
    return RegQueryValueExA(key, kName, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) == ERROR_SUCCESS
               ? value
               : 0;
  };
  lumi::bench::MeasurePair(state, kPairs, [&] { return CheckedNsPerRead(read); }, MapLookupNs, 0,
                           "a read gave the wrong value", lumi::bench::Goal::kAtMost, kCeilingNs);
  RegCloseKey(key);
}
BENCHMARK(BM_RegQueryValueExA_OpenKey)->Iterations(1);

// Open, read and close for every read.
void BM_RegOpenQueryClose(benchmark::State& state) {
  const auto read = [] {
    HKEY key = nullptr;
    DWORD value = 0, size = sizeof(value);
    LONG status = RegOpenKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, KEY_READ, &key);
    if (status == ERROR_SUCCESS) {
      status = RegQueryValueExA(key, kName, nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size);
      RegCloseKey(key);
    }
    return status == ERROR_SUCCESS ? value : 0;
  };
  lumi::bench::MeasurePair(state, kPairs, [&] { return CheckedNsPerRead(read); }, MapLookupNs, 0,
                           "a read gave the wrong value", lumi::bench::Goal::kAtMost, kCeilingNs);
}
BENCHMARK(BM_RegOpenQueryClose)->Iterations(1);

// The one-call helper.
void BM_RegReadDword(benchmark::State& state) {
  const std::string key = kKey;
  const std::string name = kName;
  const auto read = [&] {
    DWORD value = 0;
    return lumi::RegReadDword(HKEY_LOCAL_MACHINE, key, name, value) ? value : 0;
  };
  lumi::bench::MeasurePair(state, kPairs, [&] { return CheckedNsPerRead(read); }, MapLookupNs, 0,
                           "a read gave the wrong value", lumi::bench::Goal::kAtMost, kCeilingNs);
}
BENCHMARK(BM_RegReadDword)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  const lumi::bench::BenchRoot root;
  if (!root.ok()) return 1;
  int rc = 1;
  if (lumi::RegWriteDword(HKEY_LOCAL_MACHINE, kKey, kName, kValue)) {
    rc = lumi::bench::RunBenchmarks(&argc, argv);
  } else {
    std::fprintf(stderr, "cannot write the benchmark's registry value\n");
  }
  return rc;
}
