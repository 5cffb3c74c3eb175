// Primary slots that reach the graph's navigator and filters: the parental
// country and current audio record through the first-version navigator, and
// the sub-picture, second sub-picture and closed-caption routes through the
// navigator, the subtitle filter and the caption filters. A real builder
// and graph; the navigator, subtitle and caption filters are recording
// fakes, the line-21 decoder is the media layer's stand-in.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "quiet_parts.h"
#include "core/dx_settings.h"
#include "core/registry_helpers.h"
#include "dispatch_fixture.h"
#include "fake_navigator.h"
#include "media/media_errors.h"
#include "media/media_guids.h"
#include "private_filter.h"
#include "types/hresult.h"

namespace dispatchtest {
namespace {

using lumi::ComPtr;
namespace priv = lumi::priv;

// Flush is 1 and Block is 4, so the navigator's log shows these flags as 5.
constexpr DWORD kFlags5 = DVD_CMD_FLAG_Flush | DVD_CMD_FLAG_Block;

// The navigation facet's sub-picture operations, recorded.
struct NavigationRecorder final : lumi::test::QuietNavigation {
  // The answer to option 1. With 2 the engine offers the second sub-picture stream of a disc; with
  // 1 it refuses with E_NOTIMPL.
  int32_t capability = 2;
  std::vector<std::pair<int32_t, int32_t>> flags;  // operation 27: (index, on)
  HRESULT SetNavigatorProperty(int32_t) override { return S_OK; }
  HRESULT SetNavigatorValue(double) override { return S_OK; }
  HRESULT GetOption(uint32_t option, int32_t* value) override {
    *value = option == 1 ? capability : 0;
    return S_OK;
  }
  HRESULT SetOption(uint32_t index, int32_t on) override {
    flags.emplace_back(index, on);
    return S_OK;
  }
};

// The information adapter's answers: current sub-picture (info 13), video
// attributes (info 14), current audio (info 9) and audio attributes (info 3).
class InfoAdapter final : public CNullMediaInfo {
 public:
  using CNullMediaInfo::CNullMediaInfo;
  HRESULT subpictureResult = S_OK;
  // The current stream, 7, differs from the streams the tests select, so a value taken from here
  // can be told from a caller's argument.
  ULONG subpictureCount = 4, subpictureCurrent = 7;
  BOOL subpictureDisabled = FALSE;
  HRESULT videoResult = S_OK;
  BOOL field1 = FALSE, field2 = FALSE;
  HRESULT audioResult = S_OK;
  // Not 0, so that a request for the current stream can be told from the fixed stream 0 used for a
  // DVD.
  ULONG currentAudio = 3;
  std::vector<ULONG> audioStreamsAsked;

  HRESULT GetCurrentSubpicture(ULONG* count, ULONG* current, BOOL* disabled) override {
    // A failure leaves the outputs untouched, so what the caller sees afterwards are the engine's
    // own presets.
    if (FAILED(subpictureResult)) return subpictureResult;
    *count = subpictureCount, *current = subpictureCurrent, *disabled = subpictureDisabled;
    return subpictureResult;
  }
  HRESULT GetCurrentVideoAttributes(DVD_VideoAttributes* video) override {
    if (FAILED(videoResult)) return videoResult;
    *video = DVD_VideoAttributes{};
    video->fLine21Field1InGOP = field1;
    video->fLine21Field2InGOP = field2;
    return S_OK;
  }
  HRESULT GetCurrentAudio(ULONG* available, ULONG* current) override {
    if (FAILED(audioResult)) return audioResult;
    *available = 4, *current = currentAudio;
    return S_OK;
  }
  // Mode 1, extension 2, multichannel, AC-3, channel field 5, 48 kHz,
  // Chinese (0x0404), mode data 0: the record 15 05 68 7A 00 02 00 00.
  HRESULT GetAudioAttributes(ULONG stream, DVD_AudioAttributes* a) override {
    audioStreamsAsked.push_back(stream);
    *a = DVD_AudioAttributes{};
    a->AppMode = static_cast<DVD_AUDIO_APPMODE>(1);
    a->LanguageExtension = static_cast<DVD_AUDIO_LANG_EXT>(2);
    a->fHasMultichannelInfo = TRUE;
    a->AudioFormat = DVD_AudioFormat_AC3;
    a->bNumberOfChannels = 5;
    a->dwFrequency = 48000;
    a->Language = 0x0404;
    return S_OK;
  }
};

// Byte 0 is format 0 << 5 | multichannel 1 << 4 | language 1 << 2 | mode 1 = 0x15. Byte 1 is 0 for
// 48 kHz in the high half and channel field 5 in the low half. "zh" is 0x7A68 with its low byte
// first, and the language extension 2 sits at byte 5.
const std::vector<uint8_t> kAdapterRecord = {0x15, 0x05, 0x68, 0x7A, 0x00, 0x02, 0x00, 0x00};

// Gives each test an engine with an empty graph and recording fakes behind it. The navigator
// exists from the start but is in no graph until AddNavigator, so a test can first check the
// answers without one. Tests then call a slot on the engine and compare what the fakes recorded.
class DvdSlots : public EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    // A fatal assertion in the base SetUp only leaves that function, so it has to be checked here
    // before the engine is used.
    if (HasFatalFailure()) return;
    graph = graphtest::NewGraph();
    ASSERT_TRUE(graph);
    // This is a plain pointer assignment that counts nothing, so the reference has to be added by
    // hand; DropGraph gives it back.
    builder()->graphBuilder = graph.Get();
    graph->AddRef();  // the builder's own reference
    navigation = new NavigationRecorder;
    // The engine owns this part and deletes it; the fixture keeps a plain pointer only to read the
    // recorded flags.
    engine->navigationFacet = OwnedPart<NavigationFacet>(navigation, [](NavigationFacet* f) { delete f; });
    info = new InfoAdapter(engine);
    engine->mediaInfo.reset(info);
    navigator = new navtest::FakeNavigator;  // one reference, ours
  }
  void TearDown() override {
    // Gives back only the fixture's own reference. A filter in the graph or the engine's
    // dvdControl can still hold the fake until the base class has torn down.
    if (navigator) navigator->Release();
    EngineFixture::TearDown();
  }

