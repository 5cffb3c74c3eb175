// The event facet on a real graph queue: rewrites, reactions and the
// drain ending at E_ABORT.
#include <cstdlib>
#include <map>
#include <optional>

#include "control_fixture.h"
#include "core/command_targets.h"
#include "core/display_probes.h"
#include "core/dx_settings.h"
#include "core/registry_helpers.h"
#include "control/renderer_presenter.h"
#include "core/filter_catalogue.h"

namespace controltest {
namespace {

namespace priv = lumi::priv;

// One event as the client sees it: GetEvent's return value, and the code and first parameter after
// any rewriting. The second parameter is not kept.
struct Delivered {
  HRESULT result;
  LONG code;
  LONG_PTR param1;
};

// Puts events in at the graph's own sink and takes them out through the facet, so a test sees the
// whole path: the queue, the rewrite, the reaction and the delivered result.
class Events : public EngineOnGraph {
 protected:
  ComPtr<IMediaEventSink> sink;
  void SetUp() override {
    EngineOnGraph::SetUp();
    ASSERT_EQ(graph->QueryInterface(IID_IMediaEventSink, sink.OutVoid()), S_OK);
    ComPtr<IMediaEvent> events;
    ASSERT_EQ(graph->QueryInterface(IID_IMediaEvent, events.OutVoid()), S_OK);
    events->CancelDefaultHandling(EC_COMPLETE);  // completions pass as queued
  }
  void TearDown() override {
    // The version variable and the display overrides belong to the process, not to the fixture,
    // and would carry over into later tests if left set.
    unsetenv("LUMIDISC_OS_VERSION");
    SetDisplayHardwareIdsForTesting(std::nullopt);
    // The vendor is cached apart from the ids, so clearing the ids alone would leave the old
    // answer in place.
    ResetDisplayVendorCacheForTesting();
    EngineOnGraph::TearDown();
  }
  EventFacet* facet() { return static_cast<EventFacet*>(engine->GetInterface(MMIF_EVENT)); }
  // The second parameter is fixed at 0; tests that need one call sink->Notify themselves.
  void Queue(std::vector<std::pair<LONG, LONG_PTR>> events) {
    for (auto& [code, p1] : events) sink->Notify(code, p1, 0);
  }
  // Drains the queue to E_ABORT.
  std::vector<Delivered> Drain() {
    std::vector<Delivered> out;
    // The bound turns a queue that keeps refilling into a test failure instead of a hang.
    for (int guard = 0; guard < 64; ++guard) {
      LONG code = 0;
      LONG_PTR p1 = 0, p2 = 0;
      // With a timeout of 0 an empty queue answers E_ABORT at once, which is the normal way out of
      // this loop.
      const HRESULT hr = facet()->GetEvent(&code, &p1, &p2, 0);
      if (hr == E_ABORT) return out;
      out.push_back({hr, code, p1});
      // Frees with the values GetEvent returned, after the ones the test needs have been copied.
      facet()->FreeEventParams(code, p1, p2);
    }
    ADD_FAILURE() << "the queue never ran dry";
    return out;
  }
  static std::vector<LONG> Codes(const std::vector<Delivered>& d) {
    std::vector<LONG> codes;
    for (const auto& e : d) codes.push_back(e.code);
    return codes;
  }
};

// After the disc's final code the first completion passes unchanged and the next one is rewritten
// again. For BD, the queue 0x8068, EC_COMPLETE, EC_COMPLETE comes out as 0x8068, EC_COMPLETE,
// 0x8065, and the source's method is called twice along the way.
TEST_F(Events, FinalCompleteLetsOneCompletionThrough) {
  struct Case {
    int32_t mediaType;
    GUID source;
    LONG finalCode;
    LONG switchCode;
    const char* method;
  };
  const Case cases[] = {
      {MEDIA_TYPE_BD, priv::SourcePlayer::kIid, 0x8068, 0x8065, "SourcePlayer.49"},
      {MEDIA_TYPE_BDRE, priv::BdReNavigator::kIid, 0x8091, 0x8064, "BdReNavigator.28"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    // Clears out the previous case's source, so that only the filter added below can take the
    // calls.
    RemoveAllFilters(graph.Get());
    facet()->Reset();
    engine->mediaType = c.mediaType;
    auto* source = AddPrivate({c.source});
    Queue({{c.finalCode, 0}, {EC_COMPLETE, 0}, {EC_COMPLETE, 0}});
    const auto delivered = Drain();
    EXPECT_EQ(Codes(delivered), (std::vector<LONG>{c.finalCode, EC_COMPLETE, c.switchCode}));
    EXPECT_EQ(Methods(source->fake()), (std::vector<std::string>{c.method, c.method}));
  }
}

TEST_F(Events, HdDvdCompletionBecomesTheEnd) {
  engine->mediaType = MEDIA_TYPE_HDDVD;
  // Without a navigator the completion is still handed over, as it is.
  Queue({{EC_COMPLETE, 0}, {0x8097, 0}});
  auto delivered = Drain();
  ASSERT_EQ(delivered.size(), 2u);
  EXPECT_EQ(delivered[0].code, EC_COMPLETE);
  // S_FALSE tells the client that the reaction failed, while the event itself is not lost.
  EXPECT_EQ(delivered[0].result, S_FALSE);
  EXPECT_EQ(delivered[1].code, EC_COMPLETE);  // 0x8097 on HD DVD
  auto* navigator = AddPrivate({priv::HdDvdNavigator::kIid});
  // The same event as before, now with a navigator in the graph: it is rewritten to 0x8096 and the
  // navigator is called once.
  Queue({{EC_COMPLETE, 0}});
  delivered = Drain();
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0].code, 0x8096);
  EXPECT_EQ(Methods(navigator->fake()), (std::vector<std::string>{"HdDvdNavigator.6"}));
  // Shows that the rewrite of 0x8097 depends on the media type, as here the code passes unchanged.
  engine->mediaType = 34;
  Queue({{0x8097, 0}});
  EXPECT_EQ(Codes(Drain()), (std::vector<LONG>{0x8097}));
}

// The decoder's factor of 1.5 stands for a rate of 15000, since 10000 is normal speed. On BD it
// replaces the queued 10000. On HD DVD the HDD_Rate setting takes part: 14996, 4 away from 15000,
// leaves the queued rate alone, while 14995, 5 away, lets the decoder's rate through. A queued
// 10010 is delivered as it is.
TEST_F(Events, RateChangeTakesTheAudioDecoderSpeed) {
  auto* rate = AddPrivate({priv::AudioDecoderRate::kIid});
  rate->fake().On<priv::AudioDecoderRate::GetMode>([](int32_t* mode) {
    *mode = 3;
    return S_OK;
  });
  rate->fake().On<priv::AudioDecoderRate::GetStretchFactor>([](float* speed) {
    *speed = 1.5f;
    return S_OK;
  });
  struct Case {
    int32_t mediaType;
    DWORD hdRate;
    LONG_PTR queued, delivered;
  };
  const Case cases[] = {
      {MEDIA_TYPE_BD, 0, 10000, 15000},
      {MEDIA_TYPE_HDDVD, 14996, 10000, 10000},
      {MEDIA_TYPE_HDDVD, 14995, 10000, 15000},
      {MEDIA_TYPE_HDDVD, 0, 10010, 10010},
  };
  for (const Case& c : cases) {
    engine->mediaType = c.mediaType;
    RegWriteDword(HKEY_CURRENT_USER, GetSettingsRegistryRoot().c_str(), "HDD_Rate", c.hdRate);
    Queue({{EC_DVD_PLAYBACK_RATE_CHANGE, c.queued}});
    const auto delivered = Drain();
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].param1, c.delivered) << c.hdRate;
    // The engine keeps the delivered rate, not the queued one.
    EXPECT_EQ(engine->speed, c.delivered);
  }
  // The value is in the registry and not in the fixture, so it is put back to 0 for the tests that
  // follow.
  RegWriteDword(HKEY_CURRENT_USER, GetSettingsRegistryRoot().c_str(), "HDD_Rate", 0);
}

