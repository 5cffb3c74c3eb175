// A COM module double: one class, the two COM exports, and a switch that
// keeps it loaded.
#include <atomic>

#include "com/com_runtime.h"
#include "platform/com/test_filter.h"

namespace {

// Set through TestFilterKeepLoaded and read by DllCanUnloadNow. It affects only the answer about
// unloading, not the creation of objects.
std::atomic<bool> g_keep_loaded{false};

class TestFilter final : public CUnknown, public ITestValue {
 public:
  explicit TestFilter(IUnknown* outer) : CUnknown("TestFilter", outer) {}
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override {
    // A null out skips this branch and is left to the base class to answer.
    if (out && iid == IID_ITestValue) return GetInterface(static_cast<ITestValue*>(this), out);
    return CUnknown::NonDelegatingQueryInterface(iid, out);
  }
  int Value() override { return kTestFilterValue; }
};

}  // namespace

extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid,
                                                                              void** out) {
  // A null out is refused before anything is written. After that the result is cleared, so a
  // refusal for an unknown class also leaves null behind.
  if (!out) return E_POINTER;
  *out = nullptr;
  if (clsid != CLSID_TestFilter) return CLASS_E_CLASSNOTAVAILABLE;
  // Builds only the factory, queried for iid. The TestFilter itself is made when the factory calls
  // the lambda, with the outer object and interface wanted then.
  return lumi::MakeClassFactory(
      [](IUnknown* outer, REFIID want, void** object) { return lumi::NewComObject<TestFilter>(outer, want, object); },
      iid, out);
}

extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow() {
  // Either reason alone is enough for S_FALSE: with the switch off and one object alive, the
  // module still stays.
  return g_keep_loaded || CUnknown::ObjectCount() > 0 ? S_FALSE : S_OK;
}

extern "C" __attribute__((visibility("default"))) void TestFilterKeepLoaded(BOOL keep) { g_keep_loaded = keep != 0; }
