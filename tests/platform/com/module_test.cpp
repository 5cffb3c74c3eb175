// Module loading by Windows names, exports, module file names, and a COM
// module's entry points.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "com/com_runtime.h"
#include "paths/paths.h"
#include "platform/com/test_filter.h"
#include "support/test_support.h"
#include "types/text.h"

namespace {

// The folder of the test-only shared objects. The shared harness hands only
// its first environment variable to discovered tests, so fall back on the
// build layout (tests/bin beside tests/lib).
std::string TestLibDir() {
  const std::string dir = lumi::test::TestLibDir();
  if (!dir.empty()) return dir;
  // Going up twice from the program file leaves its bin folder: tests/bin/program becomes tests,
  // and then tests/lib.
  return lumi::DirectoryOf(lumi::DirectoryOf(lumi::ProgramPath())) + "/lib";
}

std::string FileNameOf(HMODULE module) {
  char buffer[4096];
  // On failure the length is 0 and the result is an empty string.
  const DWORD n = GetModuleFileNameA(module, buffer, sizeof buffer);
  return std::string(buffer, n);
}

// Sets an environment variable for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied, because the pointer from getenv may become invalid once the
    // variable is changed.
    if (const char* old = std::getenv(name)) old_ = old;
    // A null value removes the variable for the scope.
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  // Only the pointer is kept, so the name must outlive the object. The tests pass literals.
  const char* name_;
  // Stays empty if the variable was not set, which is not the same as set to an empty string. The
  // destructor needs the difference to choose between setenv and unsetenv.
  std::optional<std::string> old_;
};

TEST(ModuleNameTest, MapsWindowsNamesToSharedObjectsInTheSameFolder) {
  const std::string dir = lumi::test::MakeTempDir("modules");
  // Delta.so and delta.so can only exist side by side where file names are case-sensitive. The
  // content does not matter, since the files are resolved here and not loaded.
  for (const char* file : {"Alpha.so", "beta.SO", "Plain", "Delta.so", "delta.so", "Tool.exe.so"}) {
    lumi::test::WriteFile(dir + "/" + file, "x");
  }
  // A folder whose name would match must not be taken for a module.
  std::filesystem::create_directories(dir + "/Folder.so");
  struct Case {
    std::string name;
    std::string expected;  // relative to dir; empty: not found
  } cases[] = {
      {"/Alpha.dll", "Alpha.so"},   {"/ALPHA.DLL", "Alpha.so"}, {"/alpha.ax", "Alpha.so"},
      {"/Beta.dll", "beta.SO"},     {"/alpha", "Alpha.so"},     {"/Alpha.so", "Alpha.so"},
      {"\\alpha.Dll", "Alpha.so"},  {"/Plain.", "Plain"},       {"/delta.dll", "delta.so"},
      {"/DELTA.dll", "Delta.so"},   {"/Missing.dll", ""},       {"/Alpha.exe", ""},
      {"/Folder.dll", ""},          {"/Tool.exe", ""},          {"/", ""},
  };
  for (const auto& c : cases) {
    // An exact match wins over one in another case: delta.dll gives delta.so, while DELTA.dll has
    // no exact match and gives Delta.so. Names ending in .exe find nothing, even with Tool.exe.so
    // present.
    EXPECT_EQ(lumi::ResolveModuleFile(dir + c.name), c.expected.empty() ? "" : dir + "/" + c.expected) << c.name;
  }
  EXPECT_EQ(lumi::ResolveModuleFile(""), "");

  // Windows paths: the drive through the drive map, folders in any case.
  lumi::test::WriteFile(dir + "/Sub/Gamma.so", "x");
  // M: now stands for the test folder. Q: has no folder, so its path cannot be resolved, and
  // neither can the network path.
  ASSERT_TRUE(lumi::SetDriveDirectory('M', dir));
  const Case windows_cases[] = {
      {"M:\\ALPHA.dll", "Alpha.so"},      {"m:\\beta.AX", "beta.SO"}, {"M:\\SUB\\gamma.dll", "Sub/Gamma.so"},
      {"M:\\sub\\Missing.dll", ""},    {"Q:\\Alpha.dll", ""},     {"\\\\server\\share\\Alpha.dll", ""},
  };
  for (const auto& c : windows_cases) {
    EXPECT_EQ(lumi::ResolveModuleFile(c.name), c.expected.empty() ? "" : dir + "/" + c.expected) << c.name;
  }
}

