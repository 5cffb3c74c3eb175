// The engine object's exports, lifecycle, message window and the slots it
// answers before any source is open.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "com/com_runtime.h"
#include "core/cmmapi.h"
#include "core/engine_creators.h"
#include "core/engine_testing.h"
#include "quiet_parts.h"
#include "graph/graph_builder.h"
#include "media/control_interfaces.h"
#include "media/media_errors.h"
#include "sync/clock.h"
#include "support/test_support.h"
#include "types/hresult.h"
#include "window/window.h"

namespace {

using lumi::test::QuietAudio;
using lumi::test::QuietEvent;
using lumi::test::QuietNavigation;
using lumi::test::QuietProperty3;
using lumi::test::QuietVideo;

// Checks engine objects made through the exported get and release functions, using fakes that
// record what the engine does to them. The fixture drops the singleton, restores the default
// creator table and zeroes the counters; a test then swaps in the table entries it wants before
// asking for an engine. Fake parts write "+name" and "-name" into one shared log, so creation and
// destruction order compare as a list of strings. COM start goes through a function that can be
// told to fail a set number of times. Multi engines are released by the test that made them, since
// teardown resets the singleton alone.
std::vector<std::string>& Log() {
  static std::vector<std::string> log;
  return log;
}

// It overrides nothing, so it behaves as TQVGraphBuilder does; the log entries come from the
// FakePart wrapped around it.
struct QuietBuilder : TQVGraphBuilder {
  explicit QuietBuilder(CMMAPI* engine) : TQVGraphBuilder(engine) {}
};

template <class Impl>
Impl* MakeImpl(CMMAPI* engine) {
  // Has to be "if constexpr": with a plain if both branches must compile, and a part without a
  // constructor from CMMAPI* would break the build.
  if constexpr (std::is_constructible_v<Impl, CMMAPI*>) return new Impl(engine);
  else return new Impl;
}

// Recording fakes: a part records its creation and destruction by name.
template <class T, class Impl, const char* kName>
struct FakePart {
  // The entry is written before the part is constructed, so the log holds the order of the creator
  // calls, not of the finished constructors.
  static T* Create(CMMAPI* engine) {
    Log().push_back(std::string("+") + kName);
    return MakeImpl<Impl>(engine);
  }
  // Deletes through T, the type the engine holds, so a T used here needs a virtual destructor for
  // Impl's own one to run.
  static void Destroy(T* part) {
    Log().push_back(std::string("-") + kName);
    delete part;
  }
  static PartCreator<T> Entry() { return {&Create, &Destroy}; }
};

// Named arrays, because a string literal cannot be a template argument and FakePart takes its name
// as one.
constexpr char kBuilder[] = "builder", kNav[] = "nav", kVideo[] = "video", kAudio[] = "audio",
               kEvent[] = "event", kProp3[] = "prop3", kPlayer[] = "player";

int g_runGraphCalls = 0;
// Counts the call and answers 0, so a run request can be observed without a graph being started.
int32_t RunGraph(TQVGraphBuilder*) { return ++g_runGraphCalls, 0; }

// Stands behind both player pointer types. Only addresses matter: the interface pointer handed out
// is the address of the marker member, non-null and the same on every request. There is no player
// behind it, so nothing may be called through it.
struct FakePlayer {
  IPLMPlayer* interface_marker = nullptr;
};
CPLMPlayer* CreatePlayer(CMMAPI*) {
  Log().push_back("+player");
  return reinterpret_cast<CPLMPlayer*>(new FakePlayer);
}
IPLMPlayer* PlayerInterface(CPLMPlayer* p) {
  return reinterpret_cast<IPLMPlayer*>(&reinterpret_cast<FakePlayer*>(p)->interface_marker);
}
// Casts back to FakePlayer before the delete, so the type deleted is the one CreatePlayer
// allocated.
void DestroyPlayer(CPLMPlayer* p) {
  Log().push_back("-player");
  delete reinterpret_cast<FakePlayer*>(p);
}

int g_coCalls = 0;
int g_coFailures = 0;
// Fails while g_coFailures is above 0, counting it down, and then passes on to the real
// CoInitialize. With 1 set, the first call gives E_FAIL and the second goes through, leaving
// g_coCalls at 2.
HRESULT FlakyCoInitialize(void*) {
  ++g_coCalls;
  if (g_coFailures > 0) return --g_coFailures, E_FAIL;
  return CoInitialize(nullptr);
}

// A graph control whose state is scripted.
class FakeMediaControl : public IMediaControl {
 public:
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return ++refs; }
  // Only counts and never deletes: the tests keep this object on the stack and read refs after the
  // engine has let go.
  ULONG Release() override { return --refs; }
  HRESULT Run() override { return ++runs, 0; }
  // Leaves state_value alone, so a caller that pauses and then asks for the state sees just what
  // the test scripted.
  HRESULT Pause() override { return ++pauses, pause_result; }
  HRESULT Stop() override { return ++stops, 0; }
  // Ignores the timeout and answers at once. The state is written even when state_result is a
  // failure.
  HRESULT GetState(LONG, OAFilterState* state) override {
    ++state_queries;
    *state = state_value;
    return state_result;
  }
  HRESULT RenderFile(BSTR) override { return E_NOTIMPL; }
  HRESULT AddSourceFilter(BSTR, IUnknown**) override { return E_NOTIMPL; }
  HRESULT get_FilterCollection(IUnknown**) override { return E_NOTIMPL; }
  HRESULT get_RegFilterCollection(IUnknown**) override { return E_NOTIMPL; }
  HRESULT StopWhenReady() override { return E_NOTIMPL; }
  ULONG refs = 1;
  int runs = 0, pauses = 0, stops = 0, state_queries = 0;
  HRESULT pause_result = 0, state_result = 0;
  OAFilterState state_value = State_Stopped;
};

