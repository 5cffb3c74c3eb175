// The navigation facet's own logic: zoom on an enhanced-renderer graph,
// frame statistics in virtual time, decoder value and effect presets.
#include <cstdio>

#include "control/zoom_rect.h"
#include "control_fixture.h"
#include "core/dx_settings.h"
#include "core/registry_helpers.h"
#include "evr_source.h"
#include "quiet_parts.h"
#include "sync/clock.h"

namespace controltest {
namespace {

namespace priv = lumi::priv;

class Navigation : public EngineOnGraph {
 protected:
  // Fetched from the engine at each use, so a test holds no facet pointer of its own.
  NavigationFacet* facet() { return static_cast<NavigationFacet*>(engine->GetInterface(MMIF_NAVIGATION)); }
};

// Mode 0 starts the count and mode 2 reads it, one second apart. From 100 to 130 is 30 frames in a
// second. The drop to 20 is a restart, so that second adds neither frames nor time. From 20 to 45
// adds 25, making the average 55 / 2 = 27.5 and the recent rate 25. After another restart at 5, 35
// adds 30, and the average is 85 / 3.
TEST_F(Navigation, FrameStatisticsKeepBothStretchesOnceAcrossCounterRestarts) {
  lumi::ScopedVirtualClock clock(1000);
  uint32_t counter = 100;
  auto* navigator = AddDecoder({priv::DecoderRequest::kIid});
  // The request passes its output address as an integer, which is turned back into a pointer here.
  // counter is held by reference, so each step sets what the next read returns.
  navigator->fake().On<priv::DecoderRequest::Call19>([&](uintptr_t id, uintptr_t count, uintptr_t, uintptr_t) {
    EXPECT_EQ(id, 2u);
    *reinterpret_cast<uint32_t*>(count) = counter;
    return S_OK;
  });
  double average = -1, recent = -1;
  ASSERT_EQ(facet()->GetFrameStatistics(0, &average, &recent), 0);
  struct Step {
    uint32_t count;
    double average, recent;
  };
  const Step steps[] = {{130, 30, 30}, {20, 30, 30}, {45, 27.5, 25}, {5, 27.5, 25}, {35, 85.0 / 3, 30}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.count);
    // The virtual clock moves by exactly 1000 ms, which makes the expected rates exact and
    // independent of how fast the test runs.
    clock.clock().Advance(1000);
    counter = s.count;
    ASSERT_EQ(facet()->GetFrameStatistics(2, &average, &recent), 0);
    EXPECT_NEAR(average, s.average, 1e-9);
    EXPECT_NEAR(recent, s.recent, 1e-9);
  }
  EXPECT_EQ(facet()->GetFrameStatistics(2, nullptr, nullptr), 0);  // null outputs are skipped
}

// With no filter to supply a counter the call fails and leaves both outputs at their earlier
// values.
TEST_F(Navigation, StatisticsWithoutACounterFail) {
  double average = 5, recent = 6;
  EXPECT_TRUE(FAILED(facet()->GetFrameStatistics(0, &average, &recent)));
  EXPECT_EQ(average, 5);
  EXPECT_EQ(recent, 6);
}

// The demultiplexer's 3 comes back multiplied by 1000. Before such a filter is in the graph the
// call fails, and that failure does not stop a later call from finding it.
TEST_F(Navigation, DecoderValueFromTheDemultiplexer) {
  int32_t flag = 9, value = 9;
  EXPECT_EQ(facet()->GetDecoderValue(&flag, &value), E_NOINTERFACE);
  auto* demux = AddPrivate({priv::DemultiplexerSetup::kIid});
  demux->fake().On<priv::DemultiplexerSetup::SetProperty>([](uint32_t id, uint32_t* w) {
    EXPECT_EQ(id, 44441u);
    *w = 3;
    return S_OK;
  });
  EXPECT_EQ(facet()->GetDecoderValue(&flag, &value), 0);
  EXPECT_EQ(value, 3000);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(facet()->GetDecoderValue(nullptr, &value), E_POINTER);
}

// Without an enhanced renderer both calls reach the navigator through the same request, and a null
// rectangle arrives there as a zero argument. Null also resets the stored rectangle to the full
// 31680 by 28800, which GetZoomRect then reports.
TEST_F(Navigation, ZoomWithoutRendererGoesToTheNavigator) {
  auto* navigator = AddDecoder({priv::DecoderRequest::kIid});
  RECT r{7920, 7200, 15840, 14400};
  EXPECT_EQ(facet()->SetZoomRect(&r), S_OK);
  EXPECT_EQ(facet()->SetZoomRect(nullptr), S_OK);  // nothing read through the null pointer
  ASSERT_EQ(Methods(navigator->fake()), (std::vector<std::string>{"DecoderRequest.20", "DecoderRequest.20"}));
  EXPECT_EQ(navigator->fake().Calls()[1].args, (std::vector<uint64_t>{0}));
  RECT out{};
  EXPECT_EQ(facet()->GetZoomRect(&out), 0);
  EXPECT_EQ(out.right, 31680);
  EXPECT_EQ(out.bottom, 28800);
  EXPECT_EQ(facet()->GetZoomRect(nullptr), E_INVALIDARG);
}

// The first two arguments are passed on as given, and preset 3 is replaced by 100, 55 and -40. The
// fake records 64-bit unsigned words, so the expected -40 is sign-extended before the comparison.
TEST_F(Navigation, EffectPresetThreeSendsItsTriple) {
  auto* output = AddDecoder({priv::DecoderSettingsRoot::kIid});
  EXPECT_EQ(facet()->SetEffectPreset(1, 2, 3), S_OK);
  ASSERT_EQ(output->fake().Calls().size(), 1u);
  EXPECT_EQ(output->fake().Calls()[0].method, "DecoderSettingsRoot.25");
  EXPECT_EQ(output->fake().Calls()[0].args,
            (std::vector<uint64_t>{1, 2, 100, 55, static_cast<uint64_t>(int64_t{-40})}));
}

// An unknown mode is not an error: 7 is reported as 0 with success, while 5 passes through
// unchanged.
TEST_F(Navigation, NavigatorModeKeepsOnlyKnownModes) {
  auto* navigator = AddDecoder({priv::DecoderRequest::kIid});
  uint32_t answer = 7;
  navigator->fake().On<priv::DecoderRequest::Request>(
      [&](uint32_t id, void*, uint32_t, void* out, uint32_t size, uint32_t*) {
        EXPECT_EQ(id, 4u);
        // Answers only into a four-byte buffer, so a request with another size would leave the
        // mode without this answer.
        if (out && size == 4) *static_cast<uint32_t*>(out) = answer;
        return S_OK;
      });
  // Starts at 9, so the 0 expected below must have been written by the call.
  int32_t mode = 9;
  EXPECT_EQ(facet()->GetNavigatorMode(&mode), 0);
  EXPECT_EQ(mode, 0);
  answer = 5;
  EXPECT_EQ(facet()->GetNavigatorMode(&mode), 0);
  EXPECT_EQ(mode, 5);
}

}  // namespace
}  // namespace controltest

