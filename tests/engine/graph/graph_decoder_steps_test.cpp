// Decoder choice and insertion: sources, hardware decoders, filters put
// after a pin, the channel mixer and its roll-back, tear-down.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/dx_settings.h"
#include "core/engine_guids.h"
#include "core/filter_catalogue.h"
#include "core/registry_helpers.h"
#include "graph/dshow_helpers.h"
#include "graph/graph_builder.h"
#include "graph/graph_enumerators.h"
#include "graph/graph_external_steps.h"
#include "builder_fixture.h"
#include "graph_test_kit.h"
#include "private_filter.h"
#include "recording_facet.h"

namespace {

using graphtest::FacetCall;
using graphtest::FacetLog;
using graphtest::FakeEngine;
using graphtest::MakeFilter;
using graphtest::MakePrivateFilter;
using graphtest::Pin;
using graphtest::PrivateFilter;
using graphtest::Setting;
using lumi::ComPtr;
namespace priv = lumi::priv;

// A source that records each Load and answers as told.
class SourceFake final : public lumi::DescribedFilter, public IFileSourceFilter {
 public:
  // The log is borrowed and not owned, so it must outlive each source built on it. The filter has
  // a single output pin and no class id of its own.
  SourceFake(IUnknown* outer, std::string tag, HRESULT answer, std::vector<std::string>* log)
      : DescribedFilter(outer, lumi::FilterDescription{GUID_NULL, u"source", {Pin(u"Out", PINDIR_OUTPUT)}}),
        tag_(std::move(tag)), answer_(answer), log_(log) {}
  DECLARE_IUNKNOWN
  HRESULT Load(LPCOLESTR, const AM_MEDIA_TYPE*) override {
    // The tag is logged before the answer is known, so a candidate that refuses the file shows up
    // in the list of tries as well.
    log_->push_back(tag_);
    return answer_;
  }
  HRESULT GetCurFile(LPOLESTR*, AM_MEDIA_TYPE*) override { return E_NOTIMPL; }

 protected:
  // Adds IFileSourceFilter to what the base class answers. The cast picks the right base
  // subobject, because the two interfaces sit at different addresses within the object, and the
  // AddRef is the reference the caller must release.
  HRESULT QueryExtraInterface(REFIID iid, void** out) override {
    if (iid != IID_IFileSourceFilter) return DescribedFilter::QueryExtraInterface(iid, out);
    *out = static_cast<IFileSourceFilter*>(this);
    AddRef();
    return S_OK;
  }

