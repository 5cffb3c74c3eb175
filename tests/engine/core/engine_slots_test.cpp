// Primary slots that decide something of their own, on recording fakes and
// test-kit graphs: speed and pause, parental level, second sub-picture,
// the audio attribute record, zoomed points, per-engine trick-mute volume,
// the wide-string interface, the time-range conversions and the
// file-system manager's extension.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "quiet_parts.h"
#include "com/com_runtime.h"
#include "core/cmmapi.h"
#include "core/cmmapi_wide_api.h"
#include "core/dx_settings.h"
#include "core/engine_creators.h"
#include "core/engine_module.h"
#include "core/engine_testing.h"
#include "core/registry_helpers.h"
#include "graph/graph_builder.h"
#include "media/control_interfaces.h"
#include "media/filter_graph.h"
#include "media/media_guids.h"
#include "support/test_support.h"
#include "types/hresult.h"
#include "types/text.h"

namespace {

// The tests put scripted fakes or test-kit graphs into a live engine's public members, call one
// slot, and check the result code together with what the fake recorded. The fixture builds a fresh
// engine for each test and restores the process-wide creator table afterwards. Fakes reach the
// engine in two ways: COM fakes live on the test's stack and are set as interface pointers that
// must be cleared before the test returns, while facets, the media info and the audio helper are
// heap objects handed over to the engine. Calls a test does not care about mostly answer E_NOTIMPL
// or a quiet success. The registry root and the module path are process-wide too, so the tests
// that change them set them again before they end.
class FakeDvdControl : public IDvdControl2 {
 public:
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  // The count is kept but never deletes the object, so an engine that releases its pointer cannot
  // free an instance that lives on the stack.
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }
  HRESULT PlayTitle(ULONG title, DWORD flags, IDvdCmd** cmd) override { return E_NOTIMPL; }
  HRESULT PlayChapterInTitle(ULONG title, ULONG chapter, DWORD flags, IDvdCmd** cmd) override { return E_NOTIMPL; }
  HRESULT PlayAtTimeInTitle(ULONG title, DVD_HMSF_TIMECODE* time, DWORD flags, IDvdCmd** cmd) override { return E_NOTIMPL; }
  HRESULT Stop() override { return E_NOTIMPL; }
  HRESULT ReturnFromSubmenu(DWORD flags, IDvdCmd** cmd) override { return E_NOTIMPL; }
  HRESULT PlayAtTime(DVD_HMSF_TIMECODE* time, DWORD flags, IDvdCmd** cmd) override { return E_NOTIMPL; }
  HRESULT PlayChapter(ULONG chapter, DWORD flags, IDvdCmd** cmd) override { return E_NOTIMPL; }
  HRESULT PlayPrevChapter(DWORD flags, IDvdCmd** cmd) override { return E_NOTIMPL; }
  HRESULT ReplayChapter(DWORD flags, IDvdCmd** cmd) override { return E_NOTIMPL; }
  HRESULT PlayNextChapter(DWORD flags, IDvdCmd** cmd) override { return E_NOTIMPL; }
  HRESULT PlayForwards(double speed, DWORD flags, IDvdCmd** cmd) override { return E_NOTIMPL; }
  HRESULT PlayBackwards(double speed, DWORD flags, IDvdCmd** cmd) override { return E_NOTIMPL; }
  HRESULT ShowMenu(DVD_MENU_ID menu, DWORD flags, IDvdCmd** cmd) override { return E_NOTIMPL; }
  HRESULT Resume(DWORD flags, IDvdCmd** cmd) override { return E_NOTIMPL; }
  HRESULT SelectRelativeButton(DVD_RELATIVE_BUTTON button) override { return E_NOTIMPL; }
  HRESULT ActivateButton() override { return E_NOTIMPL; }
  HRESULT SelectButton(ULONG button) override { return E_NOTIMPL; }
  HRESULT SelectAndActivateButton(ULONG button) override { return E_NOTIMPL; }
  HRESULT StillOff() override { return E_NOTIMPL; }
  HRESULT Pause(BOOL state) override { return E_NOTIMPL; }
  HRESULT SelectAudioStream(ULONG stream, DWORD flags, IDvdCmd** cmd) override { return E_NOTIMPL; }
  HRESULT SelectAngle(ULONG angle, DWORD flags, IDvdCmd** cmd) override { return E_NOTIMPL; }
  HRESULT SelectParentalCountry(BYTE country[2]) override { return E_NOTIMPL; }
  HRESULT SelectKaraokeAudioPresentationMode(ULONG mode) override { return E_NOTIMPL; }
  HRESULT SelectVideoModePreference(ULONG mode) override { return E_NOTIMPL; }
  HRESULT SetDVDDirectory(LPCWSTR path) override { return E_NOTIMPL; }
  HRESULT ActivateAtPosition(POINT point) override { return E_NOTIMPL; }
  HRESULT SelectAtPosition(POINT point) override { return E_NOTIMPL; }
  HRESULT PlayChaptersAutoStop(ULONG title, ULONG chapter, ULONG count, DWORD flags, IDvdCmd** cmd) override { return E_NOTIMPL; }
  HRESULT SetOption(DVD_OPTION_FLAG flag, BOOL value) override { return E_NOTIMPL; }
  HRESULT SetState(IDvdState* state, DWORD flags, IDvdCmd** cmd) override { return E_NOTIMPL; }
  HRESULT PlayPeriodInTitleAutoStop(ULONG title, DVD_HMSF_TIMECODE* start, DVD_HMSF_TIMECODE* end, DWORD flags, IDvdCmd** cmd) override { return E_NOTIMPL; }
  HRESULT SetGPRM(ULONG index, WORD value, DWORD flags, IDvdCmd** cmd) override { return E_NOTIMPL; }
  HRESULT SelectDefaultMenuLanguage(LCID language) override { return E_NOTIMPL; }
  HRESULT SelectDefaultAudioLanguage(LCID language, DVD_AUDIO_LANG_EXT extension) override { return E_NOTIMPL; }
  HRESULT SelectDefaultSubpictureLanguage(LCID language, DVD_SUBPICTURE_LANG_EXT extension) override { return E_NOTIMPL; }
  // Records the stream number exactly as the engine sends it, flag bits included, so a test can
  // compare the encoded value. A call refused by the engine leaves no entry.
  HRESULT SelectSubpictureStream(ULONG stream, DWORD, IDvdCmd**) override {
    streams.push_back(stream);
    return 0;
  }
  HRESULT SetSubpictureState(BOOL, DWORD, IDvdCmd**) override { return 0; }
  // Records the level after the engine has translated it; the vector's order is the order of the
  // calls.
  HRESULT SelectParentalLevel(ULONG level) override {
    levels.push_back(level);
    return 0;
  }
  HRESULT AcceptParentalLevelChange(BOOL) override { return 0; }
  ULONG refs = 1;
  std::vector<ULONG> levels;
  std::vector<ULONG> streams;
};