namespace controltest {
namespace {

using Zoom = EngineOnGraph;

// In these rectangles right and bottom hold the width and height, not edges. A left of 7920 in
// 31680 is 0.25, and a width of 15840 adds 0.5, so the renderer's right edge is 0.75. In the last
// step left 20000 is pulled back to 15840, where that width still fits, which gives 0.5 to 1.
TEST_F(Zoom, EnhancedRendererGetsTheClampedRectangleOnce) {
  ComPtr<IBaseFilter> evr;
  ASSERT_EQ(CoCreateInstance(CLSID_EnhancedVideoRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, evr.OutVoid()),
            S_OK);
  ASSERT_EQ(graph->AddFilter(evr.Get(), u"EVR"), S_OK);
  auto* facet = static_cast<NavigationFacet*>(engine->GetInterface(MMIF_NAVIGATION));
  struct Step {
    RECT in;
    bool null;
    RECT stored;
    MFVideoNormalizedRect sent;
  };
  // The same numbers MarkSource puts on the renderer. Finding them afterwards means that nothing
  // was sent.
  const MFVideoNormalizedRect kMarker{0.1f, 0.1f, 0.2f, 0.2f};
  const Step steps[] = {
      {{-10, -10, 40000, 30000}, false, {0, 0, 31680, 28800}, {0, 0, 1, 1}},  // first call on the graph sends
      {{-10, -10, 40000, 30000}, false, {0, 0, 31680, 28800}, kMarker},      // a repeat sends nothing
      {{7920, 7200, 15840, 14400}, false, {7920, 7200, 15840, 14400}, {0.25f, 0.25f, 0.75f, 0.75f}},
      {{}, true, {0, 0, 31680, 28800}, {0, 0, 1, 1}},  // null resets a zoomed renderer
      {{20000, 0, 15840, 28800}, false, {15840, 0, 15840, 28800}, {0.5f, 0, 1, 1}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.stored.left);
    // The marker goes on before each step, so a source rectangle left by the step before cannot
    // pass for a new one.
    MarkSource(evr.Get());
    RECT in = s.in;
    EXPECT_EQ(facet->SetZoomRect(s.null ? nullptr : &in), S_OK);
    RECT stored{};
    EXPECT_EQ(facet->GetZoomRect(&stored), 0);
    EXPECT_TRUE(control::SameRect(stored, s.stored));
    if (!s.null) {
      EXPECT_TRUE(control::SameRect(in, s.stored));  // clamped in place
    }
    const MFVideoNormalizedRect sent = SourceOf(evr.Get());
    EXPECT_FLOAT_EQ(sent.left, s.sent.left);
    EXPECT_FLOAT_EQ(sent.top, s.sent.top);
    EXPECT_FLOAT_EQ(sent.right, s.sent.right);
    EXPECT_FLOAT_EQ(sent.bottom, s.sent.bottom);
  }
  // A reset forgets what this graph's renderer was sent, not the rectangle.
  facet->Reset();
  MarkSource(evr.Get());
  RECT same{15840, 0, 15840, 28800};
  // The same rectangle as the last step, which would send nothing without the reset; the marker's
  // 0.1 has to give way to 0.5.
  EXPECT_EQ(facet->SetZoomRect(&same), S_OK);
  EXPECT_FLOAT_EQ(SourceOf(evr.Get()).left, 0.5f);
}

}  // namespace
}  // namespace controltest

