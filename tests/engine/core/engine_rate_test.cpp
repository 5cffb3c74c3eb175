// The engine's rate routes and its HD DVD slot routes on a real graph of
// recording private filters: the navigator rate route (rate interface mode
// 1), the time-stretch route (mode 3), the fallback for any other mode, the
// HD DVD navigator's say in the play state and the menu, and what Close
// does for the high-definition types.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "quiet_parts.h"
#include "core/cmmapi.h"
#include "core/dx_settings.h"
#include "core/engine_creators.h"
#include "core/engine_module.h"
#include "core/engine_testing.h"
#include "core/registry_helpers.h"
#include "graph/graph_builder.h"
#include "graph/private_interfaces.h"
#include "media/control_interfaces.h"
#include "media/dvd_interfaces.h"
#include "media/filter_graph.h"
#include "media/media_guids.h"
#include "media/media_errors.h"
#include "private_filter.h"
#include "types/hresult.h"

namespace {

namespace priv = lumi::priv;
using Log = std::vector<std::string>;
using lumi::ComPtr;

// The settings root of these tests, apart from the product key Close writes.
constexpr const char* kSettingsRoot = "SOFTWARE\\Mirelon\\RateTests";
// Close looks for "GlintorHDDVD" here under HKEY_CURRENT_USER. Keeping it apart from the settings
// root lets a test delete the whole key without losing its settings.
constexpr const char* kProductKey = "SOFTWARE\\Mirelon\\Kinetra";
// The two fault codes differ, so a returned code tells whether the navigator or the time-stretch
// interface gave it.
constexpr HRESULT kNavigatorFault = static_cast<HRESULT>(0x80040290);
constexpr HRESULT kStretchFault = static_cast<HRESULT>(0x80040201);

// The fakes have no link to the fixture, so they write through this pointer. It is null outside a
// test, and Note then drops the entry.
Log* g_log = nullptr;
void Note(std::string entry) {
  if (g_log) g_log->push_back(std::move(entry));
}
// "%g" keeps six significant digits and drops trailing zeros, so 1.0 is logged as "1" and the
// float nearest to 0.9 as "0.9". Expected entries must be written in that form.
std::string Num(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

// Control 6 and 4 of the adapter, recorded with their flags and, when the
// graph has an audio renderer, the volume it plays at meanwhile.
class RateControl final : public CNullMediaControl {
 public:
  using CNullMediaControl::CNullMediaControl;
  // One result serves both directions, so a test that makes the adapter fail does so for forward
  // and backward play.
  HRESULT result = S_OK;
  // Borrowed from the fixture and set only when the graph has a renderer.
  IBasicAudio* audio = nullptr;
  HRESULT PlayForwards(double speed, DWORD flags, IDvdCmd**) override {
    // The volume is read during the call, so the entry shows what could be heard at the moment the
    // rate changed, not before or after.
    Note("control6 " + Num(speed) + " " + std::to_string(flags) + Volume());
    return result;
  }
  HRESULT PlayBackwards(double speed, DWORD flags, IDvdCmd**) override {
    Note("control4 " + Num(speed) + " " + std::to_string(flags) + Volume());
    return result;
  }

 private:
  std::string Volume() const {
    LONG volume = 0;
    // Without a renderer, or when the read fails, nothing is appended. That is why most expected
    // entries end with the flags.
    return audio && SUCCEEDED(audio->get_Volume(&volume)) ? " volume " + std::to_string(volume) : "";
  }
};

// Info 45: the adapter's current rate.
class RateInfo final : public CNullMediaInfo {
 public:
  using CNullMediaInfo::CNullMediaInfo;
  // Stands for the speed the adapter already plays at. Tests set it to steer the HD DVD graph
  // event and the speed that GetPlayState reports.
  double rate = 1.0;
  HRESULT GetRate(double* out) override {
    *out = rate;
    return S_OK;
  }
};

// Records the two navigator settings of the rate routes as "property" and "value" entries, in the
// same log as the adapter calls, so that their order can be checked.
class NavigationLog final : public lumi::test::QuietNavigation {
 public:
  HRESULT SetNavigatorProperty(int32_t value) override {
    Note("property " + std::to_string(value));
    return S_OK;
  }
  HRESULT SetNavigatorValue(double value) override {
    Note("value " + Num(value));
    return S_OK;
  }
};

// The graph's media control in a chosen state; Run is recorded.
class GraphControl final : public IMediaControl {
 public:
  // Run doesn't change this. A graph set to paused stays paused for later calls, until the test
  // itself sets another state.
  OAFilterState state = State_Running;
  HRESULT runResult = S_OK;
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  // The counts are fixed because the object is a member of the fixture. Releasing it must not
  // delete it.
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT Run() override {
    Note("run");
    return runResult;
  }
  HRESULT Pause() override { return S_OK; }
  HRESULT Stop() override { return S_OK; }
  HRESULT GetState(LONG, OAFilterState* out) override {
    *out = state;
    return S_OK;
  }
  HRESULT RenderFile(BSTR) override { return E_NOTIMPL; }
  HRESULT AddSourceFilter(BSTR, IUnknown**) override { return E_NOTIMPL; }
  HRESULT get_FilterCollection(IUnknown**) override { return E_NOTIMPL; }
  HRESULT get_RegFilterCollection(IUnknown**) override { return E_NOTIMPL; }
  HRESULT StopWhenReady() override { return E_NOTIMPL; }
};

// IDvdControl2 recording ShowMenu and SetOption; the rest E_NOTIMPL.
class MenuDvdControl final : public IDvdControl2 {
 public:
  HRESULT menuResult = S_OK;
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  // Fixed counts again: the tests keep this object on the stack, and its lifetime doesn't follow
  // the references.
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT ShowMenu(DVD_MENU_ID menu, DWORD flags, IDvdCmd**) override {
    Note("menu " + std::to_string(menu) + " " + std::to_string(flags));
    return menuResult;
  }
  HRESULT SetOption(DVD_OPTION_FLAG flag, BOOL value) override {
    Note("option " + std::to_string(flag) + " " + std::to_string(value));
    return S_OK;
  }
// The commas inside a signature's own parentheses don't split the macro argument, so a whole
// declaration can be passed as one. A call to one of these methods fails and leaves no log entry.
#define RATETEST_NOTIMPL(signature) \
  HRESULT signature override { return E_NOTIMPL; }
  RATETEST_NOTIMPL(PlayTitle(ULONG, DWORD, IDvdCmd**))
  RATETEST_NOTIMPL(PlayChapterInTitle(ULONG, ULONG, DWORD, IDvdCmd**))
  RATETEST_NOTIMPL(PlayAtTimeInTitle(ULONG, DVD_HMSF_TIMECODE*, DWORD, IDvdCmd**))
  RATETEST_NOTIMPL(Stop())
  RATETEST_NOTIMPL(ReturnFromSubmenu(DWORD, IDvdCmd**))
  RATETEST_NOTIMPL(PlayAtTime(DVD_HMSF_TIMECODE*, DWORD, IDvdCmd**))
  RATETEST_NOTIMPL(PlayChapter(ULONG, DWORD, IDvdCmd**))
  RATETEST_NOTIMPL(PlayPrevChapter(DWORD, IDvdCmd**))
  RATETEST_NOTIMPL(ReplayChapter(DWORD, IDvdCmd**))
  RATETEST_NOTIMPL(PlayNextChapter(DWORD, IDvdCmd**))
  RATETEST_NOTIMPL(PlayForwards(double, DWORD, IDvdCmd**))
  RATETEST_NOTIMPL(PlayBackwards(double, DWORD, IDvdCmd**))
  RATETEST_NOTIMPL(Resume(DWORD, IDvdCmd**))
  RATETEST_NOTIMPL(SelectRelativeButton(DVD_RELATIVE_BUTTON))
  RATETEST_NOTIMPL(ActivateButton())
  RATETEST_NOTIMPL(SelectButton(ULONG))
  RATETEST_NOTIMPL(SelectAndActivateButton(ULONG))
  RATETEST_NOTIMPL(StillOff())
  RATETEST_NOTIMPL(Pause(BOOL))
  RATETEST_NOTIMPL(SelectAudioStream(ULONG, DWORD, IDvdCmd**))
  RATETEST_NOTIMPL(SelectSubpictureStream(ULONG, DWORD, IDvdCmd**))
  RATETEST_NOTIMPL(SetSubpictureState(BOOL, DWORD, IDvdCmd**))
  RATETEST_NOTIMPL(SelectAngle(ULONG, DWORD, IDvdCmd**))
  RATETEST_NOTIMPL(SelectParentalLevel(ULONG))
  RATETEST_NOTIMPL(SelectParentalCountry(BYTE*))
  RATETEST_NOTIMPL(SelectKaraokeAudioPresentationMode(ULONG))
  RATETEST_NOTIMPL(SelectVideoModePreference(ULONG))
  RATETEST_NOTIMPL(SetDVDDirectory(LPCWSTR))
  RATETEST_NOTIMPL(ActivateAtPosition(POINT))
  RATETEST_NOTIMPL(SelectAtPosition(POINT))
  RATETEST_NOTIMPL(PlayChaptersAutoStop(ULONG, ULONG, ULONG, DWORD, IDvdCmd**))
  RATETEST_NOTIMPL(AcceptParentalLevelChange(BOOL))
  RATETEST_NOTIMPL(SetState(IDvdState*, DWORD, IDvdCmd**))
  RATETEST_NOTIMPL(PlayPeriodInTitleAutoStop(ULONG, DVD_HMSF_TIMECODE*, DVD_HMSF_TIMECODE*, DWORD, IDvdCmd**))
  RATETEST_NOTIMPL(SetGPRM(ULONG, WORD, DWORD, IDvdCmd**))
  RATETEST_NOTIMPL(SelectDefaultMenuLanguage(LCID))
  RATETEST_NOTIMPL(SelectDefaultAudioLanguage(LCID, DVD_AUDIO_LANG_EXT))
  RATETEST_NOTIMPL(SelectDefaultSubpictureLanguage(LCID, DVD_SUBPICTURE_LANG_EXT))
#undef RATETEST_NOTIMPL
};

// A plain function, because the builder's operation table takes a function pointer. It replaces
// the real notification, so an event shows up in the log as, say, "event 272 15000".
void RecordGraphEvent(TQVGraphBuilder*, int32_t code, intptr_t param) {
  Note("event " + std::to_string(code) + " " + std::to_string(param));
}

// Which private interfaces the test graph holds.
struct GraphParts {
  // Tests fill this struct by position, so the order of the fields must stay. Fields left out keep
  // their defaults: {} gives the four rate parts without HD DVD and renderer, and {true, true,
  // false, false} drops both audio interfaces.
  bool navigator = true;  // request interface {0B865B8A-...}
  bool video = true;      // navigator interface {E972830F-...} on the main video path
  bool rate = true;       // rate interface {F3E73A93-...}
  bool stretch = true;    // time-stretch interface {847BBEB4-...} beside it
  bool hdInfo = false;    // HD DVD navigator interface {CC249F34-...}
  bool renderer = false;  // an audio renderer playing at -300
};

class RateRoutes : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set before the engine exists, so that whatever the fakes record from here on has a log to go
    // to.
    g_log = &log;
    ASSERT_EQ(SetSettingsRegistryRoot(kSettingsRoot), S_OK);
    // Comes after the root is switched, because the helper writes below the test root and reads
    // the value back through the current one.
    SetHddRate(0);
    ResetMMAPISingletonForTesting();
    EngineCreatorTable() = DefaultEngineCreators();
    // The event recorder is put in the table before the engine is made from it.
    EngineCreatorTable().builderOps.notifyGraphEvent = RecordGraphEvent;
    engine = EngineFromPrimary(GetMultiMMAPI());
    ASSERT_NE(engine, nullptr);
    control = new RateControl(engine);
    info = new RateInfo(engine);
    // The engine owns both adapters from here on. The fixture's control and info pointers only
    // borrow them and are good until the engine replaces or releases its pair.
    engine->mediaControl.reset(control);
    engine->mediaInfo.reset(info);
    engine->navigationFacet = OwnedPart<NavigationFacet>(new NavigationLog, [](NavigationFacet* f) { delete f; });
    engine->graphMediaControl = &graphControl;
    // A Blu-ray type is the default because the high-definition types set no navigator property,
    // which keeps "property 51" out of the expected logs. Tests that need another type set it
    // themselves.
    engine->mediaType = MEDIA_TYPE_BD;
  }
  void TearDown() override {
    // The fixture's hold on the renderer goes first, then the engine closes while the graph
    // control and the filters are still alive, and only after that are the filters let go.
    audio.Reset();
    if (engine) {
      engine->Close();
      ReleaseMultiMMAPI(engine);
    }
    filters.clear();
    EngineCreatorTable() = DefaultEngineCreators();
    // Must run before the root is restored: the helper's read-back goes through the test root.
    SetHddRate(0);
    SetSettingsRegistryRoot(kDefaultSettingsRoot);
    g_log = nullptr;
  }