// Counts transport calls so that a test can tell whether a rate change paused the graph or ran it.
class FakeMediaControl : public IMediaControl {
 public:
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }
  HRESULT Run() override { return ++runs, 0; }
  HRESULT Pause() override { return ++pauses, 0; }
  HRESULT Stop() override { return 0; }
  // The state follows the pause count alone: Running until the first Pause, then Paused for good,
  // since neither Run nor Stop lowers the count.
  HRESULT GetState(LONG, OAFilterState* state) override {
    *state = pauses ? State_Paused : State_Running;
    return 0;
  }
  HRESULT RenderFile(BSTR) override { return E_NOTIMPL; }
  HRESULT AddSourceFilter(BSTR, IUnknown**) override { return E_NOTIMPL; }
  HRESULT get_FilterCollection(IUnknown**) override { return E_NOTIMPL; }
  HRESULT get_RegFilterCollection(IUnknown**) override { return E_NOTIMPL; }
  HRESULT StopWhenReady() override { return E_NOTIMPL; }
  ULONG refs = 1;
  int runs = 0, pauses = 0;
};

// Supplies a fixed zoom rectangle for the point conversion and quiet successes for the navigator
// calls.
class FakeNavigation : public lumi::test::QuietNavigation {
 public:
  // The last two numbers act as width and height, not as right and bottom edges. The expected
  // points work out only that way: with 15840 as an edge the width would be 7920, and x = 720
  // would map to 360 instead of 540.
  HRESULT GetZoomRect(RECT* r) override {
    *r = {7920, 7200, 15840, 14400};
    return 0;
  }
  HRESULT SendNavigatorCommand(int32_t*, int32_t*, int32_t) override { return 0; }
  HRESULT SetNavigatorProperty(int32_t) override { return 0; }
  HRESULT SetNavigatorValue(double) override { return 0; }
  HRESULT GetOption(uint32_t, int32_t* value) override {
    *value = 2;
    return 0;
  }
  HRESULT SetOption(uint32_t, int32_t) override { return 0; }
};

