// Activation of classes that HKCR\CLSID\{clsid}\InprocServer32 places in a
// module, and the unloading of such modules.
#include <gtest/gtest.h>

#include <filesystem>

#include "com/com_runtime.h"
#include "paths/paths.h"
#include "platform/com/test_filter.h"
#include "registry/registry.h"
#include "support/test_support.h"

namespace {

// See module_test.cpp: the shared harness may not pass the folder on.
std::string TestLibDir() {
  // Uses the harness's folder when there is one. Otherwise it drops two path components from the
  // program's own path and adds "/lib", so a program at /b/tests/t looks in /b/lib.
  const std::string dir = lumi::test::TestLibDir();
  if (!dir.empty()) return dir;
  return lumi::DirectoryOf(lumi::DirectoryOf(lumi::ProgramPath())) + "/lib";
}

std::string ServerKey(REFCLSID clsid) { return "CLSID\\" + lumi::GuidToString(clsid) + "\\InprocServer32"; }

// The empty value name stands for the key's default value. ASSERT_TRUE leaves only this helper, so
// the calling test goes on after a failed write.
void SetServer(REFCLSID clsid, const std::string& path) {
  ASSERT_TRUE(lumi::RegWriteString(HKEY_CLASSES_ROOT, ServerKey(clsid), "", path));
}

// The module that holds an object's code, without taking a reference on it.
HMODULE ModuleOf(IUnknown* object) { return ModuleHandleOf(*reinterpret_cast<void**>(object)); }

// Only zero or non-zero matters here, so the tiny buffer is enough: a path cut short still counts
// as loaded.
bool IsLoaded(HMODULE module) {
  char buffer[8];
  return GetModuleFileNameA(module, buffer, sizeof buffer) != 0;
}

// The registry key, the in-process class table and the loaded modules outlive a single test, so
// TearDown clears them all before the next one starts.
class ServerActivationTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // Deletes the whole CLSID key, not just InprocServer32. The result is ignored because a test
    // may have left no key behind.
    RegDeleteTreeA(HKEY_CLASSES_ROOT, ("CLSID\\" + lumi::GuidToString(CLSID_TestFilter)).c_str());
    lumi::UnregisterClassObject(CLSID_TestFilter);
    // Runs after the test body's ComPtr locals are gone, so none of their references keeps the
    // module in memory.
    CoFreeUnusedLibraries();
  }
};

// Follows one module through its whole life: activation, refusal to unload for two separate
// reasons, unloading, and a second load.
TEST_F(ServerActivationTest, LoadsTheModuleAndUnloadsItOnlyWhenItAgrees) {
  // The module's folder joined the Windows way, the name in another case.
  SetServer(CLSID_TestFilter, TestLibDir() + "\\TESTFILTER.dll");
  lumi::ComPtr<ITestValue> object;
  ASSERT_EQ(CoCreateInstance(CLSID_TestFilter, nullptr, CLSCTX_INPROC_SERVER, IID_ITestValue, object.OutVoid()),
            S_OK);
  EXPECT_EQ(object->Value(), kTestFilterValue);
  // Found through the object's vtable pointer, so the object must still be alive here. The handle
  // is kept as a plain value and does not hold the module, which lets the later IsLoaded checks
  // see it go.
  const HMODULE module = ModuleOf(object.Get());
  char path[4096];
  ASSERT_NE(GetModuleFileNameA(module, path, sizeof path), 0u);
  // The registered "\\TESTFILTER.dll" comes back as "/TestFilter.so": separator, extension and
  // case are those of the file on disk.
  EXPECT_EQ(std::string(path), TestLibDir() + "/TestFilter.so");

  // A live object keeps its module.
  CoFreeUnusedLibraries();
  ASSERT_TRUE(IsLoaded(module));
  EXPECT_EQ(object->Value(), kTestFilterValue);
  // Drops the last reference, so from here on only the switch below can keep the module loaded.
  object.Reset();

  // So does a module that answers S_FALSE for its own reasons.
  auto keep = reinterpret_cast<TestFilterKeepLoadedFn>(GetProcAddress(module, "TestFilterKeepLoaded"));
  // This pointer leads into the module itself, so it must not be called once the module is
  // unloaded. The keep(FALSE) below is its last use.
  ASSERT_TRUE(keep);
  keep(TRUE);
  CoFreeUnusedLibraries();
  ASSERT_TRUE(IsLoaded(module));
  keep(FALSE);
  CoFreeUnusedLibraries();
  // With no object alive and the switch off, DllCanUnloadNow answers S_OK and the module goes.
  EXPECT_FALSE(IsLoaded(module));

  // The next activation loads it again.
  ASSERT_EQ(CoCreateInstance(CLSID_TestFilter, nullptr, CLSCTX_ALL, IID_ITestValue, object.OutVoid()), S_OK);
  EXPECT_EQ(object->Value(), kTestFilterValue);
  EXPECT_TRUE(IsLoaded(ModuleOf(object.Get())));
}

// Maps drive F: to a temporary folder and registers a path that differs from the real one in the
// case of both folders and of the file name.
TEST_F(ServerActivationTest, FindsModulesByWindowsPathThroughTheDriveMap) {
  const std::string drive = lumi::test::MakeTempDir("drive_f");
  ASSERT_TRUE(lumi::SetDriveDirectory('F', drive));
  std::filesystem::create_directories(drive + "/Program Files/Lumi");
  // A separate copy in the mapped folder: the path check at the end can then tell it from the
  // module in the library folder.
  std::filesystem::copy_file(TestLibDir() + "/TestFilter.so", drive + "/Program Files/Lumi/testfilter.so");
  SetServer(CLSID_TestFilter, "F:\\PROGRAM FILES\\lumi\\TestFilter.dll");
  lumi::ComPtr<ITestValue> object;
  ASSERT_EQ(CoCreateInstance(CLSID_TestFilter, nullptr, CLSCTX_INPROC, IID_ITestValue, object.OutVoid()), S_OK);
  char path[4096];
  ASSERT_NE(GetModuleFileNameA(ModuleOf(object.Get()), path, sizeof path), 0u);
  EXPECT_EQ(std::string(path), drive + "/Program Files/Lumi/testfilter.so");
}

