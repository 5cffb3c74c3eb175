// The brightness facet. Each backlight operation connects to the
// management service afresh and releases everything it made on the way
// out; the level list is filled once and kept.
#include "core/brightness_facet.h"

#include <algorithm>
#include <vector>

#include "com/com_runtime.h"
#include "com/com_security.h"
#include "control/audio_facet_creators.h"
#include "control/facet_plumbing.h"
#include "core/cmmapi.h"
#include "core/dx_settings.h"
#include "core/registry_helpers.h"
#include "wmi/wmi.h"

namespace priv = lumi::priv;
using control::ForwardToFilter;
using lumi::ComPtr;
using lumi::Variant;

namespace {

// Readings come from this class and changes go through the methods class below, so each operation
// opens the one it needs.
constexpr char16_t kBrightnessQuery[] = u"Select * from WmiMonitorBrightness";
constexpr char16_t kMethodsQuery[] = u"Select * from WmiMonitorBrightnessMethods";

// The connection and the first instance of one query.
struct WmiInstance {
  // Kept beside the object because Exec and MethodInput go through the same connection that found
  // the instance. Members are destroyed in reverse order, so the object is released before the
  // connection.
  ComPtr<IWbemServices> services;
  ComPtr<IWbemClassObject> object;

  // Locator, namespace, proxy security, the query and its first object.
  // Any step that does not answer S_OK ends here with its answer; a
  // display without backlight control leaves Next's S_FALSE.
  HRESULT Open(const char16_t* query) {
    // The COM calls below take BSTRs, not plain strings, so all three are allocated and checked
    // before anything is connected.
    lumi::BStr ns(u"root\\wmi"), language(u"WQL"), text(query);
    if (!ns.Get() || !language.Get() || !text.Get()) return E_OUTOFMEMORY;
    ComPtr<IWbemLocator> locator;
    HRESULT hr = CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                                  locator.OutVoid());
    if (hr != S_OK) return hr;
    // The null user and password mean the connection uses the caller's own credentials.
    hr = locator->ConnectServer(ns.Get(), nullptr, nullptr, nullptr, 0, nullptr, nullptr,
                                services.ReleaseAndGetAddressOf());
    if (hr != S_OK) return hr;
    // The query is the first call made through this proxy, so the blanket has to be set before it.
    // Impersonation lets the service act with the caller's identity.
    hr = CoSetProxyBlanket(services.Get(), RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr, RPC_C_AUTHN_LEVEL_PKT,
                           RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE);
    if (hr != S_OK) return hr;
    ComPtr<IEnumWbemClassObject> found;
    // This flag makes ExecQuery return before any result exists. A failing query or an empty
    // result may therefore show only at Next, which waits without limit.
    hr = services->ExecQuery(language.Get(), text.Get(), WBEM_FLAG_RETURN_IMMEDIATELY, nullptr,
                             found.ReleaseAndGetAddressOf());
    if (hr != S_OK) return hr;
    ULONG returned = 0;
    hr = found->Next(WBEM_INFINITE, 1, object.ReleaseAndGetAddressOf(), &returned);
    // S_FALSE is a success code, so testing with FAILED here or in the callers would let an empty
    // result through with a null object.
    if (hr != S_OK) return hr;
    // Guarantees that S_OK from Open always comes with an object, which Read relies on without
    // checking.
    return object ? S_OK : WBEM_S_FALSE;
  }

  // A property of the instance, which must be of kind `vt`.
  HRESULT Read(const char16_t* name, VARTYPE vt, Variant& value) {
    const HRESULT hr = object->Get(name, 0, value.get(), nullptr, nullptr);
    if (hr != S_OK) return hr;
    // Callers read the union member for `vt` directly (bVal, lVal, bstrVal, parray), so a value of
    // another type must stop here.
    return value->vt == vt ? S_OK : WBEM_E_TYPE_MISMATCH;
  }

  // Calls `method` of the methods class on this instance, with the input
  // instance `in` (null: none).
  HRESULT Exec(const char16_t* method, IWbemClassObject* in) {
    lumi::BStr name(method);
    if (!name.Get()) return E_OUTOFMEMORY;
    Variant path;
    // ExecMethod finds its target by path, and this system property holds the path of the instance
    // that Open found.
    const HRESULT hr = Read(u"__PATH", VT_BSTR, path);
    if (hr != S_OK) return hr;
    // No output object is asked for, so the answer tells how the call itself went and not what the
    // method returned.
    return services->ExecMethod(path->bstrVal, name.Get(), 0, nullptr, in, nullptr, nullptr);
  }