TEST_F(Events, BuildFlagsAndDecoderModeLock) {
  engine->buildFlags = 0x08000001;
  Queue({{0x807E, 1}});  // param2 0 clears 0x08000000
  Drain();
  // Three things happen to the word: bit 0x04000000 is set by the first parameter, 0x08000000 is
  // cleared by the second, and the unrelated low bit survives.
  EXPECT_EQ(engine->buildFlags, 0x04000001u);

  auto* settings = AddDecoder({priv::DecoderSettings::kIid});
  // The lock event itself makes one decoder call, with argument 4; later requests through the
  // navigation facet are then turned away.
  Queue({{0x807F, 1}});
  Drain();
  ASSERT_EQ(settings->fake().Calls().size(), 1u);
  EXPECT_EQ(settings->fake().Calls()[0].method, "DecoderSettings.10");
  EXPECT_EQ(settings->fake().Calls()[0].args, (std::vector<uint64_t>{4}));
  auto* navigation = static_cast<NavigationFacet*>(engine->GetInterface(MMIF_NAVIGATION));
  EXPECT_EQ(navigation->SetDecoderMode(4), S_FALSE);  // locked: nothing called
  // Still one call, so the refused request did not reach the decoder.
  EXPECT_EQ(settings->fake().Calls().size(), 1u);
}