 private:
  std::string tag_;
  HRESULT answer_;
  std::vector<std::string>* log_;
};

// The builder on a fresh graph, with the forwarding facets it makes logged.
class DecoderSteps : public graphtest::BuilderOnGraph {
 protected:
  // A member of the derived fixture is destroyed before the members of its base, the builder among
  // them. TearDown therefore has to free the builder's facet while this log still exists.
  FacetLog facets;
  void SetUp() override {
    BuilderOnGraph::SetUp();
    graphtest::SeamFacetLog() = &facets;
  }
  void TearDown() override {
    // Comes first: a facet counts its own deletion in the log, so it has to go while the log is
    // alive and still registered.
    builder.FreeForwardFacet();
    BuilderOnGraph::TearDown();
    graphtest::SeamFacetLog() = nullptr;
  }
};

ComPtr<IBaseFilter> MakeSource(const std::string& tag, HRESULT answer, std::vector<std::string>* log) {
  ComPtr<IBaseFilter> f;
  lumi::NewComObject<SourceFake>(nullptr, IID_IBaseFilter, f.OutVoid(), tag, answer, log);
  return f;
}

// Each row queues one source per class, lets AddFileSource choose, and compares the order of Load
// calls, the result and what is left in the graph. For the "http address" row stream is tried
// first and fails, async loads, and kind8 and url are not reached, which gives the log stream,
// async.
TEST_F(DecoderSteps, FileSourceCandidatesInOrderAndFailedOnesLeaveAtOnce) {
  struct Case {
    const char* name;
    const char16_t* path;
    // What each source's Load returns, in the order of the sources table below. This is not the
    // order in which the builder tries them.
    HRESULT async, stream, kind8, url;
    std::vector<std::string> tried;
    const char* winner;  // null: none loads
  };
  const HRESULT bad = E_FAIL;
  // A local path starts with the async reader, an http address with the stream source, and the
  // last two candidates are the same for both. The upper-case HTTP in the second row checks that
  // the scheme is recognised whatever its case.
  const Case cases[] = {
      {"local path", u"C:\\Movies\\a.mpg", bad, S_OK, S_OK, S_OK, {"async", "stream"}, "stream"},
      {"http address", u"HTTP://host/a.mpg", S_OK, bad, S_OK, S_OK, {"stream", "async"}, "async"},
      {"only the URL reader", u"http://host/a", bad, bad, bad, S_OK, {"stream", "async", "kind8", "url"}, "url"},
      {"nothing loads", u"C:\\a.mpg", bad, bad, bad, bad, {"async", "stream", "kind8", "url"}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The builder lives through all rows, so a filter instance cached by the previous row must not
    // be handed out again in this one.
    builder.ClearFilterInstanceCache();
    std::vector<std::string> log;
    const struct {
      const GUID* clsid;
      const char* tag;
      HRESULT answer;
    } sources[] = {{&CLSID_AsyncReader, "async", c.async},
                   {&CLSID_QVSTREAM, "stream", c.stream},
                   {&CLSID_SourceKind8, "kind8", c.kind8},
                   {&CLSID_URLReader, "url", c.url}};
    // Keeps a reference to every source, so that the pointer comparison below stays valid even for
    // those the builder has already dropped.
    std::vector<std::pair<std::string, ComPtr<IBaseFilter>>> made;
    for (const auto& s : sources) {
      made.emplace_back(s.tag, MakeSource(s.tag, s.answer, &log));
      Next(*s.clsid, made.back().second);
    }
    // A raw pointer on purpose: on success it carries a reference, which the Release at the end of
    // the winner's branch gives back.
    IBaseFilter* chosen = nullptr;
    const HRESULT hr = builder.AddFileSource(c.path, &chosen);
    EXPECT_EQ(log, c.tried);
    if (!c.winner) {
      // The cast is needed because the literal does not fit a signed 32-bit HRESULT and would
      // otherwise be compared as an unsigned number.
      EXPECT_EQ(hr, static_cast<HRESULT>(0x8004027A));
      EXPECT_EQ(chosen, nullptr);
      EXPECT_TRUE(Filters().empty());
    } else {
      EXPECT_EQ(hr, S_OK);
      // Only the source that loaded is left: a dead candidate can never be
      // taken for the graph's source.
      ASSERT_EQ(Filters().size(), 1u);
      for (auto& m : made)
        if (m.first == c.winner) { EXPECT_EQ(chosen, m.second.Get()); }
      ComPtr<IBaseFilter> found;
      EXPECT_EQ(builder.FindSourceFilter(found.ReleaseAndGetAddressOf()), S_OK);
      EXPECT_EQ(found.Get(), chosen);
      chosen->Release();
    }
    // The graph is shared by the rows, and the size checks above count on starting from an empty
    // one.
    RemoveAllFilters(gb.Get());
  }
}

// Runs the same call under three modes with both decoder families switched on, then switches them
// off one at a time. With the Quartics device absent, modes 2 and 0 end at the unified decoder,
// while mode 1 has to fail and leave the graph without it.
TEST_F(DecoderSteps, HardwareDecoderModes) {
  Setting("DX_QuarticsSupport", 1);
  Setting("DX_BroadcomSupport", 1);
  // No "QDecode Source" device exists here, so every Quartics try fails.
  for (int32_t mode : {1, 2, 0}) {
    SCOPED_TRACE(mode);
    // A new filter for each mode, so that being in the graph or not says something about this
    // round only.
    auto unified = MakeFilter(u"unified", {Pin(u"In", PINDIR_INPUT)});
    builder.ClearFilterInstanceCache();
    Next(CLSID_QVUNIDEC, unified);
    ComPtr<IBaseFilter> decoder;
    const HRESULT hr = builder.AddHardwareDecoder(decoder.ReleaseAndGetAddressOf(), mode);
    if (mode == 1) {
      // Mode 1 never falls back on the Broadcom decoder.
      EXPECT_TRUE(FAILED(hr));
      EXPECT_FALSE(InGraph(unified));
    } else {
      EXPECT_EQ(hr, S_OK);
      EXPECT_EQ(decoder.Get(), unified.Get());
    }
    RemoveAllFilters(gb.Get());
  }
  // With the Broadcom setting off as well, mode 2 has no decoder left to fall back on.
  Setting("DX_BroadcomSupport", 0);
  ComPtr<IBaseFilter> decoder;
  EXPECT_TRUE(FAILED(builder.AddHardwareDecoder(decoder.ReleaseAndGetAddressOf(), 2)));
  Setting("DX_QuarticsSupport", 0);
  // With its setting off, mode 1 must give exactly E_FAIL; the failures above are only checked to
  // be failures.
  EXPECT_EQ(builder.AddHardwareDecoder(decoder.ReleaseAndGetAddressOf(), 1), E_FAIL);
}

// The pin record marks where the chain currently ends. An insertion that works moves it to the new
// filter's output, and one that does not must leave both the record and the graph as they were.
TEST_F(DecoderSteps, InsertionMovesThePinOnOrRemovesTheFilter) {
  auto src = Add(MakeFilter(u"decoder", {Pin(u"Out", PINDIR_OUTPUT)}), u"decoder");
  ComPtr<IPin> out;
  ASSERT_EQ(src->FindPin(u"Out", out.ReleaseAndGetAddressOf()), S_OK);
  CurrentPinRecord current;
  current.Set(out.Get());
  // A regulator that takes no input cannot be connected: it goes again.
  auto deaf = MakeFilter(u"regulator", {Pin(u"Out", PINDIR_OUTPUT)});
  Next(CLSID_QVREGULATOR, deaf);
  // S_FALSE is a success code, so a caller testing only with SUCCEEDED cannot tell a skipped
  // insertion from one that was made.
  EXPECT_EQ(builder.InsertRegulator(current), S_FALSE);
  EXPECT_EQ(current.pin, out.Get());
  EXPECT_FALSE(InGraph(deaf));
  auto regulator = MakeFilter(u"regulator", {Pin(u"In", PINDIR_INPUT), Pin(u"Out", PINDIR_OUTPUT)});
  Next(CLSID_QVREGULATOR, regulator);
  // The record still points at the decoder's output after the skipped try, so this second
  // insertion starts from the same place.
  EXPECT_EQ(builder.InsertRegulator(current), S_OK);
  ComPtr<IPin> regulatorOut;
  ASSERT_EQ(regulator->FindPin(u"Out", regulatorOut.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_EQ(current.pin, regulatorOut.Get());
  EXPECT_TRUE(IsPinConnected(out.Get()));
  // The SPA filter needs its setting: nothing is added without it.
  Setting("DX_EnableQVAudSPA", 0);
  EXPECT_EQ(builder.InsertSpaFilter(current, nullptr), S_FALSE);
  // The decoder and the regulator are the two; the refused regulator and the SPA filter are not
  // among them.
  EXPECT_EQ(Filters().size(), 2u);
}

// Two filters offer IBasicAudio, so there is no single renderer to put processing in front of. The
// step must decline with S_FALSE before it touches the link between the decoder and renderer a.
TEST_F(DecoderSteps, AudioProcessingNeedsExactlyOneRenderer) {
  auto a = Add(MakeFilter(u"renderer a", {Pin(u"In", PINDIR_INPUT)}, {IID_IBasicAudio}), u"a");
  auto b = Add(MakeFilter(u"renderer b", {Pin(u"In", PINDIR_INPUT)}, {IID_IBasicAudio}), u"b");
  auto dec = Add(MakeFilter(u"decoder", {Pin(u"Out", PINDIR_OUTPUT)}), u"decoder");
  ASSERT_EQ(graphtest::Link(gb.Get(), dec.Get(), u"Out", a.Get()), S_OK);
  EXPECT_EQ(builder.InsertAudioProcessing(0xE), S_FALSE);
  EXPECT_EQ(Filters().size(), 3u);
  // The count of filters alone would not show a link that was broken and not restored, so the
  // connection is checked too.
  EXPECT_EQ(TGraph::CountConnectedPins(a.Get(), PINDIR_INPUT), 1u);
}

TEST_F(DecoderSteps, DecoderWhosePinsAllFailReportsCannotConnect) {
  auto renderer = Add(MakeFilter(u"renderer", {Pin(u"In", PINDIR_INPUT)}, {IID_IBasicVideo}), u"renderer");
  lumi::PinDescription odd;
  odd.name = u"Video Out";
  odd.direction = PINDIR_OUTPUT;
  // The pin's name says video, but it offers only PCM audio. It is thus a pin that can be picked
  // by name and still cannot be connected.
  odd.offered.emplace_back(MEDIATYPE_Audio, MEDIASUBTYPE_PCM, GUID_NULL);
  auto decoder = Add(MakeFilter(u"decoder", {odd}), u"decoder");
  EXPECT_EQ(builder.ConnectDecoderToRenderer(decoder.Get(), renderer.Get()), VFW_E_CANNOT_CONNECT);
  // The renderer's input must still be free after the failed try, or this decoder could not
  // connect. Its pin name is in lower case and is accepted all the same.
  auto good = Add(MakeFilter(u"good decoder", {Pin(u"video out", PINDIR_OUTPUT)}), u"good");
  EXPECT_EQ(builder.ConnectDecoderToRenderer(good.Get(), renderer.Get()), S_OK);
}

// The channel mixer chain: decoder -> mixer -> renderer, the facet's first
// operation, then the clock.
class ChannelMixer : public DecoderSteps {
 protected:
  // The fixture's own references keep these filters alive after a roll-back has taken them out of
  // the graph, so the tests can still ask whether they are in it.
  ComPtr<IBaseFilter> decoder, mixer, renderer, clock;
  // Points into the object that clock owns, and is valid only as long as clock is.
  PrivateFilter* clockFake = nullptr;
  // Prepares one run of the channel mixer step. With source control a BD-RE navigator joins the
  // graph and the renderer is queued under the DirectSound class; without it the null renderer
  // class is used. The mixer, renderer and clock are only queued, as it is the builder that must
  // add them.
  void Build(bool sourceControl) {
    decoder = Add(MakeFilter(u"audio decoder", {Pin(u"Out", PINDIR_OUTPUT)}), u"audio decoder");
    if (sourceControl) Add(MakePrivateFilter(u"bd-re navigator", {}, {priv::BdReNavigator::kIid}), u"navigator");
    mixer = MakePrivateFilter(u"mixer", {Pin(u"In", PINDIR_INPUT), Pin(u"Out", PINDIR_OUTPUT)},
                              {priv::ForwardMixerA::kIid});
    renderer = MakeFilter(u"renderer", {Pin(u"In", PINDIR_INPUT)}, {IID_IBasicAudio});
    clock = MakePrivateFilter(u"cm render", {}, {priv::ClockRenderer::kIid}, {}, GUID_NULL, &clockFake);
    Next(CLSID_QVAUDCM, mixer);
    Next(sourceControl ? CLSID_DSoundRender : CLSID_NullRenderer, renderer);
    Next(CLSID_CMRENDER, clock);
    // Facets the step creates from here on are recording ones, and they write to the log that
    // SetUp registered.
    ExternalGraphSteps().makeForwardFacet = graphtest::MakeRecordingFacet;
  }
};

// The facet's first operation fails after the mixer and renderer have been added. The step must
// then free the facet and remove both filters, so that only the decoder stays.
TEST_F(ChannelMixer, FailedFacetRollsBackItsFilters) {
  Build(false);
  facets.answer = E_FAIL;
  EXPECT_EQ(builder.InsertAudioChannelMixer(decoder.Get()), static_cast<HRESULT>(0x8004027A));
  // Exactly one operation is attempted; its failure is neither retried nor followed by another
  // call.
  EXPECT_EQ(facets.calls, (std::vector<FacetCall>{{1, 9, 1}}));
  // The mixer built here answers only ForwardMixerA, so the B variant must not be chosen.
  EXPECT_FALSE(facets.lastVariantB);
  EXPECT_EQ(builder.forwardFacet, nullptr);
  EXPECT_EQ(facets.deleted, 1);
  EXPECT_FALSE(InGraph(mixer));
  EXPECT_FALSE(InGraph(renderer));
  EXPECT_EQ(Filters().size(), 1u);
}

// Here the facet succeeds and the failure comes later, at the clock. The roll-back must therefore
// cover the clock filter as well as the mixer and renderer.
TEST_F(ChannelMixer, ClockFailureRemovesAllThreeAfterSettingTheDefaultSpeed) {
  Build(true);
  Setting("DX_CMRenderSpeed", 0);
  std::vector<int32_t> speeds;
  // The handler holds a reference to the local vector, so it may only be called while this test is
  // running.
  clockFake->fake().On<priv::ClockRenderer::SetSpeed>([&](int32_t s) {
    speeds.push_back(s);
    return S_OK;
  });
  // The CMRender stand-in has no reference clock: the step cannot finish.
  EXPECT_EQ(builder.InsertAudioChannelMixer(decoder.Get()), static_cast<HRESULT>(0x8004027A));
  // A setting of 0 makes the step use 20750, and it does so once, before the failure. The braces
  // make a list with that one value, not a vector of 20750 elements.
  EXPECT_EQ(speeds, std::vector<int32_t>{20750});
  EXPECT_FALSE(InGraph(mixer));
  EXPECT_FALSE(InGraph(renderer));
  EXPECT_FALSE(InGraph(clock));
  EXPECT_EQ(Filters().size(), 2u);  // the decoder and the navigator stay
}

TEST_F(ChannelMixer, WithoutSourceControlTheGraphRunsClocklessAndTheNavigatorIsTold) {
  Build(false);
  // Stays valid without a reference in the test, because the graph holds the navigator.
  PrivateFilter* nav = nullptr;
  Add(MakePrivateFilter(u"dvd navigator", {}, {priv::NavigatorRequest::kIid}, {}, GUID_NULL, &nav), u"nav");
  EXPECT_EQ(builder.InsertAudioChannelMixer(decoder.Get()), S_OK);
  EXPECT_NE(builder.forwardFacet, nullptr);
  EXPECT_TRUE(InGraph(mixer));
  EXPECT_EQ(TGraph::CountConnectedPins(renderer.Get(), PINDIR_INPUT), 1u);
  auto calls = nav->fake().Calls();
  // An assertion and not an expectation, since the lines below index the first call.
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].method, "NavigatorRequest.13");
  EXPECT_EQ(calls[0].args[0], 14u);
  EXPECT_EQ(calls[0].args[2], 4u);
  ComPtr<IMediaFilter> mf;
  ASSERT_EQ(gb->QueryInterface(IID_IMediaFilter, mf.OutVoid()), S_OK);
  ComPtr<IReferenceClock> c;
  // A null sync source means that the graph has no reference clock and its renderers do not wait
  // for presentation times.
  mf->GetSyncSource(c.ReleaseAndGetAddressOf());
  EXPECT_EQ(c.Get(), nullptr);
  EXPECT_EQ(facets.calls, (std::vector<FacetCall>{{1, 9, 1}}));
  // The next channel-mixer step frees the facet the last one made; a mixer
  // that answers both interfaces gets ForwardFacetB.
  Next(CLSID_QVAUDCM, MakePrivateFilter(u"mixer 2", {Pin(u"In", PINDIR_INPUT), Pin(u"Out", PINDIR_OUTPUT)},
                                        {priv::ForwardMixerA::kIid, priv::ForwardMixerB::kIid}));
  Next(CLSID_NullRenderer, MakeFilter(u"renderer 2", {Pin(u"In", PINDIR_INPUT)}));
  EXPECT_EQ(builder.InsertAudioChannelMixer(decoder.Get()), S_OK);
  // Two facets made and one deleted: the first was freed by the second step, and the second still
  // belongs to the builder until TearDown.
  EXPECT_EQ(facets.made, 2);
  EXPECT_EQ(facets.deleted, 1);
  EXPECT_TRUE(facets.lastVariantB);
}

TEST_F(DecoderSteps, EmptyGraphStopsTheHelperAndRemovesEverything) {
  PrivateFilter* helper = nullptr;
  // This reference keeps the helper alive once the graph has dropped it, so its recorded calls can
  // be read afterwards.
  auto kept = Add(MakePrivateFilter(u"helper", {Pin(u"In", PINDIR_INPUT)}, {priv::RendererHelper::kIid}, {}, GUID_NULL, &helper),
      u"helper");
  Add(MakeFilter(u"other", {Pin(u"Out", PINDIR_OUTPUT)}), u"other");
  // Left over from an earlier pin failure, as it were; emptying the graph has to clear these codes
  // along with the filters.
  builder.mediaTypeCodesOfFailedPin = {5, 7};
  EXPECT_EQ(builder.EmptyGraph(), S_OK);
  EXPECT_TRUE(Filters().empty());
  EXPECT_TRUE(builder.mediaTypeCodesOfFailedPin.empty());
  auto calls = helper->fake().Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].method, "RendererHelper.6");
  EXPECT_EQ(calls[0].args, (std::vector<uint64_t>{0x7FFFFFFFu, 0u}));
}

