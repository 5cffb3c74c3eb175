/*
 * Frees, copies, builds and checks media types, whose format block and interface pointer are owned
 * by the record that holds them. FreeMediaType and CopyMediaType carry the ownership rules, and
 * the MediaType class rests on them for copying and cleanup, while its moves take the pointers
 * over and empty the source. CopyMediaType overwrites its target without freeing it, so a target
 * that owns something must be freed first. ValidateMediaTypeFormat stands apart: it only compares
 * the block's length with what the format type calls for.
 */
#include <cstring>
#include <utility>

#include "com/com_runtime.h"
#include "media/media_errors.h"
#include "media/media_types.h"

// Leaves the pointers null and the size 0, so a second call does nothing; the GUIDs and flags
// stay.
void FreeMediaType(AM_MEDIA_TYPE& type) {
  if (type.pbFormat) CoTaskMemFree(type.pbFormat);
  type.pbFormat = nullptr;
  type.cbFormat = 0;
  if (type.pUnk) type.pUnk->Release();
  type.pUnk = nullptr;
}

void DeleteMediaType(AM_MEDIA_TYPE* type) {
  if (!type) return;
  FreeMediaType(*type);
  CoTaskMemFree(type);
}

HRESULT CopyMediaType(AM_MEDIA_TYPE* target, const AM_MEDIA_TYPE* source) {
  if (!target || !source) return E_POINTER;
  *target = *source;
  // The struct copy has just duplicated both pointers; they are cleared before anything can fail,
  // so that the target never owns the source's block.
  target->pbFormat = nullptr;
  target->pUnk = nullptr;
  if (source->cbFormat && source->pbFormat) {
    target->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(source->cbFormat));
    if (!target->pbFormat) {
      target->cbFormat = 0;
      return E_OUTOFMEMORY;
    }
    std::memcpy(target->pbFormat, source->pbFormat, source->cbFormat);
  } else {
    target->cbFormat = 0;
  }
  if (source->pUnk) {
    target->pUnk = source->pUnk;
    target->pUnk->AddRef();
  }
  return S_OK;
}

AM_MEDIA_TYPE* CreateMediaType(const AM_MEDIA_TYPE* source) {
  auto* type = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
  if (!type) return nullptr;
  if (!source) {
    std::memset(type, 0, sizeof(*type));
    return type;
  }
  if (FAILED(CopyMediaType(type, source))) {
    // The failed copy owns nothing, so freeing the record alone is enough.
    CoTaskMemFree(type);
    return nullptr;
  }
  return type;
}

namespace lumi {

MediaType::MediaType() { std::memset(&type_, 0, sizeof(type_)); }

MediaType::MediaType(const GUID& major, const GUID& sub, const GUID& format) : MediaType() {
  type_.majortype = major;
  type_.subtype = sub;
  type_.formattype = format;
  type_.bFixedSizeSamples = TRUE;
  type_.lSampleSize = 1;
}

MediaType::MediaType(const AM_MEDIA_TYPE& type) : MediaType() { CopyMediaType(&type_, &type); }

MediaType::MediaType(const MediaType& other) : MediaType() { CopyMediaType(&type_, &other.type_); }

MediaType::MediaType(MediaType&& other) noexcept : type_(other.type_) {
  other.type_.pbFormat = nullptr;
  other.type_.cbFormat = 0;
  other.type_.pUnk = nullptr;
}

MediaType& MediaType::operator=(const MediaType& other) {
  // Without this check, self-assignment would free the block it is about to copy.
  if (this != &other) {
    FreeMediaType(type_);
    CopyMediaType(&type_, &other.type_);
  }
  return *this;
}

MediaType& MediaType::operator=(MediaType&& other) noexcept {
  if (this != &other) {
    FreeMediaType(type_);
    type_ = other.type_;
    other.type_.pbFormat = nullptr;
    other.type_.cbFormat = 0;
    other.type_.pUnk = nullptr;
  }
  return *this;
}

MediaType::~MediaType() { FreeMediaType(type_); }

bool MediaType::SetFormat(const GUID& format_type, const void* data, ULONG size) {
  BYTE* block = nullptr;
  if (size) {
    block = static_cast<BYTE*>(CoTaskMemAlloc(size));
    if (!block) return false;
    if (data) {
      std::memcpy(block, data, size);
    } else {
      std::memset(block, 0, size);
    }
  }
  // The old block goes only after the new one is allocated and filled, so a failure changes
  // nothing and data may point into the old block.
  if (type_.pbFormat) CoTaskMemFree(type_.pbFormat);
  type_.pbFormat = block;
  type_.cbFormat = size;
  type_.formattype = format_type;
  return true;
}

bool MediaType::MatchesPartial(const AM_MEDIA_TYPE& other) const {
  auto same = [](const GUID& a, const GUID& b) { return a == GUID_NULL || b == GUID_NULL || a == b; };
  return same(type_.majortype, other.majortype) && same(type_.subtype, other.subtype) &&
         same(type_.formattype, other.formattype);
}

// The required length starts at 0, so a format type not listed passes with any length. The fixed
// part must be present before its size field is read: a WAVEFORMATEX with cbSize 22 needs 18 + 22
// = 40 bytes.
HRESULT ValidateMediaTypeFormat(const AM_MEDIA_TYPE& type) {
  if (type.cbFormat && !type.pbFormat) return VFW_E_INVALIDMEDIATYPE;
  const GUID& f = type.formattype;
  ULONG need = 0;
  if (f == FORMAT_WaveFormatEx) {
    need = sizeof(WAVEFORMATEX);
    if (type.cbFormat >= need) {
      const auto* w = reinterpret_cast<const WAVEFORMATEX*>(type.pbFormat);
      need += w->cbSize;
    }
  } else if (f == FORMAT_VideoInfo) {
    need = sizeof(VIDEOINFOHEADER);
  } else if (f == FORMAT_VideoInfo2) {
    need = sizeof(VIDEOINFOHEADER2);
  } else if (f == FORMAT_MPEGVideo) {
    // Using offsetof leaves out the one-element array and padding: the header starts at 88 + 4 + 4
    // = 96, so 12 header bytes need 108.
    need = offsetof(MPEG1VIDEOINFO, bSequenceHeader);
    if (type.cbFormat >= need) {
      const auto* m = reinterpret_cast<const MPEG1VIDEOINFO*>(type.pbFormat);
      need += m->cbSequenceHeader;
    }
  } else if (f == FORMAT_MPEG2Video) {
    need = offsetof(MPEG2VIDEOINFO, dwSequenceHeader);
    if (type.cbFormat >= need) {
      const auto* m = reinterpret_cast<const MPEG2VIDEOINFO*>(type.pbFormat);
      need += m->cbSequenceHeader;
    }
  }
  return type.cbFormat >= need ? S_OK : VFW_E_INVALIDMEDIATYPE;
}

}  // namespace lumi
