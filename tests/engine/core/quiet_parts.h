// Engine parts that do nothing and answer "not implemented" or 0, for
// tests that need the engine's sub-objects present but inert.
#pragma once

#include "core/engine_parts.h"
#include "types/hresult.h"

namespace lumi::test {

struct QuietNavigation : NavigationFacet {
  void DropCachedInterfaces() override {}
  HRESULT GetZoomRect(int32_t*, int32_t*, int32_t*, int32_t*) override { return E_NOTIMPL; }
  HRESULT SendNavigatorCommand(int32_t*, int32_t*, int32_t) override { return E_NOTIMPL; }
  HRESULT SetNavigatorProperty(int32_t) override { return E_NOTIMPL; }
  HRESULT SetNavigatorValue(double) override { return E_NOTIMPL; }
  int32_t GetSubpictureCapability(int32_t) override { return 0; }
  HRESULT SetSubpictureFlag(int32_t, int32_t) override { return E_NOTIMPL; }
};
struct QuietVideo : VideoFacet {
  void DropCachedInterfaces() override {}
  HRESULT GetWindowPosition(int32_t*, int32_t*, int32_t*, int32_t*) override { return E_NOTIMPL; }
  HRESULT Operation20(int32_t) override { return 0; }
  HRESULT Operation22(int32_t) override { return 0; }
  int32_t GetOption35() override { return 0; }
  void SetOption36(int32_t) override {}
};
struct QuietAudio : CAudioControl {
  void DropCachedInterfaces() override {}
  HRESULT GetCapabilities(uint8_t*) override { return E_NOTIMPL; }
  HRESULT SetChannelMask(uint32_t) override { return 0; }
};
struct QuietEvent : EventFacet {
  void DropCachedInterfaces() override {}
  HRESULT SetNotifyWindow(HWND, UINT, LONG_PTR) override { return 0; }
};
struct QuietProperty3 : PropertyFacet3 {
  void ReleaseCachedInterface() override {}
};
struct QuietBookmarks : BookmarkList {
  HRESULT Load() override { return S_OK; }
  HRESULT Save() override { return S_OK; }
};
struct QuietClearPlay : ClearPlayFilter {
  HRESULT Init() override { return S_OK; }
};

}  // namespace lumi::test