TEST_F(ServerActivationTest, AnswersForMissingAndBrokenServers) {
  struct Case {
    std::string server;  // empty: the key without a default value
    HRESULT expected;
  } cases[] = {
      {"", REGDB_E_CLASSNOTREG},
      {"Q:\\Unmapped\\TestFilter.dll", HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND)},
      {TestLibDir() + "/Missing.dll", HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND)},
      // A module without DllGetClassObject.
      {lumi::test::StageDir() + "/liblumiplatform.so", HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND)},
  };
  for (const auto& c : cases) {
    // Each case starts without the key. Otherwise a default value left by an earlier case would
    // still name a server when the case without one runs.
    RegDeleteTreeA(HKEY_CLASSES_ROOT, ("CLSID\\" + lumi::GuidToString(CLSID_TestFilter)).c_str());
    if (c.server.empty()) {
      // Writing another value makes the key exist while its default value stays absent, which must
      // count as not registered.
      ASSERT_TRUE(lumi::RegWriteString(HKEY_CLASSES_ROOT, ServerKey(CLSID_TestFilter), "ThreadingModel", "Both"));
    } else {
      SetServer(CLSID_TestFilter, c.server);
    }
    // Starts non-null, so the null check below proves that the failed call cleared it.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(CoCreateInstance(CLSID_TestFilter, nullptr, CLSCTX_INPROC_SERVER, IID_ITestValue, &out), c.expected)
        << c.server;
    EXPECT_EQ(out, nullptr);
  }
  // A registered module serves in-process contexts only.
  SetServer(CLSID_TestFilter, TestLibDir() + "/TestFilter.dll");
  void* out = nullptr;
  // The same registration that serves CLSCTX_INPROC_SERVER is passed over when only a local server
  // is asked for.
  EXPECT_EQ(CoCreateInstance(CLSID_TestFilter, nullptr, CLSCTX_LOCAL_SERVER, IID_ITestValue, &out),
            REGDB_E_CLASSNOTREG);
  // The module's own refusal passes through.
  EXPECT_EQ(CoCreateInstance(CLSID_TestFilter, nullptr, CLSCTX_INPROC_SERVER, IID_IClassFactory, &out),
            E_NOINTERFACE);
}

// The server a class is created from follows every change of another
// process: a class found missing, registered, then unregistered.
TEST_F(ServerActivationTest, ServerFollowsAnotherProcessesChanges) {
  // The single quotes keep the shell from interpreting the backslashes and braces in the key.
  const std::string key = "'HKCR\\" + ServerKey(CLSID_TestFilter) + "'";
  const auto lumireg = [](const std::string& args) {
    lumi::test::CommandOutput("'" + lumi::test::StageDir() + "/lumireg' " + args);
  };
  void* out = nullptr;
  // Asking twice means that a remembered "not registered" answer would already be in use when the
  // other process writes the key.
  for (int asked = 0; asked < 2; ++asked)
    EXPECT_EQ(CoCreateInstance(CLSID_TestFilter, nullptr, CLSCTX_INPROC_SERVER, IID_ITestValue, &out),
              REGDB_E_CLASSNOTREG);
  // The "@" names the default value, the same one SetServer writes under an empty name.
  lumireg("set " + key + " @ REG_SZ '" + TestLibDir() + "/TestFilter.dll'");
  lumi::ComPtr<ITestValue> object;
  ASSERT_EQ(CoCreateInstance(CLSID_TestFilter, nullptr, CLSCTX_INPROC_SERVER, IID_ITestValue, object.OutVoid()), S_OK);
  EXPECT_EQ(object->Value(), kTestFilterValue);
  object.Reset();
  lumireg("delete " + key + " @");
  // No CoFreeUnusedLibraries call has come since the object was released, so the module may well
  // still be loaded. The class must be refused all the same, because its registration is gone.
  EXPECT_EQ(CoCreateInstance(CLSID_TestFilter, nullptr, CLSCTX_INPROC_SERVER, IID_ITestValue, &out),
            REGDB_E_CLASSNOTREG);
  EXPECT_EQ(out, nullptr);
}

TEST_F(ServerActivationTest, InProcessRegistrationComesFirst) {
  SetServer(CLSID_TestFilter, TestLibDir() + "/TestFilter.dll");
  // E_ACCESSDENIED is a result the module does not give for this request, so it shows who
  // answered. It also shows that a failing in-process creator is final and activation does not go
  // on to the module.
  lumi::RegisterClassObject(CLSID_TestFilter, [](IUnknown*, REFIID, void**) { return E_ACCESSDENIED; });
  void* out = nullptr;
  EXPECT_EQ(CoCreateInstance(CLSID_TestFilter, nullptr, CLSCTX_INPROC_SERVER, IID_ITestValue, &out), E_ACCESSDENIED);
  lumi::UnregisterClassObject(CLSID_TestFilter);
  lumi::ComPtr<ITestValue> object;
  // With the in-process entry gone, the registry entry written at the start takes over.
  EXPECT_EQ(CoCreateInstance(CLSID_TestFilter, nullptr, CLSCTX_INPROC_SERVER, IID_ITestValue, object.OutVoid()), S_OK);
}

}  // namespace
