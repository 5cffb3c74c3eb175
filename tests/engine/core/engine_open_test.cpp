// Opening a source: kind priority, the build routine and media type of each
// kind, the refusals, the Windows Media and media-player routes, the
// decoder check, the adapter table, the settings flag word, the content
// filter's drive letter and the media-type window message. After every
// failing open the engine is closed.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fake_routines.h"
#include "quiet_parts.h"
#include "bus/bus_window.h"
#include "core/cmmapi.h"
#include "core/cmmapi_wide_api.h"
#include "core/engine_creators.h"
#include "core/engine_testing.h"
#include "core/registry_helpers.h"
#include "core/source_kind_priority.h"
#include "media_type_listener.h"
#include "graph/graph_builder.h"
#include "paths/paths.h"
#include "support/private_bus.h"
#include "sync/sync.h"
#include "support/test_support.h"
#include "types/hresult.h"
#include "window/window.h"

namespace {

using lumi::test::FakeRoutines;

// Settings the tests write go under this key in HKEY_LOCAL_MACHINE, before the open or reload that
// is to read them.
constexpr const char* kRoot = "SOFTWARE\\Mirelon\\Kinetra";
// A code of its own for the failing "Asf" routine, so that an open returning it shows the Windows
// Media route was the last one tried.
constexpr HRESULT kAsfFailure = static_cast<HRESULT>(0x80040301u);

// Takes over the BSTR: the text is copied first and the string freed after, so the caller must not
// use the path again. A null path gives an empty string.
std::u16string Text(BSTR path) {
  std::u16string text = path ? path : u"";
  SysFreeString(path);
  return text;
}

// Adapters that say which pair the open step installed.
class FakeControl : public CNullMediaControl {
 public:
  FakeControl(CMMAPI* engine, int kind) : CNullMediaControl(engine), kind(kind) {}
  // Keeps the folder the engine names, so that a test can compare it after the open.
  HRESULT SetDVDDirectory(const char16_t* path) override {
    directory = path;
    return 0;
  }
  int kind;
  std::u16string directory;
};
// Adds no behaviour. Its type is the point: a dynamic_cast to it tells a pair from the test's
// table from the null pair.
class FakeInfo : public CNullMediaInfo {
 public:
  using CNullMediaInfo::CNullMediaInfo;
};

// The creator table holds plain function pointers, which can't carry a kind with them. Each
// instantiation therefore has its kind built in and hands it to the control adapter, where a test
// can read it back.
template <int kKind>
std::pair<IMediaControlEx*, IMediaInfoEx*> MakePair(CMMAPI* engine) {
  return {new FakeControl(engine, kKind), new FakeInfo(engine)};
}

class FakeHost : public lumi::test::HostWithoutFacetRoutes {
 public:
  // Static, because the host is made inside the engine during the open, before a test could get
  // hold of the object. SetUp resets both values.
  static HRESULT open_result;
  static int made;
  HRESULT Close() override { return 0; }
  HRESULT CreateHostWindow(const char*, HWND, const RECT&, uint32_t) override { return 0; }
  HRESULT CreatePlayer(uint64_t) override { return 0; }
  HRESULT SetCallback(IMMAPICallbackContainer*) override { return 0; }
  // The comma expression frees the path through Text, drops the returned copy, and then yields the
  // result the test chose.
  HRESULT OpenMedia(BSTR path) override { return Text(path), open_result; }
  HRESULT Play(int32_t) override { return 0; }
  HRESULT Stop() override { return 0; }
  HRESULT Pause() override { return 0; }
  HRESULT Resume() override { return 0; }
  HRESULT Step(int32_t) override { return 0; }
  HRESULT PlayForwards(double, DWORD, IDvdCmd**) override { return 0; }
  HRESULT PlayBackwards(double, DWORD, IDvdCmd**) override { return 0; }
  HRESULT GetPlayState(int32_t*) override { return 0; }
  HRESULT PlayChapterInTitle(ULONG, ULONG, DWORD, IDvdCmd**) override { return 0; }
  HRESULT PlayAtTimeInTitle(ULONG, DVD_HMSF_TIMECODE*, DWORD, IDvdCmd**) override { return 0; }
  HRESULT ActivateButton() override { return 0; }
  HRESULT SelectAngle(ULONG, DWORD, IDvdCmd**) override { return 0; }
  HRESULT ShowMenu(int32_t) override { return 0; }
  HRESULT SelectSubpictureStream(ULONG, DWORD, IDvdCmd**) override { return 0; }
  HRESULT SetSubpictureState(BOOL, DWORD, IDvdCmd**) override { return 0; }
  HRESULT GetSubpictureAttributes(ULONG, DVD_SubpictureAttributes*) override { return 0; }
  HRESULT GetAudioLanguageCode(int32_t, uint16_t*) override { return 0; }
  HRESULT GetSubpictureLanguageCode(ULONG, uint16_t*) override { return 0; }
  HRESULT GetCaptionInfo(uint32_t*) override { return 0; }
  HRESULT GetClosedCaptions(uint32_t*) override { return 0; }
  HRESULT SetClosedCaptions(uint32_t) override { return 0; }
};
HRESULT FakeHost::open_result = 0;
int FakeHost::made = 0;

class FakeAudioControl : public lumi::test::QuietAudio {
 public:
  // Static for the same reach as in the host: the test changes the answers between reloads while
  // the engine owns the object.
  static HRESULT caps_result;
  static uint8_t caps_byte2;
  HRESULT GetDecoderCaps(uint8_t* record) override {
    // The record must have room for 8 bytes. It is cleared first and byte 2 set after; the other
    // order would wipe the byte under test.
    std::fill(record, record + 8, 0);
    record[2] = caps_byte2;
    return caps_result;
  }
};
HRESULT FakeAudioControl::caps_result = 0;
uint8_t FakeAudioControl::caps_byte2 = 0;

class FakeContentFilter : public ClearPlayFilter {
 public:
  HRESULT Init() override { return 0; }
};
// '?' means that the maker wasn't called. It can't be 0, since 0 is what the maker receives for a
// path without a drive letter.
char g_driveLetter = '?';
bool g_contentFilterFails = false;
// The letter is noted before the failure switch is looked at, so a refused filter still leaves a
// trace. The null return stands for a filter that couldn't be made.
ClearPlayFilter* MakeContentFilter(CMMAPI*, TQVGraphBuilder*, char letter) {
  g_driveLetter = letter;
  return g_contentFilterFails ? nullptr : new FakeContentFilter;
}

class EngineOpen : public ::testing::Test {
 protected:
  void SetUp() override {
    // The order matters: the old singleton goes first, then the creator table is filled, and only
    // then does GetMultiMMAPI make the engine, which so finds the fakes from its first use.
    ResetMMAPISingletonForTesting();
    EngineCreators table = DefaultEngineCreators();
    for (int kind = 0; kind < static_cast<int>(AdapterPairKind::kCount); ++kind)
      table.adapterPairs[kind].create = kPairMakers[kind];
    // Counts the host before returning it. The count lets a test show that a later open made no
    // second host.
    table.mediaPlayerHost = {[](CMMAPI*) -> CWmpHost* { return ++FakeHost::made, new FakeHost; },
                             [](CWmpHost* host) { delete host; }};
    table.contentFilter = {&MakeContentFilter, [](ClearPlayFilter* filter) { delete filter; }};
    EngineCreatorTable() = table;
    FakeHost::open_result = 0;
    FakeHost::made = 0;
    g_contentFilterFails = false;
    ResetSourceKindPriorityTable();
    engine = EngineFromPrimary(GetMultiMMAPI());
    ASSERT_NE(engine, nullptr);
    ASSERT_TRUE(engine->graphBuilder);
    routines = std::make_unique<FakeRoutines>(engine->graphBuilder.get());
    // The graph builder only borrows the routines; the fixture owns them and keeps them until
    // after TearDown.
    engine->graphBuilder->routines = routines.get();
  }
  void TearDown() override {
    // Unhooked before the engine is released, so that nothing done during the release reaches the
    // fake routines. The check covers a SetUp that stopped without an engine.
    if (engine) engine->graphBuilder->routines = nullptr;
    ReleaseMultiMMAPI(engine);
    EngineCreatorTable() = DefaultEngineCreators();
    ResetSourceKindPriorityTable();
  }

