// The brightness facet: the backlight through the management service over
// a test backlight folder (a recording writer stands in for logind), the
// facet's own steps against a recording service, and the four disc slots.
#include "core/brightness_facet.h"

#include <string>
#include <vector>

#include "com/com_runtime.h"
#include "control_fixture.h"
#include "core/dx_settings.h"
#include "core/registry_helpers.h"
#include "support/test_support.h"
#include "types/text.h"
#include "wmi/wmi.h"

namespace controltest {
namespace {

namespace priv = lumi::priv;

// Runs the facet through the management service's own backlight code, with a temporary folder for
// the system's files. Raw values that would go to the hardware end up in the written list, in
// order.
class BrightnessFacetTest : public EngineOnGraph {
 protected:
  void SetUp() override {
    EngineOnGraph::SetUp();
    lumi::SetBacklightSysfsRootForTesting(root_);
    // The values to revert to are kept outside the fixture, so one left by an earlier test would
    // be put back here instead of this test's own.
    lumi::ForgetBacklightOriginalsForTesting();
    // The writer only records. It does not change the files, so a test that needs the panel to
    // follow must rewrite them itself.
    lumi::SetBacklightWriterForTesting([this](const std::string&, uint32_t raw) {
      written.push_back(raw);
      return S_OK;
    });
  }
  void TearDown() override {
    // The writer captured this fixture, so it has to be removed before the fixture is destroyed.
    lumi::SetBacklightWriterForTesting(nullptr);
    lumi::SetBacklightSysfsRootForTesting("");
    lumi::ForgetBacklightOriginalsForTesting();
    EngineOnGraph::TearDown();
  }
  // The facet belongs to the engine; callers borrow it and do not release it.
  BrightnessFacet* facet() const { return static_cast<BrightnessFacet*>(engine->GetInterface(MMIF_BRIGHTNESS)); }
  // Writes the panel's maximum, the level it actually shows and the level last requested. The last
  // two can differ, which lets tests see which file is read.
  void Backlight(const std::string& maximum, const std::string& actual, const std::string& requested) {
    const std::string d = root_ + "/class/backlight/panel";
    lumi::test::WriteFile(d + "/max_brightness", maximum + "\n");
    lumi::test::WriteFile(d + "/actual_brightness", actual + "\n");
    lumi::test::WriteFile(d + "/brightness", requested + "\n");
  }

