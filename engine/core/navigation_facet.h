// The navigation facet (interface id 1): the private controls of the disc
// navigator, the video decoder and the effect component, the zoom
// rectangle and a frame-rate statistic. Operations the engine calls itself
// follow the client's slots (virtual here so tests can fake them).
#pragma once

#include <cstdint>

#include "types/wintypes.h"

class NavigationFacet {
 public:
  virtual ~NavigationFacet() = default;
  virtual HRESULT Reset() = 0;
  virtual HRESULT DecoderCall6(uintptr_t value) = 0;
  virtual HRESULT DecoderCall7(uintptr_t value) = 0;
  virtual HRESULT DecoderCall8(uintptr_t value) = 0;
  virtual HRESULT SetDecoderMode(uint32_t mode) = 0;
  virtual HRESULT DecoderCall9(uintptr_t value) = 0;
  virtual HRESULT GetColorControlCaps(uint32_t* flags) = 0;
  virtual HRESULT GetColorControls(int32_t* brightness, uintptr_t a, uintptr_t b, int32_t* contrast,
                                   int32_t* saturation) = 0;
  virtual HRESULT SetColorControls(uintptr_t brightness, uintptr_t b, uintptr_t c, uintptr_t contrast,
                                   uintptr_t saturation, uintptr_t f) = 0;
  virtual HRESULT DecoderCall16(uintptr_t a, uintptr_t b, uintptr_t c, uintptr_t d) = 0;
  virtual HRESULT DecoderCall17(uintptr_t a, uintptr_t b) = 0;
  // The navigator's property call: id, in data and size, out data and size,
  // out returned size.
  virtual HRESULT NavigatorProperty(uint32_t id, void* in, uint32_t inSize, void* out, uint32_t outSize,
                                    uint32_t* returned) = 0;
  virtual HRESULT NavigatorCall19(uintptr_t a, uintptr_t b, uintptr_t c, uintptr_t d) = 0;
  // Zoom rectangles carry x, y, width and height in zoom units (the whole
  // picture is 31680 x 28800) in left, top, right and bottom.
  virtual HRESULT SetZoomRect(RECT* rect) = 0;
  virtual HRESULT GetZoomRect(RECT* rect) = 0;
  virtual HRESULT NavigatorCall22(uintptr_t value) = 0;
  virtual HRESULT NavigatorCall23(uintptr_t value) = 0;
  virtual HRESULT EnableVideoEffect(uintptr_t value) = 0;
  virtual HRESULT DisableVideoEffect() = 0;
  virtual HRESULT SetVideoEffect(uintptr_t on, uintptr_t a, uintptr_t b, uintptr_t flags) = 0;
  virtual HRESULT GetVideoEffect(uint8_t* on, int32_t* value, uintptr_t c, uintptr_t d) = 0;
  virtual HRESULT SetEffectParams(uintptr_t id, uintptr_t sub, int32_t x, int32_t y, int32_t z) = 0;
  virtual HRESULT SetEffectPreset(uintptr_t id, uintptr_t sub, int32_t preset) = 0;
  virtual HRESULT GetEffectParams(uintptr_t id, uintptr_t sub, int32_t* x, int32_t* y, int32_t* z) = 0;
  virtual HRESULT ProbeEffectParams(uintptr_t id, uintptr_t sub) = 0;
  virtual HRESULT GetOption(uint32_t option, int32_t* value) = 0;
  virtual HRESULT SetOption(uint32_t option, int32_t value) = 0;
  // type 0 start, 1 stop, 2 sample; rates in frames per second.
  virtual HRESULT GetFrameStatistics(int32_t type, double* average, double* recent) = 0;
  virtual HRESULT GetDecoderValue(int32_t* flag, int32_t* value) = 0;
  virtual HRESULT NavigatorRequest3() = 0;
  virtual HRESULT QueryVideoOutputState(int32_t* flag) = 0;
  virtual HRESULT QueryVideoOutputState2(int32_t* flag) = 0;
  virtual HRESULT GetNavigatorMode(int32_t* mode) = 0;

  // Called by the engine; failures are only passed on.
  virtual HRESULT SendNavigatorCommand(int32_t* x, int32_t* y, int32_t command) = 0;
  virtual HRESULT SetNavigatorValue(double value) = 0;
  virtual HRESULT SetNavigatorProperty(int32_t value) = 0;
};
