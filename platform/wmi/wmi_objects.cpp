// The locator, the namespace connection, the query enumerator and the
// class and instance objects of the two monitor brightness classes.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "com/com_runtime.h"
#include "com/dispatch.h"
#include "types/text.h"
#include "wmi/backlight.h"
#include "wmi/wmi.h"

namespace lumi::wmi {
namespace {

constexpr const char16_t* kBrightnessClass = kWmiMonitorBrightness;
constexpr const char16_t* kMethodsClass = kWmiMonitorBrightnessMethods;
constexpr const char16_t* kSetMethod = kWmiSetBrightness;
constexpr const char16_t* kRevertMethod = kWmiRevertToPolicyBrightness;
// Class name of method input objects. It differs from the methods class, so GetMethod on such an
// object finds nothing.
constexpr char16_t kParametersClass[] = u"__PARAMETERS";

// The CIM type stays known while the value is empty; Put relies on it to convert what the caller
// supplies.
struct Property {
  std::u16string name;
  CIMTYPE type = 0;
  Variant value;
};

Property Text(std::u16string name, const std::u16string& text) {
  Property p{std::move(name), CIM_STRING, {}};
  p.value.get()->vt = VT_BSTR;
  // The VARIANT is marked VT_BSTR even when this allocation fails, and MakeInstance recognises the
  // failure by that type with a null pointer.
  p.value.get()->bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  return p;
}

// The CIM type and the VARIANT type are given separately because they can differ: "Levels" is
// CIM_UINT32 but travels as VT_I4. The VARIANT type decides which union member is filled.
Property Number(std::u16string name, CIMTYPE type, VARTYPE vt, LONG number) {
  Property p{std::move(name), type, {}};
  p.value.get()->vt = vt;
  if (vt == VT_UI1) p.value.get()->bVal = static_cast<BYTE>(number);
  else if (vt == VT_BOOL) p.value.get()->boolVal = number ? VARIANT_TRUE : VARIANT_FALSE;
  else p.value.get()->lVal = number;
  return p;
}

Property Empty(std::u16string name, CIMTYPE type) { return Property{std::move(name), type, {}}; }

// MakeInstance publishes this text as "__PATH" and ExecMethod builds it again to compare, so both
// must keep using this one function. A device "panel0" of the methods class gives
// \\.\root\wmi:WmiMonitorBrightnessMethods.InstanceName="panel0".
std::u16string PathOf(const std::u16string& class_name, const std::string& device) {
  return u"\\\\.\\root\\wmi:" + class_name + u".InstanceName=\"" + Utf8ToUtf16(device) + u"\"";
}

// A whole number from the kinds a caller may Put; false for anything else.
bool NumberOf(const VARIANT& v, int64_t* number) {
  switch (v.vt) {
    case VT_UI1: *number = v.bVal; return true;
    case VT_I2: *number = v.iVal; return true;
    case VT_I4: *number = v.lVal; return true;
    case VT_UI4: *number = v.ulVal; return true;
    case VT_BSTR: {
      // Ten digits are enough for 4294967295, the largest 32-bit value, and keep the sum far
      // inside int64_t. Leading zeros count towards the ten.
      if (!v.bstrVal || SysStringLen(v.bstrVal) == 0 || SysStringLen(v.bstrVal) > 10) return false;
      int64_t n = 0;
      for (UINT i = 0; i < SysStringLen(v.bstrVal); ++i) {
        const char16_t c = v.bstrVal[i];
        // Signs, blanks and decimal points are refused here, so "-1" and "5 " are not numbers.
        if (c < u'0' || c > u'9') return false;
        n = n * 10 + (c - u'0');
      }
      *number = n;
      return true;
    }
    default: return false;
  }
}

// `in` as a value of the CIM type; false when it does not fit.
bool Convert(const VARIANT& in, CIMTYPE type, VARIANT* out) {
  int64_t n = 0;
  switch (type) {
    case CIM_UINT8:
      // The range is tested on the wide number before narrowing; otherwise 300 would be stored as
      // 44. The output is filled without being cleared, so callers must pass an empty VARIANT.
      if (!NumberOf(in, &n) || n < 0 || n > 255) return false;
      out->vt = VT_UI1;
      out->bVal = static_cast<BYTE>(n);
      return true;
    case CIM_UINT32:
      if (!NumberOf(in, &n) || n < 0 || n > UINT32_MAX) return false;
      out->vt = VT_I4;  // unsigned 32-bit values travel as VT_I4
      // Values above 2147483647 keep their bits but read as negative: 4294967295 is stored as -1.
      out->lVal = static_cast<LONG>(static_cast<uint32_t>(n));
      return true;
    default:
      // Other CIM types are not converted: the value is copied with whatever VARIANT type the
      // caller gave it.
      return VariantCopy(out, &in) == S_OK;
  }
}

// One type serves for classes, method inputs and device instances. The property list is fixed at
// construction; Put changes values but adds no properties. The kind matters to SpawnInstance
// alone, while GetMethod looks at the class name.
class WbemObject final : public CUnknown, public IWbemClassObject {
 public:
  enum class Kind { kClass, kInstance };
  WbemObject(IUnknown* outer, Kind kind, std::u16string class_name, std::vector<Property> properties)
      : CUnknown("WbemObject", outer), kind_(kind), class_(std::move(class_name)), properties_(std::move(properties)) {}
  DECLARE_IUNKNOWN

  HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override {
    // With two base classes, the cast picks the part of the object whose method table the caller
    // expects.
    if (iid == IID_IWbemClassObject) return GetInterface(static_cast<IWbemClassObject*>(this), out);
    return CUnknown::NonDelegatingQueryInterface(iid, out);
  }

  HRESULT Get(const char16_t* name, LONG, VARIANT* value, CIMTYPE* type, LONG* flavor) override {
    const Property* p = Find(name);
    if (!p) return WBEM_E_NOT_FOUND;
    if (value) {
      // The caller's VARIANT is initialised, not cleared, so a string or array it still owns must
      // be released before the call. A null value pointer is allowed and asks just for the type or
      // whether the property exists.
      VariantInit(value);
      const HRESULT hr = VariantCopy(value, p->value.get());
      if (FAILED(hr)) return hr;
    }
    if (type) *type = p->type;
    if (flavor) *flavor = 0;
    return S_OK;
  }

  HRESULT Put(const char16_t* name, LONG, VARIANT* value, CIMTYPE type) override {
    Property* p = Find(name);
    // Reading the first character requires that no property has an empty name.
    if (!p || p->name.front() == u'_') return WBEM_E_NOT_FOUND;  // system properties are read-only
    if (type != 0 && type != p->type) return WBEM_E_TYPE_MISMATCH;
    Variant converted;
    // Null or VT_EMPTY skips the conversion, leaving the new value empty, and the assignment below
    // then clears the property. Converting into a temporary means a rejected value leaves the old
    // one in place. For "Brightness", VT_I4 70 is stored as VT_UI1 70 and 300 is a mismatch; 150
    // is accepted here and refused later by ExecMethod.
    if (value && value->vt != VT_EMPTY && !Convert(*value, p->type, converted.get())) return WBEM_E_TYPE_MISMATCH;
    p->value = converted;
    return S_OK;
  }

  HRESULT SpawnInstance(LONG, IWbemClassObject** instance) override {
    if (!instance) return WBEM_E_INVALID_PARAMETER;
    *instance = nullptr;
    if (kind_ != Kind::kClass) return WBEM_E_INVALID_OPERATION;
    std::vector<Property> fresh;
    // System properties keep their values so that the instance still names its class; the others
    // keep only name and type.
    for (const Property& p : properties_) fresh.push_back(p.name.front() == u'_' ? p : Empty(p.name, p.type));
    return NewComObject<WbemObject>(nullptr, IID_IWbemClassObject, reinterpret_cast<void**>(instance),
                                    Kind::kInstance, class_, std::move(fresh));
  }

  HRESULT GetMethod(const char16_t* name, LONG, IWbemClassObject** in_signature,
                    IWbemClassObject** out_signature) override {
    // Both outputs are nulled before any check, so a caller can release them whatever the result.
    if (out_signature) *out_signature = nullptr;
    if (in_signature) *in_signature = nullptr;
    // The class name is compared, not the kind, so an instance of the methods class answers as
    // well as the class itself.
    if (!name || !EqualsNoCase(class_, kMethodsClass)) return WBEM_E_NOT_FOUND;
    if (EqualsNoCase(name, kRevertMethod)) return S_OK;  // no input
    if (!EqualsNoCase(name, kSetMethod)) return WBEM_E_NOT_FOUND;
    // Without a place for the signature, the call still confirms that the method exists.
    if (!in_signature) return S_OK;
    std::vector<Property> inputs;
    inputs.push_back(Text(u"__CLASS", kParametersClass));
    inputs.push_back(Empty(u"Timeout", CIM_UINT32));
    inputs.push_back(Empty(u"Brightness", CIM_UINT8));
    // Made as a class so that the caller can spawn an instance of it, fill in "Brightness" and
    // pass that to ExecMethod.
    return NewComObject<WbemObject>(nullptr, IID_IWbemClassObject, reinterpret_cast<void**>(in_signature),
                                    Kind::kClass, kParametersClass, std::move(inputs));
  }

