// The control container: windows of the classes "AtlAxWin71" and
// "AtlAxWinLic71", each with a host object that makes one control and
// keeps it for the window's life.
#include <mutex>
#include <string>

#include "com/com_runtime.h"
#include "mediaplayer/media_player.h"
#include "types/guid.h"

namespace {

constexpr char16_t kContainerClass[] = u"AtlAxWin71";
constexpr char16_t kLicensedContainerClass[] = u"AtlAxWinLic71";

// The window owns one reference, kept as a raw pointer in its GWLP_USERDATA slot from WM_CREATE to
// WM_DESTROY. References handed out by AtlAxGetHost can outlive the window; after Shutdown such a
// host has no control and QueryControl gives E_FAIL.
class ContainerHost final : public CUnknown, public IAxWinHostWindow {
 public:
  explicit ContainerHost(HWND window) : CUnknown("ContainerHost", nullptr), window_(window) {}
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override {
    if (iid == IID_IAxWinHostWindow) return GetInterface(static_cast<IAxWinHostWindow*>(this), out);
    return CUnknown::NonDelegatingQueryInterface(iid, out);
  }

  // Only a class id string that GuidFromWString accepts will do as the name. The new control is
  // made and sited before the old one is dropped, so a failed creation leaves the previous control
  // in place.
  HRESULT CreateControl(LPCOLESTR name, HWND window, IStream*) override {
    if (!name) return E_INVALIDARG;
    GUID clsid{};
    if (!lumi::GuidFromWString(name, clsid)) return E_INVALIDARG;
    lumi::ComPtr<IUnknown> control;
    const HRESULT hr =
        CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void**>(control.ReleaseAndGetAddressOf()));
    if (FAILED(hr)) return hr;
    if (window) window_ = window;
    lumi::ComPtr<IMediaPlayerSite> site;
    // A control that does not answer IMediaPlayerSite is still kept; it is just not told of its
    // window or size.
    if (SUCCEEDED(control->QueryInterface(IID_IMediaPlayerSite, reinterpret_cast<void**>(site.ReleaseAndGetAddressOf())))) {
      site->SetSiteWindow(window_);
      RECT client{};
      // Sizes the control at once, because a WM_SIZE that came before it existed was dropped by
      // Resized.
      if (GetClientRect(window_, &client)) site->OnSiteResized(client.right - client.left, client.bottom - client.top);
    }
    // Detaches and releases the earlier control, if there is one; this must come before control_
    // takes the new one, or the new one would lose its window.
    Shutdown();
    control_ = std::move(control);
    return S_OK;
  }

  HRESULT QueryControl(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!control_) return E_FAIL;
    return control_->QueryInterface(iid, out);
  }

  void Resized(LONG width, LONG height) {
    lumi::ComPtr<IMediaPlayerSite> site;
    if (control_ &&
        SUCCEEDED(control_->QueryInterface(IID_IMediaPlayerSite, reinterpret_cast<void**>(site.ReleaseAndGetAddressOf()))))
      site->OnSiteResized(width, height);
  }

  // The window is going: the control lets go of it and is released.
  void Shutdown() {
    lumi::ComPtr<IMediaPlayerSite> site;
    if (control_ &&
        SUCCEEDED(control_->QueryInterface(IID_IMediaPlayerSite, reinterpret_cast<void**>(site.ReleaseAndGetAddressOf()))))
      site->SetSiteWindow(nullptr);
    control_.Reset();
  }

 private:
  HWND window_;
  lumi::ComPtr<IUnknown> control_;
};

ContainerHost* HostOf(HWND window) {
  // Null before WM_CREATE has stored the host and again once WM_DESTROY has cleared the slot.
  return reinterpret_cast<ContainerHost*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

LRESULT ContainerProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_CREATE: {
      auto* host = new (std::nothrow) ContainerHost(window);
      // Returning -1 from WM_CREATE makes the window's creation fail.
      if (!host) return -1;
      host->NonDelegatingAddRef();
      SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(host));
      return 0;
    }
    case WM_SIZE:
      // The low word is the width and the high word the height: 0x00F00140 gives 320 x 240.
      if (ContainerHost* host = HostOf(window))
        host->Resized(static_cast<LONG>(lparam & 0xFFFF), static_cast<LONG>((lparam >> 16) & 0xFFFF));
      return 0;
    case WM_DESTROY:
      if (ContainerHost* host = HostOf(window)) {
        // Cleared first, so a message sent while the control lets go finds no host.
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        host->Shutdown();
        host->NonDelegatingRelease();
      }
      return 0;
    default:
      return DefWindowProcW(window, message, wparam, lparam);
  }
}

bool Register(const char16_t* name) {
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = &ContainerProcedure;
  window_class.lpszClassName = name;
  // A repeated registration counts as success, which lets AtlAxWinInit be called again.
  return RegisterClassW(&window_class) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

}  // namespace

BOOL AtlAxWinInit() {
  static std::mutex lock;
  std::lock_guard<std::mutex> hold(lock);
  return Register(kContainerClass) && Register(kLicensedContainerClass) ? TRUE : FALSE;
}

HRESULT AtlAxGetHost(HWND window, IUnknown** host) {
  if (!host) return E_POINTER;
  *host = nullptr;
  char16_t name[32] = {};
  GetClassNameW(window, name, 32);
  const std::u16string class_name(name);
  // Checked before the slot is read, since other window classes may keep something else there. If
  // GetClassNameW fails, the name stays empty and matches neither class.
  if (class_name != kContainerClass && class_name != kLicensedContainerClass) return E_FAIL;
  ContainerHost* object = HostOf(window);
  if (!object) return E_FAIL;
  return object->NonDelegatingQueryInterface(IID_IUnknown, reinterpret_cast<void**>(host));
}