  // Writes the setting and reads it back the way the engine does, so a test stops being misleading
  // if the settings root isn't the one expected. A failed check ends only this helper, not the
  // calling test.
  static void SetHddRate(DWORD value) {
    RegWriteDword(HKEY_CURRENT_USER, kSettingsRoot, "HDD_Rate", value);
    ASSERT_EQ(GetDXSetting("HDD_Rate", 0), static_cast<int32_t>(value));
  }

  // A navigator feeding the main video decoder, the audio decoder with its
  // rate interfaces and, when asked, the HD DVD navigator's information.
  void BuildGraph(GraphParts parts) {
    ComPtr<IGraphBuilder> graph = graphtest::NewGraph();
    ASSERT_TRUE(graph);
    // Each filter answers just the interfaces in its list. Leaving an id out is how a test takes
    // one interface away while the filter itself stays in the graph.
    std::vector<GUID> navigatorIds, videoIds, audioIds, hdIds;
    if (parts.navigator) navigatorIds.push_back(priv::NavigatorRequest::kIid);
    if (parts.video) videoIds.push_back(priv::DecoderRequest::kIid);
    if (parts.rate) audioIds.push_back(priv::AudioDecoderRate::kIid);
    if (parts.stretch) audioIds.push_back(priv::AudioTimeStretch::kIid);
    if (parts.hdInfo) hdIds.push_back(priv::HdDvdNavigatorInfo::kIid);
    // A fake given no ids answers every interface: give it one never asked.
    for (auto* ids : {&navigatorIds, &videoIds, &audioIds, &hdIds})
      if (ids->empty()) ids->push_back(priv::VideoEffect::kIid);
    graphtest::PrivateFilter *navigator = nullptr, *audioDecoder = nullptr, *hd = nullptr;
    auto source = graphtest::MakePrivateFilter(u"Navigator", {graphtest::Pin(u"Out", PINDIR_OUTPUT)}, navigatorIds, {},
                                               GUID_NULL, &navigator);
    auto video = graphtest::MakePrivateFilter(u"Video Decoder", {graphtest::Pin(u"In", PINDIR_INPUT)}, videoIds);
    auto decoder = graphtest::MakePrivateFilter(u"Audio Decoder", {}, audioIds, {}, GUID_NULL, &audioDecoder);
    auto hdNavigator = graphtest::MakePrivateFilter(u"HD DVD Navigator", {}, hdIds, {}, GUID_NULL, &hd);
    const std::pair<ComPtr<IBaseFilter>*, const char16_t*> named[] = {
        {&source, u"Navigator"}, {&video, u"Video Decoder"}, {&decoder, u"Audio Decoder"}, {&hdNavigator, u"HD DVD Navigator"}};
    for (const auto& [f, name] : named) {
      ASSERT_EQ(graph->AddFilter(f->Get(), name), S_OK);
      // The extra reference keeps a filter alive until TearDown, even after a later call has
      // replaced the graph it was in.
      filters.push_back(*f);
    }
    // Only the navigator and the video decoder are connected; that link is the main video path.
    // The audio decoder and the HD DVD navigator have no pins and just stand in the graph.
    ASSERT_EQ(graphtest::Link(graph.Get(), source.Get(), u"Out", video.Get()), S_OK);
    if (parts.renderer) {
      ComPtr<IBaseFilter> renderer;
      // A real renderer is used here, since the mute is checked through its volume.
      ASSERT_EQ(CoCreateInstance(CLSID_DSoundRender, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, renderer.OutVoid()),
                S_OK);
      ASSERT_EQ(graph->AddFilter(renderer.Get(), u"Audio Renderer"), S_OK);
      ASSERT_EQ(renderer->QueryInterface(IID_IBasicAudio, audio.OutVoid()), S_OK);
      // Volume is in hundredths of a decibel, 0 being full and -10000 silence. A value that is
      // neither shows whether the old volume comes back or just a default.
      ASSERT_EQ(audio->put_Volume(-300), S_OK);
      control->audio = audio.Get();
      filters.push_back(renderer);
    }
    Script(navigator->fake(), audioDecoder->fake(), hd->fake());
    // The engine gets the new graph together with its reference, and the reference to the one
    // before is released. A test can therefore call BuildGraph again to change the parts.
    if (IGraphBuilder* previous = std::exchange(engine->graphBuilder->graphBuilder, graph.Detach())) previous->Release();
  }

