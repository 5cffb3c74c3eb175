// Video renderers put in before intelligent connect, the mixing mode of the
// mixing renderers (on the media layer's own renderers) and the EVR choice
// told to the renderer helper.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/filter_catalogue.h"
#include "routine_fixture.h"

namespace {

using graphtest::MakeFilter;
using graphtest::RoutinesOnGraph;
using lumi::ComPtr;

// Checks how settings, the Windows version and the engine's state decide which video renderer
// enters the graph, how many input pins a mixing renderer gets and what the renderer helper is
// told. The table-driven tests set the values their table varies in each round, call one routine
// and compare its result code with what can be seen outside it: filters in the graph, pin counts
// or logged notifications. Rounds that add filters empty the graph at the end, so the next one
// starts from nothing.
class VideoSetup : public RoutinesOnGraph {
 protected:
  ComPtr<IBaseFilter> NewRenderer(REFCLSID clsid) {
    ComPtr<IBaseFilter> f;
    // A non-fatal check, because googletest's fatal assertions work only in functions that return
    // void.
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, f.OutVoid()), S_OK);
    return Add(f, u"renderer");
  }
  static DWORD InputPins(const ComPtr<IBaseFilter>& f) { return static_cast<DWORD>(TGraph::CountPins(f.Get(), PINDIR_INPUT)); }
};

