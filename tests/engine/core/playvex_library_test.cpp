// The staged Playvex.so as a client loads it: the five exports only.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>

#include "com/com_runtime.h"
#include "sync/clock.h"
#include "core/mmapi.h"
#include "support/test_support.h"
#include "window/window.h"

namespace {

// Typed slots for addresses from dlsym, which checks no signatures: a wrong type here would
// compile and fail only when called.
struct Exports {
  MMAPIBase* (*getMMAPI)();
  MMAPIBase* (*getMultiMMAPI)();
  int32_t (*releaseMMAPI)();
  int32_t (*releaseMultiMMAPI)(MMAPIBase*);
  uint32_t (*getVersion)();
};

class PlayvexLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    // RTLD_NOW reports unresolved symbols at this line and not at some later call; RTLD_LOCAL
    // keeps the library's symbols from serving other libraries.
    handle = dlopen((lumi::test::StageDir() + "/Playvex.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    e.getMMAPI = reinterpret_cast<MMAPIBase* (*)()>(dlsym(handle, "GetMMAPI"));
    e.getMultiMMAPI = reinterpret_cast<MMAPIBase* (*)()>(dlsym(handle, "GetMultiMMAPI"));
    e.releaseMMAPI = reinterpret_cast<int32_t (*)()>(dlsym(handle, "ReleaseMMAPI"));
    e.releaseMultiMMAPI = reinterpret_cast<int32_t (*)(MMAPIBase*)>(dlsym(handle, "ReleaseMultiMMAPI"));
    e.getVersion = reinterpret_cast<uint32_t (*)()>(dlsym(handle, "GetMMAPIVersion"));
    ASSERT_TRUE(e.getMMAPI && e.getMultiMMAPI && e.releaseMMAPI && e.releaseMultiMMAPI && e.getVersion);
  }
  void TearDown() override {
    // TearDown also runs after a failed SetUp, when there may be no handle.
    if (handle) dlclose(handle);
  }
  void* handle = nullptr;
  Exports e{};
};

TEST_F(PlayvexLibrary, ExportsHandOutEngines) {
  EXPECT_EQ(e.getVersion(), 0x05061201u);
  // The shared engine is counted: the calls below take it through 1, 2, 1, 2, 1 and 0.
  MMAPIBase* first = e.getMMAPI();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(e.getMMAPI(), first);
  e.releaseMMAPI();
  EXPECT_EQ(e.getMMAPI(), first);  // one release kept it: the count was 2
  e.releaseMMAPI();
  e.releaseMMAPI();  // the count reaches 0 here: destroyed

  // Each call makes a separate engine, which is released by its own pointer.
  MMAPIBase* a = e.getMultiMMAPI();
  MMAPIBase* b = e.getMultiMMAPI();
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  // Starts at -1 so that the 0 for no media is seen to be written.
  int32_t type = -1;
  EXPECT_EQ(a->GetMediaType(&type, nullptr), 0);
  EXPECT_EQ(type, 0);
  EXPECT_EQ(a->Close(), 0);
  EXPECT_NE(a->GetInterface(MMIF_MEDIA_CONTROL), nullptr);
  EXPECT_EQ(e.releaseMultiMMAPI(a), 1);
  EXPECT_EQ(e.releaseMultiMMAPI(b), 1);
  EXPECT_EQ(e.releaseMultiMMAPI(nullptr), 1);
  EXPECT_EQ(FindWindowA(nullptr, "Dialog"), nullptr);  // every message window went with its engine
}

TEST_F(PlayvexLibrary, ComThatCannotStartGivesNoEngine) {
  // The thread already runs another apartment model: both attempts fail.
  ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
  // The retry's wait runs on this clock, so the test checks a full second without spending it.
  lumi::ScopedVirtualClock clock;
  EXPECT_EQ(e.getMultiMMAPI(), nullptr);
  EXPECT_EQ(clock.clock().NowMs(), 1000u);  // one retry after a second
  EXPECT_EQ(FindWindowA(nullptr, "Dialog"), nullptr);
  // Balances the call above, so later tests on this thread can start COM in their own way.
  CoUninitialize();
}

}  // namespace