  // Created with the fixture, so the path exists before SetUp hands it over.
  std::string root_ = lumi::test::MakeTempDir("sys");
  std::vector<uint32_t> written;
};

TEST_F(BrightnessFacetTest, SetWritesTheNearestRawStepAndRevertPutsBackTheFirstValue) {
  Backlight("255", "60", "64");
  ASSERT_NE(facet(), nullptr);
  // Levels are percentages, so 101 is out of range and must be refused before anything is written.
  EXPECT_EQ(facet()->SetBrightness(101), E_INVALIDARG);
  EXPECT_TRUE(written.empty());
  EXPECT_EQ(facet()->SetBrightness(40), S_OK);
  // Stands in for the panel having followed the first write: 40 % of 255 is 102. The value to
  // revert to must already be fixed by then, or the revert would write 102.
  Backlight("255", "102", "102");
  EXPECT_EQ(facet()->SetBrightness(100), S_OK);
  EXPECT_EQ(facet()->SetBrightness(0), S_OK);
  EXPECT_EQ(facet()->RevertBrightness(), S_OK);
  // 40, 100 and 0 % of 255 give 102, 255 and 0. The revert writes 64, the level requested before
  // the first change, and not the 60 that was shown.
  EXPECT_EQ(written, (std::vector<uint32_t>{102, 255, 0, 64}));
}

TEST_F(BrightnessFacetTest, GetReadsThePercentageOfTheMaximum) {
  // 102 of 255 is 40 %. The requested level is 0, so the result checked below proves that the
  // actual level is the one read.
  Backlight("255", "102", "0");
  uint32_t level = 0;
  EXPECT_EQ(facet()->GetBrightness(&level), S_OK);
  EXPECT_EQ(level, 40u);
  EXPECT_EQ(facet()->GetBrightness(nullptr), E_POINTER);
}

TEST_F(BrightnessFacetTest, LevelListIsFilledOnceAndKept) {
  // A maximum of 10 gives eleven levels, 0 to 10, spaced 10 % apart, so index 4 is 40 %.
  Backlight("10", "0", "0");
  uint8_t level = 0xEE;
  // A fresh facet fills its list on the first index asked for.
  EXPECT_EQ(facet()->GetBrightnessLevelAt(0, &level), S_OK);
  EXPECT_EQ(level, 0);
  EXPECT_EQ(facet()->GetBrightnessLevelAt(10, &level), S_OK);
  EXPECT_EQ(level, 100);
  EXPECT_EQ(facet()->GetBrightnessLevelAt(4, &level), S_OK);
  EXPECT_EQ(level, 40);
  // A fresh marker, to show that an index past the end leaves the caller's byte alone.
  level = 0xEE;
  EXPECT_EQ(facet()->GetBrightnessLevelAt(11, &level), E_INVALIDARG);
  EXPECT_EQ(level, 0xEE);
  int32_t count = 0;
  EXPECT_EQ(facet()->GetBrightnessLevels(&count), S_OK);
  EXPECT_EQ(count, 11);
  // Another display later: the count is its own, the list stays as filled.
  Backlight("3", "0", "0");
  EXPECT_EQ(facet()->GetBrightnessLevels(&count), S_OK);
  // A maximum of 3 has the levels 0 to 3. The count is queried anew on each call.
  EXPECT_EQ(count, 4);
  EXPECT_EQ(facet()->GetBrightnessLevelAt(1, &level), S_OK);
  // The new display's second level would be about 33 %; 10 shows that the list of the first
  // display still answers.
  EXPECT_EQ(level, 10);
  EXPECT_EQ(facet()->GetBrightnessLevelAt(11, &level), E_INVALIDARG);
  EXPECT_EQ(facet()->GetBrightnessLevels(nullptr), E_POINTER);
  EXPECT_EQ(facet()->GetBrightnessLevelAt(0, nullptr), E_POINTER);
}

TEST_F(BrightnessFacetTest, WithoutABacklightEveryOperationAnswersNextsResult) {
  // The 77s are markers: none of the failed calls may write to its out parameter.
  uint32_t level = 77;
  int32_t count = 77;
  uint8_t at = 77;
  // With no panel the query yields no instance. Next then answers S_FALSE, and the facet passes
  // that on although it counts as a success code.
  EXPECT_EQ(facet()->GetBrightness(&level), S_FALSE);
  EXPECT_EQ(facet()->GetBrightnessLevels(&count), S_FALSE);
  EXPECT_EQ(facet()->SetBrightness(50), S_FALSE);
  EXPECT_EQ(facet()->RevertBrightness(), S_FALSE);
  // The level list has no result to pass on: filling it failed, so even index 0 is past its end.
  EXPECT_EQ(facet()->GetBrightnessLevelAt(0, &at), E_INVALIDARG);
  EXPECT_EQ(level, 77u);
  EXPECT_EQ(count, 77);
  EXPECT_EQ(at, 77);
  EXPECT_TRUE(written.empty());
  // The list stays empty until a query succeeds.
  Backlight("10", "0", "0");
  EXPECT_EQ(facet()->GetBrightnessLevelAt(2, &at), S_OK);
  EXPECT_EQ(at, 20);
}

// A management service of the test's own: one object that is locator,
// services, enumerator and instance at once, logging what it is asked and
// serving a level count that its level array does not match.
class RecordingWmi final : public IWbemLocator,
                           public IWbemServices,
                           public IEnumWbemClassObject,
                           public IWbemClassObject {
 public:
  // Each interface has its own base subobject, so the casts are needed to return the right
  // pointer. IUnknown is ambiguous among the four and is answered through the locator. No
  // reference is counted.
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (iid == IID_IWbemLocator || iid == IID_IUnknown) *out = static_cast<IWbemLocator*>(this);
    else if (iid == IID_IWbemServices) *out = static_cast<IWbemServices*>(this);
    else if (iid == IID_IEnumWbemClassObject) *out = static_cast<IEnumWbemClassObject*>(this);
    else if (iid == IID_IWbemClassObject) *out = static_cast<IWbemClassObject*>(this);
    else return E_NOINTERFACE;
    return S_OK;
  }
  ULONG AddRef() override { return 2; }  // lives as long as the test
  ULONG Release() override { return 1; }