TEST_F(Events, SourceRequestAndErrorAbort) {
  auto* player = AddPrivate({priv::SourcePlayer::kIid});
  // Sent directly because both parameters matter here: they arrive as the last two arguments.
  sink->Notify(0x8614, 5, 6);
  Drain();
  ASSERT_EQ(player->fake().Calls().size(), 1u);
  EXPECT_EQ(player->fake().Calls()[0].method, "SourcePlayer.56");
  // The leading 42 is supplied by the facet; the event carries only 5 and 6.
  EXPECT_EQ(player->fake().Calls()[0].args, (std::vector<uint64_t>{42, 5, 6}));
  // Without a graph nothing is read.
  engine->graphBuilder->graphBuilder->Release();
  // The engine's reference was given up just before, so the pointer must not stay behind. The end
  // of the test stores it again and adds the reference back, which keeps the graph's count
  // balanced for teardown.
  engine->graphBuilder->graphBuilder = nullptr;
  facet()->Reset();
  LONG code = 0;
  LONG_PTR p1 = 0, p2 = 0;
  EXPECT_EQ(facet()->GetEvent(&code, &p1, &p2, 0), E_NOTIMPL);
  // A null output pointer gives E_POINTER even with no graph, so the arguments are checked first.
  EXPECT_EQ(facet()->GetEvent(nullptr, &p1, &p2, 0), E_POINTER);
  engine->graphBuilder->graphBuilder = graph.Get();
  graph->AddRef();
}


// The renderer helper's presenter, recording its operations.
struct RecordingPresenter final : RendererPresenter {
  // Entries start with the operation's number, followed by its arguments, so one comparison covers
  // the calls, their values and their order.
  std::vector<std::string> log;
  HRESULT SetMode(int32_t mode) override { return Note("5 " + std::to_string(mode)); }
  HRESULT SetSourceSize(float w, float h) override { return Note("18 " + Num(w) + " " + Num(h)); }
  HRESULT SetSourceRect(int32_t s, float a, float b, float w, float h) override {
    return Note("27 " + std::to_string(s) + " " + Num(a) + " " + Num(b) + " " + Num(w) + " " + Num(h));
  }
  HRESULT BeginUpdate() override { return Note("41"); }
  HRESULT EndUpdate() override { return Note("42"); }
  HRESULT Note(std::string entry) {
    log.push_back(std::move(entry));
    return S_OK;
  }
  // Cuts to a whole number so that 720.0f is logged as "720" and not with decimals.
  static std::string Num(float v) { return std::to_string(static_cast<int>(v)); }
};

TEST_F(Events, SourceNotificationResizesTheH264Presenter) {
  // The resize is tested with all of its conditions in place: the BD type, subtype 67 and the
  // registry switch set to 1.
  engine->mediaType = MEDIA_TYPE_BD;
  engine->mediaSubtype = 67;
  RegWriteDword(HKEY_LOCAL_MACHINE, GetSettingsRegistryRoot().c_str(), "DX_H264_UseGlintorer", 1);
  // Lives on the stack and is captured by reference, so it has to outlast the drain in which the
  // helper hands it out.
  RecordingPresenter presenter;
  // One filter answers for both interfaces, so the renderer calls and the source calls land in the
  // same list.
  auto* helper = AddPrivate({priv::RendererHelper::kIid, priv::SourcePlayer::kIid}, CLSID_QVGLINTOR);
  helper->fake().On<priv::RendererHelper::GetPresenter>([&](void** out) {
    *out = &presenter;
    return S_OK;
  });
  // The first parameter packs the size: the high word 0x01E0 is 480, the height, and the low word
  // 0x02D0 is 720, the width.
  sink->Notify(0x8001, 0x01E002D0, 0);
  Drain();
  // The mode, the size and the rectangle must all fall between operations 41 and 42, which open
  // and close the update.
  EXPECT_EQ(presenter.log, (std::vector<std::string>{"41", "5 0", "18 720 480", "27 0 0 0 720 480", "42"}));
  ASSERT_FALSE(helper->fake().Calls().empty());
  EXPECT_EQ(helper->fake().Calls()[0].method, "SourcePlayer.56");
  // The source player is told of the notification by its code alone; the packed size is not passed
  // on.
  EXPECT_EQ(helper->fake().Calls()[0].args, (std::vector<uint64_t>{0x8001, 0, 0}));
  RegWriteDword(HKEY_LOCAL_MACHINE, GetSettingsRegistryRoot().c_str(), "DX_H264_UseGlintorer", 0);
}

TEST_F(Events, RejectedSampleRestartsTheGraph) {
  ComPtr<IMediaControl> control;
  ASSERT_EQ(graph->QueryInterface(IID_IMediaControl, control.OutVoid()), S_OK);
  for (DWORD ignore : {1u, 0u}) {
    // Each pass starts from a stopped graph, so a running state afterwards can only come from the
    // reaction.
    control->Stop();
    RegWriteDword(HKEY_CURRENT_USER, GetSettingsRegistryRoot().c_str(), "DX_IgnoreSampleRejected", ignore);
    // Going through HRESULT first makes the value negative, so it is sign-extended to the width of
    // LONG_PTR as a real failure code would be.
    sink->Notify(EC_ERRORABORT, static_cast<LONG_PTR>(static_cast<HRESULT>(0x8004022Bu)), 0);
    const auto delivered = Drain();
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].code, EC_ERRORABORT);
    // Starts as a value neither case expects, so a GetState that wrote nothing would fail the
    // check.
    OAFilterState state = State_Paused;
    control->GetState(0, &state);
    EXPECT_EQ(state, ignore ? State_Stopped : State_Running) << ignore;
  }
  control->Stop();
  RegWriteDword(HKEY_CURRENT_USER, GetSettingsRegistryRoot().c_str(), "DX_IgnoreSampleRejected", 0);
}

