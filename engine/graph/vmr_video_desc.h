// The VMR picture descriptions come from the media layer; the interlace
// flags of a VIDEOINFOHEADER2 that fill them are here.
#pragma once

#include "media/renderer_interfaces.h"

constexpr DWORD AMINTERLACE_IsInterlaced = 0x1;
constexpr DWORD AMINTERLACE_1FieldPerSample = 0x2;
constexpr DWORD AMINTERLACE_Field1First = 0x4;
