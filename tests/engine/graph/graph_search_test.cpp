// Searches, insertion, pruning, the VMR mixing preferences and the source
// kind of the graph base object.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/engine_guids.h"
#include "core/filter_catalogue.h"
#include "core/registry_helpers.h"
#include "core/dx_settings.h"
#include "graph/dshow_helpers.h"
#include "graph/graph_enumerators.h"
#include "graph/graph_ids.h"
#include "graph/graph_object.h"
#include "graph_test_kit.h"

namespace {

using graphtest::FakeEngine;
using graphtest::Id;
using graphtest::MakeFilter;
using graphtest::Pin;
using lumi::ComPtr;

// A VMR whose mixer preferences start at `prefs`.
class MixerVmr final : public lumi::DescribedFilter, public IVMRMixerControl, public IVMRMixerControl9 {
 public:
  MixerVmr(IUnknown* outer, lumi::FilterDescription d, DWORD prefs, bool nine)
      : DescribedFilter(outer, std::move(d)), prefs(prefs), nine_(nine) {}
  DECLARE_IUNKNOWN
  DWORD prefs;
  HRESULT SetAlpha(DWORD, float) override { return E_NOTIMPL; }
  HRESULT GetAlpha(DWORD, float*) override { return E_NOTIMPL; }
  HRESULT SetZOrder(DWORD, DWORD) override { return E_NOTIMPL; }
  HRESULT GetZOrder(DWORD, DWORD*) override { return E_NOTIMPL; }
  HRESULT SetOutputRect(DWORD, const NORMALIZEDRECT*) override { return E_NOTIMPL; }
  HRESULT GetOutputRect(DWORD, NORMALIZEDRECT*) override { return E_NOTIMPL; }
  HRESULT SetBackgroundClr(COLORREF) override { return E_NOTIMPL; }
  HRESULT GetBackgroundClr(COLORREF*) override { return E_NOTIMPL; }
  HRESULT SetMixingPrefs(DWORD p) override {
    prefs = p;
    return S_OK;
  }
  HRESULT GetMixingPrefs(DWORD* p) override {
    *p = prefs;
    return S_OK;
  }
  HRESULT SetProcAmpControl(DWORD, VMR9ProcAmpControl*) override { return E_NOTIMPL; }
  HRESULT GetProcAmpControl(DWORD, VMR9ProcAmpControl*) override { return E_NOTIMPL; }
  HRESULT GetProcAmpControlRange(DWORD, VMR9ProcAmpControlRange*) override { return E_NOTIMPL; }

 protected:
  HRESULT QueryExtraInterface(REFIID iid, void** out) override {
    if (!nine_ && iid == IID_IVMRMixerControl) {
      *out = static_cast<IVMRMixerControl*>(this);
    } else if (nine_ && iid == IID_IVMRMixerControl9) {
      *out = static_cast<IVMRMixerControl9*>(this);
    } else {
      return DescribedFilter::QueryExtraInterface(iid, out);
    }
    AddRef();
    return S_OK;
  }

