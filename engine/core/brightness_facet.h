// The brightness facet (interface id 34): the display's backlight level,
// the levels it supports and the hand-back to the power policy, plus four
// disc-navigation operations on the graph's filters. Slot 0 is the
// destructor; the engine deletes the facet through it.
#pragma once

#include <cstdint>

#include "types/wintypes.h"

class BrightnessFacet {
 public:
  virtual ~BrightnessFacet() = default;                                         // 0
  virtual HRESULT SetBrightness(uint32_t level) = 0;                            // 1: 0 to 100
  virtual HRESULT GetBrightness(uint32_t* level) = 0;                           // 2
  virtual HRESULT GetBrightnessLevels(int32_t* count) = 0;                      // 3
  virtual HRESULT GetBrightnessLevelAt(uint32_t index, uint8_t* level) = 0;     // 4
  virtual HRESULT RevertBrightness() = 0;                                       // 5
  // The caption decoder's mode: 0x100001 for a non-zero flag, else 0x10001.
  virtual HRESULT SetCaptionMode(uint32_t flag) = 0;                            // 6
  virtual HRESULT Reserved7() = 0;                                              // 7: E_NOTIMPL
  // The navigator control's request 26 with the value.
  virtual HRESULT SetNavigatorRequest26(uint32_t value) = 0;                    // 8
  // The disc player's mode 1 to 3 (Blu-ray and HD DVD only).
  virtual HRESULT SetDiscPlayerMode(uint32_t mode) = 0;                         // 9
  // The bonus view default (Blu-ray: the stored setting; HD DVD: the
  // navigator).
  virtual HRESULT SetBonusViewDefault(uint32_t flag) = 0;                       // 10
};