  void Script(lumi::test::PrivateFake& navigator, lumi::test::PrivateFake& audio, lumi::test::PrivateFake& hd) {
    // Answers by request id and checks the shape of each call. A call with other buffers or sizes
    // is still logged, but without the limit filled in or the numbers added, so the expected log
    // no longer matches.
    navigator.On<priv::NavigatorRequest::Request>(
        [this](uint32_t id, void* first, uint32_t firstSize, void* second, uint32_t secondSize, uint32_t*) {
          std::string entry = "request " + std::to_string(id);
          // Request 36 asks for the navigator's limit: no input, and 8 bytes to fill.
          if (id == 36 && !first && firstSize == 0 && second && secondSize == 8)
            std::memcpy(second, &navigatorLimit, 8);
          // Request 57 passes the rate as a double and the limit as a 64-bit integer. The second
          // buffer is read here, not written.
          if (id == 57 && first && firstSize == 8 && second && secondSize == 8) {
            double rate = 0;
            int64_t limit = 0;
            std::memcpy(&rate, first, 8);
            std::memcpy(&limit, second, 8);
            entry += " " + Num(rate) + " " + std::to_string(limit);
          }
          // Noted before the result is looked up, so a failing request appears in the log as well.
          Note(entry);
          auto it = requestResults.find(id);
          return it == requestResults.end() ? S_OK : it->second;
        });
    // Leaves no entry. The expected logs therefore don't show that the mode was asked for; the
    // same holds for reading the stretch factor.
    audio.On<priv::AudioDecoderRate::GetMode>([this](int32_t* out) {
      *out = mode;
      return S_OK;
    });
    audio.On<priv::AudioDecoderRate::SetStretchFactor>([this](float factor) {
      Note("factor " + Num(factor));
      return factorResult;
    });
    audio.On<priv::AudioDecoderRate::GetStretchFactor>([this](float* out) {
      *out = stretchFactor;
      return S_OK;
    });
    // The code is logged as a number, which makes the "stretch 4097" entries. The limit is written
    // even when the result is a failure.
    audio.On<priv::AudioTimeStretch::GetValue>([this](uint32_t code, int64_t* out) {
      Note("stretch " + std::to_string(code));
      *out = stretchLimit;
      return stretchResult;
    });
    // Only the second word varies. The tests use 2 for a navigator that runs the playback itself
    // and 0 for one that leaves it to the graph.
    hd.On<priv::HdDvdNavigatorInfo::GetPlayerWords>([this](int32_t* words) {
      Note("hd words");
      words[0] = 0;
      words[1] = hdWord;
      return hdWordsResult;
    });
    hd.On<priv::HdDvdNavigatorInfo::GetPlayerState>([this](int32_t* state) {
      Note("hd state");
      *state = hdState;
      return hdStateResult;
    });
  }

