// Where the mixer places the picture (command 133): letterbox bars from the
// disc's aspect ratio on this screen, else an eighth of the height each.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "display/display.h"
#include "media/dvd_interfaces.h"
#include "private_filter.h"
#include "quiet_parts.h"
#include "routine_fixture.h"
#include "core/media_adapters.h"

namespace {

using lumi::ComPtr;

// A navigation facet whose property 4 is the disc's video attributes.
struct AspectNavigation final : lumi::test::QuietNavigation {
  HRESULT answer = S_OK;
  ULONG aspectX = 16, aspectY = 9;
  // The configured failure wins over the argument checks. After that, property 4 with a 52-byte
  // block is accepted, and just the two aspect fields are written; the rest of the caller's block
  // stays as it was.
  HRESULT NavigatorCall19(uintptr_t id, uintptr_t data, uintptr_t size, uintptr_t) override {
    if (FAILED(answer)) return answer;
    if (id != 4 || size != 52) return E_INVALIDARG;
    auto* attributes = reinterpret_cast<DVD_VideoAttributes*>(data);
    attributes->ulAspectX = aspectX;
    attributes->ulAspectY = aspectY;
    return S_OK;
  }
};

class MixerOutputRect : public graphtest::BuilderOnGraph {
 protected:
  AspectNavigation navigation;
  ComPtr<IVMRMixerControl9> mixer;
  // The base builds the engine first, because the facet is plugged into it. A screen of 1280 x
  // 1024 is 5:4, narrower than a 16:9 disc, so the expected bars lie above and below the picture.
  void SetUp() override {
    BuilderOnGraph::SetUp();
    engine.navigationFacet = &navigation;
    lumi::SetScreenMetricsForTesting(1280, 1024, 60);
  }
  void TearDown() override {
    // The metrics live outside the fixture, so they are put back to 0 here; otherwise this screen
    // would still be set when the next test starts.
    lumi::SetScreenMetricsForTesting(0, 0, 0);
    // The test's own reference to the mixer goes before the base takes its graph down.
    mixer.Reset();
    BuilderOnGraph::TearDown();
  }
  // Adds the renderer to the graph and keeps its mixer control for Rect. A test that skips this
  // step has no mixer, which is the case NoMixerIsAFailure relies on.
  void AddVmr9() {
    ComPtr<IBaseFilter> vmr9 = graphtest::NewSystemFilter(CLSID_VideoMixingRenderer9);
    ASSERT_TRUE(vmr9);
    Add(vmr9, u"vmr9");
    ComPtr<IVMRFilterConfig9> config;
    ASSERT_EQ(vmr9->QueryInterface(IID_IVMRFilterConfig9, config.OutVoid()), S_OK);
    // Setting the stream count puts the VMR-9 into mixing mode, so this comes before the mixer
    // control is asked for.
    ASSERT_EQ(config->SetNumberOfStreams(1), S_OK);
    ASSERT_EQ(vmr9->QueryInterface(IID_IVMRMixerControl9, mixer.OutVoid()), S_OK);
  }
  VMR9NormalizedRect Rect() {
    // The sides start at -1, outside the 0 to 1 range of a normalized rectangle, so a call that
    // writes nothing cannot pass for a full or a letterboxed picture.
    VMR9NormalizedRect r{-1, -1, -1, -1};
    EXPECT_EQ(mixer->GetOutputRect(0, &r), S_OK);
    return r;
  }
};

// The picture takes 1280 x 9 / 16 = 720 of the 1024 lines, a share of 0.703125. The remaining
// 0.296875 is split in two, so the top is at 0.1484375 and the bottom at 1 - 0.1484375 =
// 0.8515625.
TEST_F(MixerOutputRect, BarsFollowTheDiscAspectOnThisScreen) {
  AddVmr9();
  ASSERT_EQ(builder.utility->SetMixerOutputRect(1), S_OK);
  // (1 - 1280 x 9 / (1024 x 16)) x 0.5
  VMR9NormalizedRect r = Rect();
  EXPECT_FLOAT_EQ(r.left, 0.0f);
  EXPECT_FLOAT_EQ(r.top, 0.1484375f);
  EXPECT_FLOAT_EQ(r.right, 1.0f);
  EXPECT_FLOAT_EQ(r.bottom, 0.8515625f);
  // Argument 0 gives the whole area back. It runs on the mixer that was just letterboxed, so it
  // shows that the bars are really taken away.
  ASSERT_EQ(builder.utility->SetMixerOutputRect(0), S_OK);
  r = Rect();
  EXPECT_FLOAT_EQ(r.top, 0.0f);
  EXPECT_FLOAT_EQ(r.bottom, 1.0f);
  EXPECT_FLOAT_EQ(r.left, 0.0f);
  EXPECT_FLOAT_EQ(r.right, 1.0f);
}

TEST_F(MixerOutputRect, WithoutAUsableAspectTheMarginIsAnEighth) {
  AddVmr9();
  struct Case {
    HRESULT answer;
    ULONG x, y;
  } cases[] = {
      {E_FAIL, 16, 9},  // the navigator cannot be asked
      {S_OK, 0, 9},     // screen height x aspect X is 0: no division by it
      {S_OK, 16, 0},    // aspect Y 0: a rectangle of no height
  };
  // The same mixer serves the three cases, and each one sets the answer and both aspect values
  // again, so nothing carries over from the case before.
  for (const Case& c : cases) {
    navigation.answer = c.answer;
    navigation.aspectX = c.x;
    navigation.aspectY = c.y;
    ASSERT_EQ(builder.utility->SetMixerOutputRect(1), S_OK);
    const VMR9NormalizedRect r = Rect();
    // An eighth at the top is 0.125, and the same margin at the bottom leaves 1 - 0.125 = 0.875.
    EXPECT_FLOAT_EQ(r.top, 0.125f) << c.x << ":" << c.y;
    EXPECT_FLOAT_EQ(r.bottom, 0.875f) << c.x << ":" << c.y;
  }
  // With no facet at all there is nobody to ask, and the margin falls back in the same way as for
  // a failing answer.
  engine.navigationFacet = nullptr;
  ASSERT_EQ(builder.utility->SetMixerOutputRect(1), S_OK);
  EXPECT_FLOAT_EQ(Rect().top, 0.125f);
}

// AddVmr9 is left out on purpose. Restoring the full area fails just as setting the bars does, so
// 0 is not a silent success without a mixer.
TEST_F(MixerOutputRect, NoMixerIsAFailure) {
  EXPECT_EQ(builder.utility->SetMixerOutputRect(1), E_FAIL);
  EXPECT_EQ(builder.utility->SetMixerOutputRect(0), E_FAIL);
}

// ---- Display modes of the effect component ----

class DisplayModes : public graphtest::RoutinesOnGraph {
 protected:
  // Plain pointers to the two doubles, filled in by MakePrivateFilter. They hold no reference, so
  // they must not be used once the filter has left the graph, unless a test sets them again.
  graphtest::PrivateFilter* effect = nullptr;
  graphtest::PrivateFilter* captions = nullptr;
  // What the caption double answers. The handler reads it at the time of the call, so a test can
  // change it between commands.
  uint32_t captionWord = 0;
  // Builds two separate pieces in one graph: an effect filter without pins, found by its
  // interfaces, and a navigator whose video output feeds the caption double. The third metric, 75,
  // returns as an argument in the expected calls.
  void SetUp() override {
    RoutinesOnGraph::SetUp();
    lumi::SetScreenMetricsForTesting(1280, 1024, 75);
    namespace priv = lumi::priv;
    Add(graphtest::MakePrivateFilter(
            u"effect", {},
            {priv::EffectComponent::kIid, priv::EffectEnable::kIid, priv::EffectOutput::kIid, priv::PlayerComponentB::kIid,
             priv::EffectRequest::kIid, priv::ResolutionControl::kIid, priv::EffectDisplay::kIid,
             priv::PlayerComponentA::kIid, priv::EffectPreset::kIid, priv::EffectControl::kIid,
             priv::DisplayByteControl::kIid},
            {}, GUID_NULL, &effect),
        u"effect");
    // The navigator chain's video decoder answers the caption interface.
    auto decoder = Add(graphtest::MakePrivateFilter(u"captions", {graphtest::Pin(u"In", PINDIR_INPUT)},
                                                    {priv::DecoderSettingsRoot::kIid}, {}, GUID_NULL, &captions),
                       u"captions");
    auto source = Add(graphtest::MakeFilter(u"navigator", {graphtest::Pin(u"Video", PINDIR_OUTPUT)}), u"navigator");
    // The link matters: the caption double stands for the decoder in the navigator's own chain,
    // not for a loose filter that happens to answer the interface.
    ASSERT_EQ(graphtest::Link(gb.Get(), source.Get(), u"Video", decoder.Get()), S_OK);
    captions->fake().On<priv::DecoderSettingsRoot::GetCaptionWord>([this](uint32_t* word) {
      *word = captionWord;
      return S_OK;
    });
  }
  void TearDown() override {
    lumi::SetScreenMetricsForTesting(0, 0, 0);
    RoutinesOnGraph::TearDown();
  }
  // The calls since the last look. The record's address shows as "rec"; an
  // out word (the last argument of a method that hands one out) is left
  // out.
  static std::vector<std::string> Take(graphtest::PrivateFilter* f, size_t& seen, const void* record = nullptr) {
    // The last argument of these methods is the address of a caller's variable, which no expected
    // text could name.
    static const std::set<std::string> handsOut = {
        "PlayerComponentB.10", "DecoderSettingsRoot.9", "EffectRequest.3",      "ResolutionControl.7",
        "ResolutionControl.9", "EffectComponent.6",     "DisplayByteControl.4", "DisplayByteControl.5"};
    std::vector<std::string> v;
    const auto calls = f->fake().Calls();
    // Starts at the first call not yet looked at, so the list holds just what happened since the
    // previous Take with the same counter.
    for (size_t i = seen; i < calls.size(); ++i) {
      std::string s = calls[i].method;
      const auto& args = calls[i].args;
      for (size_t a = 0; a < args.size(); ++a) {
        // The record test comes before the out word test. PlayerComponentB.10 is in the set above,
        // yet type 3 passes the record itself and shows "PlayerComponentB.10 rec", while mode 7
        // passes another address and shows the bare name.
        if (record && args[a] == reinterpret_cast<uintptr_t>(record))
          s += " rec";
        else if (a + 1 < args.size() || !handsOut.count(calls[i].method))
          s += " " + std::to_string(args[a]);
      }
      v.push_back(s);
    }
    // Moves the caller's counter past the calls just reported. Each filter needs a counter of its
    // own, since each keeps its own call list.
    seen = calls.size();
    return v;
  }
};

// The 1280, 1024 and 75 in the expected calls are the screen metrics from SetUp. With caption word
// 0, mode 6 sends a word to the decoder and gives EffectOutput.11 a 0; with caption word 4, mode
// 17 sends none and gives it a 1.
TEST_F(DisplayModes, EachModeMakesItsCallsInOrder) {
  using V = std::vector<std::string>;
  const struct {
    int32_t mode;
    uint32_t captionWord;
    V effectCalls;
    V captionCalls;
  } cases[] = {
      {0, 0, {"EffectComponent.7 0", "EffectComponent.9 0"}, {}},
      {1, 0, {"EffectComponent.5 0"}, {}},
      {2, 0, {"EffectComponent.5 2"}, {}},
      {3, 0, {"EffectComponent.5 4"}, {}},
      {4, 0, {"EffectComponent.10 1280 1024"}, {}},
      {5, 0, {"EffectComponent.9 0"}, {}},
      // Captions not drawn by the chain go through the component.
      {6, 0, {"EffectEnable.3 1", "EffectComponent.7 75", "EffectOutput.11 0"},
       {"DecoderSettingsRoot.9", "DecoderSettingsRoot.10 524289"}},
      {17, 4, {"EffectComponent.7 75", "EffectOutput.11 1"}, {"DecoderSettingsRoot.9"}},
      // No resolution state: the component's enable goes off.
      {7, 0, {"PlayerComponentB.10", "EffectEnable.3 0", "EffectComponent.7 0", "EffectOutput.11 0"}, {}},
  };
  // Declared outside the loop, so each case is compared with its own calls and not with those of
  // the modes before it.
  size_t seenEffect = 0, seenCaptions = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    captionWord = c.captionWord;
    EXPECT_EQ(builder.utility->ApplyDisplayMode(c.mode), S_OK);
    EXPECT_EQ(Take(effect, seenEffect), c.effectCalls);
    EXPECT_EQ(Take(captions, seenCaptions), c.captionCalls);
  }
  // An unknown mode is turned down before the component is touched, as the empty call list shows.
  EXPECT_EQ(builder.utility->ApplyDisplayMode(8), E_NOTIMPL);
  EXPECT_TRUE(Take(effect, seenEffect).empty());
}

