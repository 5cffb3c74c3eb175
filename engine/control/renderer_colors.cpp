/*
 * Translates brightness, contrast and saturation between integers centred on zero and the ranges
 * that a VMR9 mixer or an EVR video processor reports, and reads or writes them on the current
 * graph. FindColorRenderer tells which renderer is present, and its answer selects the branch in
 * the caps, get and set calls. A value passes through one chain: the renderer's range, the vendor
 * correction in AdjustColorRange, then RendererToFacet or FacetToRenderer with the scale from
 * ColorScale. No interface or range is kept between calls, so each call looks them up again.
 */
#include "control/renderer_colors.h"

#include <cmath>

#include "com/com_runtime.h"
#include "control/facet_plumbing.h"
#include "core/cmmapi.h"
#include "core/display_probes.h"
#include "core/engine_helpers.h"
#include "graph/graph_builder.h"
#include "graph/graph_enumerators.h"

using lumi::ComPtr;

namespace control {
namespace {

constexpr uint32_t kIntel = 0x8086;
constexpr uint32_t kAti = 0x1002;
// The sum of the ProcAmpBit values, 1 + 2 + 8. Bit 4, hue in both APIs, is left out so that a
// write does not touch hue.
constexpr DWORD kColorMask = 11;  // brightness, contrast and saturation

// The order must match the outs and ins arrays of the get and set calls, which share its index;
// reordering would swap the colors.
const ColorProperty kProperties[] = {ColorProperty::kBrightness, ColorProperty::kContrast, ColorProperty::kSaturation};

DWORD ProcAmpBit(ColorProperty property) {
  switch (property) {
    case ColorProperty::kBrightness: return 1;
    case ColorProperty::kContrast: return 2;
    default: return 8;
  }
}

// Lowers the maximum until both sides of the default are equally wide, and never raises it:
// minimum 0, default 1, maximum 10 becomes maximum 2.
void Symmetric(ProcAmpRange& range) {
  if (range.maximum - range.defaultValue > range.defaultValue - range.minimum)
    range.maximum = range.defaultValue + (range.defaultValue - range.minimum);
}

HRESULT Vmr9Range(IVMRMixerControl9* mixer, DWORD stream, ColorProperty property, ProcAmpRange* out) {
  VMR9ProcAmpControlRange r{};
  r.dwSize = sizeof r;
  r.dwProperty = ProcAmpBit(property);
  const HRESULT hr = mixer->GetProcAmpControlRange(stream, &r);
  if (FAILED(hr)) return hr;
  *out = {r.MinValue, r.MaxValue, r.DefaultValue};
  return S_OK;
}

HRESULT EvrRange(IMFVideoProcessor* processor, ColorProperty property, ProcAmpRange* out) {
  DXVA2_ValueRange r{};
  const HRESULT hr = processor->GetProcAmpRange(ProcAmpBit(property), &r);
  if (FAILED(hr)) return hr;
  *out = {FixedToDouble(r.MinValue), FixedToDouble(r.MaxValue), FixedToDouble(r.DefaultValue)};
  return S_OK;
}

// The mode list is allocated by the callee and has to be freed with CoTaskMemFree, also when the
// caps query fails. The caps are those of the first mode; an empty list gives E_FAIL and leaves
// *caps alone.
HRESULT EvrCaps(IMFVideoProcessor* processor, UINT* caps) {
  UINT count = 0;
  GUID* modes = nullptr;
  HRESULT hr = processor->GetAvailableVideoProcessorModes(&count, &modes);
  if (FAILED(hr)) return hr;
  DXVA2_VideoProcessorCaps c{};
  hr = count && modes ? processor->GetVideoProcessorCaps(&modes[0], &c) : E_FAIL;
  CoTaskMemFree(modes);
  if (SUCCEEDED(hr)) *caps = c.ProcAmpControlCaps;
  return hr;
}

// Returns a reference so that one selector serves both reading and writing.
LONG& Field(DXVA2_ProcAmpValues& values, ColorProperty property) {
  switch (property) {
    case ColorProperty::kBrightness: return values.Brightness;
    case ColorProperty::kContrast: return values.Contrast;
    default: return values.Saturation;
  }
}

float& Field(VMR9ProcAmpControl& control, ColorProperty property) {
  switch (property) {
    case ColorProperty::kBrightness: return control.Brightness;
    case ColorProperty::kContrast: return control.Contrast;
    default: return control.Saturation;
  }
}

}  // namespace

// The integer that stands for the renderer's maximum; its negative stands for the minimum. VMR9
// brightness thus runs from -512 to 512.
int32_t ColorScale(ColorRenderer renderer, ColorProperty property) {
  if (renderer == ColorRenderer::kVmr9) return property == ColorProperty::kBrightness ? 512 : 256;
  return property == ColorProperty::kBrightness ? 1024 : 128;
}

// Changes only the maximum, so the default still maps to 0. The writing flag has no effect for
// kVmr9.
ProcAmpRange AdjustColorRange(ProcAmpRange range, ColorRenderer renderer, ColorProperty property, uint32_t vendor,
                              bool writing) {
  if (renderer == ColorRenderer::kVmr9) {
    if (vendor == kIntel) {
      // A capped maximum at or below the default would turn brightening
      // into darkening: only a cap above the default applies.
      double cap = range.maximum;
      // A maximum of 100 with default 0 becomes 65, while 99 stays, because the cap replaces only
      // maxima that reach the threshold.
      if (property == ColorProperty::kBrightness && range.maximum >= 100) cap = 65;
      if (property == ColorProperty::kContrast && range.maximum >= 10) cap = 1.857;
      if (property == ColorProperty::kSaturation && range.maximum >= 10) cap = 3.93;
      if (cap > range.defaultValue) range.maximum = cap;
    } else if (vendor == kAti && property != ColorProperty::kBrightness) {
      Symmetric(range);
    }
  } else if (writing && (vendor == kIntel || vendor == kAti)) {
    Symmetric(range);
  }
  return range;
}

// Each side of the default has its own slope. With minimum 0, default 1, maximum 3 and scale 256,
// 2 gives 128 and 0.5 gives -128. Nothing is clamped, so a value above a capped maximum gives more
// than scale.
int32_t RendererToFacet(double v, const ProcAmpRange& r, int32_t scale) {
  if (r.maximum == r.minimum) return 0;
  double a;
  // The inner tests avoid a division by zero in one-sided ranges. If the default equals the
  // maximum, a value at the default reports full scale, not 0.
  if (v >= r.defaultValue)
    a = r.maximum == r.defaultValue ? scale : (v - r.defaultValue) * scale / (r.maximum - r.defaultValue);
  else
    a = r.defaultValue == r.minimum ? -scale : (v - r.minimum) * scale / (r.defaultValue - r.minimum) - scale;
  return static_cast<int32_t>(a);
}

double FacetToRenderer(int32_t a, const ProcAmpRange& r, int32_t scale) {
  if (r.maximum == r.minimum) return 0;
  // Multiplying before dividing keeps this in floating point; a / scale on its own would be an
  // integer division, 0 for any a below scale.
  if (a >= 0) return r.defaultValue + (r.maximum - r.defaultValue) * a / scale;
  return r.minimum + (r.defaultValue - r.minimum) * (static_cast<double>(a) + scale) / scale;
}

// The low 16 bits are an unsigned fraction, the high half a signed whole part. For -1.5 the raw
// value is -98304: the shift gives -2 and the fraction adds 0.5.
double FixedToDouble(LONG value) {
  return static_cast<double>(value & 0xFFFF) / 65536.0 + static_cast<double>(value >> 16);
}

LONG DoubleToFixed(double value) { return static_cast<LONG>(value * 65536.0); }

// The bits are renumbered, not copied: 11 becomes 0x19, and the hue bit 4 is dropped.
uint32_t ColorCapsFromProcAmp(uint32_t procAmp) {
  uint32_t flags = 0;
  if (procAmp & 1) flags |= 1;
  if (procAmp & 2) flags |= 8;
  if (procAmp & 8) flags |= 0x10;
  return flags;
}

HRESULT RendererStreamIndex(CMMAPI* engine, int32_t kind, DWORD* stream) {
  if (!stream) return E_POINTER;
  if (kind == 1) {  // the main video is always the first input
    *stream = 0;
    return S_OK;
  }
  auto op = EngineCreatorTable().builderOps.getRendererStreamIndex;
  TQVGraphBuilder* builder = BuilderOf(engine);
  if (!op || !builder) return E_NOTIMPL;
  int32_t index = -1;
  const HRESULT hr = op(builder, kind, &index);
  if (FAILED(hr)) return PassHResult(hr);
  *stream = static_cast<DWORD>(index);
  return S_OK;
}

// VMR9 is tested first and wins if both renderers are in the graph. On false, *renderer is left
// unset.
bool FindColorRenderer(CMMAPI* engine, ColorRenderer* renderer) {
  TQVGraphBuilder* builder = BuilderOf(engine);
  if (!builder) return false;
  if (builder->HasFilterWithClsid(CLSID_VideoMixingRenderer9) == S_OK) {
    *renderer = ColorRenderer::kVmr9;
    return true;
  }
  if (builder->HasFilterWithClsid(CLSID_EnhancedVideoRenderer) == S_OK) {
    *renderer = ColorRenderer::kEvr;
    return true;
  }
  return false;
}

HRESULT GetRendererColorCaps(CMMAPI* engine, ColorRenderer renderer, uint32_t* flags) {
  if (!flags) return E_POINTER;
  if (renderer == ColorRenderer::kVmr9) {
    DWORD stream = 0;
    HRESULT hr = RendererStreamIndex(engine, 1, &stream);
    if (FAILED(hr)) return hr;
    ComPtr<IVMRMixerControl9> mixer;
    hr = FindInFilters(engine, mixer);
    if (FAILED(hr)) return PassHResult(hr);
    VMR9ProcAmpControl control{};
    // The record holds two DWORDs and four floats, 24 bytes; the size has to be set before the
    // call.
    control.dwSize = 24;
    hr = mixer->GetProcAmpControl(stream, &control);
    if (FAILED(hr)) return PassHResult(hr);
    *flags = ColorCapsFromProcAmp(control.dwFlags);
    return S_OK;
  }
  ComPtr<IMFVideoProcessor> processor;
  HRESULT hr = QueryGraph(engine, processor);
  if (FAILED(hr)) return PassHResult(hr);
  UINT caps = 0;
  hr = EvrCaps(processor.Get(), &caps);
  if (FAILED(hr)) return PassHResult(hr);
  *flags = ColorCapsFromProcAmp(caps);
  return S_OK;
}

HRESULT GetRendererColors(CMMAPI* engine, ColorRenderer renderer, int32_t* brightness, int32_t* contrast,
                          int32_t* saturation) {
  int32_t* outs[] = {brightness, contrast, saturation};
  for (int32_t* out : outs)
    if (!out) return E_POINTER;
  const uint32_t vendor = GetDisplayVendorId();
  if (renderer == ColorRenderer::kVmr9) {
    DWORD stream = 0;
    HRESULT hr = RendererStreamIndex(engine, 1, &stream);
    if (FAILED(hr)) return hr;
    ComPtr<IVMRMixerControl9> mixer;
    hr = FindInFilters(engine, mixer);
    if (FAILED(hr)) return PassHResult(hr);
    VMR9ProcAmpControl control{};
    control.dwSize = 24;
    hr = mixer->GetProcAmpControl(stream, &control);
    if (FAILED(hr)) return PassHResult(hr);
    for (int i = 0; i < 3; ++i) {
      const ColorProperty p = kProperties[i];
      // An unsupported property leaves its output untouched, so callers should initialise all
      // three.
      if (!(control.dwFlags & ProcAmpBit(p))) continue;
      ProcAmpRange range;
      hr = Vmr9Range(mixer.Get(), stream, p, &range);
      if (FAILED(hr)) return PassHResult(hr);
      // On Intel, a brightness range of -100 to 100 with default 0 is capped at 65, so a current
      // 32.5 reads as 256.
      range = AdjustColorRange(range, renderer, p, vendor, false);
      *outs[i] = RendererToFacet(Field(control, p), range, ColorScale(renderer, p));
    }
    return S_OK;
  }
  ComPtr<IMFVideoProcessor> processor;
  HRESULT hr = QueryGraph(engine, processor);
  if (FAILED(hr)) return PassHResult(hr);
  UINT caps = 0;
  hr = EvrCaps(processor.Get(), &caps);
  if (FAILED(hr)) return PassHResult(hr);
  for (int i = 0; i < 3; ++i) {
    const ColorProperty p = kProperties[i];
    if (!(caps & ProcAmpBit(p))) continue;
    DXVA2_ProcAmpValues values{};
    ProcAmpRange range;
    hr = processor->GetProcAmpValues(ProcAmpBit(p), &values);
    if (SUCCEEDED(hr)) hr = EvrRange(processor.Get(), p, &range);
    if (FAILED(hr)) return PassHResult(hr);
    range = AdjustColorRange(range, renderer, p, vendor, false);
    *outs[i] = RendererToFacet(FixedToDouble(Field(values, p)), range, ColorScale(renderer, p));
  }
  return S_OK;
}

// All three ranges are read before anything is written, so a failed range query leaves the
// renderer unchanged.
HRESULT SetRendererColors(CMMAPI* engine, ColorRenderer renderer, int32_t brightness, int32_t contrast,
                          int32_t saturation) {
  const int32_t ins[] = {brightness, contrast, saturation};
  const uint32_t vendor = GetDisplayVendorId();
  if (renderer == ColorRenderer::kVmr9) {
    DWORD stream = 0;
    HRESULT hr = RendererStreamIndex(engine, 1, &stream);
    if (FAILED(hr)) return hr;
    ComPtr<IVMRMixerControl9> mixer;
    hr = FindInFilters(engine, mixer);
    if (FAILED(hr)) return PassHResult(hr);
    VMR9ProcAmpControl control{};
    control.dwSize = 24;
    control.dwFlags = kColorMask;
    for (int i = 0; i < 3; ++i) {
      ProcAmpRange range;
      hr = Vmr9Range(mixer.Get(), stream, kProperties[i], &range);
      if (FAILED(hr)) return PassHResult(hr);
      range = AdjustColorRange(range, renderer, kProperties[i], vendor, true);
      Field(control, kProperties[i]) =
          static_cast<float>(FacetToRenderer(ins[i], range, ColorScale(renderer, kProperties[i])));
    }
    // Every mixing renderer of the graph gets the record.
    hr = E_NOINTERFACE;
    // If the walk meets no mixer, the E_NOINTERFACE set above is the result.
    TQVGraphBuilder* builder = BuilderOf(engine);
    for (CFilterEnumerator e(builder ? builder->graphBuilder : nullptr); !e.end; e.Next()) {
      ComPtr<IVMRMixerControl9> each;
      if (FAILED(e.current->QueryInterface(IID_IVMRMixerControl9, each.OutVoid())) || !each) continue;
      // A failure ends the walk, with the mixers before it already changed.
      hr = each->SetProcAmpControl(stream, &control);
      if (FAILED(hr)) return PassHResult(hr);
    }
    return hr;
  }
  ComPtr<IMFVideoProcessor> processor;
  HRESULT hr = QueryGraph(engine, processor);
  if (FAILED(hr)) return PassHResult(hr);
  DXVA2_ProcAmpValues values{};
  for (int i = 0; i < 3; ++i) {
    ProcAmpRange range;
    hr = EvrRange(processor.Get(), kProperties[i], &range);
    if (FAILED(hr)) return PassHResult(hr);
    range = AdjustColorRange(range, renderer, kProperties[i], vendor, true);
    // With range -100 to 100 and default 0, brightness 512 of 1024 gives 50, stored as 3276800.
    Field(values, kProperties[i]) = DoubleToFixed(FacetToRenderer(ins[i], range, ColorScale(renderer, kProperties[i])));
  }
  // The mask limits the write to the three filled fields; the zero in Hue is not applied.
  return processor->SetProcAmpValues(kColorMask, &values);
}

}  // namespace control
