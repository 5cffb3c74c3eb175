// Management queries for the display backlight: a locator, a connection to
// the "root\wmi" namespace, WQL queries and method calls on the two monitor
// brightness classes, over the first device in <sysfs>/class/backlight.
//
// Promises:
// - CoCreateInstance(CLSID_WbemLocator, ..., IID_IWbemLocator) makes a
//   locator whatever the context (the platform library registers the
//   class). ConnectServer takes "root\wmi" (ASCII case-insensitive, either
//   slash); user, password, locale, authority, flags and context are
//   accepted and change nothing; another namespace gives
//   WBEM_E_INVALID_NAMESPACE.
// - ExecQuery takes the language "WQL" and "SELECT * FROM <class>" (words
//   case-insensitive, any blanks) for "WmiMonitorBrightness" and
//   "WmiMonitorBrightnessMethods"; another language gives
//   WBEM_E_INVALID_QUERY_TYPE, another class WBEM_E_INVALID_CLASS, other
//   text WBEM_E_INVALID_QUERY. The enumerator holds one instance for the
//   first backlight device (folder names in byte order) whose
//   "max_brightness" is a positive number, read when the query runs; with
//   none, Next hands out nothing and gives WBEM_S_FALSE.
// - WmiMonitorBrightness properties: "InstanceName" (VT_BSTR, the device's
//   folder name), "Active" (VT_BOOL), "CurrentBrightness" (VT_UI1:
//   actual_brightness x 100 / max_brightness, rounded half up, at most
//   100; "brightness" when actual_brightness cannot be read), "Levels"
//   (VT_I4, the number of levels) and "Level" (VT_ARRAY | VT_UI1: the
//   distinct percentages the raw steps 0..max_brightness give, rising).
//   Both classes' instances have "__CLASS" and "__PATH" (VT_BSTR,
//   `\\.\root\wmi:<class>.InstanceName="<device>"`). An unknown property
//   gives WBEM_E_NOT_FOUND.
// - GetObject("WmiMonitorBrightnessMethods") gives the class; its
//   GetMethod("WmiSetBrightness") an input class with "Timeout"
//   (CIM_UINT32) and "Brightness" (CIM_UINT8), and
//   GetMethod("WmiRevertToPolicyBrightness") no input class (null, S_OK);
//   other names give WBEM_E_NOT_FOUND. SpawnInstance of the input class
//   gives an instance with both properties empty (SpawnInstance of an
//   instance: WBEM_E_INVALID_OPERATION). Put converts the value
//   (VT_UI1, VT_I2, VT_I4, VT_UI4, or a VT_BSTR of decimal digits) to the
//   property's type: out of range or not a number gives
//   WBEM_E_TYPE_MISMATCH, as does a CIM type other than 0 or the
//   property's own; an unknown or system ("__") property gives
//   WBEM_E_NOT_FOUND; VT_EMPTY or null clears the value.
// - ExecMethod on a methods instance's path (another path:
//   WBEM_E_NOT_FOUND; the device gone: WBEM_E_NOT_FOUND):
//   "WmiSetBrightness" needs "Brightness" at most 100 (else
//   WBEM_E_INVALID_PARAMETER, nothing written) and writes the raw step
//   nearest Brightness x max_brightness / 100 (halves round up); "Timeout"
//   changes nothing (the level holds until changed). Another method name
//   gives WBEM_E_INVALID_METHOD.
//   "WmiRevertToPolicyBrightness" writes back the device's "brightness"
//   value found before this process first wrote it (nothing written yet:
//   S_OK, nothing done). Out parameters are never made (null).
// - Writes go through logind: Session.SetBrightness("backlight", device,
//   raw) on the system bus, for the caller's own session. No system bus or
//   no logind gives WBEM_E_TRANSPORT_FAILURE; a refusal (no session, not
//   allowed) WBEM_E_ACCESS_DENIED; any other failure WBEM_E_FAILED; each
//   with one line of debug output naming the cause.
// - Objects hold no locks while calling out; the service may be used from
//   any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "com/unknown.h"
#include "com/variant.h"
#include "types/bstr.h"

using CIMTYPE = LONG;
constexpr CIMTYPE CIM_SINT32 = 3;
constexpr CIMTYPE CIM_STRING = 8;
constexpr CIMTYPE CIM_BOOLEAN = 11;
constexpr CIMTYPE CIM_UINT8 = 17;
constexpr CIMTYPE CIM_UINT32 = 19;
constexpr CIMTYPE CIM_FLAG_ARRAY = 0x2000;

constexpr LONG WBEM_FLAG_RETURN_IMMEDIATELY = 0x10;
constexpr LONG WBEM_INFINITE = -1;

constexpr HRESULT WBEM_S_FALSE = 1;
constexpr HRESULT WBEM_E_FAILED = static_cast<HRESULT>(0x80041001u);
constexpr HRESULT WBEM_E_NOT_FOUND = static_cast<HRESULT>(0x80041002u);
constexpr HRESULT WBEM_E_ACCESS_DENIED = static_cast<HRESULT>(0x80041003u);
constexpr HRESULT WBEM_E_TYPE_MISMATCH = static_cast<HRESULT>(0x80041005u);
constexpr HRESULT WBEM_E_INVALID_PARAMETER = static_cast<HRESULT>(0x80041008u);
constexpr HRESULT WBEM_E_INVALID_NAMESPACE = static_cast<HRESULT>(0x8004100Eu);
constexpr HRESULT WBEM_E_INVALID_CLASS = static_cast<HRESULT>(0x80041010u);
constexpr HRESULT WBEM_E_TRANSPORT_FAILURE = static_cast<HRESULT>(0x80041015u);
constexpr HRESULT WBEM_E_INVALID_OPERATION = static_cast<HRESULT>(0x80041016u);
constexpr HRESULT WBEM_E_INVALID_QUERY = static_cast<HRESULT>(0x80041017u);
constexpr HRESULT WBEM_E_INVALID_QUERY_TYPE = static_cast<HRESULT>(0x80041018u);
constexpr HRESULT WBEM_E_INVALID_METHOD = static_cast<HRESULT>(0x8004102Eu);

