// The event facet on a real graph queue: rewrites, reactions and the
// drain ending at E_ABORT.
#include "control_fixture.h"
#include "core/dx_settings.h"
#include "core/registry_helpers.h"
#include "control/renderer_presenter.h"
#include "core/filter_catalogue.h"

namespace controltest {
namespace {

namespace priv = lumi::priv;

struct Delivered {
  HRESULT result;
  LONG code;
  LONG_PTR param1;
};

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
  EventFacet* facet() { return static_cast<EventFacet*>(engine->GetInterface(MMIF_EVENT)); }
  void Queue(std::vector<std::pair<LONG, LONG_PTR>> events) {
    for (auto& [code, p1] : events) sink->Notify(code, p1, 0);
  }
  // Drains the queue to E_ABORT.
  std::vector<Delivered> Drain() {
    std::vector<Delivered> out;
    for (int guard = 0; guard < 64; ++guard) {
      LONG code = 0;
      LONG_PTR p1 = 0, p2 = 0;
      const HRESULT hr = facet()->GetEvent(&code, &p1, &p2, 0);
      if (hr == E_ABORT) return out;
      out.push_back({hr, code, p1});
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
  EXPECT_EQ(delivered[0].result, S_FALSE);
  EXPECT_EQ(delivered[1].code, EC_COMPLETE);  // 0x8097 on HD DVD
  auto* navigator = AddPrivate({priv::HdDvdNavigator::kIid});
  Queue({{EC_COMPLETE, 0}});
  delivered = Drain();
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0].code, 0x8096);
  EXPECT_EQ(Methods(navigator->fake()), (std::vector<std::string>{"HdDvdNavigator.6"}));
  engine->mediaType = 34;
  Queue({{0x8097, 0}});
  EXPECT_EQ(Codes(Drain()), (std::vector<LONG>{0x8097}));
}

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
    EXPECT_EQ(engine->speed, c.delivered);
  }
  RegWriteDword(HKEY_CURRENT_USER, GetSettingsRegistryRoot().c_str(), "HDD_Rate", 0);
}

TEST_F(Events, BuildFlagsAndDecoderModeLock) {
  engine->buildFlags = 0x08000001;
  Queue({{0x807E, 1}});  // param2 0 clears 0x08000000
  Drain();
  EXPECT_EQ(engine->buildFlags, 0x04000001u);

  auto* settings = AddDecoder({priv::DecoderSettings::kIid});
  Queue({{0x807F, 1}});
  Drain();
  ASSERT_EQ(settings->fake().Calls().size(), 1u);
  EXPECT_EQ(settings->fake().Calls()[0].method, "DecoderSettings.10");
  EXPECT_EQ(settings->fake().Calls()[0].args, (std::vector<uint64_t>{4}));
  auto* navigation = static_cast<NavigationFacet*>(engine->GetInterface(MMIF_NAVIGATION));
  EXPECT_EQ(navigation->SetDecoderMode(4), S_FALSE);  // locked: nothing called
  EXPECT_EQ(settings->fake().Calls().size(), 1u);
}

TEST_F(Events, SourceRequestAndErrorAbort) {
  auto* player = AddPrivate({priv::SourcePlayer::kIid});
  sink->Notify(0x8614, 5, 6);
  Drain();
  ASSERT_EQ(player->fake().Calls().size(), 1u);
  EXPECT_EQ(player->fake().Calls()[0].method, "SourcePlayer.56");
  EXPECT_EQ(player->fake().Calls()[0].args, (std::vector<uint64_t>{42, 5, 6}));
  // Without a graph nothing is read.
  engine->graphBuilder->graphBuilder->Release();
  engine->graphBuilder->graphBuilder = nullptr;
  facet()->Reset();
  LONG code = 0;
  LONG_PTR p1 = 0, p2 = 0;
  EXPECT_EQ(facet()->GetEvent(&code, &p1, &p2, 0), E_NOTIMPL);
  EXPECT_EQ(facet()->GetEvent(nullptr, &p1, &p2, 0), E_POINTER);
  engine->graphBuilder->graphBuilder = graph.Get();
  graph->AddRef();
}


// The renderer helper's presenter, recording its operations.
struct RecordingPresenter final : RendererPresenter {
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
  static std::string Num(float v) { return std::to_string(static_cast<int>(v)); }
};

TEST_F(Events, SourceNotificationResizesTheH264Presenter) {
  engine->mediaType = MEDIA_TYPE_BD;
  engine->mediaSubtype = 67;
  RegWriteDword(HKEY_LOCAL_MACHINE, GetSettingsRegistryRoot().c_str(), "DX_H264_UseGlintorer", 1);
  RecordingPresenter presenter;
  auto* helper = AddPrivate({priv::RendererHelper::kIid, priv::SourcePlayer::kIid}, CLSID_QVGLINTOR);
  helper->fake().On<priv::RendererHelper::GetPresenter>([&](void** out) {
    *out = &presenter;
    return S_OK;
  });
  sink->Notify(0x8001, 0x01E002D0, 0);
  Drain();
  EXPECT_EQ(presenter.log, (std::vector<std::string>{"41", "5 0", "18 720 480", "27 0 0 0 720 480", "42"}));
  ASSERT_FALSE(helper->fake().Calls().empty());
  EXPECT_EQ(helper->fake().Calls()[0].method, "SourcePlayer.56");
  EXPECT_EQ(helper->fake().Calls()[0].args, (std::vector<uint64_t>{0x8001, 0, 0}));
  RegWriteDword(HKEY_LOCAL_MACHINE, GetSettingsRegistryRoot().c_str(), "DX_H264_UseGlintorer", 0);
}

TEST_F(Events, RejectedSampleRestartsTheGraph) {
  ComPtr<IMediaControl> control;
  ASSERT_EQ(graph->QueryInterface(IID_IMediaControl, control.OutVoid()), S_OK);
  for (DWORD ignore : {1u, 0u}) {
    control->Stop();
    RegWriteDword(HKEY_CURRENT_USER, GetSettingsRegistryRoot().c_str(), "DX_IgnoreSampleRejected", ignore);
    sink->Notify(EC_ERRORABORT, static_cast<LONG_PTR>(static_cast<HRESULT>(0x8004022Bu)), 0);
    const auto delivered = Drain();
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].code, EC_ERRORABORT);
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
  sink->Notify(0x8612, 3, 0);
  delivered = Drain();
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0].result, S_FALSE);
  EXPECT_TRUE(helper->fake().Calls().empty());
  sink->Notify(0x8612, 2, 4);
  Drain();
  ASSERT_EQ(helper->fake().Calls().size(), 1u);
  EXPECT_EQ(helper->fake().Calls()[0].args, (std::vector<uint64_t>{4, 2}));
}

TEST_F(Events, NotifyWindowWithoutAGraphIsKeptAsPending) {
  engine->graphBuilder->graphBuilder->Release();
  engine->graphBuilder->graphBuilder = nullptr;
  facet()->Reset();
  auto* window = reinterpret_cast<HWND>(0x1234);
  EXPECT_TRUE(FAILED(facet()->SetNotifyWindow(window, 0x8001, 0)));
  EXPECT_EQ(engine->pendingNotifyWindow, window);
  EXPECT_EQ(engine->pendingNotifyMessage, 0x8001u);
  EXPECT_TRUE(FAILED(facet()->SetNotifyFlags(1)));
  engine->graphBuilder->graphBuilder = graph.Get();
  graph->AddRef();
}
}  // namespace
}  // namespace controltest