  Log log;
  CMMAPI* engine = nullptr;
  RateControl* control = nullptr;
  RateInfo* info = nullptr;
  GraphControl graphControl;
  std::vector<ComPtr<IBaseFilter>> filters;
  ComPtr<IBasicAudio> audio;
  // What the private filters answer.
  int32_t mode = 1;
  // The two limits differ, and the navigator's is the smaller, so the default cases expect 3000 in
  // request 57.
  int64_t stretchLimit = 5000;
  int64_t navigatorLimit = 3000;
  HRESULT stretchResult = S_OK;
  HRESULT factorResult = S_OK;
  float stretchFactor = 1.0f;
  // Ids that aren't in the map succeed, so a test names only the requests that should fail.
  std::map<uint32_t, HRESULT> requestResults;
  int32_t hdWord = 0;
  // Matches the graph's default state. A test must make the two differ to see which one was
  // reported.
  int32_t hdState = State_Running;
  HRESULT hdWordsResult = S_OK;
  HRESULT hdStateResult = S_OK;
};

// ---- the speed slots around the rate helper ----

TEST_F(RateRoutes, SpeedSlotsSilenceTheSoundWhileTheRateChanges) {
  // Without the audio interfaces the speed goes straight to the adapter, which leaves one log
  // entry for each call, and the renderer adds the volume to it.
  BuildGraph({true, true, false, false, false, true});
  // Speeds are in ten-thousandths: 15000 is 1.5 and 10000 is normal speed. Backward play takes a
  // positive number too and reaches the adapter as control 4.
  EXPECT_EQ(engine->PlayForwards(15000), 0);
  EXPECT_EQ(engine->PlayBackwards(20000), 0);
  EXPECT_EQ(log, (Log{"control6 1.5 5 volume -10000", "control4 2 5 volume -10000"}));
  // The sound was silenced only for the change. Afterwards the volume is back at -300 and the mute
  // is no longer counted as on.
  LONG volume = 0;
  audio->get_Volume(&volume);
  EXPECT_EQ(volume, -300);
  EXPECT_EQ(engine->trickMute, 0);
}

