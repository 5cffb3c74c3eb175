// The engine's GUID constants: class ids, interface ids, media subtypes and
// categories. Their values are kept as text and parsed once when the engine
// module loads (see engine_guids.cpp).
#pragma once

#include "media/media_guids.h"  // the published media ids (MEDIATYPE_Video, renderer classes, ...)
#include "types/guid.h"

extern const GUID GUID_DEVCLASS_DISPLAY;
extern const GUID CLSID_WMFileSourceAlt;          // Windows Media source when DX_WMF_SourceFilter is 1
extern const GUID CLSID_SourceKind40000;          // source filter of source kind 0x40000
extern const GUID CLSID_SourceKind8;              // also tried before CLSID_URLReader
extern const GUID CLSID_SourceKind10;
extern const GUID CLSID_OverlayMixer2;            // accepted beside CLSID_OverlayMixer
extern const GUID CLSID_MidiParser;
extern const GUID CLSID_VendorDvdNavigator;       // replaces CLSID_QVNAVX in the DVD chain
extern const GUID CLSID_VendorVideoDecoder;       // replaces CLSID_QVVSD
extern const GUID CLSID_VendorAudioDecoder;       // replaces CLSID_QVAUD; decoder state file owner
extern const GUID CLSID_SystemVideoDecoder;
extern const GUID CLSID_SystemAudioDecoder;
extern const GUID CLSID_DMOVideoDecoder;
extern const GUID MEDIASUBTYPE_H264_AVC;
extern const GUID CLSID_H264Fallback1;            // also counts as an H.264 decoder
extern const GUID CLSID_H264Fallback2;
extern const GUID CLSID_DvrMsVideoDecoder;        // recorded TV when DX_DVRMS_QVMMD is set
extern const GUID CLSID_Mpeg4Decoder;
extern const GUID CLSID_Mpeg4Decoder_divx;
extern const GUID CLSID_Mpeg4Decoder_xvid;
extern const GUID CLSID_Mpeg4Decoder2;
extern const GUID CLSID_Decoder_IV41;
extern const GUID CLSID_Decoder_IV50;
extern const GUID CLSID_AudioEffectProbe;
extern const GUID IID_IQVWenu;
extern const GUID IID_IAudioEffect1;
extern const GUID IID_IAudioEffect2;
extern const GUID IID_IAudioEffect3;              // also used by the media-player path
extern const GUID IID_IAudioEffect4;
extern const GUID IID_PseudoCdSeeking;            // the audio CD source's seeking interface
extern const GUID IID_IPrivateGraph1;
extern const GUID IID_IPrivateGraph2;
extern const GUID IID_IPrivateGraph3;
extern const GUID CLSID_ComponentFacetObject;
extern const GUID IID_IComponentFacetObject;
extern const GUID CLSID_DvdPropertyRemap;         // built-in value of CLSID_QVDVDPROP
// Subtypes that ClassifyMediaSubtype recognises.
extern const GUID MEDIASUBTYPE_DIVX;
extern const GUID MEDIASUBTYPE_DIV6;
extern const GUID MEDIASUBTYPE_DX50;
extern const GUID MEDIASUBTYPE_DIV4;
extern const GUID MEDIASUBTYPE_DIV3;
extern const GUID MEDIASUBTYPE_DVX1;
extern const GUID MEDIASUBTYPE_XVID;
extern const GUID MEDIASUBTYPE_WAVE_2000;
// {FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF}, which the timeline player compares against.
extern const GUID GUID_AllOnes;

// Codes of ClassifyMediaSubtype.
enum MediaSubtypeClass : int32_t {
  MSC_OTHER = 0,
  MSC_DIVX = 1,
  MSC_DIV6 = 2,
  MSC_DX50 = 3,
  MSC_DIV4 = 4,
  MSC_DIV3 = 5,
  MSC_DVX1 = 6,
  MSC_XVID = 7,
  MSC_AUDIO_2000 = 129,
};
int32_t ClassifyMediaSubtype(const GUID& major_type, const GUID& subtype);

// True for the DVD-family media type codes 1 to 4.
bool IsDvdTypeNavigatorOverridden(int32_t media_type);
