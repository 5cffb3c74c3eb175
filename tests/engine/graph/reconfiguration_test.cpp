// Re-wiring a graph in use after a media event: the output chain rebuilt
// between the source control's phases, the DV stream chain, the audio
// chain's post filter after a disc stream change and the audio output
// after a speaker-mode change.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/engine_parts.h"
#include "core/filter_catalogue.h"
#include "engine/timeline/stub_player.h"
#include "graph/graph_process_flags.h"
#include "media/media_errors.h"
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

// Compared as an exact code rather than with FAILED, so a rebuild that stops for some other reason
// does not pass.
constexpr HRESULT kNotEnoughDecoders = static_cast<HRESULT>(0x8004027B);

using graphtest::PcmPin;
using graphtest::StopRefusingFilter;

using graphtest::TypedPin;
// Fixture for all the cases in this file. SetUp gives the builder the routines and the engine the
// audio fake, so calls made through builder.utility or routines reach both. What they do is read
// back from the graph's wiring and from two records, phases and audio.rebinds, which are compared
// exactly: an unexpected extra notice or rebind fails a case just as a missing one does.
class Reconfiguration : public graphtest::RoutinesOnGraph {
 protected:
  // A stand-in audio control that reports a speaker mode and counts its
  // rebinds.
  struct Audio final : lumi::test::QuietAudio {
    // The mode reported as already in use. It is separate from engine.speakerMode, which the
    // routines write, so a case sets this one before the call and checks the other after it.
    uint32_t mode = 0;
    int rebinds = 0;
    HRESULT GetSpeakerMode(uint32_t* m) override {
      *m = mode;
      return S_OK;
    }
    HRESULT RebindDecoder() override {
      ++rebinds;
      return S_OK;
    }
  } audio;
  // One entry for each notice, in call order, as id * 100 + phase: id 5 with phase 2 is 502, id 2
  // with phase 1 is 201.
  std::vector<int32_t> phases;

  // The base SetUp has to run first because it provides the routines borrowed here. Both pointers
  // are plain borrowed ones: the audio fake is a member of the fixture and must not be used once
  // the case is over.
  void SetUp() override {
    RoutinesOnGraph::SetUp();
    builder.routines = routines.get();
    engine.audioControl = &audio;
  }
  // The timeout of 0 asks for the state without waiting for a transition to finish. The result
  // code is not looked at, and the state starts as State_Stopped in case nothing is written.
  FILTER_STATE GraphState() {
    ComPtr<IMediaControl> control;
    gb->QueryInterface(IID_IMediaControl, control.OutVoid());
    OAFilterState state = State_Stopped;
    control->GetState(0, &state);
    return static_cast<FILTER_STATE>(state);
  }
  // SUCCEEDED rather than S_OK, because Run may answer S_FALSE while filters are still on their
  // way to running. A failed ASSERT here leaves only this helper; the calling case goes on with
  // its failure recorded.
  void Run() {
    ComPtr<IMediaControl> control;
    gb->QueryInterface(IID_IMediaControl, control.OutVoid());
    ASSERT_TRUE(SUCCEEDED(control->Run()));
  }
  // The BD-RE navigator as the graph's source; its phase notices land in
  // `phases`.
  ComPtr<IBaseFilter> Navigator(std::vector<lumi::PinDescription> pins) {
    // Borrowed: the reference in nav, and later the graph's, keeps the filter alive while the
    // handlers are installed through this pointer.
    PrivateFilter* raw = nullptr;
    auto nav = Add(MakePrivateFilter(u"navigator", std::move(pins), {priv::BdReNavigator::kIid, priv::SourcePlayer::kIid},
                                     {IID_IFileSourceFilter}, GUID_NULL, &raw),
                   u"navigator");
    // The value arrives as the address of an int32_t, so it is read during the call and the
    // pointer is not kept. Both interfaces share this one handler, which puts their notices into a
    // single sequence; only the id tells them apart.
    auto record = [this](uint32_t id, uintptr_t value, uintptr_t) {
      phases.push_back(static_cast<int32_t>(id) * 100 + *reinterpret_cast<const int32_t*>(value));
      return S_OK;
    };
    raw->fake().On<priv::BdReNavigator::Set>(record);
    raw->fake().On<priv::SourcePlayer::Set>(record);
    return nav;
  }
  // The helper is queued for the next creation of its class and not added to the graph. A case
  // that finds it connected afterwards therefore knows that the rebuild itself created and wired
  // it.
  ComPtr<IBaseFilter> Helper() {
    auto helper = MakePrivateFilter(u"helper", {Pin(u"In0", PINDIR_INPUT)}, {priv::RendererHelper::kIid});
    Next(CLSID_QVGLINTOR, helper);
    return helper;
  }
};