TEST(LoadLibraryTest, LoadsByWindowsNameAndServesTheModulesClass) {
  const std::string lib = TestLibDir();
  HMODULE module = LoadLibraryA((lib + "/testfilter.DLL").c_str());
  ASSERT_NE(module, nullptr);
  // The same module under another Windows name is the same handle.
  HMODULE again = LoadLibraryW(lumi::Utf8ToUtf16(lib + "/TESTFILTER.ax").c_str());
  // The handle is the same, but this second load is counted and needs a FreeLibrary of its own.
  EXPECT_EQ(again, module);
  EXPECT_EQ(FileNameOf(module), lib + "/TestFilter.so");

  auto get_class_object = reinterpret_cast<DllGetClassObjectFn>(GetProcAddress(module, "DllGetClassObject"));
  auto can_unload = reinterpret_cast<DllCanUnloadNowFn>(GetProcAddress(module, "DllCanUnloadNow"));
  auto keep_loaded = reinterpret_cast<TestFilterKeepLoadedFn>(GetProcAddress(module, "TestFilterKeepLoaded"));
  ASSERT_TRUE(get_class_object && can_unload && keep_loaded);
  // The address of an exported function leads back to the module that contains it.
  EXPECT_EQ(ModuleHandleOf(reinterpret_cast<const void*>(get_class_object)), module);

  {
    // The block ends before the module is unloaded, because releasing the factory and the object
    // runs code inside the module.
    lumi::ComPtr<IClassFactory> factory;
    void* none = nullptr;
    EXPECT_EQ(get_class_object(GUID_NULL, IID_IClassFactory, &none), CLASS_E_CLASSNOTAVAILABLE);
    ASSERT_EQ(get_class_object(CLSID_TestFilter, IID_IClassFactory, factory.OutVoid()), S_OK);
    lumi::ComPtr<ITestValue> object;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_ITestValue, object.OutVoid()), S_OK);
    EXPECT_EQ(object->Value(), kTestFilterValue);
    // With the factory gone, the object alone must keep the module in use.
    factory.Reset();
    EXPECT_EQ(can_unload(), S_FALSE);  // an object is alive
  }
  EXPECT_EQ(can_unload(), S_OK);
  // From here the module refuses to unload although no object is left. FreeLibrary does not ask it
  // and unloads it all the same.
  keep_loaded(TRUE);
  EXPECT_EQ(can_unload(), S_FALSE);

  // Each load needs its own FreeLibrary; the last one unloads.
  EXPECT_TRUE(FreeLibrary(again));
  EXPECT_EQ(FileNameOf(module), lib + "/TestFilter.so");
  EXPECT_TRUE(FreeLibrary(module));
  SetLastError(0);
  char buffer[16];
  // The handle no longer names a loaded module. The name lookup and FreeLibrary report this with
  // different error codes.
  EXPECT_EQ(GetModuleFileNameA(module, buffer, sizeof buffer), 0u);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  EXPECT_FALSE(FreeLibrary(module));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

  // Loaded afresh (the switch is off again), under its old handle, this
  // time by a Windows path.
  ASSERT_TRUE(lumi::SetDriveDirectory('T', lib));
  HMODULE reloaded = LoadLibraryExW(u"T:\\testFilter.dll", nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  ASSERT_EQ(reloaded, module);
  // The function pointers from the first load are stale after the unload, so the export has to be
  // looked up again even though the handle is equal.
  can_unload = reinterpret_cast<DllCanUnloadNowFn>(GetProcAddress(reloaded, "DllCanUnloadNow"));
  ASSERT_TRUE(can_unload);
  EXPECT_EQ(can_unload(), S_OK);
  EXPECT_TRUE(FreeLibrary(reloaded));
}