 private:
  Property* Find(const char16_t* name) {
    if (!name) return nullptr;
    for (Property& p : properties_) {
      // Names match without regard to ASCII case. The returned pointer stays valid because the
      // list does not grow after construction.
      if (EqualsNoCase(p.name, name)) return &p;
    }
    return nullptr;
  }

  const Kind kind_;
  const std::u16string class_;
  std::vector<Property> properties_;
};

HRESULT MakeObject(WbemObject::Kind kind, const std::u16string& class_name, std::vector<Property> properties,
                   ComPtr<IWbemClassObject>& out) {
  return NewComObject<WbemObject>(nullptr, IID_IWbemClassObject, out.OutVoid(), kind, class_name,
                                  std::move(properties));
}

// The instance of `class_name` for the device.
HRESULT MakeInstance(const std::u16string& class_name, const BacklightDevice& device,
                     ComPtr<IWbemClassObject>& out) {
  std::vector<Property> p;
  p.push_back(Text(u"__CLASS", class_name));
  p.push_back(Text(u"__PATH", PathOf(class_name, device.name)));
  p.push_back(Text(u"InstanceName", Utf8ToUtf16(device.name)));
  p.push_back(Number(u"Active", CIM_BOOLEAN, VT_BOOL, 1));
  // An exact comparison is enough because ExecQuery passes the spelling returned by KnownClass.
  // Instances of the methods class skip this block and carry no brightness values.
  if (class_name == kBrightnessClass) {
    const std::vector<uint8_t> levels = LevelsOf(device.maximum);
    // Reports the actual level, whereas a revert restores the requested one; the two can differ.
    p.push_back(Number(u"CurrentBrightness", CIM_UINT8, VT_UI1, PercentOfRaw(device.actual, device.maximum)));
    p.push_back(Number(u"Levels", CIM_UINT32, VT_I4, static_cast<LONG>(levels.size())));
    Property level{u"Level", CIM_UINT8 | CIM_FLAG_ARRAY, {}};
    // The maximum is above 0 here, so there are between 2 levels (a maximum of 1 gives 0 and 100)
    // and 101.
    SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(levels.size()));
    if (!array) return E_OUTOFMEMORY;
    // VT_UI1 elements are single bytes, so the levels can be copied straight into the array's
    // data.
    std::copy(levels.begin(), levels.end(), static_cast<uint8_t*>(array->pvData));
    level.value.get()->vt = VT_ARRAY | VT_UI1;
    level.value.get()->parray = array;
    p.push_back(std::move(level));
  }
  // One pass over the finished list catches a failed string allocation in any of the Text calls
  // above.
  for (const Property& each : p) {
    if (each.value.get()->vt == VT_BSTR && !each.value.get()->bstrVal) return E_OUTOFMEMORY;
  }
  return MakeObject(WbemObject::Kind::kInstance, class_name, std::move(p), out);
}

// Holds the objects made when the query ran and hands them out once, front to back. It has no way
// to rewind; a caller wanting fresh values runs the query again.
class ObjectEnumerator final : public CUnknown, public IEnumWbemClassObject {
 public:
  ObjectEnumerator(IUnknown* outer, std::vector<ComPtr<IWbemClassObject>> objects)
      : CUnknown("WbemEnumerator", outer), objects_(std::move(objects)) {}
  DECLARE_IUNKNOWN

  HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override {
    if (iid == IID_IEnumWbemClassObject) return GetInterface(static_cast<IEnumWbemClassObject*>(this), out);
    return CUnknown::NonDelegatingQueryInterface(iid, out);
  }

