// IEffectEngine: the photo transition engine ("QVEffect.dll") as far as the
// transition effect module calls it. The engine is an outside component;
// this header is all a double needs to build.
#pragma once

#include <cstdint>

#include "com/unknown.h"

// {971FB276-A20A-4FC3-B733-82467080140B}
LUMI_DEFINE_GUID(CLSID_EffectEngine, 0x971FB276, 0xA20A, 0x4FC3, 0xB7, 0x33, 0x82, 0x46, 0x70, 0x80, 0x14, 0x0B);
// {6E6E3019-3294-4309-8D1A-8D3ECE99CA0F}
LUMI_DEFINE_GUID(IID_IEffectEngine, 0x6E6E3019, 0x3294, 0x4309, 0x8D, 0x1A, 0x8D, 0x3E, 0xCE, 0x99, 0xCA, 0x0F);

// Slots 0 to 2 are IUnknown's; the module calls 3, 5 and 6.
struct IEffectEngine : IUnknown {
  // Slot 3: loads the two images of a transition (paths of at most 259
  // characters); the numbers and the value are the engine's.
  virtual HRESULT Preload(int32_t first, int32_t second, int32_t third, const char16_t* first_image,
                          const char16_t* second_image, float value) = 0;
  virtual HRESULT Reserved4() = 0;
  // Slot 5: the number of effects.
  virtual HRESULT GetEffectCount(int32_t* count) = 0;
  // Slot 6: renders the frame at `position` into `buffer` (`size` bytes).
  virtual HRESULT RenderFrame(float position, void* buffer, int32_t size) = 0;

  static constexpr const GUID& kIid = IID_IEffectEngine;
};
