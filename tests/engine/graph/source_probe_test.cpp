// Source format detection: the format detector double (loaded from the
// engine folder for one call), the navigator's request and path probes,
// the AVCHD probe of last resort and the MPEG look at real files.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/engine_module.h"
#include "core/filter_catalogue.h"
#include "media_files.h"
#include "private_filter.h"
#include "routine_fixture.h"
#include "support/test_support.h"
#include "types/text.h"

namespace {

using graphtest::MakeFilter;
using graphtest::MakePrivateFilter;
using graphtest::PrivateFilter;
using graphtest::RoutinesOnGraph;
using lumi::ComPtr;
namespace priv = lumi::priv;

// Feeds paths to the source probes and checks the 64-bit mask that comes back, where bit 63 alone
// means that nothing recognised the source. ProbeSourceFormat tries the detector library, then the
// navigator in the graph, and turns to the AVCHD navigator only when neither has answered; tests
// switch a stage off by naming a folder without a detector or by adding no navigator. The detector
// is steered by environment variables and writes its calls to a log, which DetectorCalls reads and
// deletes. Those variables and the engine module path belong to the whole process, so TearDown
// puts them back.
constexpr uint64_t kNothing = 1ull << 63;

// Converts UTF-8 text to UTF-16 and allocates a new string on each call, so no two probes are
// handed the same one.
BSTR Path(const std::string& text) { return SysAllocString(lumi::Utf8ToUtf16(text).c_str()); }

class SourceProbe : public RoutinesOnGraph {
 protected:
  // Null until AddNavigator runs.
  PrivateFilter* navigator = nullptr;
  // Each request's id in the order received, so a test can count how often the navigator was
  // asked.
  std::vector<uint32_t> requestIds;
  std::vector<int> drives;           // request 2's byte
  uint64_t navigatorAnswer = 0;      // what request 20 writes
  std::string logPath;
  // The detector step needs engine.extension to be set, and this plain filter fills that place.
  ComPtr<IBaseFilter> extension = MakeFilter(u"extension", {});