TEST_F(Events, HandlersThatDoNotApply) {
  engine->mediaType = MEDIA_TYPE_HDDVD;
  // The rate-mode event is handed over as the end even when its handler
  // fails (no rate-mode operation is installed).
  Queue({{0x8098, 1}});
  auto delivered = Drain();
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0].code, 0x8096);
  EXPECT_EQ(delivered[0].result, S_FALSE);
  // A stream state other than 1 or 2 changes nothing.
  auto* helper = AddPrivate({priv::RendererHelper::kIid});
  // State 3 is outside the accepted pair, so the event comes back with S_FALSE and the helper is
  // not called.
  sink->Notify(0x8612, 3, 0);
  delivered = Drain();
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0].result, S_FALSE);
  EXPECT_TRUE(helper->fake().Calls().empty());
  sink->Notify(0x8612, 2, 4);
  Drain();
  ASSERT_EQ(helper->fake().Calls().size(), 1u);
  // The arguments arrive in the opposite order to the event: the second parameter, 4, comes first
  // and the state, 2, follows.
  EXPECT_EQ(helper->fake().Calls()[0].args, (std::vector<uint64_t>{4, 2}));
}

TEST_F(Events, NotifyWindowWithoutAGraphIsKeptAsPending) {
  engine->graphBuilder->graphBuilder->Release();
  engine->graphBuilder->graphBuilder = nullptr;
  facet()->Reset();
  // An arbitrary value that is only stored and compared here, so no real window is needed.
  auto* window = reinterpret_cast<HWND>(0x1234);
  // The call reports failure and yet records the window and message on the engine, so the pending
  // fields have to be checked as well as the result.
  EXPECT_TRUE(FAILED(facet()->SetNotifyWindow(window, 0x8001, 0)));
  EXPECT_EQ(engine->pendingNotifyWindow, window);
  EXPECT_EQ(engine->pendingNotifyMessage, 0x8001u);
  EXPECT_TRUE(FAILED(facet()->SetNotifyFlags(1)));
  engine->graphBuilder->graphBuilder = graph.Get();
  graph->AddRef();
}

// The graph operations the reactions call, replaced by stand-ins that note
// each call in one log (with the private methods of the disc's filters) and
// answer what the case asks (S_OK unless told).
struct CallLog {
  static std::vector<std::string>& Entries() {
    static std::vector<std::string> entries;
    return entries;
  }
  static std::map<std::string, HRESULT>& Answers() {
    static std::map<std::string, HRESULT> answers;
    return answers;
  }
  // The log entry includes the detail, but the answer is looked up by the key alone. An answer for
  // "A" therefore applies to "A vsd" and "A h264" alike.
  static HRESULT Note(const std::string& key, const std::string& detail = {}) {
    Entries().push_back(detail.empty() ? key : key + " " + detail);
    const auto it = Answers().find(key);
    return it == Answers().end() ? S_OK : it->second;
  }
  // Turns a class id into a short word so that the expected calls can be read. A null id gets its
  // own word, because one BD switch passes it on purpose.
  static std::string Decoder(const GUID& clsid) {
    if (clsid == CLSID_QVVSD) return "vsd";
    if (clsid == CLSID_QVH264DEC) return "h264";
    if (clsid == CLSID_QVVC1DEC) return "vc1";
    return clsid == GUID_NULL ? "null" : "other";
  }
  static std::string Pair(intptr_t a, intptr_t b) { return std::to_string(a) + " " + std::to_string(b); }
};

// Replaces the graph operations and scripts the disc filter's methods so that both write to one
// log. The order between a graph operation and the navigator or source call after it can then be
// checked, which separate call lists could not show.
class Reactions : public Events {
 protected:
  // Copy of the process-wide command table, taken before the overlay entry is replaced and put
  // back in TearDown.
  CommandTargets savedTargets;
  graphtest::PrivateFilter* disc = nullptr;

