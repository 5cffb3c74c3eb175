// The management service over a backlight folder of the test's own, with
// a recording writer in place of logind.
#include "wmi/wmi.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "com/com_runtime.h"
#include "support/test_support.h"

namespace {

using lumi::ComPtr;
using lumi::Variant;

// Drives the brightness classes of the management service through its COM interfaces and checks
// what reaches the backlight writer. Each test lays out device files under a temporary root. The
// helpers then connect, query, build method inputs and execute methods as a client would. In place
// of a real write, a lambda appends the device name and raw value to a list and returns an answer
// the test can choose. The root, the writer and the remembered original brightness live outside
// the fixture, so they are set before each test and reset after it.
struct Written {
  std::string device;
  uint32_t raw;
};

class WmiTest : public ::testing::Test {
 protected:
  // Originals are forgotten here as well as in TearDown, because a value remembered from an
  // earlier test would make a revert write where none is expected. The lambda reads writerAnswer_
  // at each call, so a test can change the answer halfway through.
  void SetUp() override {
    lumi::SetBacklightSysfsRootForTesting(root_);
    lumi::ForgetBacklightOriginalsForTesting();
    lumi::SetBacklightWriterForTesting([this](const std::string& device, uint32_t raw) {
      written_.push_back({device, raw});
      return writerAnswer_;
    });
  }
  // The writer captured this fixture's address, so it has to be taken out before the fixture is
  // destroyed.
  void TearDown() override {
    lumi::SetBacklightWriterForTesting(nullptr);
    lumi::SetBacklightSysfsRootForTesting("");
    lumi::ForgetBacklightOriginalsForTesting();
  }
  // An empty actual or requested value skips writing that file but does not delete one left by an
  // earlier call for the same name. Calling again with the same name is how tests change a
  // device's state, since the recording writer leaves these files alone.
  void Device(const std::string& name, const std::string& maximum, const std::string& actual,
              const std::string& requested) {
    const std::string d = root_ + "/class/backlight/" + name;
    lumi::test::WriteFile(d + "/max_brightness", maximum + "\n");
    if (!actual.empty()) lumi::test::WriteFile(d + "/actual_brightness", actual + "\n");
    if (!requested.empty()) lumi::test::WriteFile(d + "/brightness", requested + "\n");
  }
  // Uses EXPECT rather than ASSERT because ASSERT can only return from a void function. If no
  // locator was created, the result is an empty pointer.
  ComPtr<IWbemServices> Connect() {
    ComPtr<IWbemLocator> locator;
    EXPECT_EQ(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                               locator.OutVoid()),
              S_OK);
    ComPtr<IWbemServices> services;
    if (!locator) return services;
    lumi::BStr ns(u"ROOT\\WMI");
    EXPECT_EQ(locator->ConnectServer(ns.Get(), nullptr, nullptr, nullptr, 0, nullptr, nullptr,
                                     services.ReleaseAndGetAddressOf()),
              S_OK);
    return services;
  }
  // Returns the first failure of ExecQuery, or else the result of Next, so one call can check both
  // bad queries and empty results. If ExecQuery does not give S_OK, `first` keeps what it held.
  HRESULT Query(const char16_t* text, ComPtr<IWbemClassObject>& first, const char16_t* language = u"WQL") {
    ComPtr<IWbemServices> services = Connect();
    lumi::BStr lang(language), query(text);
    ComPtr<IEnumWbemClassObject> found;
    HRESULT hr = services->ExecQuery(lang.Get(), query.Get(), WBEM_FLAG_RETURN_IMMEDIATELY, nullptr,
                                     found.ReleaseAndGetAddressOf());
    if (hr != S_OK) return hr;
    // Starts at a value that is neither 0 nor 1, so the check below also fails if Next leaves the
    // count unwritten.
    ULONG returned = 7;
    hr = found->Next(WBEM_INFINITE, 1, first.ReleaseAndGetAddressOf(), &returned);
    EXPECT_EQ(returned, first ? 1u : 0u);
    return hr;
  }
  // The value of a property of the first brightness instance.
  Variant Property(const char16_t* name) {
    ComPtr<IWbemClassObject> instance;
    EXPECT_EQ(Query(u"Select * from WmiMonitorBrightness", instance), S_OK);
    Variant v;
    if (instance) {
      EXPECT_EQ(instance->Get(name, 0, v.get(), nullptr, nullptr), S_OK);
    }
    return v;
  }
  std::vector<uint8_t> Levels() {
    Variant v = Property(u"Level");
    EXPECT_EQ(v->vt, VT_ARRAY | VT_UI1);
    // The variant is a union, so parray may be read only once the type is known to be a byte
    // array. The bytes are copied out while v still holds the array.
    if (v->vt != (VT_ARRAY | VT_UI1)) return {};
    const auto* bytes = static_cast<const uint8_t*>(v->parray->pvData);
    return std::vector<uint8_t>(bytes, bytes + v->parray->rgsabound[0].cElements);
  }
  // Calls WmiSetBrightness with `level` as the "Brightness" input.
  HRESULT SetBrightness(VARIANT level) {
    // Follows the client's route to a method call: the class object gives the method's input
    // class, that spawns an input object, and the call goes to the path of the instance found by
    // the query. A value that Put refuses returns early, before ExecMethod.
    ComPtr<IWbemServices> services = Connect();
    ComPtr<IWbemClassObject> instance;
    HRESULT hr = Query(u"Select * from WmiMonitorBrightnessMethods", instance);
    if (hr != S_OK) return hr;
    lumi::BStr className(u"WmiMonitorBrightnessMethods"), method(u"WmiSetBrightness");
    ComPtr<IWbemClassObject> methods, inputClass, input;
    EXPECT_EQ(services->GetObject(className.Get(), 0, nullptr, methods.ReleaseAndGetAddressOf(), nullptr), S_OK);
    EXPECT_EQ(methods->GetMethod(method.Get(), 0, inputClass.ReleaseAndGetAddressOf(), nullptr), S_OK);
    EXPECT_EQ(inputClass->SpawnInstance(0, input.ReleaseAndGetAddressOf()), S_OK);
    hr = input->Put(u"Brightness", 0, &level, 0);
    if (hr != S_OK) return hr;
    Variant path;
    EXPECT_EQ(instance->Get(u"__PATH", 0, path.get(), nullptr, nullptr), S_OK);
    return services->ExecMethod(path->bstrVal, method.Get(), 0, nullptr, input.Get(), nullptr, nullptr);
  }
  // Plain integers such as SetBrightness(40) land here, since they convert to uint8_t but not to
  // VARIANT.
  HRESULT SetBrightness(uint8_t level) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_UI1;
    v.bVal = level;
    return SetBrightness(v);
  }
  HRESULT Revert() {
    ComPtr<IWbemServices> services = Connect();
    ComPtr<IWbemClassObject> instance;
    HRESULT hr = Query(u"Select * from WmiMonitorBrightnessMethods", instance);
    if (hr != S_OK) return hr;
    Variant path;
    EXPECT_EQ(instance->Get(u"__PATH", 0, path.get(), nullptr, nullptr), S_OK);
    lumi::BStr method(u"WmiRevertToPolicyBrightness");
    return services->ExecMethod(path->bstrVal, method.Get(), 0, nullptr, nullptr, nullptr, nullptr);
  }

  std::string root_ = lumi::test::MakeTempDir("sys");
  std::vector<Written> written_;
  HRESULT writerAnswer_ = S_OK;
};

