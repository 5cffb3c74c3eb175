// Builder commands that re-wire a graph in use: the player filter mode, the
// stream-buffer source's decoders and the renderer's deinterlace modes, from
// the graph or, with nothing open, from a probe graph.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/filter_catalogue.h"
#include "graph/vmr_client_allocator.h"
#include "private_filter.h"
#include "probe_filters.h"
#include "routine_fixture.h"

namespace {

using graphtest::MakeFilter;
using graphtest::MakePrivateFilter;
using graphtest::Pin;
using graphtest::PrivateFilter;
using lumi::ComPtr;
namespace priv = lumi::priv;

// Drives the builder's utility object against graphs of fake and system filters, and judges it by
// the calls the fakes recorded, the filters left in the graph and what their pins are linked to.
// The earlier tests fill the graph `gb` and then switch its filter mode, swap a decoder or list
// deinterlace modes. The DeinterlaceProbe tests first take the builder's graph away, so
// GetDeinterlaceModes has to build a temporary one from filters queued with Next, and they then
// check that nothing of it remains. Loops that add filters to `gb` empty it before the next round.
class StreamChange : public graphtest::BuilderOnGraph {};

// ---- Filter mode ----

TEST_F(StreamChange, FilterModesReachTheEffectsInterfaces) {
  PrivateFilter* effect = nullptr;
  Add(MakePrivateFilter(u"effect", {}, {priv::EffectComponent::kIid, priv::EffectStream::kIid, priv::EffectSwitch::kIid}, {},
                        GUID_NULL, &effect),
      u"effect");
  // Modes come in pairs that share a method and differ in the value sent. The last pair runs the
  // other way round: mode 4 sends 0 and mode 5 sends 1, but mode 6 sends 1 and mode 7 sends 0.
  const struct {
    int32_t mode;
    const char* method;
    uint64_t value;
  } cases[] = {{2, "EffectStream.7", 0},  {3, "EffectStream.7", 1},  {4, "EffectSwitch.4", 0},
               {5, "EffectSwitch.4", 1},  {6, "EffectSwitch.10", 1}, {7, "EffectSwitch.10", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    EXPECT_EQ(builder.utility->SetFilterMode(c.mode), S_OK);
    // Only the newest call is compared, so a mode may make other calls before it. The assertion
    // stops the test before back() is used on an empty list, which would be undefined.
    const auto calls = effect->fake().Calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().method, c.method);
    EXPECT_EQ(calls.back().args, std::vector<uint64_t>{c.value});
  }
  // The modes just outside the table, 0 and 8, have to be refused before the effect is touched, so
  // the number of recorded calls must stay the same.
  const size_t before = effect->fake().Calls().size();
  EXPECT_EQ(builder.utility->SetFilterMode(0), E_NOTIMPL);
  EXPECT_EQ(builder.utility->SetFilterMode(8), E_NOTIMPL);
  EXPECT_EQ(effect->fake().Calls().size(), before);
}

TEST_F(StreamChange, AModeWhoseInterfaceIsMissingGivesTheQueryError) {
  EXPECT_TRUE(FAILED(builder.utility->SetFilterMode(2)));  // no effect component at all
  PrivateFilter* effect = nullptr;
  // This effect offers the stream interface but not the switch one. Modes 4 and 6 therefore fail
  // with the query's own error, while mode 3, which goes through the stream interface, still
  // works.
  Add(MakePrivateFilter(u"effect", {}, {priv::EffectComponent::kIid, priv::EffectStream::kIid}, {}, GUID_NULL, &effect),
      u"effect");
  EXPECT_EQ(builder.utility->SetFilterMode(4), E_NOINTERFACE);
  EXPECT_EQ(builder.utility->SetFilterMode(6), E_NOINTERFACE);
  EXPECT_EQ(builder.utility->SetFilterMode(3), S_OK);
}

TEST_F(StreamChange, DecodeWithoutOutputLeavesNoVideoRendererAndNoClock) {
  // The chain is source, effect, renderer, all linked before the mode changes, so the test can see
  // the effect's output being moved from one sink to another.
  auto effect = Add(MakePrivateFilter(u"effect", {Pin(u"In", PINDIR_INPUT), Pin(u"Out", PINDIR_OUTPUT)},
                                      {priv::EffectComponent::kIid}),
                    u"effect");
  auto renderer = Add(MakeFilter(u"renderer", {Pin(u"In", PINDIR_INPUT)}, {IID_IBasicVideo}), u"renderer");
  auto source = Add(MakeFilter(u"source", {Pin(u"Out", PINDIR_OUTPUT)}), u"source");
  ASSERT_EQ(graphtest::Link(gb.Get(), source.Get(), u"Out", effect.Get()), S_OK);
  ASSERT_EQ(graphtest::Link(gb.Get(), effect.Get(), u"Out", renderer.Get()), S_OK);
  EXPECT_EQ(builder.utility->SetFilterMode(1), S_OK);
  EXPECT_FALSE(InGraph(renderer));
  ComPtr<IBaseFilter> none;
  // The null renderer that takes over must not count as a video renderer in the builder's own
  // lookup.
  EXPECT_NE(builder.FindVideoRenderer(none.ReleaseAndGetAddressOf()), S_OK);
  // The effect's output may not be left open: it has to end in a null renderer, which takes the
  // samples and shows nothing.
  IBaseFilter* sink = PeerOf(effect, u"Out");
  ASSERT_NE(sink, nullptr);
  EXPECT_EQ(GetFilterClsid(sink), CLSID_NullRenderer);
  ComPtr<IMediaFilter> filter;
  ASSERT_EQ(gb->QueryInterface(IID_IMediaFilter, filter.OutVoid()), S_OK);
  ComPtr<IReferenceClock> clock;
  // A graph with no sync source does not hold samples back until their presentation time, so
  // decoding runs as fast as the filters allow.
  filter->GetSyncSource(clock.ReleaseAndGetAddressOf());
  EXPECT_EQ(clock.Get(), nullptr);
}

// ---- Stream-buffer decoders ----

TEST_F(StreamChange, OnlyTheStreamBufferSourceChangesItsDecoders) {
  auto source = Add(MakeFilter(u"source", {Pin(u"Out", PINDIR_OUTPUT)}, {IID_IFileSourceFilter}), u"source");
  auto decoder = Add(MakeFilter(u"decoder", {Pin(u"In", PINDIR_INPUT)}, {}, CLSID_QVVSD), u"decoder");
  ASSERT_EQ(graphtest::Link(gb.Get(), source.Get(), u"Out", decoder.Get()), S_OK);
  // The source and decoder stay the same for both halves of the test; only the state word differs.
  // With 1 the call answers 1 and leaves the link as it was, with 11 it swaps the decoder.
  builder.stateWord = 1;  // a DVD graph
  EXPECT_EQ(builder.utility->HandleVideoStreamChange(1), 1);
  EXPECT_TRUE(InGraph(decoder));
  EXPECT_EQ(PeerOf(source, u"Out"), decoder.Get());

  builder.stateWord = 11;
  auto system = MakeFilter(u"system decoder", {Pin(u"In", PINDIR_INPUT)}, {},
                           graphtest::Id("{212690FB-83E5-4526-8FD7-74478B7939CD}"));
  // Queued before the call, because the builder asks for this class id while it handles the stream
  // change and must be given this very object for the identity checks below.
  Next(graphtest::Id("{212690FB-83E5-4526-8FD7-74478B7939CD}"), system);
  EXPECT_EQ(builder.utility->HandleVideoStreamChange(1), S_OK);
  EXPECT_FALSE(InGraph(decoder));
  EXPECT_TRUE(InGraph(source));
  EXPECT_TRUE(InGraph(system));
  EXPECT_EQ(PeerOf(source, u"Out"), system.Get());  // the source's output rendered again
}

// ---- Deinterlace modes ----

TEST_F(StreamChange, TheDecodersModesEndWithANullGuid) {
  PrivateFilter* decoder = nullptr;
  Add(MakePrivateFilter(u"decoder", {}, {priv::DeinterlaceModes::kIid}, {}, GUID_NULL, &decoder), u"decoder");
  const GUID modes[] = {graphtest::Id("{11111111-0000-0000-0000-000000000001}"),
                        graphtest::Id("{11111111-0000-0000-0000-000000000002}"),
                        graphtest::Id("{11111111-0000-0000-0000-000000000003}")};
  // The array comes from CoTaskMemAlloc because under COM rules the caller frees a returned array
  // with CoTaskMemFree. Handing out the local `modes` array would make that free invalid.
  decoder->fake().On<priv::DeinterlaceModes::GetModes>([&modes](uint32_t* count, GUID** out) {
    *count = 3;
    *out = static_cast<GUID*>(CoTaskMemAlloc(sizeof modes));
    std::memcpy(*out, modes, sizeof modes);
    return S_OK;
  });
  std::vector<GUID> list = {graphtest::Id("{22222222-0000-0000-0000-000000000000}")};
  EXPECT_EQ(builder.utility->GetDeinterlaceModes(&list), S_OK);
  // One earlier entry, three modes and the terminator make five: index 0 is the old entry, 1 to 3
  // are the decoder's modes in order, and 4 is the null GUID.
  ASSERT_EQ(list.size(), 5u);  // appended after what the list held
  EXPECT_EQ(list[1], modes[0]);
  EXPECT_EQ(list[3], modes[2]);
  EXPECT_EQ(list[4], GUID_NULL);
  EXPECT_EQ(builder.utility->GetDeinterlaceModes(nullptr), E_POINTER);
}

// A source whose output carries the interlaced picture.
ComPtr<IBaseFilter> InterlacedSource() {
  return MakeFilter(u"source", {lumi::PinDescription{u"Out", PINDIR_OUTPUT, {graphtest::InterlacedPicture()}, {}}});
}

TEST_F(StreamChange, TheMixingRenderersListTheirModesForTheInputPicture) {
  for (const CLSID& clsid : {CLSID_VideoMixingRenderer, CLSID_VideoMixingRenderer9}) {
    SCOPED_TRACE(clsid == CLSID_VideoMixingRenderer ? "VMR-7" : "VMR-9");
    ComPtr<IBaseFilter> renderer = graphtest::NewSystemFilter(clsid);
    ASSERT_NE(renderer.Get(), nullptr);
    ComPtr<IBaseFilter> source = Add(InterlacedSource(), u"source");
    Add(renderer, u"renderer");
    // The link comes before the question because the renderer lists modes for the picture on its
    // connected input.
    ASSERT_EQ(graphtest::Link(gb.Get(), source.Get(), u"Out", renderer.Get()), S_OK);
    std::vector<GUID> list;
    EXPECT_EQ(builder.utility->GetDeinterlaceModes(&list), S_OK);
    EXPECT_EQ(list, (std::vector<GUID>{graphtest::kBobDevice, GUID_NULL}));
    // Without this the second round would find the first round's renderer still in the graph and
    // might ask the wrong one.
    RemoveAllFilters(gb.Get());
  }
}

// A mixing renderer whose VMR-9 deinterlace control reports `reported`
// modes ({n, 0, 0, ...} for mode n) and keeps the description it was given.
class CountingDeinterlacer final : public lumi::DescribedFilter, public IVMRDeinterlaceControl9 {
 public:
  CountingDeinterlacer(IUnknown* outer, lumi::FilterDescription d, DWORD reported)
      : DescribedFilter(outer, std::move(d)), reported_(reported) {}
  DECLARE_IUNKNOWN
  VMR9VideoDesc seen = {};