struct IWbemContext;
struct IWbemCallResult;
struct IWbemServices;

LUMI_DEFINE_GUID(CLSID_WbemLocator, 0x4590F811, 0x1D3A, 0x11D0, 0x89, 0x1F, 0x00, 0xAA, 0x00, 0x4B, 0x2E, 0x24);
LUMI_DEFINE_GUID(IID_IWbemLocator, 0xDC12A687, 0x737F, 0x11CF, 0x88, 0x4D, 0x00, 0xAA, 0x00, 0x4B, 0x2E, 0x24);
LUMI_DEFINE_GUID(IID_IWbemServices, 0x9556DC99, 0x828C, 0x11CF, 0xA3, 0x7E, 0x00, 0xAA, 0x00, 0x32, 0x40, 0xC7);
LUMI_DEFINE_GUID(IID_IEnumWbemClassObject, 0x027947E1, 0xD731, 0x11CE, 0xA3, 0x57, 0x00, 0x00, 0x00, 0x00, 0x00,
                 0x01);
LUMI_DEFINE_GUID(IID_IWbemClassObject, 0xDC12A681, 0x737F, 0x11CF, 0x88, 0x4D, 0x00, 0xAA, 0x00, 0x4B, 0x2E, 0x24);

// What the brightness queries need of a class or an instance.
struct IWbemClassObject : IUnknown {
  static constexpr const GUID& kIid = IID_IWbemClassObject;
  // type and flavor may be null; value is VariantInit'ed by the caller.
  virtual HRESULT Get(const char16_t* name, LONG flags, VARIANT* value, CIMTYPE* type, LONG* flavor) = 0;
  virtual HRESULT Put(const char16_t* name, LONG flags, VARIANT* value, CIMTYPE type) = 0;
  virtual HRESULT SpawnInstance(LONG flags, IWbemClassObject** instance) = 0;
  virtual HRESULT GetMethod(const char16_t* name, LONG flags, IWbemClassObject** in_signature,
                            IWbemClassObject** out_signature) = 0;
};

struct IEnumWbemClassObject : IUnknown {
  static constexpr const GUID& kIid = IID_IEnumWbemClassObject;
  // Hands out up to `count` objects; WBEM_S_FALSE when fewer were left.
  virtual HRESULT Next(LONG timeout, ULONG count, IWbemClassObject** objects, ULONG* returned) = 0;
};

struct IWbemServices : IUnknown {
  static constexpr const GUID& kIid = IID_IWbemServices;
  virtual HRESULT GetObject(const BSTR path, LONG flags, IWbemContext* context, IWbemClassObject** object,
                            IWbemCallResult** call_result) = 0;
  virtual HRESULT ExecQuery(const BSTR language, const BSTR query, LONG flags, IWbemContext* context,
                            IEnumWbemClassObject** result) = 0;
  virtual HRESULT ExecMethod(const BSTR path, const BSTR method, LONG flags, IWbemContext* context,
                             IWbemClassObject* in_params, IWbemClassObject** out_params,
                             IWbemCallResult** call_result) = 0;
};

struct IWbemLocator : IUnknown {
  static constexpr const GUID& kIid = IID_IWbemLocator;
  virtual HRESULT ConnectServer(const BSTR ns, const BSTR user, const BSTR password, const BSTR locale,
                                LONG security_flags, const BSTR authority, IWbemContext* context,
                                IWbemServices** services) = 0;
};

namespace lumi {

// The classes and methods served.
constexpr char16_t kWmiMonitorBrightness[] = u"WmiMonitorBrightness";
constexpr char16_t kWmiMonitorBrightnessMethods[] = u"WmiMonitorBrightnessMethods";
constexpr char16_t kWmiSetBrightness[] = u"WmiSetBrightness";
constexpr char16_t kWmiRevertToPolicyBrightness[] = u"WmiRevertToPolicyBrightness";

// Registers CLSID_WbemLocator again (tests that cleared it).
LUMI_PLATFORM_API void RegisterWmiClasses();

// The folder standing for "/sys" ("" restores it).
LUMI_PLATFORM_API void SetBacklightSysfsRootForTesting(const std::string& root);
// What writes a raw value to a device in place of logind (empty restores
// logind). Tests also forget the values recorded for revert.
using BacklightWriter = std::function<HRESULT(const std::string& device, uint32_t raw)>;
LUMI_PLATFORM_API void SetBacklightWriterForTesting(BacklightWriter writer);
LUMI_PLATFORM_API void ForgetBacklightOriginalsForTesting();
// logind's writer itself, for tests of its failures.
LUMI_PLATFORM_API HRESULT WriteBacklightThroughLogind(const std::string& device, uint32_t raw);

}  // namespace lumi