// Gives the 720 by 480 window at the origin that the point conversion scales against.
class FakeVideo : public lumi::test::QuietVideo {
 public:
  HRESULT GetWindowPosition(LONG* l, LONG* t, LONG* w, LONG* h) override {
    *l = 0, *t = 0, *w = 720, *h = 480;
    return 0;
  }
};

// Answers one fixed set of audio attributes for whichever stream is asked, so the packed record
// can be compared byte by byte.
class AudioInfo : public CNullMediaInfo {
 public:
  using CNullMediaInfo::CNullMediaInfo;
  HRESULT GetAudioAttributes(ULONG, DVD_AudioAttributes* a) override {
    *a = DVD_AudioAttributes{};
    a->AppMode = static_cast<DVD_AUDIO_APPMODE>(1);
    a->LanguageExtension = static_cast<DVD_AUDIO_LANG_EXT>(2);
    a->fHasMultichannelInfo = TRUE;
    a->AudioFormat = static_cast<DVD_AUDIO_FORMAT>(0);  // AC-3
    a->bNumberOfChannels = 5;
    a->dwFrequency = 48000;
    a->Language = 0x0404;
    a->AppModeData = 0;
    return 0;
  }
};

class EngineSlots : public ::testing::Test {
 protected:
  // The singleton and the creator table outlive a single test, so both are reset before the engine
  // is made; otherwise an earlier test's state could shape this engine.
  void SetUp() override {
    ResetMMAPISingletonForTesting();
    EngineCreatorTable() = DefaultEngineCreators();
    engine = EngineFromPrimary(GetMultiMMAPI());
    ASSERT_NE(engine, nullptr);
  }
  // GoogleTest runs this even when SetUp stopped at its assertion, hence the null check before the
  // engine is touched.
  void TearDown() override {
    if (engine) {
      engine->Close();
      engine->dvdControl = nullptr;
    }
    ReleaseMultiMMAPI(engine);
    EngineCreatorTable() = DefaultEngineCreators();
  }
  CMMAPI* engine = nullptr;
};

// Covers zero speeds, a rate close to zero, and the translation of parental level 15, which
// depends on the media type.
TEST_F(EngineSlots, SpeedAndParentalRules) {
  EXPECT_EQ(engine->PlayForwards(0), E_INVALIDARG);
  EXPECT_EQ(engine->PlayBackwards(0), E_INVALIDARG);
  FakeMediaControl control;
  engine->graphMediaControl = &control;
  // A rate this close to zero has to end in one Pause and no Run, yet still report success.
  EXPECT_EQ(engine->SetRateInternal(0.00005), 0);
  EXPECT_EQ(control.pauses, 1);
  EXPECT_EQ(control.runs, 0);
  // The fake goes out of scope when the test ends, before TearDown closes the engine, so the
  // pointer must not stay behind.
  engine->graphMediaControl = nullptr;

  FakeDvdControl dvd;
  engine->dvdControl = &dvd;
  engine->mediaType = MEDIA_TYPE_DVD;
  EXPECT_EQ(engine->SelectParentalLevel(15), 0);
  engine->mediaType = MEDIA_TYPE_BD;
  // Level 15 reaches the control unchanged for BD, whereas for DVD it becomes 0xFFFFFFFF. An
  // ordinary DVD level such as 8 also passes unchanged, which gives the three recorded values in
  // call order.
  EXPECT_EQ(engine->SelectParentalLevel(15), 0);
  engine->mediaType = MEDIA_TYPE_DVD;
  EXPECT_EQ(engine->SelectParentalLevel(8), 0);
  EXPECT_EQ(dvd.levels, (std::vector<ULONG>{0xFFFFFFFFu, 15, 8}));
  engine->mediaType = 0;
  engine->dvdControl = nullptr;
}