TEST_F(RateRoutes, NormalSpeedAfterTrickPlayUnmutesFirst) {
  BuildGraph({true, true, false, false, false, true});
  // Leaves the sound off, as trick play would, so that the next call starts from silence.
  EXPECT_EQ(engine->MuteForTrick(1), 0);
  engine->frameStepFlag = 1;
  EXPECT_EQ(engine->PlayForwards(10000), 0);
  // The adapter already plays at -300 when the rate arrives, so the unmute comes before the rate
  // change. At any other speed the entry would show -10000.
  EXPECT_EQ(log, (Log{"control6 1 5 volume -300"}));
  EXPECT_EQ(engine->trickMute, 0);
  EXPECT_EQ(engine->frameStepFlag, 0);
}

// ---- rate interface mode 1: the navigator plays at the rate ----

TEST_F(RateRoutes, NavigatorRouteTellsTheRateOnlyBetweenHalfAndDoubleSpeed) {
  // Both bounds belong to the range: 0.5 and 2.0 ask for the limits, while 0.4999 and 2.0001 go
  // straight to the adapter. A negative rate turns into control 4 with its magnitude. The
  // navigator value is 1 in each case, since the adapter was given the full rate.
  const struct {
    double rate;
    Log expected;
  } cases[] = {
      {1.5, {"stretch 4097", "request 36", "request 57 1.5 3000", "control6 1.5 5", "value 1"}},
      {0.5, {"stretch 4097", "request 36", "request 57 0.5 3000", "control6 0.5 5", "value 1"}},
      {2.0, {"stretch 4097", "request 36", "request 57 2 3000", "control6 2 5", "value 1"}},
      {0.4999, {"control6 0.4999 5", "value 1"}},
      {2.0001, {"control6 2.0001 5", "value 1"}},
      {-1.0, {"control4 1 5", "value 1"}},
  };
  BuildGraph({});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rate);
    // The log is shared by the whole test, so each case starts with an empty one.
    log.clear();
    EXPECT_EQ(engine->SetRateInternal(c.rate), 0);
    EXPECT_EQ(log, c.expected);
  }
}

TEST_F(RateRoutes, NavigatorRoutePassesTheSmallerLimit) {
  const struct {
    // In the last pair the limits are 2 to the power 32 and one less. Cut to 32 bits the first
    // would be 0 and look smaller; compared in full, the second is passed on.
    int64_t stretch, navigator;
    std::string request57;
  } cases[] = {
      {5000, 3000, "request 57 1.25 3000"},
      {2000, 7000, "request 57 1.25 2000"},
      {4294967296LL, 4294967295LL, "request 57 1.25 4294967295"},  // all 64 bits count
  };
  BuildGraph({});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request57);
    stretchLimit = c.stretch;
    navigatorLimit = c.navigator;
    log.clear();
    EXPECT_EQ(engine->SetRateOnNavigator(1.25), 0);
    // The successful route logs five entries: the stretch limit, requests 36 and 57, the adapter
    // call and the value. The size is checked before the third one is read by index.
    ASSERT_EQ(log.size(), 5u);
    EXPECT_EQ(log[2], c.request57);
  }
}