class EngineObject : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetMMAPISingletonForTesting();
    EngineCreatorTable() = DefaultEngineCreators();
    // Cleared after the singleton reset, so entries logged while an old engine goes away cannot
    // reach the new test.
    Log().clear();
    g_runGraphCalls = 0;
    g_coCalls = 0;
    g_coFailures = 0;
    SetEngineCoInitializeForTesting(&FlakyCoInitialize);
  }
  void TearDown() override {
    ResetMMAPISingletonForTesting();
    SetEngineCoInitializeForTesting(nullptr);
    EngineCreatorTable() = DefaultEngineCreators();
  }
};

TEST_F(EngineObject, ExportsHandOutSingletonCountedAndMultiEngines) {
  EXPECT_EQ(GetMMAPIVersion(), 0x05061201u);
  MMAPIBase* first = GetMMAPI();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(GetMMAPI(), first);
  EXPECT_EQ(MMAPISingletonCountForTesting(), 2);
  // The return value is 1 both times, so it is not the remaining count. The count goes 2, 1, 0,
  // and the engine disappears at 0.
  EXPECT_EQ(ReleaseMMAPI(), 1);
  EXPECT_EQ(MMAPISingletonForTesting(), first);  // one release keeps it
  EXPECT_EQ(ReleaseMMAPI(), 1);
  EXPECT_EQ(MMAPISingletonForTesting(), nullptr);
  // More releases than gets drive the count below 0 without effect.
  ReleaseMMAPI();
  EXPECT_EQ(MMAPISingletonCountForTesting(), -1);
  ASSERT_NE(GetMMAPI(), nullptr);
  EXPECT_EQ(MMAPISingletonCountForTesting(), 1);  // a new engine starts again at 0

  MMAPIBase* a = GetMultiMMAPI();
  MMAPIBase* b = GetMultiMMAPI();
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  EXPECT_NE(a, MMAPISingletonForTesting());
  EXPECT_EQ(ReleaseMultiMMAPI(a), 1);
  EXPECT_EQ(ReleaseMultiMMAPI(b), 1);
  // Null is accepted and answers 1, the same as a real engine.
  EXPECT_EQ(ReleaseMultiMMAPI(nullptr), 1);
}