TEST_F(WmiTest, InstanceDescribesTheFirstDevice) {
  Device("intel_backlight", "255", "102", "100");
  Device("acpi_video0", "10", "5", "5");  // sorts first, but...
  Device("0_broken", "0", "0", "0");      // ...a zero maximum is no device
  Variant name = Property(u"InstanceName");
  ASSERT_EQ(name->vt, VT_BSTR);
  EXPECT_EQ(std::u16string(name->bstrVal), u"acpi_video0");
  ComPtr<IWbemClassObject> methods;
  // Lower case and doubled spaces must still match, and the path checked below carries the class
  // name in its own spelling, not the query's.
  ASSERT_EQ(Query(u"select  *  FROM  wmimonitorbrightnessmethods", methods), S_OK);
  Variant path;
  ASSERT_EQ(methods->Get(u"__PATH", 0, path.get(), nullptr, nullptr), S_OK);
  EXPECT_EQ(std::u16string(path->bstrVal),
            u"\\\\.\\root\\wmi:WmiMonitorBrightnessMethods.InstanceName=\"acpi_video0\"");
  Variant none;
  EXPECT_EQ(methods->Get(u"CurrentBrightness", 0, none.get(), nullptr, nullptr), WBEM_E_NOT_FOUND);
}

TEST_F(WmiTest, CurrentBrightnessIsTheRoundedPercentageOfTheMaximum) {
  const struct {
    const char* maximum;
    const char* actual;
    const char* requested;
    uint8_t percent;
  } kCases[] = {
      {"255", "102", "0", 40},  // 10200 / 255 = 40
      {"10", "3", "3", 30},
      {"7", "1", "1", 14},      // 14.29
      {"3", "2", "2", 67},      // 66.67
      {"200", "1", "1", 1},     // 0.5 rounds up
      {"200", "", "150", 75},   // no actual_brightness: the requested value
      {"100", "120", "120", 100},
  };
  for (const auto& c : kCases) {
    Device("panel", c.maximum, c.actual, c.requested);
    // Device does not remove the file the previous row wrote. Left in place, its 1 of 200 would
    // give 1 percent instead of the 75 that comes from the requested 150.
    if (!*c.actual) std::remove((root_ + "/class/backlight/panel/actual_brightness").c_str());
    Variant v = Property(u"CurrentBrightness");
    EXPECT_EQ(v->vt, VT_UI1);
    EXPECT_EQ(v->bVal, c.percent) << c.maximum << " " << c.actual;
  }
}

