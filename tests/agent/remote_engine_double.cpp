// Double of the remote-control engine QVRCEngine3: records each slot the
// agent calls, one line per call, in the file named by
// $LUMI_RC_ENGINE_RECORD ("3 same", "10 <id>", "4").
#include <cstdio>
#include <cstdlib>

#include "com_double.h"
#include "remote_control_engine.h"

namespace {

// Opens, appends and closes on each call, so lines stay in call order and each one is written out
// before the slot returns. With the variable unset or empty, or if the file can't be opened, the
// call records nothing and the slot still answers as usual. The format may take at most one long;
// the fixed lines pass 0, which fprintf ignores.
void Record(const char* format, long value) {
  const char* path = std::getenv("LUMI_RC_ENGINE_RECORD");
  if (!path || !*path) return;
  if (FILE* out = std::fopen(path, "a")) {
    std::fprintf(out, format, value);
    std::fclose(out);
  }
}

class Engine final : public lumi_double::RefCounted<IQVRCEngine> {
 public:
  HRESULT Start(HWND target, HWND owner) override {
    Record(target == owner && target ? "3 same\n" : "3 different\n", 0);
    return S_OK;
  }
  HRESULT Stop() override {
    Record("4\n", 0);
    return S_OK;
  }
  HRESULT Reserved5() override { return E_NOTIMPL; }
  HRESULT Reserved6() override { return E_NOTIMPL; }
  HRESULT Reserved7() override { return E_NOTIMPL; }
  HRESULT Reserved8() override { return E_NOTIMPL; }
  HRESULT Reserved9() override { return E_NOTIMPL; }
  HRESULT SetRemoteId(int32_t id) override {
    Record("10 %ld\n", id);
    return S_OK;
  }
};

lumi_double::Factory<Engine> g_factory;

}  // namespace

LUMI_DOUBLE_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
  *out = nullptr;
  // The out pointer is already null here, so a caller asking for another class gets no stale
  // pointer.
  if (clsid != CLSID_QVRCEngine) return CLASS_E_CLASSNOTAVAILABLE;
  return g_factory.QueryInterface(iid, out);
}

// S_FALSE tells COM the library is still in use, which keeps g_factory loaded.
LUMI_DOUBLE_EXPORT HRESULT DllCanUnloadNow() { return S_FALSE; }