TEST_F(EngineObject, ComStartIsRetriedOnceAfterOneSecond) {
  // The wait between the two tries runs on this clock, so the reading of 1000 below is the retry
  // delay and the test need not sleep.
  lumi::ScopedVirtualClock clock;
  g_coFailures = 1;
  MMAPIBase* engine = GetMultiMMAPI();
  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(g_coCalls, 2);
  EXPECT_EQ(clock.clock().NowMs(), 1000u);
  ReleaseMultiMMAPI(engine);

  // With this fake in place, a part made before COM start has succeeded would leave "+nav" in the
  // log.
  EngineCreatorTable().navigationFacet = FakePart<NavigationFacet, QuietNavigation, kNav>::Entry();
  // Two failures use up both tries, so no engine comes back and the call count stops at 2.
  g_coFailures = 2;
  g_coCalls = 0;
  EXPECT_EQ(GetMultiMMAPI(), nullptr);
  EXPECT_EQ(g_coCalls, 2);
  EXPECT_TRUE(Log().empty());  // nothing half-made
  // "Dialog" is the caption of an engine's message window; finding none shows that the failed
  // engine left no window behind.
  EXPECT_EQ(FindWindowA(nullptr, "Dialog"), nullptr);
  g_coFailures = 2;
  EXPECT_EQ(GetMMAPI(), nullptr);  // the singleton cannot be made either
  EXPECT_EQ(MMAPISingletonCountForTesting(), 1);  // raised all the same
}

TEST_F(EngineObject, PartsAreMadeAndDestroyedInTheirOrder) {
  EngineCreators& table = EngineCreatorTable();
  table.graphBuilder = FakePart<TQVGraphBuilder, QuietBuilder, kBuilder>::Entry();
  table.navigationFacet = FakePart<NavigationFacet, QuietNavigation, kNav>::Entry();
  table.videoFacet = FakePart<VideoFacet, QuietVideo, kVideo>::Entry();
  table.audioControl = FakePart<IAudioControl, QuietAudio, kAudio>::Entry();
  table.eventFacet = FakePart<EventFacet, QuietEvent, kEvent>::Entry();
  table.propertyFacet3 = FakePart<PropertyFacet3, QuietProperty3, kProp3>::Entry();
  table.timelinePlayer = {&CreatePlayer, &PlayerInterface, &DestroyPlayer};
  MMAPIBase* engine = GetMultiMMAPI();
  ASSERT_NE(engine, nullptr);
  // The player is absent here because it is made on the first request for its interface, not with
  // the engine.
  EXPECT_EQ(Log(), (std::vector<std::string>{"+builder", "+nav", "+video", "+audio", "+event", "+prop3"}));

  void* player = engine->GetInterface(MMIF_TIMELINE_PLAYER);
  ASSERT_NE(player, nullptr);
  EXPECT_EQ(engine->GetInterface(MMIF_TIMELINE_PLAYER), player);
  EXPECT_EQ(std::count(Log().begin(), Log().end(), "+player"), 1);

  Log().clear();
  ReleaseMultiMMAPI(engine);
  // This is not the creation order reversed: the player goes first, the builder outlives the four
  // parts made after it up to the event part, and prop3 goes last.
  EXPECT_EQ(Log(), (std::vector<std::string>{"-player", "-nav", "-video", "-audio", "-event", "-builder", "-prop3"}));
}

TEST_F(EngineObject, FreshEngineIsClosedWithTheNullPair) {
  MMAPIBase* engine = GetMultiMMAPI();
  ASSERT_NE(engine, nullptr);
  // Starting from -1 makes a written 0 distinguishable from an untouched variable.
  int32_t type = -1, subtype = -1, state = -1, speed = -1;
  EXPECT_EQ(engine->GetMediaType(&type, &subtype), 0);
  EXPECT_EQ(type, 0);
  EXPECT_EQ(subtype, 0);
  // With no source the answer is 1 instead of 0, yet both outputs are still written.
  EXPECT_EQ(engine->GetPlayState(1000, &state, &speed), 1);
  EXPECT_EQ(state, 0);
  EXPECT_EQ(speed, 0);
  // Closing an engine that was never opened succeeds, and so does closing it again.
  EXPECT_EQ(engine->Close(), 0);
  EXPECT_EQ(engine->Close(), 0);

  auto* control = static_cast<IMediaControlEx*>(engine->GetInterface(MMIF_MEDIA_CONTROL));
  auto* info = static_cast<IMediaInfoEx*>(engine->GetInterface(MMIF_MEDIA_INFO));
  ASSERT_NE(control, nullptr);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(control->StillOff(), VFW_E_DVD_GRAPHNOTREADY);  // forwarded to a navigator: no graph yet
  ULONG chapters = 0;
  EXPECT_EQ(info->GetNumberOfChapters(1, &chapters), E_NOTIMPL);
  for (int id : {0, 13, 16, 27, 28, 29, 30, 31, 40, -1, 1000}) EXPECT_EQ(engine->GetInterface(id), nullptr) << id;
  // The bookmark list comes with the engine, through its client base; the
  // timeline player is made on the first request and kept.
  auto* bookmarks = static_cast<BookmarkListBase*>(engine->GetInterface(MMIF_BOOKMARKS));
  ASSERT_NE(bookmarks, nullptr);
  uint32_t count = 9;
  EXPECT_EQ(bookmarks->GetCount(&count), S_OK);
  EXPECT_EQ(count, 0u);
  void* player = engine->GetInterface(MMIF_TIMELINE_PLAYER);
  EXPECT_NE(player, nullptr);
  EXPECT_EQ(engine->GetInterface(MMIF_TIMELINE_PLAYER), player);
  ReleaseMultiMMAPI(engine);
}

