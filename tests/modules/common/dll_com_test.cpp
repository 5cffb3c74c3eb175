// CDllCom against COM module doubles placed beside a probe module.
#include <dlfcn.h>

#include <string>

#include "probe_fixture.h"
#include "support/test_support.h"

namespace {

// The top bit is set, so as an HRESULT the value is negative and counts as a failure.
constexpr HRESULT kModNotFound = static_cast<HRESULT>(0x8007007Eu);
constexpr HRESULT kProcNotFound = static_cast<HRESULT>(0x8007007Fu);

// The fixture works on the server file inside the probe's own folder, so whether that path is
// loaded depends on this test's probe alone.
class DllComTest : public ProbeTest {
 protected:
  void WriteIni(const std::string& text) { lumi::test::WriteFile(Folder() + "/DllPath.ini", text); }
  // Whether the file is loaded in the process now (without loading it).
  static bool IsLoaded(const std::string& path) {
    // RTLD_NOLOAD gives a handle only for a file that is already mapped, but that handle still
    // counts as a reference. Without the dlclose the check itself would pin the module and the
    // later "not loaded" expectations would fail.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle) dlclose(handle);
    return handle != nullptr;
  }
  std::string ServerPath() const { return Folder() + "/com/TestCom.so"; }
  // Works only while the server is loaded, because the answer is stored in the loaded image. A
  // failed ASSERT leaves this helper, not the calling test.
  void SetCanUnload(HRESULT answer) {
    void* handle = dlopen(ServerPath().c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(handle, nullptr);
    auto set = reinterpret_cast<TestComSetCanUnloadFn>(dlsym(handle, "TestComSetCanUnload"));
    ASSERT_NE(set, nullptr);
    set(answer);
    dlclose(handle);
  }
};

TEST_F(DllComTest, CreatesTheObjectFromThePathInDllPathIni) {
  CopyTestLibrary("test_com_server.so", "com/TestCom.so");
  // Windows form, relative to the module's folder, with the .dll name.
  WriteIni("; outside modules\r\n[Path]\r\nTestCom=com\\TestCom.dll\r\n");
  const ModHelpersProbe& probe = Load();

  ITestValue* value = nullptr;
  ASSERT_EQ(probe.create_a("TestCom", CLSID_TestComObject, IID_ITestValue, reinterpret_cast<void**>(&value)), S_OK);
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(value->Value(), 42);
  // The object's code lives in the server module, so it has to be released before anything unloads
  // that module.
  value->Release();
  EXPECT_TRUE(probe.holds_factory());
  EXPECT_NE(probe.loaded_module(), nullptr);
  EXPECT_TRUE(IsLoaded(ServerPath()));

  // A module that says it cannot go stays loaded and its handle is kept.
  SetCanUnload(S_FALSE);
  // The factory goes even though the module refuses to, so only the module handle survives this
  // call.
  probe.unload();
  EXPECT_FALSE(probe.holds_factory());
  EXPECT_NE(probe.loaded_module(), nullptr);
  EXPECT_TRUE(IsLoaded(ServerPath()));

  // A later Unload frees it once it can go.
  SetCanUnload(S_OK);
  probe.unload();
  EXPECT_EQ(probe.loaded_module(), nullptr);
  EXPECT_FALSE(IsLoaded(ServerPath()));
}

TEST_F(DllComTest, Utf16BuildReadsTheSameIni) {
  CopyTestLibrary("test_com_server.so", "com/TestCom.so");
  // The literal is split because a hex escape takes every hex digit that follows, and the "b" and
  // "e" of "berCom" would be read as part of \x9C. The two bytes are the UTF-8 form of U+00DC, the
  // same letter the key below has in UTF-16.
  WriteIni("[Path]\n\xC3\x9C" "berCom=com/TestCom.so\n");
  const ModHelpersProbe& probe = Load();
  ITestValue* value = nullptr;
  ASSERT_EQ(probe.create_w(u"\u00dcberCom", CLSID_TestComObject, IID_ITestValue, reinterpret_cast<void**>(&value)),
            S_OK);
  EXPECT_EQ(value->Value(), 42);
  value->Release();
}

TEST_F(DllComTest, FailuresComeBackAsHresultsAndReleaseTheModule) {
  struct Case {
    const char* name;
    const char* ini;  // null: no DllPath.ini at all
    const char* key;
    const GUID* clsid;
    HRESULT expected;
  };
  const Case cases[] = {
      {"no ini file", nullptr, "TestCom", &CLSID_TestComObject, kModNotFound},
      {"key missing", "[Path]\nOther=com/TestCom.so\n", "TestCom", &CLSID_TestComObject, kModNotFound},
      {"section missing", "[Paths]\nTestCom=com/TestCom.so\n", "TestCom", &CLSID_TestComObject, kModNotFound},
      {"module file missing", "[Path]\nTestCom=com/Missing.dll\n", "TestCom", &CLSID_TestComObject, kModNotFound},
      {"no DllGetClassObject", "[Path]\nTestCom=com/NoEntry.so\n", "TestCom", &CLSID_TestComObject, kProcNotFound},
      {"class not served", "[Path]\nTestCom=com/TestCom.so\n", "TestCom", &CLSID_TestComUnknown,
       CLASS_E_CLASSNOTAVAILABLE},
      {"success without a factory", "[Path]\nTestCom=com/TestCom.so\n", "TestCom", &CLSID_TestComNullFactory, E_FAIL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // GoogleTest runs SetUp once per test, so each case renews the fixture by hand. That closes
    // the previous probe and gives the next one an empty folder, which the "no ini file" case
    // relies on.
    TearDown();
    SetUp();
    CopyTestLibrary("test_com_server.so", "com/TestCom.so");
    CopyTestLibrary("test_com_no_entry.so", "com/NoEntry.so");
    if (c.ini) WriteIni(c.ini);
    const ModHelpersProbe& probe = Load();
    void* out = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(probe.create_a(c.key, *c.clsid, IID_ITestValue, &out), c.expected);
    EXPECT_FALSE(probe.holds_factory());
    EXPECT_EQ(probe.loaded_module(), nullptr);
    // Both libraries are checked in every case. For "no DllGetClassObject" it is NoEntry.so that
    // must be gone again, for the class and factory failures it is TestCom.so.
    EXPECT_FALSE(IsLoaded(ServerPath()));
    EXPECT_FALSE(IsLoaded(Folder() + "/com/NoEntry.so"));
  }
}

}  // namespace