TEST_F(RateRoutes, NavigatorRouteNeedsItsThreeInterfaces) {
  const struct {
    const char* name;
    GraphParts parts;
    HRESULT expected;
  } cases[] = {
      {"no request interface", {false, true, true, true}, E_NOINTERFACE},
      {"no navigator interface", {true, false, true, true}, E_ABORT},  // main-video look-up with a graph
      {"no rate interface", {true, true, false, true}, E_NOINTERFACE},
      {"no time-stretch interface", {true, true, true, false}, E_NOINTERFACE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Builds a graph for each case, which replaces the one of the case before.
    BuildGraph(c.parts);
    log.clear();
    // Calls the route directly. SetRateInternal would take another path when the rate interface is
    // missing, and the route's own code couldn't be seen.
    EXPECT_EQ(engine->SetRateOnNavigator(1.5), c.expected);
    // The empty log shows that the interfaces are looked up before the first request, so a missing
    // one leaves the playback as it was.
    EXPECT_EQ(log, Log{});
  }
  // Outside the stretch bounds the time-stretch interface is not needed.
  BuildGraph({true, true, true, false});
  log.clear();
  EXPECT_EQ(engine->SetRateOnNavigator(3.0), 0);
  EXPECT_EQ(log, (Log{"control6 3 5", "value 1"}));
}

TEST_F(RateRoutes, NavigatorRouteReturnsEachFailureWhereItHappens) {
  BuildGraph({});
  stretchResult = kStretchFault;
  EXPECT_EQ(engine->SetRateOnNavigator(1.5), kStretchFault);
  // Each failure ends the route: the log stops at the step that failed, and neither the adapter
  // nor the navigator value is touched after it.
  EXPECT_EQ(log, (Log{"stretch 4097"}));
  stretchResult = S_OK;

  log.clear();
  requestResults[36] = kNavigatorFault;
  EXPECT_EQ(engine->SetRateOnNavigator(1.5), kNavigatorFault);
  EXPECT_EQ(log, (Log{"stretch 4097", "request 36"}));

  log.clear();
  // Assigning the whole map also removes the failure of request 36, so that the route gets as far
  // as 57.
  requestResults = {{57, kNavigatorFault}};
  EXPECT_EQ(engine->SetRateOnNavigator(1.5), kNavigatorFault);
  EXPECT_EQ(log, (Log{"stretch 4097", "request 36", "request 57 1.5 3000"}));

  // A failing adapter is returned unless "HDD_Rate" is set.
  log.clear();
  requestResults.clear();
  control->result = E_UNEXPECTED;
  EXPECT_EQ(engine->SetRateOnNavigator(1.5), E_UNEXPECTED);
  EXPECT_EQ(log, (Log{"stretch 4097", "request 36", "request 57 1.5 3000", "control6 1.5 5"}));
  log.clear();
  // Here it only matters that the setting isn't 0. The adapter is still asked for 1.5, not 1.2;
  // its failure is ignored, the value is set and the call succeeds.
  SetHddRate(12000);
  EXPECT_EQ(engine->SetRateOnNavigator(1.5), 0);
  EXPECT_EQ(log, (Log{"stretch 4097", "request 36", "request 57 1.5 3000", "control6 1.5 5", "value 1"}));
}

TEST_F(RateRoutes, FailedOrUnknownModeFallsBackToThePlainRate) {
  BuildGraph({});
  // S_FALSE is a success code other than S_OK, so it can be recognised as the adapter's answer
  // when it comes back.
  control->result = S_FALSE;  // the fallback's own result is returned
  requestResults[36] = kNavigatorFault;
  EXPECT_EQ(engine->SetRateInternal(1.5), S_FALSE);
  // The fallback sets the value first and the speed after, the reverse of the navigator route. The
  // order of the last two entries thus tells which of them ran.
  EXPECT_EQ(log, (Log{"stretch 4097", "request 36", "value 1", "control6 1.5 5"}));

  // For these modes neither route is started. The failing request 36 is still set up, but it isn't
  // reached.
  for (int32_t other : {0, 2, 4}) {
    SCOPED_TRACE(other);
    mode = other;
    log.clear();
    EXPECT_EQ(engine->SetRateInternal(-1.5), S_FALSE);
    EXPECT_EQ(log, (Log{"value 1", "control4 1.5 5"}));
  }
}

TEST_F(RateRoutes, WithoutRateInterfaceTheAdapterPlaysAfterRun) {
  BuildGraph({true, true, false, false});
  EXPECT_EQ(engine->SetRateInternal(1.5), 0);
  // The graph is already running, so no "run" is logged. No "value" appears either, because that
  // belongs to the routes with a rate interface.
  EXPECT_EQ(log, (Log{"control6 1.5 5"}));

  // A failing run ends the route before any rate is set.
  log.clear();
  graphControl.state = State_Paused;
  graphControl.runResult = E_UNEXPECTED;
  EXPECT_EQ(engine->SetRateInternal(1.5), E_UNEXPECTED);
  EXPECT_EQ(log, (Log{"run"}));
}

// ---- rate interface mode 3: the audio decoder stretches ----

TEST_F(RateRoutes, TimeStretchRouteSplitsTheRate) {
  // The adapter's speed times the stretch factor gives the rate. On Blu-ray 1.5 becomes speed 1
  // and factor 1.5, while 3.0 is left wholly to the adapter with factor 1. The event carries the
  // rate in ten-thousandths, so 0.75 gives 7500; it is missing when the adapter plays at 0.5 but
  // would be set to 1. For normal speed with the setting at 9000, the factor is 9000 / 10000 =
  // 0.9.
  const struct {
    int32_t mediaType;
    double rate, current;
    int32_t hddRate;
    Log expected;
  } cases[] = {
      {MEDIA_TYPE_BD, 1.5, 1.0, 0, {"control6 1 5", "factor 1.5", "value 1.5"}},
      {MEDIA_TYPE_BD, 0.5, 1.0, 0, {"control6 1 5", "factor 0.5", "value 0.5"}},
      {MEDIA_TYPE_BD, 3.0, 3.0, 0, {"control6 3 5", "factor 1", "value 1"}},
      {MEDIA_TYPE_BD, -2.0, 1.0, 0, {"control4 2 5", "factor 1", "value 1"}},
      // HD DVD stretches only up to 1.0 and tells the graph the new rate
      // when the adapter already plays at the navigator speed.
      {MEDIA_TYPE_HDDVD, 1.5, 1.5, 0, {"control6 1.5 5", "factor 1", "event 272 15000", "value 1"}},
      {MEDIA_TYPE_HDDVD, 0.75, 1.0, 0, {"control6 1 5", "factor 0.75", "event 272 7500", "value 0.75"}},
      {MEDIA_TYPE_HDDVD, 0.75, 0.5, 0, {"control6 1 5", "factor 0.75", "value 0.75"}},
      // Normal speed on HD DVD is "HDD_Rate" when that is set.
      {MEDIA_TYPE_HDDVD, 1.0, 1.0, 9000, {"control6 1 5", "factor 0.9", "event 272 9000", "value 0.9"}},
  };
  // Set before the rates are tried; the audio filter reports it when the engine asks for the mode.
  mode = 3;
  BuildGraph({});
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.mediaType << " " << c.rate);
    engine->mediaType = c.mediaType;
    // The adapter's present speed is compared with the one about to be set, so it must be in place
    // before the call.
    info->rate = c.current;
    SetHddRate(static_cast<DWORD>(c.hddRate));
    log.clear();
    EXPECT_EQ(engine->SetRateInternal(c.rate), 0);
    EXPECT_EQ(log, c.expected);
  }
}

TEST_F(RateRoutes, TimeStretchFailuresFallBack) {
  mode = 3;
  BuildGraph({});
  // The adapter fails: the route gives up and the plain rate is tried.
  control->result = E_UNEXPECTED;
  // The first entry is the stretch attempt at speed 1, the last one the fallback at the full 1.5.
  // Both fail with the same result, and the fallback's is the one returned.
  EXPECT_EQ(engine->SetRateInternal(1.5), E_UNEXPECTED);
  EXPECT_EQ(log, (Log{"control6 1 5", "value 1", "control6 1.5 5"}));

  // With "HDD_Rate" set the stretch goes on regardless.
  log.clear();
  // A value other than 0 makes the route overlook the adapter's failure. The factor stays 1.5, as
  // the setting replaces only normal speed.
  SetHddRate(12000);
  EXPECT_EQ(engine->SetRateInternal(1.5), 0);
  EXPECT_EQ(log, (Log{"control6 1 5", "factor 1.5", "value 1.5"}));

  // The decoder refuses the factor.
  log.clear();
  SetHddRate(0);
  control->result = S_OK;
  factorResult = kStretchFault;
  // The decoder's refusal isn't returned. The fallback succeeds, so the caller sees 0 and the
  // adapter ends up playing the full rate.
  EXPECT_EQ(engine->SetRateInternal(1.5), 0);
  EXPECT_EQ(log, (Log{"control6 1 5", "factor 1.5", "value 1", "control6 1.5 5"}));
}