// ---- Rebuilds between the phases ----

TEST_F(Reconfiguration, ABuildsTheBdreChainWithTheDecoderBetweenPhasesOneAndTwoAndRuns) {
  auto nav = Navigator({Pin(u"Video", PINDIR_OUTPUT)});
  auto oldDecoder = Add(MakeFilter(u"old", {Pin(u"In", PINDIR_INPUT), Pin(u"Out", PINDIR_OUTPUT)}), u"old");
  auto oldRenderer = Add(MakeFilter(u"old renderer", {Pin(u"In", PINDIR_INPUT)}), u"old renderer");
  // The old chain is wired and running before the event, so the case can show that both old
  // filters are removed, that the navigator's output is free for the new decoder and that the
  // running state comes back.
  ASSERT_EQ(graphtest::Link(gb.Get(), nav.Get(), u"Video", oldDecoder.Get()), S_OK);
  ASSERT_EQ(graphtest::Link(gb.Get(), oldDecoder.Get(), u"Out", oldRenderer.Get()), S_OK);
  Run();
  auto h264 = MakeFilter(u"h264", {Pin(u"In", PINDIR_INPUT), Pin(u"Out", PINDIR_OUTPUT)});
  Next(CLSID_QVH264DEC, h264);
  auto helper = Helper();
  ASSERT_EQ(builder.utility->ReconfigureOnEventA(CLSID_QVH264DEC), S_OK);
  EXPECT_FALSE(InGraph(oldDecoder));
  EXPECT_FALSE(InGraph(oldRenderer));
  EXPECT_EQ(PeerOf(nav, u"Video"), h264.Get());
  EXPECT_EQ(PeerOf(h264, u"Out"), helper.Get());
  // Operation 31 with id 5 carries the phase.
  EXPECT_EQ(phases, (std::vector<int32_t>{501, 502}));
  EXPECT_EQ(GraphState(), State_Running);
}

// Nothing is queued with Next here, so the rebuild ends between the phases: 501 is recorded and
// 502 does not follow. The graph was running before the call and is left stopped, with the
// navigator still in it.
TEST_F(Reconfiguration, AFailedRebuildStaysStoppedAfterPhaseOne) {
  auto nav = Navigator({Pin(u"Video", PINDIR_OUTPUT)});
  Run();
  // Neither the video nor the audio decoder can be made.
  EXPECT_EQ(builder.utility->ReconfigureOnEventA(CLSID_QVH264DEC), kNotEnoughDecoders);
  EXPECT_EQ(phases, std::vector<int32_t>{501});
  EXPECT_EQ(GraphState(), State_Stopped);
  EXPECT_TRUE(InGraph(nav));
}

TEST_F(Reconfiguration, WithoutAGraphOrRoutinesNothingIsTouched) {
  builder.routines = nullptr;
  // Missing routines and a missing graph have different answers. The routines are put back before
  // the graph is taken away, so the second answer can only come from the graph.
  EXPECT_EQ(builder.utility->ReconfigureOnEventB(), E_NOTIMPL);
  builder.routines = routines.get();
  RemoveAllFilters(gb.Get());
  // The builder holds its graph through a raw pointer, so the reference is given up by hand and
  // the pointer cleared, which leaves no pointer to a graph the builder no longer holds.
  builder.graphBuilder->Release();
  builder.graphBuilder = nullptr;
  EXPECT_EQ(builder.utility->ReconfigureOnEventC(CLSID_QVVSD, GUID_NULL), VFW_E_DVD_GRAPHNOTREADY);
  EXPECT_TRUE(phases.empty());
}