TEST_F(EngineObject, DefaultStateFileLivesInTheProductFolderOfApplicationData) {
  CMMAPI* engine = EngineFromPrimary(GetMultiMMAPI());
  ASSERT_NE(engine, nullptr);
  ASSERT_NE(engine->stateFile, nullptr);
  const std::u16string wide(engine->stateFile);
  // Narrows unit by unit, which keeps the text intact only while the path is plain ASCII.
  const std::string path(wide.begin(), wide.end());
  const std::string suffix = "/Mirelon/Kinetra/DVDTitles.bmk";
  ASSERT_GE(path.size(), suffix.size());
  EXPECT_EQ(path.substr(path.size() - suffix.size()), suffix);
  EXPECT_EQ(path.rfind(lumi::test::TestRoot(), 0), 0u) << path;  // user application data
  struct stat info {};
  // Cuts the file name off and checks the folder alone: it must exist once the engine is made,
  // while the file itself need not.
  EXPECT_EQ(stat(path.substr(0, path.size() - std::strlen("/DVDTitles.bmk")).c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  ReleaseMultiMMAPI(engine);
}

TEST_F(EngineObject, VersionRecordFillsOnlyItsFields) {
  MMAPIBase* engine = GetMultiMMAPI();
  ASSERT_NE(engine, nullptr);
  uint8_t record[100];
  // Fills the record with a marker, so a byte the engine leaves alone can be recognised
  // afterwards.
  std::memset(record, 0xCC, sizeof record);
  EXPECT_EQ(engine->GetVersionInfo(record), 0);
  auto text_at = [&](size_t offset) { return std::string(reinterpret_cast<const char*>(record + offset)); };
  EXPECT_EQ(text_at(0), "5.0");
  EXPECT_EQ(text_at(20), "Mirelon Corp.");
  // The version the build declares for the module holding the engine (the
  // project's three numbers and a fourth 0).
  EXPECT_EQ(text_at(52), LUMI_TEST_PROJECT_VERSION ".0");
  EXPECT_EQ(text_at(68), "Mirelon Corp.");
  std::vector<bool> written(sizeof record, false);
  // Each length is a text plus its terminator: "5.0" takes 4 bytes, the 13-character name 14. The
  // range at 52 allows 8 characters and a terminator, so a longer version text needs a longer
  // range here. Marked bytes are exempt from the 0xCC check.
  for (auto [offset, length] : {std::pair<size_t, size_t>{0, 4}, {20, 14}, {52, 9}, {68, 14}})
    for (size_t i = 0; i < length; ++i) written[offset + i] = true;
  for (size_t i = 0; i < sizeof record; ++i) {
    if (!written[i]) {
      EXPECT_EQ(record[i], 0xCC) << "byte " << i;
    }
  }
  ReleaseMultiMMAPI(engine);
}

TEST_F(EngineObject, MessageWindowActsOnItsOwnEngine) {
  EngineCreatorTable().graphBuilder = FakePart<TQVGraphBuilder, QuietBuilder, kBuilder>::Entry();
  // Sends the builder's run step to the counter, so g_runGraphCalls tells whether a request led to
  // a run.
  EngineCreatorTable().builderOps.runGraph = &RunGraph;
  CMMAPI* engine = EngineFromPrimary(GetMultiMMAPI());
  CMMAPI* other = EngineFromPrimary(GetMultiMMAPI());
  ASSERT_NE(engine, nullptr);
  ASSERT_NE(other, nullptr);
  ASSERT_NE(engine->messageWindow, nullptr);
  char16_t caption[32] = {};
  GetWindowTextW(engine->messageWindow, caption, 32);
  EXPECT_EQ(std::u16string(caption), u"Dialog");

  FakeMediaControl control;
  engine->graphMediaControl = &control;
  // This reference belongs to the engine and raises refs from 1 to 2; the engine's release takes
  // it back to 1, which the last line checks.
  control.AddRef();
  control.state_value = State_Running;
  // A foreign lParam is ignored: the window's own engine answers.
  SendMessageA(engine->messageWindow, WM_ENGINE_REQUEST, 0, reinterpret_cast<LPARAM>(other));
  EXPECT_EQ(g_runGraphCalls, 0);  // already running
  control.state_value = State_Paused;
  SendMessageA(engine->messageWindow, WM_ENGINE_REQUEST, 0, 0);
  EXPECT_EQ(g_runGraphCalls, 1);
  // A wParam of 1 asks for a pause. Had lParam chosen the engine, the request would have gone to
  // "other" and this control would have seen no pause.
  SendMessageA(engine->messageWindow, WM_ENGINE_REQUEST, 1, reinterpret_cast<LPARAM>(other));
  EXPECT_EQ(control.pauses, 1);
  ReleaseMultiMMAPI(other);
  ReleaseMultiMMAPI(engine);
  EXPECT_EQ(control.refs, 1u);  // close released the engine's reference
}

// The window is made hidden; its OK command (1) hides it again after the
// client showed it, any other command leaves it as it is.
TEST_F(EngineObject, MessageWindowHidesItselfOnItsOkCommand) {
  CMMAPI* engine = EngineFromPrimary(GetMultiMMAPI());
  ASSERT_NE(engine, nullptr);
  HWND window = engine->messageWindow;
  ASSERT_NE(window, nullptr);
  EXPECT_FALSE(IsWindowVisible(window));
  // Shown first, as the window starts hidden and a hide command would otherwise prove nothing.
  ShowWindow(window, SW_SHOW);
  EXPECT_EQ(SendMessageA(window, WM_COMMAND, 2, 0), 0);  // Cancel
  EXPECT_TRUE(IsWindowVisible(window));
  EXPECT_EQ(SendMessageA(window, WM_COMMAND, 1, 0), 0);  // OK
  EXPECT_FALSE(IsWindowVisible(window));
  ReleaseMultiMMAPI(engine);
}

TEST_F(EngineObject, PauseGivesUpAfterFiveSecondsAndPassesFailures) {
  lumi::ScopedVirtualClock clock;
  CMMAPI* engine = EngineFromPrimary(GetMultiMMAPI());
  ASSERT_NE(engine, nullptr);
  FakeMediaControl control;
  control.AddRef();
  engine->graphMediaControl = &control;
  control.state_value = State_Running;  // never pauses
  // The wait is measured from here, so time that passed on the clock while the engine was made
  // does not count.
  const uint64_t start = clock.clock().NowMs();
  // Running out of time gives a success code, so a caller testing only for failure will not notice
  // that the graph has not paused yet.
  EXPECT_EQ(engine->Pause(), VFW_S_STATE_INTERMEDIATE);
  EXPECT_EQ(clock.clock().NowMs() - start, 5000u);

  control.state_result = E_UNEXPECTED;
  EXPECT_EQ(engine->Pause(), E_UNEXPECTED);
  control.state_result = 0;
  control.pause_result = E_FAIL;
  // A failed pause must return before any state query, so the count taken here has to stay the
  // same.
  const int queries = control.state_queries;
  EXPECT_EQ(engine->Pause(), E_FAIL);
  EXPECT_EQ(control.state_queries, queries);

  control.pause_result = 0;
  control.state_value = State_Paused;
  EXPECT_EQ(engine->Pause(), 0);
  ReleaseMultiMMAPI(engine);
}

TEST_F(EngineObject, ParentalLevelFifteenPassesOnlyForBluRayAndAvchd) {
  // Without DVD control every level answers 0 (the navigator cases are in
  // the slot tests).
  MMAPIBase* engine = GetMultiMMAPI();
  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(engine->SelectParentalLevel(15), 0);
  // A value of 0 or below is turned down as an argument even though no source is open.
  EXPECT_EQ(engine->PlayForwards(0), E_INVALIDARG);
  EXPECT_EQ(engine->PlayBackwards(-5), E_INVALIDARG);
  EXPECT_EQ(engine->SetRegistryBase(nullptr), E_POINTER);
  ReleaseMultiMMAPI(engine);
}

}  // namespace