TEST_F(WmiTest, LevelsAreTheDistinctPercentagesOfTheRawSteps) {
  Device("panel", "10", "0", "0");
  EXPECT_EQ(Levels(), (std::vector<uint8_t>{0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100}));
  Variant count = Property(u"Levels");
  EXPECT_EQ(count->vt, VT_I4);
  EXPECT_EQ(count->lVal, 11);
  Device("panel", "3", "0", "0");
  EXPECT_EQ(Levels(), (std::vector<uint8_t>{0, 33, 67, 100}));
  // The 256 raw steps fall on 101 percentages, so duplicates have to be dropped: raw 94 (36.86)
  // and raw 95 (37.25) both give 37.
  Device("panel", "255", "0", "0");  // finer than a percent: every one
  const std::vector<uint8_t> all = Levels();
  ASSERT_EQ(all.size(), 101u);
  EXPECT_EQ(all[37], 37);
}

TEST_F(WmiTest, SetWritesTheNearestRawStepAndRecordsTheOriginalOnce) {
  // Actual and requested differ on purpose: the revert below must write 64, the requested value,
  // and not 60.
  Device("panel", "255", "60", "64");
  EXPECT_EQ(SetBrightness(40), S_OK);
  EXPECT_EQ(SetBrightness(100), S_OK);
  EXPECT_EQ(SetBrightness(0), S_OK);
  // The files now read 0, so a revert that looked at the device again, or an original recorded
  // anew by a later set, would give 0 instead of 64.
  Device("panel", "255", "0", "0");  // the device now shows our last value
  // Refused before the writer is called, which is why the count below stays at three.
  EXPECT_EQ(SetBrightness(101), WBEM_E_INVALID_PARAMETER);
  ASSERT_EQ(written_.size(), 3u);
  EXPECT_EQ(written_[0].device, "panel");
  EXPECT_EQ(written_[0].raw, 102u);
  EXPECT_EQ(written_[1].raw, 255u);
  EXPECT_EQ(written_[2].raw, 0u);
  // Back to what was requested before the first write.
  EXPECT_EQ(Revert(), S_OK);
  ASSERT_EQ(written_.size(), 4u);
  EXPECT_EQ(written_[3].raw, 64u);
  Device("panel", "7", "0", "0");
  EXPECT_EQ(SetBrightness(50), S_OK);  // 3.5 rounds up
  EXPECT_EQ(written_.back().raw, 4u);
}

