#include "agent/single_instance_mutex.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "ini/ini.h"
#include "mutex/mutex.h"
#include "paths/paths.h"
#include "types/hresult.h"

namespace {

bool NameHeld(const char* name) {
  HANDLE probe = CreateMutexA(nullptr, FALSE, name);
  const bool held = GetLastError() == ERROR_ALREADY_EXISTS;
  CloseHandle(probe);
  return held;
}

// One case: the ini file lies beside the test program, which other cases
// of this program would see.
TEST(SingleInstanceMutex, NameFromStartupIniOrDefaultAndAlreadyRunning) {
  const std::string ini = lumi::DirectoryOf(lumi::ProgramPath()) + "/startup.ini";
  unlink(ini.c_str());
  {
    CSingleInstanceMutex first(u"{F0C2DA1D-4258-485c-AF85-7E49C66A900B}");
    EXPECT_FALSE(first.IsAlreadyRunning());
    CSingleInstanceMutex second(u"{F0C2DA1D-4258-485c-AF85-7E49C66A900B}");
    EXPECT_TRUE(second.IsAlreadyRunning());
    EXPECT_EQ(second.LastError(), ERROR_ALREADY_EXISTS);
    CSingleInstanceMutex narrow("{F0C2DA1D-4258-485C-AF85-7E49C66A900B}", "App");
    EXPECT_TRUE(narrow.IsAlreadyRunning());
  }
  EXPECT_FALSE(NameHeld("{F0C2DA1D-4258-485c-AF85-7E49C66A900B}"));  // the destructor closed it

  // The section defaults to the program's base name; the 8-bit copy reads "App".
  ASSERT_TRUE(WritePrivateProfileStringA("agent_single_instance_tests", "Mutex", "AgentFromIni", ini.c_str()));
  ASSERT_TRUE(WritePrivateProfileStringA("App", "Mutex", "MainFromIni", ini.c_str()));
  ASSERT_TRUE(WritePrivateProfileStringA("App", "Other", "OtherKey", ini.c_str()));
  {
    CSingleInstanceMutex agent(u"unused");
    EXPECT_TRUE(NameHeld("AgentFromIni"));
    CSingleInstanceMutex main("unused", "App");
    EXPECT_TRUE(NameHeld("MainFromIni"));
    CSingleInstanceMutex other("unused", "App", nullptr, "Other");
    EXPECT_TRUE(NameHeld("OtherKey"));
    EXPECT_FALSE(NameHeld("unused"));

    // Re-pointed: the old name is let go and the new one kept.
    main.Recreate("{AB0953B1-754D-4629-A9EB-C0C2C7ED5178}");
    EXPECT_FALSE(main.IsAlreadyRunning());
    EXPECT_FALSE(NameHeld("MainFromIni"));
    EXPECT_TRUE(NameHeld("{AB0953B1-754D-4629-A9EB-C0C2C7ED5178}"));
    other.Recreate("{AB0953B1-754D-4629-A9EB-C0C2C7ED5178}");
    EXPECT_TRUE(other.IsAlreadyRunning());
  }
  unlink(ini.c_str());
}

}  // namespace
