// The source facet (interface id 33): the graph's source filter and three
// private source interfaces. The engine deletes it through its own class.
#pragma once

#include <cstdint>

#include "types/wintypes.h"

struct AM_MEDIA_TYPE;

class SourceFacet {
 public:
  virtual HRESULT Control(int32_t operation, uintptr_t* pointer, uintptr_t value) = 0;  // 0
  virtual HRESULT OptionCall26(uintptr_t value) = 0;
  virtual HRESULT OptionCall5(uintptr_t value) = 0;
  virtual HRESULT OptionCall6(uintptr_t value) = 0;
  virtual HRESULT OptionCall7(uintptr_t value) = 0;
  virtual HRESULT OptionCall17(uintptr_t value) = 0;
  virtual HRESULT OptionCall11(uintptr_t value) = 0;
  virtual HRESULT OptionCall18(uintptr_t value) = 0;
  virtual HRESULT OptionCall29(uintptr_t a, uintptr_t b) = 0;
  virtual HRESULT LoadFile(const char16_t* fileName, const AM_MEDIA_TYPE* type) = 0;
  virtual HRESULT LoadFileEx(uintptr_t a, uintptr_t b, uintptr_t c) = 0;  // 10

  // The engine's reset: releases the four interfaces and clears the flags.
  virtual void ReleaseSourceInterfaces() = 0;

 protected:
  ~SourceFacet() = default;
};