  void SetUp() override {
    Events::SetUp();
    // The log and answers are static and outlive each test, so they are emptied before anything
    // can write to them.
    CallLog::Entries().clear();
    CallLog::Answers().clear();
    savedTargets = CommandTargetTable();
    GraphBuilderOps& o = ops();
    o.reconfigureOnEventA = [](TQVGraphBuilder*, GUID c) { return CallLog::Note("A", CallLog::Decoder(c)); };
    o.reconfigureOnEventB = [](TQVGraphBuilder*) { return CallLog::Note("B"); };
    o.reconfigureOnEventC = [](TQVGraphBuilder*, GUID from, GUID to) {
      return CallLog::Note("C", CallLog::Decoder(from) + " " + CallLog::Decoder(to));
    };
    o.applyPlaybackRateMode = [](TQVGraphBuilder*, int32_t reselect, int32_t argument) {
      return CallLog::Note("rate", CallLog::Pair(reselect, argument));
    };
    o.handleDiscStreamChange = [](TQVGraphBuilder*, intptr_t p) { return CallLog::Note("disc", std::to_string(p)); };
    o.handleVideoStreamChange = [](TQVGraphBuilder*, intptr_t p) { return CallLog::Note("video", std::to_string(p)); };
    o.resizeVideo = [](TQVGraphBuilder*) { return CallLog::Note("resize"); };
    o.restartRendererHelper = [](TQVGraphBuilder*) { return CallLog::Note("restart"); };
    CommandTargetTable().TQVGraphBuilder_RenderOverlay = [](TGraphUtility*, intptr_t enable) -> HRESULT {
      return CallLog::Note("overlay", std::to_string(enable));
    };
    // One filter stands for the disc's navigator and source interfaces.
    disc = AddPrivate({priv::HdDvdNavigator::kIid, priv::SourcePlayer::kIid, priv::BdReNavigator::kIid});
    auto& f = disc->fake();
    f.On<priv::HdDvdNavigator::Resume>([] { return CallLog::Note("nav.6"); });
    f.On<priv::HdDvdNavigator::Call12>(
        [](uintptr_t v, intptr_t w) { return CallLog::Note("nav.12", CallLog::Pair(static_cast<intptr_t>(v), w)); });
    f.On<priv::HdDvdNavigator::Call13>(
        [](intptr_t a, intptr_t b) { return CallLog::Note("nav.13", CallLog::Pair(a, b)); });
    f.On<priv::SourcePlayer::Call49>([] { return CallLog::Note("bd.49"); });
    f.On<priv::BdReNavigator::Call28>([] { return CallLog::Note("bdre.28"); });
  }
  void TearDown() override {
    CommandTargetTable() = savedTargets;
    Events::TearDown();
  }

  // One received code against the calls its reaction makes, the code the
  // client is handed and GetEvent's result (a failing reaction still hands
  // the event over, with S_FALSE).
  struct Case {
    const char* name;
    int32_t mediaType;
    LONG code;
    LONG_PTR p1, p2;
    // Keys without arguments, as Note looks them up; a call not listed answers S_OK.
    std::map<std::string, HRESULT> answers;
    std::vector<std::string> calls;
    LONG delivered;
    HRESULT result;
  };
  // Runs one case from a reset facet, so that the rows in a table do not depend on each other. The
  // answers are assigned as a whole, which also drops those of the row before.
  void Check(const Case& c) {
    SCOPED_TRACE(c.name);
    facet()->Reset();
    engine->mediaType = c.mediaType;
    CallLog::Entries().clear();
    CallLog::Answers() = c.answers;
    sink->Notify(c.code, c.p1, c.p2);
    const auto delivered = Drain();
    // One event in must give one event out: a reaction neither swallows its event nor queues
    // another.
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].code, c.delivered);
    EXPECT_EQ(delivered[0].result, c.result);
    EXPECT_EQ(CallLog::Entries(), c.calls);
  }
};