  // Close, then the client's options (command 87 kinds, modes), then open:
  // close clears them.
  HRESULT OpenKinds(SourceKindMask kinds, const char* path = "C:\\Movies\\a.mpg", int32_t mediaPlayerMode = 0,
                    int32_t audioOutputMode = 0) {
    // Closing here leaves nothing for Open to close, so the options set below are still in place
    // when Open reads them.
    engine->Close();
    engine->mediaPlayerMode = mediaPlayerMode;
    engine->audioOutputMode = audioOutputMode;
    engine->requestedKinds = kinds;
    // Marks the kinds as given by the client. Tests that reach a build by calling Open or OpenEx
    // directly set routines->probed instead.
    engine->kindsGiven = 1;
    return engine->Open(path);
  }

  // The closed engine: media type 0, the null pair, no host, no graph
  // interfaces.
  void ExpectClosed() {
    // Both start at -1, so a 0 afterwards shows that GetMediaType wrote it.
    int32_t type = -1, subtype = -1;
    engine->GetMediaType(&type, &subtype);
    EXPECT_EQ(type, 0);
    EXPECT_EQ(subtype, 0);
    // A failed cast alone could also mean an empty pointer. Together with the non-null interface
    // on the next line it says that an adapter is there and that it isn't one from the test's
    // table. The information adapter is checked the same way.
    EXPECT_EQ(dynamic_cast<FakeControl*>(engine->mediaControl.get()), nullptr);
    EXPECT_NE(engine->GetInterface(MMIF_MEDIA_CONTROL), nullptr);
    EXPECT_EQ(dynamic_cast<FakeInfo*>(engine->mediaInfo.get()), nullptr);
    EXPECT_NE(engine->GetInterface(MMIF_MEDIA_INFO), nullptr);
    EXPECT_FALSE(engine->mediaPlayerHost);
    EXPECT_EQ(engine->graphMediaControl, nullptr);
    EXPECT_EQ(engine->dvdControl, nullptr);
    EXPECT_EQ(engine->dvdInfo, nullptr);
  }