// The major types decide the route: interleaved data goes to the splitter, its video to the codec
// and its audio to the renderer. The audio renderer is already in the graph and must be reused,
// while the splitter, codec and helper are only queued and have to be created by the rebuild.
TEST_F(Reconfiguration, BRebuildsTheDvStreamIntoTheCodecAndTheAudioRenderer) {
  auto nav = Navigator({TypedPin(u"DV", PINDIR_OUTPUT, MEDIATYPE_Interleaved), Pin(u"Other", PINDIR_OUTPUT)});
  auto renderer = Add(MakeFilter(u"audio renderer", {TypedPin(u"In", PINDIR_INPUT, MEDIATYPE_Audio)}, {IID_IBasicAudio}),
                      u"audio renderer");
  auto splitter = MakeFilter(u"dv splitter", {TypedPin(u"In", PINDIR_INPUT, MEDIATYPE_Interleaved),
                                              TypedPin(u"Video", PINDIR_OUTPUT, MEDIATYPE_Video),
                                              TypedPin(u"Audio", PINDIR_OUTPUT, MEDIATYPE_Audio)});
  Next(CLSID_DVSplitter, splitter);
  auto codec = MakeFilter(u"dv codec", {TypedPin(u"In", PINDIR_INPUT, MEDIATYPE_Video), Pin(u"Out", PINDIR_OUTPUT)});
  Next(CLSID_DVVideoCodec, codec);
  auto helper = Helper();
  ASSERT_EQ(builder.utility->ReconfigureOnEventB(), S_OK);
  EXPECT_EQ(PeerOf(nav, u"DV"), splitter.Get());
  // The second output must stay unconnected: the rebuild takes the interleaved pin and leaves the
  // navigator's other output alone.
  EXPECT_EQ(PeerOf(nav, u"Other"), nullptr);
  EXPECT_EQ(PeerOf(splitter, u"Video"), codec.Get());
  EXPECT_EQ(PeerOf(splitter, u"Audio"), renderer.Get());
  EXPECT_EQ(PeerOf(codec, u"Out"), helper.Get());
  EXPECT_EQ(phases, (std::vector<int32_t>{501, 502}));
}

TEST_F(Reconfiguration, CTakesTheFrameGrabbersOutAndTellsTheSourcePlayer) {
  // The returned reference is dropped at once; the graph's own reference keeps the navigator alive
  // for the rest of the case.
  Navigator({Pin(u"Primary Video", PINDIR_OUTPUT)});
  // A grabber not below the source goes too, with what it feeds.
  auto grabber = Add(MakePrivateFilter(u"grabber", {Pin(u"In", PINDIR_INPUT), Pin(u"Out", PINDIR_OUTPUT)},
                                       {priv::DecoderSettings::kIid}),
                     u"grabber");
  auto below = Add(MakeFilter(u"below", {Pin(u"In", PINDIR_INPUT)}), u"below");
  ASSERT_EQ(graphtest::Link(gb.Get(), grabber.Get(), u"Out", below.Get()), S_OK);
  Helper();
  // No primary decoder can be made: the rebuild fails after phase 1.
  EXPECT_TRUE(FAILED(builder.utility->ReconfigureOnEventC(CLSID_QVVSD, GUID_NULL)));
  // The grabber and the filter it feeds are gone although the rebuild failed, so a failure does
  // not put them back.
  EXPECT_FALSE(InGraph(grabber));
  EXPECT_FALSE(InGraph(below));
  // Operation 56 with id 2 of the source player.
  EXPECT_EQ(phases, std::vector<int32_t>{201});
}

// ---- The post filter after a disc stream change ----

class DiscStreamChange : public Reconfiguration {
 protected:
  ComPtr<IBaseFilter> head, decoder, renderer;
  PrivateFilter* decoderObject = nullptr;
  // Only the splitter and the decoder are linked here. The decoder's output is left open because
  // the cases differ in what stands between it and the renderer: nothing, the post filter alone,
  // or the post and effect filters.
  void SetUp() override {
    Reconfiguration::SetUp();
    // A media type for which the chain is re-wired. The last case of this fixture switches to
    // others, some of which answer E_NOTIMPL.
    engine.mediaType = 34;
    head = Add(MakeFilter(u"splitter", {Pin(u"Out", PINDIR_OUTPUT)}), u"splitter");
    decoder = Add(MakePrivateFilter(u"decoder", {Pin(u"In", PINDIR_INPUT), Pin(u"Out", PINDIR_OUTPUT)},
                                    {priv::AudioOutputModeA::kIid}, {}, CLSID_QVAUD, &decoderObject),
                  u"decoder");
    renderer = Add(MakeFilter(u"renderer", {Pin(u"In", PINDIR_INPUT)}, {IID_IBasicAudio}), u"renderer");
    ASSERT_EQ(graphtest::Link(gb.Get(), head.Get(), u"Out", decoder.Get()), S_OK);
  }
  // Picks the calls to slot 33 out of the decoder's record and prints each as "property=value".
  // With 64 in args[1] and 1 in args[2] the entry is "64=1"; args[0] is left out. The record keeps
  // arguments as 64-bit unsigned numbers, so the value is narrowed to int32_t to let a negative
  // one print as negative.
  std::vector<std::string> DecoderProperties() {
    std::vector<std::string> v;
    for (const auto& c : decoderObject->fake().Calls())
      if (c.method == "AudioOutputModeA.33")
        v.push_back(std::to_string(c.args[1]) + "=" + std::to_string(static_cast<int32_t>(c.args[2])));
    return v;
  }
};