// Mode 0 calls method 7 and then method 9. The override makes the second one fail, and that code
// must come out unchanged.
TEST_F(DisplayModes, TheComponentsAnswerComesBackAndNoComponentIsTheLookUpFailure) {
  effect->fake().On<lumi::priv::EffectComponent::SetOption9>([](int32_t) { return E_ACCESSDENIED; });
  EXPECT_EQ(builder.utility->ApplyDisplayMode(0), E_ACCESSDENIED);
  // From here the effect pointer is no longer used. The check asks for some failure, not for one
  // particular code.
  RemoveAllFilters(gb.Get());
  EXPECT_TRUE(FAILED(builder.utility->ApplyDisplayMode(1)));
}

// ---- Display resolution of the effect component (command 145) ----

// The adapter's source resolution for the size taken from the video.
struct SourceInformation final : CNullMediaInfo {
  SourceInformation() : CNullMediaInfo(nullptr) {}
  ULONG x = 0, y = 0;
  // Writes the two source resolution fields and leaves the others alone. Both start at 0, so a
  // test must set them before it asks for a source size.
  HRESULT GetCurrentVideoAttributes(DVD_VideoAttributes* attributes) override {
    attributes->ulSourceResolutionX = x;
    attributes->ulSourceResolutionY = y;
    return S_OK;
  }
};

