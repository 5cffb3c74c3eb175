// Brightness, contrast and saturation on the video renderer itself, for
// decoders without colour controls: the mixing renderer 9's procamp
// (stream 1 of the facet's kinds) and the enhanced renderer's video
// processor. Facet values are signed, 0 at the renderer's default, with a
// scale per renderer and property.
#pragma once

#include <cstdint>

#include "media/media.h"

class CMMAPI;

namespace control {

enum class ColorRenderer { kVmr9, kEvr };
enum class ColorProperty { kBrightness, kContrast, kSaturation };

struct ProcAmpRange {
  double minimum = 0;
  double maximum = 0;
  double defaultValue = 0;
};

int32_t ColorScale(ColorRenderer renderer, ColorProperty property);
// The vendor's adjustment of a reported range (display vendor id).
ProcAmpRange AdjustColorRange(ProcAmpRange range, ColorRenderer renderer, ColorProperty property, uint32_t vendor,
                              bool writing);
int32_t RendererToFacet(double value, const ProcAmpRange& range, int32_t scale);
double FacetToRenderer(int32_t value, const ProcAmpRange& range, int32_t scale);
// 16.16 fixed point: high 16 bits the (signed) integer part.
double FixedToDouble(LONG value);
LONG DoubleToFixed(double value);
// Renderer procamp bits (1 brightness, 2 contrast, 8 saturation) to the
// facet's capability bits (1, 8, 0x10).
uint32_t ColorCapsFromProcAmp(uint32_t procAmpFlags);

// Which renderer path the graph offers; false for neither.
bool FindColorRenderer(CMMAPI* engine, ColorRenderer* renderer);
HRESULT GetRendererColorCaps(CMMAPI* engine, ColorRenderer renderer, uint32_t* flags);
HRESULT GetRendererColors(CMMAPI* engine, ColorRenderer renderer, int32_t* brightness, int32_t* contrast,
                          int32_t* saturation);
HRESULT SetRendererColors(CMMAPI* engine, ColorRenderer renderer, int32_t brightness, int32_t contrast,
                          int32_t saturation);

// The renderer input stream of a stream kind (1 main video, 2 captions, 3
// secondary video).
HRESULT RendererStreamIndex(CMMAPI* engine, int32_t kind, DWORD* stream);

}  // namespace control
