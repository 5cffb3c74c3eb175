// Decoder interfaces the engine reaches on its audio filters: the system
// MPEG audio decoder's settings (its dual-mono mode) and kernel-streaming
// properties of hardware stream decoders.
#pragma once

#include "media/filter_interfaces.h"

// Dual-mono output of IMpegAudioDecoder.
enum : ULONG {
  AM_MPEG_AUDIO_DUAL_MERGE = 0,
  AM_MPEG_AUDIO_DUAL_LEFT = 1,
  AM_MPEG_AUDIO_DUAL_RIGHT = 2,
};

struct IMpegAudioDecoder : IUnknown {
  static constexpr const GUID& kIid = IID_IMpegAudioDecoder;
  virtual HRESULT get_FrequencyDivider(ULONG* divider) = 0;
  virtual HRESULT put_FrequencyDivider(ULONG divider) = 0;
  virtual HRESULT get_DecoderAccuracy(ULONG* accuracy) = 0;
  virtual HRESULT put_DecoderAccuracy(ULONG accuracy) = 0;
  virtual HRESULT get_Stereo(ULONG* stereo) = 0;
  virtual HRESULT put_Stereo(ULONG stereo) = 0;
  virtual HRESULT get_DecoderWordSize(ULONG* size) = 0;
  virtual HRESULT put_DecoderWordSize(ULONG size) = 0;
  virtual HRESULT get_IntegerDecode(ULONG* on) = 0;
  virtual HRESULT put_IntegerDecode(ULONG on) = 0;
  virtual HRESULT get_DualMode(ULONG* mode) = 0;
  virtual HRESULT put_DualMode(ULONG mode) = 0;
  virtual HRESULT get_AudioFormat(void* format) = 0;
};

// A property request: the set, the property id and what to do with it.
struct KSPROPERTY {
  GUID Set;
  ULONG Id;
  ULONG Flags;
};
static_assert(sizeof(KSPROPERTY) == 24, "a property request is 24 bytes");
constexpr ULONG KSPROPERTY_TYPE_GET = 0x00000001;
constexpr ULONG KSPROPERTY_TYPE_SET = 0x00000002;

struct IKsControl : IUnknown {
  static constexpr const GUID& kIid = IID_IKsControl;
  virtual HRESULT KsProperty(KSPROPERTY* property, ULONG propertyLength, void* data, ULONG dataLength,
                             ULONG* returned) = 0;
  virtual HRESULT KsMethod(KSPROPERTY* method, ULONG methodLength, void* data, ULONG dataLength,
                           ULONG* returned) = 0;
  virtual HRESULT KsEvent(KSPROPERTY* event, ULONG eventLength, void* data, ULONG dataLength, ULONG* returned) = 0;
};