  // The log goes into a directory made for the test, and the detector folder that works is the
  // default. Tests that want a failing detector switch folders afterwards.
  void SetUp() override {
    RoutinesOnGraph::SetUp();
    engine.extension = extension.Get();
    logPath = lumi::test::MakeTempDir("detector") + "/calls.log";
    setenv("LUMI_TEST_DETECTOR_LOG", logPath.c_str(), 1);
    UseDetectorFolder("detector");
  }
  void TearDown() override {
    SetEngineModulePathForTesting("");
    unsetenv("LUMI_TEST_DETECTOR");
    unsetenv("LUMI_TEST_DETECTOR_LOG");
    RoutinesOnGraph::TearDown();
  }
  // The detector is looked for in the folder of this module path, so changing the folder name
  // swaps or removes the detector.
  static void UseDetectorFolder(const std::string& name) {
    SetEngineModulePathForTesting(std::string(TEST_LIB_DIR) + "/" + name + "/Playvex.so");
  }
  static void DetectorSays(const std::string& mode) { setenv("LUMI_TEST_DETECTOR", mode.c_str(), 1); }
  static bool DetectorLoaded() {
    // RTLD_NOLOAD gives a handle only if the library is already in the process, so asking does not
    // load it. A handle that is returned counts as a reference and has to be closed again.
    void* h = dlopen((std::string(TEST_LIB_DIR) + "/detector/QVFormatDetector.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (h) dlclose(h);
    return h != nullptr;
  }
  // Deletes the log after reading, so each call returns only the lines written since the last one.
  // A log that was never written gives an empty list.
  std::vector<std::string> DetectorCalls() {
    std::vector<std::string> lines;
    if (FILE* f = std::fopen(logPath.c_str(), "r")) {
      char line[512];
      while (std::fgets(line, sizeof line, f)) {
        std::string s(line);
        if (!s.empty() && s.back() == '\n') s.pop_back();
        lines.push_back(s);
      }
      std::fclose(f);
    }
    std::remove(logPath.c_str());
    return lines;
  }
  // A navigator in the graph answering request 20 with navigatorAnswer.
  void AddNavigator() {
    ComPtr<IBaseFilter> nav = MakePrivateFilter(u"navigator", {}, {priv::NavigatorRequest::kIid}, {}, CLSID_QVNAVX,
                                                &navigator);
    navigator->fake().On<priv::NavigatorRequest::Request>(
        [this](uint32_t id, void* first, uint32_t, void* second, uint32_t, uint32_t*) {
          requestIds.push_back(id);
          // The answer goes to the second buffer, while request 2 carries its drive number in the
          // first.
          if (id == 20 && second) *static_cast<uint64_t*>(second) = navigatorAnswer;
          if (id == 2) drives.push_back(*static_cast<uint8_t*>(first));
          return S_OK;
        });
    Add(nav, u"navigator");
  }
  int Requests20() {
    int n = 0;
    for (uint32_t id : requestIds) n += id == 20;
    return n;
  }
};

TEST_F(SourceProbe, EveryDetectorCodeThroughTheDouble) {
  AddNavigator();
  // Some codes share a mask: 11 and 12 both give bit 32, 14 and 15 both 0x10000000. Codes 0, 2, 3,
  // 4, 16 and 17 name no format here.
  const std::vector<std::pair<int, uint64_t>> codes = {
      {0, kNothing},          {1, 0x1},          {2, kNothing},          {3, kNothing},
      {4, kNothing},          {5, 0x8},          {6, 0x200},             {7, 0x400},
      {8, 0x800},             {9, 0x1000},       {10, 0x20000000},       {11, 1ull << 32},
      {12, 1ull << 32},       {13, 64ull << 32}, {14, 0x10000000},       {15, 0x10000000},
      {16, kNothing},         {17, kNothing},
  };
  for (const auto& [code, expected] : codes) {
    SCOPED_TRACE(code);
    DetectorSays("code " + std::to_string(code));
    requestIds.clear();
    Next(CLSID_QVAVCHDNAV, MakeFilter(u"avchd", {}));  // would answer nothing; must not be asked
    uint64_t mask = 0;
    EXPECT_EQ(routines->ProbeSourceFormat(Path("E:\\"), &mask), S_OK);
    EXPECT_EQ(mask, expected);
    EXPECT_FALSE(DetectorLoaded());
    // The whole life of the detector in one probe: attached, asked once, released.
    EXPECT_EQ(DetectorCalls(), (std::vector<std::string>{"attach 1", "detect E:\\", "release"}));
    // A recognised code sends nothing; 2, 3, 4 and 16 ask the navigator
    // inside the detector step and again after it; the others once after.
    const bool inside = code == 2 || code == 3 || code == 4 || code == 16;
    // navigatorAnswer is 0 in this test, so the navigator never settles the matter and each ask is
    // counted.
    EXPECT_EQ(Requests20(), expected != kNothing ? 0 : inside ? 2 : 1);
    // An answered detector keeps the AVCHD navigator out of it.
    ComPtr<IUnknown> avchd;
    // The queued filter is still in the cache, so no step took it.
    EXPECT_EQ(builder.instanceCache.Find(CLSID_QVAVCHDNAV, avchd.ReleaseAndGetAddressOf()), S_OK);
    builder.ClearFilterInstanceCache();
  }
}

TEST_F(SourceProbe, ABrokenDetectorFailsItsStepOnlyAndIsUnloaded) {
  struct Case {
    const char* folder;
    const char* mode;
    std::vector<std::string> calls;
  };
  // The lists show how far each failure gets. A null detector logs nothing, a failed attach skips
  // detect, and a detector that was created is released even after a failure.
  const std::vector<Case> cases = {
      {"nowhere", "code 1", {}},
      {"detector_no_entry", "code 1", {}},
      {"detector", "null", {}},
      {"detector", "fail attach", {"attach 1", "release"}},
      {"detector", "fail detect", {"attach 1", "detect E:\\", "release"}},
  };
  AddNavigator();
  // Differs from what code 1 would give (0x1), so the mask shows who answered.
  navigatorAnswer = 0x4;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.folder) + " " + c.mode);
    UseDetectorFolder(c.folder);
    DetectorSays(c.mode);
    uint64_t mask = 0;
    EXPECT_EQ(routines->DetectWithFormatDetector(Path("E:\\"), &mask), E_FAIL);
    EXPECT_EQ(mask, 0u);
    EXPECT_EQ(DetectorCalls(), c.calls);
    EXPECT_FALSE(DetectorLoaded());
    EXPECT_EQ(routines->ProbeSourceFormat(Path("E:\\"), &mask), S_OK);
    EXPECT_EQ(mask, 0x4u);  // the navigator's answer
    // Throws away what the full probe logged, so the next case starts with an empty log.
    DetectorCalls();
  }
  // Without an extension the detector is not asked either.
  UseDetectorFolder("detector");
  DetectorSays("code 1");
  engine.extension = nullptr;
  uint64_t mask = 0;
  EXPECT_EQ(routines->DetectWithFormatDetector(Path("E:\\"), &mask), E_FAIL);
  // The detector was created and released, but neither attached nor asked.
  EXPECT_EQ(DetectorCalls(), std::vector<std::string>{"release"});
}

