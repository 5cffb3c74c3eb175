// Engine core pairs: CRijndael (type 33) against OpenSSL's table-driven
// AES-128-ECB (target: at least 0.8 of its throughput), and GetDXSetting
// against a map lookup for a registry hit (at most 20 times the map) and a
// settings-store hit (under a microsecond).
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/dx_settings.h"
#include "core/engine_module.h"
#include "core/mass_storage.h"
#include "core/registry_helpers.h"
#include "core/rijndael.h"
#include "support/bench_setup.h"
#include "support/pairs.h"

namespace {

constexpr size_t kBuffer = 64 * 1024;
const uint8_t kKey[16] = {0x2b, 0x7e, 0x15, 0x16, 0x28, 0xae, 0xd2, 0xa6,
                          0xab, 0xf7, 0x15, 0x88, 0x09, 0xcf, 0x4f, 0x3c};

struct OpenSslEcb {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  OpenSslEcb() {
    EVP_EncryptInit_ex(ctx, EVP_aes_128_ecb(), nullptr, kKey, nullptr);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
  }
  ~OpenSslEcb() { EVP_CIPHER_CTX_free(ctx); }
  void Run(const uint8_t* in, uint8_t* out, size_t n) {
    int len = 0;
    EVP_EncryptUpdate(ctx, out, &len, in, static_cast<int>(n));
  }
};

struct OurEcb {
  CRijndael c;
  OurEcb() {
    c.Init(CRijndael::kEcb128);
    c.SetKey(kKey, 128);
  }
  void Run(const uint8_t* in, uint8_t* out, size_t n) { c.Encrypt(in, out, n); }
};

// The block both ciphers must make of sixteen 0x5A bytes (set once both
// have passed the known-answer block).
uint8_t g_block[16];

// Bytes per second over about a quarter of a second; -1 when a block of
// the last run is not g_block.
template <typename Cipher>
double Throughput() {
  Cipher cipher;
  std::vector<uint8_t> in(kBuffer, 0x5A), out(kBuffer);
  const auto start = std::chrono::steady_clock::now();
  size_t bytes = 0;
  double seconds = 0;
  do {
    cipher.Run(in.data(), out.data(), kBuffer);
    bytes += kBuffer;
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  } while (seconds < 0.25);
  for (size_t at = 0; at < kBuffer; at += sizeof g_block) {
    if (std::memcmp(out.data() + at, g_block, sizeof g_block) != 0) return -1;
  }
  return static_cast<double>(bytes) / seconds;
}

// The table-driven AES both sides run: OpenSSL is started with AES-NI,
// PCLMULQDQ and SSSE3 masked (main re-executes this program with the mask
// set, so one process times both), which leaves it its own lookup-table
// rounds, the kind CRijndael computes.
constexpr char kOpenSslMask[] = "~0x200020200000000";
constexpr int kCipherPairs = 20;

// CRijndael's throughput against OpenSSL's, quarter-second runs in
// alternation; both ciphers are checked against the known block first, and
// every block of every timed run is checked.
void BM_RijndaelAgainstTableAes(benchmark::State& state) {
  // FIPS-197's example: this key encrypts 3243f6a8885a308d313198a2e0370734
  // to 3925841d02dc09fbdc118597196a0b32.
  const uint8_t plain[16] = {0x32, 0x43, 0xf6, 0xa8, 0x88, 0x5a, 0x30, 0x8d,
                             0x31, 0x31, 0x98, 0xa2, 0xe0, 0x37, 0x07, 0x34};
  const uint8_t cipher[16] = {0x39, 0x25, 0x84, 0x1d, 0x02, 0xdc, 0x09, 0xfb,
                              0xdc, 0x11, 0x85, 0x97, 0x19, 0x6a, 0x0b, 0x32};
  for (auto* run : {+[](const uint8_t* in, uint8_t* out) { OurEcb().Run(in, out, 16); },
                    +[](const uint8_t* in, uint8_t* out) { OpenSslEcb().Run(in, out, 16); }}) {
    uint8_t out[16] = {};
    run(plain, out);
    if (std::memcmp(out, cipher, sizeof out) != 0) {
      state.SkipWithError("a cipher gave the wrong block");
      return;
    }
  }
  const char* mask = getenv("OPENSSL_ia32cap");
  if (!mask || std::strcmp(mask, kOpenSslMask) != 0) {
    state.SkipWithError("OpenSSL was not started with its vector paths masked");
    return;
  }
  const std::vector<uint8_t> filled(sizeof g_block, 0x5A);
  OpenSslEcb().Run(filled.data(), g_block, sizeof g_block);
  bool right = true;
  const auto checked = [&right](double (*run)()) {
    return [&right, run] {
      const double rate = run();
      right = rate > 0 && right;
      return rate;
    };
  };
  lumi::bench::PairFigures figures;
  for (auto _ : state) {
    figures = lumi::bench::PairedRuns(kCipherPairs, checked(Throughput<OurEcb>), checked(Throughput<OpenSslEcb>));
  }
  if (!right) {
    state.SkipWithError("a cipher encrypted a timed block wrongly");
    return;
  }
  lumi::bench::SetPair(state, figures.ours / 1e6, figures.anchor / 1e6, 0.8, lumi::bench::Goal::kAtLeast);
}
BENCHMARK(BM_RijndaelAgainstTableAes)->Iterations(1)->Unit(benchmark::kMillisecond);

// A private state root with one store value and one registry value.
std::string g_root;

void PrepareSettings() {
  static bool done = false;
  if (done) return;
  done = true;
  g_root = lumi::bench::MakeBenchRoot();
  if (g_root.empty()) return;
  SetEngineModulePathForTesting(g_root + "/Playvex.so");
  CMassStorage* store = new CMassStorage(MassStoreKeys::Defaults(), 1);
  store->NonDelegatingAddRef();
  GUID id;
  DXSettingsStore::LookupId("HDD_Rate", &id);
  store->PutValue(&id, 7);
  store->Save(std::u16string(g_root.begin(), g_root.end()).append(u"/QVAud.dat").c_str());
  store->NonDelegatingRelease();
  RegWriteDword(HKEY_CURRENT_USER, kDefaultSettingsRoot, "DX_VideoRendererType", 5);
  GetDXSettingsStore().Reload();
}

constexpr int kLookups = 200000;
constexpr int kLookupPairs = 9;

// The anchor of both lookups: a hit in a map of a hundred settings.
double MapHitNs() {
  static const std::unordered_map<std::string, int32_t> settings = [] {
    std::unordered_map<std::string, int32_t> made;
    for (int i = 0; i < 100; ++i) made["DX_Setting" + std::to_string(i)] = i;
    made["DX_VideoRendererType"] = 5;
    return made;
  }();
  const std::string name = "DX_VideoRendererType";
  int64_t sum = 0;
  const double ns = lumi::bench::NsPerRun([&] { sum += settings.find(name)->second; }, kLookups);
  return sum == int64_t{5} * kLookups ? ns : -1;
}

// ns per GetDXSetting of `name`, -1 when one answer is not `expected`.
double SettingHitNs(const char* name, int32_t expected) {
  int64_t sum = 0;
  const double ns = lumi::bench::NsPerRun([&] { sum += GetDXSetting(name, 0); }, kLookups);
  return sum == int64_t{expected} * kLookups ? ns : -1;
}

void PairWithMap(benchmark::State& state, const char* name, int32_t expected, bool store) {
  PrepareSettings();
  lumi::bench::PairFigures figures;
  for (auto _ : state) {
    figures = lumi::bench::PairedRuns(kLookupPairs, [&] { return SettingHitNs(name, expected); }, MapHitNs);
  }
  if (figures.ours <= 0 || figures.anchor <= 0) {
    state.SkipWithError("a lookup gave the wrong value");
    return;
  }
  if (store) {
    lumi::bench::SetPairWithCeiling(state, figures.ours, figures.anchor, 1000);  // under 1 us
  } else {
    lumi::bench::SetPair(state, figures.ours, figures.anchor, 20);
  }
}

// A value the settings store keeps ("HDD_Rate" = 7).
void BM_GetDXSettingStoreHit(benchmark::State& state) { PairWithMap(state, "HDD_Rate", 7, true); }
BENCHMARK(BM_GetDXSettingStoreHit)->Iterations(1)->Unit(benchmark::kMillisecond);

// A value only the registry holds ("DX_VideoRendererType" = 5 under HKCU).
void BM_GetDXSettingRegistryHit(benchmark::State& state) { PairWithMap(state, "DX_VideoRendererType", 5, false); }
BENCHMARK(BM_GetDXSettingRegistryHit)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // OpenSSL reads its capability mask once, as it starts: the program runs
  // again in this process with the mask set.
  const char* mask = getenv("OPENSSL_ia32cap");
  if (!mask || std::strcmp(mask, kOpenSslMask) != 0) {
    setenv("OPENSSL_ia32cap", kOpenSslMask, 1);
    execv("/proc/self/exe", argv);
    std::perror("execv");
    return 1;
  }
  lumi::bench::RunBenchmarks(&argc, argv);
  if (!g_root.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(g_root, ec);
  }
  return 0;
}