  // Like the other calls that give out an object, this one returns the same object under another
  // interface, so a single log holds the whole conversation in order.
  HRESULT ConnectServer(const BSTR ns, const BSTR, const BSTR, const BSTR, LONG, const BSTR, IWbemContext*,
                        IWbemServices** services) override {
    log.push_back("connect " + Text(ns));
    *services = this;
    return S_OK;
  }
  HRESULT GetObject(const BSTR path, LONG, IWbemContext*, IWbemClassObject** object, IWbemCallResult**) override {
    log.push_back("class " + Text(path));
    *object = this;
    return S_OK;
  }
  HRESULT ExecQuery(const BSTR language, const BSTR query, LONG flags, IWbemContext*,
                    IEnumWbemClassObject** result) override {
    log.push_back("query " + Text(language) + " " + Text(query) + " " + std::to_string(flags));
    *result = this;
    return S_OK;
  }
  // The log notes only whether an input object was passed. The result is the test's choice, so a
  // refusal by the service can be played through.
  HRESULT ExecMethod(const BSTR path, const BSTR method, LONG, IWbemContext*, IWbemClassObject* in,
                     IWbemClassObject**, IWbemCallResult**) override {
    log.push_back("exec " + Text(path) + " " + Text(method) + (in ? " in" : " none"));
    return execAnswer;
  }
  // There is always one more instance, so the caller must stop by itself after the first.
  HRESULT Next(LONG timeout, ULONG count, IWbemClassObject** objects, ULONG* returned) override {
    log.push_back("next " + std::to_string(timeout) + " " + std::to_string(count));
    objects[0] = this;
    *returned = 1;
    return S_OK;
  }
  HRESULT Get(const char16_t* name, LONG, VARIANT* value, CIMTYPE*, LONG*) override {
    const std::string n = lumi::Utf16ToUtf8(name);
    log.push_back("get " + n);
    // The service claims five levels, but the array below holds only three. A copy that trusted
    // the count would read past the array.
    if (n == "Levels") {
      value->vt = VT_I4;
      value->lVal = 5;
    } else if (n == "Level") {
      value->vt = VT_ARRAY | VT_UI1;
      value->parray = SafeArrayCreateVector(VT_UI1, 0, 3);
      // Fills in 10, 20 and 30.
      for (int i = 0; i < 3; ++i) static_cast<uint8_t*>(value->parray->pvData)[i] = static_cast<uint8_t>(10 * (i + 1));
    } else if (n == "__PATH") {
      // The receiver of a VARIANT frees its string, so every call allocates a new one.
      value->vt = VT_BSTR;
      value->bstrVal = SysAllocString(u"the-path");
    } else {
      return WBEM_E_NOT_FOUND;
    }
    return S_OK;
  }
  // Text is logged as text, anything else as its variant type and its lowest byte. That is enough
  // for a percentage, which fits in one byte.
  HRESULT Put(const char16_t* name, LONG, VARIANT* value, CIMTYPE type) override {
    std::string shown = value->vt == VT_BSTR ? "text " + lumi::Utf16ToUtf8(value->bstrVal)
                                               : "vt" + std::to_string(value->vt) + " " + std::to_string(value->bVal);
    log.push_back("put " + lumi::Utf16ToUtf8(name) + " " + shown + " type " + std::to_string(type));
    return S_OK;
  }
  HRESULT SpawnInstance(LONG, IWbemClassObject** instance) override {
    log.push_back("spawn");
    *instance = this;
    return S_OK;
  }
  // Only WmiSetBrightness takes inputs. For other methods the input class is null, which the facet
  // must accept and then run the method without spawning an instance.
  HRESULT GetMethod(const char16_t* name, LONG, IWbemClassObject** in, IWbemClassObject** out) override {
    const std::string n = lumi::Utf16ToUtf8(name);
    log.push_back("method " + n);
    *in = n == "WmiSetBrightness" ? this : nullptr;
    if (out) *out = nullptr;
    return S_OK;
  }

  static std::string Text(const BSTR text) { return text ? lumi::Utf16ToUtf8(text) : "(null)"; }

  std::vector<std::string> log;
  HRESULT execAnswer = S_OK;
};

// Puts the recording service in place of the real one, so the facet's own sequence of calls can be
// compared step by step.
class BrightnessStepsTest : public EngineOnGraph {
 protected:
  void SetUp() override {
    EngineOnGraph::SetUp();
    RecordingWmi* wmi = &wmi_;
    // The registration is seen by the whole process: whoever creates a locator now gets the
    // recording object.
    lumi::RegisterClassObject(CLSID_WbemLocator,
                              [wmi](IUnknown*, REFIID iid, void** out) { return wmi->QueryInterface(iid, out); });
  }
  void TearDown() override {
    // The real classes must come back before the recording object dies with the fixture, or later
    // tests would be given a dangling pointer.
    lumi::RegisterWmiClasses();
    EngineOnGraph::TearDown();
  }
  BrightnessFacet* facet() const { return static_cast<BrightnessFacet*>(engine->GetInterface(MMIF_BRIGHTNESS)); }