// Starts from decoder to renderer and ends with decoder, post, effect, renderer. The results
// differ in meaning: 0 says the chain was re-wired, 1 that it already had the wanted form, and
// E_NOTIMPL that this parameter does not ask for the change.
TEST_F(DiscStreamChange, TheFlagBringsThePostAndEffectFiltersBelowTheDecoder) {
  ASSERT_EQ(graphtest::Link(gb.Get(), decoder.Get(), u"Out", renderer.Get()), S_OK);
  engine.audioPostFilter = 1;
  auto post = MakeFilter(u"post", {Pin(u"In", PINDIR_INPUT), Pin(u"Out", PINDIR_OUTPUT)}, {}, CLSID_CMpegAudioCodec);
  Next(CLSID_CMpegAudioCodec, post);
  auto effect = MakeFilter(u"effect", {Pin(u"In", PINDIR_INPUT), Pin(u"Out", PINDIR_OUTPUT)}, {}, CLSID_QVAUDFX);
  Next(CLSID_QVAUDFX, effect);
  // Only parameter 6 asks for it while the flag is set.
  EXPECT_EQ(builder.utility->HandleDiscStreamChange(5), E_NOTIMPL);
  EXPECT_FALSE(InGraph(post));
  ASSERT_EQ(builder.utility->HandleDiscStreamChange(6), 0);
  EXPECT_EQ(PeerOf(head, u"Out"), decoder.Get());
  EXPECT_EQ(PeerOf(decoder, u"Out"), post.Get());
  EXPECT_EQ(PeerOf(post, u"Out"), effect.Get());
  EXPECT_EQ(PeerOf(effect, u"Out"), renderer.Get());
  // The properties are checked in the order they were sent. The last id, 3133145089, is 0xBAC00001
  // in decimal; it is above INT32_MAX, so the id is printed unsigned and only the value is
  // narrowed.
  EXPECT_EQ(DecoderProperties(), (std::vector<std::string>{"64=1", "8192=2", "3133145089=1"}));
  EXPECT_EQ(audio.rebinds, 1);
  // The case does not call Run itself; the graph is expected to be running after the change all
  // the same.
  EXPECT_EQ(GraphState(), State_Running);
  // Already there: nothing to do, the graph keeps running.
  EXPECT_EQ(builder.utility->HandleDiscStreamChange(6), 1);
  // Still one rebind: an answer of 1 must not disturb the audio control again.
  EXPECT_EQ(audio.rebinds, 1);
}

// The reverse of the case before. engine.audioPostFilter is not set here, so parameter 0 takes
// both filters out and joins the decoder directly to the same renderer.
TEST_F(DiscStreamChange, WithoutTheFlagThePostAndEffectFiltersLeave) {
  auto post = Add(MakeFilter(u"post", {Pin(u"In", PINDIR_INPUT), Pin(u"Out", PINDIR_OUTPUT)}, {}, CLSID_CMpegAudioCodec),
                  u"post");
  auto effect =
      Add(MakeFilter(u"effect", {Pin(u"In", PINDIR_INPUT), Pin(u"Out", PINDIR_OUTPUT)}, {}, CLSID_QVAUDFX), u"effect");
  ASSERT_EQ(graphtest::Link(gb.Get(), decoder.Get(), u"Out", post.Get()), S_OK);
  ASSERT_EQ(graphtest::Link(gb.Get(), post.Get(), u"Out", effect.Get()), S_OK);
  ASSERT_EQ(graphtest::Link(gb.Get(), effect.Get(), u"Out", renderer.Get()), S_OK);
  ASSERT_EQ(builder.utility->HandleDiscStreamChange(0), 0);
  EXPECT_EQ(PeerOf(decoder, u"Out"), renderer.Get());
  EXPECT_FALSE(InGraph(post));
  EXPECT_FALSE(InGraph(effect));
  // Two of the three properties sent when the filters come in are set back to 0; 8192 is not sent
  // at all on the way out.
  EXPECT_EQ(DecoderProperties(), (std::vector<std::string>{"64=0", "3133145089=0"}));
  // No post filter left: nothing to do.
  EXPECT_EQ(builder.utility->HandleDiscStreamChange(0), 1);
}

