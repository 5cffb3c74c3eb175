// The filters a deinterlace probe graph is made of in tests: a DVD
// navigator with one MPEG-2 video output and a video decoder that turns it
// into an interlaced 720 x 480 YUY2 picture (a VIDEOINFOHEADER2), handed
// to the builder's next adds of their classes.
#pragma once

#include <vector>

#include "core/filter_catalogue.h"
#include "graph/vmr_video_desc.h"
#include "private_filter.h"

namespace graphtest {

// The bob device, the one mode the system's mixing renderers offer for an
// interlaced picture.
inline constexpr GUID kBobDevice = {0x335AA36E, 0x7884, 0x43A4, {0x9C, 0x91, 0x7F, 0x87, 0xFA, 0xF3, 0xE3, 0x7E}};

inline lumi::MediaType InterlacedPicture() {
  VIDEOINFOHEADER2 vih = {};
  vih.AvgTimePerFrame = 333667;
  vih.dwInterlaceFlags = AMINTERLACE_IsInterlaced;
  vih.bmiHeader.biSize = 40;
  vih.bmiHeader.biWidth = 720;
  vih.bmiHeader.biHeight = 480;
  vih.bmiHeader.biCompression = 0x32595559;  // YUY2
  lumi::MediaType type(MEDIATYPE_Video, MEDIASUBTYPE_YUY2, FORMAT_VideoInfo2);
  type.SetFormat(FORMAT_VideoInfo2, &vih, sizeof vih);
  return type;
}

inline ComPtr<IBaseFilter> MakeProbeNavigator() {
  lumi::PinDescription video{u"Video", PINDIR_OUTPUT, {lumi::MediaType(MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO)}, {}};
  return MakeFilter(u"navigator", {video}, {}, CLSID_QVNAVX);
}

// The decoder answers the private interfaces `ids` (none: a plain filter,
// *raw null); its input takes MPEG-2 video of major type `inputMajor`.
inline ComPtr<IBaseFilter> MakeProbeDecoder(std::vector<GUID> ids, PrivateFilter** raw,
                                            const GUID& inputMajor = MEDIATYPE_Video) {
  lumi::PinDescription in{
      u"Video In", PINDIR_INPUT, {}, {lumi::MediaType(inputMajor, MEDIASUBTYPE_MPEG2_VIDEO, GUID_NULL)}};
  lumi::PinDescription out{u"Video Out", PINDIR_OUTPUT, {InterlacedPicture()}, {}};
  if (raw) *raw = nullptr;
  if (ids.empty()) return MakeFilter(u"video decoder", {in, out}, {}, CLSID_QVVSD);
  return MakePrivateFilter(u"video decoder", {in, out}, std::move(ids), {}, CLSID_QVVSD, raw);
}

// The references held on `object` (besides the caller's own counting).
inline ULONG References(IUnknown* object) {
  object->AddRef();
  return object->Release();
}

}  // namespace graphtest
