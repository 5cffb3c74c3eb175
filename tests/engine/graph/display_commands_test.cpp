// Where the mixer places the picture (command 133): letterbox bars from the
// disc's aspect ratio on this screen, else an eighth of the height each.
#include <gtest/gtest.h>

#include "display/display.h"
#include "media/dvd_interfaces.h"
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

}  // namespace