// Follows the failure path. The refusing filter makes stopping the graph fail after the navigator
// has been told to hold, so the case can check that the hold is ended and the old wiring kept.
TEST_F(DiscStreamChange, TheHdDvdNavigatorIsLetGoWhenTheStopFails) {
  engine.mediaType = 51;
  auto post = Add(MakeFilter(u"post", {Pin(u"In", PINDIR_INPUT), Pin(u"Out", PINDIR_OUTPUT)}, {}, CLSID_CMpegAudioCodec),
                  u"post");
  ASSERT_EQ(graphtest::Link(gb.Get(), decoder.Get(), u"Out", post.Get()), S_OK);
  PrivateFilter* nav = nullptr;
  Add(MakePrivateFilter(u"hd navigator", {}, {priv::HdDvdNavigator::kIid}, {}, GUID_NULL, &nav), u"hd navigator");
  ComPtr<IBaseFilter> refusing;
  lumi::NewComObject<StopRefusingFilter>(nullptr, IID_IBaseFilter, refusing.OutVoid(),
                                         lumi::FilterDescription{GUID_NULL, u"refusing", {}});
  Add(refusing, u"refusing");
  EXPECT_TRUE(FAILED(builder.utility->HandleDiscStreamChange(0)));
  std::vector<std::string> holds;
  for (const auto& c : nav->fake().Calls())
    if (c.method == "HdDvdNavigator.7") holds.push_back(std::to_string(c.args[0]));
  // Slot 7 gets 1 before the stop and 0 after it fails. The two calls must stay paired on each way
  // out, or the navigator would remain held after an error.
  EXPECT_EQ(holds, (std::vector<std::string>{"1", "0"}));
  EXPECT_EQ(PeerOf(decoder, u"Out"), post.Get());  // nothing re-wired
  // Types 49, 50 and 52 have no such chain.
  for (int32_t type : {49, 50, 52}) {
    engine.mediaType = type;
    EXPECT_EQ(builder.utility->HandleDiscStreamChange(0), E_NOTIMPL);
  }
}

// ---- The audio output after a speaker-mode change ----

TEST_F(Reconfiguration, ASpeakerModeChangeReplacesTheRendererAndTellsTheDecoder) {
  // A decoder answering only the second output-mode interface.
  PrivateFilter* decoderObject = nullptr;
  // This decoder does not answer AudioOutputModeA, so the mode can only reach it through the
  // second interface. The raw pointer gives access to its call record.
  auto decoder = Add(MakePrivateFilter(u"decoder", {PcmPin(u"In", PINDIR_INPUT), PcmPin(u"Out", PINDIR_OUTPUT)},
                                       {priv::AudioOutputModeB::kIid}, {}, GUID_NULL, &decoderObject),
                     u"decoder");
  auto old = Add(MakeFilter(u"old renderer", {PcmPin(u"In", PINDIR_INPUT)}, {IID_IBasicAudio}), u"old renderer");
  auto source = Add(MakeFilter(u"source", {PcmPin(u"Out", PINDIR_OUTPUT)}), u"source");
  ASSERT_EQ(graphtest::Link(gb.Get(), source.Get(), u"Out", decoder.Get()), S_OK);
  ASSERT_EQ(graphtest::Link(gb.Get(), decoder.Get(), u"Out", old.Get()), S_OK);
  // The configured renderer: the own audio renderer.
  settings.Set("DX_ForceAudioRenderer", 1);
  auto fresh = MakeFilter(u"fresh renderer", {PcmPin(u"In", PINDIR_INPUT)}, {IID_IBasicAudio});
  Next(CLSID_QVADR, fresh);
  // The mode in use, 2, differs from the 4 asked for below, so the output really has to be
  // replaced. With equal modes the answer would be S_FALSE and the old renderer would stay.
  audio.mode = 0x2;
  ASSERT_EQ(routines->StopAndDetachAudio(4), S_OK);
  EXPECT_EQ(engine.speakerMode, 4);
  EXPECT_FALSE(InGraph(old));
  EXPECT_EQ(PeerOf(decoder, u"Out"), fresh.Get());
  std::vector<std::string> calls;
  for (const auto& c : decoderObject->fake().Calls()) calls.push_back(c.method + " " + std::to_string(c.args.at(0)));
  // Exactly one call is allowed: slot 5 with the new mode as its first argument.
  EXPECT_EQ(calls, std::vector<std::string>{"AudioOutputModeB.5 4"});
  EXPECT_EQ(audio.rebinds, 1);
  // 0x80000 is kept as 4.
  engine.speakerMode = 0;
  audio.mode = 0x80000;
  EXPECT_EQ(routines->StopAndDetachAudio(0x80000), S_FALSE);
  // The field was set to 0 just before, so this 4 comes from the second call. The mode is
  // therefore stored even when the answer is S_FALSE.
  EXPECT_EQ(engine.speakerMode, 4);
}