 private:
  bool nine_;
};

class GraphSearch : public ::testing::Test {
 protected:
  FakeEngine engine;
  TGraph graph{&engine};
  ComPtr<IGraphBuilder> gb = graphtest::NewGraph();
  void SetUp() override {
    graph.graphBuilder = gb.Get();
    gb->AddRef();
  }
  void TearDown() override { RemoveAllFilters(gb.Get()); }
  ComPtr<IBaseFilter> Add(const std::u16string& name, std::vector<lumi::PinDescription> pins, std::vector<GUID> ids = {},
                          const CLSID& clsid = GUID_NULL) {
    auto f = MakeFilter(name, std::move(pins), std::move(ids), clsid);
    EXPECT_EQ(gb->AddFilter(f.Get(), name.c_str()), S_OK);
    return f;
  }
  std::vector<std::string> Names() {
    std::vector<std::string> v;
    for (CFilterEnumerator e(gb.Get()); !e.end; e.Next()) v.push_back(e.info.ansiName);
    std::sort(v.begin(), v.end());
    return v;
  }
};

TEST_F(GraphSearch, PruneRemovesOnlyUnconnectedFiltersWithInputs) {
  auto src = Add(u"source", {Pin(u"Out", PINDIR_OUTPUT)});
  auto dec = Add(u"decoder", {Pin(u"In", PINDIR_INPUT), Pin(u"Out", PINDIR_OUTPUT)});
  auto up = Add(u"chain up", {Pin(u"Out", PINDIR_OUTPUT)});
  auto down = Add(u"chain down", {Pin(u"In", PINDIR_INPUT)});
  auto keep = Add(u"kept", {Pin(u"In", PINDIR_INPUT)}, {GetGraphIds().keepFilter});
  ASSERT_EQ(graphtest::Link(gb.Get(), up.Get(), u"Out", down.Get()), S_OK);
  graph.PruneUnconnectedFilters();
  EXPECT_EQ(Names(), (std::vector<std::string>{"chain down", "chain up", "kept", "source"}));
}

TEST_F(GraphSearch, UnconnectedEvrTakesItsCompanionWhereverItStands) {
  for (bool companionFirst : {true, false}) {
    SCOPED_TRACE(companionFirst ? "companion added first" : "companion added last");
    RemoveAllFilters(gb.Get());
    const GUID companion = GetGraphIds().evrCompanion;
    if (companionFirst) Add(u"companion", {Pin(u"Out", PINDIR_OUTPUT)}, {}, companion);
    Add(u"source", {Pin(u"Out", PINDIR_OUTPUT)});
    Add(u"evr", {Pin(u"In", PINDIR_INPUT)}, {IID_IEVRFilterConfig});
    if (!companionFirst) Add(u"companion", {Pin(u"Out", PINDIR_OUTPUT)}, {}, companion);
    graph.PruneUnconnectedFilters();
    EXPECT_EQ(Names(), (std::vector<std::string>{"source"}));
  }
}

TEST_F(GraphSearch, FindByNameVideoRendererAndSourceKind) {
  auto src = Add(u"File Source (Async.)", {Pin(u"Out", PINDIR_OUTPUT)}, {IID_IFileSourceFilter}, CLSID_AsyncReader);
  auto decoder = Add(u"decoder", {Pin(u"In", PINDIR_INPUT), Pin(u"Out", PINDIR_OUTPUT)}, {IID_IBasicVideo});
  auto audio = Add(u"audio renderer", {Pin(u"In", PINDIR_INPUT)}, {IID_IBasicAudio});
  ComPtr<IBaseFilter> found;
  EXPECT_EQ(graph.FindFilterByName(u"source", found.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_EQ(found.Get(), src.Get());
  EXPECT_EQ(graph.FindFilterByName(u"nothing", found.ReleaseAndGetAddressOf()), VFW_E_NOT_FOUND);
  // A decoder with an output and a sink without renderer interfaces are
  // not video renderers.
  EXPECT_EQ(graph.FindVideoRenderer(found.ReleaseAndGetAddressOf()), E_FAIL);
  auto vmr = Add(u"vmr", {Pin(u"In", PINDIR_INPUT)}, {IID_IVMRSurfaceAllocatorNotify});
  EXPECT_EQ(graph.FindVideoRenderer(found.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_EQ(found.Get(), vmr.Get());
  EXPECT_EQ(graph.GetSourceFilterKind(), 7);
  EXPECT_EQ(graph.FindAudioRenderer(found.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_EQ(found.Get(), audio.Get());
}

TEST_F(GraphSearch, SourceKindWithoutSourceIsZero) {
  Add(u"decoder", {Pin(u"In", PINDIR_INPUT)});
  EXPECT_EQ(graph.GetSourceFilterKind(), 0);
}

TEST_F(GraphSearch, RenderFreeOutputPinsStopsAtCount) {
  auto f = Add(u"splitter", {Pin(u"A", PINDIR_OUTPUT), Pin(u"B", PINDIR_OUTPUT), Pin(u"C", PINDIR_OUTPUT)});
  // Nothing renders these pins: the first Render's failure is returned.
  EXPECT_TRUE(FAILED(graph.RenderFreeOutputPins(f.Get(), 2)));
  EXPECT_EQ(graph.RenderFreeOutputPins(nullptr, 2), E_INVALIDARG);
  EXPECT_EQ(graph.RenderFreeOutputPins(f.Get(), 0), E_INVALIDARG);
}

TEST(GraphVmrPrefs, MergesByMaskAndSparesOneStreamVmr7) {
  struct Case {
    const char* name;
    CLSID clsid;
    int inputs;
    bool nine;
    DWORD start, expected;
    int result;
  };
  const Case cases[] = {
      {"two-input VMR7", CLSID_VideoMixingRenderer, 2, false, 0x231, 0x131, 0},
      {"VMR9", CLSID_VideoMixingRenderer9, 1, true, 0x2011, 0x1011, 0},
      {"one-input VMR7", CLSID_VideoMixingRenderer, 1, false, 1, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeEngine engine;
    TGraph graph(&engine);
    std::vector<lumi::PinDescription> pins;
    for (int i = 0; i < c.inputs; ++i) pins.push_back(Pin(i ? u"VMR Input1" : u"VMR Input0", PINDIR_INPUT));
    ComPtr<IBaseFilter> f;
    MixerVmr* vmr = nullptr;
    {
      void* raw = nullptr;
      ASSERT_EQ(lumi::NewComObject<MixerVmr>(nullptr, IID_IBaseFilter, &raw,
                                            lumi::FilterDescription{c.clsid, u"vmr", pins}, c.start, c.nine),
                S_OK);
      f.Attach(static_cast<IBaseFilter*>(raw));
      vmr = static_cast<MixerVmr*>(static_cast<lumi::DescribedFilter*>(f.Get()));
    }
    EXPECT_EQ(graph.ApplyVmrMixingPrefs(f.Get()), c.result);
    EXPECT_EQ(vmr->prefs, c.expected);
  }
}

}  // namespace