TEST_F(Reactions, EachCodeMakesItsCalls) {
  // Each row lists its calls in order. In "rate mode 1 falls back to 2", "rate 1 1" succeeds and
  // "nav.12 1 7" fails, so mode 2 is tried with "rate 1 2" and then "nav.6", and the result is
  // S_OK. A failed step ends the other sequences with S_FALSE. Success codes such as 2 are used
  // because some reactions pass them on, as the resize does, while others, such as the disc stream
  // change, report S_OK. The overlay and video rows send 5 yet log 0 and 1, so those arguments are
  // not the event's parameter.
  const Case cases[] = {
      {"HD DVD end of playback", 51, EC_COMPLETE, 0, 0, {}, {"nav.6"}, 0x8096, S_OK},
      {"BD end of playback", 50, EC_COMPLETE, 0, 0, {}, {"bd.49"}, 0x8065, S_OK},
      {"AVCHD end of playback", 52, EC_COMPLETE, 0, 0, {}, {"bd.49"}, 0x8065, S_OK},
      {"BD-RE end of playback", 49, EC_COMPLETE, 0, 0, {}, {"bdre.28"}, 0x8064, S_OK},
      {"file end of playback", 34, EC_COMPLETE, 0, 0, {}, {}, EC_COMPLETE, S_OK},
      // BD-RE decoder switch by kind, then the source's follow-up call.
      {"BD-RE kind 0", 49, 0x8064, 0, 0, {}, {"A vsd", "bdre.28"}, 0x8064, S_OK},
      {"BD-RE kind 1", 49, 0x8064, 1, 0, {}, {"B", "bdre.28"}, 0x8064, S_OK},
      {"BD-RE kind 2", 49, 0x8064, 2, 0, {}, {"A h264", "bdre.28"}, 0x8064, S_OK},
      {"BD-RE kind 3", 49, 0x8064, 3, 0, {}, {"A vsd", "bdre.28"}, 0x8064, S_OK},
      {"BD-RE kind 4 fails", 49, 0x8064, 4, 0, {}, {}, 0x8064, S_FALSE},
      {"BD-RE failed switch", 49, 0x8064, 2, 0, {{"A", E_FAIL}}, {"A h264"}, 0x8064, S_FALSE},
      {"BD-RE switch result", 49, 0x8064, 1, 0, {{"B", 2}, {"bdre.28", 3}}, {"B", "bdre.28"}, 0x8064, S_OK},
      // BD decoder switch from one class to another.
      {"BD kinds 0 to 1", 50, 0x8065, 0, 1, {}, {"C vsd h264", "bd.49"}, 0x8065, S_OK},
      {"BD kinds 2 to 3", 50, 0x8065, 2, 3, {}, {"C vc1 null", "bd.49"}, 0x8065, S_OK},
      {"BD failed switch", 50, 0x8065, 1, 0, {{"C", E_FAIL}}, {"C h264 vsd"}, 0x8065, S_FALSE},
      // HD DVD end: the rate mode's result, then the navigator resumes.
      {"HD DVD end", 51, 0x8096, 0, 0, {{"rate", 2}}, {"rate 0 0", "nav.6"}, 0x8096, 2},
      {"HD DVD end elsewhere", 50, 0x8096, 0, 0, {}, {}, 0x8096, S_OK},
      // HD DVD rate mode, always handed over as the end.
      {"rate mode 1", 51, 0x8098, 1, 7, {}, {"rate 1 1", "nav.12 1 7"}, 0x8096, S_OK},
      {"rate mode 1 falls back to 2", 51, 0x8098, 1, 7, {{"nav.12", E_FAIL}},
       {"rate 1 1", "nav.12 1 7", "rate 1 2", "nav.6"}, 0x8096, S_OK},
      {"rate mode 1 refused", 51, 0x8098, 1, 7, {{"rate", E_FAIL}}, {"rate 1 1"}, 0x8096, S_FALSE},
      {"rate mode 2", 51, 0x8098, 2, 7, {}, {"rate 1 2", "nav.6"}, 0x8096, S_OK},
      {"rate mode 2 resume fails", 51, 0x8098, 2, 7, {{"nav.6", E_FAIL}}, {"rate 1 2", "nav.6"}, 0x8096, S_FALSE},
      {"rate mode 3", 51, 0x8098, 3, 7, {}, {}, 0x8096, S_OK},
      {"rate mode off HD DVD", 50, 0x8098, 1, 7, {}, {}, 0x8096, S_OK},
      // Navigator call: its result is not used.
      {"navigator call", 51, 0x8099, 5, 6, {{"nav.13", E_FAIL}}, {"nav.13 5 6"}, 0x8099, S_OK},
      {"resize", 51, 0x809A, 0, 0, {{"nav.6", 2}}, {"resize", "nav.6"}, 0x809A, 2},
      {"resize fails", 51, 0x809A, 0, 0, {{"resize", E_FAIL}}, {"resize"}, 0x809A, S_FALSE},
      {"resize off HD DVD", 50, 0x809A, 0, 0, {}, {}, 0x809A, S_OK},
      {"renderer restart", 51, 0x809C, 1, 0, {{"restart", 2}}, {"restart"}, 0x809C, 2},
      {"renderer restart flag 0", 51, 0x809C, 0, 0, {}, {}, 0x809C, S_OK},
      {"renderer restart off HD DVD", 50, 0x809C, 1, 0, {}, {}, 0x809C, S_OK},
      {"overlay", 1, 0x8C16, 5, 0, {{"overlay", 2}}, {"overlay 0"}, 0x8C16, 2},
      {"video stream change", 1, 0x8C17, 5, 0, {{"video", 2}}, {"video 1"}, 0x8C17, 2},
      {"disc stream change", 50, 0x8009, 9, 0, {{"disc", 2}}, {"disc 9"}, 0x8009, S_OK},
      {"stream change pending", 50, 0x800A, 9, 0, {}, {}, 0x800A, S_OK},
  };
  for (const Case& c : cases) Check(c);
}

// Without the disc's navigator or source interfaces a reaction that needs
// one stops where it would call it; the event is still handed over.
TEST_F(Reactions, FollowUpsWithoutTheDiscsInterfaces) {
  // Takes away all three disc interfaces at once, since one filter carried them.
  ASSERT_EQ(graph->RemoveFilter(static_cast<IBaseFilter*>(disc)), S_OK);
  // The graph operation that comes before the missing interface still runs, so "BD switch" logs "C
  // vsd h264" and only then fails. An end of playback keeps EC_COMPLETE, because the rewrite
  // depends on the call that could not be made.
  const Case cases[] = {
      {"HD DVD end of playback", 51, EC_COMPLETE, 0, 0, {}, {}, EC_COMPLETE, S_FALSE},
      {"BD end of playback", 50, EC_COMPLETE, 0, 0, {}, {}, EC_COMPLETE, S_FALSE},
      {"BD-RE end of playback", 49, EC_COMPLETE, 0, 0, {}, {}, EC_COMPLETE, S_FALSE},
      {"BD-RE switch", 49, 0x8064, 1, 0, {}, {"B"}, 0x8064, S_FALSE},
      {"BD switch", 50, 0x8065, 0, 1, {}, {"C vsd h264"}, 0x8065, S_FALSE},
      {"HD DVD end", 51, 0x8096, 0, 0, {}, {"rate 0 0"}, 0x8096, S_FALSE},
      {"rate mode 2", 51, 0x8098, 2, 7, {}, {"rate 1 2"}, 0x8096, S_FALSE},
      {"navigator call", 51, 0x8099, 5, 6, {}, {}, 0x8099, S_FALSE},
      {"resize", 51, 0x809A, 0, 0, {}, {"resize"}, 0x809A, S_FALSE},
  };
  for (const Case& c : cases) Check(c);
}