TEST_F(SourceProbe, NothingAnswersSoTheAvchdNavigatorIsAskedLastAndDropped) {
  UseDetectorFolder("nowhere");
  PrivateFilter* avchd = nullptr;
  // No navigator is added to the graph in this test, so after the failed detector only this filter
  // is left to ask.
  Next(CLSID_QVAVCHDNAV, MakePrivateFilter(u"avchd", {}, {priv::AvchdProbe::kIid}, {}, GUID_NULL, &avchd));
  int32_t answer = 0;
  std::u16string asked;
  avchd->fake().On<priv::AvchdProbe::IsAvchd>([&](const char16_t* path, uint32_t zero) {
    asked = path;
    EXPECT_EQ(zero, 0u);
    return answer;
  });
  uint64_t mask = 0;
  EXPECT_EQ(routines->ProbeSourceFormat(Path("E:\\"), &mask), S_OK);
  EXPECT_EQ(mask, kNothing);
  EXPECT_EQ(asked, u"E:\\");
  ComPtr<IUnknown> kept;
  // The filter answered 0, so it must not stay cached for the build.
  EXPECT_NE(builder.instanceCache.Find(CLSID_QVAVCHDNAV, kept.ReleaseAndGetAddressOf()), S_OK);

  // An AVCHD source: the navigator stays for the build.
  Next(CLSID_QVAVCHDNAV, MakePrivateFilter(u"avchd", {}, {priv::AvchdProbe::kIid}, {}, GUID_NULL, &avchd));
  avchd->fake().On<priv::AvchdProbe::IsAvchd>([](const char16_t*, uint32_t) { return 1; });
  EXPECT_EQ(routines->ProbeSourceFormat(Path("F:\\"), &mask), S_OK);
  // The same mask as detector code 13: 64 shifted by 32 is bit 38.
  EXPECT_EQ(mask, 64ull << 32);
  EXPECT_EQ(builder.instanceCache.Find(CLSID_QVAVCHDNAV, kept.ReleaseAndGetAddressOf()), S_OK);

  // While a file plays, the AVCHD navigator is not asked at all.
  engine.filePlayback = 1;
  asked.clear();
  EXPECT_EQ(routines->ProbeSourceFormat(Path("G:\\"), &mask), S_OK);
  // The navigator left in the cache would answer 1, so a mask without the AVCHD bit shows it was
  // not asked.
  EXPECT_EQ(mask, kNothing);
  EXPECT_TRUE(asked.empty());
}