// Checks the stream limit and the number sent to the DVD control when the second sub-picture is
// switched on or off.
TEST_F(EngineSlots, SecondSubpictureRefusesStreamsAbove63) {
  // The owned part carries its own deleter, so the engine destroys this fake when the facet is
  // replaced or the engine goes away.
  engine->navigationFacet = OwnedPart<NavigationFacet>(new FakeNavigation, [](NavigationFacet* f) { delete f; });
  EXPECT_EQ(engine->SelectSecondSubpicture(3, 1), E_NOINTERFACE);  // no DVD control
  FakeDvdControl dvd;
  engine->dvdControl = &dvd;
  // 64 is the first number refused. It must be stopped before the control is called, because the
  // recorded list below has no entry for it.
  EXPECT_EQ(engine->SelectSecondSubpicture(64, 1), E_INVALIDARG);
  EXPECT_EQ(engine->SelectSecondSubpicture(63, 1), 0);
  EXPECT_EQ(engine->SelectSecondSubpicture(5, 0), 0);
  // Switching on sends the stream with bit 0x80 set, so 63 becomes 191. Switching off ignores the
  // requested 5 and sends 190, which is 62 with the same bit.
  EXPECT_EQ(dvd.streams, (std::vector<ULONG>{63 | 0x80, 190}));
  engine->dvdControl = nullptr;
}

TEST_F(EngineSlots, AudioAttributeRecordPacksTheNavigatorValues) {
  engine->mediaInfo.reset(new AudioInfo(engine));
  uint8_t record[8];
  // The filler makes untouched bytes visible: the zeros expected in the record must have been
  // written by the engine and cannot be left over from the buffer.
  std::memset(record, 0xCC, sizeof record);
  EXPECT_EQ(engine->GetAudioAttributes(0, record), 0);
  const uint8_t expected[8] = {0x15, 0x05, 0x68, 0x7A, 0x00, 0x02, 0x00, 0x00};
  EXPECT_EQ(std::memcmp(record, expected, 8), 0);
}

// Maps window points through the zoom rectangle at both corners of the window, after checking the
// refusal when the facets are gone.
TEST_F(EngineSlots, PositionInfoFollowsTheZoomRectangle) {
  POINT point{0, 0};
  engine->navigationFacet.reset();
  engine->videoFacet.reset();
  EXPECT_EQ(engine->GetPositionInfo(&point), E_NOTIMPL);  // no facets: nothing to convert with
  engine->navigationFacet = OwnedPart<NavigationFacet>(new FakeNavigation, [](NavigationFacet* f) { delete f; });
  engine->videoFacet = OwnedPart<VideoFacet>(new FakeVideo, [](VideoFacet* f) { delete f; });
  EXPECT_EQ(engine->GetPositionInfo(&point), S_OK);
  // The origin moves to the zoom rectangle's corner: 7920 * 720 / 31680 = 180, and for y 7200 *
  // 480 / 28800 = 120.
  EXPECT_EQ(point.x, 180);
  EXPECT_EQ(point.y, 120);
  point = {720, 480};
  EXPECT_EQ(engine->GetPositionInfo(&point), S_OK);
  EXPECT_EQ(point.x, 540);  // (720 * 15840 / 720 + 7920) * 720 / 31680
  // The same sum for y: (480 * 14400 / 480 + 7200) * 480 / 28800 = 21600 / 60 = 360.
  EXPECT_EQ(point.y, 360);
}

// A test-kit graph with an audio renderer at the given volume.
IGraphBuilder* GraphWithRenderer(LONG volume, IBasicAudio** audio) {
  // Returns null and leaves the audio pointer untouched if either object cannot be created, so
  // callers start with a null pointer and check it. On success the caller owns the audio reference
  // and must release it.
  IGraphBuilder* graph = nullptr;
  IBaseFilter* renderer = nullptr;
  if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                              reinterpret_cast<void**>(&graph))) ||
      FAILED(CoCreateInstance(CLSID_DSoundRender, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                              reinterpret_cast<void**>(&renderer))))
    return nullptr;
  graph->AddFilter(renderer, u"Audio Renderer");
  renderer->QueryInterface(IID_IBasicAudio, reinterpret_cast<void**>(audio));
  (*audio)->put_Volume(volume);
  // The graph holds its own reference to an added filter, so the local one can go.
  renderer->Release();
  return graph;
}

