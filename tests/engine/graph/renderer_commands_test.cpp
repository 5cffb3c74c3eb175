// The video renderer and display commands on a built graph: the audio
// output chain, renderer and format queries, the video fix and effect
// component calls and the high-definition helper restart.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/engine_parts.h"
#include "core/filter_catalogue.h"
#include "pin_kit.h"
#include "private_filter.h"
#include "quiet_parts.h"
#include "routine_fixture.h"

namespace {

using graphtest::MakeFilter;
using graphtest::MakePrivateFilter;
using graphtest::Pin;
using graphtest::PrivateFilter;
using lumi::ComPtr;
namespace priv = lumi::priv;

// The description carries exactly one media type, so a test can give each output of one filter a
// different type and see which pin a format query picks.
lumi::PinDescription Out(const char16_t* name, const lumi::MediaType& type) {
  return lumi::PinDescription{name, PINDIR_OUTPUT, {type}, {}};
}

// Flattens the recorded calls in order, keeping the first argument alone. A call with argument 1
// becomes "HdDvdNavigator.7 1", one without arguments stays "HdDvdNavigator.21". Differences in
// later arguments don't show here, so tests that care about them read the recorded args directly.
std::vector<std::string> Methods(PrivateFilter* f) {
  std::vector<std::string> v;
  for (const auto& c : f->fake().Calls()) v.push_back(c.method + (c.args.empty() ? "" : " " + std::to_string(c.args[0])));
  return v;
}

using graphtest::StopRefusingFilter;

// Runs the utility commands against a graph the test fills itself. SetUp hangs a counting audio
// control on the engine, so a removal can be checked on three sides: what left the graph, what
// audioDecoderRemoved says, and whether the decoder was released.
class RendererCommands : public graphtest::BuilderOnGraph {
 protected:
  // A stand-in audio control that counts its releases.
  struct CountingAudio final : lumi::test::QuietAudio {
    // Needs no reset, because googletest builds a new fixture object for each test.
    int released = 0;
    HRESULT ReleaseDecoder() override {
      ++released;
      return S_OK;
    }
  } audio;
  void SetUp() override {
    BuilderOnGraph::SetUp();
    // The engine gets the plain address of a fixture member, so the control stays valid for the
    // whole test body.
    engine.audioControl = &audio;
  }
  // Has no class id: what marks it as the audio renderer is that it answers IBasicAudio. The
  // removal tests use it as the bottom end of the chain.
  ComPtr<IBaseFilter> AudioRenderer() {
    return Add(MakeFilter(u"audio renderer", {Pin(u"In", PINDIR_INPUT)}, {IID_IBasicAudio}), u"audio renderer");
  }
};

// ---- Audio output chain ----

TEST_F(RendererCommands, TheAudioChainGoesUpToTheSourceWhichStays) {
  auto source = Add(MakeFilter(u"source", {Pin(u"Out", PINDIR_OUTPUT)}), u"source");
  // The class id matters here: it makes audioDecoderRemoved come out as 1. The plain decoder in
  // the splitter test leaves the flag at 0.
  auto decoder = Add(MakeFilter(u"mpeg audio", {Pin(u"In", PINDIR_INPUT), Pin(u"Out", PINDIR_OUTPUT)}, {},
                                CLSID_CMpegAudioCodec),
                     u"mpeg audio");
  auto renderer = AudioRenderer();
  ASSERT_EQ(graphtest::Link(gb.Get(), source.Get(), u"Out", decoder.Get()), S_OK);
  ASSERT_EQ(graphtest::Link(gb.Get(), decoder.Get(), u"Out", renderer.Get()), S_OK);
  EXPECT_EQ(builder.utility->RemoveAudioOutputChain(), S_OK);
  EXPECT_FALSE(InGraph(renderer));
  EXPECT_FALSE(InGraph(decoder));
  EXPECT_TRUE(InGraph(source));  // one output, but no inputs: it feeds the chain
  EXPECT_EQ(builder.utility->audioDecoderRemoved, 1);
  EXPECT_EQ(audio.released, 1);
  // Nothing left to remove: 1, the flag as it was.
  EXPECT_EQ(builder.utility->RemoveAudioOutputChain(), 1);
  EXPECT_EQ(builder.utility->audioDecoderRemoved, 1);
}

TEST_F(RendererCommands, ASplitterWithSeveralOutputsStopsTheWalk) {
  // V is never linked, so it is the number of output pins that ends the walk here and not the
  // number of connections.
  auto splitter = Add(MakeFilter(u"splitter", {Pin(u"In", PINDIR_INPUT), Pin(u"A", PINDIR_OUTPUT), Pin(u"V", PINDIR_OUTPUT)}),
                      u"splitter");
  auto decoder = Add(MakeFilter(u"decoder", {Pin(u"In", PINDIR_INPUT), Pin(u"Out", PINDIR_OUTPUT)}), u"decoder");
  auto renderer = AudioRenderer();
  ASSERT_EQ(graphtest::Link(gb.Get(), splitter.Get(), u"A", decoder.Get()), S_OK);
  ASSERT_EQ(graphtest::Link(gb.Get(), decoder.Get(), u"Out", renderer.Get()), S_OK);
  // Preset to 1 so that the 0 expected below proves the removal writes the flag even when another
  // decoder went.
  builder.utility->audioDecoderRemoved = 1;
  EXPECT_EQ(builder.utility->RemoveAudioOutputChain(), S_OK);
  EXPECT_FALSE(InGraph(decoder));
  EXPECT_TRUE(InGraph(splitter));
  EXPECT_EQ(builder.utility->audioDecoderRemoved, 0);  // not the system's MPEG audio decoder
}

TEST_F(RendererCommands, RejectedAudioDecodersGoWithTheirChains) {
  graphtest::ScopedSettings settings;
  // The setting is a bit mask. The value 2 selects the layer 3 decoder, while the MPEG decoder
  // belongs to the bit worth 1 and has to survive.
  settings.Set("DX_RejectedAudioFormat", 2);
  auto mpeg = Add(MakeFilter(u"mpeg audio", {Pin(u"Out", PINDIR_OUTPUT)}, {}, CLSID_CMpegAudioCodec), u"mpeg audio");
  auto layer3 = Add(MakeFilter(u"layer 3", {Pin(u"Out", PINDIR_OUTPUT)}, {},
                               graphtest::Id("{38BE3000-DBF4-11D0-860E-00A024CFEF6D}")),
                    u"layer 3");
  auto renderer = AudioRenderer();
  // The renderer hangs on the rejected decoder, so it must leave too. The MPEG decoder stays
  // unlinked, which shows that being unconnected is no reason for removal here.
  ASSERT_EQ(graphtest::Link(gb.Get(), layer3.Get(), u"Out", renderer.Get()), S_OK);
  EXPECT_EQ(builder.utility->RemoveRejectedAudioDecoder(), S_OK);
  EXPECT_FALSE(InGraph(layer3));
  EXPECT_FALSE(InGraph(renderer));
  EXPECT_TRUE(InGraph(mpeg));  // bit 1 not set
}

// ---- Renderer queries ----

TEST_F(RendererCommands, RendererKindsInTheirOrder) {
  // Starts at a value no renderer reports, so the 0 after the failed query shows that the output
  // is cleared on failure too.
  int32_t code = 7;
  EXPECT_EQ(builder.utility->GetVideoRendererInfo(&code), E_UNEXPECTED);
  EXPECT_EQ(code, 0);
  // A source answering the VMR9 configuration has no input: not asked.
  Add(MakeFilter(u"source", {Pin(u"Out", PINDIR_OUTPUT)}, {IID_IVMRFilterConfig9}), u"source");
  auto basic = Add(MakeFilter(u"basic", {Pin(u"In", PINDIR_INPUT)}, {IID_IBasicVideo, IID_IVMRFilterConfig}), u"basic");
  EXPECT_EQ(builder.utility->GetVideoRendererInfo(&code), S_OK);
  EXPECT_EQ(code, 2);  // VMR7's configuration is asked before basic video
  // Takes the VMR7 candidate out, otherwise its answer could hide the one from the next renderer.
  // The source stays and must still be passed over.
  gb->RemoveFilter(basic.Get());
  Add(MakeFilter(u"evr", {Pin(u"In", PINDIR_INPUT)}, {IID_IBasicVideo, IID_IEVRFilterConfig}), u"evr");
  EXPECT_EQ(builder.utility->GetVideoRendererInfo(&code), S_OK);
  // The EVR's configuration also wins over basic video, which this filter answers as well.
  EXPECT_EQ(code, 5);
  EXPECT_EQ(builder.utility->GetVideoRendererInfo(nullptr), E_POINTER);
}

TEST_F(RendererCommands, AVmr9InRenderlessModeIsReportedAsSuch) {
  // The preset 7 is neither of the two answers, so a call that leaves the output alone is noticed.
  int32_t renderless = 7;
  ComPtr<IBaseFilter> vmr9;
  ASSERT_EQ(CoCreateInstance(CLSID_VideoMixingRenderer9, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, vmr9.OutVoid()),
            S_OK);
  Add(vmr9, u"vmr9");
  EXPECT_EQ(builder.utility->ConfigureVmrStreams(&renderless), S_OK);
  EXPECT_EQ(renderless, 0);
  ComPtr<IVMRFilterConfig9> config;
  ASSERT_EQ(vmr9->QueryInterface(IID_IVMRFilterConfig9, config.OutVoid()), S_OK);
  // Mode 4 is renderless, the mode that the allocator tests compare with VMRMode_Renderless.
  ASSERT_EQ(config->SetRenderingMode(4), S_OK);
  EXPECT_EQ(builder.utility->ConfigureVmrStreams(&renderless), S_OK);
  EXPECT_EQ(renderless, 1);
  // An EVR without the presenter helper: the client's presenter decides.
  RemoveAllFilters(gb.Get());
  Add(MakeFilter(u"evr", {Pin(u"In", PINDIR_INPUT)}, {}, CLSID_EnhancedVideoRenderer), u"evr");
  EXPECT_EQ(builder.utility->ConfigureVmrStreams(&renderless), S_OK);
  EXPECT_EQ(renderless, 0);
  // A non-zero first word counts as a client presenter: the same graph that gave 0 a moment ago
  // now gives 1.
  builder.presenterPair.words[0] = 0x1000;
  EXPECT_EQ(builder.utility->ConfigureVmrStreams(&renderless), S_OK);
  EXPECT_EQ(renderless, 1);
  // No renderer configuration at all.
  RemoveAllFilters(gb.Get());
  // The value 1 is a success code to FAILED(), so a caller must compare with S_OK to notice that
  // no renderer was found.
  EXPECT_EQ(builder.utility->ConfigureVmrStreams(&renderless), 1);
}

TEST_F(RendererCommands, TheSplittersVideoFormatGivesSizeOrPictureAspect) {
  VIDEOINFOHEADER v1{};
  v1.bmiHeader.biWidth = 720;
  v1.bmiHeader.biHeight = 576;
  // The height stays 0 and the width is 720. An implementation that returned the size for this
  // block would give 720 and 0 instead of 16 and 9.
  VIDEOINFOHEADER2 v2{};
  v2.bmiHeader.biWidth = 720;
  v2.dwPictAspectRatioX = 16;
  v2.dwPictAspectRatioY = 9;
  struct Case {
    const char* name;
    GUID format;
    const void* block;
    ULONG size;
    int32_t a, b;
  };
  const Case cases[] = {
      {"first version: the size", FORMAT_VideoInfo, &v1, sizeof v1, 720, 576},
      {"second version: the picture aspect", FORMAT_VideoInfo2, &v2, sizeof v2, 16, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The splitter is looked up in the graph, so the one from the previous case has to go first.
    RemoveAllFilters(gb.Get());
    lumi::MediaType type(MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO);
    ASSERT_TRUE(type.SetFormat(c.format, c.block, c.size));
    // The audio pin comes first on purpose: the query has to choose by major type and not take the
    // first output. The class id is what makes this filter a splitter to the query.
    auto splitter = Add(MakeFilter(u"splitter", {Out(u"Audio", lumi::MediaType(MEDIATYPE_Audio, GUID_NULL)), Out(u"Video", type)},
                                   {}, CLSID_QVM2SPLTER),
                        u"splitter");
    auto sink = Add(MakeFilter(u"sink", {lumi::PinDescription{u"In", PINDIR_INPUT, {}, {}}}), u"sink");
    ComPtr<IPin> out;
    ASSERT_EQ(splitter->FindPin(u"Video", out.ReleaseAndGetAddressOf()), S_OK);
    // No type is passed, so the connection has to settle on the one the pin offers, which holds
    // the format block under test.
    ASSERT_EQ(ConnectPinToFilterDirect(out.Get(), sink.Get(), nullptr), S_OK);
    int32_t a = -1, b = -1;
    EXPECT_EQ(builder.utility->GetVideoFormat(&a, &b), S_OK);
    EXPECT_EQ(a, c.a);
    EXPECT_EQ(b, c.b);
  }
  RemoveAllFilters(gb.Get());
  int32_t a = 0, b = 0;
  // Without a splitter the answer is E_UNEXPECTED. A splitter that is present but has no connected
  // video output gives E_FAIL below, so callers can tell the two apart.
  EXPECT_EQ(builder.utility->GetVideoFormat(&a, &b), E_UNEXPECTED);
  Add(MakeFilter(u"splitter", {Pin(u"Out", PINDIR_OUTPUT)}, {}, CLSID_QVM1SPLTER), u"splitter");
  EXPECT_EQ(builder.utility->GetVideoFormat(&a, &b), E_FAIL);  // no connected video output
}

TEST_F(RendererCommands, StreamIndexOfTheRenderersInputs) {
  int32_t index = 7;
  EXPECT_EQ(builder.GetRendererStreamIndex(1, &index), S_OK);  // main video, whatever the graph
  EXPECT_EQ(index, 0);
  // Three inputs make the position visible: the index counts from 0, so a decoder on In2 must give
  // 2.
  auto renderer = Add(MakeFilter(u"renderer",
                                 {Pin(u"In0", PINDIR_INPUT), Pin(u"In1", PINDIR_INPUT), Pin(u"In2", PINDIR_INPUT)},
                                 {IID_IBasicVideo}),
                      u"renderer");
  auto line21 = Add(MakeFilter(u"line21", {Pin(u"Out", PINDIR_OUTPUT)}, {IID_IAMLine21Decoder}), u"line21");
  ComPtr<IPin> out, in2;
  ASSERT_EQ(line21->FindPin(u"Out", out.ReleaseAndGetAddressOf()), S_OK);
  ASSERT_EQ(renderer->FindPin(u"In2", in2.ReleaseAndGetAddressOf()), S_OK);
  // Connects to a named pin, because linking to the filter as a whole would leave the choice of
  // input open and with it the expected index.
  ASSERT_EQ(gb->ConnectDirect(out.Get(), in2.Get(), nullptr), S_OK);
  EXPECT_EQ(builder.GetRendererStreamIndex(2, &index), S_OK);
  EXPECT_EQ(index, 2);
  // No filter for stream 3 is in the graph. The index becomes -1, so the earlier 2 can't be
  // mistaken for an answer.
  EXPECT_EQ(builder.GetRendererStreamIndex(3, &index), E_FAIL);
  EXPECT_EQ(index, -1);
  EXPECT_EQ(builder.GetRendererStreamIndex(2, nullptr), E_POINTER);
}

// ---- Private calls ----

TEST_F(RendererCommands, VideoFixCallsNeedTheFilterAndItsInterface) {
  EXPECT_EQ(builder.utility->RendererCall339(5), E_NOINTERFACE);
  EXPECT_EQ(builder.utility->RendererCall340(1, 1, 2, 3, 4), E_NOINTERFACE);
  // A borrowed pointer for scripting the fake and reading its calls; it holds no reference of its
  // own.
  PrivateFilter* raw = nullptr;
  Add(MakePrivateFilter(u"fix", {}, {priv::VideoFix::kIid}, {}, CLSID_QVVSFIX, &raw), u"fix");
  // An unusual failure code, so the next check shows that the filter's own result is handed back
  // unchanged.
  raw->fake().On<priv::VideoFix::SetValue>([](uintptr_t) { return static_cast<HRESULT>(0x80041234); });
  EXPECT_EQ(builder.utility->RendererCall339(5), static_cast<HRESULT>(0x80041234));
  EXPECT_EQ(builder.utility->RendererCall340(1, 1, 2, 3, 4), S_OK);
  // The first argument selects the method and isn't passed on: 1 leads to method 6 with 1, 2, 3,
  // 4, and 0 leads to method 7.
  EXPECT_EQ(builder.utility->RendererCall340(0, 1, 2, 3, 4), S_OK);
  const auto calls = raw->fake().Calls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[1].method, "VideoFix.6");
  EXPECT_EQ(calls[1].args, (std::vector<uint64_t>{1, 2, 3, 4}));
  EXPECT_EQ(calls[2].method, "VideoFix.7");
}

TEST_F(RendererCommands, MixerStateHasABitPerModeTheEffectTakes) {
  // Starts with bits set, so refused modes must really come out as 0.
  uint32_t mask = 0xFF;
  PrivateFilter* raw = nullptr;
  Add(MakePrivateFilter(u"effect", {}, {priv::EffectComponent::kIid}, {}, GUID_NULL, &raw), u"effect");
  raw->fake().On<priv::EffectComponent::ProbeMode>([](int32_t i) { return i == 1 || i == 3 ? E_FAIL : S_OK; });
  EXPECT_EQ(builder.utility->GetVideoMixerState(&mask), S_OK);
  // Modes 0, 2 and 4 are taken: 1 + 4 + 16 = 21 = 0x15. The fake would take mode 5 and above too,
  // so the clear higher bits show that modes 0 to 4 alone are reported.
  EXPECT_EQ(mask, 0x15u);
}

TEST_F(RendererCommands, RendererOptionGoesToTheFirstFilterAnsweringIt) {
  EXPECT_TRUE(FAILED(builder.utility->SetRendererOption(1, 2, 3)));
  PrivateFilter* raw = nullptr;
  // No class id is given, so the filter can be found by its interface alone.
  Add(MakePrivateFilter(u"renderer", {}, {priv::RendererOption::kIid}, {}, GUID_NULL, &raw), u"renderer");
  EXPECT_EQ(builder.utility->SetRendererOption(1, 2, 3), S_OK);
  ASSERT_EQ(raw->fake().Calls().size(), 1u);
  EXPECT_EQ(raw->fake().Calls()[0].args, (std::vector<uint64_t>{1, 2, 3}));
}

// ---- High-definition helper ----

class HelperRestart : public RendererCommands {
 protected:
  // Both pointers are borrowed from filters added in SetUp. Each filter keeps its own call record,
  // so the tests fix the order within one filter but not between the two.
  PrivateFilter* helper = nullptr;
  PrivateFilter* navigator = nullptr;
  void SetUp() override {
    RendererCommands::SetUp();
    Add(MakePrivateFilter(u"helper", {}, {priv::RendererHelper::kIid}, {}, GUID_NULL, &helper), u"helper");
    Add(MakePrivateFilter(u"navigator", {}, {priv::HdDvdNavigator::kIid, priv::HdDvdNavigatorInfo::kIid}, {}, GUID_NULL,
                          &navigator),
        u"navigator");
  }
};

TEST_F(HelperRestart, TheNavigatorIsHeldAroundTheRestart) {
  EXPECT_EQ(builder.utility->RestartRendererHelper(), S_OK);
  // The argument of method 7 is the hold: 1 takes it, 0 lets go. Method 6 follows after the
  // release and is sent on success only, as the failing-stop test shows.
  EXPECT_EQ(Methods(navigator),
            (std::vector<std::string>{"HdDvdNavigator.7 1", "HdDvdNavigator.21", "HdDvdNavigator.7 0", "HdDvdNavigator.6"}));
  EXPECT_EQ(Methods(helper), (std::vector<std::string>{"RendererHelper.12"}));
}

TEST_F(HelperRestart, AFailingStopStillLetsTheNavigatorGo) {
  ComPtr<IBaseFilter> refusing;
  lumi::NewComObject<StopRefusingFilter>(nullptr, IID_IBaseFilter, refusing.OutVoid(),
                                         lumi::FilterDescription{GUID_NULL, u"refusing", {}});
  Add(refusing, u"refusing");
  ComPtr<IMediaControl> control;
  ASSERT_EQ(gb->QueryInterface(IID_IMediaControl, control.OutVoid()), S_OK);
  // Brings the graph out of the stopped state, so that the restart has something to stop and meets
  // the refusing filter.
  control->Pause();
  EXPECT_TRUE(FAILED(builder.utility->RestartRendererHelper()));
  EXPECT_EQ(Methods(navigator), (std::vector<std::string>{"HdDvdNavigator.7 1", "HdDvdNavigator.21", "HdDvdNavigator.7 0"}));
  EXPECT_TRUE(Methods(helper).empty());  // not restarted after the failed stop

  EXPECT_TRUE(FAILED(builder.utility->ResizeVideo()));
  const auto calls = Methods(navigator);
  EXPECT_EQ(calls.back(), "HdDvdNavigator.7 0");
}

TEST_F(HelperRestart, AHoldTheNavigatorRefusesNeedsNoRelease) {
  // Refuses taking the hold but would accept letting go, so a needless release would show up in
  // the record as "HdDvdNavigator.7 0".
  navigator->fake().On<priv::HdDvdNavigator::Hold>([](int32_t on) { return on ? E_ACCESSDENIED : S_OK; });
  // The refusal ends the command at once and is its result: neither method 21 nor a release
  // follows.
  EXPECT_EQ(builder.utility->RestartRendererHelper(), E_ACCESSDENIED);
  EXPECT_EQ(Methods(navigator), (std::vector<std::string>{"HdDvdNavigator.7 1"}));
  EXPECT_EQ(builder.utility->ResizeVideo(), E_ACCESSDENIED);
}

}  // namespace
