// Engine core figures: CRijndael (type 33) against OpenSSL's AES-128-ECB,
// with and without AES-NI, and GetDXSetting lookups for a store hit and a
// registry hit (target: a registry hit under 1 microsecond).
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/dx_settings.h"
#include "core/engine_module.h"
#include "core/mass_storage.h"
#include "core/registry_helpers.h"
#include "core/rijndael.h"
#include "support/bench_setup.h"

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

// Bytes per second over about a quarter of a second.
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
  benchmark::DoNotOptimize(out.data());
  return static_cast<double>(bytes) / seconds;
}

void BM_RijndaelEcb128(benchmark::State& state) {
  OurEcb cipher;
  std::vector<uint8_t> in(kBuffer, 0x5A), out(kBuffer);
  for (auto _ : state) cipher.Run(in.data(), out.data(), kBuffer);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kBuffer));
}
BENCHMARK(BM_RijndaelEcb128);

void BM_OpenSslAes128Ecb(benchmark::State& state) {
  OpenSslEcb cipher;
  std::vector<uint8_t> in(kBuffer, 0x5A), out(kBuffer);
  for (auto _ : state) cipher.Run(in.data(), out.data(), kBuffer);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kBuffer));
}
BENCHMARK(BM_OpenSslAes128Ecb);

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

void BM_GetDXSettingStoreHit(benchmark::State& state) {
  PrepareSettings();
  for (auto _ : state) benchmark::DoNotOptimize(GetDXSetting("HDD_Rate", 0));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_GetDXSettingStoreHit);

void BM_GetDXSettingRegistryHit(benchmark::State& state) {
  PrepareSettings();
  for (auto _ : state) benchmark::DoNotOptimize(GetDXSetting("DX_VideoRendererType", 0));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_GetDXSettingRegistryHit);

// OpenSSL reads OPENSSL_ia32cap once at start, so the figure without
// AES-NI comes from a second run of this program.
double OpenSslWithoutAesNi(const char* self) {
  const std::string command = std::string("OPENSSL_ia32cap='~0x200000200000000' '") + self + "' --openssl-only";
  FILE* child = popen(command.c_str(), "r");
  if (!child) return 0;
  double value = 0;
  if (std::fscanf(child, "%lf", &value) != 1) value = 0;
  pclose(child);
  return value;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--openssl-only") == 0) {
    std::printf("%.0f\n", Throughput<OpenSslEcb>());
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  const double ours = Throughput<OurEcb>();
  const double with_ni = Throughput<OpenSslEcb>();
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  self[n > 0 ? n : 0] = '\0';
  const double without_ni = OpenSslWithoutAesNi(self);
  std::printf("\nCRijndael type 33:           %8.1f MB/s\n", ours / 1e6);
  std::printf("OpenSSL AES-128-ECB AES-NI:  %8.1f MB/s  CRijndael/OpenSSL = %.3f\n", with_ni / 1e6,
              with_ni > 0 ? ours / with_ni : 0.0);
  std::printf("OpenSSL AES-128-ECB no NI:   %8.1f MB/s  CRijndael/OpenSSL = %.3f\n", without_ni / 1e6,
              without_ni > 0 ? ours / without_ni : 0.0);
  if (!g_root.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(g_root, ec);
  }
  return 0;
}