TEST_F(WmiTest, RevertWithoutAWriteDoesNothingAndWriterFailuresPassOn) {
  Device("panel", "255", "60", "64");
  EXPECT_EQ(Revert(), S_OK);
  EXPECT_TRUE(written_.empty());
  writerAnswer_ = WBEM_E_ACCESS_DENIED;
  EXPECT_EQ(SetBrightness(50), WBEM_E_ACCESS_DENIED);
  // With no original recorded, Revert would return S_OK as it did above. The refusal coming back
  // shows that the original is kept even when the write it preceded failed.
  EXPECT_EQ(Revert(), WBEM_E_ACCESS_DENIED);
}

TEST_F(WmiTest, NoBacklightGivesAnEmptyEnumeration) {
  // The empty string has to come first: it creates no device, while the later values leave a
  // "panel" folder behind.
  for (const char* maximum : {"", "0", "junk"}) {
    if (*maximum) Device("panel", maximum, "1", "1");
    ComPtr<IWbemClassObject> instance;
    EXPECT_EQ(Query(u"Select * from WmiMonitorBrightness", instance), WBEM_S_FALSE) << maximum;
    EXPECT_FALSE(instance);
  }
}

TEST_F(WmiTest, InputsAreConvertedToTheirTypesOrRefused) {
  Device("panel", "100", "10", "10");
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I4;
  // One more than a byte holds; cut to eight bits it would become 0 and turn the brightness right
  // down.
  v.lVal = 256;
  EXPECT_EQ(SetBrightness(v), WBEM_E_TYPE_MISMATCH);
  v.lVal = 30;
  EXPECT_EQ(SetBrightness(v), S_OK);
  lumi::BStr text(u"12");
  v.vt = VT_BSTR;
  // v only borrows the string, which the BStr owns, so v must not be cleared and the BStr has to
  // outlive its use.
  v.bstrVal = text.Get();
  EXPECT_EQ(SetBrightness(v), S_OK);
  lumi::BStr junk(u"1x");
  v.bstrVal = junk.Get();
  EXPECT_EQ(SetBrightness(v), WBEM_E_TYPE_MISMATCH);
  ASSERT_EQ(written_.size(), 2u);
  EXPECT_EQ(written_[0].raw, 30u);
  EXPECT_EQ(written_[1].raw, 12u);

  ComPtr<IWbemServices> services = Connect();
  lumi::BStr className(u"WmiMonitorBrightnessMethods");
  ComPtr<IWbemClassObject> methods, inputClass, input;
  ASSERT_EQ(services->GetObject(className.Get(), 0, nullptr, methods.ReleaseAndGetAddressOf(), nullptr), S_OK);
  EXPECT_EQ(methods->GetMethod(u"WmiRevertToPolicyBrightness", 0, inputClass.ReleaseAndGetAddressOf(), nullptr),
            S_OK);
  // A method without inputs is found successfully but yields no input class, unlike the unknown
  // method below, which is an error.
  EXPECT_FALSE(inputClass);
  EXPECT_EQ(methods->GetMethod(u"WmiDim", 0, inputClass.ReleaseAndGetAddressOf(), nullptr), WBEM_E_NOT_FOUND);
  ASSERT_EQ(methods->GetMethod(u"WmiSetBrightness", 0, inputClass.ReleaseAndGetAddressOf(), nullptr), S_OK);
  ASSERT_EQ(inputClass->SpawnInstance(0, input.ReleaseAndGetAddressOf()), S_OK);
  // Only a class can spawn, and `input` is already an instance. Passing `methods` as the out
  // pointer releases it, so lookups through it have to come earlier.
  EXPECT_EQ(input->SpawnInstance(0, methods.ReleaseAndGetAddressOf()), WBEM_E_INVALID_OPERATION);
  lumi::BStr zero(u"0");
  v.bstrVal = zero.Get();
  // The string "0" is converted to the property's own type and reads back as VT_I4. Naming a type
  // other than the property's is a mismatch, even though the value is a string.
  EXPECT_EQ(input->Put(u"Timeout", 0, &v, CIM_UINT32), S_OK);
  EXPECT_EQ(input->Put(u"Timeout", 0, &v, CIM_STRING), WBEM_E_TYPE_MISMATCH);
  EXPECT_EQ(input->Put(u"Speed", 0, &v, 0), WBEM_E_NOT_FOUND);
  Variant timeout;
  CIMTYPE type = 0;
  ASSERT_EQ(input->Get(u"Timeout", 0, timeout.get(), &type, nullptr), S_OK);
  EXPECT_EQ(type, CIM_UINT32);
  EXPECT_EQ(timeout->vt, VT_I4);
  EXPECT_EQ(timeout->lVal, 0);
  // No "Brightness" given.
  ComPtr<IWbemClassObject> instance;
  ASSERT_EQ(Query(u"Select * from WmiMonitorBrightnessMethods", instance), S_OK);
  Variant path;
  ASSERT_EQ(instance->Get(u"__PATH", 0, path.get(), nullptr, nullptr), S_OK);
  lumi::BStr set(u"WmiSetBrightness"), other(u"WmiBlink");
  EXPECT_EQ(services->ExecMethod(path->bstrVal, set.Get(), 0, nullptr, input.Get(), nullptr, nullptr),
            WBEM_E_INVALID_PARAMETER);
  EXPECT_EQ(services->ExecMethod(path->bstrVal, set.Get(), 0, nullptr, nullptr, nullptr, nullptr),
            WBEM_E_INVALID_PARAMETER);
  // `input` still lacks "Brightness", so this error and the one for the wrong path show that
  // method name and path are checked before the inputs.
  EXPECT_EQ(services->ExecMethod(path->bstrVal, other.Get(), 0, nullptr, input.Get(), nullptr, nullptr),
            WBEM_E_INVALID_METHOD);
  lumi::BStr wrongPath(u"\\\\.\\root\\wmi:WmiMonitorBrightnessMethods.InstanceName=\"other\"");
  EXPECT_EQ(services->ExecMethod(wrongPath.Get(), set.Get(), 0, nullptr, input.Get(), nullptr, nullptr),
            WBEM_E_NOT_FOUND);
  EXPECT_EQ(written_.size(), 2u);
}