  HRESULT GetNumberOfDeinterlaceModes(void* desc, DWORD* count, GUID* modes) override {
    // The whole structure is copied whatever size the caller filled in, so `desc` must point to a
    // full VMR9VideoDesc. The test checks dwSize and the picture size afterwards.
    std::memcpy(&seen, desc, sizeof seen);
    // The control is used in two steps: a call with no array yields only the count, and a second
    // call passes an array along with its capacity in `count`.
    if (!modes) {
      *count = reported_;
      return S_OK;
    }
    *count = std::min(*count, reported_);
    // Numbering starts at 1, so no mode equals GUID_NULL and the terminator can be told apart from
    // a real entry.
    for (DWORD i = 0; i < *count; ++i) modes[i] = GUID{i + 1, 0, 0, {}};
    return S_OK;
  }
  HRESULT GetDeinterlaceModeCaps(GUID*, void*, VMR9DeinterlaceCaps*) override { return E_NOTIMPL; }
  HRESULT GetDeinterlaceMode(DWORD, GUID*) override { return E_NOTIMPL; }
  HRESULT SetDeinterlaceMode(DWORD, GUID*) override { return E_NOTIMPL; }
  HRESULT GetDeinterlacePrefs(DWORD*) override { return E_NOTIMPL; }
  HRESULT SetDeinterlacePrefs(DWORD) override { return E_NOTIMPL; }
  HRESULT GetActualDeinterlaceMode(DWORD, GUID*) override { return E_NOTIMPL; }

