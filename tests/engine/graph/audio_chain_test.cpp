// Audio chains behind a decoder: the optional filters between decoder and
// renderer, the default renderer by the build flags, mixers feeding two
// renderers, and the rebuild of a lost chain.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/engine_guids.h"
#include "core/engine_parts.h"
#include "../core/quiet_parts.h"
#include "core/filter_catalogue.h"
#include "graph/dshow_helpers.h"
#include "private_filter.h"
#include "routine_fixture.h"
#include "types/text.h"

namespace {

using graphtest::MakeFilter;
using graphtest::Pin;
using graphtest::RoutinesOnGraph;
using lumi::ComPtr;

// Offers are matched by class id, so this must equal the id the builder asks for when it wants a
// post filter; with a different value "post" would drop out of the expected chains.
const GUID kPostFilter = {0x4A2286E0, 0x7BEF, 0x11CE, {0x9B, 0xD9, 0x00, 0x00, 0xE2, 0x02, 0x59, 0x9C}};

// An audio control that reports its option record and counts rebinds.
class OptionControl final : public lumi::test::QuietAudio {
 public:
  uint32_t secondWord = 0;
  // The expected count is 1 exactly where the post filter went into the chain, and 0 in the cases
  // that leave it out.
  int rebinds = 0;
  HRESULT RebindDecoder() override {
    ++rebinds;
    return S_OK;
  }
  HRESULT GetInfoRecord0(uint32_t* record) override {
    record[0] = 0;
    record[1] = secondWord;
    record[2] = 0;
    return S_OK;
  }
};

class AudioChain : public RoutinesOnGraph {
 protected:
  OptionControl control;
  // Keyed by bare pointer and holding no reference; a new filter at a reused address takes over
  // the old entry when Named writes it.
  std::map<IBaseFilter*, std::string> names;
  ComPtr<IBaseFilter> decoder;