  // The timeout is ignored since all objects already exist. With one object and a count of 1, the
  // first call returns S_OK with 1 and the second WBEM_S_FALSE with 0. WBEM_S_FALSE is a success
  // code, so a loop should stop on the returned count, not on FAILED. Slots beyond that count are
  // left unwritten.
  HRESULT Next(LONG, ULONG count, IWbemClassObject** objects, ULONG* returned) override {
    if (!objects || !returned) return WBEM_E_INVALID_PARAMETER;
    ULONG given = 0;
    while (given < count && next_ < objects_.size()) objects_[next_++].CopyTo(&objects[given++]);
    *returned = given;
    return given == count ? S_OK : WBEM_S_FALSE;
  }

 private:
  std::vector<ComPtr<IWbemClassObject>> objects_;
  size_t next_ = 0;
};

// "SELECT * FROM <class>": the class named, or empty.
std::u16string QueriedClass(std::u16string_view query) {
  std::vector<std::u16string> words;
  std::u16string word;
  for (char16_t c : query) {
    if (c == u' ' || c == u'\t' || c == u'\r' || c == u'\n') {
      if (!word.empty()) words.push_back(std::move(word));
      // A moved-from string has an unspecified value, so it is cleared before the next word is
      // collected.
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  // Exactly four blank-separated words are needed. A WHERE clause adds words, and "SELECT *FROM x"
  // has three, so both count as invalid queries. The class name is returned as typed, for
  // KnownClass to judge.
  if (words.size() != 4 || !EqualsNoCase(words[0], u"select") || words[1] != u"*" ||
      !EqualsNoCase(words[2], u"from")) {
    return {};
  }
  return words[3];
}

// One of the two classes under its own spelling, or empty.
std::u16string KnownClass(std::u16string_view name) {
  // Returning the constant rather than the caller's text gives "__CLASS" and "__PATH" one
  // spelling, even for a query on "wmimonitorbrightness".
  if (EqualsNoCase(name, kBrightnessClass)) return kBrightnessClass;
  if (EqualsNoCase(name, kMethodsClass)) return kMethodsClass;
  return {};
}

std::u16string_view TextOf(const BSTR text) {
  // The view borrows the caller's string and must not outlive it. The length comes from the BSTR's
  // own prefix, so a plain character pointer will not do. Null becomes empty text, which matches
  // no known name.
  return text ? std::u16string_view(text, SysStringLen(text)) : std::u16string_view();
}

// Keeps no device between calls: each query and each method call searches sysfs again, so a device
// that vanished is noticed.
class Services final : public CUnknown, public IWbemServices {
 public:
  explicit Services(IUnknown* outer) : CUnknown("WbemServices", outer) {}
  DECLARE_IUNKNOWN

  HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override {
    if (iid == IID_IWbemServices) return GetInterface(static_cast<IWbemServices*>(this), out);
    return CUnknown::NonDelegatingQueryInterface(iid, out);
  }

  HRESULT GetObject(const BSTR path, LONG, IWbemContext*, IWbemClassObject** object,
                    IWbemCallResult** call_result) override {
    if (call_result) *call_result = nullptr;
    if (!object) return WBEM_E_INVALID_PARAMETER;
    *object = nullptr;
    // Only a bare class name is accepted; an instance path gives WBEM_E_NOT_FOUND.
    const std::u16string name = KnownClass(TextOf(path));
    if (name.empty()) return WBEM_E_NOT_FOUND;
    ComPtr<IWbemClassObject> made;
    std::vector<Property> p;
    p.push_back(Text(u"__CLASS", name));
    const HRESULT hr = MakeObject(WbemObject::Kind::kClass, name, std::move(p), made);
    if (FAILED(hr)) return hr;
    *object = made.Detach();
    return S_OK;
  }

  HRESULT ExecQuery(const BSTR language, const BSTR query, LONG, IWbemContext*,
                    IEnumWbemClassObject** result) override {
    if (!result) return WBEM_E_INVALID_PARAMETER;
    *result = nullptr;
    // The checks run from language to query shape to class name, which gives each kind of mistake
    // its own error code.
    if (!EqualsNoCase(TextOf(language), u"WQL")) return WBEM_E_INVALID_QUERY_TYPE;
    const std::u16string queried = QueriedClass(TextOf(query));
    if (queried.empty()) return WBEM_E_INVALID_QUERY;
    const std::u16string name = KnownClass(queried);
    if (name.empty()) return WBEM_E_INVALID_CLASS;
    std::vector<ComPtr<IWbemClassObject>> found;
    BacklightDevice device;
    // No backlight is not an error: the query succeeds with an empty enumerator.
    if (FindBacklight(&device)) {
      ComPtr<IWbemClassObject> instance;
      const HRESULT hr = MakeInstance(name, device, instance);
      if (FAILED(hr)) return hr;
      found.push_back(std::move(instance));
    }
    return NewComObject<ObjectEnumerator>(nullptr, IID_IEnumWbemClassObject, reinterpret_cast<void**>(result),
                                          std::move(found));
  }

  HRESULT ExecMethod(const BSTR path, const BSTR method, LONG, IWbemContext*, IWbemClassObject* in_params,
                     IWbemClassObject** out_params, IWbemCallResult** call_result) override {
    if (out_params) *out_params = nullptr;
    if (call_result) *call_result = nullptr;
    BacklightDevice device;
    // The path has to name the methods class and the device that is first right now; the "__PATH"
    // of a WmiMonitorBrightness instance does not match. This is checked before the method name,
    // so a wrong path with a wrong method gives WBEM_E_NOT_FOUND.
    if (!FindBacklight(&device) || !EqualsNoCase(TextOf(path), PathOf(kMethodsClass, device.name))) {
      return WBEM_E_NOT_FOUND;
    }
    // Revert takes no input, so it is handled before in_params is required.
    if (EqualsNoCase(TextOf(method), kRevertMethod)) return RevertBacklight(device);
    if (!EqualsNoCase(TextOf(method), kSetMethod)) return WBEM_E_INVALID_METHOD;
    if (!in_params) return WBEM_E_INVALID_PARAMETER;
    Variant brightness;
    int64_t level = 0;
    // A "Brightness" never set is empty, which NumberOf refuses. The upper limit is needed because
    // the property's 8-bit type admits values up to 255.
    if (FAILED(in_params->Get(u"Brightness", 0, brightness.get(), nullptr, nullptr)) ||
        !NumberOf(*brightness.get(), &level) || level < 0 || level > 100) {
      return WBEM_E_INVALID_PARAMETER;
    }
    // Level 50 with a maximum of 937 becomes (46850 + 50) / 100 = step 469. The writer's result
    // goes back to the caller unchanged.
    return WriteBacklight(device, RawOfPercent(static_cast<uint32_t>(level), device.maximum));
  }
};

bool IsWmiNamespace(std::u16string_view ns) {
  std::u16string folded(ns);
  for (char16_t& c : folded) {
    // Slashes are unified first so that a single prefix test covers both styles: "//./root/WMI"
    // turns into "\\.\root\WMI", loses its four-character prefix and matches. A path naming
    // another machine keeps its prefix and fails.
    if (c == u'/') c = u'\\';
  }
  if (folded.rfind(u"\\\\.\\", 0) == 0) folded.erase(0, 4);
  return EqualsNoCase(folded, u"root\\wmi");
}

class Locator final : public CUnknown, public IWbemLocator {
 public:
  explicit Locator(IUnknown* outer) : CUnknown("WbemLocator", outer) {}
  DECLARE_IUNKNOWN

  HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override {
    if (iid == IID_IWbemLocator) return GetInterface(static_cast<IWbemLocator*>(this), out);
    return CUnknown::NonDelegatingQueryInterface(iid, out);
  }

  HRESULT ConnectServer(const BSTR ns, const BSTR, const BSTR, const BSTR, LONG, const BSTR, IWbemContext*,
                        IWbemServices** services) override {
    if (!services) return WBEM_E_INVALID_PARAMETER;
    *services = nullptr;
    // The parameters left unnamed above, such as user, password and locale, have no effect; each
    // successful call makes a separate connection object.
    if (!IsWmiNamespace(TextOf(ns))) return WBEM_E_INVALID_NAMESPACE;
    return NewComObject<Services>(nullptr, IID_IWbemServices, reinterpret_cast<void**>(services));
  }
};

}  // namespace
}  // namespace lumi::wmi

namespace lumi {

void RegisterWmiClasses() {
  RegisterClassObject(CLSID_WbemLocator, [](IUnknown* outer, REFIID iid, void** out) {
    // The outer object is passed on, so the locator can be aggregated; the other objects here are
    // created with none.
    return NewComObject<wmi::Locator>(outer, iid, out);
  });
}

namespace {
// The locator is there as soon as the library is loaded.
const bool g_registered = (RegisterWmiClasses(), true);
}  // namespace

}  // namespace lumi