// Two engines are muted at the same time with different volumes. If the saved volume were shared,
// the second mute would overwrite the first and both could not return to their own value.
TEST_F(EngineSlots, EachEngineRestoresItsOwnTrickMuteVolume) {
  CMMAPI* other = EngineFromPrimary(GetMultiMMAPI());
  ASSERT_NE(other, nullptr);
  IBasicAudio* audio1 = nullptr;
  IBasicAudio* audio2 = nullptr;
  engine->graphBuilder->graphBuilder = GraphWithRenderer(-100, &audio1);
  other->graphBuilder->graphBuilder = GraphWithRenderer(-200, &audio2);
  ASSERT_NE(audio1, nullptr);
  ASSERT_NE(audio2, nullptr);
  EXPECT_EQ(engine->MuteForTrick(1), 0);
  EXPECT_EQ(other->MuteForTrick(1), 0);
  LONG v1 = 0, v2 = 0;
  audio1->get_Volume(&v1);
  audio2->get_Volume(&v2);
  // DirectShow volumes are hundredths of a decibel from -10000, which is silence, up to 0, which
  // is full volume.
  EXPECT_EQ(v1, -10000);
  EXPECT_EQ(v2, -10000);
  int32_t state = -1, speed = -1;
  EXPECT_EQ(engine->GetPlayState(1000, &state, &speed), 0);  // muted for trick play: paused at speed 0
  EXPECT_EQ(state, State_Paused);
  EXPECT_EQ(speed, 0);
  EXPECT_EQ(engine->MuteForTrick(0), 0);
  EXPECT_EQ(other->MuteForTrick(0), 0);
  audio1->get_Volume(&v1);
  audio2->get_Volume(&v2);
  EXPECT_EQ(v1, -100);
  EXPECT_EQ(v2, -200);
  // The hold word of command 257 keeps the sound off.
  engine->MuteForTrick(1);
  engine->trickMuteHold = 1;
  // Under the hold, unmuting answers 1 instead of 0 and the volume stays at -10000 rather than
  // going back to -100.
  EXPECT_EQ(engine->MuteForTrick(0), 1);
  audio1->get_Volume(&v1);
  EXPECT_EQ(v1, -10000);
  audio1->Release();
  audio2->Release();
  // The fixture releases only its own engine, so the second one has to be released here.
  ReleaseMultiMMAPI(other);
}

// The wide form receives a string fresh from SysAllocString and no pointer is kept here, so
// freeing it is the callee's job.
TEST_F(EngineSlots, WideSetRegistryBaseFreesItsTextAndRefusesNull) {
  EXPECT_EQ(engine->SetRegistryBase(nullptr), E_POINTER);
  ASSERT_TRUE(engine->wideApi);
  EXPECT_EQ(engine->wideApi->SetRegistryBase(nullptr), E_POINTER);
  EXPECT_EQ(engine->wideApi->SetRegistryBase(SysAllocString(u"SOFTWARE\\Mirelon\\Other")), S_OK);
  EXPECT_EQ(GetSettingsRegistryRoot(), "SOFTWARE\\Mirelon\\Other");
  // TearDown does not restore the process-wide root, so the test sets the usual one again for
  // whatever runs next in this process.
  EXPECT_EQ(engine->wideApi->SetRegistryBase(SysAllocString(u"SOFTWARE\\Mirelon\\Kinetra")), S_OK);
  // Asking for the wide interface by its id must yield the engine's own wide object, not a new
  // one.
  EXPECT_EQ(static_cast<MMAPIBase*>(engine)->GetInterface(MMIF_WIDE_API), engine->wideApi.get());
}

// A root of 260 characters or more is refused by both forms and leaves the
// root in use (the process-wide one and the engine's copy) as it was: the
// next lookup still reads under the previous root.
TEST_F(EngineSlots, RefusedRegistryRootLeavesThePreviousRootInUse) {
  const char* previous = "SOFTWARE\\Mirelon\\Other";
  ASSERT_EQ(engine->SetRegistryBase(previous), S_OK);
  EXPECT_STREQ(engine->registryRoot, previous);
  // The marker exists only under the previous root. Reading 41 later, rather than the default 0,
  // proves that lookups still go there.
  ASSERT_EQ(RegWriteDword(HKEY_CURRENT_USER, previous, "DX_RootMarker", 41), 0);

  // The prefix has 9 characters, and 251 more make exactly 260, the shortest length that is
  // refused.
  const std::string tooLong = "SOFTWARE\\" + std::string(251, 'x');
  ASSERT_EQ(tooLong.size(), 260u);
  EXPECT_EQ(engine->SetRegistryBase(tooLong.c_str()), E_INVALIDARG);
  // The wide form gets 262 characters, and its string is again left for the callee to free.
  EXPECT_EQ(engine->wideApi->SetRegistryBase(SysAllocString(lumi::Utf8ToUtf16(tooLong + "yy").c_str())), E_INVALIDARG);
  EXPECT_EQ(GetSettingsRegistryRoot(), previous);
  EXPECT_STREQ(engine->registryRoot, previous);
  EXPECT_EQ(GetDXSetting("DX_RootMarker", 0), 41);

  RegDeleteNamedValue(HKEY_CURRENT_USER, previous, "DX_RootMarker");
  EXPECT_EQ(engine->SetRegistryBase("SOFTWARE\\Mirelon\\Kinetra"), S_OK);
}