TEST_F(WmiTest, BadNamespacesLanguagesAndQueries) {
  Device("panel", "100", "10", "10");
  ComPtr<IWbemLocator> locator;
  ASSERT_EQ(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator, locator.OutVoid()),
            S_OK);
  ComPtr<IWbemServices> services;
  // Mixed separators, the leading local-machine prefix and lower case must all name the same
  // namespace that Connect reaches as ROOT\WMI.
  lumi::BStr other(u"root\\cimv2"), slashed(u"\\\\.\\root/wmi");
  EXPECT_EQ(locator->ConnectServer(other.Get(), nullptr, nullptr, nullptr, 0, nullptr, nullptr,
                                   services.ReleaseAndGetAddressOf()),
            WBEM_E_INVALID_NAMESPACE);
  EXPECT_FALSE(services);
  EXPECT_EQ(locator->ConnectServer(slashed.Get(), nullptr, nullptr, nullptr, 0, nullptr, nullptr,
                                   services.ReleaseAndGetAddressOf()),
            S_OK);
  ComPtr<IWbemClassObject> instance;
  EXPECT_EQ(Query(u"Select * from WmiMonitorBrightness", instance, u"SQL"), WBEM_E_INVALID_QUERY_TYPE);
  EXPECT_EQ(Query(u"Select * from Win32_Battery", instance), WBEM_E_INVALID_CLASS);
  // Levels is a real property, so it is the choice of single columns that is refused.
  EXPECT_EQ(Query(u"Select Levels from WmiMonitorBrightness", instance), WBEM_E_INVALID_QUERY);
  EXPECT_EQ(Query(u"", instance), WBEM_E_INVALID_QUERY);
  lumi::BStr unknown(u"Win32_Battery");
  // The same unknown class is WBEM_E_INVALID_CLASS in a query but WBEM_E_NOT_FOUND when fetched by
  // name.
  EXPECT_EQ(services->GetObject(unknown.Get(), 0, nullptr, instance.ReleaseAndGetAddressOf(), nullptr),
            WBEM_E_NOT_FOUND);
}

}  // namespace