 protected:
  HRESULT QueryExtraInterface(REFIID iid, void** out) override {
    // The base class is asked about everything but this one interface. The pointer handed out
    // carries its own reference, which the caller has to release.
    if (iid != IID_IVMRDeinterlaceControl9) return DescribedFilter::QueryExtraInterface(iid, out);
    *out = static_cast<IVMRDeinterlaceControl9*>(this);
    AddRef();
    return S_OK;
  }

 private:
  DWORD reported_;
};

TEST_F(StreamChange, AModeCountOutsideOneToThirtyIsUnexpected) {
  const GUID earlier = graphtest::Id("{22222222-0000-0000-0000-000000000000}");
  // Both limits are tried from either side: 1 and 30 are accepted, 0 and 31 are refused.
  const struct {
    DWORD reported;
    HRESULT result;
    size_t listed;  // modes appended before GUID_NULL
  } cases[] = {{1, S_OK, 1}, {30, S_OK, 30}, {31, E_UNEXPECTED, 0}, {0, E_UNEXPECTED, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reported);
    ComPtr<IBaseFilter> renderer;
    ASSERT_EQ(lumi::NewComObject<CountingDeinterlacer>(
                  nullptr, IID_IBaseFilter, renderer.OutVoid(),
                  lumi::FilterDescription{GUID_NULL, u"renderer", {lumi::PinDescription{u"In", PINDIR_INPUT, {}, {}}}},
                  c.reported),
              S_OK);
    // The cast goes down in two steps, from the interface to the filter base and then to the test
    // class. It takes no reference, so `control` is valid only while `renderer` holds the object.
    auto* control = static_cast<CountingDeinterlacer*>(static_cast<lumi::DescribedFilter*>(renderer.Get()));
    ComPtr<IBaseFilter> source = Add(InterlacedSource(), u"source");
    Add(renderer, u"renderer");
    ASSERT_EQ(graphtest::Link(gb.Get(), source.Get(), u"Out", renderer.Get()), S_OK);
    std::vector<GUID> list = {earlier};
    // Calls the collecting step directly, so its own error code is seen.
    EXPECT_EQ(builder.utility->CollectDeinterlaceModes(&list), c.result);
    // The control was asked about the connected picture in a whole
    // description.
    EXPECT_EQ(control->seen.dwSize, sizeof(VMR9VideoDesc));
    EXPECT_EQ(control->seen.dwSampleWidth, 720u);
    EXPECT_EQ(control->seen.dwSampleHeight, 480u);
    if (c.result == S_OK) {
      // The two extra entries are the earlier one in front and the terminator behind. With 30
      // modes the list has 32 entries, and index 30 holds the last mode because index 0 is taken.
      ASSERT_EQ(list.size(), c.listed + 2);
      EXPECT_EQ(list[1], (GUID{1, 0, 0, {}}));
      EXPECT_EQ(list[c.listed], (GUID{static_cast<uint32_t>(c.listed), 0, 0, {}}));
      EXPECT_EQ(list.back(), GUID_NULL);
    } else {
      EXPECT_EQ(list, std::vector<GUID>{earlier});  // nothing appended, not even the terminator
    }
    RemoveAllFilters(gb.Get());
  }
}

// ---- Deinterlace modes without a graph: the probe graph ----

class DeinterlaceProbe : public graphtest::RoutinesOnGraph {
 protected:
  void SetUp() override {
    RoutinesOnGraph::SetUp();
    // The builder's reference is given back and the pointer cleared at once, since a null graph is
    // what tells the builder that nothing is open. The base SetUp has to run first, as it supplies
    // that graph.
    builder.graphBuilder->Release();  // nothing is open
    builder.graphBuilder = nullptr;
  }
  // The probe's navigator and decoder for the builder's next adds.
  void Offer(const ComPtr<IBaseFilter>& navigator, const ComPtr<IBaseFilter>& decoder) {
    Next(CLSID_QVNAVX, navigator);
    Next(CLSID_QVVSD, decoder);
  }
  // The probe graph is gone with all it held: no graph on the builder, the
  // filters out of every graph and held by the test alone.
  void ExpectReleased(const ComPtr<IBaseFilter>& navigator, const ComPtr<IBaseFilter>& decoder) {
    EXPECT_EQ(builder.graphBuilder, nullptr);
    for (IBaseFilter* f : {navigator.Get(), decoder.Get()}) {
      // QueryFilterInfo adds a reference to the graph it returns, so a graph found here by mistake
      // is released again to keep the failure from leaking it.
      FILTER_INFO info{};
      ASSERT_EQ(f->QueryFilterInfo(&info), S_OK);
      EXPECT_EQ(info.pGraph, nullptr);
      if (info.pGraph) info.pGraph->Release();
      // A count of 1 is the caller's own ComPtr. A test that uses this check may therefore keep no
      // second reference to either filter.
      EXPECT_EQ(graphtest::References(f), 1u);
    }
  }
};

TEST_F(DeinterlaceProbe, TheRendererFollowsTheWindowsVersionAndTheGraphGoesAfterwards) {
  const GUID own[] = {graphtest::Id("{11111111-0000-0000-0000-00000000000A}"),
                      graphtest::Id("{11111111-0000-0000-0000-00000000000B}")};
  const std::vector<GUID> decoderList = {own[0], own[1], GUID_NULL};
  const std::vector<GUID> bobList = {graphtest::kBobDevice, GUID_NULL};
  const std::vector<GUID> nothingList = {GUID_NULL};
  // Distinct from 0, which means the decoder does offer the interface but reports an empty list.
  // In the table, no interface falls back on the renderer's list, while an empty list yields only
  // the terminator.
  constexpr int kNoList = -1;  // the decoder has no list of its own
  // A list from the decoder wins under either renderer. Without one, the VMR-9 chosen for 5.1
  // supplies the bob mode, and the enhanced renderer chosen for 6.0 supplies nothing, leaving
  // GUID_NULL alone.
  const struct {
    const char* version;
    const CLSID* renderer;
    int decoderModes;  // how many modes the decoder lists itself
    const std::vector<GUID>* expected;
  } cases[] = {{"5.1", &CLSID_VideoMixingRenderer9, kNoList, &bobList},
               {"5.1", &CLSID_VideoMixingRenderer9, 2, &decoderList},
               {"5.1", &CLSID_VideoMixingRenderer9, 0, &nothingList},  // an empty list replaces the renderer's too
               {"6.0", &CLSID_EnhancedVideoRenderer, 2, &decoderList},
               {"6.0", &CLSID_EnhancedVideoRenderer, kNoList, &nothingList}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.version) + " decoder modes " + std::to_string(c.decoderModes));
    WindowsVersion(c.version);
    PrivateFilter* decoderObject = nullptr;
    std::vector<GUID> ids;
    if (c.decoderModes != kNoList) ids.push_back(priv::DeinterlaceModes::kIid);
    ComPtr<IBaseFilter> navigator = graphtest::MakeProbeNavigator();
    ComPtr<IBaseFilter> decoder = graphtest::MakeProbeDecoder(ids, &decoderObject);
    Offer(navigator, decoder);
    // Asked while the probe graph stands: how it is wired then.
    IBaseFilter* fed = nullptr;
    CLSID rendererClass = GUID_NULL;
    if (decoderObject) {
      // The lambda captures the round's locals by reference, which is sound because it is called
      // during GetDeinterlaceModes below, while they are all alive. It is the one moment when the
      // probe's links can be seen, since the graph is gone once that call returns.
      decoderObject->fake().On<priv::DeinterlaceModes::GetModes>([&](uint32_t* count, GUID** out) {
        fed = PeerOf(navigator, u"Video");
        IBaseFilter* renderer = PeerOf(decoder, u"Video Out");
        rendererClass = renderer ? GetFilterClsid(renderer) : GUID_NULL;
        *count = static_cast<uint32_t>(c.decoderModes);
        // With no modes the output pointer is left as it came, so the count alone has to tell the
        // caller that there is nothing to read or free.
        if (c.decoderModes > 0) {
          *out = static_cast<GUID*>(CoTaskMemAlloc(sizeof own));
          std::memcpy(*out, own, sizeof own);
        }
        return S_OK;
      });
    }
    std::vector<GUID> list;
    EXPECT_EQ(builder.utility->GetDeinterlaceModes(&list), S_OK);
    EXPECT_EQ(list, *c.expected);
    // The wiring is recorded only inside the fake's GetModes, so it can be checked only in rounds
    // that have a private decoder object to hook.
    if (decoderObject) {
      EXPECT_EQ(fed, decoder.Get());
      EXPECT_EQ(rendererClass, *c.renderer);
    }
    ExpectReleased(navigator, decoder);
  }
}