TEST_F(RateRoutes, HighDefinitionTypesSetNoNavigatorProperty) {
  // Without the rate interface the log holds just the adapter call and, for a DVD, the property
  // before it.
  BuildGraph({true, true, false, false});
  for (int32_t type : {MEDIA_TYPE_BDRE, MEDIA_TYPE_BD, MEDIA_TYPE_HDDVD, MEDIA_TYPE_AVCHD}) {
    engine->mediaType = type;
    log.clear();
    EXPECT_EQ(engine->SetRateInternal(-1.5), 0);
    EXPECT_EQ(log, (Log{"control4 1.5 5"})) << type;
  }
  engine->mediaType = MEDIA_TYPE_DVD;
  log.clear();
  EXPECT_EQ(engine->SetRateInternal(-1.5), 0);
  // For a DVD the navigator property is set before the adapter gets the new speed.
  EXPECT_EQ(log, (Log{"property 51", "control4 1.5 5"}));
}

// ---- HD DVD slot routes ----

TEST_F(RateRoutes, HdDvdPlayStateAsksTheNavigatorWhenItRunsItself) {
  // With word 2 the player's own state is reported instead of the graph's. If either question
  // fails, its code is returned, the state is the graph's and the speed is 0. If the words fail,
  // the state isn't asked for.
  const struct {
    const char* name;
    int32_t word, playerState;
    HRESULT wordsResult, stateResult;
    HRESULT expected;
    int32_t state, speed;
    Log calls;
  } cases[] = {
      {"player paused", 2, State_Paused, S_OK, S_OK, S_OK, State_Paused, 0, {"hd words", "hd state"}},
      {"player running", 2, State_Running, S_OK, S_OK, S_OK, State_Running, 12500, {"hd words", "hd state"}},
      {"graph decides", 0, State_Paused, S_OK, S_OK, S_OK, State_Running, 12500, {"hd words"}},
      {"words fail", 2, State_Running, kNavigatorFault, S_OK, kNavigatorFault, State_Running, 0, {"hd words"}},
      {"state fails", 2, State_Running, S_OK, kNavigatorFault, kNavigatorFault, State_Running, 0,
       {"hd words", "hd state"}},
  };
  engine->mediaType = MEDIA_TYPE_HDDVD;
  // Reported as 12500 while running. No rate interface is in the graph, so no stretch factor
  // changes the number.
  info->rate = 1.25;
  BuildGraph({true, true, false, false, true});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    hdWord = c.word;
    hdState = c.playerState;
    hdWordsResult = c.wordsResult;
    hdStateResult = c.stateResult;
    log.clear();
    // Starting at -1 shows that both outputs are written even when the call fails.
    int32_t state = -1, speed = -1;
    EXPECT_EQ(engine->GetPlayState(1000, &state, &speed), c.expected);
    EXPECT_EQ(state, c.state);
    EXPECT_EQ(speed, c.speed);
    EXPECT_EQ(log, c.calls);
  }
  // Not running: the navigator is not asked.
  graphControl.state = State_Paused;
  log.clear();
  int32_t state = -1, speed = -1;
  EXPECT_EQ(engine->GetPlayState(1000, &state, &speed), S_OK);
  EXPECT_EQ(state, State_Paused);
  // The speed is 0 although the adapter still gives 1.25: a rate counts only while the graph runs.
  EXPECT_EQ(speed, 0);
  EXPECT_EQ(log, Log{});
}

TEST_F(RateRoutes, HdDvdPlayStateNeedsTheNavigatorAndRoundsToHddRate) {
  engine->mediaType = MEDIA_TYPE_HDDVD;
  info->rate = 1.25;
  BuildGraph({true, true, false, false, false});
  int32_t state = -1, speed = -1;
  // The graph is running and the type is HD DVD, so the navigator must be asked; without its
  // interface the call fails.
  EXPECT_EQ(engine->GetPlayState(1000, &state, &speed), E_NOINTERFACE);

  BuildGraph({true, true, false, false, true});
  // The current speed is 12500. Settings of 12504 and 12496 are 4 away and count as normal speed,
  // reported as 10000; 12505 is 5 away and leaves 12500. A setting of 0 turns the comparison off.
  const struct {
    int32_t mediaType;
    DWORD hddRate;
    int32_t speed;
  } cases[] = {
      {MEDIA_TYPE_HDDVD, 12504, 10000},  // within 4 of "HDD_Rate": normal speed
      {MEDIA_TYPE_HDDVD, 12496, 10000},
      {MEDIA_TYPE_HDDVD, 12505, 12500},
      {MEDIA_TYPE_HDDVD, 0, 12500},
      {MEDIA_TYPE_BD, 12504, 12500},  // HD DVD only
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.mediaType << " " << c.hddRate);
    engine->mediaType = c.mediaType;
    SetHddRate(c.hddRate);
    EXPECT_EQ(engine->GetPlayState(1000, &state, &speed), S_OK);
    EXPECT_EQ(speed, c.speed);
  }
  // The stretch factor of a mode-3 rate interface scales the speed.
  engine->mediaType = MEDIA_TYPE_HDDVD;
  // The last case left 12504 in place. Clearing it keeps the rounding out of the stretch check
  // that follows.
  SetHddRate(0);
  BuildGraph({true, true, true, true, true});
  mode = 3;
  stretchFactor = 0.5f;
  EXPECT_EQ(engine->GetPlayState(1000, &state, &speed), S_OK);
  // 1.25 times the factor 0.5 is 0.625, or 6250 in ten-thousandths.
  EXPECT_EQ(speed, 6250);
}