  // The navigator joins the graph; with `engineHolds` the engine also keeps
  // its second-version control, as the open step does.
  void AddNavigator(bool engineHolds = false) {
    ComPtr<IBaseFilter> filter;
    ASSERT_EQ(navtest::MakeNavigatorFilter(navigator, filter.ReleaseAndGetAddressOf()), S_OK);
    ASSERT_EQ(graph->AddFilter(filter.Get(), u"Navigator"), S_OK);
    if (engineHolds) {
      // The query adds a reference that belongs to the engine, separate from the one the fixture
      // releases.
      ASSERT_EQ(navigator->QueryInterface(IID_IDvdControl2, reinterpret_cast<void**>(&engine->dvdControl)), S_OK);
    }
  }
  // A filter answering the subtitle interface, or the second caption one.
  lumi::test::PrivateFake& AddPrivate(const GUID& iid, const char16_t* name) {
    graphtest::PrivateFilter* raw = nullptr;
    auto filter = graphtest::MakePrivateFilter(name, {}, {iid}, {}, GUID_NULL, &raw);
    EXPECT_EQ(graph->AddFilter(filter.Get(), name), S_OK);
    // After return only the graph's reference keeps the filter, so a test reads the recorded calls
    // before it drops the graph.
    return raw->fake();
  }
  // The media layer's line-21 decoder, in the given state.
  ComPtr<IAMLine21Decoder> AddLine21(AM_LINE21_CCSTATE state) {
    ComPtr<IBaseFilter> filter;
    ComPtr<IAMLine21Decoder> line21;
    EXPECT_EQ(CoCreateInstance(CLSID_Line21Decoder, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, filter.OutVoid()), S_OK);
    // Without the decoder an empty pointer goes back, so the caller's own assertion can stop the
    // test before the pointer is used.
    if (!filter) return line21;
    EXPECT_EQ(graph->AddFilter(filter.Get(), u"Line 21 Decoder"), S_OK);
    filter->QueryInterface(IID_IAMLine21Decoder, line21.OutVoid());
    if (line21) line21->SetServiceState(state);
    return line21;
  }
  // The engine without a graph (as before an open).
  void DropGraph() {
    // Two references go: the builder's here and the fixture's below. The builder's pointer is
    // cleared so that the slots see no graph.
    if (builder()->graphBuilder) builder()->graphBuilder->Release();
    builder()->graphBuilder = nullptr;
    graph = nullptr;
  }
  // An empty graph and a new navigator, for the next case of a table.
  void FreshGraph() {
    DropGraph();
    graph = graphtest::NewGraph();
    ASSERT_TRUE(graph);
    builder()->graphBuilder = graph.Get();
    graph->AddRef();
    // The old fake is released and the new one starts with a single reference, so TearDown still
    // has exactly one to give back. engine->dvdControl is not touched here, so a test that let the
    // engine hold the control would keep the old navigator.
    navigator->Release();
    navigator = new navtest::FakeNavigator;
    info->audioStreamsAsked.clear();
  }
  // Turns each call into text such as "SubtitleControl.10 2": the method, then its arguments in
  // decimal. A pointer argument becomes an address that changes from run to run, so tests match
  // only the front of such entries.
  static std::vector<std::string> Methods(const lumi::test::PrivateFake& fake) {
    std::vector<std::string> out;
    for (const auto& call : fake.Calls()) {
      std::string entry = call.method;
      for (uint64_t a : call.args) entry += " " + std::to_string(a);
      out.push_back(entry);
    }
    return out;
  }

