// The default pair: what stays unsupported, the forwarding to the graph's
// DVD navigator, the navigator protocols over GetCurrentUOPS and the
// catalogue navigator's stream queries, and the extension ids.
#include <cmath>
#include <limits>

#include "adapter_fixture.h"
#include "seeking_filter.h"
#include "core/filter_catalogue.h"
#include "media/media_errors.h"
#include "media/media_guids.h"
#include "types/hresult.h"

namespace controltest {
namespace {

namespace priv = lumi::priv;

// Adds nothing to the fixture. It only gives the tests of the default pair their own group name.
class NullAdapters : public AdapterFixture {};

TEST_F(NullAdapters, WithNoSourceOpenOnlyTheNavigatorSlotsAnswerAndTheyFindNoGraph) {
  // No BuildGraph comes first, so the engine has neither a graph nor a navigator, and type 0
  // leaves it with the default pair.
  Open(0);
  ASSERT_TRUE(HasNullPair());
  CNullMediaControl& c = *control();
  DVD_HMSF_TIMECODE tc{};
  // These methods refuse whatever they are given. Even a NaN seek time yields E_NOTIMPL and not an
  // argument error, so a caller can tell a missing feature from a bad value.
  const HRESULT own[] = {c.ActivateAtPosition({1, 2}), c.Pause(0), c.PlayAtTime(&tc, 5, nullptr),
                         c.PlayBackwards(2.0, 5, nullptr), c.PlayChapter(2, 5, nullptr), c.PlayForwards(2.0, 5, nullptr),
                         c.PlayNextChapter(5, nullptr), c.PlayPrevChapter(5, nullptr), c.PlayTitle(1, 5, nullptr),
                         c.ReplayChapter(5, nullptr), c.SelectAtPosition({1, 2}), c.SelectAudioStream(1, 5, nullptr),
                         c.SelectKaraokeAudioPresentationMode(1), c.SelectSubpictureStream(1, 5, nullptr),
                         c.SetSubpictureState(1, 5, nullptr), c.SeekToPosition(5, 5, nullptr),
                         c.SeekToTime(0.5, 5, nullptr), c.SeekToTime(std::nan(""), 5, nullptr),
                         c.PlayChaptersAutoStop(1, 1, 1, 5, nullptr), c.PlayPeriodInTitleAutoStop(1, &tc, &tc, 5, nullptr),
                         c.SetDVDDirectory(u"/d"), c.SetGPRM(1, 2, 5, nullptr), c.SetOption(DVD_ResetOnStop, 1),
                         c.SetState(nullptr, 5, nullptr), c.Stop(), c.PlayAtTimeEx(&tc, 5, nullptr),
                         c.SeekToPosition64(7, 5, nullptr), c.FrameStepForward(), c.FrameStepBackward()};
  for (HRESULT hr : own) EXPECT_EQ(hr, E_NOTIMPL);
  BYTE country[2] = {'d', 'e'};
  // These go on to the graph's DVD navigator and are not refused by the adapter itself, hence the
  // different error while no graph exists.
  const HRESULT forwarded[] = {c.AcceptParentalLevelChange(1), c.ActivateButton(), c.PlayAtTimeInTitle(1, &tc, 5, nullptr),
                               c.PlayChapterInTitle(1, 2, 5, nullptr), c.Resume(5, nullptr), c.ReturnFromSubmenu(5, nullptr),
                               c.SelectAndActivateButton(1), c.SelectAngle(1, 5, nullptr), c.SelectButton(1),
                               c.SelectDefaultAudioLanguage(9, DVD_AUD_EXT_NotSpecified),
                               c.SelectDefaultMenuLanguage(9),
                               c.SelectDefaultSubpictureLanguage(9, DVD_SP_EXT_NotSpecified),
                               c.SelectParentalCountry(country), c.SelectParentalLevel(3),
                               c.SelectRelativeButton(DVD_Relative_Upper), c.SelectVideoModePreference(1),
                               c.ShowMenu(DVD_MENU_Root, 5, nullptr), c.StillOff(), c.SetNavigatorMode(1)};
  for (HRESULT hr : forwarded) EXPECT_EQ(hr, VFW_E_DVD_GRAPHNOTREADY);

  ULONG value = 0;
  EXPECT_EQ(info()->GetNavigatorValue(&value), VFW_E_DVD_GRAPHNOTREADY);
  // The output is written even though the call fails: 47 is the fallback value, and it appears
  // again below when a navigator overwrites the in-value.
  EXPECT_EQ(value, 47u);
  // Both start at 9, a value the adapter does not give, so the checks prove that each output was
  // written. Without a graph the limits are 1 and 0; with one both are 32.
  ULONG forward = 9, backward = 9;
  EXPECT_EQ(info()->GetScanSpeedLimits(&forward, &backward), S_OK);
  EXPECT_EQ(forward, 1u);
  EXPECT_EQ(backward, 0u);
  // Both outputs are optional here, unlike the mode, value and stream queries, which answer a null
  // pointer with E_POINTER.
  EXPECT_EQ(info()->GetScanSpeedLimits(nullptr, nullptr), S_OK);
  EXPECT_EQ(engine->GetInterface(MMIF_INFO_EXT_49), nullptr);
  EXPECT_EQ(engine->GetInterface(MMIF_CONTROL_EXT_HDDVD), nullptr);
}

TEST_F(NullAdapters, ForwardingPassesArgumentsAndPlaybackStartsClearTheFrameStepFlag) {
  BuildGraph();
  Open(0);
  CNullMediaControl& c = *control();
  DVD_HMSF_TIMECODE tc{1, 2, 3, 4};
  // The calls are wrapped in functions so that the loop can clear the log and set the flag before
  // each one runs. They capture c and tc by reference and must not outlive this test.
  struct Case {
    std::function<HRESULT()> call;
    // The complete expected log, so a second navigator call would fail the case too. The first
    // entry reads: title 3, time 1:02:03 frame 4, flags 5 and no command object.
    const char* entry;
    bool clears;
  } cases[] = {
      {[&] { return c.PlayAtTimeInTitle(3, &tc, 5, nullptr); }, "PlayAtTimeInTitle 3 1:02:03 f4 5 null", true},
      {[&] { return c.PlayChapterInTitle(3, 4, 1, nullptr); }, "PlayChapterInTitle 3 4 1 null", true},
      {[&] { return c.Resume(5, nullptr); }, "Resume 5 null", true},
      {[&] { return c.StillOff(); }, "StillOff", true},
      {[&] { return c.AcceptParentalLevelChange(1); }, "AcceptParentalLevelChange 1", false},
      {[&] { return c.SelectButton(6); }, "SelectButton 6", false},
      {[&] { return c.ShowMenu(DVD_MENU_Root, 5, nullptr); }, "ShowMenu 3 5 null", false},
  };
  for (const Case& k : cases) {
    navigator->log.clear();
    // Set to 1 before each call, or a case that must leave the flag alone could not be told from
    // one that clears it.
    engine->frameStepFlag = 1;
    EXPECT_EQ(k.call(), S_OK) << k.entry;
    EXPECT_EQ(navigator->log, std::vector<std::string>{k.entry});
    EXPECT_EQ(engine->frameStepFlag, k.clears ? 0 : 1) << k.entry;
  }
  // The fake navigator is told to fail one method, to show that its error code reaches the caller
  // unchanged.
  navigator->results["SelectAngle"] = static_cast<HRESULT>(0x80040282);
  EXPECT_EQ(c.SelectAngle(2, 0, nullptr), static_cast<HRESULT>(0x80040282));
}

// Slots 43 and 44 reach the adapter's own slots 3 and 16.
class OwnSlots final : public CNullMediaControl {
 public:
  using CNullMediaControl::CNullMediaControl;
  // Each entry starts with the slot number that was reached, followed by the arguments as they
  // arrived.
  std::vector<std::string> calls;
  HRESULT PlayAtTime(DVD_HMSF_TIMECODE* time, DWORD flags, IDvdCmd**) override {
    calls.push_back("3 " + Word(time) + " " + std::to_string(flags));
    // S_FALSE differs from both S_OK and the base class's E_NOTIMPL, so seeing it at the caller
    // proves that the override supplied the result.
    return S_FALSE;
  }
  HRESULT SeekToPosition(ULONG position, DWORD flags, IDvdCmd**) override {
    calls.push_back("16 " + std::to_string(position) + " " + std::to_string(flags));
    return S_FALSE;
  }
};

TEST(NullPairOwnSlots, PlayAtTimeExAndSeekToPosition64RunTheTypesOverrides) {
  // There is no engine behind this adapter, so the two calls below have to reach the overrides
  // without using one.
  OwnSlots c(nullptr);
  DVD_HMSF_TIMECODE tc{0, 1, 2, 3};
  EXPECT_EQ(c.PlayAtTimeEx(&tc, 1, nullptr), S_FALSE);
  // The 64-bit position is handed to a slot that takes a 32-bit ULONG, so 0x100000005 arrives as
  // 5.
  EXPECT_EQ(c.SeekToPosition64(0x100000005ull, 5, nullptr), S_FALSE);
  EXPECT_EQ(c.calls, (std::vector<std::string>{"3 0:01:02 f3 1", "16 5 5"}));
}

// The graph holds both a DVD navigator and a private filter that takes requests, so a test can see
// what a mode change sends to each of them.
class NavigatorProtocols : public AdapterFixture {
 protected:
  void SetUp() override {
    AdapterFixture::SetUp();
    graphtest::PrivateFilter* raw = nullptr;
    auto requests = PrivateFilterOf({priv::NavigatorRequest::kIid}, &raw);
    raw->fake().On<priv::NavigatorRequest::Request>(
        [this](uint32_t id, void* first, uint32_t, void*, uint32_t, uint32_t*) {
          // An entry is the request id and the first 32-bit word of its data. A null data pointer
          // would show up as 99, so it cannot be mistaken for a word of 0.
          requestsSent.push_back(std::to_string(id) + " " +
                                 std::to_string(first ? *static_cast<uint32_t*>(first) : 99u));
          return S_OK;
        });
    BuildGraph(true, {requests});
    Open(0);
  }
  std::vector<std::string> requestsSent;
};

TEST_F(NavigatorProtocols, ModeIsAcceptedOnlyByANavigatorThatKeepsTheInValue) {
  // The fake navigator leaves the value passed to GetCurrentUOPS as it was, and the adapter takes
  // this as the sign that the navigator understood the mode.
  EXPECT_EQ(control()->SetNavigatorMode(1), S_OK);
  EXPECT_EQ(navigator->log, std::vector<std::string>{"GetCurrentUOPS 2147483652"});  // 0x80000004
  EXPECT_EQ(requestsSent, std::vector<std::string>{"23 0"});

  navigator->log.clear();
  requestsSent.clear();
  navigator->uops = [](ULONG* value) {
    *value = 0x1F;  // a standard navigator's operation mask
    return S_OK;
  };
  // The navigator has overwritten the in-value, so the mode counts as not supported. The private
  // request is still sent, this time with 1 where mode 1 sent 0.
  EXPECT_EQ(control()->SetNavigatorMode(4), E_NOTIMPL);
  EXPECT_EQ(navigator->log, std::vector<std::string>{"GetCurrentUOPS 0"});
  EXPECT_EQ(requestsSent, std::vector<std::string>{"23 1"});

  // Both logs only grow, so they are emptied before each step to show that step's calls alone.
  navigator->log.clear();
  requestsSent.clear();
  // Mode 3 is turned down before either the navigator or the private filter is asked.
  EXPECT_EQ(control()->SetNavigatorMode(3), E_NOTIMPL);
  EXPECT_TRUE(navigator->log.empty());
  EXPECT_TRUE(requestsSent.empty());
}

TEST_F(NavigatorProtocols, ModeAndValueQueriesReadTheCallsResultWhenTheInValueStays) {
  // The in-value stays untouched and the answer travels in the result itself. 2 is a success code,
  // since only negative HRESULT values are failures.
  navigator->uops = [](ULONG*) { return static_cast<HRESULT>(2); };
  ULONG mode = 9;
  EXPECT_EQ(info()->GetNavigatorMode(&mode), S_OK);
  EXPECT_EQ(mode, 2u);
  ULONG value = 0;
  EXPECT_EQ(info()->GetNavigatorValue(&value), S_OK);
  EXPECT_EQ(value, 2u);
  // In hexadecimal the in-values are 0x80000002 for the mode and 0x80000001 for the value, so the
  // navigator can tell the two queries apart.
  EXPECT_EQ(navigator->log, (std::vector<std::string>{"GetCurrentUOPS 2147483650", "GetCurrentUOPS 2147483649"}));

  // Now the in-value is overwritten, so the result of 2 must be ignored. The two queries then
  // differ: the mode query fails and leaves its output at 9, while the value query succeeds with
  // the fallback 47.
  navigator->uops = [](ULONG* v) {
    *v = 0;
    return static_cast<HRESULT>(2);
  };
  mode = 9;
  EXPECT_EQ(info()->GetNavigatorMode(&mode), E_NOTIMPL);
  EXPECT_EQ(mode, 9u);
  EXPECT_EQ(info()->GetNavigatorValue(&value), S_OK);
  EXPECT_EQ(value, 47u);
  EXPECT_EQ(info()->GetNavigatorMode(nullptr), E_POINTER);
  EXPECT_EQ(info()->GetNavigatorValue(nullptr), E_POINTER);
}

TEST_F(NullAdapters, StreamQueriesAskOnlyTheCatalogueNavigator) {
  BuildGraph();  // a navigator of another class
  Open(0);
  ULONG stream = 0;
  EXPECT_EQ(info()->GetCurrentAudioEx(&stream), S_OK);
  // The query succeeds, but all bits set means that no stream is known. The empty log shows that a
  // navigator of another class is not even asked.
  EXPECT_EQ(stream, 0xFFFFFFFFu);
  EXPECT_TRUE(navigator->log.empty());

  // No Open follows, so the information adapter made above has to notice the navigator of the new
  // graph by itself.
  BuildGraph(true, {}, CLSID_QVNAVX);
  EXPECT_EQ(info()->GetCurrentAudioEx(&stream), S_OK);
  EXPECT_EQ(stream, 2u);
  EXPECT_EQ(info()->GetCurrentSubpictureEx(&stream), S_OK);
  EXPECT_EQ(stream, 3u);
  EXPECT_EQ(navigator->log, (std::vector<std::string>{"GetCurrentAudio 9 1", "GetCurrentSubpicture 33 1 ptr"}));

  // With the counts overwritten the stream numbers cannot be relied on, so the answer falls back
  // to all bits set and replaces the 3 left by the previous query.
  navigator->keepCounts = false;  // a navigator that does not know the markers
  EXPECT_EQ(info()->GetCurrentAudioEx(&stream), S_OK);
  EXPECT_EQ(stream, 0xFFFFFFFFu);
  navigator->results["GetCurrentAudio"] = E_FAIL;
  // E_FAIL from the audio query is softened to S_FALSE, while the E_UNEXPECTED of the subpicture
  // query below comes through as it is.
  EXPECT_EQ(info()->GetCurrentAudioEx(&stream), S_FALSE);
  navigator->results["GetCurrentSubpicture"] = E_UNEXPECTED;
  EXPECT_EQ(info()->GetCurrentSubpictureEx(&stream), E_UNEXPECTED);
  EXPECT_EQ(stream, 0xFFFFFFFFu);
  EXPECT_EQ(info()->GetCurrentAudioEx(nullptr), E_POINTER);
}

TEST_F(NullAdapters, ScanLimitsAre32WithAGraph) {
  BuildGraph();
  Open(0);
  ULONG forward = 0, backward = 0;
  // Each limit is asked for on its own with the other pointer null, so one output must not depend
  // on the other being present.
  EXPECT_EQ(info()->GetScanSpeedLimits(&forward, nullptr), S_OK);
  EXPECT_EQ(info()->GetScanSpeedLimits(nullptr, &backward), S_OK);
  EXPECT_EQ(forward, 32u);
  EXPECT_EQ(backward, 32u);
}

}  // namespace
}  // namespace controltest

