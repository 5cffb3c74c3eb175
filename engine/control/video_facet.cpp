// The video facet: the graph's video window and basic video, hardware
// decoding preference, deinterlacing and the mixing renderer's mixer, with
// inner interfaces for the deinterlace control, its mode list and the
// mixer.
#include "core/video_facet.h"

#include <cstring>
#include <new>

#include "control/facet_creators.h"
#include "control/facet_plumbing.h"
#include "control/renderer_colors.h"
#include "control/renderer_presenter.h"
#include "core/cmmapi.h"
#include "core/dx_settings.h"
#include "core/engine_helpers.h"
#include "core/filter_catalogue.h"
#include "core/registry_helpers.h"
#include "core/display_probes.h"
#include "graph/builder_helpers.h"
#include "graph/graph_utility.h"
#include "display/display.h"
#include "graph/graph_builder.h"
#include "graph/graph_enumerators.h"

namespace priv = lumi::priv;
using control::CachedInterface;
using lumi::ComPtr;

namespace {

// Entries of the table can be null, so callers here test the function pointer before using it.
const GraphBuilderOps& Ops() { return EngineCreatorTable().builderOps; }

// The display driver's escape 0x6E89: a 256-byte record of little-endian
// words (size, 0, 15, 0, operation, item, item values...), answered with
// one status word that must come back 0.
class DriverRecord {
 public:
  // The words at 4 and 12 keep the zeros of the array's initialiser, which the record's layout
  // needs. Item values start at offset 24, after these six words.
  DriverRecord(int32_t operation, int32_t item) {
    Set(0, 256);
    Set(8, 15);
    Set(16, operation);
    Set(20, item);
  }
  // Copying through memcpy avoids alignment and aliasing trouble in the byte array. The offset is
  // not checked: it must be at most 252 so that four bytes fit.
  void Set(size_t offset, int32_t value) { std::memcpy(bytes_ + offset, &value, sizeof value); }
  int32_t Get(size_t offset) const {
    int32_t value = 0;
    std::memcpy(&value, bytes_ + offset, sizeof value);
    return value;
  }
  // A read's answer comes back in the record's own words.
  HRESULT Send() {
    HDC screen = GetDC(nullptr);
    if (!screen) return E_FAIL;
    // Starts at a failing value, so a driver that accepts the escape but writes no status counts
    // as a failure and not as a success.
    int32_t status = -1;
    const int done = ExtEscape(screen, kEscape, sizeof bytes_, reinterpret_cast<const char*>(bytes_), sizeof status,
                               reinterpret_cast<char*>(&status));
    ReleaseDC(nullptr, screen);
    // ExtEscape returns 0 for an escape the driver does not implement and a negative number for an
    // error; both end here, as does a nonzero status from the driver itself.
    if (done <= 0 || status != 0) return E_FAIL;
    return S_OK;
  }
  const uint8_t* bytes() const { return bytes_; }

