// Chain walks, the aspect-ratio mode and the video renderer switch on a
// built graph.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/display_probes.h"
#include "core/engine_parts.h"
#include "core/filter_catalogue.h"
#include "engine/timeline/stub_player.h"
#include "graph/graph_ids.h"
#include "private_filter.h"
#include "routine_fixture.h"
#include "sync/clock.h"

namespace {

using graphtest::MakeFilter;
using graphtest::MakePrivateFilter;
using graphtest::Pin;
using graphtest::PrivateFilter;
using lumi::ComPtr;
namespace priv = lumi::priv;

// Creates through COM, so the class must be registered with the runtime the tests use. EXPECT does
// not stop the test: after a failed creation the caller goes on with a null pointer.
ComPtr<IBaseFilter> Create(REFCLSID clsid) {
  ComPtr<IBaseFilter> f;
  EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, f.OutVoid()), S_OK);
  return f;
}

// ---- Chain walks ----

class ChainWalks : public graphtest::BuilderOnGraph {
 protected:
  // source -> splitter (two outputs) -> {video -> video renderer, audio}
  ComPtr<IBaseFilter> source, splitter, video, renderer, audio;
  // Links are made from the source downwards, one output at a time. An ASSERT that fails here
  // makes gtest skip the test body, so no test walks a half-built chain. The pin names matter,
  // because the tests look up peers by them.
  void SetUp() override {
    BuilderOnGraph::SetUp();
    source = Add(MakeFilter(u"source", {Pin(u"Out", PINDIR_OUTPUT)}), u"source");
    splitter = Add(MakeFilter(u"splitter", {Pin(u"In", PINDIR_INPUT), Pin(u"V", PINDIR_OUTPUT), Pin(u"A", PINDIR_OUTPUT)}),
                   u"splitter");
    video = Add(MakeFilter(u"video", {Pin(u"In", PINDIR_INPUT), Pin(u"Out", PINDIR_OUTPUT)}), u"video");
    renderer = Add(MakeFilter(u"renderer", {Pin(u"In", PINDIR_INPUT)}), u"renderer");
    audio = Add(MakeFilter(u"audio", {Pin(u"In", PINDIR_INPUT)}), u"audio");
    ASSERT_EQ(graphtest::Link(gb.Get(), source.Get(), u"Out", splitter.Get()), S_OK);
    ASSERT_EQ(graphtest::Link(gb.Get(), splitter.Get(), u"V", video.Get()), S_OK);
    ASSERT_EQ(graphtest::Link(gb.Get(), splitter.Get(), u"A", audio.Get()), S_OK);
    ASSERT_EQ(graphtest::Link(gb.Get(), video.Get(), u"Out", renderer.Get()), S_OK);
  }
};

// Calls through the installed step table rather than builder.utility, so the test also covers the
// wiring done by InstallGraphUtilitySteps.
TEST_F(ChainWalks, TheInstalledStepRemovesEverythingBelowTheFilterDepthFirst) {
  InstallGraphUtilitySteps(ExternalGraphSteps());
  ASSERT_NE(ExternalGraphSteps().removeDownstream, nullptr);
  // The filter passed in is the fixed point: it stays in the graph and only loses the link on its
  // output. Both branches under the splitter go, including the renderer two links below it.
  EXPECT_EQ(ExternalGraphSteps().removeDownstream(&builder, source.Get()), S_OK);
  EXPECT_TRUE(InGraph(source));
  EXPECT_EQ(PeerOf(source, u"Out"), nullptr);
  for (const auto& gone : {splitter, video, renderer, audio}) EXPECT_FALSE(InGraph(gone));
}

// The disconnecting walk starts at the splitter and has to follow both of its outputs. The check
// on the video filter's Out shows that it goes on past the first level instead of stopping at the
// splitter's own pins.
TEST_F(ChainWalks, DisconnectingKeepsTheFiltersButNoLinkBelow) {
  EXPECT_EQ(builder.utility->DisconnectDownstreamChain(splitter.Get()), S_OK);
  for (const auto& kept : {source, splitter, video, renderer, audio}) EXPECT_TRUE(InGraph(kept));
  EXPECT_EQ(PeerOf(splitter, u"In"), source.Get());  // above the filter: untouched
  EXPECT_EQ(PeerOf(splitter, u"V"), nullptr);
  EXPECT_EQ(PeerOf(splitter, u"A"), nullptr);
  EXPECT_EQ(PeerOf(video, u"Out"), nullptr);
  // A leaf has nothing below: still S_OK.
  EXPECT_EQ(builder.utility->RemoveDownstreamChain(renderer.Get()), S_OK);
  EXPECT_TRUE(InGraph(renderer));
}