TEST(LoadLibraryTest, ReportsMissingModulesExportsAndBadHandles) {
  const std::string lib = TestLibDir();
  const std::string dir = lumi::test::MakeTempDir("broken");
  lumi::test::WriteFile(dir + "/Broken.so", "not a shared object");
  // Four causes lead to the same error: a file missing from an existing folder, a bare name found
  // nowhere, a file that is no shared object, and a missing folder.
  for (const std::string& name : {lib + "/NoSuchModule.dll", std::string("NoSuchModuleAnywhere.dll"),
                                  dir + "/broken.dll", dir + "/Nowhere/TestFilter.dll"}) {
    SetLastError(0);
    EXPECT_EQ(LoadLibraryA(name.c_str()), nullptr) << name;
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND) << name;
  }
  SetLastError(0);
  // The file exists and loads without flags further down, so it is the flag value that is refused.
  EXPECT_EQ(LoadLibraryExA((lib + "/TestFilter.dll").c_str(), nullptr, 0x2), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(LoadLibraryA(nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

  HMODULE module = LoadLibraryA((lib + "/TestFilter.dll").c_str());
  ASSERT_NE(module, nullptr);
  // CoCreateInstance is exported by a library the module uses, not by the module.
  for (const char* name : {"NoSuchExport", "CoCreateInstance", reinterpret_cast<const char*>(1)}) {
    SetLastError(0);
    EXPECT_EQ(GetProcAddress(module, name), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
  }
  EXPECT_TRUE(FreeLibrary(module));

  // The address of a local variable serves as a handle that belongs to no module.
  int not_a_module = 0;
  SetLastError(0);
  EXPECT_FALSE(FreeLibrary(&not_a_module));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(GetProcAddress(&not_a_module, "DllGetClassObject"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  char buffer[16];
  EXPECT_EQ(GetModuleFileNameA(&not_a_module, buffer, sizeof buffer), 0u);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
}

TEST(LoadLibraryTest, FindsBareNamesBesideTheProgramThenOnTheLibraryPath) {
  const std::string lib = TestLibDir();
  // The bare name is matched in any case in the program's own folder, without help from the
  // library path.
  HMODULE beside = LoadLibraryA("besideprogram.DLL");
  ASSERT_NE(beside, nullptr);
  EXPECT_EQ(FileNameOf(beside), lumi::DirectoryOf(lumi::ProgramPath()) + "/BesideProgram.so");
  EXPECT_TRUE(FreeLibrary(beside));

  {
    // Without the variable the test folder is not searched, which proves that the later success
    // comes from the path.
    ScopedEnv no_path("LD_LIBRARY_PATH", nullptr);
    SetLastError(0);
    EXPECT_EQ(LoadLibraryA("testfilter.dll"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  }
  // The first folder does not exist and must be passed over, not end the search.
  ScopedEnv path("LD_LIBRARY_PATH", ("/nonexistent:" + lib).c_str());
  HMODULE found = LoadLibraryA("testfilter.dll");
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(FileNameOf(found), lib + "/TestFilter.so");
  EXPECT_EQ(lumi::ResolveModuleFile("TESTFILTER"), lib + "/TestFilter.so");
  EXPECT_TRUE(FreeLibrary(found));
}

// A bare name that no folder holds still finds a loaded module announcing
// that name, as the system's loader matches it, and only while it is loaded.
TEST(LoadLibraryTest, FindsABareNameThatALoadedModuleAnnounces) {
  const std::string lib = TestLibDir();
  SetLastError(0);
  // Shows that the name leads nowhere on its own, so that the later success can only come from the
  // loaded module.
  EXPECT_EQ(LoadLibraryA("AnnouncedOnly.dll"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);

  // The module's file is called AnnouncedFile.so, so its path gives no hint of the name it
  // announces.
  HMODULE by_path = LoadLibraryA((lib + "/AnnouncedFile.dll").c_str());
  ASSERT_NE(by_path, nullptr);
  HMODULE by_name = LoadLibraryA("AnnouncedOnly.dll");
  EXPECT_EQ(by_name, by_path);
  EXPECT_EQ(FileNameOf(by_name), lib + "/AnnouncedFile.so");
  // Loading by name added a second reference. Both must be dropped before the name can disappear
  // again.
  EXPECT_TRUE(FreeLibrary(by_name));
  EXPECT_TRUE(FreeLibrary(by_path));

  SetLastError(0);
  EXPECT_EQ(LoadLibraryA("AnnouncedOnly.dll"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
}

// Its address is used to find the handle of the program itself.
void FunctionInTheProgram() {}

TEST(ModuleFileNameTest, NamesTheProgramAndLoadedLibrariesAndCutsToTheBuffer) {
  const std::string program = lumi::ProgramPath();
  ASSERT_FALSE(program.empty());
  // A null handle stands for the running program.
  EXPECT_EQ(FileNameOf(nullptr), program);
  HMODULE self = ModuleHandleOf(reinterpret_cast<const void*>(&FunctionInTheProgram));
  ASSERT_NE(self, nullptr);
  EXPECT_EQ(FileNameOf(self), program);
  EXPECT_TRUE(FreeLibrary(self));  // holds no reference; nothing to drop

  // The platform library, reached through one of its exports.
  HMODULE platform = LoadLibraryA((lumi::test::StageDir() + "/liblumiplatform.so").c_str());
  ASSERT_NE(platform, nullptr);
  // This is the mangled C++ name of CoCreateInstance. It encodes the parameter types, so a changed
  // signature needs a new string here.
  FARPROC create = GetProcAddress(platform, "_Z16CoCreateInstanceRK4GUIDP8IUnknownjS1_PPv");
  ASSERT_NE(create, nullptr);
  EXPECT_EQ(ModuleHandleOf(reinterpret_cast<const void*>(create)), platform);
  EXPECT_TRUE(FreeLibrary(platform));

  // Cut to the buffer with its terminator, reported as the whole buffer.
  char narrow[5] = {'x', 'x', 'x', 'x', 'x'};
  SetLastError(0);
  // Five slots hold four characters and the terminator. The result is 5, the size of the buffer
  // and not the length needed.
  EXPECT_EQ(GetModuleFileNameA(nullptr, narrow, 5), 5u);
  EXPECT_EQ(std::string(narrow), program.substr(0, 4));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  char16_t wide[5] = {};
  SetLastError(0);
  EXPECT_EQ(GetModuleFileNameW(nullptr, wide, 5), 5u);
  EXPECT_EQ(std::u16string(wide), lumi::Utf8ToUtf16(program.substr(0, 4)));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  std::u16string full(program.size() + 1, u'?');
  // The buffer fits exactly, with one slot for the terminator. A full copy returns the length
  // without it, which tells success from a cut, where the result equals the buffer size.
  EXPECT_EQ(GetModuleFileNameW(nullptr, &full[0], static_cast<DWORD>(full.size())), program.size());
  EXPECT_EQ(full.substr(0, program.size()), lumi::Utf8ToUtf16(program));
  // The slot was filled with '?', so a zero here was written by the call.
  EXPECT_EQ(full.back(), u'\0');
}

}  // namespace
