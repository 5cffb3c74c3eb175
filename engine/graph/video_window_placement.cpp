// Saving and restoring the video window's placement around renderer
// rebuilds: the new renderer gets the old owner, drain, style and place.
#include "core/dx_settings.h"
#include "core/engine_helpers.h"
#include "graph/builder_helpers.h"
#include "window/window.h"

using lumi::ComPtr;

namespace {

HRESULT TakeVideoWindow(IUnknown* graphObject, ComPtr<IVideoWindow>& window) {
  if (!graphObject) return E_POINTER;
  HRESULT hr = graphObject->QueryInterface(IID_IVideoWindow, window.OutVoid());
  if (SUCCEEDED(hr) && !window) hr = E_NOINTERFACE;
  return hr;
}

}  // namespace

HRESULT PlaceVideoWindow(VideoWindowState* state, IUnknown* graphObject, int32_t hide) {
  if (!state) return E_POINTER;
  ComPtr<IVideoWindow> window;
  HRESULT hr = TakeVideoWindow(graphObject, window);
  if (FAILED(hr)) return PassHResult(hr);
  if (hide && FAILED(hr = window->put_Visible(OAFALSE))) return PassHResult(hr);

  // Read into a copy: a failed read must not leave a half-taken state
  // marked as saved.
  VideoWindowState taken = *state;
  LONG style = 0, left = 0, top = 0, width = 0, height = 0, autoShow = OATRUE;
  if (FAILED(hr = window->get_Owner(&taken.owner)) || FAILED(hr = window->get_MessageDrain(&taken.messageDrain)) ||
      FAILED(hr = window->get_WindowStyle(&style)) ||
      FAILED(hr = window->GetWindowPosition(&left, &top, &width, &height)) ||
      FAILED(hr = window->get_AutoShow(&autoShow)))
    return PassHResult(hr);
  taken.windowStyle = style;
  taken.width = width;
  taken.height = height;
  taken.autoShow = autoShow;
  taken.saved = 1;

  // The window reports its place on the screen; it is put back relative to
  // its owner. Without an owner window the screen is the owner.
  RECT ownerRect{0, 0, 0, 0};
  if (!taken.owner || !GetWindowRect(reinterpret_cast<HWND>(taken.owner), &ownerRect)) ownerRect = RECT{0, 0, 0, 0};
  taken.left = static_cast<int32_t>(int64_t{left} - ownerRect.left);
  taken.top = static_cast<int32_t>(int64_t{top} - ownerRect.top);
  *state = taken;
  return S_OK;
}

HRESULT PlaceVideoWindowNotify(const VideoWindowState* state, IUnknown* graphObject, int32_t show) {
  if (!state) return E_POINTER;
  if (state->saved == 0) return E_UNEXPECTED;
  ComPtr<IVideoWindow> window;
  HRESULT hr = TakeVideoWindow(graphObject, window);
  if (FAILED(hr)) return PassHResult(hr);
  if (FAILED(hr = window->put_AutoShow(state->autoShow)) || FAILED(hr = window->put_WindowStyle(state->windowStyle)) ||
      FAILED(hr = window->put_Owner(state->owner)) || FAILED(hr = window->put_MessageDrain(state->messageDrain)))
    return PassHResult(hr);
  if (show && (FAILED(hr = window->SetWindowPosition(state->left, state->top, state->width, state->height)) ||
               FAILED(hr = window->put_Visible(OATRUE))))
    return PassHResult(hr);

  if (GetDXSetting("DX_Notify_WM_Size", 0) != 0) {
    const HWND owner = reinterpret_cast<HWND>(state->owner);
    RECT client;
    if (owner && GetClientRect(owner, &client)) {
      const DWORD size = MAKELONG(static_cast<WORD>(client.right - client.left),
                                  static_cast<WORD>(client.bottom - client.top));
      SendMessageW(owner, WM_SIZE, SIZE_RESTORED, static_cast<LPARAM>(size));
    }
  }
  return S_OK;
}
