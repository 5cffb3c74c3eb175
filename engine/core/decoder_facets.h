// The three decoder facets (interface ids 6, 7 and 8): thin forwarders to
// the private control interfaces of particular disc families. Arguments
// are pointer-sized words passed on unchanged.
#pragma once

#include <cstdint>

#include "types/wintypes.h"

// Navigator interface of media type 3.
class DecoderFacet {
 public:
  virtual ~DecoderFacet() = default;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Call3(uintptr_t a, uintptr_t b, uintptr_t c, uintptr_t d, uintptr_t e, uintptr_t f) = 0;
  virtual HRESULT Call18(uintptr_t a) = 0;
  virtual HRESULT Call20(uintptr_t a) = 0;
  virtual HRESULT Call21(uintptr_t a, uintptr_t b, uintptr_t c) = 0;
  virtual HRESULT Call22(uintptr_t a, uintptr_t b, uintptr_t c) = 0;
  virtual HRESULT Call6(uintptr_t a) = 0;
  virtual HRESULT Call25() = 0;
  virtual HRESULT Call29(uintptr_t a, uintptr_t b) = 0;
  virtual HRESULT Call11(uintptr_t a) = 0;
  virtual HRESULT Call23(uintptr_t a, uintptr_t b) = 0;
  virtual HRESULT Call24(uintptr_t a, uintptr_t b) = 0;
};

// Interface of media type 18.
class DecoderFacet2 {
 public:
  virtual ~DecoderFacet2() = default;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Call17() = 0;
  virtual HRESULT Call18() = 0;
  virtual HRESULT Call35(uintptr_t a, uintptr_t b, uintptr_t c) = 0;
};

// Control and information interfaces of media type 2. The interface has no
// destructor slot: the engine deletes the object through its own class.
class DecoderFacet3 {
 public:
  virtual HRESULT CallA43(uintptr_t a, uintptr_t b, uintptr_t c) = 0;
  virtual HRESULT CallA44(uintptr_t a, uintptr_t b, uintptr_t c, uintptr_t d) = 0;
  virtual HRESULT CallA45(uintptr_t a, uintptr_t b, uintptr_t c, uintptr_t d) = 0;
  virtual HRESULT CallA46(uintptr_t a, uintptr_t b) = 0;
  virtual HRESULT CallA47(uintptr_t a, uintptr_t b) = 0;
  virtual HRESULT CallA48(uintptr_t a, uintptr_t b) = 0;
  virtual HRESULT CallA49(uintptr_t a, uintptr_t b) = 0;
  virtual HRESULT CallA50(uintptr_t a, uintptr_t b) = 0;
  virtual HRESULT CallA51(uintptr_t a, uintptr_t b) = 0;
  virtual HRESULT CallB42(uintptr_t a) = 0;
  virtual HRESULT CallB43(uintptr_t a, uintptr_t b, uintptr_t c) = 0;
  // The decoder's word (preset 2); the caller's word is left as it was
  // when the call fails.
  virtual HRESULT GetB44(int32_t* value) = 0;
  virtual HRESULT CallB45(uintptr_t a) = 0;

 protected:
  ~DecoderFacet3() = default;
};