// The builder's audio helper, scripted.
class FakeHelper : public ForwardFacet {
 public:
  // One result code serves nearly all calls, so a test can turn the whole helper from success to
  // failure with one assignment.
  HRESULT result = 0;
  std::vector<double> records;
  std::vector<float> values;
  int32_t count = 0;
  HRESULT Call0(intptr_t, intptr_t) override { return result; }
  HRESULT Call1(intptr_t, intptr_t) override { return result; }
  HRESULT SetValue(int32_t, int32_t) override { return result; }
  HRESULT GetRanges(int32_t, int32_t n, double* out) override { return Fill(n, out); }
  HRESULT Call4() override { return 0; }
  HRESULT Call5(intptr_t, intptr_t) override { return result; }
  // The comma expression stores the count first and then returns the scripted result, so the count
  // is written even when the call reports failure.
  HRESULT GetCountA(int32_t* c) override { return *c = count, result; }
  // Copies no more than the caller's room or the scripted values, whichever is smaller; remaining
  // slots keep their contents.
  HRESULT GetValues(float* out, int32_t n) override {
    for (int32_t i = 0; i < n && i < static_cast<int32_t>(values.size()); ++i) out[i] = values[i];
    return result;
  }
  HRESULT GetCountB(int32_t* c) override { return *c = count, result; }
  HRESULT GetRangeRecords(double* out, int32_t n) override { return Fill(n, out); }
  HRESULT GetCountC(int32_t* c) override { return *c = count, result; }
  HRESULT Call11(intptr_t, intptr_t) override { return result; }
  HRESULT Call12(intptr_t, intptr_t) override { return result; }
  HRESULT Call13(intptr_t, intptr_t) override { return result; }
  HRESULT Call14(intptr_t, intptr_t) override { return result; }

 private:
  // Each range is a record of three doubles, so n ranges need room for n * 3 values. The data is
  // copied even when the scripted result is a failure, and a negative n copies nothing yet still
  // returns the result.
  HRESULT Fill(int32_t n, double* out) {
    for (int32_t i = 0; i < n * 3 && i < static_cast<int32_t>(records.size()); ++i) out[i] = records[i];
    return result;
  }
};