namespace controltest {
namespace {

// Release returns the count that remains, so taking one reference and giving it back reads the
// current count without changing it.
ULONG References(IUnknown* object) {
  object->AddRef();
  return object->Release();
}

// Every pair, made over a graph that answers everything it looks up and
// used so its lazy lookups run, gives back every reference it took.
TEST_F(NullAdapters, EveryPairReleasesWhatItHolds) {
  namespace priv = lumi::priv;
  graphtest::PrivateFilter* raw = nullptr;
  auto players = PrivateFilterOf({}, &raw);  // every private interface of the table
  SeekingFilter* seeking = nullptr;
  auto seeker = MakeSeekingFilter(&seeking, GUID_NULL, true);
  BuildGraph(true, {players, seeker});
  Open(0);
  // The starting counts are taken with the default pair open, before any of the calls that trigger
  // lookups. Later counts can then be compared directly with them.
  const ULONG navigatorBefore = navigator->references();
  const ULONG playersBefore = References(players.Get());
  const ULONG seekerBefore = References(seeker.Get());
  // The value -3 stands for type 3 with the alternative flag set, so both type-3 pairs are
  // covered. The flag is set before Open and the sign is removed for the call.
  for (int32_t type : {1, 2, 3, -3, 17, 18, 33, 34, 49, 50, 51, 52, 53}) {
    engine->altType3 = type == -3 ? 1 : 0;
    Open(type < 0 ? -type : type);
    EXPECT_FALSE(HasNullPair()) << type;
    double rate = 0;
    ULONG mode = 0;
    LONGLONG position = 0;
    // The results are ignored on purpose, since not every pair supports every call. The calls are
    // there only to make the adapters look up and hold their interfaces.
    info()->GetRate(&rate);
    info()->GetNavigatorMode(&mode);
    info()->GetCurrentPosition(&position, &TIME_FORMAT_MEDIA_TIME);
    control()->SetNavigatorMode(0);
    control()->PlayTitle(1, 0, nullptr);
    // Both adapters have to be destroyed before counting, because each may still hold interfaces
    // of the two filters. A count above the starting value then means a reference that was never
    // released.
    engine->mediaControl.reset();
    engine->mediaInfo.reset();
    EXPECT_EQ(References(players.Get()), playersBefore) << type;
    EXPECT_EQ(References(seeker.Get()), seekerBefore) << type;
  }
  engine->Close();
  EXPECT_EQ(navigator->references(), navigatorBefore);  // the engine lets its own navigator pointers go at Close
}

}  // namespace
}  // namespace controltest
