// The enhanced renderer's source rectangle for zoom tests: read back from
// the renderer, and a marker put on it so that a later send shows.
#pragma once

#include <gtest/gtest.h>

#include "media/media.h"

namespace controltest {

inline MFVideoNormalizedRect SourceOf(IBaseFilter* evr) {
  lumi::ComPtr<IMFGetService> service;
  lumi::ComPtr<IMFVideoDisplayControl> display;
  MFVideoNormalizedRect source{-1, -1, -1, -1};
  RECT target{};
  if (SUCCEEDED(evr->QueryInterface(IID_IMFGetService, service.OutVoid())) &&
      SUCCEEDED(service->GetService(MR_VIDEO_RENDER_SERVICE, IID_IMFVideoDisplayControl, display.OutVoid())))
    display->GetVideoPosition(&source, &target);
  return source;
}

// Puts the marker {0.1, 0.1, 0.2, 0.2} on the renderer.
inline void MarkSource(IBaseFilter* evr) {
  lumi::ComPtr<IMFGetService> service;
  lumi::ComPtr<IMFVideoDisplayControl> display;
  ASSERT_EQ(evr->QueryInterface(IID_IMFGetService, service.OutVoid()), S_OK);
  ASSERT_EQ(service->GetService(MR_VIDEO_RENDER_SERVICE, IID_IMFVideoDisplayControl, display.OutVoid()), S_OK);
  const MFVideoNormalizedRect marker{0.1f, 0.1f, 0.2f, 0.2f};
  ASSERT_EQ(display->SetVideoPosition(&marker, nullptr), S_OK);
}

}  // namespace controltest