namespace controltest {
namespace {

// While a file plays through the system media player the host carries out
// the marked operations; the graph is not asked.
struct RouteHost final : lumi::test::QuietHost {
  std::vector<std::string> log;
  HRESULT SetAudioOutputMode(uint32_t mode) override { return Note("mode " + std::to_string(mode)); }
  HRESULT SetPlayerFilterMode(int32_t mode) override { return Note("filter " + std::to_string(mode)); }
  // Only the left edge is noted, which is enough to tell a passed rectangle from a null one.
  HRESULT SetZoomRect(RECT* r) override { return Note(r ? "zoom " + std::to_string(r->left) : "zoom null"); }
  HRESULT NavigatorCall8(uintptr_t v) override { return Note("nav8 " + std::to_string(v)); }
  HRESULT SetMouseTarget(HWND w) override { return Note(w ? "mouse" : "mouse null"); }
  // Records the entry and reports success, so each overridden operation counts as carried out by
  // the host.
  HRESULT Note(std::string entry) {
    log.push_back(std::move(entry));
    return S_OK;
  }
};

// With a host installed, each of these calls becomes one host operation, checked in order.
// Switching the effect on and off turns into filter modes 6 and 7, and PutMessageDrain(0) into a
// null mouse target.
TEST_F(Navigation, HostCarriesOutTheHostOperations) {
  auto* host = new RouteHost;
  // The engine owns the host from here on, and the deleter casts back to the concrete class before
  // deleting. The raw pointer stays valid for reading the log until the reset at the end.
  engine->mediaPlayerHost = OwnedPart<CWmpHost>(host, [](CWmpHost* h) { delete static_cast<RouteHost*>(h); });
  auto* settings = AddDecoder({priv::DecoderSettings::kIid, priv::DecoderRequest::kIid});
  RECT zoom{100, 200, 300, 400};
  EXPECT_EQ(facet()->SetDecoderMode(4), S_OK);
  EXPECT_EQ(facet()->EnableVideoEffect(1), S_OK);
  EXPECT_EQ(facet()->DisableVideoEffect(), S_OK);
  EXPECT_EQ(facet()->SetZoomRect(&zoom), S_OK);
  EXPECT_EQ(facet()->DecoderCall8(9), S_OK);
  auto* video = static_cast<VideoFacet*>(engine->GetInterface(MMIF_VIDEO));
  EXPECT_EQ(video->PutMessageDrain(0), S_OK);
  EXPECT_EQ(host->log, (std::vector<std::string>{"mode 4", "filter 6", "filter 7", "zoom 100", "nav8 9", "mouse null"}));
  RECT out{};
  EXPECT_EQ(facet()->GetZoomRect(&out), 0);  // the host's rectangle is recorded
  EXPECT_TRUE(control::SameRect(out, zoom));
  // The graph does contain a decoder with both interfaces, so its empty call list shows that the
  // host was chosen over it.
  EXPECT_TRUE(settings->fake().Calls().empty());
  LONG style = 0;
  EXPECT_EQ(video->PutWindowStyle(5), 0);           // nothing to do on the host's window
  EXPECT_EQ(video->GetWindowStyleEx(&style), E_NOTIMPL);  // no video window of a graph
  engine->mediaPlayerHost.reset();
}

// The graph layer reaches the facet through a table of function pointers that take the builder.
// Both entries have to be filled in, and each ends in one call on the decoder filter, through a
// different interface of it.
TEST_F(Navigation, GraphLayerStepsReachTheFacet) {
  auto* settings = AddDecoder({priv::DecoderSettings::kIid, priv::DecoderRequest::kIid});
  uint32_t word = 0;
  // The answer has just the top bit set, so a word that was shortened or sign-converted on its way
  // back would differ.
  settings->fake().On<priv::DecoderSettings::Call6>([](uintptr_t out) {
    *reinterpret_cast<uint32_t*>(out) = 0x80000000u;
    return S_OK;
  });
  ASSERT_NE(ExternalGraphSteps().decoderCall6, nullptr);
  EXPECT_EQ(ExternalGraphSteps().decoderCall6(builder(), &word), S_OK);
  EXPECT_EQ(word, 0x80000000u);
  ASSERT_NE(ExternalGraphSteps().navigatorProperty, nullptr);
  EXPECT_EQ(ExternalGraphSteps().navigatorProperty(builder(), 15, 0), S_OK);
  ASSERT_EQ(settings->fake().Calls().size(), 2u);
  EXPECT_EQ(settings->fake().Calls()[1].method, "DecoderRequest.18");
  EXPECT_EQ(settings->fake().Calls()[1].args[0], 15u);
}

// The decoder mode word and the effect component: after the decoder has
// its mode, the component is switched on (decoder mode 0x80001, then the
// component's enable) when the word asks for it (0x40000) or the component
// handles kind 3, unless the word is a plain one (bit 4).
class DecoderMode : public Navigation {
 protected:
  // The replaced operations are lambdas without captures, so they cannot reach the fixture object.
  // Their inputs and records live in function-local statics instead, which outlast a test and are
  // therefore put back in SetUp.
  static bool& EffectActive() {
    static bool active = false;
    return active;
  }
  // Bits the graph's adjustment adds to the word.
  static uint32_t& AdjustBits() {
    static uint32_t bits = 0;
    return bits;
  }
  static std::vector<int32_t>& KindsAsked() {
    static std::vector<int32_t> kinds;
    return kinds;
  }
  std::vector<std::string> log;
  void SetUp() override {
    Navigation::SetUp();
    EffectActive() = false;
    AdjustBits() = 0;
    KindsAsked().clear();
    ops().adjustDecoderModeWord = [](TQVGraphBuilder*, uint32_t* flags) -> HRESULT {
      *flags |= AdjustBits();
      return S_OK;
    };
    // Reports the component as active for kind 3 alone, and notes each kind asked so that the test
    // can check the question as well as the answer.
    ops().isEffectComponentActive = [](TQVGraphBuilder*, int32_t* active, int32_t kind) -> HRESULT {
      KindsAsked().push_back(kind);
      *active = EffectActive() && kind == 3;
      return S_OK;
    };
  }
  void TearDown() override {
    // The registry value outlives the test, so it is put back to 0 for whatever runs next.
    RegWriteDword(HKEY_CURRENT_USER, GetSettingsRegistryRoot().c_str(), "DX_EnableQVWenu", 0);
    Navigation::TearDown();
  }
};

// The result tells how far the sequence got. 7 is the decoder's first answer, returned when the
// effect is not wanted, and 2 is the component's answer to its enable. With the setting on, a
// missing component or a decoder that refuses 0x80001 is returned as a failure; with it off, the
// same two cases give S_FALSE. A failing enable is passed on as it is.
TEST_F(DecoderMode, EffectComponentFollowsTheModeWord) {
  const HRESULT kLookupFailure = E_NOINTERFACE;  // whichever failure the look-up gives
  struct Case {
    const char* name;
    uint32_t mode;
    uint32_t adjust;  // added by the graph's adjustment
    bool effectActive;
    DWORD wenu;            // DX_EnableQVWenu
    bool component;        // a filter of the effect component is in the graph
    bool decoderRefuses;   // the decoder fails mode 0x80001
    HRESULT enableAnswer;  // the component's answer to its enable
    HRESULT result;
    std::vector<std::string> calls;
  };
  // The adjustment is applied before the word is judged: 0x40000 with 4 added becomes 0x40004, a
  // plain word, so the decoder gets one mode and the component is left alone.
  const Case cases[] = {
      {"plain word", 0x40004, 0, true, 1, true, false, 2, 7, {"mode 0x40004"}},
      {"nothing asks for the effect", 0, 0, false, 1, true, false, 2, 7, {"mode 0"}},
      {"word asks, setting on", 0x40000, 0, false, 1, true, false, 2, 2,
       {"mode 0x40000", "mode 0x80001", "enable 1"}},
      {"component active, setting on", 0, 0, true, 1, true, false, 2, 2, {"mode 0", "mode 0x80001", "enable 1"}},
      {"setting on, no component", 0x40000, 0, false, 1, false, false, 2, kLookupFailure, {"mode 0x40000"}},
      {"setting on, decoder refuses", 0x40000, 0, false, 1, true, true, 2, E_FAIL, {"mode 0x40000", "mode 0x80001"}},
      {"word asks, found component", 0x40000, 0, false, 0, true, false, 2, 2,
       {"mode 0x40000", "mode 0x80001", "enable 1"}},
      {"component active, found", 0, 0, true, 0, true, false, 2, 2, {"mode 0", "mode 0x80001", "enable 1"}},
      {"no component to find", 0x40000, 0, false, 0, false, false, 2, S_FALSE, {"mode 0x40000"}},
      {"found, decoder refuses", 0x40000, 0, false, 0, true, true, 2, S_FALSE, {"mode 0x40000", "mode 0x80001"}},
      {"adjusted word asks", 0, 0x40000, false, 0, true, false, 2, 2,
       {"mode 0x40000", "mode 0x80001", "enable 1"}},
      {"adjusted to a plain word", 0x40000, 4, false, 0, true, false, 2, 7, {"mode 0x40004"}},
      {"found, enable fails", 0x40000, 0, false, 0, true, false, E_FAIL, E_FAIL,
       {"mode 0x40000", "mode 0x80001", "enable 1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty graph, and Reset makes the facet drop what it held for the
    // last one; otherwise a removed decoder or component could still answer.
    RemoveAllFilters(graph.Get());
    facet()->Reset();
    log.clear();
    EffectActive() = c.effectActive;
    AdjustBits() = c.adjust;
    RegWriteDword(HKEY_CURRENT_USER, GetSettingsRegistryRoot().c_str(), "DX_EnableQVWenu", c.wenu);
    auto* decoder = AddDecoder({priv::DecoderSettings::kIid});
    // The refusal flag is copied into the lambda, while the log is reached through the fixture, so
    // decoder and component write to one ordered list.
    decoder->fake().On<priv::DecoderSettings::SetMode>([&, refuses = c.decoderRefuses](uint32_t mode) -> HRESULT {
      char text[32];
      std::snprintf(text, sizeof text, "mode %#x", mode);
      log.emplace_back(mode ? text : "mode 0");
      if (mode == 0x80001) return refuses ? E_FAIL : S_OK;
      // Neither S_OK nor the component's 2, so the result shows which call it came from.
      return 7;  // the first call's own answer
    });
    if (c.component) {
      auto* component = AddPrivate({priv::EffectComponent::kIid, priv::EffectEnable::kIid});
      component->fake().On<priv::EffectEnable::Enable>([&, answer = c.enableAnswer](int32_t on) {
        log.push_back("enable " + std::to_string(on));
        return answer;
      });
    }
    const HRESULT hr = facet()->SetDecoderMode(c.mode);
    // The exact failure code of a look-up is left open; any failing result passes.
    if (c.result == kLookupFailure) {
      EXPECT_TRUE(FAILED(hr)) << hr;
    } else {
      EXPECT_EQ(hr, c.result);
    }
    EXPECT_EQ(log, c.calls);
    // When the adjusted word has neither 0x40000 nor 4, the word alone does not settle the matter.
    // The graph then has to be asked about the component, and the last kind asked must be 3.
    if (!((c.mode | c.adjust) & 0x40004)) {
      ASSERT_FALSE(KindsAsked().empty());
      EXPECT_EQ(KindsAsked().back(), 3);
    }
  }
}

}  // namespace
}  // namespace controltest
