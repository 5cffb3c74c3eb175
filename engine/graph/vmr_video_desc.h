// The stream descriptions the VMR7 and VMR9 deinterlace queries take. No
// pointers: the Windows layouts as they are.
#pragma once

#include <cstdint>

#include "media/media.h"

struct VMRFrequency {
  DWORD dwNumerator;
  DWORD dwDenominator;
};

struct VMRVideoDesc {
  DWORD dwSize;
  DWORD dwSampleWidth;
  DWORD dwSampleHeight;
  BOOL SingleFieldPerSample;
  DWORD dwFourCC;
  VMRFrequency InputSampleFreq;
  VMRFrequency OutputFrameFreq;
};
static_assert(sizeof(VMRVideoDesc) == 36, "VMRVideoDesc is 36 bytes");

enum VMR9_SampleFormat : int32_t {
  VMR9_SampleReserved = 1,
  VMR9_SampleProgressiveFrame = 2,
  VMR9_SampleFieldInterleavedEvenFirst = 3,
  VMR9_SampleFieldInterleavedOddFirst = 4,
  VMR9_SampleFieldSingleEven = 5,
  VMR9_SampleFieldSingleOdd = 6,
};

struct VMR9Frequency {
  DWORD dwNumerator;
  DWORD dwDenominator;
};

struct VMR9VideoDesc {
  DWORD dwSize;
  DWORD dwSampleWidth;
  DWORD dwSampleHeight;
  VMR9_SampleFormat SampleFormat;
  DWORD dwFourCC;
  VMR9Frequency InputSampleFreq;
  VMR9Frequency OutputFrameFreq;
};
static_assert(sizeof(VMR9VideoDesc) == 36, "VMR9VideoDesc is 36 bytes");

constexpr DWORD AMINTERLACE_IsInterlaced = 0x1;
constexpr DWORD AMINTERLACE_1FieldPerSample = 0x2;
constexpr DWORD AMINTERLACE_Field1First = 0x4;
