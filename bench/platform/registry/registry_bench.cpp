// A cached registry DWORD read against a plain in-memory map lookup: the
// registry cache must keep hot-path settings reads well under a
// microsecond.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <unordered_map>

#include "registry/registry.h"
#include "support/bench_setup.h"

namespace {

const char kKey[] = "Software\\Lumidisc\\Engine";
const char kName[] = "BufferCount";
constexpr DWORD kValue = 12;

void BM_RegQueryValueExA_OpenKey(benchmark::State& state) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, KEY_READ | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS) {
    state.SkipWithError("cannot open the key");
    return;
  }
  bool right = true;
  for (auto _ : state) {
    DWORD value = 0, type = 0, size = sizeof(value);
    const LONG status = RegQueryValueExA(key, kName, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    right = status == ERROR_SUCCESS && value == kValue && right;
  }
  RegCloseKey(key);
  if (!right) state.SkipWithError("a read gave the wrong value");
}
BENCHMARK(BM_RegQueryValueExA_OpenKey);

void BM_RegOpenQueryClose(benchmark::State& state) {
  bool right = true;
  for (auto _ : state) {
    HKEY key = nullptr;
    DWORD value = 0, size = sizeof(value);
    LONG status = RegOpenKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, KEY_READ, &key);
    if (status == ERROR_SUCCESS) {
      status = RegQueryValueExA(key, kName, nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size);
      RegCloseKey(key);
    }
    right = status == ERROR_SUCCESS && value == kValue && right;
  }
  if (!right) state.SkipWithError("a read gave the wrong value");
}
BENCHMARK(BM_RegOpenQueryClose);

void BM_RegReadDword(benchmark::State& state) {
  const std::string key = kKey;
  const std::string name = kName;
  bool right = true;
  for (auto _ : state) {
    DWORD value = 0;
    right = lumi::RegReadDword(HKEY_LOCAL_MACHINE, key, name, value) && value == kValue && right;
  }
  if (!right) state.SkipWithError("a read gave the wrong value");
}
BENCHMARK(BM_RegReadDword);

void BM_UnorderedMapLookup(benchmark::State& state) {
  std::unordered_map<std::string, DWORD> settings;
  for (int i = 0; i < 100; ++i) settings["Setting" + std::to_string(i)] = static_cast<DWORD>(i);
  settings[kName] = kValue;
  const std::string name = kName;
  bool right = true;
  for (auto _ : state) {
    auto it = settings.find(name);
    right = it != settings.end() && it->second == kValue && right;
  }
  if (!right) state.SkipWithError("a lookup gave the wrong value");
}
BENCHMARK(BM_UnorderedMapLookup);

}  // namespace

int main(int argc, char** argv) {
  const std::string root = lumi::bench::MakeBenchRoot();
  if (root.empty()) return 1;
  int rc = 1;
  if (lumi::RegWriteDword(HKEY_LOCAL_MACHINE, kKey, kName, kValue)) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    rc = 0;
  } else {
    std::fprintf(stderr, "cannot write the benchmark's registry value\n");
  }
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  return rc;
}