  void SetUp() override {
    RoutinesOnGraph::SetUp();
    engine.audioControl = &control;
    decoder = Named(Add(MakeFilter(u"d", {Pin(u"Out", PINDIR_OUTPUT)}), u"decoder"), "decoder");
  }
  ComPtr<IBaseFilter> Named(ComPtr<IBaseFilter> f, const std::string& name) {
    names[f.Get()] = name;
    return f;
  }
  // The next filter of `clsid` the builder adds: a pass-through or, with
  // `sink`, an end of chain.
  ComPtr<IBaseFilter> Offer(REFCLSID clsid, const std::string& name, bool sink = false) {
    std::vector<lumi::PinDescription> pins{Pin(u"In", PINDIR_INPUT)};
    if (!sink) pins.push_back(Pin(u"Out", PINDIR_OUTPUT));
    ComPtr<IBaseFilter> f = Named(MakeFilter(lumi::Utf8ToUtf16(name), pins), name);
    // An offer waits in the builder's instance cache until its class is wanted, so an unused one
    // would carry over into a later build unless ClearFilterInstanceCache drops it.
    Next(clsid, f);
    return f;
  }
  // Filters from the decoder down its first outputs.
  std::vector<std::string> Chain() {
    std::vector<std::string> chain;
    // Ends at the first filter with no peer on a pin named Out, so filters need that pin name to
    // be followed.
    for (IBaseFilter* f = decoder.Get(); f;) {
      // The count comes first because operator[] would insert an empty name. A filter the test did
      // not name shows as a question mark and fails the comparison instead of being passed over.
      chain.push_back(names.count(f) ? names[f] : "?");
      f = PeerOf(ComPtr<IBaseFilter>(f), u"Out");
    }
    return chain;
  }
  // All are offered at once, so a filter absent from the chain was left out by choice and not for
  // want of an instance.
  void OfferAll() {
    Offer(CLSID_DSoundRender, "renderer", true);
    Offer(kPostFilter, "post");
    Offer(CLSID_QVAUDFX, "effect");
    Offer(CLSID_QVAUTS, "stretch");
    Offer(CLSID_QVAUDSPA, "spatial");
  }
};

TEST_F(AudioChain, OptionalFiltersBetweenDecoderAndRenderer) {
  struct Case {
    const char* name;
    // 0x800000 asks for the post filter; in these cases the effect filter comes and goes with it.
    uint32_t buildFlags;
    // The value 2 rejects the stretch filter and 4 the spatial one, so 6 leaves post and effect
    // between decoder and renderer.
    DWORD rejected;
    // Uses the same bits, and either source is enough: 2 here with 0 in the setting still drops
    // the stretch filter.
    uint32_t engineRejected;
    DWORD spatial;
    int32_t stretchOption;
    uint32_t optionWord;
    std::vector<std::string> chain;
    int rebinds;
  };
  const std::vector<Case> cases = {
      {"stretch only", 0, 0, 0, 0, 0, 0, {"decoder", "stretch", "renderer"}, 0},
      {"all of them", 0x800000, 0, 0, 1, 0, 0, {"decoder", "post", "effect", "stretch", "spatial", "renderer"}, 1},
      {"rejected 6 keeps the effect", 0x800000, 6, 0, 1, 0, 0, {"decoder", "post", "effect", "renderer"}, 1},
      {"the engine's word rejects too", 0, 0, 2, 1, 0, 0, {"decoder", "spatial", "renderer"}, 0},
      {"time-stretch option 1", 0, 0, 0, 0, 1, 0, {"decoder", "renderer"}, 0},
      {"option bit 0x10 forbids the post filter", 0x800000, 0, 0, 0, 0, 0x10, {"decoder", "stretch", "renderer"}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // This also takes out the decoder of SetUp or of the previous case, so a new one is added
    // below. The cache is cleared before OfferAll so that no unused offer from an earlier case is
    // picked up.
    RemoveAllFilters(gb.Get());
    builder.ClearFilterInstanceCache();
    decoder = Named(Add(MakeFilter(u"d", {Pin(u"Out", PINDIR_OUTPUT)}), u"decoder"), "decoder");
    OfferAll();
    settings.Set("DX_RejectedAudioInsert", c.rejected);
    settings.Set("DX_EnableQVAudSPA", c.spatial);
    engine.suppressionMask = c.engineRejected;
    builder.buildFlags = c.buildFlags;
    builder.audioEffectMode = c.stretchOption;
    control.secondWord = c.optionWord;
    control.rebinds = 0;
    EXPECT_EQ(routines->ConnectAudioRendererChain(decoder.Get()), S_OK);
    EXPECT_EQ(Chain(), c.chain);
    EXPECT_EQ(control.rebinds, c.rebinds);
  }
}

// The spatial filter is switched on and offered, yet stays out because of the connected video
// renderer. The stretch filter still goes in.
TEST_F(AudioChain, NoSpatialFilterWhileAVideoRendererShowsPictures) {
  settings.Set("DX_EnableQVAudSPA", 1);
  ComPtr<IBaseFilter> video;
  ASSERT_EQ(CoCreateInstance(CLSID_VideoRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, video.OutVoid()), S_OK);
  Add(video, u"video");
  ComPtr<IBaseFilter> source = Add(MakeFilter(u"s", {lumi::PinDescription{u"V", PINDIR_OUTPUT,
                                                                          {lumi::MediaType(MEDIATYPE_Video, MEDIASUBTYPE_RGB32, GUID_NULL)},
                                                                          {}}}),
                                   u"source");
  ASSERT_EQ(graphtest::Link(gb.Get(), source.Get(), u"V", video.Get()), S_OK);
  OfferAll();
  EXPECT_EQ(routines->ConnectAudioRendererChain(decoder.Get()), S_OK);
  EXPECT_EQ(Chain(), (std::vector<std::string>{"decoder", "stretch", "renderer"}));
}

TEST_F(AudioChain, NullDecoderIsNothingToDoAndAnUnreachableRendererMeansNoAudioDevice) {
  // 1 is S_FALSE, a success code: SUCCEEDED lets the caller go on, while a comparison with S_OK
  // shows that nothing was connected.
  EXPECT_EQ(routines->ConnectAudioRendererChain(nullptr), 1);
  EXPECT_EQ(routines->ConnectDigestAudioChain(nullptr), 1);
  EXPECT_EQ(engine.noAudio, 0);
  // The decoder's video reaches no audio renderer.
  EXPECT_TRUE(FAILED(routines->ConnectDigestAudioChain(decoder.Get())));
  EXPECT_EQ(engine.noAudio, 1);
}

// The flags act as if tested in the order 0x40, 0x20, 0x01, a later match replacing an earlier
// one. With 0x60, 0x40 picks CLSID_AudioRender and 0x20 turns it back to CLSID_DSoundRender; 0x61
// adds 0x01 and ends at CLSID_QVADR. Without flags the answer is CLSID_DSoundRender.
TEST_F(AudioChain, DefaultRendererByBuildFlagsTheLastMatchWinning) {
  struct Case {
    uint32_t flags;
    const GUID* clsid;
  };
  const std::vector<Case> cases = {
      {0, &CLSID_DSoundRender},   {0x40, &CLSID_AudioRender}, {0x60, &CLSID_DSoundRender},
      {0x41, &CLSID_QVADR},       {0x61, &CLSID_QVADR},       {0x20, &CLSID_DSoundRender},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flags);
    builder.buildFlags = c.flags;
    ComPtr<IBaseFilter> expected = MakeFilter(u"r", {});
    Next(*c.clsid, expected);
    ComPtr<IBaseFilter> chosen;
    EXPECT_TRUE(SUCCEEDED(routines->ChooseDefaultAudioRenderer(chosen.ReleaseAndGetAddressOf())));
    EXPECT_EQ(chosen.Get(), expected.Get());
    builder.ClearFilterInstanceCache();
    RemoveAllFilters(gb.Get());
  }
}

// Both directions accept PCM, but just an output offers it. The offer gives a link a concrete type
// to try, since the input proposes none.
lumi::PinDescription PcmPin(const char16_t* name, PIN_DIRECTION dir) {
  const lumi::MediaType pcm(MEDIATYPE_Audio, MEDIASUBTYPE_PCM, GUID_NULL);
  lumi::PinDescription p{name, dir, {}, {pcm}};
  if (dir == PINDIR_OUTPUT) p.offered = {pcm};
  return p;
}

std::u16string GraphName(IBaseFilter* f) {
  FILTER_INFO info{};
  if (!f || FAILED(f->QueryFilterInfo(&info))) return u"";
  // QueryFilterInfo adds a reference to the graph it returns; without this release the graph would
  // leak.
  if (info.pGraph) info.pGraph->Release();
  return info.achName;
}

// Out1 goes through the CLSID_QVADT filter to the main renderer, Out2 directly to a second one.
// CLSID_DSoundRender is offered once, so the main chain uses that instance up and the second
// renderer is created afresh, with [AR2] in its graph name.
TEST_F(AudioChain, MixerFeedsTwoNamedRenderersThroughTheOutputFilterAndGivesTheGraphTheMainClock) {
  ComPtr<IBaseFilter> mixer =
      Add(MakeFilter(u"m", {PcmPin(u"Out1", PINDIR_OUTPUT), PcmPin(u"Out2", PINDIR_OUTPUT)}), u"mixer");
  ComPtr<IBaseFilter> adt = MakeFilter(u"adt", {PcmPin(u"In", PINDIR_INPUT), PcmPin(u"Out", PINDIR_OUTPUT)});
  Next(CLSID_QVADT, adt);
  // The main renderer has a clock; the second is the system's own.
  ComPtr<IBaseFilter> clocked = MakeFilter(u"main", {PcmPin(u"In", PINDIR_INPUT)}, {IID_IReferenceClock});
  Next(CLSID_DSoundRender, clocked);
  EXPECT_EQ(routines->ConnectMixerToRenderer(mixer.Get()), S_OK);
  EXPECT_EQ(PeerOf(mixer, u"Out1"), adt.Get());
  IBaseFilter* main = PeerOf(adt, u"Out");
  ASSERT_EQ(main, clocked.Get());  // a cached instance keeps the class's own name
  IBaseFilter* second = PeerOf(mixer, u"Out2");
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(GetFilterClsid(second), CLSID_DSoundRender);
  EXPECT_NE(GraphName(second).find(u"[AR2]"), std::u16string::npos);
  ComPtr<IMediaFilter> graphFilter;
  ComPtr<IReferenceClock> clock, mainClock;
  ASSERT_EQ(gb->QueryInterface(IID_IMediaFilter, graphFilter.OutVoid()), S_OK);
  // The result needs no check here: on failure clock stays null and differs from mainClock, which
  // was obtained successfully.
  graphFilter->GetSyncSource(clock.ReleaseAndGetAddressOf());
  ASSERT_EQ(main->QueryInterface(IID_IReferenceClock, mainClock.OutVoid()), S_OK);
  EXPECT_EQ(clock.Get(), mainClock.Get());
}

TEST_F(AudioChain, OneRendererWhenTheSecondOutputIsOff) {
  settings.Set("DX_AdvFeature", 1);  // also: the own renderer first, which this process cannot make
  ComPtr<IBaseFilter> mixer =
      Add(MakeFilter(u"m", {PcmPin(u"Out1", PINDIR_OUTPUT), PcmPin(u"Out2", PINDIR_OUTPUT)}), u"mixer");
  ComPtr<IBaseFilter> own = MakeFilter(u"own", {PcmPin(u"In", PINDIR_INPUT)});
  Next(CLSID_QVADR, own);
  EXPECT_EQ(routines->ConnectMixerToRenderer(mixer.Get()), S_OK);
  EXPECT_EQ(PeerOf(mixer, u"Out1"), own.Get());
  EXPECT_EQ(PeerOf(mixer, u"Out2"), nullptr);
}

// A renderer in the graph is enough, even unconnected, for the rebuild to answer 1 (S_FALSE). The
// graph is paused first so that a rebuild that stopped it would show in the state.
TEST_F(AudioChain, RebuildLeavesAGraphWithItsRendererAlone) {
  ComPtr<IBaseFilter> renderer;
  ASSERT_EQ(CoCreateInstance(CLSID_DSoundRender, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, renderer.OutVoid()), S_OK);
  Add(renderer, u"renderer");
  ComPtr<IMediaControl> control;
  ASSERT_EQ(gb->QueryInterface(IID_IMediaControl, control.OutVoid()), S_OK);
  ASSERT_EQ(control->Pause(), S_OK);
  EXPECT_EQ(routines->RebuildAudioChain(), 1);
  OAFilterState state = State_Stopped;
  control->GetState(0, &state);
  EXPECT_EQ(state, State_Paused);
  control->Stop();
}

TEST_F(AudioChain, RebuildNeedsASplitterAndConnectsDecoderAndRenderer) {
  EXPECT_EQ(routines->RebuildAudioChain(), E_UNEXPECTED);
  ComPtr<IBaseFilter> splitter = Add(MakeFilter(u"s", {Pin(u"Out", PINDIR_OUTPUT)}, {}, CLSID_QVM2SPLTER), u"splitter");
  ComPtr<IBaseFilter> audio = Offer(CLSID_QVAUD, "audio");
  ComPtr<IBaseFilter> post = Offer(kPostFilter, "post");
  ComPtr<IBaseFilter> renderer = Offer(CLSID_DSoundRender, "renderer", true);
  // The rebuild takes its wish for the post filter from this engine word; no build flag is set
  // here.
  engine.audioPostFilter = 1;
  EXPECT_EQ(routines->RebuildAudioChain(), 0);
  EXPECT_EQ(PeerOf(splitter, u"Out"), audio.Get());
  EXPECT_EQ(PeerOf(audio, u"Out"), post.Get());
  EXPECT_EQ(PeerOf(post, u"Out"), renderer.Get());
  EXPECT_EQ(control.rebinds, 1);
}

}  // namespace