  RecordingWmi wmi_;
};

TEST_F(BrightnessStepsTest, SetRunsTheCommonStepsThenTheMethodWithItsInputs) {
  // A refusal by the service has to reach the caller unchanged, from both SetBrightness and
  // RevertBrightness.
  wmi_.execAnswer = WBEM_E_ACCESS_DENIED;
  EXPECT_EQ(facet()->SetBrightness(40), WBEM_E_ACCESS_DENIED);
  // The whole log is compared, so an extra, missing or reordered step fails. The inputs are put
  // before the method runs, the timeout as text and the level as a byte, variant type 17. The
  // instance's path comes from the queried object.
  EXPECT_EQ(wmi_.log, (std::vector<std::string>{
                          "connect root\\wmi",
                          "query WQL Select * from WmiMonitorBrightnessMethods 16",
                          "next -1 1",
                          "class WmiMonitorBrightnessMethods",
                          "method WmiSetBrightness",
                          "spawn",
                          "put Timeout text 0 type 19",
                          "put Brightness vt17 40 type 0",
                          "get __PATH",
                          "exec the-path WmiSetBrightness in",
                      }));
  wmi_.log.clear();
  EXPECT_EQ(facet()->RevertBrightness(), WBEM_E_ACCESS_DENIED);
  // Reverting takes no inputs, so the call ends with no input object.
  EXPECT_EQ(wmi_.log.back(), "exec the-path WmiRevertToPolicyBrightness none");
}

TEST_F(BrightnessStepsTest, LevelsAreCopiedNoFurtherThanTheArrayGoes) {
  int32_t count = 0;
  EXPECT_EQ(facet()->GetBrightnessLevels(&count), S_OK);
  // The count is what the service says, even though fewer levels can be read.
  EXPECT_EQ(count, 5);
  uint8_t level = 0;
  EXPECT_EQ(facet()->GetBrightnessLevelAt(2, &level), S_OK);
  EXPECT_EQ(level, 30);
  // Index 3 is below the reported count of 5 but past the three copied levels, so the list's own
  // length decides.
  EXPECT_EQ(facet()->GetBrightnessLevelAt(3, &level), E_INVALIDARG);
}

class BrightnessDiscSlotsTest : public EngineOnGraph {
 protected:
  BrightnessFacet* facet() const { return static_cast<BrightnessFacet*>(engine->GetInterface(MMIF_BRIGHTNESS)); }
};

TEST_F(BrightnessDiscSlotsTest, PlayerModeByMediaType) {
  // One filter offers both interfaces, so the calls for both media types land in one list and can
  // be counted together.
  graphtest::PrivateFilter* f = AddPrivate({priv::SourcePlayer::kIid, priv::HdDvdNavigator::kIid});
  std::vector<uint32_t> values;
  f->fake().On<priv::SourcePlayer::Set>([&values](uint32_t, uintptr_t value, uintptr_t) {
    // The argument is the address of the value, not the value. It is read during the call, while
    // the caller's variable still exists.
    values.push_back(*reinterpret_cast<const uint32_t*>(value));
    return S_OK;
  });
  f->fake().On<priv::HdDvdNavigator::Request>([&values](uint32_t, void* first, uint32_t, void*, uint32_t, uint32_t*) {
    values.push_back(*static_cast<const uint32_t*>(first));
    return S_OK;
  });
  engine->mediaType = 50;
  for (uint32_t mode : {1u, 2u, 3u}) EXPECT_EQ(facet()->SetDiscPlayerMode(mode), S_OK);
  ASSERT_EQ(f->fake().Calls().size(), 3u);
  EXPECT_EQ(f->fake().Calls()[0].method, "SourcePlayer.56");
  EXPECT_EQ(f->fake().Calls()[0].args[0], 22u);
  EXPECT_EQ(f->fake().Calls()[0].args[2], 0u);
  engine->mediaType = 51;
  for (uint32_t mode : {1u, 2u, 9u}) EXPECT_EQ(facet()->SetDiscPlayerMode(mode), S_OK);
  // The first three come from media type 50, where modes 1, 2 and 3 become 1, 0 and 2. The rest
  // come from type 51, where 1 becomes 0, 2 becomes 1 and the unknown mode 9 becomes 2.
  EXPECT_EQ(values, (std::vector<uint32_t>{1, 0, 2, 0, 1, 2}));
  // Calls 0 to 2 went to the player, so index 3 is the first request after the switch of media
  // type.
  const lumi::test::PrivateCall request = f->fake().Calls()[3];
  EXPECT_EQ(request.method, "HdDvdNavigator.24");
  // The second argument is an address that changes from run to run, so it is compared with itself.
  // The 4 is the size of the value it points to.
  EXPECT_EQ(request.args, (std::vector<uint64_t>{4106, request.args[1], 4, 0, 0, 0}));
  engine->mediaType = 34;
  EXPECT_EQ(facet()->SetDiscPlayerMode(1), E_NOTIMPL);
  EXPECT_EQ(facet()->SetBonusViewDefault(1), E_NOTIMPL);
  // Still the six calls from before: a media type with neither interface is refused without asking
  // the filter.
  EXPECT_EQ(f->fake().Calls().size(), 6u);
}

TEST_F(BrightnessDiscSlotsTest, BonusViewDefaultByMediaType) {
  graphtest::PrivateFilter* f = AddPrivate({priv::HdDvdNavigator::kIid});
  std::vector<uint32_t> values;
  f->fake().On<priv::HdDvdNavigator::Request>([&values](uint32_t, void* first, uint32_t, void*, uint32_t, uint32_t*) {
    values.push_back(*static_cast<const uint32_t*>(first));
    return S_OK;
  });
  engine->mediaType = 51;
  for (uint32_t flag : {1u, 0u, 2u}) EXPECT_EQ(facet()->SetBonusViewDefault(flag), S_OK);
  // The flag is turned round on its way: 1 is sent as 0, and both 0 and 2 are sent as 1.
  EXPECT_EQ(values, (std::vector<uint32_t>{0, 1, 1}));
  // Blu-ray stores the flag as given, with no call.
  engine->mediaType = 50;
  EXPECT_EQ(facet()->SetBonusViewDefault(5), S_OK);
  // The size goes in as the room available, so it must be set before the value is read.
  DWORD stored = 0, size = sizeof stored;
  EXPECT_EQ(RegReadValue(HKEY_LOCAL_MACHINE, GetSettingsRegistryRoot().c_str(), "BDDefBonusView", &stored, &size), 0);
  EXPECT_EQ(stored, 5u);
  // The setting would outlive this test, so it is removed again for those that follow.
  RegDeleteNamedValue(HKEY_LOCAL_MACHINE, GetSettingsRegistryRoot().c_str(), "BDDefBonusView");
  // All three calls come from media type 51, so storing the flag for Blu-ray added none.
  EXPECT_EQ(f->fake().Calls().size(), 3u);
}

TEST_F(BrightnessDiscSlotsTest, CaptionModeAndNavigatorRequest) {
  EXPECT_TRUE(FAILED(facet()->SetCaptionMode(1)));  // no filter answers
  EXPECT_EQ(facet()->Reserved7(), E_NOTIMPL);
  // Added after the facet has already failed once, so the facet must look for the filter again on
  // the next call.
  graphtest::PrivateFilter* f = AddPrivate({priv::DecoderSettingsRoot::kIid, priv::DecoderRequest::kIid});
  uint32_t sent = 0;
  f->fake().On<priv::DecoderRequest::Request>([&sent](uint32_t, void* data, uint32_t, void*, uint32_t, uint32_t*) {
    sent = *static_cast<const uint32_t*>(data);
    // The failure is deliberate: SetNavigatorRequest26 must hand the filter's result back as it
    // is.
    return E_FAIL;
  });
  EXPECT_EQ(facet()->SetCaptionMode(3), S_OK);
  EXPECT_EQ(facet()->SetCaptionMode(0), S_OK);
  EXPECT_EQ(facet()->SetNavigatorRequest26(9), E_FAIL);
  ASSERT_EQ(f->fake().Calls().size(), 3u);
  EXPECT_EQ(f->fake().Calls()[0].method, "DecoderSettingsRoot.10");
  EXPECT_EQ(f->fake().Calls()[0].args[0], 0x100001u);
  // Mode 3 was sent as 0x100001 and mode 0 as 0x10001, each in a call of its own.
  EXPECT_EQ(f->fake().Calls()[1].args[0], 0x10001u);
  const lumi::test::PrivateCall request = f->fake().Calls()[2];
  EXPECT_EQ(request.method, "DecoderRequest.18");
  EXPECT_EQ(request.args, (std::vector<uint64_t>{26, request.args[1], 4, 0, 0, 0}));
  // The request carries only an address, so the handler's copy is what proves that the 9 arrived.
  EXPECT_EQ(sent, 9u);
}

}  // namespace
}  // namespace controltest