TEST_F(VideoSetup, ChooseVideoRendererResolvesTheTypeAndAddsThatRenderer) {
  // The rows fix the order of precedence: the forced type, then the requested one, then the
  // setting, then the automatic choice. With 3 forced and 2 requested, the VMR-9 is added. Type 1
  // adds two filters and answers 1, while the other successful rows answer 0.
  struct Case {
    const char* name;
    DWORD forced, setting, enableVmr, enableVmr9, version;
    int32_t requested;
    HRESULT result;
    std::vector<const GUID*> added;
  };
  const std::vector<Case> cases = {
      {"forced 3 beats a requested 2", 3, 0, 0, 0, 0, 2, 0, {&CLSID_VideoMixingRenderer9}},
      {"requested 2 beats the setting", 0, 3, 0, 0, 0, 2, 0, {&CLSID_VideoMixingRenderer}},
      {"type 1 is overlay mixer and renderer", 0, 1, 0, 0, 0, 0, 1, {&CLSID_OverlayMixer, &CLSID_VideoRenderer}},
      {"type 4 is automatic: VMR9", 0, 4, 1, 1, 9, 0, 0, {&CLSID_VideoMixingRenderer9}},
      {"automatic VMR7", 0, 0, 1, 1, 7, 0, 0, {&CLSID_VideoMixingRenderer}},
      {"automatic with nothing enabled", 0, 0, 0, 0, 9, 0, E_FAIL, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    settings.Set("DX_ForceVideoRenderer", c.forced);
    settings.Set("DX_VideoRendererType", c.setting);
    settings.Set("EnableVMR", c.enableVmr);
    settings.Set("EnableVMR9", c.enableVmr9);
    settings.Set("DX_VMR_Version", c.version);
    EXPECT_EQ(routines->ChooseVideoRenderer(1, c.requested), c.result);
    // The count is checked before the class ids, so an extra renderer fails the round as surely as
    // a missing one.
    ASSERT_EQ(Filters().size(), c.added.size());
    for (const GUID* clsid : c.added) EXPECT_EQ(builder.HasFilterWithClsid(*clsid), S_OK);
    RemoveAllFilters(gb.Get());
  }
}

TEST_F(VideoSetup, EnhancedRendererComesWithItsPresenterHelperOnWindows6Only) {
  settings.Set("DX_VideoRendererType", 5);
  WindowsVersion("6.0");
  ComPtr<IBaseFilter> presenter = MakeFilter(u"presenter", {});
  // The helper is queued for the first call only. In the second half nothing is queued, and the
  // graph must end up with the enhanced renderer alone.
  Next(CLSID_QVEVR, presenter);
  EXPECT_EQ(routines->ChooseVideoRenderer(1, 0), 0);
  EXPECT_EQ(builder.HasFilterWithClsid(CLSID_EnhancedVideoRenderer), S_OK);
  EXPECT_TRUE(InGraph(presenter));
  RemoveAllFilters(gb.Get());

  WindowsVersion("5.1");
  EXPECT_EQ(routines->ChooseVideoRenderer(1, 0), 0);
  ComPtr<IBaseFilter> evr;
  ASSERT_EQ(builder.FindFilterByClsid(CLSID_EnhancedVideoRenderer, evr.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_EQ(Filters().size(), 1u);  // no presenter helper
  EXPECT_EQ(InputPins(evr), 1u);    // one stream asked for, unchanged
}

TEST_F(VideoSetup, MixingModeByRendererStreamsAndSettings) {
  // Here `streams` is the number asked for and `pins` the number the renderer really has
  // afterwards. A result of 1 means the renderer was left with its single pin.
  struct Case {
    const char* name;
    const GUID* renderer;
    int32_t streams;
    int32_t mixingWord;
    DWORD prefs7, prefs9, forceFileOverlay;
    uint64_t openKinds;
    HRESULT result;
    DWORD pins;
  };
  // Asked for one stream, the mixing renderers get two pins and the enhanced one keeps one. The
  // row with 0x40ull << 32 sets bit 38, so it fails if only the low 32 bits of the kinds are
  // looked at. The suffix makes the constant wide enough for that shift.
  const std::vector<Case> cases = {
      {"VMR7 gets 2 for 1", &CLSID_VideoMixingRenderer, 1, 0, 256, 4096, 0, 0x40000, S_OK, 2},
      {"VMR9 gets 2 for 1", &CLSID_VideoMixingRenderer9, 1, 0, 256, 4096, 0, 0x40000, S_OK, 2},
      {"EVR gets 1 for 1", &CLSID_EnhancedVideoRenderer, 1, 0, 256, 4096, 0, 0x40000, S_OK, 1},
      {"EVR gets 3 for 3", &CLSID_EnhancedVideoRenderer, 3, 0, 0, 0, 0, 0x40000, S_OK, 3},
      {"VMR7 without prefs or mixing stays", &CLSID_VideoMixingRenderer, 1, 0, 0, 4096, 0, 0x40000, 1, 1},
      {"VMR7 mixing word", &CLSID_VideoMixingRenderer, 1, 1, 0, 4096, 0, 0x40000, S_OK, 2},
      {"VMR9 without prefs stays", &CLSID_VideoMixingRenderer9, 1, 0, 256, 0, 0, 0x40000, 1, 1},
      {"file overlay mode keeps a file's VMR7 plain", &CLSID_VideoMixingRenderer, 1, 0, 256, 4096, 1, 0x40000, 1, 1},
      {"a probed DVD is a disc", &CLSID_VideoMixingRenderer, 1, 0, 256, 4096, 1, 0x1, S_OK, 2},
      {"a high-half disc kind too", &CLSID_VideoMixingRenderer, 1, 0, 256, 4096, 1, 0x40ull << 32, S_OK, 2},
      {"file overlay mode leaves VMR9 alone", &CLSID_VideoMixingRenderer9, 1, 0, 256, 4096, 1, 0x40000, S_OK, 2},
      {"plain renderer", &CLSID_VideoRenderer, 1, 0, 256, 4096, 0, 0, E_NOINTERFACE, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    settings.Set("DX_VMR_SetMixingPrefs", c.prefs7);
    settings.Set("DX_VMR_SetMixingPrefs9", c.prefs9);
    settings.Set("DX_ForceFileOverlayMode", c.forceFileOverlay);
    engine.mixingWord = c.mixingWord;
    engine.openKinds = c.openKinds;
    ComPtr<IBaseFilter> renderer = NewRenderer(*c.renderer);
    EXPECT_EQ(routines->ConfigureVmrMixing(renderer.Get(), c.streams), c.result);
    EXPECT_EQ(InputPins(renderer), c.pins);
    RemoveAllFilters(gb.Get());
  }
}

// A renderer helper that only logs notifications.
class SinkFilter final : public lumi::DescribedFilter, public IMediaEventSink {
 public:
  SinkFilter(IUnknown* outer, std::vector<std::string>* log)
      : DescribedFilter(outer, lumi::FilterDescription{GUID_NULL, u"helper", {}}), log_(log) {}
  DECLARE_IUNKNOWN
  HRESULT Notify(LONG code, LONG_PTR a, LONG_PTR b) override {
    // The three numbers are joined by spaces, so code 13 with parameters 1 and 0 is logged as "13
    // 1 0", the form used in the table below.
    log_->push_back(std::to_string(code) + " " + std::to_string(a) + " " + std::to_string(b));
    return S_OK;
  }

 protected:
  HRESULT QueryExtraInterface(REFIID iid, void** out) override {
    // Exposes the event sink through which the routine's message arrives. As with any COM query,
    // the pointer returned carries a reference of its own.
    if (iid != IID_IMediaEventSink) return DescribedFilter::QueryExtraInterface(iid, out);
    *out = static_cast<IMediaEventSink*>(this);
    AddRef();
    return S_OK;
  }

 private:
  // Borrowed, so the log must outlive the filter. The test declares it before the helper and it is
  // therefore destroyed after it.
  std::vector<std::string>* log_;
};

TEST_F(VideoSetup, ShouldForceEvrTellsTheHelperWhetherItMustUseTheEnhancedRenderer) {
  // The middle number of `sent` is the answer: 1 to use the enhanced renderer, 0 not to. H.264
  // needs acceleration and version 6, VC-1 needs its own switch on top of acceleration, and a
  // forced 5 wins even on 5.1 with neither stream present.
  struct Case {
    const char* name;
    int32_t h264, vc1;
    DWORD hva, vc1Forced, forced;
    const char* version;
    const char* sent;
  };
  const std::vector<Case> cases = {
      {"H.264 accelerated on 6", 1, 0, 1, 0, 0, "6.0", "13 1 0"},
      {"H.264 accelerated on 5", 1, 0, 1, 0, 0, "5.1", "13 0 0"},
      {"H.264 without acceleration", 1, 0, 0, 0, 0, "6.0", "13 0 0"},
      {"VC-1 needs its own switch", 0, 1, 1, 0, 0, "6.0", "13 0 0"},
      {"VC-1 with its switch", 0, 1, 1, 1, 0, "6.0", "13 1 0"},
      {"forced whatever the stream", 0, 0, 0, 0, 5, "5.1", "13 1 0"},
  };
  std::vector<std::string> log;
  ComPtr<IBaseFilter> helper;
  lumi::NewComObject<SinkFilter>(nullptr, IID_IBaseFilter, helper.OutVoid(), &log);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    settings.Set("UIUseHVA", c.hva);
    settings.Set("DX_VC1ForcedEVR", c.vc1Forced);
    settings.Set("DX_ForcedEVR", c.forced);
    WindowsVersion(c.version);
    // Cleared in each round because the comparison is with a list of one entry: a second
    // notification would fail just like a missing one.
    log.clear();
    EXPECT_EQ(ShouldForceEvr(&builder, c.h264, c.vc1, helper.Get()), 0);
    EXPECT_EQ(log, std::vector<std::string>{c.sent});
  }
  // The shared EVR-choice step is this one once routines exist.
  EXPECT_EQ(ExternalGraphSteps().shouldForceEvr, &ShouldForceEvr);
}

}  // namespace