TEST_F(Reactions, StreamChangeFlagFollowsThePendingAndChangedEvents) {
  struct Case {
    LONG code;
    HRESULT handled;
    int32_t before, after;
  };
  const Case cases[] = {
      {0x800A, S_OK, 0, 1},
      {0x8009, S_OK, 1, 0},
      {0x8009, E_FAIL, 1, 1},  // a change not handled stays pending
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.code << " " << c.handled);
    // Preset to the opposite of the expected value in the first two rows, so that a flag nobody
    // touched would fail them.
    engine->streamChangePending = c.before;
    // Only 0x8009 consults this answer. With E_FAIL the flag stays at 1, so the change still
    // counts as pending.
    CallLog::Answers() = {{"disc", c.handled}};
    Queue({{c.code, 3}});
    Drain();
    EXPECT_EQ(engine->streamChangePending, c.after);
  }
}

// The renderer helper is asked for its input pins until one is fed by the
// event's filter; that stream gets the state.
TEST_F(Events, RendererStreamFollowsTheFeedingFilter) {
  auto* helper = AddPrivate({priv::RendererHelper::kIid}, GUID_NULL,
                            {graphtest::Pin(u"In0", PINDIR_INPUT), graphtest::Pin(u"In1", PINDIR_INPUT)});
  std::vector<ComPtr<IBaseFilter>> feeders;
  // Connects the first feeder to In0 and the second to In1, so a feeder's index is also the number
  // of the stream it supplies.
  for (const char16_t* input : {u"In0", u"In1"}) {
    ComPtr<IBaseFilter> f = graphtest::MakeFilter(u"feeder", {graphtest::Pin(u"Out", PINDIR_OUTPUT)});
    // Both ends have to be in the graph before ConnectDirect can join them.
    ASSERT_TRUE(SUCCEEDED(graph->AddFilter(f.Get(), nullptr)));
    ComPtr<IPin> out, in;
    ASSERT_EQ(f->FindPin(u"Out", out.ReleaseAndGetAddressOf()), S_OK);
    ASSERT_EQ(static_cast<IBaseFilter*>(helper)->FindPin(input, in.ReleaseAndGetAddressOf()), S_OK);
    ASSERT_EQ(graph->ConnectDirect(out.Get(), in.Get(), nullptr), S_OK);
    feeders.push_back(f);
  }
  ComPtr<IBaseFilter> loose = graphtest::MakeFilter(u"loose", {graphtest::Pin(u"Out", PINDIR_OUTPUT)});
  ASSERT_TRUE(SUCCEEDED(graph->AddFilter(loose.Get(), nullptr)));
  struct Case {
    LONG_PTR state;
    IBaseFilter* filter;
    HRESULT result;
    // Stream number first, then state: the row with feeders[1] and state 1 expects {1, 1}, the one
    // with feeders[0] and state 2 expects {0, 2}. An empty list means the state must not be set at
    // all.
    std::vector<std::vector<uint64_t>> streamStates;  // SetStreamState arguments
  };
  const Case cases[] = {
      {1, feeders[1].Get(), S_OK, {{1, 1}}},
      {2, feeders[0].Get(), S_OK, {{0, 2}}},
      {3, feeders[0].Get(), S_FALSE, {}},
      {1, loose.Get(), S_FALSE, {}},  // its output feeds nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    // The fake's call list grows through the whole loop, so each case looks only at the calls
    // after this position.
    const size_t before = helper->fake().Calls().size();
    // The second parameter carries the filter's address, which is how the reaction learns whose
    // stream is meant.
    sink->Notify(0x8610, c.state, reinterpret_cast<LONG_PTR>(c.filter));
    const auto delivered = Drain();
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].code, 0x8610);
    EXPECT_EQ(delivered[0].result, c.result);
    std::vector<std::vector<uint64_t>> states;
    const auto calls = helper->fake().Calls();
    // Finding the pin may involve other helper calls, so just the state-setting method is picked
    // out for the comparison.
    for (size_t i = before; i < calls.size(); ++i)
      if (calls[i].method == "RendererHelper.17") states.push_back(calls[i].args);
    EXPECT_EQ(states, c.streamStates);
  }
}