// Reuses the two doubles and Take from DisplayModes and adds answers for the methods that hand
// values back.
class DisplayResolution : public DisplayModes {
 protected:
  int32_t count = 0;  // the component's operation 6
  SourceInformation information;
  void SetUp() override {
    DisplayModes::SetUp();
    namespace priv = lumi::priv;
    auto& f = effect->fake();
    f.On<priv::EffectComponent::GetCount>([this](int32_t* c) {
      *c = count;
      return S_OK;
    });
    // The comma expression stores the value first and then returns S_OK. 640 here and 480 below
    // differ, so swapped record fields would show in the type 3 case.
    f.On<priv::ResolutionControl::GetValue7>([](uint32_t* v) { return *v = 640, S_OK; });
    f.On<priv::ResolutionControl::GetValue9>([](uint32_t* v) { return *v = 480, S_OK; });
    // Method 4 hands out a whole word, method 5 one byte.
    f.On<priv::DisplayByteControl::Get>([](uint8_t* v) {
      // The value needs more than one byte: if just the low byte were kept, type 19 would give
      // 0x45 instead of 0x12345. The copy writes four bytes, so the caller's variable must have
      // room for them.
      const uint32_t word = 0x12345;
      std::memcpy(v, &word, 4);
      return S_OK;
    });
    // One byte is written. The type 20 case starts with 0xFFFFFFFF and expects 200, so the upper
    // three bytes of the record's word must be cleared as well.
    f.On<priv::DisplayByteControl::Get2>([](uint8_t* v) { return *v = 200, S_OK; });
    engine.information = &information;
  }
  // A renderer whose video window is 720 x 400.
  void AddVideoWindow() {
    ComPtr<IBaseFilter> vmr9 = graphtest::NewSystemFilter(CLSID_VideoMixingRenderer9);
    ASSERT_TRUE(vmr9);
    Add(vmr9, u"vmr9");
    ComPtr<IVideoWindow> window;
    ASSERT_EQ(vmr9->QueryInterface(IID_IVideoWindow, window.OutVoid()), S_OK);
    // The corner is not at 0, so a mix-up of the right and bottom edges (730 and 420) with the
    // width and height would be noticed.
    ASSERT_EQ(window->SetWindowPosition(10, 20, 720, 400), S_OK);
  }
};