// An EVR stand-in that records what InitializeRenderer receives.
class EvrFake final : public lumi::DescribedFilter, public IMFVideoRenderer {
 public:
  EvrFake(IUnknown* outer, HRESULT answer)
      : DescribedFilter(outer, lumi::FilterDescription{CLSID_EnhancedVideoRenderer, u"evr", {Pin(u"In", PINDIR_INPUT)}}),
        answer_(answer) {}
  DECLARE_IUNKNOWN
  IUnknown* mixer = nullptr;
  // Both pointers are stored without AddRef and are only ever compared. The test passes addresses
  // that are not COM objects, so calling through them would crash.
  IUnknown* presenter = nullptr;
  // The arguments are recorded even when the answer is a refusal.
  HRESULT InitializeRenderer(IUnknown* m, IUnknown* p) override {
    mixer = m;
    presenter = p;
    return answer_;
  }

 protected:
  HRESULT QueryExtraInterface(REFIID iid, void** out) override {
    if (iid != IID_IMFVideoRenderer) return DescribedFilter::QueryExtraInterface(iid, out);
    *out = static_cast<IMFVideoRenderer*>(this);
    AddRef();
    return S_OK;
  }

 private:
  HRESULT answer_;
};

TEST_F(DecoderSteps, ClientPresenterOrAFreshRenderer) {
  // The raw pointer is reached in two casts, through DescribedFilter, and lives only as long as a
  // reference to the filter is held.
  auto make = [](HRESULT answer, EvrFake** raw) {
    ComPtr<IBaseFilter> f;
    lumi::NewComObject<EvrFake>(nullptr, IID_IBaseFilter, f.OutVoid(), answer);
    *raw = static_cast<EvrFake*>(static_cast<lumi::DescribedFilter*>(f.Get()));
    return f;
  };
  EvrFake* evr = nullptr;
  auto first = make(S_OK, &evr);
  // Detached into a raw pointer because AttachCustomAllocator takes its address and may put
  // another filter there. The reference now has to be released by hand.
  IBaseFilter* renderer = Add(first, u"evr").Detach();
  // Without a client presenter, and for a class it does not know, nothing.
  EXPECT_EQ(builder.AttachCustomAllocator(&renderer, CLSID_EnhancedVideoRenderer), S_FALSE);
  EXPECT_EQ(builder.AttachCustomAllocator(&renderer, CLSID_NullRenderer), S_FALSE);
  int presenter = 0, mixer = 0;
  // The pair holds the presenter first and the mixer second, while InitializeRenderer takes them
  // the other way round. The two checks below would catch a swap.
  builder.presenterPair.words[0] = reinterpret_cast<uintptr_t>(&presenter);
  builder.presenterPair.words[1] = reinterpret_cast<uintptr_t>(&mixer);
  EXPECT_EQ(builder.AttachCustomAllocator(&renderer, CLSID_EnhancedVideoRenderer), S_OK);
  EXPECT_EQ(static_cast<void*>(evr->mixer), static_cast<void*>(&mixer));
  EXPECT_EQ(static_cast<void*>(evr->presenter), static_cast<void*>(&presenter));
  // A renderer that refuses the presenter is replaced by a fresh one.
  EvrFake* refusing = nullptr;
  auto second = make(E_FAIL, &refusing);
  RemoveAllFilters(gb.Get());
  // Gives back the reference detached above before the variable is reused for the second renderer.
  renderer->Release();
  renderer = Add(second, u"evr").Detach();
  EvrFake* fresh = nullptr;
  auto replacement = make(S_OK, &fresh);
  Next(CLSID_EnhancedVideoRenderer, replacement);
  // The call reports the refusal although it has already swapped the renderer. A caller must go on
  // with the pointer it gets back and not with the one it passed in.
  EXPECT_EQ(builder.AttachCustomAllocator(&renderer, CLSID_EnhancedVideoRenderer), E_FAIL);
  EXPECT_EQ(renderer, replacement.Get());
  EXPECT_FALSE(InGraph(second));
  EXPECT_TRUE(InGraph(replacement));
  renderer->Release();
  // The pair holds addresses of locals of this test, so it is cleared before they go out of scope.
  builder.presenterPair = PresenterPair{};
}

