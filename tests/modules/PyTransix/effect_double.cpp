// Double of the transition effect engine: a COM server module whose engine
// logs its calls, can hold a preload until the test lets it go, notes a
// frame or a final release that comes while a preload runs, and renders a
// pattern the test can check.
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>

#include "PyTransix/effect_engine.h"
#include "com_double.h"
#include "types/format.h"
#include "types/text.h"

namespace {

std::mutex g_mu;
std::condition_variable g_cv;
HRESULT g_preload_result = S_OK;
HRESULT g_render_result = S_OK;
int32_t g_effects = 0;
bool g_hold = false;
int g_in_preload = 0;
int g_overlaps = 0;  // frames or releases while a preload ran
std::string g_log;

void Log(const std::string& entry) {
  if (!g_log.empty()) g_log += ";";
  g_log += entry;
}

class Engine final : public IEffectEngine {
 public:
  Engine() { ++lumi_double::g_alive; }
  ~Engine() {
    std::lock_guard<std::mutex> lock(g_mu);
    if (g_in_preload) ++g_overlaps;
    Log("Gone");
    --lumi_double::g_alive;
  }
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (iid == IID_IUnknown || iid == IID_IEffectEngine) {
      *out = static_cast<IEffectEngine*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT Preload(int32_t first, int32_t second, int32_t third, const char16_t* first_image,
                  const char16_t* second_image, float value) override {
    std::unique_lock<std::mutex> lock(g_mu);
    ++g_in_preload;
    Log(lumi::FormatA("Preload(%d,%d,%d,%s,%s,%g)", first, second, third, lumi::Utf16ToUtf8(first_image).c_str(),
                      lumi::Utf16ToUtf8(second_image).c_str(), static_cast<double>(value)));
    g_cv.notify_all();
    g_cv.wait(lock, [] { return !g_hold; });
    --g_in_preload;
    Log("Preloaded");
    return g_preload_result;
  }
  HRESULT Reserved4() override { return E_NOTIMPL; }
  HRESULT GetEffectCount(int32_t* count) override {
    std::lock_guard<std::mutex> lock(g_mu);
    *count = g_effects;
    return S_OK;
  }
  // Byte i of the frame is (i + position) & 0xff.
  HRESULT RenderFrame(float position, void* buffer, int32_t size) override {
    std::lock_guard<std::mutex> lock(g_mu);
    if (g_in_preload) ++g_overlaps;
    Log(lumi::FormatA("Render(%g,%d)", static_cast<double>(position), size));
    FillFrame(position, buffer, size);
    return g_render_result;
  }

  static void FillFrame(float position, void* buffer, int32_t size) {
    auto* bytes = static_cast<unsigned char*>(buffer);
    const int offset = static_cast<int>(position);
    for (int32_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>((i + offset) & 0xff);
  }

 private:
  std::atomic<ULONG> refs_{0};
};

lumi_double::Factory<Engine> g_factory;

}  // namespace

LUMI_DOUBLE_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
  *out = nullptr;
  if (clsid != CLSID_EffectEngine) return CLASS_E_CLASSNOTAVAILABLE;
  return g_factory.QueryInterface(iid, out);
}

LUMI_DOUBLE_EXPORT HRESULT DllCanUnloadNow() { return S_FALSE; }

LUMI_DOUBLE_EXPORT void EffectDouble_Set(HRESULT preload, HRESULT render, int32_t effects) {
  std::lock_guard<std::mutex> lock(g_mu);
  g_preload_result = preload;
  g_render_result = render;
  g_effects = effects;
}

// Holds the next preloads inside Preload until released.
LUMI_DOUBLE_EXPORT void EffectDouble_Hold(bool hold) {
  std::lock_guard<std::mutex> lock(g_mu);
  g_hold = hold;
  g_cv.notify_all();
}

// Blocks until `count` preloads are inside Preload.
LUMI_DOUBLE_EXPORT void EffectDouble_WaitInPreload(int count) {
  std::unique_lock<std::mutex> lock(g_mu);
  g_cv.wait(lock, [count] { return g_in_preload >= count; });
}

LUMI_DOUBLE_EXPORT int EffectDouble_Overlaps() {
  std::lock_guard<std::mutex> lock(g_mu);
  return g_overlaps;
}

LUMI_DOUBLE_EXPORT int EffectDouble_Alive() { return lumi_double::g_alive.load(); }

// The double's render, for the benchmark's baseline.
LUMI_DOUBLE_EXPORT void EffectDouble_Fill(float position, void* buffer, int32_t size) {
  Engine::FillFrame(position, buffer, size);
}

LUMI_DOUBLE_EXPORT size_t EffectDouble_TakeLog(char* buffer, size_t size) {
  std::lock_guard<std::mutex> lock(g_mu);
  const size_t n = g_log.size() < size ? g_log.size() : size - 1;
  std::memcpy(buffer, g_log.data(), n);
  buffer[n] = 0;
  g_log.clear();
  g_overlaps = 0;
  return n;
}

// A gate for ordering a test's threads: WaitGate blocks until OpenGate.
// The test opens it through a call that keeps the interpreter lock, so the
// waiting thread resumes only when the opener next gives the lock up.
namespace {
bool g_gate_open = false;
}

LUMI_DOUBLE_EXPORT void EffectDouble_WaitGate() {
  std::unique_lock<std::mutex> lock(g_mu);
  g_cv.wait(lock, [] { return g_gate_open; });
  g_gate_open = false;
}

LUMI_DOUBLE_EXPORT void EffectDouble_OpenGate() {
  std::lock_guard<std::mutex> lock(g_mu);
  g_gate_open = true;
  g_cv.notify_all();
}
