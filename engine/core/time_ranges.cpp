// The engine's time-range interfaces (ids 14 and 22) over the builder's
// audio helper, and the file-system manager's extension object.
#include <cmath>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include "com/com_runtime.h"
#include "core/cmmapi.h"
#include "core/command_targets.h"
#include "core/dx_settings.h"
#include "core/engine_helpers.h"
#include "core/engine_module.h"
#include "core/file_system_manager.h"
#include "graph/graph_builder.h"
#include "types/hresult.h"
#include "types/text.h"

namespace {

// Whole milliseconds of a time in seconds: truncated toward zero,
// saturated to int32, NaN as 0.
int32_t Milliseconds(double seconds) {
  // 1.9996 s gives 1999.6 and so 1999; -0.0015 s gives -1. The tests below must precede the cast,
  // because converting NaN or an out-of-range double to int32 is undefined.
  const double ms = seconds * 1000.0;
  if (std::isnan(ms)) return 0;
  if (ms >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (ms <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(ms);
}

constexpr size_t kRecordDoubles = 3;  // start, end, and a value the conversion ignores

// The pointer is borrowed; the builder keeps ownership. Null stands for no builder or no helper,
// which the callers turn into E_NOTIMPL.
ForwardFacet* HelperOf(TQVGraphBuilder* builder) { return builder ? builder->forwardFacet.get() : nullptr; }

// Other success codes such as S_FALSE become S_OK.
HRESULT Forward(HRESULT hr) { return SUCCEEDED(hr) ? S_OK : PassHResult(hr); }

}  // namespace

// --- IMMAPITimeRanges ------------------------------------------------------------

HRESULT CMMAPI::SetValueOn(int32_t value) {
  ForwardFacet* helper = HelperOf(graphBuilder.get());
  // 1 selects the "on" side and 0 the "off" side, the same numbers ReadRanges passes to GetRanges.
  return helper ? Forward(helper->SetValue(1, value)) : E_NOTIMPL;
}

HRESULT CMMAPI::SetValueOff(int32_t value) {
  ForwardFacet* helper = HelperOf(graphBuilder.get());
  return helper ? Forward(helper->SetValue(0, value)) : E_NOTIMPL;
}

namespace {

// kOn and kOff differ in the flag given to GetRanges; kInfo reads through GetRangeRecords and also
// reports failures differently.
enum class RangeSource { kOn, kOff, kInfo };

HRESULT ReadRanges(ForwardFacet* helper, RangeSource source, int32_t* pairs, int32_t count) {
  // A missing helper is reported before bad arguments. The caller's array must hold 2 * count
  // integers; it may be null when count is 0.
  if (!helper) return E_NOTIMPL;
  if (count < 0) return E_INVALIDARG;
  if (count > 0 && !pairs) return E_POINTER;
  // The extra element keeps the array non-empty for a count of 0. The trailing () zeroes it, so
  // records the helper leaves unfilled come out as 0, 0.
  std::unique_ptr<double[]> records(new (std::nothrow) double[static_cast<size_t>(count) * kRecordDoubles + 1]());
  if (!records) return E_OUTOFMEMORY;
  const HRESULT hr = source == RangeSource::kInfo ? helper->GetRangeRecords(records.get(), count)
                                                  : helper->GetRanges(source == RangeSource::kOn ? 1 : 0, count,
                                                                      records.get());
  if (SUCCEEDED(hr)) {
    for (int32_t i = 0; i < count; ++i) {
      // Three doubles shrink to two integers: record 1 starts at double 3 and fills pairs[2] and
      // pairs[3], so 1.5 s and 2.25 s become 1500 and 2250.
      pairs[2 * i] = Milliseconds(records[i * kRecordDoubles]);
      pairs[2 * i + 1] = Milliseconds(records[i * kRecordDoubles + 1]);
    }
  }
  // Here a failure does reach the caller, but as plain E_FAIL; the helper's own code is dropped.
  if (source == RangeSource::kInfo) return SUCCEEDED(hr) ? S_OK : E_FAIL;
  return S_OK;  // the caller's array stays as it was after a helper failure
}

HRESULT ReadCount(ForwardFacet* helper, HRESULT (ForwardFacet::*operation)(int32_t*), int32_t* count) {
  if (!helper) return E_NOTIMPL;
  if (!count) return E_POINTER;
  // Read into a local, so the caller's count changes only on success. A negative count is given
  // out as 0.
  int32_t value = 0;
  const HRESULT hr = (helper->*operation)(&value);
  if (FAILED(hr)) return PassHResult(hr);
  *count = value < 0 ? 0 : value;
  return S_OK;
}

}  // namespace

HRESULT CMMAPI::GetRangesOn(int32_t* pairs, int32_t count) {
  return ReadRanges(HelperOf(graphBuilder.get()), RangeSource::kOn, pairs, count);
}
HRESULT CMMAPI::GetRangesOff(int32_t* pairs, int32_t count) {
  return ReadRanges(HelperOf(graphBuilder.get()), RangeSource::kOff, pairs, count);
}

// --- IMMAPITimeRangeInfo -----------------------------------------------------------

HRESULT CMMAPI::Call0(intptr_t a, intptr_t b) {
  // This call and the CallN methods below hand both arguments on unread and differ just in the
  // helper method they reach.
  ForwardFacet* helper = HelperOf(graphBuilder.get());
  return helper ? Forward(helper->Call0(a, b)) : E_NOTIMPL;
}
HRESULT CMMAPI::Call1(intptr_t a, intptr_t b) {
  ForwardFacet* helper = HelperOf(graphBuilder.get());
  return helper ? Forward(helper->Call1(a, b)) : E_NOTIMPL;
}
HRESULT CMMAPI::Call14(intptr_t a, intptr_t b) {
  ForwardFacet* helper = HelperOf(graphBuilder.get());
  return helper ? Forward(helper->Call14(a, b)) : E_NOTIMPL;
}
HRESULT CMMAPI::Call13(intptr_t a, intptr_t b) {
  ForwardFacet* helper = HelperOf(graphBuilder.get());
  return helper ? Forward(helper->Call13(a, b)) : E_NOTIMPL;
}
HRESULT CMMAPI::Call11(intptr_t a, intptr_t b) {
  ForwardFacet* helper = HelperOf(graphBuilder.get());
  return helper ? Forward(helper->Call11(a, b)) : E_NOTIMPL;
}
HRESULT CMMAPI::Call12(intptr_t a, intptr_t b) {
  ForwardFacet* helper = HelperOf(graphBuilder.get());
  return helper ? Forward(helper->Call12(a, b)) : E_NOTIMPL;
}
HRESULT CMMAPI::GetCountA(int32_t* count) {
  // ReadCount takes the helper method as a member pointer, so the three counts share one set of
  // checks.
  return ReadCount(HelperOf(graphBuilder.get()), &ForwardFacet::GetCountA, count);
}
HRESULT CMMAPI::GetCountB(int32_t* count) {
  return ReadCount(HelperOf(graphBuilder.get()), &ForwardFacet::GetCountB, count);
}
HRESULT CMMAPI::GetCountC(int32_t* count) {
  return ReadCount(HelperOf(graphBuilder.get()), &ForwardFacet::GetCountC, count);
}
HRESULT CMMAPI::GetRanges(int32_t* pairs, int32_t count) {
  return ReadRanges(HelperOf(graphBuilder.get()), RangeSource::kInfo, pairs, count);
}

HRESULT CMMAPI::GetValues(int32_t* values, int32_t count) {
  ForwardFacet* helper = HelperOf(graphBuilder.get());
  if (!helper) return E_NOTIMPL;
  if (count < 0) return E_INVALIDARG;
  if (count > 0 && !values) return E_POINTER;
  std::unique_ptr<float[]> floats(new (std::nothrow) float[static_cast<size_t>(count) + 1]());
  if (!floats) return E_OUTOFMEMORY;
  // Any failure becomes E_FAIL and leaves the caller's array untouched.
  if (FAILED(helper->GetValues(floats.get(), count))) return E_FAIL;
  // The floats are scaled like seconds, so 0.5 becomes 500.
  for (int32_t i = 0; i < count; ++i) values[i] = Milliseconds(floats[i]);
  return S_OK;
}

// --- the file-system manager's extension -----------------------------------------------

HRESULT CMMAPI::QueryExtension(IUnknown** extension_out) {
  if (!extension_out) return E_POINTER;
  // Loaded on the first request; a failed load leaves the field null, so the next request tries
  // again.
  if (!extension) {
    const HRESULT hr = LoadFileSystemManager();
    if (FAILED(hr)) return PassHResult(hr);
  }
  // Needed besides the test above: the load returns the code of CreateInstance, which may be a
  // success without an object.
  if (!extension) return E_FAIL;
  // The engine keeps the reference; the caller gets none (graph
  // construction asks for it once per navigator and per probe).
  *extension_out = extension;
  return S_OK;
}

HRESULT CMMAPI::LoadFileSystemManager() {
  // A module kept from an earlier attempt is used again: loading it over
  // the held handle would lose that handle's reference.
  if (!fileSystemManagerModule) {
    const std::u16string path = lumi::Utf8ToUtf16(EngineModuleFolder()) + u"/Dorvane.dll";
    fileSystemManagerModule = LoadLibraryW(path.c_str());
  }
  // A failed load leaves the module field null, so a later call tries the file again.
  if (!fileSystemManagerModule) return E_FAIL;
  auto getClassObject = reinterpret_cast<DllGetClassObjectFn>(GetProcAddress(fileSystemManagerModule, "DllGetClassObject"));
  if (!getClassObject) return E_FAIL;
  IClassFactory* factory = nullptr;
  HRESULT hr = getClassObject(CLSID_FileSystemManager, IID_IClassFactory, reinterpret_cast<void**>(&factory));
  // A success code without a factory counts as a failure, since the factory is used next.
  if (FAILED(hr) || !factory) return FAILED(hr) ? PassHResult(hr) : E_FAIL;
  IUnknown* made = nullptr;
  hr = factory->CreateInstance(nullptr, IID_IFileSystemManagerExtension, reinterpret_cast<void**>(&made));
  if (SUCCEEDED(hr) && made) {
    // CreateInstance's reference passes to the field, so there is no AddRef; an object held before
    // gives up its own first.
    if (extension) extension->Release();
    extension = made;
    lumi::BStr root(lumi::Utf8ToUtf16(GetSettingsRegistryRoot()));
    // The cast needs no QueryInterface, because the object was requested under this interface's
    // id. The string lives until the end of the block, past the call.
    static_cast<IFileSystemManagerExtension*>(made)->Configure(3, root.Get(), 0);
  }
  // Runs whether or not an object was made; the object does not depend on this factory reference.
  factory->Release();
  return hr;
}

// --- GraphEngine -----------------------------------------------------------------------

int32_t CMMAPI::GetVideoDecoderOption(int32_t index) {
  // Any index but 0 and 1 gives 0 instead of reading outside the options.
  return index == 0 || index == 1 ? videoDecoderOptions[index] : 0;
}

const void* const* CMMAPI::MediaPlayerHostField() {
  return reinterpret_cast<const void* const*>(mediaPlayerHost.address());
}

IUnknown* CMMAPI::GetPresenterExtension() {
  // The caller receives its own reference and must release it; null when no extension is set.
  if (presenterExtension) presenterExtension->AddRef();
  return presenterExtension;
}

void CMMAPI::SetPresenterExtension(IUnknown* extension) {
  if (extension) extension->AddRef();  // before the release: the same object may come back
  if (presenterExtension) presenterExtension->Release();
  // Null is accepted and clears the field after the old object's release.
  presenterExtension = extension;
}

HRESULT CMMAPI::GetCurrentImage(LONG* size, LONG* buffer) {
  // Without a video facet there is no picture to ask for. Otherwise both pointers travel as
  // integers through the command table, and its result is returned as it comes.
  if (!videoFacet) return E_NOTIMPL;
  return CommandTargetTable().VideoFacet_GetCurrentImage(videoFacet.get(), reinterpret_cast<intptr_t>(size),
                                                         reinterpret_cast<intptr_t>(buffer));
}

const char16_t* CMMAPI::GetDisplayAdapterDescription() {
  // Callers get an empty string in place of null, so they can use the result without a test.
  return displayAdapterDescription ? displayAdapterDescription : u"";
}