TEST_F(DecoderSteps, UnifiedDecoderHandsItsPartnerTheSettingsReader) {
  PrivateFilter* partner = nullptr;
  auto second = MakePrivateFilter(u"partner", {}, {priv::DecoderRequest::kIid}, {}, GUID_NULL, &partner);
  const GUID partnerClass = graphtest::Id("{0A0A0A0A-0000-0000-0000-0000000000AA}");
  Next(partnerClass, second);
  // No universal decoder can be made here: its failure gives way to the
  // partner's result.
  ComPtr<IBaseFilter> unified, added;
  // The partner's class goes in, and the two out pointers keep the decoders apart: the unified one
  // first, the added partner second.
  EXPECT_EQ(builder.AddUnifiedDecoder(partnerClass, unified.ReleaseAndGetAddressOf(), added.ReleaseAndGetAddressOf()),
            S_OK);
  EXPECT_EQ(added.Get(), second.Get());
  auto calls = partner->fake().Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].method, "DecoderRequest.18");
  EXPECT_EQ(calls[0].args[0], 27u);
  EXPECT_EQ(calls[0].args[2], 8u);  // the pointer-sized reader
}

// The three filters are queued under their own classes and must end up linked from source to
// parser to renderer. The second half uses the finished chain to check the search by class.
TEST_F(DecoderSteps, MidiChainIsConnectedDirectlyAndFoundByClass) {
  std::vector<std::string> log;
  auto source = MakeSource("midi", S_OK, &log);
  auto parser = MakeFilter(u"parser", {Pin(u"In", PINDIR_INPUT), Pin(u"Out", PINDIR_OUTPUT)}, {}, CLSID_MidiParser);
  auto renderer = MakeFilter(u"midi renderer", {Pin(u"In", PINDIR_INPUT)}, {}, CLSID_AVIMIDIRender);
  Next(CLSID_AsyncReader, source);
  Next(CLSID_MidiParser, parser);
  Next(CLSID_AVIMIDIRender, renderer);
  EXPECT_EQ(builder.BuildMidiChain(SysAllocString(u"C:\\a.mid")), S_OK);
  EXPECT_EQ(log, std::vector<std::string>{"midi"});
  EXPECT_EQ(TGraph::CountConnectedPins(parser.Get(), PINDIR_INPUT), 1u);
  EXPECT_EQ(TGraph::CountConnectedPins(renderer.Get(), PINDIR_INPUT), 1u);
  const GUID some[] = {CLSID_QVAUD, CLSID_AVIMIDIRender};
  // Starts at a value that is neither answer, so a flag that was never written cannot pass for a
  // 0.
  int32_t flag = -1;
  EXPECT_EQ(builder.utility->HasAnyFilterOf(some, 2, &flag), S_OK);
  EXPECT_EQ(flag, 1);
  // With a count of 1 only CLSID_QVAUD is looked for, which is not in the graph. The MIDI renderer
  // in the second place must not be read.
  EXPECT_EQ(builder.utility->HasAnyFilterOf(some, 1, &flag), S_OK);
  EXPECT_EQ(flag, 0);
}

