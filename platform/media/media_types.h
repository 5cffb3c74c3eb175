// Media types and their format blocks, with the sizes they have on the
// wire and in stored graphs, and the helpers that copy and free them.
//
// Promises:
// - Format blocks keep their published layouts (checked below). A media
//   type's format block and the type itself come from CoTaskMemAlloc and are
//   freed with FreeMediaType / DeleteMediaType.
// - CopyMediaType gives a deep copy (format block included, pUnk with a new
//   reference) or E_OUTOFMEMORY leaving the target empty.
// - MediaTypeFormat<T>() hands out a format block only when its type and
//   its size match: a short block is never read past its end.
#pragma once

#include "com/unknown.h"
#include "media/media_guids.h"
#include "types/wintypes.h"

#define LUMI_MEDIA_API __attribute__((visibility("default")))

struct AM_MEDIA_TYPE {
  GUID majortype;
  GUID subtype;
  BOOL bFixedSizeSamples;
  BOOL bTemporalCompression;
  ULONG lSampleSize;
  GUID formattype;
  IUnknown* pUnk;
  ULONG cbFormat;
  BYTE* pbFormat;
};
// pUnk and pbFormat are pointer-sized here; the record is 88 bytes on 64-bit.
static_assert(sizeof(AM_MEDIA_TYPE) == 88, "AM_MEDIA_TYPE with pointer-sized pUnk and pbFormat");

#pragma pack(push, 1)
struct WAVEFORMATEX {
  WORD wFormatTag;
  WORD nChannels;
  DWORD nSamplesPerSec;
  DWORD nAvgBytesPerSec;
  WORD nBlockAlign;
  WORD wBitsPerSample;
  WORD cbSize;
};
#pragma pack(pop)
static_assert(sizeof(WAVEFORMATEX) == 18, "WAVEFORMATEX is packed to 18 bytes");

constexpr WORD WAVE_FORMAT_PCM = 0x0001;
constexpr WORD WAVE_FORMAT_MPEG = 0x0050;
constexpr WORD WAVE_FORMAT_MPEGLAYER3 = 0x0055;
constexpr WORD WAVE_FORMAT_DOLBY_AC3_SPDIF = 0x0092;
constexpr WORD WAVE_FORMAT_WMAUDIO2 = 0x0161;

struct BITMAPINFOHEADER {
  DWORD biSize;
  LONG biWidth;
  LONG biHeight;
  WORD biPlanes;
  WORD biBitCount;
  DWORD biCompression;
  DWORD biSizeImage;
  LONG biXPelsPerMeter;
  LONG biYPelsPerMeter;
  DWORD biClrUsed;
  DWORD biClrImportant;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40, "BITMAPINFOHEADER is 40 bytes");

struct VIDEOINFOHEADER {
  RECT rcSource;
  RECT rcTarget;
  DWORD dwBitRate;
  DWORD dwBitErrorRate;
  REFERENCE_TIME AvgTimePerFrame;
  BITMAPINFOHEADER bmiHeader;
};
static_assert(sizeof(VIDEOINFOHEADER) == 88, "VIDEOINFOHEADER is 88 bytes");

struct VIDEOINFOHEADER2 {
  RECT rcSource;
  RECT rcTarget;
  DWORD dwBitRate;
  DWORD dwBitErrorRate;
  REFERENCE_TIME AvgTimePerFrame;
  DWORD dwInterlaceFlags;
  DWORD dwCopyProtectFlags;
  DWORD dwPictAspectRatioX;
  DWORD dwPictAspectRatioY;
  DWORD dwControlFlags;  // also dwReserved1
  DWORD dwReserved2;
  BITMAPINFOHEADER bmiHeader;
};
static_assert(sizeof(VIDEOINFOHEADER2) == 112, "VIDEOINFOHEADER2 is 112 bytes");

struct MPEG1VIDEOINFO {
  VIDEOINFOHEADER hdr;
  DWORD dwStartTimeCode;
  DWORD cbSequenceHeader;
  BYTE bSequenceHeader[1];
};

struct MPEG2VIDEOINFO {
  VIDEOINFOHEADER2 hdr;
  DWORD dwStartTimeCode;
  DWORD cbSequenceHeader;
  DWORD dwProfile;
  DWORD dwLevel;
  DWORD dwFlags;
  DWORD dwSequenceHeader[1];
};
static_assert(sizeof(MPEG2VIDEOINFO) == 136, "MPEG2VIDEOINFO is 136 bytes");
static_assert(offsetof(MPEG2VIDEOINFO, dwSequenceHeader) == 132, "the sequence header starts at 132");

// Size of an MPEG-2 video format block with `header_bytes` of sequence header.
constexpr ULONG SIZE_MPEG2VIDEOINFO(ULONG header_bytes) {
  return static_cast<ULONG>(offsetof(MPEG2VIDEOINFO, dwSequenceHeader)) + header_bytes;
}

// Media type helpers with their usual names.
LUMI_MEDIA_API void FreeMediaType(AM_MEDIA_TYPE& type);
LUMI_MEDIA_API void DeleteMediaType(AM_MEDIA_TYPE* type);
LUMI_MEDIA_API HRESULT CopyMediaType(AM_MEDIA_TYPE* target, const AM_MEDIA_TYPE* source);
LUMI_MEDIA_API AM_MEDIA_TYPE* CreateMediaType(const AM_MEDIA_TYPE* source);

namespace lumi {

// A media type owned by value: copies deeply, frees on every path.
class LUMI_MEDIA_API MediaType {
 public:
  MediaType();
  MediaType(const GUID& major, const GUID& sub, const GUID& format = FORMAT_None);
  explicit MediaType(const AM_MEDIA_TYPE& type);
  MediaType(const MediaType& other);
  MediaType(MediaType&& other) noexcept;
  MediaType& operator=(const MediaType& other);
  MediaType& operator=(MediaType&& other) noexcept;
  ~MediaType();

  const AM_MEDIA_TYPE& Get() const { return type_; }
  AM_MEDIA_TYPE& Get() { return type_; }
  // Replaces the format block by a copy of `size` bytes; false when out of memory.
  bool SetFormat(const GUID& format_type, const void* data, ULONG size);
  // True when this type's major type and subtype (and a non-null format
  // type, when both give one) equal `other`'s, GUID_NULL matching any.
  bool MatchesPartial(const AM_MEDIA_TYPE& other) const;

 private:
  AM_MEDIA_TYPE type_;
};

// The format block as T when its format type is `format` and it holds at
// least sizeof(T) bytes; null otherwise.
template <typename T>
const T* MediaTypeFormat(const AM_MEDIA_TYPE& type, const GUID& format) {
  if (type.formattype != format || !type.pbFormat || type.cbFormat < sizeof(T)) return nullptr;
  return reinterpret_cast<const T*>(type.pbFormat);
}

// Checks that a type's format block is as long as its format type needs
// (VFW_E_INVALIDMEDIATYPE otherwise, also for a block that claims more
// sequence header than it holds).
LUMI_MEDIA_API HRESULT ValidateMediaTypeFormat(const AM_MEDIA_TYPE& type);

}  // namespace lumi