TEST_F(DisplayResolution, EachTypeMakesItsCallsOnTheRecord) {
  using V = std::vector<std::string>;
  using R = std::vector<uint32_t>;
  // The record is given before and after the command. Type 1 overwrites its first word, 7, with
  // the size 32; type 3 fills words 1 and 2; type 7 turns the count into 1 when it is above 0 and
  // into 0 otherwise. Type 18 passes on the low byte of 0x1FF, which is 255.
  const struct {
    const char* label;
    int32_t type;
    R record, after;
    int32_t count;
    uint32_t captionWord;
    V effectCalls;
    V captionCalls;
  } cases[] = {
      {"request with the record's size leading", 1, {7, 5, 0, 0}, {32, 5, 0, 0}, 0, 0, {"EffectRequest.3 1 0 0 rec 32"}, {}},
      {"enable with both values and captions through the component", 2, {1, 5, 6, 0}, {1, 5, 6, 0}, 0, 0,
       {"EffectEnable.3 1", "ResolutionControl.6 5", "ResolutionControl.8 6", "ResolutionControl.4 1280 1024 0",
        "ResolutionControl.3 1"},
       {"DecoderSettingsRoot.9", "DecoderSettingsRoot.10 524289"}},
      {"999 leaves a value; the chain draws its captions", 2, {1, 999, 999, 0}, {1, 999, 999, 0}, 0, 4,
       {"ResolutionControl.4 1280 1024 0", "ResolutionControl.3 1"}, {"DecoderSettingsRoot.9"}},
      {"disable with nothing counted", 2, {0, 5, 6, 0}, {0, 5, 6, 0}, 0, 0,
       {"EffectComponent.6", "EffectEnable.3 0", "ResolutionControl.3 0"}, {}},
      {"disable with something counted", 2, {0, 5, 6, 0}, {0, 5, 6, 0}, 2, 0,
       {"EffectComponent.6", "ResolutionControl.3 0"}, {}},
      {"read back and handed on", 3, {9, 0, 0, 9}, {9, 640, 480, 9}, 0, 0,
       {"ResolutionControl.7", "ResolutionControl.9", "PlayerComponentB.10 rec"}, {}},
      {"size of the screen", 4, {8, 0, 0, 0}, {8, 0, 0, 0}, 0, 0, {"ResolutionControl.4 1280 1024 0"}, {}},
      {"value 13", 5, {77, 1, 0, 0}, {77, 1, 0, 0}, 0, 0, {"EffectDisplay.13 77"}, {}},
      {"value 14", 6, {78, 1, 0, 0}, {78, 1, 0, 0}, 0, 0, {"EffectDisplay.14 78"}, {}},
      {"something counted", 7, {9, 0, 0, 0}, {1, 0, 0, 0}, 3, 0, {"EffectComponent.6"}, {}},
      {"nothing counted", 7, {9, 0, 0, 0}, {0, 0, 0, 0}, 0, 0, {"EffectComponent.6"}, {}},
      {"a negative count", 7, {9, 0, 0, 0}, {0, 0, 0, 0}, -2, 0, {"EffectComponent.6"}, {}},
      {"value 15 of the player component", 8, {79, 0, 0, 0}, {79, 0, 0, 0}, 0, 0, {"PlayerComponentA.15 79"}, {}},
      {"four words", 9, {1, 2, 3, 4}, {1, 2, 3, 4}, 0, 0, {"EffectPreset.6 1 2 3 4"}, {}},
      {"two words", 16, {5, 6, 7, 8}, {5, 6, 7, 8}, 0, 0, {"EffectPreset.5 5 6"}, {}},
      {"disc mode", 17, {3, 0, 0, 0}, {3, 0, 0, 0}, 0, 0, {"EffectControl.16 3"}, {}},
      {"the first byte only", 18, {0x1FF, 0, 0, 0}, {0x1FF, 0, 0, 0}, 0, 0, {"DisplayByteControl.3 255"}, {}},
      {"a word read back whole", 19, {9, 9, 0, 0}, {0x12345, 9, 0, 0}, 0, 0, {"DisplayByteControl.4"}, {}},
      {"a byte read back", 20, {0xFFFFFFFF, 9, 0, 0}, {200, 9, 0, 0}, 0, 0, {"DisplayByteControl.5"}, {}},
  };
  size_t seenEffect = 0, seenCaptions = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The doubles read these two members during the call, so they are set before the command runs.
    count = c.count;
    captionWord = c.captionWord;
    // A working copy, because the cases are const and the command writes into the record it is
    // given.
    R record = c.record;
    EXPECT_EQ(builder.utility->ApplyDisplayResolution(c.type, record.data()), S_OK);
    EXPECT_EQ(record, c.after);
    // The record's address is passed so that Take can show it as "rec"; as a number it would
    // change from run to run.
    EXPECT_EQ(Take(effect, seenEffect, record.data()), c.effectCalls);
    EXPECT_EQ(Take(captions, seenCaptions), c.captionCalls);
  }
}