namespace {

// Starts from a decoder linked to a system renderer, beside a navigator without pins that records
// its calls.
class AudioReset : public RoutinesOnGraph {
 protected:
  graphtest::PrivateFilter* navigator = nullptr;
  ComPtr<IBaseFilter> decoder, renderer;
  void SetUp() override {
    RoutinesOnGraph::SetUp();
    engine.mediaType = 51;
    Add(graphtest::MakePrivateFilter(u"navigator", {}, {lumi::priv::HdDvdNavigator::kIid}, {}, GUID_NULL, &navigator),
        u"navigator");
    decoder = Add(MakeFilter(u"decoder", {PcmPin(u"Out", PINDIR_OUTPUT)}), u"decoder");
    ASSERT_EQ(CoCreateInstance(CLSID_DSoundRender, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, renderer.OutVoid()),
              S_OK);
    Add(renderer, u"renderer");
    ASSERT_EQ(graphtest::Link(gb.Get(), decoder.Get(), u"Out", renderer.Get()), S_OK);
  }
  std::vector<std::string> NavigatorCalls() {
    std::vector<std::string> calls;
    for (const auto& c : navigator->fake().Calls())
      calls.push_back(c.method + (c.args.empty() ? "" : " " + std::to_string(c.args[0])));
    return calls;
  }
};

// Slot 7 takes 1 to hold the navigator and 0 to let it go, with the pause, slot 21, in between.
// Slot 6 follows once the reset has succeeded.
TEST_F(AudioReset, ANewRendererTakesTheChainAndTheNavigatorIsLetGo) {
  EXPECT_EQ(routines->ResetAudioOutput(4), S_OK);
  IBaseFilter* now = PeerOf(decoder, u"Out");
  ASSERT_NE(now, nullptr);
  // The fixture still holds the old renderer, so its address cannot be reused and a different
  // pointer proves a new filter.
  EXPECT_NE(now, renderer.Get());
  EXPECT_EQ(GetFilterClsid(now), CLSID_DSoundRender);
  EXPECT_FALSE(InGraph(renderer));
  EXPECT_EQ(NavigatorCalls(), (std::vector<std::string>{"HdDvdNavigator.7 1", "HdDvdNavigator.21",
                                                        "HdDvdNavigator.7 0", "HdDvdNavigator.6"}));
}

// The pause fails with the hold already taken. The error is returned, but 7 0 must still be sent
// or the navigator would stay held; slot 6 is not called.
TEST_F(AudioReset, AFailureAfterTheHoldStillLetsTheNavigatorGo) {
  navigator->fake().On<lumi::priv::HdDvdNavigator::Pause>([] { return E_FAIL; });
  EXPECT_EQ(routines->ResetAudioOutput(4), E_FAIL);
  EXPECT_EQ(NavigatorCalls(), (std::vector<std::string>{"HdDvdNavigator.7 1", "HdDvdNavigator.21",
                                                        "HdDvdNavigator.7 0"}));
  EXPECT_EQ(PeerOf(decoder, u"Out"), renderer.Get());  // nothing changed
}

}  // namespace