 private:
  static constexpr int kEscape = 0x6E89;
  uint8_t bytes_[256] = {};
};

// Tells whether an object is a filter of one of the two decoder classes the private deinterlace
// calls below are meant for. Answering the private interface is not enough, so the class id
// decides. A null object, one that is no filter, or one that gives no class id yields false.
bool IsDeinterlacingDecoder(IUnknown* object) {
  ComPtr<IBaseFilter> filter;
  CLSID clsid = GUID_NULL;
  if (!object || FAILED(object->QueryInterface(IID_IBaseFilter, filter.OutVoid())) || !filter ||
      FAILED(filter->GetClassID(&clsid)))
    return false;
  return clsid == CLSID_QVH264DEC || clsid == CLSID_QVVC1DEC;
}

// Most calls choose between two targets: if the engine has a media player host, the call goes
// there; otherwise Window() fetches the graph's IVideoWindow through a cache and Basic() queries
// IBasicVideo anew. Calls without a host branch fail with E_NOTIMPL through FetchWindow while a
// host exists. The state kept here is the cached window and the display change guard, and Reset
// clears both. The inner interfaces are bases of this same object, so they share its engine
// pointer and its lifetime.
class CVideoFacet final : public VideoFacet,
                          public VideoDeinterlaceControl,
                          public VideoDeinterlaceModeList,
                          public DisplayDriverEscapes,
                          public VideoMixerControl {
 public:
  explicit CVideoFacet(CMMAPI* engine) : engine_(control::RequireEngine(engine)) {}
  ~CVideoFacet() override = default;

  // Dropping the cached interface makes the next Window() call fetch it from the current graph.
  // Clearing the guard here is also what ends the handling of a display change in
  // NotifyOwnerMessage.
  HRESULT Reset() override {
    videoWindow_.Reset();
    displayChangeBusy_ = 0;
    return 0;
  }

  // With a host the style is accepted and ignored, so callers need not tell the two cases apart.
  HRESULT PutWindowStyle(LONG v) override {
    if (Host()) return 0;
    return Window([&](IVideoWindow* w) { return w->put_WindowStyle(v); });
  }
  HRESULT GetWindowStyle(LONG* v) override {
    if (CWmpHost* host = Host()) return host->GetWindowStyle(v);
    return Window([&](IVideoWindow* w) { return w->get_WindowStyle(v); });
  }
  // This call and the others that go straight to Window() have no counterpart on the host; with
  // one present they return E_NOTIMPL.
  HRESULT PutWindowStyleEx(LONG v) override { return Window([&](IVideoWindow* w) { return w->put_WindowStyleEx(v); }); }
  HRESULT GetWindowStyleEx(LONG* v) override { return Window([&](IVideoWindow* w) { return w->get_WindowStyleEx(v); }); }
  HRESULT PutWindowState(LONG v) override { return Window([&](IVideoWindow* w) { return w->put_WindowState(v); }); }
  HRESULT GetWindowState(LONG* v) override { return Window([&](IVideoWindow* w) { return w->get_WindowState(v); }); }
  // With a host the value is stored before the window is shown or hidden, and the results of both
  // steps are ignored. GetVisible later reads the host's stored value and not the window's state.
  HRESULT PutVisible(LONG visible) override {
    if (CWmpHost* host = Host()) {
      host->SetUserValue(visible);
      host->ShowHostWindow(visible);
      return 0;
    }
    const HRESULT hr = FetchWindow();
    if (FAILED(hr)) return hr;
    // Either setting at 4 is enough. The presenter is put back to its default size before the
    // visibility changes, and a failure there does not stop put_Visible.
    if (GetDXSetting("DX_ForceVideoRenderer", 0) == 4 || GetDXSetting("DX_VideoRendererType", 0) == 4)
      ResetGlintorPresenter();
    return videoWindow_.as<IVideoWindow>()->put_Visible(visible);
  }
  HRESULT GetVisible(LONG* v) override {
    if (CWmpHost* host = Host()) {
      if (!v) return E_INVALIDARG;
      // Read into a local first, so the caller's variable stays as it was when the host fails.
      int32_t value = 0;
      const HRESULT hr = host->GetUserValue(&value);
      if (SUCCEEDED(hr)) *v = value;
      return hr;
    }
    return Window([&](IVideoWindow* w) { return w->get_Visible(v); });
  }
  HRESULT PutLeft(LONG v) override { return Window([&](IVideoWindow* w) { return w->put_Left(v); }); }
  HRESULT GetLeft(LONG* v) override { return Window([&](IVideoWindow* w) { return w->get_Left(v); }); }
  HRESULT PutTop(LONG v) override { return Window([&](IVideoWindow* w) { return w->put_Top(v); }); }
  HRESULT GetTop(LONG* v) override { return Window([&](IVideoWindow* w) { return w->get_Top(v); }); }
  HRESULT PutWidth(LONG v) override { return Window([&](IVideoWindow* w) { return w->put_Width(v); }); }
  HRESULT GetWidth(LONG* v) override { return Window([&](IVideoWindow* w) { return w->get_Width(v); }); }
  HRESULT PutHeight(LONG v) override { return Window([&](IVideoWindow* w) { return w->put_Height(v); }); }
  HRESULT GetHeight(LONG* v) override { return Window([&](IVideoWindow* w) { return w->get_Height(v); }); }
  // OAHWND is an integer wide enough for a window handle, hence the casts here and in the getter.
  HRESULT PutOwner(OAHWND v) override {
    if (CWmpHost* host = Host()) return host->SetParentWindow(reinterpret_cast<HWND>(v));
    return Window([&](IVideoWindow* w) { return w->put_Owner(v); });
  }
  HRESULT GetOwner(OAHWND* v) override {
    if (CWmpHost* host = Host()) {
      if (!v) return E_INVALIDARG;
      HWND owner = nullptr;
      const HRESULT hr = host->GetParentWindow(&owner);
      if (SUCCEEDED(hr)) *v = reinterpret_cast<OAHWND>(owner);
      return hr;
    }
    return Window([&](IVideoWindow* w) { return w->get_Owner(v); });
  }
  HRESULT PutMessageDrain(OAHWND v) override {
    if (CWmpHost* host = Host()) return host->SetMouseTarget(reinterpret_cast<HWND>(v));
    return Window([&](IVideoWindow* w) { return w->put_MessageDrain(v); });
  }
  HRESULT GetMessageDrain(OAHWND* v) override {
    // The host offers no way here to read the target back: S_FALSE is a success code, yet the
    // caller's variable is not written.
    if (Host()) return S_FALSE;
    return Window([&](IVideoWindow* w) { return w->get_MessageDrain(v); });
  }
  HRESULT PutAutoShow(LONG v) override { return Window([&](IVideoWindow* w) { return w->put_AutoShow(v); }); }
  HRESULT SetWindowPosition(LONG l, LONG t, LONG wd, LONG h) override {
    if (CWmpHost* host = Host()) return host->SetWindowPosition(l, t, wd, h);
    return Window([&](IVideoWindow* w) { return w->SetWindowPosition(l, t, wd, h); });
  }
  HRESULT GetWindowPosition(LONG* l, LONG* t, LONG* wd, LONG* h) override {
    if (CWmpHost* host = Host()) return host->GetWindowPosition(l, t, wd, h);
    return Window([&](IVideoWindow* w) { return w->GetWindowPosition(l, t, wd, h); });
  }

  // Handles WM_DEVICECHANGE with DBT_DEVNODES_CHANGED and WM_DISPLAYCHANGE itself; other messages,
  // including other device changes, go on to the last lines. The media type and the builder are
  // read once at the start and used for the whole message.
  HRESULT NotifyOwnerMessage(OAHWND window, LONG message, LONG_PTR wParam, LONG_PTR lParam) override {
    constexpr LONG kDeviceChange = 0x219, kDisplayChange = 0x7E;
    constexpr LONG_PTR kDevNodesChanged = 7;
    const int32_t type = engine_->mediaType;
    TQVGraphBuilder* builder = control::BuilderOf(engine_);
    if (message == kDeviceChange && wParam == kDevNodesChanged) {
      int32_t changed = 0;
      // Device node changes are frequent and mostly concern other hardware, so nothing happens
      // unless the check succeeds and reports a different display adapter.
      if (builder && SUCCEEDED(CheckDisplayAdapterChanged(builder, &changed)) && changed) {
        if (builder->utility) builder->utility->NotifyGraphEvent(0x8706, 0, 0);
        StoreAdapterDescription();
        // The stored description is updated in either case, but the cached window survives when
        // the setting is nonzero or the media type is 49 to 52.
        if (GetDXSetting("DX_IgnoreVGAChange", 0) == 0 && (type < 49 || type > 52)) Reset();
      }
      return 0;
    }
    if (message == kDisplayChange) {
      // Handling the change can call into the graph and lead back here; the nested message then
      // returns S_FALSE and leaves the work to the outer one. The guard is a plain integer, so it
      // serves re-entry and not several threads.
      if (displayChangeBusy_) return S_FALSE;  // one at a time
      displayChangeBusy_ = 1;
      if (type >= 1 && type <= 4) {
        OnDvdDisplayChange(builder);
      } else if (IsWindowsVistaOrLater()) {  // Windows 6 or later
        // The results of these two notifications are not returned, so a navigator or player that
        // refuses them does not keep the reset below from running.
        if (type == MEDIA_TYPE_BDRE)
          PassHResult(control::ForwardOnce<priv::BdReNavigator::Set>(engine_, 42u, uintptr_t{0}, uintptr_t{0}));
        if (type == MEDIA_TYPE_BD)
          PassHResult(control::ForwardOnce<priv::SourcePlayer::Set>(engine_, 42u, uintptr_t{0}, uintptr_t{0}));
      }
      // Must stay on the way out of this branch: besides dropping the window it clears
      // displayChangeBusy_. Without it each later display change would return S_FALSE at the
      // guard.
      Reset();
      return 0;
    }
    // For other media types the message is reported as handled without fetching the window.
    if (type < 50 || type > 52) return 0;
    return Window([&](IVideoWindow* w) { return w->NotifyOwnerMessage(window, message, wParam, lParam); });
  }

  // Follows the DirectShow convention: a null buffer asks for the size needed, a second call with
  // that much memory gets the image.
  HRESULT GetCurrentImage(LONG* size, LONG* buffer) override {
    TQVGraphBuilder* builder = control::BuilderOf(engine_);
    // In this builder state an image is given only if the graph can seek to absolute positions.
    // Just one capability is asked for, so CheckCapabilities fails when it is missing and FAILED
    // is a sufficient test. A nonzero DX_CaptureASFReader skips the check.
    if (builder && builder->stateWord == 6 && GetDXSetting("DX_CaptureASFReader", 0) == 0) {
      ComPtr<IMediaSeeking> seeking;
      HRESULT hr = control::QueryGraph(engine_, seeking);
      if (FAILED(hr)) return PassHResult(hr);
      DWORD caps = AM_SEEKING_CanSeekAbsolute;
      hr = seeking->CheckCapabilities(&caps);
      if (FAILED(hr)) return PassHResult(hr);
    }
    // Looks through the filters themselves, where Basic() asks the graph.
    ComPtr<IBasicVideo> video;
    const HRESULT hr = control::FindInFilters(engine_, video);
    if (FAILED(hr)) return PassHResult(hr);
    return video->GetCurrentImage(size, buffer);
  }
  HRESULT GetDestinationPosition(LONG* l, LONG* t, LONG* w, LONG* h) override {
    return Basic([&](IBasicVideo* v) { return v->GetDestinationPosition(l, t, w, h); });
  }
  HRESULT GetSourcePosition(LONG* l, LONG* t, LONG* w, LONG* h) override {
    return Basic([&](IBasicVideo* v) { return v->GetSourcePosition(l, t, w, h); });
  }
  HRESULT GetVideoSize(LONG* w, LONG* h) override {
    if (CWmpHost* host = Host()) return host->GetVideoSize(w, h);
    return Basic([&](IBasicVideo* v) { return v->GetVideoSize(w, h); });
  }
  HRESULT SetDestinationPosition(LONG l, LONG t, LONG w, LONG h) override {
    return Basic([&](IBasicVideo* v) { return v->SetDestinationPosition(l, t, w, h); });
  }
  HRESULT SetSourcePosition(LONG l, LONG t, LONG w, LONG h) override {
    return Basic([&](IBasicVideo* v) { return v->SetSourcePosition(l, t, w, h); });
  }
  HRESULT HasVideoWindow(int32_t* flag) override {
    if (!flag) return E_POINTER;
    if (CWmpHost* host = Host()) {
      // The host's result is not looked at; the zero start makes a failed query read as no window.
      int32_t has = 0;
      host->HasVideoWindow(&has);
      *flag = has;
      return 0;
    }
    TQVGraphBuilder* builder = control::BuilderOf(engine_);
    *flag = builder ? builder->HasVideoWindow() : 0;
    return 0;
  }
  // Tries three sources in order: the overlay mixer's pin, the VMR's stream control, then the
  // overlay interface of the renderer filter. The first interface found decides the result: if its
  // call fails, that error is returned and the later sources are not tried.
  HRESULT GetColorKey(COLORKEY* key) override {
    if (!key) return E_POINTER;
    ComPtr<IMixerPinConfig> mixer;
    if (SUCCEEDED(control::QueryGraph(engine_, mixer))) {
      // The call has a second output for the colour value, which the caller did not ask for.
      DWORD scratch = 0;
      return mixer->GetColorKey(key, &scratch);
    }
    ComPtr<IVMRVideoStreamControl> stream;
    if (SUCCEEDED(control::QueryGraph(engine_, stream))) {
      // The VMR knows just a low and a high value, so the COLORKEY is built by hand as an RGB key
      // with palette index 0 and that range.
      DDCOLORKEY pair{};
      const HRESULT hr = stream->GetColorKey(&pair);
      if (FAILED(hr)) return PassHResult(hr);
      *key = {CK_RGB, 0, pair.dwColorSpaceLowValue, pair.dwColorSpaceHighValue};
      return 0;
    }
    TQVGraphBuilder* builder = control::BuilderOf(engine_);
    if (!builder) return E_NOTIMPL;
    ComPtr<IBaseFilter> renderer;
    HRESULT hr = builder->FindRendererHelperFilter(renderer.ReleaseAndGetAddressOf());
    // A success code without a filter is turned into E_NOINTERFACE, so the caller never sees
    // success with an unfilled key.
    if (FAILED(hr) || !renderer) return PassHResult(FAILED(hr) ? hr : E_NOINTERFACE);
    ComPtr<IOverlay> overlay;
    hr = renderer->QueryInterface(IID_IOverlay, overlay.OutVoid());
    if (FAILED(hr)) return PassHResult(hr);
    return overlay->GetColorKey(key);
  }
  // The first output is the constant 1. Both outputs are set before the word is read, so they hold
  // 1 and 0 even when the read fails and its error is returned.
  HRESULT GetHardwareDecodeState(int32_t* first, int32_t* second) override {
    if (!first || !second) return E_POINTER;
    *first = 1;
    *second = 0;
    uint32_t word = 0;
    const HRESULT hr = HardwareWord(&word);
    if (FAILED(hr)) return hr;
    *second = HardwareFlag(word);
    return 0;
  }
  // With a graph built, the answer is what the decoder reports, and a failed read gives 0 with a
  // success result. Without one it is the stored preference: the user's registry value first, then
  // the machine's. If neither exists the flag stays 0 and nothing is written.
  HRESULT GetHardwareDecodePreference(int32_t* flag) override {
    if (!flag) return E_POINTER;
    *flag = 0;
    TQVGraphBuilder* builder = control::BuilderOf(engine_);
    if (builder && builder->graphBuilder) {
      uint32_t word = 0;
      if (SUCCEEDED(HardwareWord(&word))) *flag = HardwareFlag(word);
      return 0;
    }
    const std::string root = GetSettingsRegistryRoot();
    DWORD value = 0, size = sizeof value;
    if (RegReadValue(HKEY_CURRENT_USER, root.c_str(), "UIUseHVA", &value, &size) != 0) {
      // The size goes in by address and the failed read may have changed it, so it is set again
      // before the second try.
      size = sizeof value;
      if (RegReadValue(HKEY_LOCAL_MACHINE, root.c_str(), "UIUseHVA", &value, &size) != 0) return 0;
    }
    // Copies a value found under the machine key to the user key. From then on the user key
    // answers first, and a later change of the machine value no longer shows for this user.
    RegWriteDword(HKEY_CURRENT_USER, root.c_str(), "UIUseHVA", value);
    *flag = value == 1;
    return 0;
  }
  // Writes 1 for any nonzero argument because the getter accepts no other value as on. A graph
  // already built is not touched.
  HRESULT SetHardwareDecodePreference(int32_t on) override {
    const LONG status = RegWriteDword(HKEY_CURRENT_USER, GetSettingsRegistryRoot().c_str(), "UIUseHVA", on ? 1 : 0);
    return status == 0 ? S_OK : E_FAIL;
  }
  HRESULT Reserved37(uintptr_t) override { return E_NOTIMPL; }
  HRESULT Reserved38(uintptr_t, uintptr_t, uintptr_t, uintptr_t) override { return E_NOTIMPL; }
  HRESULT Reserved39(uintptr_t, uintptr_t) override { return E_NOTIMPL; }

  // The casts matter: each base has its own address within the object, and a void pointer cannot
  // be adjusted later. The caller must convert the result back to exactly the interface of that
  // id. No reference is added, so the pointer is good only while the facet lives.
  void* InnerInterface(int32_t id) override {
    switch (id) {
      case MMIF_VIDEO_SUB1: return static_cast<VideoDeinterlaceControl*>(this);
      case MMIF_VIDEO_SUB2: return static_cast<VideoDeinterlaceModeList*>(this);
      case MMIF_VIDEO_SUB3: return static_cast<DisplayDriverEscapes*>(this);
      case MMIF_VIDEO_SUB4: return static_cast<VideoMixerControl*>(this);
      default: return nullptr;
    }
  }

  // Reads three elements of `words`. One decoder is asked, the one the graph query returns; if it
  // is of another class the call ends with E_UNEXPECTED and no other filter is tried.
  HRESULT SetDeinterlace(uintptr_t* words) override {
    if (!words) return E_POINTER;
    ComPtr<IUnknown> decoder;
    const HRESULT hr = control::QueryGraph(engine_, priv::DeinterlaceDecoder::kIid, decoder.OutVoid());
    if (FAILED(hr)) return PassHResult(hr);
    if (!IsDeinterlacingDecoder(decoder.Get())) return E_UNEXPECTED;
    return lumi::CallPrivate<priv::DeinterlaceDecoder::SetDeinterlace>(decoder.Get(), words[0], words[1], words[2]);
  }
  HRESULT GetDeinterlace(uintptr_t* words) override {
    if (!words) return E_POINTER;
    return PassHResult(control::ForwardOnce<priv::DeinterlaceDecoder::GetDeinterlace>(engine_, words[0], words[1]));
  }
  // Sets the option on each matching decoder in the graph, not just on one, and reads two elements
  // of `words`. The walk stops at the first failure: if the second of three decoders refuses, its
  // error is returned, the first keeps the new option and the third is never asked. With no
  // matching decoder the result is E_FAIL.
  HRESULT SetDecoderFrameOption(uintptr_t* words) override {
    if (!words) return E_POINTER;
    HRESULT hr = E_FAIL;
    TQVGraphBuilder* builder = control::BuilderOf(engine_);
    for (CFilterEnumerator e(builder ? builder->graphBuilder : nullptr); !e.end; e.Next()) {
      ComPtr<IUnknown> decoder;
      if (FAILED(e.current->QueryInterface(priv::DeinterlaceDecoder::kIid, decoder.OutVoid())) || !decoder) continue;
      if (!IsDeinterlacingDecoder(decoder.Get())) continue;
      hr = lumi::CallPrivate<priv::DeinterlaceDecoder::SetFrameOption>(decoder.Get(), words[0], words[1]);
      if (FAILED(hr)) break;
    }
    return hr;
  }

  // --- id 19 -----------------------------------------------------------------
  HRESULT GetDeinterlaceModes(std::vector<GUID>* list) override {
    if (!list) return E_INVALIDARG;
    // Cleared before the checks below, so a caller that reuses a vector does not see old modes
    // after E_NOTIMPL.
    list->clear();
    auto op = Ops().getDeinterlaceModes;
    TQVGraphBuilder* builder = control::BuilderOf(engine_);
    if (!op || !builder) return E_NOTIMPL;
    return PassHResult(op(builder, list));
  }
  // Asks the VMR7, the VMR9 and the EVR's video processor in turn about the mode in use, for
  // stream 0 on the mixing renderers. Each one present overwrites `hr`, so the last one found
  // decides the result; E_FAIL means none was found.
  HRESULT GetActualDeinterlaceMode(GUID* mode) override {
    if (!mode) return E_POINTER;
    HRESULT hr = E_FAIL;
    ComPtr<IVMRDeinterlaceControl> vmr7;
    if (SUCCEEDED(control::FindInFilters(engine_, vmr7))) hr = vmr7->GetActualDeinterlaceMode(0, mode);
    ComPtr<IVMRDeinterlaceControl9> vmr9;
    if (SUCCEEDED(control::FindInFilters(engine_, vmr9))) hr = vmr9->GetActualDeinterlaceMode(0, mode);
    ComPtr<IMFVideoProcessor> processor;
    if (SUCCEEDED(control::QueryGraph(engine_, processor))) hr = processor->GetVideoProcessorMode(mode);
    return hr;
  }
  // Either hands the request to the navigation facet or sets the mode on each renderer interface
  // found, with the graph stopped meanwhile. The last renderer found decides the result, as in
  // GetActualDeinterlaceMode.
  HRESULT SetDeinterlaceMode(GUID mode) override {
    uint32_t word = 0x10000;
    TQVGraphBuilder* builder = control::BuilderOf(engine_);
    if (auto adjust = Ops().adjustDecoderModeWord; adjust && builder) PassHResult(adjust(builder, &word));
    // The starting word 0x10000 does not contain bit 0x100000, so this path needs the adjusting
    // function to have set it. The navigation facet then gets the whole word, and `mode` is not
    // used.
    if (word & 0x100000) {
      if (!engine_->navigationFacet) return E_NOTIMPL;
      return engine_->navigationFacet->SetDecoderMode(word);
    }
    int32_t state = 0, speed = 0;
    engine_->GetPlayState(1000u, &state, &speed);
    const int32_t type = engine_->mediaType;
    // Checked before anything is stopped, so a refused request leaves playback undisturbed.
    if (state == 2 && type >= 49 && type <= 52) return E_ABORT;
    ComPtr<IMediaControl> control;
    if (FAILED(control::QueryGraph(engine_, control)) || !control) return S_FALSE;
    // Pins cannot be reconnected while the graph runs or is paused, so it stops first. State 0
    // needs neither the stop here nor the restart below.
    if (state != 0) control->Stop();
    HRESULT hr = E_FAIL;
    ComPtr<IVMRDeinterlaceControl> vmr7;
    if (SUCCEEDED(control::FindInFilters(engine_, vmr7))) {
      hr = vmr7->SetDeinterlaceMode(0, &mode);
      // The pin connects again after the mode was set, so that the new connection is made with it.
      // This happens whether or not setting the mode succeeded.
      ReconnectFirstInput(vmr7.Get());
    }
    ComPtr<IVMRDeinterlaceControl9> vmr9;
    if (SUCCEEDED(control::FindInFilters(engine_, vmr9))) {
      hr = vmr9->SetDeinterlaceMode(0, &mode);
      ReconnectFirstInput(vmr9.Get());
    }
    ComPtr<IMFVideoProcessor> processor;
    if (SUCCEEDED(control::QueryGraph(engine_, processor))) {
      hr = processor->SetVideoProcessorMode(&mode);
      ReconnectFirstInput(processor.Get());
    }
    // Puts the earlier state back: state 1 is run and then paused, other nonzero states are left
    // running, and state 0 stays stopped.
    if (state != 0) {
      control->Run();
      if (state == 1) control->Pause();
    }
    return hr;
  }

  // --- id 26 -----------------------------------------------------------------
  HRESULT GetDeinterlaceModeList(GuidArray** list) override {
    // The output is null after each failure past this check. On success the new array belongs to
    // the caller.
    if (!list) return E_POINTER;
    *list = nullptr;
    std::vector<GUID> modes;
    const HRESULT hr = GetDeinterlaceModes(&modes);
    if (FAILED(hr)) return hr;
    *list = new (std::nothrow) GuidArray(modes);
    return *list ? 0 : E_OUTOFMEMORY;
  }

  // --- id 20 -----------------------------------------------------------------
  HRESULT SetDriverItem1(int32_t value, int32_t enabled) override {
    // Operation 2 writes an item and operation 1, used by ReadDriverItem, reads it. The enabled
    // word is 2 or 0, not 1 or 0, and the value is passed on without a range check.
    DriverRecord record(2, 1);
    record.Set(kItem1Enabled, enabled ? 2 : 0);
    record.Set(kItem1Four, 4);
    record.Set(kItem1Value, value);
    return record.Send();
  }
  HRESULT SetDriverItem16(uint32_t value) override {
    // Being unsigned, a negative argument arrives as a huge number and is refused too: -1 becomes
    // 4294967295.
    if (value > 100) return E_INVALIDARG;
    DriverRecord record(2, 16);
    record.Set(kItem16Value, static_cast<int32_t>(value));
    return record.Send();
  }
  HRESULT SetDriverItem256(uint32_t value) override {
    if (value > 100) return E_INVALIDARG;
    DriverRecord record(2, 256);
    record.Set(kItem256Value, static_cast<int32_t>(value));
    return record.Send();
  }
  HRESULT GetDriverItem1(int32_t* value) override { return ReadDriverItem(1, kItem1Value, value); }
  HRESULT GetDriverItem16(int32_t* value) override { return ReadDriverItem(16, kItem16Value, value); }
  HRESULT GetDriverItem256(int32_t* value) override { return ReadDriverItem(256, kItem256Value, value); }

  // --- id 21 -----------------------------------------------------------------
  HRESULT GetMixerAlpha(int32_t kind, float* alpha) override {
    return Mixers(kind, [&](auto* m, DWORD s) { return m->GetAlpha(s, alpha); });
  }
  // The background belongs to the whole mixer and not to a stream, so no `kind` is needed.
  HRESULT GetMixerBackgroundColor(COLORREF* color) override {
    return MixersAnyStream([&](auto* m) { return m->GetBackgroundClr(color); });
  }
  HRESULT GetMixerOutputRect(int32_t kind, NORMALIZEDRECT* rect) override {
    return Mixers(kind, [&](auto* m, DWORD s) { return m->GetOutputRect(s, rect); });
  }
  // Only the VMR9 mixer has these picture controls, so the VMR7 is not asked. The caller fills in
  // the structure's dwSize first, as the VMR9 requires.
  HRESULT GetProcAmp(int32_t kind, VMR9ProcAmpControl* control) override {
    return Mixer9(kind, [&](IVMRMixerControl9* m, DWORD s) { return m->GetProcAmpControl(s, control); });
  }
  HRESULT GetProcAmpRange(int32_t kind, VMR9ProcAmpControlRange* range) override {
    return Mixer9(kind, [&](IVMRMixerControl9* m, DWORD s) { return m->GetProcAmpControlRange(s, range); });
  }
  HRESULT GetMixerZOrder(int32_t kind, DWORD* z) override {
    return Mixers(kind, [&](auto* m, DWORD s) { return m->GetZOrder(s, z); });
  }
  HRESULT SetMixerAlpha(int32_t kind, float alpha) override {
    return Mixers(kind, [&](auto* m, DWORD s) { return m->SetAlpha(s, alpha); });
  }
  HRESULT SetMixerBackgroundColor(COLORREF color) override {
    return MixersAnyStream([&](auto* m) { return m->SetBackgroundClr(color); });
  }
  HRESULT SetMixerOutputRect(int32_t kind, const NORMALIZEDRECT* rect) override {
    return Mixers(kind, [&](auto* m, DWORD s) { return m->SetOutputRect(s, rect); });
  }
  // Unlike GetProcAmp, which asks one mixer, this sets the values on each filter in the graph that
  // has a VMR9 mixer. It stops at the first failure, leaving earlier mixers changed, and returns
  // E_NOINTERFACE if there is none.
  HRESULT SetProcAmp(int32_t kind, VMR9ProcAmpControl* control) override {
    DWORD stream = 0;
    HRESULT hr = control::RendererStreamIndex(engine_, kind, &stream);
    if (FAILED(hr)) return hr;
    hr = E_NOINTERFACE;
    TQVGraphBuilder* builder = control::BuilderOf(engine_);
    for (CFilterEnumerator e(builder ? builder->graphBuilder : nullptr); !e.end; e.Next()) {
      ComPtr<IVMRMixerControl9> mixer;
      if (FAILED(e.current->QueryInterface(IID_IVMRMixerControl9, mixer.OutVoid())) || !mixer) continue;
      hr = mixer->SetProcAmpControl(stream, control);
      if (FAILED(hr)) break;
    }
    return hr;
  }
  HRESULT SetMixerZOrder(int32_t kind, DWORD z) override {
    return Mixers(kind, [&](auto* m, DWORD s) { return m->SetZOrder(s, z); });
  }

 private:
  // Looked up on each call and not stored, so the facet follows the engine when a host comes or
  // goes.
  CWmpHost* Host() const { return engine_->mediaPlayerHost.get(); }

  // The filter behind an interface gets its first input pin reconnected.
  void ReconnectFirstInput(IUnknown* iface) {
    TQVGraphBuilder* builder = control::BuilderOf(engine_);
    ComPtr<IBaseFilter> filter;
    if (!builder || !builder->utility || FAILED(iface->QueryInterface(IID_IBaseFilter, filter.OutVoid())) || !filter)
      return;
    // A filter without input pins is left alone. The result of the reconnection is not reported to
    // the caller.
    InputPinEnumerator in(filter.Get());
    if (!in.end) PassHResult(builder->utility->ReconnectPin(in.current));
  }

  void StoreAdapterDescription() {
    DXGI_ADAPTER_DESC desc{};
    if (FAILED(GetDisplayAdapterDescription(&desc))) return;
    // The description is a fixed array of 128 characters; ending it at the last one bounds the
    // copy below.
    desc.Description[127] = 0;
    // The new string is made before the old one is freed, so a failed allocation keeps the earlier
    // description. The engine's field owns the string.
    BSTR text = SysAllocString(desc.Description);
    if (!text) return;
    SysFreeString(engine_->displayAdapterDescription);
    engine_->displayAdapterDescription = text;
  }

  // Refreshes what the engine records about adapter, renderer and displays. The steps are
  // independent up to the display count, which is kept for the VMR9 only.
  void OnDvdDisplayChange(TQVGraphBuilder* builder) {
    if (!builder) return;
    int32_t changed = 0;
    if (SUCCEEDED(CheckDisplayAdapterChanged(builder, &changed)) && changed) StoreAdapterDescription();
    // The value -1 keeps a probe that writes nothing from passing the test for 0 below.
    int32_t probe = -1;
    ComPtr<IBaseFilter> renderer;
    const bool haveRenderer =
        builder->FindVideoRenderer(renderer.ReleaseAndGetAddressOf()) == S_OK && renderer;
    // Stays GUID_NULL without a renderer, so both class comparisons below fail and need no further
    // check.
    CLSID rendererClass = GUID_NULL;
    if (haveRenderer) renderer->GetClassID(&rendererClass);
    if (SUCCEEDED(DispatchGpuVendorProbe(&probe)) && probe == 0 && rendererClass == CLSID_EnhancedVideoRenderer)
      engine_->evrInUse = 1;
    if (GetDXSetting("DX_IgnoreDisplayChange", 0) != 0 || rendererClass != CLSID_VideoMixingRenderer9) return;
    int32_t count = 0;
    CountActiveDisplays(builder, &count);
    // The flag is set on a difference and not cleared here: going from 1 display to 2 sets it, and
    // a later message that still counts 2 leaves it set. The comparison must come before the new
    // count is stored.
    if (count != engine_->activeDisplayCount) engine_->displayCountChanged = 1;
    engine_->activeDisplayCount = count;
  }
  // Separates two cases for callers: E_NOTIMPL when a host has taken the window's place,
  // E_NOINTERFACE when there is no graph or it offers no video window. The cache's own error code
  // is not passed on.
  HRESULT FetchWindow() {
    if (engine_->mediaPlayerHost) return E_NOTIMPL;
    TQVGraphBuilder* builder = control::BuilderOf(engine_);
    if (!builder || !builder->graphBuilder) return E_NOINTERFACE;
    return FAILED(videoWindow_.Fetch(engine_)) ? E_NOINTERFACE : S_OK;
  }
  // The callback gets the cached pointer without a reference of its own, so it must not keep it:
  // Reset drops the interface.
  template <typename F>
  HRESULT Window(F call) {
    const HRESULT hr = FetchWindow();
    if (FAILED(hr)) return hr;
    return call(videoWindow_.as<IVideoWindow>());
  }
  // Nothing is cached here, so these calls follow a rebuilt graph without a Reset. The reference
  // is released once the callback returns.
  template <typename F>
  HRESULT Basic(F call) {
    ComPtr<IBasicVideo> video;
    const HRESULT hr = control::QueryGraph(engine_, video);
    if (FAILED(hr)) return PassHResult(hr);
    return call(video.Get());
  }
  // The navigation facet's status word.
  HRESULT HardwareWord(uint32_t* word) {
    if (!engine_->navigationFacet) return E_NOTIMPL;
    // The address travels as an integer argument and the answer is written through it, so `word`
    // must stay valid during the call.
    return engine_->navigationFacet->DecoderCall6(reinterpret_cast<uintptr_t>(word));
  }
  // Bit 31 is the flag, but bit 25 overrules it: 0x80000000 gives 1, while 0x82000000 and
  // 0x02000000 give 0.
  static int32_t HardwareFlag(uint32_t word) { return (word & 0x02000000u) ? 0 : static_cast<int32_t>(word >> 31); }

  // Puts the presenter back to 720 by 480 through whichever of two interfaces the filter has. If
  // the first is present the second is not tried, even when one of its steps fails. Nothing is
  // reported, as PutVisible goes on either way.
  void ResetGlintorPresenter() {
    TQVGraphBuilder* builder = control::BuilderOf(engine_);
    ComPtr<IBaseFilter> glintor;
    if (!builder || builder->FindFilterByClsid(CLSID_QVGLINTOR, glintor.ReleaseAndGetAddressOf()) != S_OK || !glintor)
      return;
    ComPtr<IUnknown> presenter;
    if (SUCCEEDED(glintor->QueryInterface(priv::GlintorPresenter::kIid, presenter.OutVoid())) && presenter) {
      IUnknown* p = presenter.Get();
      // The order counts: `||` runs each step only if the one before it succeeded.
      if (FAILED(lumi::CallPrivate<priv::GlintorPresenter::Begin>(p)) ||
          FAILED(lumi::CallPrivate<priv::GlintorPresenter::SetSize>(p, 720.0f, 480.0f)) ||
          FAILED(lumi::CallPrivate<priv::GlintorPresenter::Call61>(p, 1, 0)) ||
          FAILED(lumi::CallPrivate<priv::GlintorPresenter::SetRect>(p, 0.0f, 0.0f, 0.0f, 720.0f, 480.0f, 0)) ||
          FAILED(lumi::CallPrivate<priv::GlintorPresenter::Call62>(p, 0)))
        return;
      lumi::CallPrivate<priv::GlintorPresenter::End>(p);
      return;
    }
    ComPtr<IUnknown> helper;
    if (SUCCEEDED(glintor->QueryInterface(priv::RendererHelper::kIid, helper.OutVoid())) && helper)
      control::ResizePresenter(helper.Get(), 720.0f, 480.0f);
  }

  // Both mixers, each present one called, the later result winning.
  template <typename F>
  HRESULT Mixers(int32_t kind, F call) {
    DWORD stream = 0;
    const HRESULT hr = control::RendererStreamIndex(engine_, kind, &stream);
    if (FAILED(hr)) return hr;
    return MixersAnyStream([&](auto* m) { return call(m, stream); });
  }
  // The result starts as E_NOINTERFACE, which remains if the graph has neither mixer. With both
  // present, a VMR9 success hides a VMR7 failure.
  template <typename F>
  HRESULT MixersAnyStream(F call) {
    HRESULT hr = E_NOINTERFACE;
    ComPtr<IVMRMixerControl> vmr7;
    if (SUCCEEDED(control::FindInFilters(engine_, vmr7))) hr = call(vmr7.Get());
    ComPtr<IVMRMixerControl9> vmr9;
    if (SUCCEEDED(control::FindInFilters(engine_, vmr9))) hr = call(vmr9.Get());
    return hr;
  }
  template <typename F>
  HRESULT Mixer9(int32_t kind, F call) {
    DWORD stream = 0;
    HRESULT hr = control::RendererStreamIndex(engine_, kind, &stream);
    if (FAILED(hr)) return hr;
    ComPtr<IVMRMixerControl9> vmr9;
    hr = control::FindInFilters(engine_, vmr9);
    if (FAILED(hr)) return PassHResult(hr);
    return call(vmr9.Get(), stream);
  }

  // Byte offsets into the driver record, past its six leading words. Each item has its own slots,
  // and reads and writes use the same ones.
  static constexpr size_t kItem1Enabled = 24, kItem1Four = 28, kItem16Value = 32, kItem256Value = 36,
                          kItem1Value = 40;
  HRESULT ReadDriverItem(int32_t item, size_t offset, int32_t* value) {
    if (!value) return E_POINTER;
    DriverRecord record(1, item);
    const HRESULT hr = record.Send();
    // Taken from the record after sending, since the driver answers in place. On failure the
    // caller's variable is left unchanged.
    if (SUCCEEDED(hr)) *value = record.Get(offset);
    return hr;
  }

  // Not owned: the engine must outlive the facet.
  CMMAPI* engine_;
  // Nonzero while NotifyOwnerMessage handles a display change; Reset sets it back to 0.
  int32_t displayChangeBusy_ = 0;
  CachedInterface videoWindow_{IID_IVideoWindow};
};

}  // namespace

PartCreator<VideoFacet> VideoFacetCreator() { return control::CreatorOf<VideoFacet, CVideoFacet>(); }