TEST_F(ChainWalks, UpstreamFilterOfTheFirstInput) {
  ComPtr<IBaseFilter> up;
  EXPECT_EQ(builder.utility->GetUpstreamFilter(video.Get(), up.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_EQ(up.Get(), splitter.Get());
  EXPECT_EQ(builder.utility->GetUpstreamFilter(source.Get(), up.ReleaseAndGetAddressOf()), E_FAIL);  // no input
  // Leaves the renderer with an input pin that has no peer, unlike the source, which has no input
  // pin at all. Both cases must give E_FAIL and no filter.
  DisconnectFilterPins(renderer.Get());
  EXPECT_EQ(builder.utility->GetUpstreamFilter(renderer.Get(), up.ReleaseAndGetAddressOf()), E_FAIL);  // free input
  EXPECT_EQ(up.Get(), nullptr);
  EXPECT_EQ(builder.utility->GetUpstreamFilter(video.Get(), nullptr), E_POINTER);
}

// ---- Aspect ratio ----

class AspectRatio : public graphtest::BuilderOnGraph {};

// Each case fills the graph, sets every renderer to the opposite mode, applies the engine's word
// and reads the modes back. In the first case the VMR7 is added first, yet the VMR9 takes the
// command, so renderer kind decides and not the order of adding. The second case shows that a word
// of 7 becomes mode 1.
TEST_F(AspectRatio, TheFirstControlInTheOrderTakesTheEnginesWord) {
  struct Case {
    const char* name;
    std::vector<const GUID*> renderers;
    int32_t word;
    const GUID* receiver;  // the renderer whose mode is asked afterwards
    DWORD mode;
  };
  const Case cases[] = {
      {"VMR9 before VMR7", {&CLSID_VideoMixingRenderer, &CLSID_VideoMixingRenderer9}, 1, &CLSID_VideoMixingRenderer9, 1},
      {"VMR7 alone", {&CLSID_VideoMixingRenderer}, 7, &CLSID_VideoMixingRenderer, 1},
      {"VMR9 off", {&CLSID_VideoMixingRenderer9}, 0, &CLSID_VideoMixingRenderer9, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases share one graph. A VMR9 left over from the first case would take the command meant
    // for the lone VMR7 of the second.
    RemoveAllFilters(gb.Get());
    engine.aspectRatioMode = c.word;
    std::vector<ComPtr<IBaseFilter>> added;
    for (const GUID* clsid : c.renderers)
      added.push_back(Add(Create(*clsid), added.empty() ? u"first renderer" : u"second renderer"));
    // Both start in the mode the command does not ask for.
    for (const auto& r : added) {
      ComPtr<IVMRAspectRatioControl9> nine;
      ComPtr<IVMRAspectRatioControl> seven;
      // With an expected mode of 1 the renderer starts at 0, and the other way round. A command
      // that never arrives therefore shows up as a wrong mode instead of passing by luck.
      if (SUCCEEDED(r->QueryInterface(IID_IVMRAspectRatioControl9, nine.OutVoid()))) nine->SetAspectRatioMode(c.mode ? 0 : 1);
      if (SUCCEEDED(r->QueryInterface(IID_IVMRAspectRatioControl, seven.OutVoid()))) seven->SetAspectRatioMode(c.mode ? 0 : 1);
    }
    EXPECT_EQ(builder.utility->ApplyAspectRatioMode(), S_OK);
    for (size_t i = 0; i < added.size(); ++i) {
      // 99 is neither of the two modes in play, so a renderer whose mode could not be read fails
      // the comparison below.
      DWORD mode = 99;
      ComPtr<IVMRAspectRatioControl9> nine;
      ComPtr<IVMRAspectRatioControl> seven;
      if (SUCCEEDED(added[i]->QueryInterface(IID_IVMRAspectRatioControl9, nine.OutVoid())))
        nine->GetAspectRatioMode(&mode);
      else if (SUCCEEDED(added[i]->QueryInterface(IID_IVMRAspectRatioControl, seven.OutVoid())))
        seven->GetAspectRatioMode(&mode);
      // Compares the GUID values, not the pointers. In the first case index 0, the VMR7, must
      // still be at its starting mode 0, while index 1, the VMR9, must have moved to 1.
      const bool receiver = *c.renderers[i] == *c.receiver;
      EXPECT_EQ(mode, receiver ? c.mode : (c.mode ? 0u : 1u)) << i;
    }
  }
}

// The VMR7 is added first here as well, so the EVR is not chosen for its place in the graph. The
// word 1 becomes 3 on the EVR, which is MFVideoARMode_PreservePicture (1) combined with
// MFVideoARMode_PreservePixel (2).
TEST_F(AspectRatio, TheEvrComesBeforeTheVmr7AndKeepsPictureAndPixels) {
  auto vmr7 = Add(Create(CLSID_VideoMixingRenderer), u"vmr7");
  auto evr = Add(Create(CLSID_EnhancedVideoRenderer), u"evr");
  ComPtr<IVMRAspectRatioControl> seven;
  ASSERT_EQ(vmr7->QueryInterface(IID_IVMRAspectRatioControl, seven.OutVoid()), S_OK);
  // Starting at 0 makes a stray command visible: a VMR7 that received the word 1 would read back
  // 1.
  ASSERT_EQ(seven->SetAspectRatioMode(0), S_OK);
  engine.aspectRatioMode = 1;
  EXPECT_EQ(builder.utility->ApplyAspectRatioMode(), S_OK);
  ComPtr<IMFVideoDisplayControl> display;
  ASSERT_EQ(builder.QueryGraphInterface(IID_IMFVideoDisplayControl, display.OutVoid()), S_OK);
  DWORD mode = 0;
  EXPECT_EQ(display->GetAspectRatioMode(&mode), S_OK);
  EXPECT_EQ(mode, 3u);
  seven->GetAspectRatioMode(&mode);
  EXPECT_EQ(mode, 0u);  // not reached
}

// The filter offers IBasicVideo but no aspect-ratio control, so looking like a video renderer is
// not enough for the command to succeed.
TEST_F(AspectRatio, NoControlInTheGraphIsNoInterface) {
  Add(MakeFilter(u"renderer", {Pin(u"In", PINDIR_INPUT)}, {IID_IBasicVideo}), u"renderer");
  engine.aspectRatioMode = 1;
  EXPECT_EQ(builder.utility->ApplyAspectRatioMode(), E_NOINTERFACE);
}

// ---- Renderer switch ----

class RendererSwitch : public graphtest::RoutinesOnGraph {
 protected:
  // The builder only borrows the routines object, which the fixture owns. TearDown therefore
  // clears the pointer before the base class cleans up.
  void SetUp() override {
    RoutinesOnGraph::SetUp();
    builder.routines = routines.get();
  }
  void TearDown() override {
    builder.routines = nullptr;
    // Some tests end with pins still in pinsToReconnect; the retry test leaves two. They are let
    // go here, before the base fixture takes its graph apart.
    builder.utility->ReleaseKeptPins();
    RoutinesOnGraph::TearDown();
  }
  // The class id is what sets these fakes apart: the same filter is removed as a VMR but refused
  // as CLSID_VideoRenderer. Pins are named In0 and In1 only, so ask for at most two inputs if they
  // are to be found by name.
  static ComPtr<IBaseFilter> Renderer(REFCLSID clsid, int inputs) {
    std::vector<lumi::PinDescription> pins;
    for (int i = 0; i < inputs; ++i) pins.push_back(Pin(i == 0 ? u"In0" : u"In1", PINDIR_INPUT));
    return MakeFilter(u"renderer", pins, {IID_IBasicVideo}, clsid);
  }
  ComPtr<IBaseFilter> Subtitle() {
    return MakePrivateFilter(u"subtitle", {Pin(u"In", PINDIR_INPUT), Pin(u"Out", PINDIR_OUTPUT)},
                             {priv::SubtitleControl::kIid}, {}, CLSID_QVSUBTITLE);
  }
  // The result is a borrowed pointer: callers must not release it or use it after the filter is
  // gone.
  IPin* PinOf(const ComPtr<IBaseFilter>& f, const char16_t* name) {
    ComPtr<IPin> p;
    f->FindPin(name, p.ReleaseAndGetAddressOf());
    return p.Get();  // the filter keeps it alive
  }
  // decoder.Video -> subtitle -> renderer.In0, decoder.SP -> renderer.In1
  ComPtr<IBaseFilter> decoder, subtitle, renderer;
  // Fills the fixture's decoder, subtitle and renderer members, so a second call replaces the
  // filters of the first. A failed ASSERT returns from this helper only; the calling test carries
  // on.
  void BuildDvdGraph(REFCLSID rendererClass) {
    decoder = Add(MakeFilter(u"decoder", {Pin(u"Video", PINDIR_OUTPUT), Pin(u"SP", PINDIR_OUTPUT)}, {}, CLSID_QVVSD),
                  u"decoder");
    subtitle = Add(Subtitle(), u"subtitle");
    renderer = Add(Renderer(rendererClass, 2), u"renderer");
    ASSERT_EQ(graphtest::Link(gb.Get(), decoder.Get(), u"Video", subtitle.Get()), S_OK);
    // The renderer has two inputs, so the links to it name both pins instead of leaving the choice
    // to Link.
    ASSERT_EQ(gb->ConnectDirect(PinOf(subtitle, u"Out"), PinOf(renderer, u"In0"), nullptr), S_OK);
    ASSERT_EQ(gb->ConnectDirect(PinOf(decoder, u"SP"), PinOf(renderer, u"In1"), nullptr), S_OK);
  }
};

TEST_F(RendererSwitch, RemoveThenVmr9ReconnectsTheDecoderAndRestoresTheSubtitleChain) {
  settings.Set("DX_EnableQVSubTitle", 1);
  BuildDvdGraph(CLSID_VideoMixingRenderer);
  // A switch needs pins kept by an earlier RemoveVideoRenderer. With none kept it returns
  // E_UNEXPECTED and leaves the graph as it was.
  EXPECT_EQ(builder.utility->SwitchToVmr9(nullptr), E_UNEXPECTED);  // the old renderer is still in
  EXPECT_TRUE(InGraph(renderer));

  EXPECT_EQ(builder.utility->RemoveVideoRenderer(1), S_OK);
  EXPECT_FALSE(InGraph(renderer));
  EXPECT_FALSE(InGraph(subtitle));
  EXPECT_EQ(builder.utility->subtitleFilterRemoved, 1);
  ASSERT_EQ(builder.utility->pinsToReconnect.size(), 2u);
  // In0 was fed by the subtitle filter, which is removed too, so its own output pin would be
  // useless later. The kept pin is the one a step further up, decoder.Video.
  EXPECT_EQ(builder.utility->pinsToReconnect[0], PinOf(decoder, u"Video"));  // the subtitle filter's feed
  EXPECT_EQ(builder.utility->pinsToReconnect[1], PinOf(decoder, u"SP"));

  auto vmr9 = Renderer(CLSID_VideoMixingRenderer9, 2);
  auto newSubtitle = Subtitle();
  // Next supplies the prepared instance for a class id, which lets the test check the very filters
  // that the switch puts into the graph.
  Next(CLSID_VideoMixingRenderer9, vmr9);
  Next(CLSID_QVSUBTITLE, newSubtitle);
  const SurfaceAllocatorSet allocator{};  // no client allocator: the renderer runs on its own
  EXPECT_EQ(builder.utility->SwitchToVmr9(&allocator), S_OK);
  EXPECT_TRUE(InGraph(vmr9));
  EXPECT_TRUE(builder.utility->pinsToReconnect.empty());
  // The rebuilt path is decoder.Video to the new subtitle filter to In0, with decoder.SP going
  // straight to In1, the same shape as before the removal.
  EXPECT_EQ(PeerOf(vmr9, u"In0"), newSubtitle.Get());
  EXPECT_EQ(PeerOf(newSubtitle, u"In"), decoder.Get());
  EXPECT_EQ(PeerOf(vmr9, u"In1"), decoder.Get());
}

// A failed switch must undo its own add but keep the pins, otherwise the second attempt would have
// nothing to connect.
TEST_F(RendererSwitch, ARendererNoPinConnectsToGoesAgainAndThePinsStay) {
  BuildDvdGraph(CLSID_VideoMixingRenderer9);
  ASSERT_EQ(builder.utility->RemoveVideoRenderer(1), S_OK);
  // A renderer without input pins takes nothing.
  auto deaf = MakeFilter(u"deaf", {}, {IID_IBasicVideo}, CLSID_EnhancedVideoRenderer);
  Next(CLSID_EnhancedVideoRenderer, deaf);
  const PresenterPair presenter{{0x1234, 0x5678}};
  EXPECT_EQ(builder.utility->SwitchToEvr(&presenter), VFW_E_CANNOT_CONNECT);
  EXPECT_FALSE(InGraph(deaf));
  EXPECT_EQ(builder.utility->pinsToReconnect.size(), 2u);
  // The presenter words are stored in the builder even though this switch failed.
  EXPECT_EQ(builder.presenterPair.words[1], 0x5678u);
  // A second attempt with a renderer that takes them succeeds.
  auto vmr7 = Renderer(CLSID_VideoMixingRenderer, 2);
  Next(CLSID_VideoMixingRenderer, vmr7);
  EXPECT_EQ(builder.utility->SwitchToVmr7(nullptr), S_OK);
  EXPECT_EQ(PeerOf(vmr7, u"In1"), decoder.Get());
}

TEST_F(RendererSwitch, OtherRenderersAreNotTakenOutAndWithoutKeptPinsNothingIsSwitched) {
  BuildDvdGraph(CLSID_VideoRenderer);
  // The refusal comes before anything is changed: the renderer and the subtitle filter both stay
  // in the graph.
  EXPECT_EQ(builder.utility->RemoveVideoRenderer(1), E_UNEXPECTED);
  EXPECT_TRUE(InGraph(renderer));
  EXPECT_TRUE(InGraph(subtitle));

  RemoveAllFilters(gb.Get());
  BuildDvdGraph(CLSID_VideoMixingRenderer9);
  // With 0 the renderer is still removed but its feeding pins are not remembered, so the later
  // switch is refused just as if nothing had been removed.
  EXPECT_EQ(builder.utility->RemoveVideoRenderer(0), S_OK);  // command 43 passes 1; a facet may keep none
  EXPECT_TRUE(builder.utility->pinsToReconnect.empty());
  EXPECT_EQ(builder.utility->SwitchToVmr9(nullptr), E_UNEXPECTED);
}

TEST_F(RendererSwitch, OnABluRayGraphTheHelperGoesAndNoPinsAreKept) {
  engine.mediaType = 50;
  // A plain pointer to the same object that helper holds. It can still be read after the filter
  // has left the graph because helper keeps its reference until the test ends.
  PrivateFilter* raw = nullptr;
  auto helper = Add(MakePrivateFilter(u"helper", {Pin(u"In", PINDIR_INPUT)}, {priv::RendererHelper::kIid}, {}, GUID_NULL, &raw),
                    u"helper");
  auto source = Add(MakeFilter(u"source", {Pin(u"Out", PINDIR_OUTPUT)}), u"source");
  ASSERT_EQ(graphtest::Link(gb.Get(), source.Get(), u"Out", helper.Get()), S_OK);
  EXPECT_EQ(builder.utility->RemoveVideoRenderer(1), S_OK);
  EXPECT_FALSE(InGraph(helper));
  EXPECT_TRUE(builder.utility->pinsToReconnect.empty());
  bool limited = false;
  // If the method was called more than once, the last call decides. It must have been given
  // exactly 0x7FFFFFFF and 1.
  for (const auto& call : raw->fake().Calls())
    if (call.method == "RendererHelper.6") limited = call.args == std::vector<uint64_t>{0x7FFFFFFF, 1};
  EXPECT_TRUE(limited);
  EXPECT_EQ(builder.utility->SwitchToVmr9(nullptr), E_UNEXPECTED);

  // No helper at all: the look-up's failure.
  engine.mediaType = 51;
  // The helper left the graph in the first half, so this look-up finds none. Any failure code is
  // accepted.
  EXPECT_TRUE(FAILED(builder.utility->RemoveVideoRenderer(1)));
}

// A timeline player that counts its stops.
struct CountingPlayer final : lumi::test::StubPlayer {
  int stops = 0;
  HRESULT Stop(int32_t) override {
    ++stops;
    return S_OK;
  }
};

// Both flags are needed: digestGraph alone gives no stop, and adding playerRequest gives one. The
// second call comes when the renderer is already gone, so the stop does not depend on finding one.
// Return values are ignored because only the count matters.
TEST_F(RendererSwitch, TheTimelinePlayerStopsOnlyWhenTheDigestGraphServesItsRequests) {
  CountingPlayer player;
  engine.timelinePlayer = &player;
  BuildDvdGraph(CLSID_VideoMixingRenderer9);
  ProcessGraphFlags().digestGraph = 1;
  builder.utility->RemoveVideoRenderer(1);
  EXPECT_EQ(player.stops, 0);
  ProcessGraphFlags().playerRequest = 1;
  builder.utility->RemoveVideoRenderer(1);
  EXPECT_EQ(player.stops, 1);
  // The player lives on this test's stack, so the engine must drop its pointer before the function
  // returns.
  engine.timelinePlayer = nullptr;
}

TEST_F(RendererSwitch, AfterADisplayAdapterChangeTheAddIsRetriedForFourAndAHalfSeconds) {
  // Waits move this clock instead of real time, so the test can measure them exactly without
  // taking seconds to run.
  lumi::ScopedVirtualClock clock(1000);
  BuildDvdGraph(CLSID_VideoMixingRenderer9);
  ASSERT_EQ(builder.utility->RemoveVideoRenderer(1), S_OK);
  // The adapter taken at Run is not the machine's now.
  engine.adapterDescription = u"PCI VEN_10DE DEV_1C03";
  // A path with no file behind it keeps the result independent of any pci.ids installed on the
  // test machine.
  SetPciIdsPathForTesting("/nonexistent/pci.ids");
  // Vendor 1002, device 6798 differs from the stored 10DE and 1C03, and this mismatch is what
  // turns the retries on.
  SetDisplayHardwareIdsForTesting(std::vector<std::string>{"PCI\\VEN_1002&DEV_6798"});
  // No renderer class can be made: the catalogue entry points nowhere.
  const GUID unknown = graphtest::Id("{5B1E7FDD-0000-4BB0-BAF4-4B1ED2357DF8}");
  const uint64_t before = lumi::CurrentClock().NowMs();
  EXPECT_EQ(builder.utility->SwitchVideoRenderer(unknown), E_FAIL);
  EXPECT_EQ(lumi::CurrentClock().NowMs() - before, 4500u);  // ten tries, nine waits of 500 ms
  // Running out of tries leaves both pins kept, so the second switch below gets as far as its
  // single try.
  EXPECT_EQ(builder.utility->pinsToReconnect.size(), 2u);

  // Without a change: one try, no wait.
  engine.adapterDescription.clear();
  const uint64_t again = lumi::CurrentClock().NowMs();
  EXPECT_EQ(builder.utility->SwitchVideoRenderer(unknown), E_FAIL);
  EXPECT_EQ(lumi::CurrentClock().NowMs(), again);
  // Both overrides outlive the test object, so they are put back for the tests that run
  // afterwards.
  SetDisplayHardwareIdsForTesting(std::nullopt);
  SetPciIdsPathForTesting("");
}

TEST_F(RendererSwitch, PresenceFlagsNameTheDecodersFound) {
  // Starts with bits set so that the 0 expected next proves the call overwrites the value rather
  // than adding bits to it.
  uint32_t flags = 0xFFFF;
  EXPECT_EQ(builder.utility->GetFilterPresenceFlags(&flags), S_OK);
  EXPECT_EQ(flags, 0u);
  // These filters have no pins and are never linked, so presence depends on the class id alone.
  Add(MakeFilter(u"h264", {}, {}, CLSID_QVH264DEC), u"h264");
  Add(MakeFilter(u"divx", {}, {}, graphtest::Id("{7B1E7FDD-DC21-4BB0-BAF4-4B1ED2357DF8}")), u"divx");
  EXPECT_EQ(builder.utility->GetFilterPresenceFlags(&flags), S_OK);
  EXPECT_EQ(flags, 0x104u);
  Add(MakeFilter(u"vsd", {}, {}, CLSID_QVVSD), u"vsd");
  Add(MakeFilter(u"vc1", {}, {}, CLSID_QVVC1DEC), u"vc1");
  Add(MakeFilter(u"m4v", {}, {}, CLSID_QVM4VD), u"m4v");
  EXPECT_EQ(builder.utility->GetFilterPresenceFlags(&flags), S_OK);
  // The three filters just added bring in 0x10F - 0x104 = 0xB, that is bits 1, 2 and 8. The bits
  // of the first two stay set.
  EXPECT_EQ(flags, 0x10Fu);
  EXPECT_EQ(builder.utility->GetFilterPresenceFlags(nullptr), E_POINTER);
}

}  // namespace
