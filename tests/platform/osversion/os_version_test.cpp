/*
 * Checks the name given to an OS identity, first for identities filled in by hand, then through
 * the call without an argument, which has to follow the environment variables each time.
 */
#include "osversion/os_version.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(GetOsVersionName, Table) {
  struct Case {
    DWORD major, minor;
    bool embedded;
    const char* name;
  } cases[] = {
      {4, 0, false, "VER_WINDOWS_NT"},   {3, 51, false, "VER_WINDOWS_NT"}, {5, 0, false, "VER_WINDOWS_2000"},
      {5, 1, false, "VER_WINDOWS_XP"},   {5, 2, false, ""},                {6, 0, false, "VER_WINDOWS_VISTA"},
      {6, 1, false, ""},                 {6, 3, false, ""},                {10, 0, false, "VER_WINDOWS_VISTA"},
      {5, 1, true, "VER_SUITE_EMBEDDEDNT"}, {6, 1, true, "VER_SUITE_EMBEDDEDNT"},
  };
  // The embedded flag outranks the version: 5.1 alone gives VER_WINDOWS_XP, with the flag
  // VER_SUITE_EMBEDDEDNT, and 6.1, nameless alone, gets that name too.
  for (const Case& c : cases) {
    lumi::OsIdentity os;
    os.major = c.major;
    os.minor = c.minor;
    os.embedded = c.embedded;
    EXPECT_EQ(lumi::GetOsVersionName(os), c.name) << c.major << "." << c.minor << " " << c.embedded;
  }
}

TEST(GetOsVersionName, FollowsTheCurrentIdentity) {
  setenv("LUMIDISC_OS_VERSION", "5.1", 1);
  setenv("LUMIDISC_OS_EMBEDDED", "1", 1);
  EXPECT_EQ(lumi::GetOsVersionName(), "VER_SUITE_EMBEDDEDNT");
  unsetenv("LUMIDISC_OS_EMBEDDED");
  EXPECT_EQ(lumi::GetOsVersionName(), "VER_WINDOWS_XP");
  unsetenv("LUMIDISC_OS_VERSION");
}

}  // namespace