TEST_F(SourceProbe, RequestTwoNamesTheDriveOfALetteredPathOnly) {
  UseDetectorFolder("nowhere");
  AddNavigator();
  navigatorAnswer = 0x1;
  // Drives count from A as 0, in either case: E is 4, c is 2. A web address also begins with a
  // letter, but no colon follows it directly.
  const std::vector<std::pair<std::string, std::vector<int>>> cases = {
      {"E:\\VIDEO_TS", {4}},
      {"c:\\movies\\a.mpg", {2}},
      {"http://example.org/e.mpg", {}},
      {"\\\\server\\share\\a.mpg", {}},
  };
  for (const auto& [path, expected] : cases) {
    SCOPED_TRACE(path);
    drives.clear();
    uint64_t mask = 0;
    EXPECT_EQ(routines->ProbeByNavigatorRequest(Path(path), &mask), S_OK);
    // The mask comes back whether or not a drive was sent.
    EXPECT_EQ(mask, 0x1u);
    EXPECT_EQ(drives, expected);
  }
}

TEST_F(SourceProbe, NullOutPointersAreInvalidArguments) {
  EXPECT_EQ(routines->ProbeSourceFormat(Path("E:\\"), nullptr), E_INVALIDARG);
  EXPECT_EQ(routines->ProbeMpegSource(Path("E:\\"), nullptr), E_INVALIDARG);
  EXPECT_EQ(routines->ProbeByNavigatorRequest(Path("E:\\"), nullptr), E_INVALIDARG);
  EXPECT_EQ(routines->GetDiscInfoForKind(Path("E:\\"), nullptr, 0x1), E_INVALIDARG);
  EXPECT_EQ(routines->ProbeMpegStreams(Path("E:\\"), nullptr), E_INVALIDARG);
  EXPECT_EQ(routines->ProbeAvchdSource(Path("E:\\"), nullptr), E_INVALIDARG);
}

TEST_F(SourceProbe, NoReaderIdentifiesTheDisc) {
  uint64_t id = 99;
  EXPECT_EQ(routines->GetDiscInfoForKind(Path("E:\\"), &id, 0x2), E_FAIL);
  // The output is cleared from 99 even though the call fails.
  EXPECT_EQ(id, 0u);
}

TEST_F(SourceProbe, MpegFilesBehindANavigatorThatSaysMpeg) {
  UseDetectorFolder("nowhere");
  AddNavigator();
  navigatorAnswer = 0x20;
  struct Case {
    const char* fixture;
    DWORD method;
    uint64_t mask;
  };
  // The navigator's 0x20 stays and the file adds to it: 0x4000 for the video fixtures, 0x100000
  // for the audio ones. The mpeg2-video file gets its extra bit only with method 1, while m1v and
  // mp2 get theirs with method 0.
  const std::vector<Case> cases = {
      {"m1v", 0, 0x20 | 0x4000},
      {"mp2", 0, 0x20 | 0x100000},
      {"mpeg1", 1, 0x20},
      {"mpeg2-video", 1, 0x20 | 0x4000},
      {"mpeg2-audio", 1, 0x20 | 0x100000},
      {"mpeg2", 1, 0x20},
      {"mpeg2-video", 0, 0x20},
      {"text", 1, 0x20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fixture);
    // The setting is written to the machine hive, not the default user hive, and each case
    // overwrites the value of the one before.
    settings.Set("DX_MethodForDetectMpeg", c.method, HKEY_LOCAL_MACHINE);
    uint64_t mask = 0;
    EXPECT_EQ(routines->ProbeSourceFormat(Path(lumi::test::MediaFixture(c.fixture)), &mask), S_OK);
    EXPECT_EQ(mask, c.mask);
  }
  // The light probe asks the path interface, here the request object's own.
  uint32_t low = 0;
  navigator->fake().On<priv::NavigatorRequest::ProbePath>([](const char*, uint32_t* m) {
    *m = 0x40;
    return S_OK;
  });
  EXPECT_EQ(routines->ProbeMpegSource(Path(lumi::test::MediaFixture("m1v")), &low), S_OK);
  // 0x40 comes from the path probe and 0x4000 from the look at the file itself.
  EXPECT_EQ(low, 0x40u | 0x4000u);
}

}  // namespace
