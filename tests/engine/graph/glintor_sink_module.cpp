// A double of the renderer helper's module: DllGetClassObject for the
// helper's class, making a filter whose event sink records the last
// notification and answers what the test set.
#include "com/com_runtime.h"
#include "media/described_filter.h"

namespace {

constexpr GUID kGlintor = {0x75694556, 0x060A, 0x4393, {0xB9, 0xDF, 0x96, 0xF2, 0x66, 0x30, 0xAF, 0xC3}};

struct Notified {
  int count = 0;
  LONG code = 0;
  LONG_PTR first = 0, second = 0;
  HRESULT answer = S_OK;
} g_notified;

class SinkFilter final : public lumi::DescribedFilter, public IMediaEventSink {
 public:
  explicit SinkFilter(IUnknown* outer) : DescribedFilter(outer, lumi::FilterDescription{kGlintor, u"Glintor", {}}) {}
  DECLARE_IUNKNOWN
  HRESULT Notify(LONG code, LONG_PTR first, LONG_PTR second) override {
    ++g_notified.count;
    g_notified.code = code;
    g_notified.first = first;
    g_notified.second = second;
    return g_notified.answer;
  }

 protected:
  HRESULT QueryExtraInterface(REFIID iid, void** out) override {
    if (iid != IID_IMediaEventSink) return DescribedFilter::QueryExtraInterface(iid, out);
    *out = static_cast<IMediaEventSink*>(this);
    AddRef();
    return S_OK;
  }
};

}  // namespace

#define EXPORT extern "C" __attribute__((visibility("default")))

EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (clsid != kGlintor) return CLASS_E_CLASSNOTAVAILABLE;
  return lumi::MakeClassFactory(
      [](IUnknown* outer, REFIID want, void** object) { return lumi::NewComObject<SinkFilter>(outer, want, object); },
      iid, out);
}

// The test's window on the double: sets the next answer, reads the last
// notification and how many came.
EXPORT int GlintorLastNotify(HRESULT answer, LONG* code, LONG_PTR* first, LONG_PTR* second) {
  g_notified.answer = answer;
  *code = g_notified.code;
  *first = g_notified.first;
  *second = g_notified.second;
  const int count = g_notified.count;
  g_notified.count = 0;
  return count;
}

// The module's own notification entry: its answer is set by the test, and
// each call is counted with its value.
namespace {
struct {
  HRESULT answer = S_OK;
  int32_t value = 0;
  int count = 0;
} g_dxNotify;
}  // namespace

EXPORT HRESULT DxNotify(int32_t value, int32_t* word) {
  g_dxNotify.value = value;
  ++g_dxNotify.count;
  if (word && *word != 1) return E_INVALIDARG;  // the caller's word starts at 1
  return g_dxNotify.answer;
}

// Sets the next DxNotify answer; the calls so far (reset) and the last value.
EXPORT int GlintorDxNotifyCalls(HRESULT answer, int32_t* value) {
  g_dxNotify.answer = answer;
  *value = g_dxNotify.value;
  const int count = g_dxNotify.count;
  g_dxNotify.count = 0;
  return count;
}