  ComPtr<IGraphBuilder> graph;
  // Both this and info point into parts owned by the engine and must not be deleted here.
  NavigationRecorder* navigation = nullptr;
  InfoAdapter* info = nullptr;
  navtest::FakeNavigator* navigator = nullptr;
};

const HRESULT kGraphNotReady = VFW_E_DVD_GRAPHNOTREADY;

// --- slot 40 ---------------------------------------------------------------------

TEST_F(DvdSlots, ParentalCountryGoesToTheFirstVersionNavigatorUnchanged) {
  EXPECT_EQ(engine->SelectParentalCountry(0x5553), E_FAIL);  // no navigator in the graph
  navigator->firstVersion = false;
  AddNavigator(true);
  EXPECT_EQ(engine->SelectParentalCountry(0x5553), E_FAIL);  // the second version alone is not enough
  // The fake logs the calls it receives, so an empty log shows that the engine gave up without
  // asking the navigator.
  EXPECT_TRUE(navigator->log.empty());

  navigator->firstVersion = true;
  // The first letter is the high byte: 0x55 << 8 | 0x53 = 0x5553, or 21843 in the log.
  EXPECT_EQ(engine->SelectParentalCountry(('U' << 8) | 'S'), S_OK);
  EXPECT_EQ(engine->SelectParentalCountry(('J' << 8) | 'P'), S_OK);
  navigator->firstControlResult = VFW_E_DVD_INVALIDDOMAIN;  // not stopped: the navigator's refusal passes
  EXPECT_EQ(engine->SelectParentalCountry(('D' << 8) | 'E'), VFW_E_DVD_INVALIDDOMAIN);
  // The refused third call is in the log too: the engine hands the country on and returns the
  // navigator's answer.
  EXPECT_EQ(navigator->log, (std::vector<std::string>{"IDvdControl.ParentalCountrySelect 21843",    // 0x5553
                                                      "IDvdControl.ParentalCountrySelect 19024",    // 0x4A50
                                                      "IDvdControl.ParentalCountrySelect 17477"}));  // 0x4445
}

TEST_F(DvdSlots, ParentalCountryWithoutAGraphFails) {
  DropGraph();
  // A missing graph gives plain E_FAIL here, the same as a missing navigator, while the
  // sub-picture slots of a file have a separate error for it.
  EXPECT_EQ(engine->SelectParentalCountry(0x5553), E_FAIL);
}

// --- slot 47 ---------------------------------------------------------------------

TEST_F(DvdSlots, CurrentAudioRecordComesFromTheFirstVersionNavigatorAsItIs) {
  // DTS (coding 6), application mode 2, a language extension, no
  // multichannel information: byte 0 = 6 << 5 | 1 << 2 | 2 = 0xC6; channel
  // field 5 at 96 kHz: byte 1 = 1 << 4 | 5 = 0x15; "en" packed 0x656E;
  // extension 2 at byte 5; mode data 1 at byte 7.
  const uint8_t disc[8] = {0xC6, 0x15, 0x6E, 0x65, 0x00, 0x02, 0x00, 0x01};
  std::memcpy(navigator->audioAttributes, disc, 8);
  // The engine holds no control of its own in this test, so the navigator has to be found through
  // the graph.
  AddNavigator();
  engine->mediaType = MEDIA_TYPE_DVD;
  uint8_t record[8];
  // The filler makes a byte that the engine fails to write show up in the comparison.
  std::memset(record, 0xCC, sizeof record);
  EXPECT_EQ(engine->GetCurrentAudioAttributes(record), S_OK);
  EXPECT_EQ(std::vector<uint8_t>(record, record + 8), std::vector<uint8_t>(disc, disc + 8));
  EXPECT_TRUE(info->audioStreamsAsked.empty());  // the adapter route was not taken
  EXPECT_EQ(navigator->log, (std::vector<std::string>{"IDvdInfo.GetCurrentAudioAttributes ptr"}));
  EXPECT_EQ(engine->GetCurrentAudioAttributes(nullptr), E_POINTER);
}