  // The index is the AdapterPairKind, and the entry at index n makes a control adapter with kind
  // n. SetUp loops up to kCount, so a new kind needs an entry here too, or the loop reads past the
  // end.
  static constexpr std::pair<IMediaControlEx*, IMediaInfoEx*> (*kPairMakers[13])(CMMAPI*) = {
      &MakePair<0>, &MakePair<1>, &MakePair<2>, &MakePair<3>, &MakePair<4>,  &MakePair<5>, &MakePair<6>,
      &MakePair<7>, &MakePair<8>, &MakePair<9>, &MakePair<10>, &MakePair<11>, &MakePair<12>};

  CMMAPI* engine = nullptr;
  std::unique_ptr<FakeRoutines> routines;
};

TEST_F(EngineOpen, PriorityTableDecidesTheOrderNotTheBitOrder) {
  // The kinds 0x1 and 0x20 both build through "Navigator", so one failing result makes the open go
  // through both.
  routines->results["Navigator"] = E_FAIL;
  EXPECT_EQ(OpenKinds(0x1 | 0x20), E_FAIL);  // both builds and the Windows Media route fail
  // 0x1 (index 2) comes before 0x20 (index 10, through the 0x4 route).
  ASSERT_GE(routines->calls.size(), 2u);
  // The name is the same for both builds, so the flag tells them apart: 0x02000000 belongs to kind
  // 0x1 and 0x1000000 to kind 0x20. The call count is only a lower bound because the Windows Media
  // try comes after them.
  EXPECT_EQ(routines->calls[0].name, "Navigator");
  EXPECT_TRUE(routines->calls[0].flags & 0x02000000);
  EXPECT_EQ(routines->calls[1].name, "Navigator");
  EXPECT_TRUE(routines->calls[1].flags & 0x1000000);
  ExpectClosed();
}

TEST_F(EngineOpen, KindTwoBuildsOnlyWithPriorityEntryZero) {
  routines->results["Asf"] = kAsfFailure;
  // "Navigator" would succeed if it were tried. Its absence from the names below therefore shows
  // that kind 0x2 wasn't built at all, not that its build failed.
  routines->results["Navigator"] = 0;
  EXPECT_EQ(OpenKinds(0x2), kAsfFailure);
  EXPECT_EQ(routines->Names(), std::vector<std::string>{"Asf"});
  ExpectClosed();

  // The fake adds to its call list across opens, so the list is emptied before the next open is
  // checked.
  routines->calls.clear();
  // The same mask now builds, because entry 0 names kind 2. TearDown puts the default table back
  // for the following tests.
  SourceKindPriorityTable()[0] = 2;
  EXPECT_EQ(OpenKinds(0x2), 0);
  ASSERT_EQ(routines->Names(), std::vector<std::string>{"Navigator"});
  EXPECT_TRUE(routines->calls[0].flags & 0x200000);
  EXPECT_EQ(routines->calls[0].mode, 0xC0000u);
  int32_t type = 0;
  engine->GetMediaType(&type, nullptr);
  EXPECT_EQ(type, 2);
}

TEST_F(EngineOpen, RefusalsAndRoutesOfTheFailureTable) {
  struct Case {
    SourceKindMask kinds;
    int32_t audioOutputMode;
    HRESULT expected;
    std::vector<std::string> calls;
  };
  // Differs from the Windows Media failure, so the result of an open tells which of the two ended
  // it.
  const HRESULT bdFailure = static_cast<HRESULT>(0x80040302u);
  routines->results["Bdrom"] = bdFailure;
  // The mask decides how far an open gets. Kind 0x20000 with audio output mode 1 tries "Avc" and
  // stops there, without the Windows Media route; adding 0x4000 refuses the open before even that
  // build.
  const Case cases[] = {
      {SourceKind::kWindowsMediaOnly, 0, kAsfFailure, {"Asf"}},   // high bit alone: Windows Media only
      {0x1ull << 32, 0, bdFailure, {"Bdrom"}},                      // a BD failure ends the open
      {0x2000, 0, kAsfFailure, {"Asf"}},                             // refused kind, then Windows Media
      {0x20000 | 0x4000, 1, MMAPI_E_CANNOT_RENDER, {}},              // audio output mode with 0x4000: no build
      {0x20000, 1, MMAPI_E_CANNOT_RENDER, {"Avc"}},                  // failed build with an audio output mode
      {0, 0, kAsfFailure, {"Asf"}},                                  // no kind had a routine
  };
  routines->results["Asf"] = kAsfFailure;
  for (const Case& c : cases) {
    routines->calls.clear();
    EXPECT_EQ(OpenKinds(c.kinds, "C:\\Movies\\a.mpg", 0, c.audioOutputMode), c.expected) << std::hex << c.kinds;
    EXPECT_EQ(routines->Names(), c.calls) << std::hex << c.kinds;
    ExpectClosed();
  }
  // Called directly, the build step shows its own codes. Open hides them for these masks: with
  // 0x2000 or 0 it goes on to "Asf" and returns that routine's result, as the table above has it.
  EXPECT_EQ(engine->BuildGraphForKinds(SysAllocString(u"C:\\a"), 0x2000), MMAPI_E_KIND_REFUSED);
  EXPECT_EQ(engine->BuildGraphForKinds(SysAllocString(u"C:\\a"), 0), MMAPI_E_CANNOT_RENDER);

  // An empty or null path is refused before any routine runs, "Asf" included, by the narrow and
  // the wide entry alike.
  routines->calls.clear();
  EXPECT_EQ(engine->Open(""), MMAPI_E_CANNOT_RENDER);
  EXPECT_EQ(engine->Open(nullptr), MMAPI_E_CANNOT_RENDER);
  EXPECT_EQ(engine->wideApi->Open(nullptr), MMAPI_E_CANNOT_RENDER);
  EXPECT_TRUE(routines->calls.empty());
}

TEST_F(EngineOpen, EachKindSetsItsMediaTypeAndSubtype) {
  struct Case {
    SourceKindMask kinds;
    const char* routine;
    int32_t type, subtype;
  };
  // Some bits only change how another kind is built. 0x20 alone builds with "Navigator" as type
  // 33, subtype 17; with 0x200 in the upper half it builds with "FileC" as type 34 and keeps
  // subtype 17. Likewise 0x80000 alone is 34, 0 by "FileA", but with 0x400 it becomes 18, 2 by
  // "Mpeg1".
  const Case cases[] = {
      {0x1, "Navigator", 1, 0},        {0x4, "Navigator", 3, 0},          {0x10, "Navigator", 4, 0},
      {0x8, "Cdg", 17, 0},             {0x200, "Mpeg1", 18, 1},           {0x1000, "Mpeg1", 18, 4},
      {0x10000, "Navigator", 33, 0},   {0x80, "Navigator", 33, 19},       {0x100, "Navigator", 33, 20},
      {0x20, "Navigator", 33, 17},     {0x20 | (0x200ull << 32), "FileC", 34, 17},
      {0x8000 | 0x4000000, "MpegFile", 34, 17},                          {0x40, "Mpeg1", 33, 18},
      {0x20000, "Avc", 34, 66},        {0x400000, "FileB", 34, 65},       {0x8000000, "Avc", 34, 67},
      {0x10000000, "Bdre", 49, 0},     {0x1ull << 32, "Bdrom", 50, 0},    {0x40000000, "HdDvd", 51, 0},
      {0x2ull << 32, "HdDvd", 51, 0},  {0x40ull << 32, "Avchd", 52, 0},   {0x80ull << 32, "VMedia", 53, 67},
      {0x40000, "FileA", 34, 0},       {0x80000, "FileA", 34, 0},         {0x80000 | 0x400, "Mpeg1", 18, 2},
  };
  for (const char* name : {"Navigator", "Mpeg1", "Cdg", "MpegFile", "FileA", "FileB", "FileC", "Avc", "Bdre",
                           "Bdrom", "HdDvd", "Avchd", "VMedia"})
    routines->results[name] = 0;
  for (const Case& c : cases) {
    routines->calls.clear();
    ASSERT_EQ(OpenKinds(c.kinds), 0) << std::hex << c.kinds;
    ASSERT_FALSE(routines->calls.empty());
    // The last call is the one that ended the open, so it is compared rather than the first.
    EXPECT_EQ(routines->calls.back().name, c.routine) << std::hex << c.kinds;
    int32_t type = -1, subtype = -1;
    engine->GetMediaType(&type, &subtype);
    EXPECT_EQ(type, c.type) << std::hex << c.kinds;
    EXPECT_EQ(subtype, c.subtype) << std::hex << c.kinds;
  }
}

TEST_F(EngineOpen, ReopenFlagSurvivesTheCloseThatStartsTheOpen) {
  routines->results["Navigator"] = 0;
  ASSERT_EQ(OpenKinds(0x1), 0);
  // The opens below give no kinds, so the probe's answer selects the DVD kind.
  routines->probed = 0x1;
  // No Close comes before this call on purpose. OpenEx has to close the first source itself, and a
  // flag set before that close would be lost if the close cleared it.
  EXPECT_EQ(engine->OpenEx("D:\\VIDEO_TS", 0), 0);  // closes the first DVD, then opens
  EXPECT_EQ(engine->reopenFlag, 1);
  engine->Close();
  // The wide entry is checked from a closed engine, where there is nothing to close on the way.
  EXPECT_EQ(engine->wideApi->OpenEx(SysAllocString(u"D:\\VIDEO_TS"), 0), 0);
  EXPECT_EQ(engine->reopenFlag, 1);
  routines->results["Navigator"] = E_FAIL;
  engine->Close();
  EXPECT_NE(engine->OpenEx("D:\\VIDEO_TS", 0), 0);
  EXPECT_EQ(engine->reopenFlag, 0);  // a failed open leaves nothing to resume
}

TEST_F(EngineOpen, AdapterPairFollowsTheMediaType) {
  routines->results["Navigator"] = 0;
  routines->results["Bdrom"] = 0;
  routines->results["Avchd"] = 0;
  routines->results["FileB"] = 0;
  struct Case {
    SourceKindMask kinds;
    int32_t altType3;
    int kind;  // AdapterPairKind, -1 for the null pair
  };
  const Case cases[] = {
      {0x1, 0, static_cast<int>(AdapterPairKind::kType1)},
      {0x4, 0, static_cast<int>(AdapterPairKind::kType3)},
      {0x4, 1, static_cast<int>(AdapterPairKind::kType3Alt)},
      {0x10, 0, -1},  // media type 4: the null pair
      {0x1ull << 32, 0, static_cast<int>(AdapterPairKind::kType50)},
      {0x40ull << 32, 0, static_cast<int>(AdapterPairKind::kType50)},
      {0x200000, 0, static_cast<int>(AdapterPairKind::kType34)},
  };
  for (const Case& c : cases) {
    // Opened first, because the media type that picks the pair is set by the open.
    ASSERT_EQ(OpenKinds(c.kinds), 0);
    engine->altType3 = c.altType3;
    // The open has already installed a pair using altType3 as it stood then. The changed field
    // takes effect only when the adapters are made again.
    engine->CreateMediaAdapters();
    auto* control = dynamic_cast<FakeControl*>(engine->mediaControl.get());
    // For the null pair the cast gives null while the pointer itself does not: the engine holds an
    // adapter, just not one from the table.
    if (c.kind < 0) {
      EXPECT_EQ(control, nullptr);
      EXPECT_NE(engine->mediaControl, nullptr);
    } else {
      ASSERT_NE(control, nullptr) << std::hex << c.kinds;
      EXPECT_EQ(control->kind, c.kind) << std::hex << c.kinds;
    }
    EXPECT_NE(engine->mediaInfo, nullptr);
  }
  // The navigator options name the source's folder to the control adapter.
  ASSERT_EQ(OpenKinds(0x1, "D:\\VIDEO_TS"), 0);
  auto* control = dynamic_cast<FakeControl*>(engine->mediaControl.get());
  ASSERT_NE(control, nullptr);
  // The folder was recorded by the adapter this open installed, so the pair must be in place
  // before the navigator options are applied.
  EXPECT_EQ(control->directory, u"D:\\VIDEO_TS");
}

TEST_F(EngineOpen, DecoderCheckFailsTheOpenAndLeavesTheEngineClosed) {
  routines->results["Navigator"] = 0;
  routines->results["Mpeg1"] = 0;
  // A separate failure code shows when the open moved on to the Windows Media route instead of
  // stopping at the decoder check.
  routines->results["Asf"] = kAsfFailure;
  // The builds themselves succeed here, so what fails is the check after them. Bit 0 alone stops
  // the DVD open; the value 3 adds bit 1, which makes the failure final for subtype 18 too.
  RegWriteDword(HKEY_LOCAL_MACHINE, kRoot, "DX_MPEG_RequireQVVSD", 1);
  EXPECT_EQ(OpenKinds(0x1), MMAPI_E_DECODER_MISSING);  // a DVD graph without the video decoder
  ExpectClosed();
  // Type 33, subtype 18: without bit 1 the build counts as failed (the
  // Windows Media route follows); with it the open fails.
  EXPECT_EQ(OpenKinds(0x40), kAsfFailure);
  ExpectClosed();
  RegWriteDword(HKEY_LOCAL_MACHINE, kRoot, "DX_MPEG_RequireQVVSD", 3);
  EXPECT_EQ(OpenKinds(0x40), MMAPI_E_DECODER_MISSING);
  ExpectClosed();
  RegWriteDword(HKEY_LOCAL_MACHINE, kRoot, "DX_MPEG_RequireQVVSD", 0);
  EXPECT_EQ(OpenKinds(0x40), 0);
}

TEST_F(EngineOpen, MediaPlayerRouteSucceedsWithItsCodeOrLeavesNoHost) {
  // Mode 1 sends the file to the media player. The route has a success code of its own, so callers
  // must ask MMAPIOpenSucceeded instead of comparing with 0.
  EXPECT_EQ(OpenKinds(0x20000, "C:\\Movies\\a.mp4", 1), MMAPI_OPENED_IN_MEDIA_PLAYER);
  EXPECT_TRUE(MMAPIOpenSucceeded(MMAPI_OPENED_IN_MEDIA_PLAYER));
  EXPECT_TRUE(engine->mediaPlayerHost);
  // No routine ran, so no graph was built, and the media type below stays 0.
  EXPECT_TRUE(routines->calls.empty());
  int32_t type = -1;
  engine->GetMediaType(&type, nullptr);
  EXPECT_EQ(type, 0);
  // The next open closes the host first, though no graph was built.
  routines->probed = 0x20000;
  // The close at the start of this open also clears the player mode, so the kind from the probe
  // goes to a graph build, which fails. The host count staying at 1 confirms that the player
  // wasn't asked again.
  EXPECT_EQ(engine->Open("C:\\Movies\\b.mp4"), E_FAIL);
  EXPECT_EQ(FakeHost::made, 1);
  ExpectClosed();

  FakeHost::open_result = static_cast<HRESULT>(0x80040303u);
  // The host's own failure code comes back unchanged, and the host that failed is gone afterwards.
  EXPECT_EQ(OpenKinds(0x20000, "C:\\Movies\\b.mp4", 1), static_cast<HRESULT>(0x80040303u));
  ExpectClosed();

  // The Windows Media route hands a .wmv to the player when mode bit 2 asks.
  routines->results["Asf"] = 0;
  // Mode 4 is bit 2. "Asf" would succeed at this point, so the failure code can only have come
  // from the player.
  EXPECT_EQ(OpenKinds(SourceKind::kWindowsMediaOnly, "C:\\Movies\\c.wmv", 4), static_cast<HRESULT>(0x80040303u));
  ExpectClosed();
  FakeHost::open_result = 0;
  EXPECT_EQ(OpenKinds(SourceKind::kWindowsMediaOnly, "C:\\Movies\\c.wmv", 4), MMAPI_OPENED_IN_MEDIA_PLAYER);
  // Otherwise a Windows Media build opens as a media file.
  EXPECT_EQ(OpenKinds(SourceKind::kWindowsMediaOnly, "C:\\Movies\\c.wmv"), 0);
  EXPECT_FALSE(engine->mediaPlayerHost);
  engine->GetMediaType(&type, nullptr);
  EXPECT_EQ(type, 34);
  EXPECT_EQ(engine->filePlayback, 1);
}

TEST_F(EngineOpen, ContentFilterFollowsTheEnableSetting) {
  routines->results["Navigator"] = 0;
  // 0: no filter is made; any other value, negative too, makes one.
  const std::pair<int32_t, bool> cases[] = {{0, false}, {1, true}, {-1, true}};
  for (const auto& [value, made] : cases) {
    // Reset in each pass, so that a letter left from the pass before isn't taken for a new call.
    g_driveLetter = '?';
    RegWriteDword(HKEY_LOCAL_MACHINE, kRoot, "CLEARPLAY_ENABLE", static_cast<uint32_t>(value));
    ASSERT_EQ(OpenKinds(0x1, "d:\\VIDEO_TS"), 0) << value;
    // The path has a small 'd' and the maker gets 'D': the letter is passed in upper case.
    EXPECT_EQ(g_driveLetter, made ? 'D' : '?') << value;
    EXPECT_EQ(static_cast<bool>(engine->contentFilter), made) << value;
  }
}

TEST_F(EngineOpen, ContentFilterTakesTheDriveLetterOrFailsTheOpen) {
  routines->results["Navigator"] = 0;
  RegWriteDword(HKEY_LOCAL_MACHINE, kRoot, "CLEARPLAY_ENABLE", 1);
  const std::string mount = lumi::test::TestRoot() + "/media/disc";
  // Maps drive E to a host directory, so that a path given in host form can be turned back into a
  // letter.
  ASSERT_TRUE(lumi::SetDriveDirectory('E', mount));
  // The third path begins with the same characters as the mount but names a sibling directory, so
  // it must not count as drive E. Without a drive the maker gets 0, and the open still succeeds
  // with a filter.
  const std::pair<std::string, char> cases[] = {
      {"d:\\VIDEO_TS", 'D'}, {mount + "/VIDEO_TS", 'E'}, {mount + "x/VIDEO_TS", 0}, {"relative\\VIDEO_TS", 0}};
  for (const auto& [path, letter] : cases) {
    g_driveLetter = '?';
    ASSERT_EQ(OpenKinds(0x1, path.c_str()), 0) << path;
    EXPECT_EQ(g_driveLetter, letter) << path;
    EXPECT_TRUE(engine->contentFilter);
  }
  // A maker that returns null ends the open with E_OUTOFMEMORY, although the graph build itself
  // succeeded.
  g_contentFilterFails = true;
  EXPECT_EQ(OpenKinds(0x1), E_OUTOFMEMORY);
  ExpectClosed();
}

TEST_F(EngineOpen, ReloadSettingsRebuildsTheFlagWord) {
  engine->audioControl = OwnedPart<IAudioControl>(new FakeAudioControl, [](IAudioControl* c) { delete c; });
  struct Case {
    int32_t ums21, asfReader, zeq, dsauren, removeIfCaps;
    uint8_t capsByte2;
    HRESULT capsResult;
    uint32_t flags;
    HRESULT result;
  };
  // The result is 1 when the capability call fails and 0 when it succeeds. With a record, one flag
  // is chosen in a fixed order: byte 2 set gives 0x100, else DSAUREN gives 0x1, else the low two
  // bits of AU_REMOVE_IFCAPS decide. For 6, binary 110, those bits are 2, which gives 0x40; 1
  // gives 0x20.
  const Case cases[] = {
      {0, 0, 0, 0, 0, 0, E_FAIL, 0x80, 1},            // no capability record: nothing more
      {1, 1, 1, 0, 0, 0, E_FAIL, 0x200 | 0x2000, 1},
      {1, 0, 0, 1, 2, 1, 0, 0x100, 0},                // capability bit wins
      {1, 0, 0, 1, 2, 0, 0, 0x1, 0},                  // then "DSAUREN"
      {1, 0, 0, 0, 6, 0, 0, 0x40, 0},                 // low two bits 2
      {1, 0, 0, 0, 1, 0, 0, 0x20, 0},
  };
  // Starts with every bit set. The first case must bring the word down to 0x80, which shows that a
  // reload builds it anew instead of adding to it.
  engine->SetGraphBuildFlags(0xFFFFFFFF);
  for (const Case& c : cases) {
    RegWriteDword(HKEY_LOCAL_MACHINE, kRoot, "UMS21", c.ums21);
    RegWriteDword(HKEY_LOCAL_MACHINE, kRoot, "DX_ASFReader", c.asfReader);
    RegWriteDword(HKEY_LOCAL_MACHINE, kRoot, "DX_UseZeqFilter", c.zeq);
    RegWriteDword(HKEY_LOCAL_MACHINE, kRoot, "DSAUREN", c.dsauren);
    RegWriteDword(HKEY_LOCAL_MACHINE, kRoot, "AU_REMOVE_IFCAPS", c.removeIfCaps);
    FakeAudioControl::caps_byte2 = c.capsByte2;
    FakeAudioControl::caps_result = c.capsResult;
    EXPECT_EQ(engine->ReloadSettings(), c.result);
    EXPECT_EQ(engine->buildFlags, c.flags);
  }
}

TEST_F(EngineOpen, MediaTypeClassReachesTheTitledWindowOnTheBus) {
  // The private bus has to be up before the listener is made, since the listener publishes its
  // window there.
  lumi::test::PrivateBus bus;
  ASSERT_TRUE(bus.ok());
  // The setting holds the title to look for. It matches the listener's second title and not its
  // first.
  RegWriteString(HKEY_LOCAL_MACHINE, kRoot, "DX_WINDCAP_FOR_MTYPE", "Lumidisc media type");
  MediaTypeListener listener("local title", "Lumidisc media type");
  ASSERT_TRUE(listener.published());
  for (const char* name : {"Navigator", "Cdg", "HdDvd", "Bdre", "Bdrom", "VMedia"}) routines->results[name] = 0;
  // Each open closes the one before, which sends class 0.
  for (SourceKindMask kinds : {0x1ull, 0x8ull, 0x20000000ull, 0x10000000ull, 0x1ull << 32, 0x80ull << 32})
    ASSERT_EQ(OpenKinds(kinds), 0);
  // This close yields the last 0. In order, the opens send 1 for the DVD, 0 for "Cdg", 2 for
  // "HdDvd", 3 for "Bdre", 3 for "Bdrom" and nothing for "VMedia", with a 0 from the close after
  // each: six closes and five opens make the eleven entries.
  engine->Close();
  // 53 has no class of its own; close still sends 0 for it.
  EXPECT_EQ(listener.classes(), (std::vector<int>{1, 0, 0, 0, 2, 0, 3, 0, 3, 0, 0}));
  // Asked directly, a type without a class returns 1 instead of sending a message.
  EXPECT_EQ(engine->NotifyMediaTypeWindow(53), 1);
}

}  // namespace
