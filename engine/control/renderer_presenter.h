// The presenter object the renderer helper hands out (its method 4): a
// plain object with a table of operations, destructor first. Only the
// operations the engine calls are named; the others keep their places.
#pragma once

#include <cstdint>

#include "com/unknown.h"

class RendererPresenter {
 public:
  virtual ~RendererPresenter() = default;
#define LUMI_PRESENTER_RESERVED(n) \
  virtual HRESULT Reserved##n() { return E_NOTIMPL; }
  LUMI_PRESENTER_RESERVED(1)
  LUMI_PRESENTER_RESERVED(2)
  LUMI_PRESENTER_RESERVED(3)
  LUMI_PRESENTER_RESERVED(4)
  virtual HRESULT SetMode(int32_t mode) = 0;  // 5
  LUMI_PRESENTER_RESERVED(6)
  LUMI_PRESENTER_RESERVED(7)
  LUMI_PRESENTER_RESERVED(8)
  LUMI_PRESENTER_RESERVED(9)
  LUMI_PRESENTER_RESERVED(10)
  LUMI_PRESENTER_RESERVED(11)
  LUMI_PRESENTER_RESERVED(12)
  LUMI_PRESENTER_RESERVED(13)
  LUMI_PRESENTER_RESERVED(14)
  LUMI_PRESENTER_RESERVED(15)
  LUMI_PRESENTER_RESERVED(16)
  LUMI_PRESENTER_RESERVED(17)
  virtual HRESULT SetSourceSize(float width, float height) = 0;  // 18
  LUMI_PRESENTER_RESERVED(19)
  LUMI_PRESENTER_RESERVED(20)
  LUMI_PRESENTER_RESERVED(21)
  LUMI_PRESENTER_RESERVED(22)
  LUMI_PRESENTER_RESERVED(23)
  LUMI_PRESENTER_RESERVED(24)
  LUMI_PRESENTER_RESERVED(25)
  LUMI_PRESENTER_RESERVED(26)
  virtual HRESULT SetSourceRect(int32_t stream, float left, float top, float right, float bottom) = 0;  // 27
  LUMI_PRESENTER_RESERVED(28)
  LUMI_PRESENTER_RESERVED(29)
  LUMI_PRESENTER_RESERVED(30)
  LUMI_PRESENTER_RESERVED(31)
  LUMI_PRESENTER_RESERVED(32)
  LUMI_PRESENTER_RESERVED(33)
  LUMI_PRESENTER_RESERVED(34)
  LUMI_PRESENTER_RESERVED(35)
  LUMI_PRESENTER_RESERVED(36)
  LUMI_PRESENTER_RESERVED(37)
  LUMI_PRESENTER_RESERVED(38)
  LUMI_PRESENTER_RESERVED(39)
  LUMI_PRESENTER_RESERVED(40)
  virtual HRESULT BeginUpdate() = 0;  // 41
  virtual HRESULT EndUpdate() = 0;    // 42
#undef LUMI_PRESENTER_RESERVED
};

namespace control {

// Sizes the helper's presenter to (x, y): operations 41, 5 (0), 18 (x, y),
// 27 (0, 0, 0, x, y), 42. The first failure ends the sequence and is
// returned; callers treat failures as skipping the step.
HRESULT ResizePresenter(IUnknown* rendererHelper, float x, float y);

}  // namespace control