  // The input class of `method` of the methods class.
  HRESULT MethodInput(const char16_t* method, ComPtr<IWbemClassObject>& input) {
    // GetMethod works on a class definition and not on an instance, so the class is fetched by
    // name instead of using `object`.
    lumi::BStr name(lumi::kWmiMonitorBrightnessMethods);
    if (!name.Get()) return E_OUTOFMEMORY;
    ComPtr<IWbemClassObject> methods;
    HRESULT hr = services->GetObject(name.Get(), 0, nullptr, methods.ReleaseAndGetAddressOf(), nullptr);
    if (hr != S_OK) return hr;
    // For a method without input parameters this succeeds and leaves `input` null.
    return methods->GetMethod(method, 0, input.ReleaseAndGetAddressOf(), nullptr);
  }
};

class CBrightnessFacet final : public BrightnessFacet {
 public:
  explicit CBrightnessFacet(CMMAPI* engine) : engine_(control::RequireEngine(engine)) {
    // Set once for the process; a later call fails and changes nothing.
    CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_PKT_PRIVACY, RPC_C_IMP_LEVEL_IMPERSONATE,
                         nullptr, EOAC_SECURE_REFS, nullptr);
  }

  HRESULT SetBrightness(uint32_t level) override {
    // The limit also keeps the later cast to BYTE lossless.
    if (level > 100) return E_INVALIDARG;
    WmiInstance wmi;
    HRESULT hr = wmi.Open(kMethodsQuery);
    if (hr != S_OK) return hr;
    ComPtr<IWbemClassObject> inputClass;
    hr = wmi.MethodInput(lumi::kWmiSetBrightness, inputClass);
    if (hr != S_OK) return hr;
    if (!inputClass) return WBEM_E_INVALID_METHOD;
    ComPtr<IWbemClassObject> input;
    // The input class only describes the parameters; the values must be put on an instance of it.
    hr = inputClass->SpawnInstance(0, input.ReleaseAndGetAddressOf());
    if (hr != S_OK) return hr;
    Variant timeout;
    timeout->vt = VT_BSTR;
    timeout->bstrVal = SysAllocString(u"0");
    // A null BSTR counts as an empty string, so without this check a failed allocation would be
    // passed on as empty text.
    if (!timeout->bstrVal) return E_OUTOFMEMORY;
    // The value travels as text, with CIM_UINT32 naming the property's type.
    hr = input->Put(u"Timeout", 0, timeout.get(), CIM_UINT32);
    if (hr != S_OK) return hr;
    Variant brightness;
    brightness->vt = VT_UI1;
    brightness->bVal = static_cast<BYTE>(level);
    // Type 0 leaves the type to the property's definition in the class.
    hr = input->Put(u"Brightness", 0, brightness.get(), 0);
    if (hr != S_OK) return hr;
    return wmi.Exec(lumi::kWmiSetBrightness, input.Get());
  }

  HRESULT GetBrightness(uint32_t* level) override {
    if (!level) return E_POINTER;
    WmiInstance wmi;
    HRESULT hr = wmi.Open(kBrightnessQuery);
    if (hr != S_OK) return hr;
    Variant current;
    hr = wmi.Read(u"CurrentBrightness", VT_UI1, current);
    if (hr != S_OK) return hr;
    *level = current->bVal;
    return S_OK;
  }

  HRESULT GetBrightnessLevels(int32_t* count) override {
    if (!count) return E_POINTER;
    WmiInstance wmi;
    HRESULT hr = wmi.Open(kBrightnessQuery);
    if (hr != S_OK) return hr;
    Variant levels;
    // WMI hands a 32-bit unsigned property over as VT_I4, so the count arrives signed and is
    // checked for a negative value before it is used as a size.
    hr = wmi.Read(u"Levels", VT_I4, levels);
    if (hr != S_OK) return hr;
    *count = levels->lVal;
    // The count is read afresh on each call, but the list only until it is filled. The caller's
    // count is already written here, so it stays set even if reading the list fails below.
    if (!levels_.empty()) return S_OK;
    Variant list;
    hr = wmi.Read(u"Level", VT_ARRAY | VT_UI1, list);
    if (hr != S_OK) return hr;
    if (!list->parray) return WBEM_E_TYPE_MISMATCH;
    // As many as the count says, but never past the array's end.
    const size_t wanted = std::min<size_t>(levels->lVal > 0 ? static_cast<size_t>(levels->lVal) : 0,
                                           list->parray->rgsabound[0].cElements);
    void* data = nullptr;
    hr = SafeArrayAccessData(list->parray, &data);
    if (hr != S_OK) return hr;
    const auto* bytes = static_cast<const uint8_t*>(data);
    // With a count of 11 and an array of 101 bytes, the first 11 are kept. A count of 0 or less
    // keeps none, and the next call reads the list again.
    levels_.insert(levels_.end(), bytes, bytes + wanted);
    SafeArrayUnaccessData(list->parray);
    return S_OK;
  }

  HRESULT GetBrightnessLevelAt(uint32_t index, uint8_t* level) override {
    if (!level) return E_POINTER;
    if (levels_.empty()) {
      int32_t count = 0;
      // The answer can be ignored: a failure leaves the list empty, and the range check below then
      // refuses every index with E_INVALIDARG.
      GetBrightnessLevels(&count);
    }
    if (index >= levels_.size()) return E_INVALIDARG;
    *level = levels_[index];
    return S_OK;
  }

  HRESULT RevertBrightness() override {
    WmiInstance wmi;
    HRESULT hr = wmi.Open(kMethodsQuery);
    if (hr != S_OK) return hr;
    ComPtr<IWbemClassObject> noInput;
    // The input class is not used afterwards; the lookup ends the operation here when the class
    // does not offer the method.
    hr = wmi.MethodInput(lumi::kWmiRevertToPolicyBrightness, noInput);
    if (hr != S_OK) return hr;
    return wmi.Exec(lumi::kWmiRevertToPolicyBrightness, nullptr);
  }

  HRESULT SetCaptionMode(uint32_t flag) override {
    return ForwardToFilter<priv::DecoderSettingsRoot::SetCaptionMode>(engine_, flag != 0 ? 0x100001u : 0x10001u);
  }

  HRESULT Reserved7() override { return E_NOTIMPL; }

  HRESULT SetNavigatorRequest26(uint32_t value) override {
    // The request takes a pointer and a byte count, so the address of the parameter is passed. It
    // is valid only until this call returns.
    return ForwardToFilter<priv::DecoderRequest::Request>(engine_, 26u, static_cast<void*>(&value), 4u,
                                                          static_cast<void*>(nullptr), 0u,
                                                          static_cast<uint32_t*>(nullptr));
  }

  HRESULT SetDiscPlayerMode(uint32_t mode) override {
    // The two media types number the modes differently: mode 1 is sent as 1 for type 50 but as 0
    // for type 51, and mode 2 the other way round. Any other mode is sent as 2 to both.
    switch (engine_->mediaType) {
      case 50: {
        uint32_t v = mode == 1 ? 1 : mode == 2 ? 0 : 2;
        return ForwardToFilter<priv::SourcePlayer::Set>(engine_, 22u, reinterpret_cast<uintptr_t>(&v), uintptr_t{0});
      }
      case 51: return HdDvdRequest4106(mode == 1 ? 0 : mode == 2 ? 1 : 2);
      default: return E_NOTIMPL;
    }
  }

  HRESULT SetBonusViewDefault(uint32_t flag) override {
    // For type 50 the flag is stored in the registry unchanged and nothing is sent to a filter.
    // For type 51 it is sent at once and inverted: 1 becomes 0, anything else 1.
    switch (engine_->mediaType) {
      case 50: {
        const LONG error =
            RegWriteDword(HKEY_LOCAL_MACHINE, GetSettingsRegistryRoot().c_str(), "BDDefBonusView", flag);
        // A registry error is a plain Win32 code, which would pass as success if returned as it
        // is. Access denied, 5, becomes 0x80070005.
        return error == 0 ? S_OK : HRESULT_FROM_WIN32(static_cast<DWORD>(error));
      }
      case 51: return HdDvdRequest4106(flag == 1 ? 0 : 1);
      default: return E_NOTIMPL;
    }
  }

 private:
  HRESULT HdDvdRequest4106(uint32_t value) {
    return ForwardToFilter<priv::HdDvdNavigator::Request>(engine_, 4106u, static_cast<void*>(&value), 4u,
                                                          static_cast<void*>(nullptr), 0u,
                                                          static_cast<uint32_t*>(nullptr));
  }

  // Empty means not read yet. Once filled, it is not refreshed for the life of the facet.
  std::vector<uint8_t> levels_;
  CMMAPI* engine_;
};

}  // namespace

PartCreator<BrightnessFacet> BrightnessFacetCreator() {
  return control::CreatorOf<BrightnessFacet, CBrightnessFacet>();
}