TEST_F(RateRoutes, HdDvdMenuComesAtOnceWhenTheNavigatorRunsItself) {
  MenuDvdControl dvd;
  engine->mediaType = MEDIA_TYPE_HDDVD;
  // Run only records, so the graph stays paused for the whole test and each case that needs a
  // running graph logs "run" again.
  graphControl.state = State_Paused;
  EXPECT_EQ(engine->ShowMenu(DVD_MENU_Root), E_FAIL);  // no DVD control
  engine->dvdControl = &dvd;
  // The look-up's own code comes back: no graph yet, then a graph without
  // the HD DVD navigator.
  EXPECT_EQ(engine->ShowMenu(DVD_MENU_Root), VFW_E_DVD_GRAPHNOTREADY);
  BuildGraph({true, true, false, false, false});
  EXPECT_EQ(engine->ShowMenu(DVD_MENU_Root), E_NOINTERFACE);
  // None of the refused calls got as far as starting the graph or asking for the menu.
  EXPECT_EQ(log, Log{});

  BuildGraph({true, true, false, false, true});
  const std::string menu = "menu " + std::to_string(DVD_MENU_Root) + " 5";
  // Word 2 skips the run, since the navigator plays by itself; word 0 starts the graph before the
  // menu. If the words fail, neither happens. A DVD doesn't ask the navigator, even though word 2
  // is set up.
  const struct {
    const char* name;
    int32_t mediaType, word;
    HRESULT wordsResult, expected;
    Log calls;
  } cases[] = {
      {"navigator runs itself", MEDIA_TYPE_HDDVD, 2, S_OK, S_FALSE, {"hd words", menu}},
      {"paused graph runs first", MEDIA_TYPE_HDDVD, 0, S_OK, S_FALSE, {"hd words", "run", menu}},
      {"words fail", MEDIA_TYPE_HDDVD, 2, kNavigatorFault, kNavigatorFault, {"hd words"}},
      {"not HD DVD", MEDIA_TYPE_DVD, 2, S_OK, S_FALSE, {"run", menu}},
  };
  // Lets the expected S_FALSE be told from a plain success: it is the DVD control's own answer,
  // passed through.
  dvd.menuResult = S_FALSE;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    engine->mediaType = c.mediaType;
    hdWord = c.word;
    hdWordsResult = c.wordsResult;
    log.clear();
    EXPECT_EQ(engine->ShowMenu(DVD_MENU_Root), c.expected);
    EXPECT_EQ(log, c.calls);
  }
  // The control is about to leave the stack. TearDown closes the engine afterwards and must not
  // find a pointer to it.
  engine->dvdControl = nullptr;
}

TEST_F(RateRoutes, CloseOfHighDefinitionTypes) {
  MenuDvdControl dvd;
  // The entry expected from SetOption, with the flag as a number and 1 for on.
  const std::string resetOnStop = "option " + std::to_string(DVD_ResetOnStop) + " 1";
  const struct {
    int32_t mediaType;
    Log calls;
  } cases[] = {
      {MEDIA_TYPE_BDRE, {resetOnStop}}, {MEDIA_TYPE_BD, {resetOnStop}}, {MEDIA_TYPE_AVCHD, {resetOnStop}},
      {MEDIA_TYPE_HDDVD, {}},           {MEDIA_TYPE_DVD, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mediaType);
    engine->mediaType = c.mediaType;
    // Set again in each pass, because Close leaves the pointer null.
    engine->dvdControl = &dvd;
    log.clear();
    EXPECT_EQ(engine->Close(), 0);
    // Blu-ray and AVCHD types turn reset-on-stop on while the control is still there. HD DVD and
    // DVD leave the option alone.
    EXPECT_EQ(log, c.calls);
    EXPECT_EQ(engine->dvdControl, nullptr);
  }

  // HD DVD clears "GlintorHDDVD" in the product key when the key exists,
  // and never makes the key.
  RegDeleteTreeA(HKEY_CURRENT_USER, kProductKey);
  engine->mediaType = MEDIA_TYPE_HDDVD;
  EXPECT_EQ(engine->Close(), 0);
  EXPECT_FALSE(RegKeyExists(HKEY_CURRENT_USER, kProductKey));
  // The DVD pass is the counterpart: its value must still be 1 after Close, so the 0 in the HD DVD
  // pass is due to the type.
  for (int32_t type : {MEDIA_TYPE_DVD, MEDIA_TYPE_HDDVD}) {
    RegWriteDword(HKEY_CURRENT_USER, kProductKey, "GlintorHDDVD", 1);
    engine->mediaType = type;
    EXPECT_EQ(engine->Close(), 0);
    // Neither 0 nor 1, so a value that wasn't read can't pass for a result.
    DWORD value = 7;
    ASSERT_EQ(lumi::RegReadDword(HKEY_CURRENT_USER, kProductKey, "GlintorHDDVD", value), true);
    EXPECT_EQ(value, type == MEDIA_TYPE_HDDVD ? 0u : 1u) << type;
  }
  // Removes the key the loop has written, so that later tests don't find it.
  RegDeleteTreeA(HKEY_CURRENT_USER, kProductKey);
}

}  // namespace