// Type 4: the size from the screen, the video window or the source; a zero
// side or another source is a failure with nothing sized.
TEST_F(DisplayResolution, SizeSourcesAndTheirFailures) {
  // The window is there for the whole table, so the failures below come from the source word or a
  // zero side and not from a missing renderer.
  AddVideoWindow();
  information.x = 1920;
  information.y = 1080;
  size_t seen = 0;
  // Source 9 takes the 720 x 400 window and ignores the 1920 x 1080 of the adapter; source 16 does
  // the opposite. 7 and 17 lie just outside the accepted 8, 9 and 16.
  const struct {
    uint32_t source;
    ULONG x, y;
    HRESULT result;
    std::vector<std::string> calls;
  } cases[] = {
      {9, 1920, 1080, S_OK, {"ResolutionControl.4 720 400 0"}},
      {16, 1920, 1080, S_OK, {"ResolutionControl.4 1920 1080 0"}},
      {16, 1920, 0, E_FAIL, {}},
      {16, 0, 1080, E_FAIL, {}},
      {7, 1920, 1080, E_FAIL, {}},
      {17, 1920, 1080, E_FAIL, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    information.x = c.x;
    information.y = c.y;
    uint32_t record[4] = {c.source, 0, 0, 0};
    EXPECT_EQ(builder.utility->ApplyDisplayResolution(4, record), c.result);
    EXPECT_EQ(Take(effect, seen), c.calls);
  }
  // No adapter, no renderer window: no size to give.
  engine.information = nullptr;
  RemoveAllFilters(gb.Get());
  // The old double left with the other filters, so effect is pointed at a new one that has what
  // type 4 needs. What is missing now is the source of the size.
  Add(graphtest::MakePrivateFilter(u"effect", {}, {lumi::priv::EffectComponent::kIid, lumi::priv::ResolutionControl::kIid},
                                   {}, GUID_NULL, &effect),
      u"effect");
  // The new double has its own, still empty call list, so the counter starts again.
  seen = 0;
  // Source 9 lacks its window and source 16 its adapter.
  for (uint32_t source : {9u, 16u}) {
    uint32_t record[4] = {source, 0, 0, 0};
    EXPECT_EQ(builder.utility->ApplyDisplayResolution(4, record), E_FAIL) << source;
  }
  EXPECT_TRUE(Take(effect, seen).empty());
}

// With the setting at 1, enabling sizes by the 720 x 400 window, where the type 2 cases above used
// the 1280 x 1024 screen.
TEST_F(DisplayResolution, TheResolutionSettingSizesByTheVideoWindow) {
  settings.Set("DX_Nuvaro_Resolution", 1);
  // 999 in both places means no value is set, which keeps the call list short.
  uint32_t record[3] = {1, 999, 999};
  // No renderer window yet: its look-up failure, nothing sized.
  size_t seen = 0;
  EXPECT_EQ(builder.utility->ApplyDisplayResolution(2, record), E_NOINTERFACE);
  // rfind with position 0 tests whether the text begins with the name. Calls made before the
  // failure are allowed; a size call is not.
  for (const std::string& call : Take(effect, seen)) EXPECT_EQ(call.rfind("ResolutionControl.4", 0), std::string::npos);
  AddVideoWindow();
  EXPECT_EQ(builder.utility->ApplyDisplayResolution(2, record), S_OK);
  const auto calls = Take(effect, seen);
  // Guards the index below: with fewer than two calls, size() - 2 would wrap round.
  ASSERT_GE(calls.size(), 2u);
  // The size is given before the control is switched on, so these must be the last two calls, in
  // this order.
  EXPECT_EQ(calls[calls.size() - 2], "ResolutionControl.4 720 400 0");
  EXPECT_EQ(calls.back(), "ResolutionControl.3 1");
}

TEST_F(DisplayResolution, AnswersFailuresAndBadInput) {
  namespace priv = lumi::priv;
  uint32_t record[4] = {0, 0, 0, 0};
  // The callee's answer comes back.
  effect->fake().On<priv::EffectDisplay::SetDisplayValue>([](uint32_t) { return E_ACCESSDENIED; });
  EXPECT_EQ(builder.utility->ApplyDisplayResolution(5, record), E_ACCESSDENIED);
  effect->fake().On<priv::PlayerComponentB::Exchange>([](void*) { return E_ABORT; });
  EXPECT_EQ(builder.utility->ApplyDisplayResolution(3, record), E_ABORT);
  // Unlike types 5 and 3 above, type 7 does not pass the callee's code on: E_UNEXPECTED inside
  // comes out as E_FAIL.
  effect->fake().On<priv::EffectComponent::GetCount>([](int32_t*) { return E_UNEXPECTED; });
  // A mark that is neither 0 nor 1, the two results type 7 can store, so an untouched record can
  // be recognised afterwards.
  record[0] = 9;
  EXPECT_EQ(builder.utility->ApplyDisplayResolution(7, record), E_FAIL);
  EXPECT_EQ(record[0], 9u);
  // Unknown types and a null record call nothing.
  size_t seen = effect->fake().Calls().size();
  // 10 and 15 are the ends of the gap between types 9 and 16; 0 and 21 are just outside the range.
  for (int32_t type : {0, 10, 15, 21, -1}) EXPECT_EQ(builder.utility->ApplyDisplayResolution(type, record), E_NOTIMPL) << type;
  for (int32_t type : {1, 2, 3, 4, 5, 6, 7, 8, 9, 16, 17, 18, 19, 20})
    EXPECT_EQ(builder.utility->ApplyDisplayResolution(type, nullptr), E_POINTER) << type;
  EXPECT_TRUE(Take(effect, seen).empty());
}

// A component without its further interfaces gives each type the query's
// failure; without the component every type gives the look-up's.
TEST_F(DisplayResolution, MissingPartsAreTheirQueryFailures) {
  RemoveAllFilters(gb.Get());
  graphtest::PrivateFilter* bare = nullptr;
  Add(graphtest::MakePrivateFilter(u"effect", {}, {lumi::priv::EffectComponent::kIid}, {}, GUID_NULL, &bare), u"effect");
  uint32_t record[4] = {1, 2, 3, 4};
  // Type 7 is left out of this list because it needs no further interface; it is checked on its
  // own below.
  for (int32_t type : {1, 2, 3, 4, 5, 6, 8, 9, 16, 17, 18, 19, 20})
    EXPECT_EQ(builder.utility->ApplyDisplayResolution(type, record), E_NOINTERFACE) << type;
  EXPECT_EQ(builder.utility->ApplyDisplayResolution(7, record), S_OK);  // the component's own operation
  EXPECT_EQ(record[1], 2u);
  RemoveAllFilters(gb.Get());
  for (int32_t type : {1, 7, 20}) EXPECT_TRUE(FAILED(builder.utility->ApplyDisplayResolution(type, record))) << type;
  // The 0 in front was written by type 7 on the bare component. The later failures, type 7 among
  // them, must leave the record as it was.
  EXPECT_EQ((std::vector<uint32_t>(record, record + 4)), (std::vector<uint32_t>{0, 2, 3, 4}));
}

}  // namespace
