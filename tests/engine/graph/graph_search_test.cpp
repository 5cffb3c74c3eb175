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
  // The nine argument picks which of the two mixer interfaces the filter admits to. The class
  // implements both, but a given object answers for one.
  MixerVmr(IUnknown* outer, lumi::FilterDescription d, DWORD prefs, bool nine)
      : DescribedFilter(outer, std::move(d)), prefs(prefs), nine_(nine) {}
  DECLARE_IUNKNOWN
  DWORD prefs;
  // Only the mixing preferences matter to these tests; the other mixer methods refuse.
  HRESULT SetAlpha(DWORD, float) override { return E_NOTIMPL; }
  HRESULT GetAlpha(DWORD, float*) override { return E_NOTIMPL; }
  HRESULT SetZOrder(DWORD, DWORD) override { return E_NOTIMPL; }
  HRESULT GetZOrder(DWORD, DWORD*) override { return E_NOTIMPL; }
  HRESULT SetOutputRect(DWORD, const NORMALIZEDRECT*) override { return E_NOTIMPL; }
  HRESULT GetOutputRect(DWORD, NORMALIZEDRECT*) override { return E_NOTIMPL; }
  HRESULT SetBackgroundClr(COLORREF) override { return E_NOTIMPL; }
  HRESULT GetBackgroundClr(COLORREF*) override { return E_NOTIMPL; }
  // The signature is the same in both mixer interfaces, so this one override serves either of them
  // and both work on the same prefs value.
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
    // The cast matters because each interface is a separate base with its own address inside the
    // object. An id that does not fit nine_ falls through to the base class, so a VMR7 does not
    // answer for the VMR9 mixer or the reverse.
    if (!nine_ && iid == IID_IVMRMixerControl) {
      *out = static_cast<IVMRMixerControl*>(this);
    } else if (nine_ && iid == IID_IVMRMixerControl9) {
      *out = static_cast<IVMRMixerControl9*>(this);
    } else {
      return DescribedFilter::QueryExtraInterface(iid, out);
    }
    // The pointer handed out carries a reference, as COM requires of a successful query.
    AddRef();
    return S_OK;
  }

 private:
  bool nine_;
};

// Holds a TGraph over a real, initially empty filter graph. Tests fill it through Add and then
// call the TGraph methods on it.
class GraphSearch : public ::testing::Test {
 protected:
  FakeEngine engine;
  TGraph graph{&engine};
  ComPtr<IGraphBuilder> gb = graphtest::NewGraph();
  void SetUp() override {
    graph.graphBuilder = gb.Get();
    // Gives the TGraph's pointer its own reference, separate from the one in gb.
    gb->AddRef();
  }
  // Empties the filter graph while the TGraph and the engine still exist.
  void TearDown() override { RemoveAllFilters(gb.Get()); }
  // The result may be ignored, because a filter graph holds a reference to each filter added. The
  // check inside is an EXPECT since a fatal ASSERT cannot be used in a function that returns a
  // value.
  ComPtr<IBaseFilter> Add(const std::u16string& name, std::vector<lumi::PinDescription> pins, std::vector<GUID> ids = {},
                          const CLSID& clsid = GUID_NULL) {
    auto f = MakeFilter(name, std::move(pins), std::move(ids), clsid);
    EXPECT_EQ(gb->AddFilter(f.Get(), name.c_str()), S_OK);
    return f;
  }
  // Sorted, so that comparisons do not depend on the order in which the graph enumerates its
  // filters.
  std::vector<std::string> Names() {
    std::vector<std::string> v;
    for (CFilterEnumerator e(gb.Get()); !e.end; e.Next()) v.push_back(e.info.ansiName);
    std::sort(v.begin(), v.end());
    return v;
  }
};

// Of the five filters only the decoder goes: it has an input and no connection. The source has no
// input, the two chain filters are linked to each other, and the kept one has an unconnected input
// but carries the keepFilter interface.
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