// The client's VMR-9 allocator; it notes being un-advised.
struct RecordingAllocator9 : IVMRSurfaceAllocator9 {
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  // The object lives on the test's stack, so the counts are constants and Release never deletes
  // it.
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  HRESULT InitializeDevice(DWORD_PTR, void*, DWORD*) override { return E_NOTIMPL; }
  HRESULT TerminateDevice(DWORD_PTR) override { return E_NOTIMPL; }
  HRESULT GetSurface(DWORD_PTR, DWORD, DWORD, void**) override { return E_NOTIMPL; }
  // Counts each call whatever its argument, so a count of 0 proves that the probe's release did
  // not reach the client's allocator.
  HRESULT AdviseNotify(IVMRSurfaceAllocatorNotify9*) override {
    ++notified;
    return S_OK;
  }
  int notified = 0;
};

// The client's allocator and presenter, given before anything is opened,
// are for the next open: the probe graph's renderer never had them and its
// release does not take them away.
TEST_F(DeinterlaceProbe, TheClientsAllocatorAndPresenterOutliveTheProbe) {
  InstallGraphUtilitySteps(ExternalGraphSteps());  // the release un-advises the client's allocators
  RecordingAllocator9 allocator;
  // A plain int whose address serves as a marker. The builder's word has to keep this address, and
  // nothing may be called through it.
  int presenter = 0;
  for (const char* version : {"5.1", "6.0"}) {
    SCOPED_TRACE(version);
    WindowsVersion(version);
    // Both words are set again in each round, so a loss in the first does not carry over into the
    // second.
    builder.vmr9Allocator.words[0] = reinterpret_cast<uintptr_t>(&allocator);
    builder.presenterPair.words[0] = reinterpret_cast<uintptr_t>(&presenter);
    ComPtr<IBaseFilter> navigator = graphtest::MakeProbeNavigator();
    ComPtr<IBaseFilter> decoder = graphtest::MakeProbeDecoder({}, nullptr);
    Offer(navigator, decoder);
    std::vector<GUID> list;
    EXPECT_EQ(builder.utility->GetDeinterlaceModes(&list), S_OK);
    EXPECT_EQ(builder.vmr9Allocator.words[0], reinterpret_cast<uintptr_t>(&allocator));
    EXPECT_EQ(builder.presenterPair.words[0], reinterpret_cast<uintptr_t>(&presenter));
    EXPECT_EQ(allocator.notified, 0);
    ExpectReleased(navigator, decoder);
  }
  // Both words hold addresses of this test's locals. They are cleared before those go out of
  // scope, so the fixture's teardown cannot reach dead objects.
  builder.vmr9Allocator = SurfaceAllocatorSet{};
  builder.presenterPair = PresenterPair{};
}

TEST_F(DeinterlaceProbe, AProbeThatCannotConnectFailsAndStillGoes) {
  WindowsVersion("5.1");
  ComPtr<IBaseFilter> navigator = graphtest::MakeProbeNavigator();
  ComPtr<IBaseFilter> decoder = graphtest::MakeProbeDecoder({}, nullptr, MEDIATYPE_Audio);  // takes no video
  Offer(navigator, decoder);
  std::vector<GUID> list = {graphtest::kBobDevice};
  // A failed probe must leave the caller's list as it was, without even a terminator, and must
  // still take its graph down.
  EXPECT_EQ(builder.utility->GetDeinterlaceModes(&list), E_FAIL);
  EXPECT_EQ(list, std::vector<GUID>{graphtest::kBobDevice});
  ExpectReleased(navigator, decoder);
}

}  // namespace