// Follows seconds from the helper through the engine's conversion to whole milliseconds, including
// values that do not fit, and then the different ways in which failures are reported.
TEST_F(EngineSlots, TimeRangesConvertToMilliseconds) {
  IMMAPITimeRangeInfo* info = static_cast<IMMAPITimeRangeInfo*>(engine->GetInterface(MMIF_TIME_RANGE_INFO));
  IMMAPITimeRanges* ranges = static_cast<IMMAPITimeRanges*>(engine->GetInterface(MMIF_TIME_RANGES));
  ASSERT_NE(info, nullptr);
  ASSERT_NE(ranges, nullptr);
  int32_t pairs[6] = {7, 7, 7, 7, 7, 7};
  int32_t count = 9;
  EXPECT_EQ(info->GetRanges(pairs, 1), E_NOTIMPL);  // no helper
  EXPECT_EQ(ranges->SetValueOn(1), E_NOTIMPL);
  EXPECT_EQ(info->GetCountA(&count), E_NOTIMPL);

  auto owned = std::make_unique<FakeHelper>();
  // The reference is taken before ownership moves to the builder, and it stays valid as long as
  // the builder keeps the helper.
  FakeHelper& helper = *owned;
  engine->graphBuilder->forwardFacet = std::move(owned);
  // Three records of three values. The expected pairs hold the first two of each in milliseconds
  // and drop the third. 2.0004 gives 2000, plus and minus 1e12 clamp to the 32-bit limits, NaN
  // becomes 0, and -0.0019 is -1.9 ms, cut toward zero to -1.
  helper.records = {1.5, 2.0004, 0, 1e12, -1e12, 0, std::nan(""), -0.0019, 0};
  EXPECT_EQ(info->GetRanges(pairs, 3), S_OK);
  EXPECT_EQ(std::vector<int32_t>(pairs, pairs + 6),
            (std::vector<int32_t>{1500, 2000, INT32_MAX, INT32_MIN, 0, -1}));
  // The fake would accept a negative count and return success, so this refusal has to come from
  // the engine itself.
  EXPECT_EQ(info->GetRanges(pairs, -1), E_INVALIDARG);
  EXPECT_EQ(ranges->GetRangesOn(pairs, -3), E_INVALIDARG);

  helper.values = {-0.0019f, 2.5f};
  int32_t values[2] = {};
  EXPECT_EQ(info->GetValues(values, 2), S_OK);
  EXPECT_EQ(values[0], -1);
  EXPECT_EQ(values[1], 2500);

  helper.count = -3;
  // A negative count from the helper is reported as 0 and still counts as success.
  EXPECT_EQ(info->GetCountA(&count), S_OK);
  EXPECT_EQ(count, 0);

  helper.result = E_UNEXPECTED;
  std::fill(pairs, pairs + 6, 7);
  // The two interfaces treat the same helper failure differently: this one reports success without
  // touching the array, while the info interface turns it into E_FAIL. The calls with plain
  // arguments further down hand the helper's own code through.
  EXPECT_EQ(ranges->GetRangesOn(pairs, 3), S_OK);  // the array stays as it was
  EXPECT_EQ(pairs[0], 7);
  EXPECT_EQ(info->GetRanges(pairs, 3), E_FAIL);
  EXPECT_EQ(info->GetValues(values, 2), E_FAIL);
  EXPECT_EQ(info->Call0(1, 2), E_UNEXPECTED);
  EXPECT_EQ(ranges->SetValueOff(3), E_UNEXPECTED);
}

// The extension module is looked up in the folder of the engine's module path, so moving that path
// decides whether it can be found.
TEST_F(EngineSlots, ExtensionComesFromDorvaneBesideTheEngine) {
  IUnknown* extension = nullptr;
  EXPECT_EQ(engine->QueryExtension(nullptr), E_POINTER);
  // No module beside the engine: E_FAIL every time.
  SetEngineModulePathForTesting(lumi::test::TestRoot() + "/nowhere/Playvex.so");
  EXPECT_EQ(engine->QueryExtension(&extension), E_FAIL);
  // The second attempt shows that a failure repeats cleanly, and the success below shows that it
  // is not remembered once the path is right.
  EXPECT_EQ(engine->QueryExtension(&extension), E_FAIL);
  EXPECT_EQ(extension, nullptr);

  SetEngineModulePathForTesting(TEST_DORVANE_DIR "/Playvex.so");
  ASSERT_EQ(engine->QueryExtension(&extension), S_OK);
  ASSERT_NE(extension, nullptr);
  IUnknown* again = nullptr;
  ASSERT_EQ(engine->QueryExtension(&again), S_OK);
  // A repeated query returns the same object, and the call count of 1 below shows that the module
  // was configured once for both queries.
  EXPECT_EQ(again, extension);
  // The test module counts operation 23 and remembers its arguments.
  auto calls = reinterpret_cast<int (*)()>(GetProcAddress(engine->fileSystemManagerModule, "TestConfigureCalls"));
  // These exports are resolved from the module handle the engine itself keeps, so they read the
  // counters of the very copy it loaded.
  auto code = reinterpret_cast<int (*)()>(GetProcAddress(engine->fileSystemManagerModule, "TestConfigureCode"));
  auto root = reinterpret_cast<const char16_t* (*)()>(GetProcAddress(engine->fileSystemManagerModule, "TestConfigureRoot"));
  auto third = reinterpret_cast<int (*)()>(GetProcAddress(engine->fileSystemManagerModule, "TestConfigureThird"));
  ASSERT_TRUE(calls && code && root && third);
  EXPECT_EQ(calls(), 1);
  EXPECT_EQ(code(), 3);
  EXPECT_EQ(third(), 0);
  EXPECT_EQ(std::u16string(root()), u"SOFTWARE\\Mirelon\\Kinetra");
  // The engine keeps the reference: the caller has none to release.
  SetEngineModulePathForTesting("");
}

}  // namespace
