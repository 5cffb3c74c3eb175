// Colour values between the facet's scale and the renderers' ranges.
#include <gtest/gtest.h>

#include "control/renderer_colors.h"
#include "control/zoom_rect.h"

namespace {

using namespace control;

// Checks the arithmetic that turns the facet's integer colour values into renderer values and
// back, and the clamping of zoom rectangles. For colours, ColorScale gives the facet's full swing,
// AdjustColorRange alters the reported range by vendor, and both conversions then work on the
// altered range, so the adjustment has to come first. The cases are plain values: no graph or
// renderer takes part.
TEST(RendererColors, ConversionsFollowTheRangeAndVendor) {
  struct Case {
    const char* name;
    ColorRenderer renderer;
    ColorProperty property;
    uint32_t vendor;
    ProcAmpRange range;
    int32_t facet;
    double renderer_value;
  };
  const auto B = ColorProperty::kBrightness;
  const auto S = ColorProperty::kSaturation;
  const Case cases[] = {
      {"VMR-9 brightness above the default", ColorRenderer::kVmr9, B, 0, {0, 255, 128}, 256, 191.5},
      {"VMR-9 brightness below the default", ColorRenderer::kVmr9, B, 0, {0, 255, 128}, -256, 64},
      {"Intel caps a wide range at 65", ColorRenderer::kVmr9, B, 0x8086, {-100, 100, 0}, 512, 65},
      {"ATI saturation made symmetric", ColorRenderer::kVmr9, S, 0x1002, {0, 5, 1}, 128, 1.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int32_t scale = ColorScale(c.renderer, c.property);
    const ProcAmpRange range = AdjustColorRange(c.range, c.renderer, c.property, c.vendor, true);
    // Above the default the value scales by maximum minus default, below it by default minus
    // minimum: 128 + 127 * 256 / 512 = 191.5, but 128 - 128 * 256 / 512 = 64.
    EXPECT_DOUBLE_EQ(FacetToRenderer(c.facet, range, scale), c.renderer_value);
    EXPECT_EQ(RendererToFacet(c.renderer_value, range, scale), c.facet);
  }
}

TEST(RendererColors, EdgesOfTheRange) {
  const ProcAmpRange range{0, 255, 128};
  EXPECT_EQ(RendererToFacet(0, range, 512), -512);
  EXPECT_EQ(RendererToFacet(255, range, 512), 512);
  EXPECT_EQ(RendererToFacet(10, ProcAmpRange{5, 5, 5}, 512), 0);  // no range: 0 both ways
  EXPECT_EQ(FacetToRenderer(100, ProcAmpRange{5, 5, 5}, 512), 0);
  // An Intel cap at or below the default would darken: the range stays.
  const ProcAmpRange kept = AdjustColorRange(range, ColorRenderer::kVmr9, ColorProperty::kBrightness, 0x8086, false);
  EXPECT_DOUBLE_EQ(FacetToRenderer(512, kept, 512), 255);
  // The enhanced renderer adjusts ranges only when writing.
  const ProcAmpRange read = AdjustColorRange({0, 5, 1}, ColorRenderer::kEvr, ColorProperty::kContrast, 0x1002, false);
  EXPECT_DOUBLE_EQ(read.maximum, 5);
  const ProcAmpRange written = AdjustColorRange({0, 5, 1}, ColorRenderer::kEvr, ColorProperty::kContrast, 0x1002, true);
  // The default 1 lies 1 above the minimum, so the maximum comes down from 5 to 1 + 1 = 2.
  EXPECT_DOUBLE_EQ(written.maximum, 2);
}

TEST(RendererColors, FixedPointAndCaps) {
  EXPECT_DOUBLE_EQ(FixedToDouble(0x00018000), 1.5);
  EXPECT_EQ(DoubleToFixed(1.5), 0x00018000);
  EXPECT_DOUBLE_EQ(FixedToDouble(static_cast<LONG>(0xFFFE8000u)), -1.5);
  // 11 is brightness 1, contrast 2 and saturation 8 in the DXVA2 flags; hue, flag 4, maps to no
  // capability.
  EXPECT_EQ(ColorCapsFromProcAmp(11), 0x19u);
  EXPECT_EQ(ColorCapsFromProcAmp(4), 0u);
}

TEST(ZoomRect, ClampsIntoThePicture) {
  struct Case {
    RECT in, out;
    float left, top, right, bottom;
  };
  // These RECTs hold x, y, width and height, not corners: (7920 + 15840) / 31680 gives the right
  // edge 0.75. An origin too far right moves left and keeps the size: 31680 - 15840 = 15840.
  const Case cases[] = {
      {{-10, -10, 40000, 30000}, {0, 0, 31680, 28800}, 0, 0, 1, 1},
      {{7920, 7200, 15840, 14400}, {7920, 7200, 15840, 14400}, 0.25f, 0.25f, 0.75f, 0.75f},
      {{20000, 0, 15840, 28800}, {15840, 0, 15840, 28800}, 0.5f, 0, 1, 1},
  };
  for (const Case& c : cases) {
    const RECT r = ClampZoomRect(c.in);
    EXPECT_TRUE(SameRect(r, c.out));
    const MFVideoNormalizedRect n = NormalizeZoomRect(r);
    EXPECT_FLOAT_EQ(n.left, c.left);
    EXPECT_FLOAT_EQ(n.top, c.top);
    EXPECT_FLOAT_EQ(n.right, c.right);
    EXPECT_FLOAT_EQ(n.bottom, c.bottom);
  }
}

}  // namespace
