// Where the mixer places the picture (command 133): letterbox bars from the
// disc's aspect ratio on this screen, else an eighth of the height each.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/display.h"
#include "media/dvd_interfaces.h"
#include "private_filter.h"
#include "quiet_parts.h"
#include "routine_fixture.h"

namespace {

using lumi::ComPtr;

// A navigation facet whose property 4 is the disc's video attributes.
struct AspectNavigation final : lumi::test::QuietNavigation {
  HRESULT answer = S_OK;
  ULONG aspectX = 16, aspectY = 9;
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
  void SetUp() override {
    BuilderOnGraph::SetUp();
    engine.navigationFacet = &navigation;
    lumi::SetScreenMetricsForTesting(1280, 1024, 60);
  }
  void TearDown() override {
    lumi::SetScreenMetricsForTesting(0, 0, 0);
    mixer.Reset();
    BuilderOnGraph::TearDown();
  }
  void AddVmr9() {
    ComPtr<IBaseFilter> vmr9;
    ASSERT_EQ(CoCreateInstance(CLSID_VideoMixingRenderer9, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, vmr9.OutVoid()),
              S_OK);
    Add(vmr9, u"vmr9");
    ComPtr<IVMRFilterConfig9> config;
    ASSERT_EQ(vmr9->QueryInterface(IID_IVMRFilterConfig9, config.OutVoid()), S_OK);
    ASSERT_EQ(config->SetNumberOfStreams(1), S_OK);
    ASSERT_EQ(vmr9->QueryInterface(IID_IVMRMixerControl9, mixer.OutVoid()), S_OK);
  }
  VMR9NormalizedRect Rect() {
    VMR9NormalizedRect r{-1, -1, -1, -1};
    EXPECT_EQ(mixer->GetOutputRect(0, &r), S_OK);
    return r;
  }
};

TEST_F(MixerOutputRect, BarsFollowTheDiscAspectOnThisScreen) {
  AddVmr9();
  ASSERT_EQ(builder.utility->SetMixerOutputRect(1), S_OK);
  // (1 - 1280 x 9 / (1024 x 16)) x 0.5
  VMR9NormalizedRect r = Rect();
  EXPECT_FLOAT_EQ(r.left, 0.0f);
  EXPECT_FLOAT_EQ(r.top, 0.1484375f);
  EXPECT_FLOAT_EQ(r.right, 1.0f);
  EXPECT_FLOAT_EQ(r.bottom, 0.8515625f);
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
  for (const Case& c : cases) {
    navigation.answer = c.answer;
    navigation.aspectX = c.x;
    navigation.aspectY = c.y;
    ASSERT_EQ(builder.utility->SetMixerOutputRect(1), S_OK);
    const VMR9NormalizedRect r = Rect();
    EXPECT_FLOAT_EQ(r.top, 0.125f) << c.x << ":" << c.y;
    EXPECT_FLOAT_EQ(r.bottom, 0.875f) << c.x << ":" << c.y;
  }
  engine.navigationFacet = nullptr;
  ASSERT_EQ(builder.utility->SetMixerOutputRect(1), S_OK);
  EXPECT_FLOAT_EQ(Rect().top, 0.125f);
}

TEST_F(MixerOutputRect, NoMixerIsAFailure) {
  EXPECT_EQ(builder.utility->SetMixerOutputRect(1), E_FAIL);
  EXPECT_EQ(builder.utility->SetMixerOutputRect(0), E_FAIL);
}

// ---- Display modes of the effect component ----

class DisplayModes : public graphtest::BuilderOnGraph {
 protected:
  graphtest::PrivateFilter* effect = nullptr;
  graphtest::PrivateFilter* captions = nullptr;
  uint32_t captionWord = 0;
  void SetUp() override {
    BuilderOnGraph::SetUp();
    lumi::SetScreenMetricsForTesting(1280, 1024, 75);
    namespace priv = lumi::priv;
    Add(graphtest::MakePrivateFilter(u"effect", {},
                                     {priv::EffectComponent::kIid, priv::EffectEnable::kIid, priv::EffectOutput::kIid,
                                      priv::PlayerComponentB::kIid},
                                     {}, GUID_NULL, &effect),
        u"effect");
    // The navigator chain's video decoder answers the caption interface.
    auto decoder = Add(graphtest::MakePrivateFilter(u"captions", {graphtest::Pin(u"In", PINDIR_INPUT)},
                                                    {priv::DecoderSettingsRoot::kIid}, {}, GUID_NULL, &captions),
                       u"captions");
    auto source = Add(graphtest::MakeFilter(u"navigator", {graphtest::Pin(u"Video", PINDIR_OUTPUT)}), u"navigator");
    ASSERT_EQ(graphtest::Link(gb.Get(), source.Get(), u"Video", decoder.Get()), S_OK);
    captions->fake().On<priv::DecoderSettingsRoot::GetCaptionWord>([this](uint32_t* word) {
      *word = captionWord;
      return S_OK;
    });
  }
  void TearDown() override {
    lumi::SetScreenMetricsForTesting(0, 0, 0);
    BuilderOnGraph::TearDown();
  }
  // The calls since the last look, out words left out.
  static std::vector<std::string> Take(graphtest::PrivateFilter* f, size_t& seen) {
    std::vector<std::string> v;
    const auto calls = f->fake().Calls();
    for (size_t i = seen; i < calls.size(); ++i) {
      std::string s = calls[i].method;
      const bool out = s == "PlayerComponentB.10" || s == "DecoderSettingsRoot.9";
      if (!out)
        for (uint64_t a : calls[i].args) s += " " + std::to_string(a);
      v.push_back(s);
    }
    seen = calls.size();
    return v;
  }
};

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
  size_t seenEffect = 0, seenCaptions = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    captionWord = c.captionWord;
    EXPECT_EQ(builder.utility->ApplyDisplayMode(c.mode), S_OK);
    EXPECT_EQ(Take(effect, seenEffect), c.effectCalls);
    EXPECT_EQ(Take(captions, seenCaptions), c.captionCalls);
  }
  EXPECT_EQ(builder.utility->ApplyDisplayMode(8), E_NOTIMPL);
  EXPECT_TRUE(Take(effect, seenEffect).empty());
}

TEST_F(DisplayModes, TheComponentsAnswerComesBackAndNoComponentIsTheLookUpFailure) {
  effect->fake().On<lumi::priv::EffectComponent::SetOption9>([](int32_t) { return E_ACCESSDENIED; });
  EXPECT_EQ(builder.utility->ApplyDisplayMode(0), E_ACCESSDENIED);
  RemoveAllFilters(gb.Get());
  EXPECT_TRUE(FAILED(builder.utility->ApplyDisplayMode(1)));
}

}  // namespace