TEST_F(DecoderSteps, ReleaseExtrasKeepsTheDvdNavigatorOnlyWithTheMobilityBit) {
  for (DWORD mobility : {0u, 2u}) {
    SCOPED_TRACE(mobility);
    Setting("DX_MobilityFeature", mobility);
    // ReleaseExtras clears the builder's graph pointer, so the second round has to attach the
    // graph again, with a reference for the builder to release.
    if (!builder.graphBuilder) {
      builder.graphBuilder = gb.Get();
      gb->AddRef();
    }
    builder.ClearFilterInstanceCache();
    auto nav = Add(MakeFilter(u"dvd navigator", {Pin(u"Out", PINDIR_OUTPUT)}, {}, CLSID_QVNAVX), u"nav");
    // Local to the round: the facet below writes to it when deleted, so ReleaseExtras must free
    // that facet before the round ends.
    FacetLog released;
    ExternalGraphSteps().releaseCustomAllocators = nullptr;
    builder.forwardFacet = std::make_unique<graphtest::RecordingFacet>(&released);
    EXPECT_EQ(builder.ReleaseExtras(), S_OK);
    EXPECT_EQ(released.deleted, 1);
    EXPECT_EQ(builder.forwardFacet, nullptr);
    EXPECT_EQ(builder.graphBuilder, nullptr);
    EXPECT_TRUE(Filters().empty());
    ComPtr<IUnknown> kept;
    // Compares two truth values: the navigator must be found in the cache for mobility 2 and must
    // be missing for 0.
    EXPECT_EQ(builder.instanceCache.Find(CLSID_QVNAVX, kept.ReleaseAndGetAddressOf()) == S_OK, mobility == 2u);
  }
  Setting("DX_MobilityFeature", 0);
}

}  // namespace
