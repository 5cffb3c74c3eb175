// The backlight device the management classes stand on: what the kernel
// reports of it and how a raw value reaches it. Inside the service only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "types/wintypes.h"

namespace lumi::wmi {

struct BacklightDevice {
  std::string name;        // the folder under class/backlight
  uint32_t maximum = 0;    // max_brightness, above 0
  uint32_t actual = 0;     // actual_brightness (brightness when unreadable)
  uint32_t requested = 0;  // brightness
};

// The first device with a positive maximum; false when there is none.
bool FindBacklight(BacklightDevice* device);

// Raw values and percentages: rounded to the nearest, halves up.
uint8_t PercentOfRaw(uint32_t raw, uint32_t maximum);
uint32_t RawOfPercent(uint32_t percent, uint32_t maximum);
// The distinct percentages the steps 0..maximum give, rising.
std::vector<uint8_t> LevelsOf(uint32_t maximum);

// Writes `raw` to the device, first recording its requested value for
// RevertBacklight when this process has not written to it before.
HRESULT WriteBacklight(const BacklightDevice& device, uint32_t raw);
// Writes the recorded value back; S_OK with nothing done when none is.
HRESULT RevertBacklight(const BacklightDevice& device);

}  // namespace lumi::wmi