TEST_F(Reconfiguration, TheOutputInUseStaysWithoutStoppingTheGraph) {
  auto old = Add(MakeFilter(u"renderer", {Pin(u"In", PINDIR_INPUT)}, {IID_IBasicAudio}), u"renderer");
  Run();
  // Only the first pair is equal. The others differ in value and must still count as no change: 8
  // while 2 is in use, 0x10 while 0x20000 is in use, and a request whose low 16 bits are all zero
  // while 1 is in use.
  const struct {
    uint32_t current, mode;
  } cases[] = {{3, 3}, {2, 8}, {0x20000, 0x10}, {1, 0xFFFF0000u}};
  for (const auto& c : cases) {
    audio.mode = c.current;
    EXPECT_EQ(routines->StopAndDetachAudio(c.mode), S_FALSE) << c.mode;
  }
  EXPECT_TRUE(InGraph(old));
  EXPECT_EQ(GraphState(), State_Running);
  EXPECT_EQ(audio.rebinds, 0);
}

// ---- The overlay switch ----

class RecordingTimeline final : public lumi::test::StubPlayer {
 public:
  // The four methods write to one list, so the order between them is checked and not just that
  // each was called.
  std::vector<std::string> calls;
  HRESULT GetCurrentLocation(DVD_PLAYBACK_LOCATION2* location) override {
    calls.push_back("location");
    // The four bytes are hours, minutes, seconds and frames. Seek takes them packed with the hours
    // in the lowest byte, so 1, 2, 3, 4 must come back as 0x04030201.
    location->TimeCode = {1, 2, 3, 4};
    return S_OK;
  }
  HRESULT Play(int32_t flag) override {
    calls.push_back("play " + std::to_string(flag));
    return S_OK;
  }
  HRESULT Stop(int32_t wait) override {
    calls.push_back("stop " + std::to_string(wait));
    return S_OK;
  }
  HRESULT Seek(uint32_t timeCode) override {
    calls.push_back("seek " + std::to_string(timeCode));
    return S_OK;
  }
};

