// The engine's audio capture graph as a client sees it (interface id 23):
// sound from the first capture device through the audio effect filter to
// the default output. Slots in order; no reference counting: the engine
// owns the object.
#pragma once

#include <cstdint>

#include "types/hresult.h"

class IAudCaptureGraph {
 public:
  virtual HRESULT BuildGraph() = 0;                                             // 0
  virtual HRESULT ReleaseGraph() = 0;                                           // 1
  virtual HRESULT Run() = 0;                                                    // 2
  virtual HRESULT Pause() = 0;                                                  // 3
  virtual HRESULT Stop() = 0;                                                   // 4
  // The effect filter's control operations 3, 4, 5, 22 and 23, the values
  // handed on unchanged.
  virtual HRESULT CaptureFilterCall3(int32_t value) = 0;                        // 5
  virtual HRESULT CaptureFilterCall4(int32_t value) = 0;                        // 6
  virtual HRESULT CaptureFilterCall5(int32_t value) = 0;                        // 7
  virtual HRESULT CaptureFilterCall22(int32_t a, int32_t b, int32_t c) = 0;     // 8
  virtual HRESULT CaptureFilterCall23(int32_t a, int32_t b, int32_t c) = 0;     // 9

 protected:
  ~IAudCaptureGraph() = default;  // the owner deletes the concrete object
};
