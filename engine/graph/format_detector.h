// The outside format detector module "QVFormatDetector": its one export and
// the object it hands out. The module is not part of the product; tests
// build a double from this header alone.
#pragma once

#include <cstdint>

#include "com/unknown.h"
#include "types/bstr.h"

// The detector object, in slot order.
class FormatDetector {
 public:
  virtual void Reserved0() = 0;
  virtual void Reserved1() = 0;
  virtual void Release() = 0;                                   // slot 2
  virtual HRESULT Attach(IUnknown* extension) = 0;              // slot 3
  virtual HRESULT Detect(BSTR path, int32_t* code) = 0;         // slot 4

 protected:
  ~FormatDetector() = default;
};

// "CreateDetector": stores a new detector in *detector (null when it
// cannot make one).
using CreateDetectorFunction = void (*)(FormatDetector** detector);
#define LUMI_FORMAT_DETECTOR_EXPORT "CreateDetector"