// Puts a navigator in front of an enhanced video renderer. The navigator reports its overlay state
// through property 9 and logs the options it is sent, so a case sees both what RenderOverlay
// decided and what it told the navigator.
class OverlaySwitch : public Reconfiguration {
 protected:
  ComPtr<IBaseFilter> navigator, renderer;
  PrivateFilter* navigatorObject = nullptr;
  // The answer for property 9: 1 is on, 2 is off. The fake does not change it when option 9 is
  // sent, so a case that switches twice has to set it in between.
  uint32_t overlayState = 2;
  void SetUp() override {
    Reconfiguration::SetUp();
    engine.mediaType = 1;
    navigator = Add(MakePrivateFilter(u"navigator", {Pin(u"Video", PINDIR_OUTPUT)}, {priv::DecoderRequest::kIid}, {},
                                      GUID_NULL, &navigatorObject),
                    u"navigator");
    renderer = Add(MakeFilter(u"evr", {Pin(u"In0", PINDIR_INPUT), Pin(u"In1", PINDIR_INPUT)}, {IID_IBasicVideo},
                              CLSID_EnhancedVideoRenderer),
                   u"evr");
    ASSERT_EQ(graphtest::Link(gb.Get(), navigator.Get(), u"Video", renderer.Get()), S_OK);
    // For property 9 the second argument is the address of the uint32_t to fill. Other ids also
    // get S_OK but leave their output untouched. The handler captures the fixture, so it reads
    // overlayState at the time of the call.
    navigatorObject->fake().On<priv::DecoderRequest::Call19>([this](uintptr_t id, uintptr_t out, uintptr_t, uintptr_t) {
      if (id == 9) *reinterpret_cast<uint32_t*>(out) = overlayState;
      return S_OK;
    });
  }
  // rfind with position 0 tests whether the entry begins with "req ", so other entries in the
  // filter's log are ignored.
  std::vector<std::string> Options() {
    std::vector<std::string> v;
    for (const auto& entry : navigatorObject->log)
      if (entry.rfind("req ", 0) == 0) v.push_back(entry);
    return v;
  }
};

TEST_F(OverlaySwitch, TheStateAskedForOrAMediaTypeWithoutOverlayChangesNothing) {
  // Property 9 at 2 is off: switching it off is done already.
  EXPECT_EQ(routines->RenderOverlay(0), S_FALSE);
  overlayState = 1;
  EXPECT_EQ(routines->RenderOverlay(1), S_FALSE);
  // The state is 1 at this point, so switching off would be a real change; S_FALSE can only come
  // from the media type.
  for (int32_t type : {2, 17, 18}) {
    engine.mediaType = type;
    EXPECT_EQ(routines->RenderOverlay(0), S_FALSE);
  }
  EXPECT_TRUE(Options().empty());
  EXPECT_EQ(PeerOf(navigator, u"Video"), renderer.Get());
}

TEST_F(OverlaySwitch, SwitchingOnTellsTheNavigatorAndReconnectsItsPictures) {
  RecordingTimeline timeline;
  engine.timelinePlayer = &timeline;
  ProcessGraphFlags().digestGraph = 1;
  ProcessGraphFlags().playerRequest = 1;
  ASSERT_EQ(routines->RenderOverlay(1), S_OK);
  // Option 9 on, then 13: 1 for the enhanced video renderer.
  EXPECT_EQ(Options(), (std::vector<std::string>{"req 9 1", "req 13 1"}));
  EXPECT_EQ(PeerOf(navigator, u"Video"), renderer.Get());
  // The timeline player was stopped where it stood and sought back there.
  EXPECT_EQ(timeline.calls,
            (std::vector<std::string>{"location", "stop 0", "play 0", "seek " + std::to_string(0x04030201)}));
  // Off again: option 9 as 2, option 13 as 0 for the enhanced renderer.
  overlayState = 1;
  // Emptied so that the next check sees only the options sent when switching off.
  navigatorObject->log.clear();
  ASSERT_EQ(routines->RenderOverlay(0), S_OK);
  EXPECT_EQ(Options(), (std::vector<std::string>{"req 9 2", "req 13 0"}));
}

// A refused Pause must come back with its own code, after the hold on the source has been ended
// and before the navigator is sent an option.
TEST_F(OverlaySwitch, TheHdDvdSourceIsLetGoWhenItCannotPause) {
  engine.mediaType = 51;
  PrivateFilter* source = nullptr;
  Add(MakePrivateFilter(u"hd source", {}, {priv::HdDvdNavigator::kIid}, {}, GUID_NULL, &source), u"hd source");
  source->fake().On<priv::HdDvdNavigator::Pause>([] { return E_ACCESSDENIED; });
  EXPECT_EQ(routines->RenderOverlay(1), E_ACCESSDENIED);
  std::vector<std::string> calls;
  // Pause has no arguments, so its entry is the bare method name; reading args[0] without the test
  // would go past the end of an empty vector.
  for (const auto& c : source->fake().Calls())
    calls.push_back(c.method + (c.args.empty() ? "" : " " + std::to_string(c.args[0])));
  EXPECT_EQ(calls, (std::vector<std::string>{"HdDvdNavigator.7 1", "HdDvdNavigator.21", "HdDvdNavigator.7 0"}));
  EXPECT_TRUE(Options().empty());
}

}  // namespace
