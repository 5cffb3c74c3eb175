// The audio facet (interface id 36) and the three property facets (ids
// 38, 37 and 39). Slots in order; then, as further virtuals, what the
// engine calls itself. Arguments whose meaning is the filter's are
// pointer-sized words passed on unchanged.
#pragma once

#include <cstdint>

#include "types/wintypes.h"

// Mutes, unmutes and sets the volume of the graph's audio renderer on a
// 0.0 to 1.0 scale (or of the media player's host while it plays). The
// engine deletes it through its own class.
class AudioFacet {
 public:
  virtual HRESULT Mute() = 0;
  virtual HRESULT Unmute() = 0;
  virtual HRESULT IsMuted(int32_t* muted) = 0;
  virtual HRESULT GetVolume(float* volume) = 0;
  virtual HRESULT SetVolume(float volume) = 0;

 protected:
  ~AudioFacet() = default;
};

// Kernel-streaming properties of the hardware stream decoder ("QDecode
// Source" or "VJTPROS").
class PropertyFacet {
 public:
  virtual HRESULT Property(int32_t item, int32_t* value, uintptr_t unused) = 0;  // 0
  virtual HRESULT SetProperty7(int32_t value) = 0;
  virtual HRESULT GetProperty7(int32_t* value) = 0;
  virtual HRESULT SetProperty8(int32_t value) = 0;
  virtual HRESULT GetProperty8(int32_t* value) = 0;
  virtual HRESULT SetProperty14(int32_t value) = 0;
  virtual HRESULT GetProperty14(int32_t* value) = 0;
  virtual HRESULT GetProperty9(int32_t* value) = 0;
  virtual HRESULT SetProperty9(int32_t value) = 0;
  virtual HRESULT GetProperty10(int32_t* value) = 0;
  virtual HRESULT SetProperty10(int32_t value) = 0;  // 10
  virtual HRESULT GetProperty11(int32_t* value) = 0;
  virtual HRESULT SetProperty11(int32_t value) = 0;
  virtual HRESULT GetProperty13(int32_t* value) = 0;
  virtual HRESULT SetProperty13(int32_t value) = 0;
  virtual HRESULT GetProperty12(int32_t* value) = 0;
  virtual HRESULT SetProperty12(int32_t value) = 0;
  virtual HRESULT GetLimit2500(int32_t* value) = 0;
  virtual HRESULT GetLimit15A(int32_t* value) = 0;
  virtual HRESULT GetLimit15B(int32_t* value) = 0;
  virtual HRESULT GetLimit31A(int32_t* value) = 0;  // 20
  virtual HRESULT GetLimit31B(int32_t* value) = 0;

  // The engine's reset: drops the decoder's interface and the binding.
  virtual void ReleaseCachedInterface() = 0;

 protected:
  ~PropertyFacet() = default;
};

// Forwards to the private interface {E41F7289-...}; its last slot is the
// deleting destructor.
class PropertyFacet2 {
 public:
  virtual HRESULT Reserved0(uintptr_t a, uintptr_t b, uintptr_t c) = 0;
  virtual HRESULT Call3(uintptr_t a, uintptr_t b) = 0;
  virtual HRESULT Call4(uintptr_t a, uintptr_t b) = 0;
  virtual HRESULT Call5(uintptr_t a, uintptr_t b, uintptr_t c) = 0;
  virtual HRESULT Call6(uintptr_t value) = 0;
  virtual HRESULT Call7(uintptr_t value) = 0;
  virtual HRESULT Call8(uintptr_t value) = 0;
  virtual HRESULT Call9(uintptr_t value) = 0;
  virtual ~PropertyFacet2() = default;

  virtual void ReleaseCachedInterface() = 0;
};

// Forwards to the private interface {C1FA9F5D-...}; its last slot is the
// deleting destructor.
class PropertyFacet3 {
 public:
  virtual HRESULT Reserved0(uintptr_t a, uintptr_t b, uintptr_t c, uintptr_t d, uintptr_t e, uintptr_t f) = 0;
  virtual HRESULT Call3(uintptr_t value) = 0;
  virtual HRESULT Call4(uintptr_t a, uintptr_t b) = 0;
  virtual HRESULT Call5(uintptr_t value) = 0;
  virtual HRESULT Call6(uintptr_t a, uintptr_t b) = 0;
  virtual ~PropertyFacet3() = default;

  virtual void ReleaseCachedInterface() = 0;
};