// The companion has just an output, so by the ordinary rule it would stay, as the source does. It
// must leave together with the unconnected EVR, whether it was added before or after it.
TEST_F(GraphSearch, UnconnectedEvrTakesItsCompanionWhereverItStands) {
  for (bool companionFirst : {true, false}) {
    SCOPED_TRACE(companionFirst ? "companion added first" : "companion added last");
    // Clears what the previous pass left, since both passes share one graph.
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
  // Lower-case text finds "File Source (Async.)", so the search ignores case and accepts a part of
  // the name.
  EXPECT_EQ(graph.FindFilterByName(u"source", found.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_EQ(found.Get(), src.Get());
  EXPECT_EQ(graph.FindFilterByName(u"nothing", found.ReleaseAndGetAddressOf()), VFW_E_NOT_FOUND);
  // A decoder with an output and a sink without renderer interfaces are
  // not video renderers.
  EXPECT_EQ(graph.FindVideoRenderer(found.ReleaseAndGetAddressOf()), E_FAIL);
  // Added only after the failing search above, so that this filter alone can make the second
  // search succeed.
  auto vmr = Add(u"vmr", {Pin(u"In", PINDIR_INPUT)}, {IID_IVMRSurfaceAllocatorNotify});
  EXPECT_EQ(graph.FindVideoRenderer(found.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_EQ(found.Get(), vmr.Get());
  // The file source with the AsyncReader class id is reported as kind 7, even with other filters
  // around it.
  EXPECT_EQ(graph.GetSourceFilterKind(), 7);
  EXPECT_EQ(graph.FindAudioRenderer(found.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_EQ(found.Get(), audio.Get());
}

TEST_F(GraphSearch, SourceKindWithoutSourceIsZero) {
  // A filter with an input only is no source, so the graph counts as having none.
  Add(u"decoder", {Pin(u"In", PINDIR_INPUT)});
  EXPECT_EQ(graph.GetSourceFilterKind(), 0);
}

TEST_F(GraphSearch, RenderFreeOutputPinsStopsAtCount) {
  auto f = Add(u"splitter", {Pin(u"A", PINDIR_OUTPUT), Pin(u"B", PINDIR_OUTPUT), Pin(u"C", PINDIR_OUTPUT)});
  // Nothing renders these pins: the first Render's failure is returned.
  EXPECT_TRUE(FAILED(graph.RenderFreeOutputPins(f.Get(), 2)));
  // A null filter and a count of zero are both rejected as arguments.
  EXPECT_EQ(graph.RenderFreeOutputPins(nullptr, 2), E_INVALIDARG);
  EXPECT_EQ(graph.RenderFreeOutputPins(f.Get(), 0), E_INVALIDARG);
}

// Merging replaces some bits and keeps the rest. From 0x231 the bit 0x200 is swapped for 0x100 and
// 0x31 stays; from 0x2011 the bit 0x2000 is swapped for 0x1000 and 0x11 stays. A VMR7 with one
// input keeps its value untouched, and the result 1 reports that.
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
    // Two names are available, so a row may ask for one or two inputs.
    for (int i = 0; i < c.inputs; ++i) pins.push_back(Pin(i ? u"VMR Input1" : u"VMR Input0", PINDIR_INPUT));
    ComPtr<IBaseFilter> f;
    MixerVmr* vmr = nullptr;
    {
      void* raw = nullptr;
      ASSERT_EQ(lumi::NewComObject<MixerVmr>(nullptr, IID_IBaseFilter, &raw,
                                            lumi::FilterDescription{c.clsid, u"vmr", pins}, c.start, c.nine),
                S_OK);
      // Attach takes over the reference that came with creation and adds none.
      f.Attach(static_cast<IBaseFilter*>(raw));
      // Goes from the interface back to the object, so the test can read prefs directly. It
      // borrows the reference held by f.
      vmr = static_cast<MixerVmr*>(static_cast<lumi::DescribedFilter*>(f.Get()));
    }
    EXPECT_EQ(graph.ApplyVmrMixingPrefs(f.Get()), c.result);
    EXPECT_EQ(vmr->prefs, c.expected);
  }
}

// A renderer input connected with a VIDEOINFOHEADER2 of the given
// interlace flags and frame time.
class VideoDesc : public GraphSearch {
 protected:
  // Each call empties the graph first, so one test can try several formats in turn. The link is
  // made directly with this exact media type, which the description methods then have to read back
  // from the renderer's input.
  ComPtr<IBaseFilter> Connected(DWORD flags, int64_t frameTime) {
    RemoveAllFilters(gb.Get());
    auto up = Add(u"decoder", {Pin(u"Out", PINDIR_OUTPUT)});
    auto renderer = Add(u"renderer", {Pin(u"In", PINDIR_INPUT)});
    VIDEOINFOHEADER2 vih = {};
    vih.AvgTimePerFrame = frameTime;
    vih.dwInterlaceFlags = flags;
    vih.bmiHeader.biSize = 40;
    vih.bmiHeader.biWidth = 720;
    // A negative height marks a top-down picture. The description must report the positive 480.
    vih.bmiHeader.biHeight = -480;
    vih.bmiHeader.biCompression = 0x32595559;  // YUY2
    AM_MEDIA_TYPE mt = {};
    mt.majortype = MEDIATYPE_Video;
    // The first word differs from biCompression, so the dwFourCC check shows that the code comes
    // from the bitmap header and not from the subtype.
    mt.subtype = {0x55555555, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
    mt.formattype = FORMAT_VideoInfo2;
    mt.cbFormat = sizeof vih;
    mt.pbFormat = reinterpret_cast<BYTE*>(&vih);
    ComPtr<IPin> out, in;
    EXPECT_EQ(up->FindPin(u"Out", out.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(renderer->FindPin(u"In", in.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(gb->ConnectDirect(out.Get(), in.Get(), &mt), S_OK);
    return renderer;
  }
};

// Bit 1 marks interlaced input, bit 2 one field per sample and bit 4 which field comes first.
// Flags 1 give format 4; adding bit 4 lowers the format by one, so 5 gives 3, and adding bit 2
// raises it by two, so 3 gives 6 and 7 gives 5.
TEST_F(VideoDesc, Vmr9SampleFormatFromInterlaceFlags) {
  const struct {
    DWORD flags;
    int32_t format;
  } cases[] = {{1, 4}, {5, 3}, {3, 6}, {7, 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flags);
    auto renderer = Connected(c.flags, 400000);
    VMR9VideoDesc d = {};
    // The description must leave this field as the caller set it.
    d.dwSize = 1234;  // the caller's
    ASSERT_EQ(graph.GetVmr9VideoDesc(&d, renderer.Get()), S_OK);
    EXPECT_EQ(d.SampleFormat, c.format);
    EXPECT_EQ(d.dwSize, 1234u);
    EXPECT_EQ(d.dwSampleWidth, 720u);
    EXPECT_EQ(d.dwSampleHeight, 480u);
    EXPECT_EQ(d.dwFourCC, 0x32595559u);
    // Rates are fractions over the frame time in 100 ns units: 10000000 / 400000 is 25 per second
    // for the input, and the doubled numerator makes 50 for the output.
    EXPECT_EQ(d.InputSampleFreq.dwNumerator, 10000000u);
    EXPECT_EQ(d.InputSampleFreq.dwDenominator, 400000u);
    EXPECT_EQ(d.OutputFrameFreq.dwNumerator, 20000000u);
  }
  VMRVideoDesc seven = {};
  auto renderer = Connected(3, 400000);
  ASSERT_EQ(graph.GetVmrVideoDesc(&seven, renderer.Get()), S_OK);
  // The field holds the flag bit itself, 3 & 2 = 2, so test it for non-zero rather than against
  // TRUE.
  EXPECT_EQ(seven.SingleFieldPerSample, 2);
  // Progressive input is not described.
  renderer = Connected(0, 400000);
  VMR9VideoDesc progressive = {};
  EXPECT_EQ(graph.GetVmr9VideoDesc(&progressive, renderer.Get()), E_UNEXPECTED);
}

// The denominator is 32 bits wide, so a frame time of 2 to the 32nd is cut down to 0 just like a
// real zero. The call still succeeds, which means a reader of these fractions has to check the
// denominator before dividing.
TEST_F(VideoDesc, FrameTimeZeroOrTwoToThe32StoresDenominatorZero) {
  for (int64_t frameTime : {int64_t{0}, int64_t{1} << 32}) {
    SCOPED_TRACE(frameTime);
    auto renderer = Connected(1, frameTime);
    VMR9VideoDesc d = {};
    ASSERT_EQ(graph.GetVmr9VideoDesc(&d, renderer.Get()), S_OK);
    EXPECT_EQ(d.InputSampleFreq.dwDenominator, 0u);
    EXPECT_EQ(d.OutputFrameFreq.dwDenominator, 0u);
  }
}

TEST_F(GraphSearch, RouteNamedPinDirectlyOrThroughAMiddleFilter) {
  // The routing method takes the addresses of raw pointers, so the references are detached from
  // their ComPtr here and belong to the test until the release loop at its end.
  IBaseFilter* src = Add(u"splitter", {Pin(u"Video", PINDIR_OUTPUT), Pin(u"Audio", PINDIR_OUTPUT)}).Detach();
  IBaseFilter* middle = Add(u"middle", {Pin(u"In", PINDIR_INPUT), Pin(u"Out", PINDIR_OUTPUT)}).Detach();
  IBaseFilter* down = Add(u"renderer", {Pin(u"In", PINDIR_INPUT)}).Detach();
  // Names compare exactly.
  EXPECT_EQ(graph.RouteNamedOutputPin("video", &src, &middle, &down, 1), S_FALSE);
  EXPECT_EQ(graph.RouteNamedOutputPin("Video", &src, &middle, &down, 1), S_OK);
  // The middle filter's output and the renderer's input are each connected once, so the route went
  // through the middle filter.
  EXPECT_EQ(TGraph::CountConnectedPins(middle, PINDIR_OUTPUT), 1u);
  EXPECT_EQ(TGraph::CountConnectedPins(down, PINDIR_INPUT), 1u);
  // Gives back the three detached references.
  for (IBaseFilter* f : {src, middle, down}) f->Release();
}

TEST_F(GraphSearch, NameSearchMatchesAnywhereAndEmptyMatchesFirst) {
  auto first = Add(u"C:\\Movies\\Source", {Pin(u"Out", PINDIR_OUTPUT)});
  Add(u"File Source (Async.)", {Pin(u"Out", PINDIR_OUTPUT)});
  ComPtr<IBaseFilter> found;
  // Both names contain this text, so only success is checked and not which filter was found.
  EXPECT_EQ(graph.FindFilterByName(u"Source", found.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_EQ(graph.FindFilterByName(u"", found.ReleaseAndGetAddressOf()), S_OK);
  // Takes the first filter from the graph's own enumeration, so the check makes no assumption
  // about how that order relates to the order of adding.
  CFilterEnumerator e(gb.Get());
  EXPECT_EQ(found.Get(), e.current);
  // Brackets and the dot are matched as plain characters, and the lower-case "a" again shows that
  // case does not matter.
  EXPECT_EQ(graph.FindFilterByName(u"(async.)", found.ReleaseAndGetAddressOf()), S_OK);
}

}  // namespace