TEST_F(DvdSlots, CurrentAudioRecordFallsBackToTheAdapter) {
  struct Case {
    const char* name;
    bool navigator;         // a navigator in the graph
    bool firstVersion;      // answering the first-version information
    HRESULT firstResult;    // what its GetCurrentAudioAttributes answers
    int32_t mediaType;
    HRESULT currentAudio;   // info 9
    HRESULT expected;
    std::vector<ULONG> asked;  // streams of info 3
  };
  // A DVD always asks for stream 0 and does not depend on info 9. The other types here ask info 9
  // first and use its answer, 3; if that call fails, its error is returned and info 3 is not asked
  // at all.
  const Case cases[] = {
      {"no navigator, dvd: stream 0", false, false, S_OK, MEDIA_TYPE_DVD, S_OK, S_OK, {0}},
      {"second version only", true, false, S_OK, MEDIA_TYPE_DVD, S_OK, S_OK, {0}},
      {"first version fails", true, true, E_UNEXPECTED, MEDIA_TYPE_DVD, S_OK, S_OK, {0}},
      {"blu-ray: the current stream", false, false, S_OK, MEDIA_TYPE_BD, S_OK, S_OK, {3}},
      {"type 49: the current stream", false, false, S_OK, 49, S_OK, S_OK, {3}},
      {"type 52: current stream fails", false, false, S_OK, 52, VFW_E_DVD_INVALIDDOMAIN, VFW_E_DVD_INVALIDDOMAIN, {}},
      {"dvd ignores info 9", false, false, S_OK, MEDIA_TYPE_DVD, E_UNEXPECTED, S_OK, {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FreshGraph();
    navigator->firstVersion = c.firstVersion;
    navigator->audioAttributesResult = c.firstResult;
    // Bytes taken from a navigator that failed would show as 0xEE instead of the adapter's record.
    std::memset(navigator->audioAttributes, 0xEE, 8);
    if (c.navigator) AddNavigator();
    engine->mediaType = c.mediaType;
    info->audioResult = c.currentAudio;
    uint8_t record[8];
    std::memset(record, 0xCC, sizeof record);
    EXPECT_EQ(engine->GetCurrentAudioAttributes(record), c.expected);
    EXPECT_EQ(info->audioStreamsAsked, c.asked);
    // After a failure only the result and the streams asked are checked; the record's contents are
    // left open.
    if (SUCCEEDED(c.expected)) {
      EXPECT_EQ(std::vector<uint8_t>(record, record + 8), kAdapterRecord);
    }
  }
}

// --- slot 37 ---------------------------------------------------------------------

TEST_F(DvdSlots, SubpictureOfAFileGoesToTheSubtitleFilter) {
  engine->mediaType = MEDIA_TYPE_FILE;
  EXPECT_EQ(engine->SelectSubpicture(2, 1), E_NOINTERFACE);  // no subtitle filter
  auto& subtitles = AddPrivate(priv::SubtitleControl::kIid, u"Subtitles");
  // Makes the on/off call fail, to show that the slot still reports success once the filter has
  // been found.
  subtitles.On<priv::SubtitleControl::SetState>([](int32_t) { return E_UNEXPECTED; });
  EXPECT_EQ(engine->SelectSubpicture(2, 1), S_OK);  // the filter's answers do not count
  EXPECT_EQ(engine->SelectSubpicture(4, 0), S_OK);
  // Each selection makes two calls in a fixed order: operation 10 with the stream, then operation
  // 12 with the on flag.
  EXPECT_EQ(Methods(subtitles), (std::vector<std::string>{"SubtitleControl.10 2", "SubtitleControl.12 1",
                                                          "SubtitleControl.10 4", "SubtitleControl.12 0"}));
  EXPECT_TRUE(navigation->flags.empty());  // the navigator route is not taken
  DropGraph();
  // The graph is checked before the filter, so this error differs from the E_NOINTERFACE of a
  // graph without a subtitle filter.
  EXPECT_EQ(engine->SelectSubpicture(2, 1), kGraphNotReady);
}

TEST_F(DvdSlots, SubpictureOfADiscGoesToTheNavigator) {
  engine->mediaType = MEDIA_TYPE_DVD;
  EXPECT_EQ(engine->SelectSubpicture(3, 1), E_FAIL);  // no DVD control
  EXPECT_EQ(navigation->flags, (std::vector<std::pair<int32_t, int32_t>>{{1, 1}}));  // marked first
  AddNavigator(true);
  const std::string select3 = "SelectSubpictureStream 3 " + std::to_string(kFlags5);
  struct Case {
    const char* name;
    int32_t on;
    BOOL disabled;
    std::vector<std::string> calls;
  };
  // The hidden state from info 13 decides the route. Only turning off a shown sub-picture replaces
  // the wanted stream with 62 and skips the state call; the other three select stream 3 and then
  // set the state to the on flag.
  const Case cases[] = {
      {"turning off a shown sub-picture picks stream 62", 0, FALSE,
       {"SelectSubpictureStream 62 " + std::to_string(kFlags5)}},
      {"turning off a hidden one", 0, TRUE, {select3, "SetSubpictureState 0 " + std::to_string(kFlags5)}},
      {"turning on a hidden one", 1, TRUE, {select3, "SetSubpictureState 1 " + std::to_string(kFlags5)}},
      {"changing a shown one", 1, FALSE, {select3, "SetSubpictureState 1 " + std::to_string(kFlags5)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both records are emptied so that each case compares only its own calls.
    navigator->log.clear();
    navigation->flags.clear();
    info->subpictureDisabled = c.disabled;
    EXPECT_EQ(engine->SelectSubpicture(3, c.on), S_OK);
    EXPECT_EQ(navigator->log, c.calls);
    EXPECT_EQ(navigation->flags, (std::vector<std::pair<int32_t, int32_t>>{{1, c.on}}));
  }
}

// --- slots 49 and 50 -----------------------------------------------------------------

TEST_F(DvdSlots, SubpictureAttributeRecordPacksTheNavigatorValues) {
  uint8_t record[6];
  EXPECT_EQ(engine->GetSubpictureAttributes(0, record), E_NOINTERFACE);  // no second-version information
  // The engine gets its second-version information straight from the fake, so this test needs no
  // navigator in the graph.
  navigator->QueryInterface(IID_IDvdInfo2, reinterpret_cast<void**>(&engine->dvdInfo));
  navigator->subpictureAttributes.Type = DVD_SPType_Language;
  navigator->subpictureAttributes.CodingMode = static_cast<DVD_SUBPICTURE_CODING>(5);
  navigator->subpictureAttributes.Language = 0x0404;
  // Wider than a byte on purpose: 0x103 must end as 0x03 in the record, without spilling into a
  // neighbour.
  navigator->subpictureAttributes.LanguageExtension = static_cast<DVD_SUBPICTURE_LANG_EXT>(0x103);
  // Type 1 in bits 0-1 and coding 5 in bits 3-5: 0x29; "zh" as 0x7A68
  // little-endian; the extension's low byte at 5; bytes 1 and 4 zero.
  const std::vector<uint8_t> expected = {0x29, 0x00, 0x68, 0x7A, 0x00, 0x03};
  std::memset(record, 0xCC, sizeof record);
  EXPECT_EQ(engine->GetSubpictureAttributes(5, record), S_OK);
  EXPECT_EQ(std::vector<uint8_t>(record, record + 6), expected);

  info->subpictureCurrent = 7;  // slot 49 asks for the current stream
  std::memset(record, 0xCC, sizeof record);
  EXPECT_EQ(engine->GetCurrentSubpictureAttributes(record), S_OK);
  EXPECT_EQ(std::vector<uint8_t>(record, record + 6), expected);
  // The first call passes the caller's stream 5, the second the stream 7 that info 13 reported.
  EXPECT_EQ(navigator->log, (std::vector<std::string>{"GetSubpictureAttributes 5", "GetSubpictureAttributes 7"}));
  info->subpictureResult = VFW_E_DVD_INVALIDDOMAIN;
  EXPECT_EQ(engine->GetCurrentSubpictureAttributes(record), VFW_E_DVD_INVALIDDOMAIN);
  // Still two entries: when info 13 fails, the navigator is not asked.
  EXPECT_EQ(navigator->log.size(), 2u);
}

// --- slots 73 and 74 -----------------------------------------------------------------

TEST_F(DvdSlots, SecondSubpictureOfAFileGoesToTheSubtitleFilter) {
  engine->mediaType = MEDIA_TYPE_FILE;
  uint32_t count = 9, current = 9;
  BOOL disabled = 9;
  EXPECT_EQ(engine->SelectSecondSubpicture(1, 1), E_NOINTERFACE);
  EXPECT_EQ(engine->GetSecondSubpicture(&count, &current, &disabled), E_NOINTERFACE);
  auto& subtitles = AddPrivate(priv::SubtitleControl::kIid, u"Subtitles");
  // S_FALSE is a success code other than S_OK, so seeing it again shows that the query returns the
  // filter's own answer, unlike the selection.
  subtitles.On<priv::SubtitleControl::GetSecondStream>([](uint32_t* n, uint32_t* cur, int32_t* off) {
    *n = 3, *cur = 1, *off = 1;
    return S_FALSE;
  });
  EXPECT_EQ(engine->SelectSecondSubpicture(1, 1), S_OK);
  EXPECT_EQ(engine->SelectSecondSubpicture(70, 0), S_OK);  // the filter judges its own streams
  EXPECT_EQ(engine->GetSecondSubpicture(&count, &current, &disabled), S_FALSE);
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(current, 1u);
  EXPECT_EQ(disabled, TRUE);
  EXPECT_EQ(engine->GetSecondSubpicture(nullptr, nullptr, nullptr), S_FALSE);  // the filter still gets somewhere to write
  const auto calls = Methods(subtitles);
  // Two selections with two calls each, then two queries with one call each.
  ASSERT_EQ(calls.size(), 6u);
  EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + 4),
            (std::vector<std::string>{"SubtitleControl.11 1", "SubtitleControl.13 1", "SubtitleControl.11 70",
                                      "SubtitleControl.13 0"}));
  // Only the front is compared because the arguments of a query are addresses.
  EXPECT_EQ(calls[4].rfind("SubtitleControl.15 ", 0), 0u);
  EXPECT_TRUE(navigation->flags.empty());
  DropGraph();
  EXPECT_EQ(engine->SelectSecondSubpicture(1, 1), kGraphNotReady);
  EXPECT_EQ(engine->GetSecondSubpicture(&count, &current, &disabled), kGraphNotReady);
}

TEST_F(DvdSlots, SecondSubpictureOfADiscNeedsTheNavigatorsSecondStream) {
  engine->mediaType = MEDIA_TYPE_DVD;
  AddNavigator(true);
  navigation->capability = 1;
  uint32_t count = 0, current = 0;
  BOOL disabled = 0;
  EXPECT_EQ(engine->SelectSecondSubpicture(5, 1), E_NOTIMPL);
  EXPECT_EQ(engine->GetSecondSubpicture(&count, &current, &disabled), E_NOTIMPL);
  // The capability is checked first: neither the navigator nor the navigation flags are touched
  // when the second stream is not offered.
  EXPECT_TRUE(navigator->log.empty());
  EXPECT_TRUE(navigation->flags.empty());

  const std::string f = " " + std::to_string(kFlags5);
  navigation->capability = 2;
  struct Case {
    const char* name;
    uint32_t stream;
    int32_t on;
    BOOL disabled;
    HRESULT expected;
    std::vector<std::string> calls;
  };
  // The second stream is numbered 128 above the first: 5 becomes 133, 63 becomes 191, and turning
  // off picks 62 + 128 = 190 whether or not the picture is shown. Turning on while hidden first
  // puts the primary stream on 62, so that switching the display on does not bring back the old
  // primary sub-picture. Stream 63 is the last one accepted.
  const Case cases[] = {
      {"on while hidden: 62 first", 5, 1, TRUE, S_OK,
       {"SelectSubpictureStream 62" + f, "SelectSubpictureStream 133" + f, "SetSubpictureState 1" + f}},
      {"on while shown", 63, 1, FALSE, S_OK, {"SelectSubpictureStream 191" + f, "SetSubpictureState 1" + f}},
      {"off", 5, 0, FALSE, S_OK, {"SelectSubpictureStream 190" + f}},
      {"off while hidden", 5, 0, TRUE, S_OK, {"SelectSubpictureStream 190" + f}},
      {"stream 64 refused", 64, 1, FALSE, E_INVALIDARG, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    navigator->log.clear();
    navigation->flags.clear();
    info->subpictureDisabled = c.disabled;
    EXPECT_EQ(engine->SelectSecondSubpicture(c.stream, c.on), c.expected);
    EXPECT_EQ(navigator->log, c.calls);
    // Flag 2 is marked before the stream's range is checked, so the refused stream 64 leaves its
    // mark as well.
    EXPECT_EQ(navigation->flags, (std::vector<std::pair<int32_t, int32_t>>{{2, c.on}}));
  }

  // Without DVD control the second stream cannot be chosen.
  engine->dvdControl->Release();
  engine->dvdControl = nullptr;
  navigation->flags.clear();
  EXPECT_EQ(engine->SelectSecondSubpicture(5, 1), E_NOINTERFACE);
  // A missing control is noticed before the flag is marked, in contrast to the first sub-picture,
  // which marks flag 1 and then fails.
  EXPECT_TRUE(navigation->flags.empty());
}

TEST_F(DvdSlots, SecondSubpictureStateOfADiscComesFromInfo13) {
  engine->mediaType = MEDIA_TYPE_DVD;
  uint32_t count = 0, current = 0;
  BOOL disabled = 9;
  // No navigator is in the graph: with the default capability of 2, info 13 alone supplies the
  // answer.
  info->subpictureCount = 4, info->subpictureCurrent = 7, info->subpictureDisabled = FALSE;
  EXPECT_EQ(engine->GetSecondSubpicture(&count, &current, &disabled), S_OK);
  EXPECT_EQ(count, 4u);
  EXPECT_EQ(current, 7u);
  EXPECT_EQ(disabled, FALSE);
  info->subpictureDisabled = TRUE;
  EXPECT_EQ(engine->GetSecondSubpicture(&count, &current, &disabled), S_OK);
  EXPECT_EQ(current, 62u);  // hidden reads as stream 62
  EXPECT_EQ(disabled, TRUE);
  // The adapter writes nothing on failure, so the values below come from the engine itself.
  info->subpictureResult = VFW_E_DVD_INVALIDDOMAIN;
  EXPECT_EQ(engine->GetSecondSubpicture(&count, &current, &disabled), VFW_E_DVD_INVALIDDOMAIN);
  EXPECT_EQ(count, 1u);  // the presets
  EXPECT_EQ(current, 2u);
  EXPECT_EQ(disabled, FALSE);
}

// --- slot 62 ---------------------------------------------------------------------

TEST_F(DvdSlots, SubtitleLanguageOfAFileIsPacked) {
  engine->mediaType = MEDIA_TYPE_FILE;
  // Starts at -1 to show that the output is set to 0 even when no language can be had.
  int32_t code = -1;
  EXPECT_EQ(engine->GetSubpictureLanguage(1, &code), E_NOINTERFACE);
  EXPECT_EQ(code, 0);
  auto& subtitles = AddPrivate(priv::SubtitleControl::kIid, u"Subtitles");
  HRESULT answer = S_OK;
  subtitles.On<priv::SubtitleControl::GetLanguage>([&answer](uint32_t, int32_t* lcid) {
    *lcid = 0x0404;  // Chinese (Taiwan)
    return answer;
  });
  EXPECT_EQ(engine->GetSubpictureLanguage(1, &code), S_OK);
  EXPECT_EQ(code, 0x7A68);  // "zh", as slot 48 packs a language
  // The handler holds this variable by reference, so later calls see the change. It still writes
  // 0x0404, yet the code must read 0: a language that comes with a failure is dropped.
  answer = E_UNEXPECTED;
  EXPECT_EQ(engine->GetSubpictureLanguage(1, &code), E_UNEXPECTED);
  EXPECT_EQ(code, 0);
  // The second argument is an address, so the comparison stops after the stream number.
  EXPECT_EQ(Methods(subtitles)[0].rfind("SubtitleControl.16 1 ", 0), 0u);
  DropGraph();
  EXPECT_EQ(engine->GetSubpictureLanguage(1, &code), kGraphNotReady);

  // The engine holds no second-version information in this test, so the disc route ends in
  // E_NOINTERFACE with the code cleared.
  engine->mediaType = MEDIA_TYPE_DVD;  // a disc asks the second-version navigator
  code = -1;
  EXPECT_EQ(engine->GetSubpictureLanguage(1, &code), E_NOINTERFACE);
  EXPECT_EQ(code, 0);
}

// --- slots 70 to 72 -----------------------------------------------------------------

TEST_F(DvdSlots, CaptionCapsFollowTheLine21FieldsAndTheSecondCaptionFilter) {
  uint32_t caps = 9;
  EXPECT_EQ(engine->GetClosedCaptionCaps(nullptr), E_INVALIDARG);
  struct Case {
    const char* name;
    bool line21, second;
    BOOL field1, field2;
    HRESULT video;  // info 14
    uint32_t expected;
  };
  // A line-21 decoder gives 1, field 1 adds 2 and field 2 adds 4, so both fields make 7 and field
  // 2 alone makes 5. A missing second caption filter adds 0x10000000, as in 0x10000003. Without
  // the decoder the result is 0 whatever else is present, and without video attributes only the 1
  // remains.
  const Case cases[] = {
      {"no line-21 decoder", false, true, TRUE, TRUE, S_OK, 0},
      {"field 1, no second caption filter", true, false, TRUE, FALSE, S_OK, 0x10000003},
      {"both fields", true, true, TRUE, TRUE, S_OK, 7},
      {"field 2", true, true, FALSE, TRUE, S_OK, 5},
      {"no video attributes", true, true, TRUE, TRUE, E_UNEXPECTED, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FreshGraph();
    if (c.line21) AddLine21(AM_L21_CCSTATE_Off);
    if (c.second) AddPrivate(priv::CaptionControl2::kIid, u"Captions 2");
    info->field1 = c.field1, info->field2 = c.field2, info->videoResult = c.video;
    // None of the cases expects 9, so a value left unwritten would be noticed.
    caps = 9;
    EXPECT_EQ(engine->GetClosedCaptionCaps(&caps), S_OK);
    EXPECT_EQ(caps, c.expected);
  }
}

TEST_F(DvdSlots, CaptionStateJoinsBothDecoders) {
  uint32_t state = 9;
  EXPECT_EQ(engine->GetClosedCaptionState(nullptr), E_FAIL);
  EXPECT_EQ(engine->GetClosedCaptionState(&state), S_OK);  // no caption filter: off
  EXPECT_EQ(state, 0u);
  auto line21 = AddLine21(AM_L21_CCSTATE_On);
  ASSERT_TRUE(line21);
  auto& second = AddPrivate(priv::CaptionControl2::kIid, u"Captions 2");
  // This and the answer below are captured by reference, so the test can change the filter's reply
  // between calls.
  int32_t secondState = 1;
  HRESULT secondAnswer = S_OK;
  second.On<priv::CaptionControl2::GetState>([&](int32_t* s) {
    *s = secondState;
    return secondAnswer;
  });
  EXPECT_EQ(engine->GetClosedCaptionState(&state), S_OK);
  // Bit 0 stands for the line-21 decoder and bit 16 for the second caption filter; both are on
  // here.
  EXPECT_EQ(state, 0x10001u);
  // The fake still writes 1 as its state, so it is the failed result alone that clears bit 16.
  secondAnswer = E_UNEXPECTED;  // a failing second filter counts as off
  EXPECT_EQ(engine->GetClosedCaptionState(&state), S_OK);
  EXPECT_EQ(state, 1u);
  secondAnswer = S_OK;
  secondState = 2;  // only 1 means on
  // With the decoder off as well, the 0 below shows that a state of 2 sets no bit.
  line21->SetServiceState(AM_L21_CCSTATE_Off);
  EXPECT_EQ(engine->GetClosedCaptionState(&state), S_OK);
  EXPECT_EQ(state, 0u);
}

// The builder hook below is a lambda without captures, so it records its calls in variables at
// file scope.
uint32_t g_mobilityState = 0;
int g_mobilityCalls = 0;

TEST_F(DvdSlots, CaptionStateSetsBothDecoders) {
  EXPECT_EQ(engine->SetClosedCaptionState(0x10001), S_OK);  // nothing to tell: still 0
  auto line21 = AddLine21(AM_L21_CCSTATE_Off);
  ASSERT_TRUE(line21);
  auto& second = AddPrivate(priv::CaptionControl2::kIid, u"Captions 2");
  g_mobilityCalls = 0;
  // Installed before the table runs, so that the count of 0 after it shows the hook was skipped.
  EngineCreatorTable().builderOps.setCaptionState = [](TQVGraphBuilder*, uint32_t state) {
    g_mobilityState = state;
    ++g_mobilityCalls;
  };
  struct Case {
    uint32_t state;
    AM_LINE21_CCSTATE line21;
    const char* second;
  };
  const Case cases[] = {
      {0x10001, AM_L21_CCSTATE_On, "CaptionControl2.17 1"},
      {0x00001, AM_L21_CCSTATE_On, "CaptionControl2.17 0"},
      {0x10000, AM_L21_CCSTATE_Off, "CaptionControl2.17 1"},
      {0x00000, AM_L21_CCSTATE_Off, "CaptionControl2.17 0"},
      {0x20002, AM_L21_CCSTATE_Off, "CaptionControl2.17 0"},  // only bits 0 and 16 count
  };
  // The number of calls seen so far; each new state must add exactly one call to the second
  // filter, even when its half of the state has not changed.
  size_t seen = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    EXPECT_EQ(engine->SetClosedCaptionState(c.state), S_OK);
    AM_LINE21_CCSTATE now{};
    EXPECT_EQ(line21->GetServiceState(&now), S_OK);
    EXPECT_EQ(now, c.line21);
    const auto calls = Methods(second);
    ASSERT_EQ(calls.size(), seen + 1);
    EXPECT_EQ(calls.back(), c.second);
    seen = calls.size();
  }
  EXPECT_EQ(g_mobilityCalls, 0);  // without the mobility feature the builder is not told

  // Written after the engine was set up and used, so the call below shows that the setting takes
  // effect without a new engine.
  ASSERT_EQ(RegWriteDword(HKEY_CURRENT_USER, GetSettingsRegistryRoot().c_str(), "DX_MobilityFeature", 4), ERROR_SUCCESS);
  EXPECT_EQ(engine->SetClosedCaptionState(0x10001), S_OK);
  EXPECT_EQ(g_mobilityCalls, 1);
  // The builder gets the whole state in one value, not split by decoder as the filters do.
  EXPECT_EQ(g_mobilityState, 0x10001u);
}

}  // namespace
}  // namespace dispatchtest
