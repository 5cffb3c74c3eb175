// ForwardFacet: the builder's audio helper over the channel mixer
// (ForwardFacetA or ForwardFacetB, chosen by the mixer's private interface).
// The channel-mixer step makes it and calls Call1(9, 1); the engine's
// time-range interfaces and the language-mode command call the rest.
// The builder owns it and deletes it through this interface.
#pragma once

#include <cstdint>

#include "types/wintypes.h"

class ForwardFacet {
 public:
  // Operations in slot order, as callers index them; times are seconds as doubles.
  virtual HRESULT Call0(intptr_t a, intptr_t b) = 0;
  virtual HRESULT Call1(intptr_t a, intptr_t b) = 0;
  virtual HRESULT SetValue(int32_t on, int32_t value) = 0;
  virtual HRESULT GetRanges(int32_t on, int32_t count, double* records) = 0;  // 3 doubles a record
  virtual HRESULT Call4() = 0;
  virtual HRESULT Call5(intptr_t a, intptr_t b) = 0;
  virtual HRESULT GetCountA(int32_t* count) = 0;
  virtual HRESULT GetValues(float* values, int32_t count) = 0;
  virtual HRESULT GetCountB(int32_t* count) = 0;
  virtual HRESULT GetRangeRecords(double* records, int32_t count) = 0;
  virtual HRESULT GetCountC(int32_t* count) = 0;
  virtual HRESULT Call11(intptr_t a, intptr_t b) = 0;
  virtual HRESULT Call12(intptr_t a, intptr_t b) = 0;
  virtual HRESULT Call13(intptr_t a, intptr_t b) = 0;
  virtual HRESULT Call14(intptr_t a, intptr_t b) = 0;

  // Releases the helper's filter interface with the helper.
  virtual ~ForwardFacet() = default;
};
