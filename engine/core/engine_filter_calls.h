// Private filter interfaces the engine's primary slots call, declared with
// the operations the engine uses (numbered from QueryInterface as 0; the
// slots before them are placeholders of the filter's own).
#pragma once

#include <cstdint>

#include "com/unknown.h"
#include "types/guid.h"

// The subtitle filter of media files {3A111566-6277-4344-9AA0-BD9F71CE158A}.
LUMI_DEFINE_GUID(IID_ISubtitleControl, 0x3A111566, 0x6277, 0x4344, 0x9A, 0xA0, 0xBD, 0x9F, 0x71, 0xCE, 0x15, 0x8A);
struct ISubtitleControl : IUnknown {
  virtual HRESULT Slot3() = 0;
  virtual HRESULT Slot4() = 0;
  virtual HRESULT Slot5() = 0;
  virtual HRESULT Slot6() = 0;
  virtual HRESULT Slot7() = 0;
  virtual HRESULT Slot8() = 0;
  virtual HRESULT Slot9() = 0;
  virtual HRESULT SelectStream(uint32_t stream) = 0;                                   // 10
  virtual HRESULT SelectSecondStream(uint32_t stream) = 0;                             // 11
  virtual HRESULT SetState(int32_t on) = 0;                                            // 12
  virtual HRESULT SetSecondState(int32_t on) = 0;                                      // 13
  virtual HRESULT Slot14() = 0;
  virtual HRESULT GetSecondStream(uint32_t* count, uint32_t* current, int32_t* off) = 0;  // 15
  virtual HRESULT GetLanguage(uint32_t stream, int32_t* code) = 0;                     // 16
};

// The second closed-caption interface {9D210F3F-4F43-4C14-935B-ABBE4D2E5BB6}.
LUMI_DEFINE_GUID(IID_ICaptionControl2, 0x9D210F3F, 0x4F43, 0x4C14, 0x93, 0x5B, 0xAB, 0xBE, 0x4D, 0x2E, 0x5B, 0xB6);
struct ICaptionControl2 : IUnknown {
  virtual HRESULT Slot3() = 0;
  virtual HRESULT Slot4() = 0;
  virtual HRESULT Slot5() = 0;
  virtual HRESULT Slot6() = 0;
  virtual HRESULT Slot7() = 0;
  virtual HRESULT Slot8() = 0;
  virtual HRESULT Slot9() = 0;
  virtual HRESULT Slot10() = 0;
  virtual HRESULT Slot11() = 0;
  virtual HRESULT Slot12() = 0;
  virtual HRESULT Slot13() = 0;
  virtual HRESULT Slot14() = 0;
  virtual HRESULT Slot15() = 0;
  virtual HRESULT GetState(int32_t* state) = 0;  // 16
  virtual HRESULT SetState(int32_t state) = 0;   // 17
};

// The audio decoder's rate interface {F3E73A93-3217-4AA1-A825-E3798D9A6063}.
LUMI_DEFINE_GUID(IID_IAudioDecoderRate, 0xF3E73A93, 0x3217, 0x4AA1, 0xA8, 0x25, 0xE3, 0x79, 0x8D, 0x9A, 0x60, 0x63);
struct IAudioDecoderRate : IUnknown {
  virtual HRESULT Slot3() = 0;
  virtual HRESULT GetMode(int32_t* mode) = 0;             // 4: 1 navigator rate, 3 time stretch
  virtual HRESULT Slot5() = 0;
  virtual HRESULT Slot6() = 0;
  virtual HRESULT SetStretchFactor(float factor) = 0;     // 7
  virtual HRESULT GetStretchFactor(float* factor) = 0;    // 8
};

// The HD DVD navigator's information interface {CC249F34-0E0E-4E0C-895B-70720D08D5ED}.
LUMI_DEFINE_GUID(IID_IHdDvdNavigatorInfo, 0xCC249F34, 0x0E0E, 0x4E0C, 0x89, 0x5B, 0x70, 0x72, 0x0D, 0x08, 0xD5, 0xED);
struct IHdDvdNavigatorInfo : IUnknown {
  virtual HRESULT Slot3() = 0;
  virtual HRESULT Slot4() = 0;
  virtual HRESULT Slot5() = 0;
  virtual HRESULT Slot6() = 0;
  virtual HRESULT Slot7() = 0;
  virtual HRESULT Slot8() = 0;
  virtual HRESULT Slot9() = 0;
  virtual HRESULT Slot10() = 0;
  virtual HRESULT Slot11() = 0;
  virtual HRESULT Slot12() = 0;
  virtual HRESULT Slot13() = 0;
  virtual HRESULT Slot14() = 0;
  virtual HRESULT Slot15() = 0;
  virtual HRESULT Slot16() = 0;
  virtual HRESULT Slot17() = 0;
  virtual HRESULT GetPlayerWords(int32_t words[2]) = 0;   // 18: the second word 2 means the player runs itself
  virtual HRESULT Slot19() = 0;
  virtual HRESULT GetPlayerState(int32_t* state) = 0;     // 20
};