// The renderer refresh runs only on an ATI adapter under Windows 5.
TEST_F(Events, RendererRefreshOnlyOnAtiUnderWindowsFive) {
  auto* helper = AddPrivate({priv::RendererHelper::kIid});
  // Answers 2, a success code other than S_OK, so the result shows whether the refresh ran and its
  // value was passed on.
  helper->fake().On<priv::RendererHelper::Refresh>([] { return HRESULT{2}; });
  struct Case {
    const char* id;
    const char* os;
    std::vector<std::string> calls;
    HRESULT result;  // the refresh's own
  };
  // The second and third rows each change one condition of the first, the system version or the
  // adapter's vendor, so each condition is shown to be needed by itself.
  const Case cases[] = {
      {"PCI\\VEN_1002&DEV_6798", "5.1", {"RendererHelper.13"}, 2},
      {"PCI\\VEN_1002&DEV_6798", "6.1", {}, S_OK},
      {"PCI\\VEN_10DE&DEV_1C03", "5.1", {}, S_OK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.id) + " " + c.os);
    SetDisplayHardwareIdsForTesting(std::vector<std::string>{c.id});
    // Dropped after the new ids are in place; otherwise the vendor found for the previous case
    // would be used again.
    ResetDisplayVendorCacheForTesting();
    setenv("LUMIDISC_OS_VERSION", c.os, 1);
    const size_t before = helper->fake().Calls().size();
    sink->Notify(0x8080, 0, 0);
    const auto delivered = Drain();
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].code, 0x8080);
    EXPECT_EQ(delivered[0].result, c.result);
    std::vector<std::string> calls;
    for (size_t i = before; i < helper->fake().Calls().size(); ++i) calls.push_back(helper->fake().Calls()[i].method);
    EXPECT_EQ(calls, c.calls);
  }
}

// A domain or title change ends a trick-play mute (the saved volume comes
// back); only the domain change also ends frame stepping.
TEST_F(Events, DomainAndTitleChangesRestoreTheVolume) {
  ComPtr<IBaseFilter> renderer;
  // A sound renderer is needed in the graph, as the volume is restored and read back through its
  // IBasicAudio.
  ASSERT_EQ(CoCreateInstance(CLSID_DSoundRender, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, renderer.OutVoid()),
            S_OK);
  ASSERT_EQ(graph->AddFilter(renderer.Get(), u"Audio Renderer"), S_OK);
  ComPtr<IBasicAudio> audio;
  ASSERT_EQ(renderer->QueryInterface(IID_IBasicAudio, audio.OutVoid()), S_OK);
  struct Case {
    LONG code;
    LONG volume;
    int32_t trickMute, frameStep;
  };
  // The rows separate the two effects: a domain change ends the mute and the stepping, a title
  // change ends only the mute, and a chapter start ends neither.
  const Case cases[] = {
      {EC_DVD_DOMAIN_CHANGE, -100, 0, 0},
      {EC_DVD_TITLE_CHANGE, -100, 0, 1},
      {EC_DVD_CHAPTER_START, -10000, 1, 1},  // other events leave both alone
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    // Volumes are in hundredths of a decibel: -10000 is silence and the saved -100 is 1 dB below
    // full. Each case starts muted, so reading -100 afterwards proves the restore.
    ASSERT_EQ(audio->put_Volume(-10000), S_OK);
    engine->trickMute = 1;
    engine->savedVolume = -100;
    engine->frameStepFlag = 1;
    Queue({{c.code, 1}});
    ASSERT_EQ(Drain().size(), 1u);
    LONG volume = 0;
    ASSERT_EQ(audio->get_Volume(&volume), S_OK);
    EXPECT_EQ(volume, c.volume);
    EXPECT_EQ(engine->trickMute, c.trickMute);
    EXPECT_EQ(engine->frameStepFlag, c.frameStep);
  }
  // The last case leaves the mute on, so it is cleared before teardown.
  engine->trickMute = 0;
}

// A lost audio device (DirectSound's buffer-lost code) stops the graph and
// runs it again; an error the facet does not know leaves it alone.
TEST_F(Events, LostAudioDeviceRestartsTheGraph) {
  StateLogFilter* states = AddStateLog();
  ASSERT_NE(states, nullptr);
  ComPtr<IMediaControl> control;
  ASSERT_EQ(graph->QueryInterface(IID_IMediaControl, control.OutVoid()), S_OK);
  // The graph has to be active first, or stopping it would cause no state change to record.
  ASSERT_TRUE(SUCCEEDED(control->Pause()));
  // Drops the entries made by the pause, so the log holds only what the event causes.
  states->log.clear();
  sink->Notify(EC_ERRORABORT, static_cast<LONG_PTR>(static_cast<HRESULT>(0x88780096u)), 0);
  auto delivered = Drain();
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0].code, EC_ERRORABORT);
  EXPECT_EQ(delivered[0].result, S_OK);
  ASSERT_FALSE(states->log.empty());
  // Only the two ends are checked, because a graph passes through the paused state on its way to
  // running and may log that in between.
  EXPECT_EQ(states->log.front(), "Stop");
  EXPECT_EQ(states->log.back(), "Run");
  states->log.clear();
  // An unknown error gives the same code and result to the client, so the empty state log is what
  // tells the two apart.
  sink->Notify(EC_ERRORABORT, static_cast<LONG_PTR>(E_OUTOFMEMORY), 0);
  delivered = Drain();
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0].result, S_OK);
  EXPECT_TRUE(states->log.empty());
  control->Stop();
}

}  // namespace
}  // namespace controltest
