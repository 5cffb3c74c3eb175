// The media-player host: its window, the player's creation and opening,
// transport and settings, window routing and the decoder remap. The graph
// access and forwarders are in wmp_graph_access.cpp.
#include "control/wmp_host.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>

#include "com/com_runtime.h"
#include "control/wmp_event_sink.h"
#include "core/cmmapi.h"
#include "core/dx_settings.h"
#include "core/engine_creators.h"
#include "core/engine_helpers.h"
#include "core/engine_module.h"
#include "core/filter_catalogue.h"
#include "core/registry_helpers.h"
#include "graph/dshow_helpers.h"
#include "paths/paths.h"
#include "registry/registry.h"
#include "types/text.h"

namespace {

// Hosts the Windows Media Player control in an ATL container window, itself a child of a host
// window, and drives it through the player's COM interfaces. CreateHostWindow comes first, then
// CreatePlayer, which fills player_, playlist_ and the event sink; after that OpenMedia chooses a
// disc, CD or file route from the source kinds. The transport and settings methods fetch the
// interface they need for one call and fail while there is no player. Destroying the host window
// runs OnDestroy, which takes the player apart, so Close and the destructor both work through that
// message.
constexpr char16_t kContainerClass[] = u"AtlAxWin71";
constexpr char16_t kLicensedContainerClass[] = u"AtlAxWinLic71";
constexpr char kHostClass[] = "LumiMediaPlayerHost";
constexpr char kDecoderKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Media Center\\Decoder";

using RemapAddFn = void (*)(const GUID* from, const GUID* to);
using RemapDeleteFn = void (*)(const GUID* from);

// A BSTR made from text; null only when out of memory.
BSTR Text(const char16_t* text) { return SysAllocString(text); }

// A null source gives E_FAIL instead of a crash, so callers can pass the result of an earlier step
// unchecked.
HRESULT Query(IUnknown* from, REFIID iid, void** out) {
  if (!from) return E_FAIL;
  return from->QueryInterface(iid, out);
}

template <class I>
HRESULT As(IUnknown* from, lumi::ComPtr<I>& out) {
  // ReleaseAndGetAddressOf runs before Query looks at the source, so whatever the output held is
  // dropped even when the query fails.
  return Query(from, I::kIid, reinterpret_cast<void**>(out.ReleaseAndGetAddressOf()));
}

// Joins the window to its object through the user data slot. Messages that arrive before
// WM_NCCREATE find a null slot and get default processing.
LRESULT HostProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    // The creation parameter is the this pointer that CreateHostWindow hands to CreateWindowExA.
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* host = reinterpret_cast<WmpHostWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (host) {
    bool handled = false;
    const LRESULT result = host->ProcessWindowMessage(message, wparam, lparam, &handled);
    // WM_NCDESTROY is the last message a window receives; clearing the slot here keeps the dying
    // window from leading back to the object.
    if (message == WM_NCDESTROY) SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    if (handled) return result;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

// A class that already exists counts as success, so a second host in the same process can still
// make its window.
bool RegisterHostClass() {
  WNDCLASSA window_class{};
  window_class.lpfnWndProc = &HostProcedure;
  window_class.lpszClassName = kHostClass;
  return RegisterClassA(&window_class) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

// Compares the whole mask rather than testing a bit: kinds 0x42 is not exactly 2, though it
// contains that bit.
bool ExactKinds(uint64_t kinds, uint64_t value) { return kinds == value; }

// The four classes the remap replaces, in the order they are added and
// deleted; the first is the preferred MPEG-2 decoder when it could be read.
struct RemapPair {
  GUID from;
  GUID to;
};

}  // namespace

// The empty parentheses zero the path buffer, so it reads as an empty string until OpenMedia fills
// it on the disc route.
WmpHostWindow::WmpHostWindow(CMMAPI* engine)
    : engine_(engine), path_(new char16_t[kPathUnits]()), zoomRect_(kWholePicture) {}

WmpHostWindow::~WmpHostWindow() {
  // This goes first because OnDestroy still uses the sink, the playlist and the player. IsWindow
  // covers a handle whose window has already gone.
  if (hostWindow_ && IsWindow(hostWindow_)) DestroyWindow(hostWindow_);  // runs OnDestroy
  hostWindow_ = nullptr;
  // Repeated here because OnDestroy does not run when there is no host window. The sink must lose
  // its pointer to this object before our reference goes, since another holder may keep the sink
  // alive.
  CutSinkOff();
  if (sink_) std::exchange(sink_, nullptr)->Release();
  ReleaseGraphInterfaces();
  renderer_.Reset();
  // Still set only if RemoveDecoderRemap did not get as far as freeing the module.
  if (remapModule_) FreeLibrary(std::exchange(remapModule_, nullptr));
}

// --- lifecycle -------------------------------------------------------------

HRESULT WmpHostWindow::CreateHostWindow(const char* title, HWND parent, const RECT& rect, uint32_t style) {
  // A second call leaves the existing window alone and answers S_FALSE, which still passes a
  // SUCCEEDED test.
  if (hostWindow_) return S_FALSE;
  if (!RegisterHostClass()) return E_FAIL;
  // Messages such as WM_CREATE are sent during this call, while hostWindow_ is still null, so
  // their handlers cannot rely on that member. The rectangle is turned into a size: left 10 and
  // right 650 give a width of 640.
  hostWindow_ = CreateWindowExA(0, kHostClass, title ? title : "", style, rect.left, rect.top,
                                rect.right - rect.left, rect.bottom - rect.top, parent, nullptr, nullptr, this);
  return hostWindow_ ? S_OK : E_FAIL;
}

// Builds the player in stages: container window, control, event connection, first playlist, then
// appearance. A failure returns at once and leaves the finished stages in place for OnDestroy to
// take down.
HRESULT WmpHostWindow::CreatePlayer(uint64_t sourceKinds) {
  sourceKinds_ = sourceKinds;
  RECT client{};
  if (hostWindow_) GetClientRect(hostWindow_, &client);
  AtlAxWinInit();
  if (!controlWindow_) {
    // A child window cannot be created without a parent, so CreateHostWindow has to succeed before
    // this can.
    controlWindow_ = CreateWindowExW(0, kContainerClass, u"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN,
                                     0, 0, client.right, client.bottom, hostWindow_, nullptr, nullptr, nullptr);
  }
  if (!controlWindow_) return E_FAIL;

  lumi::ComPtr<IUnknown> hostObject;
  // The container window carries a COM host object; that object, not the window, creates the
  // control and gives access to it.
  HRESULT hr = AtlAxGetHost(controlWindow_, hostObject.ReleaseAndGetAddressOf());
  if (FAILED(hr)) return PassHResult(hr);
  lumi::ComPtr<IAxWinHostWindow> container;
  hr = As(hostObject.Get(), container);
  if (FAILED(hr)) return PassHResult(hr);
  hr = container->CreateControl(u"{6BF52A52-394A-11d3-B153-00C04F79FAA6}", controlWindow_, nullptr);
  if (FAILED(hr)) return PassHResult(hr);
  hr = container->QueryControl(IID_IWMPPlayer, reinterpret_cast<void**>(player_.ReleaseAndGetAddressOf()));
  if (FAILED(hr)) return PassHResult(hr);
  if (!player_) return E_FAIL;

  // The sink outlives Close, so a later CreatePlayer on the same object uses it again. The AddRef
  // is this object's own reference, released in the destructor.
  if (!sink_) {
    sink_ = new (std::nothrow) CWmpEventSink;
    if (!sink_) return E_OUTOFMEMORY;
    sink_->AddRef();
  }

  lumi::ComPtr<IConnectionPointContainer> points;
  hr = As(player_.Get(), points);
  if (FAILED(hr)) return PassHResult(hr);
  lumi::ComPtr<IConnectionPoint> point;
  // Records which event interface the player offered: IWMPEvents is tried first, then the older
  // dispatch events. The answer also decides whether the appearance settings further down are
  // applied.
  bool eventInterface = true;
  hr = points->FindConnectionPoint(IID_IWMPEvents, point.ReleaseAndGetAddressOf());
  if (FAILED(hr) || !point) {
    eventInterface = false;
    hr = points->FindConnectionPoint(DIID__WMPOCXEvents, point.ReleaseAndGetAddressOf());
  }
  if (FAILED(hr)) return PassHResult(hr);
  if (!point) return E_FAIL;
  DWORD cookie = 0;
  hr = point->Advise(static_cast<IWMPEvents*>(sink_), &cookie);
  if (FAILED(hr)) return PassHResult(hr);
  // Kept only once Advise has succeeded, so OnDestroy never calls Unadvise with a cookie that was
  // not issued.
  connectionPoint_ = std::move(point);
  adviseCookie_ = cookie;

  // The file route in OpenMedia inserts its item into this playlist and fails without it.
  hr = player_->get_currentPlaylist(playlist_.ReleaseAndGetAddressOf());
  if (FAILED(hr)) return PassHResult(hr);

  if (eventInterface) {
    // Disc kinds get the player's full controls; other kinds show the picture without controls.
    BSTR mode = Text(DiscKinds() ? u"full" : u"none");
    hr = player_->put_uiMode(mode);
    SysFreeString(mode);
    if (FAILED(hr)) return PassHResult(hr);
    hr = player_->put_enableContextMenu(VARIANT_FALSE);
    if (FAILED(hr)) return PassHResult(hr);
    lumi::ComPtr<IWMPPlayer2> player2;
    hr = As(player_.Get(), player2);
    if (FAILED(hr)) return PassHResult(hr);
    hr = player2->put_stretchToFit(VARIANT_TRUE);
    if (FAILED(hr)) return PassHResult(hr);
  }
  // Set last, so a first setup that fails midway leaves the sink with no host to call.
  sink_->SetHost(this);
  return S_OK;
}

// Needs the sink, so it works only after CreatePlayer. The callback goes to the sink as received,
// with no release here, and CutSinkOff clears it again.
HRESULT WmpHostWindow::SetCallback(IMMAPICallbackContainer* container) {
  if (!container) return E_INVALIDARG;
  if (!sink_) return E_FAIL;
  BSTR name = Text(u"IQVWMPCallback");
  void* callback = nullptr;
  const HRESULT hr = container->GetCallback(name, &callback);
  SysFreeString(name);
  if (FAILED(hr)) return PassHResult(hr);
  sink_->SetCallback(static_cast<IQVWMPCallback*>(callback));
  return hr;
}

// Takes over the path string, so the caller must not free it afterwards, whether the call succeeds
// or not. The disc route sets a URL, the CD route uses the drive's own playlist, and the file
// route inserts a media item into playlist_.
HRESULT WmpHostWindow::OpenMedia(BSTR path_in) {
  lumi::BStr path;
  path.Attach(path_in);
  if (!player_) return E_FAIL;
  if (IUnknown* extension = engine_->GetPresenterExtension()) {
    // Done before any media is handed to the player. The result is ignored, so a presenter the
    // player refuses does not stop the opening.
    SetPresenter(extension);
    extension->Release();
  }
  const std::u16string given = path.Get() ? std::u16string(path.Get()) : std::u16string();
  // CD kinds whose mask is exactly 8 are left out and go down the file route.
  const bool cdRoute = CdKinds() && !ExactKinds(sourceKinds_, 8);
  // The value is 0 for CD kinds and for a mask of exactly 2, otherwise 1. It is written before the
  // media is opened.
  const DWORD pluginOn = (CdKinds() || ExactKinds(sourceKinds_, 2)) ? 0 : 1;
  RegWriteDword(HKEY_CURRENT_USER, GetSettingsRegistryRoot().c_str(), "NuvaroPluginOn", pluginOn);

  // The disc and CD routes need a drive letter: a native path takes its
  // Windows form, one off every mapped drive is refused.
  std::u16string windowsPath = given;
  // Only these two routes use the converted path; the file route below passes the original string
  // on unchanged.
  if ((DiscKinds() || cdRoute) && !given.empty() && given[0] == u'/') {
    const std::string mapped = lumi::ToWindowsPath(lumi::Utf16ToUtf8(given));
    if (mapped.empty() || mapped[0] == '/') return E_INVALIDARG;
    windowsPath = lumi::Utf8ToUtf16(mapped);
  }

  HRESULT hr = S_OK;
  if (DiscKinds()) {
    SetPreferredDecoder();
    // With the engine's reopen flag set the start action is 2, otherwise 1; Close puts it back to
    // 0.
    startAction_ = engine_->reopenFlag ? 2 : 1;
    if (windowsPath.size() >= kPathUnits) return E_INVALIDARG;
    std::u16string folder = windowsPath;
    // Upper-casing the ASCII letters makes the search for VIDEO_TS ignore case; other characters
    // stay as they are.
    for (char16_t& c : folder) {
      if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    }
    const size_t at = folder.find(u"VIDEO_TS");
    if (at != std::u16string::npos) {
      // Eight is the length of VIDEO_TS, so anything after the folder is cut:
      // D:\Video_ts\movie.ifo becomes D:\VIDEO_TS.
      folder.resize(at + 8);
    } else {
      folder += (!folder.empty() && folder.back() == u'\\') ? u"VIDEO_TS" : u"\\VIDEO_TS";
    }
    // Checked again because the folder name may have been appended. A length equal to kPathUnits
    // is refused too, as the terminating zero needs the last place.
    if (folder.size() >= kPathUnits || folder.empty()) return E_INVALIDARG;
    std::copy(folder.begin(), folder.end(), path_.get());
    path_[folder.size()] = 0;
    std::u16string url = u"wmpdvd://";
    url += folder[0];
    url += u"?contentdir=";
    url += folder;
    BSTR text = Text(url.c_str());
    if (!text) return E_OUTOFMEMORY;
    hr = player_->put_URL(text);
    SysFreeString(text);
    if (FAILED(hr)) return PassHResult(hr);
    // Read again because the playlist held since CreatePlayer may not be the current one once the
    // URL is set. This route does not refresh playlistItemCount_.
    hr = player_->get_currentPlaylist(playlist_.ReleaseAndGetAddressOf());
    return FAILED(hr) ? PassHResult(hr) : S_OK;
  }
  if (cdRoute) {
    // The drive is looked up by letter and colon, so E:\Track01.cda is cut down to E: first.
    const std::u16string drive = windowsPath.substr(0, 2);
    lumi::ComPtr<IWMPCdromCollection> collection;
    hr = player_->get_cdromCollection(collection.ReleaseAndGetAddressOf());
    if (FAILED(hr)) return PassHResult(hr);
    if (!collection) return E_FAIL;
    BSTR text = Text(drive.c_str());
    lumi::ComPtr<IWMPCdrom> cdrom;
    hr = collection->getByDriveSpecifier(text, cdrom.ReleaseAndGetAddressOf());
    SysFreeString(text);
    if (FAILED(hr)) return PassHResult(hr);
    if (!cdrom) return E_FAIL;
    // The disc's own playlist replaces playlist_, so the later count, insert and remove calls act
    // on the CD's tracks.
    hr = cdrom->get_playlist(playlist_.ReleaseAndGetAddressOf());
    if (FAILED(hr)) return PassHResult(hr);
    hr = player_->put_currentPlaylist(playlist_.Get());
    if (FAILED(hr)) return PassHResult(hr);
    return StorePlaylistCount();
  }
  // These kinds, and files of type 32, get the decoder remap before the player sees the media. The
  // result is ignored, so opening goes on without the remap if it cannot be set up.
  if (ExactKinds(sourceKinds_, 0x40) || ExactKinds(sourceKinds_, 0x20) || ExactKinds(sourceKinds_, 0x8000) ||
      MediaFileTypeOf(given) == 32)
    SetPreferredDecoder();
  lumi::ComPtr<IWMPPlayer4> player4;
  hr = As(player_.Get(), player4);
  if (FAILED(hr)) return PassHResult(hr);
  lumi::ComPtr<IWMPMedia> media;
  hr = player4->newMedia(path.Get(), media.ReleaseAndGetAddressOf());
  if (FAILED(hr)) return PassHResult(hr);
  if (!playlist_) return E_FAIL;
  // Index 0 puts the new item ahead of anything already in the list; the list is then made current
  // so that playback starts from it.
  hr = playlist_->insertItem(0, media.Get());
  if (FAILED(hr)) return PassHResult(hr);
  hr = player_->put_currentPlaylist(playlist_.Get());
  if (FAILED(hr)) return PassHResult(hr);
  return StorePlaylistCount();
}

// A failed count keeps the old number and still returns S_OK, so it cannot turn a successful
// opening into a failure.
HRESULT WmpHostWindow::StorePlaylistCount() {
  LONG count = 0;
  if (playlist_ && SUCCEEDED(playlist_->get_count(&count))) playlistItemCount_ = count;
  return S_OK;
}

// The presenter must offer IMFActivate and the player IWMPVideoRenderConfig; if either is missing,
// that query's error is returned.
HRESULT WmpHostWindow::SetPresenter(IUnknown* presenter) {
  if (!presenter) return E_INVALIDARG;
  if (!player_) return E_FAIL;
  lumi::ComPtr<IMFActivate> activate;
  HRESULT hr = As(presenter, activate);
  if (FAILED(hr)) return PassHResult(hr);
  lumi::ComPtr<IWMPVideoRenderConfig> config;
  hr = As(player_.Get(), config);
  if (FAILED(hr)) return PassHResult(hr);
  return config->put_presenterActivate(activate.Get());
}

// Close calls this before destroying the window, so these references are gone by the time
// OnDestroy closes the player.
void WmpHostWindow::ReleaseGraphInterfaces() {
  playerGraph_.Reset();
  dvdControl_.Reset();
  dvdInfo_.Reset();
  navigator_.Reset();
}

// Stops calls from the sink into this object without releasing the sink itself. OnDestroy and the
// destructor may both run it for the same sink.
void WmpHostWindow::CutSinkOff() {
  if (!sink_) return;
  sink_->videoHook().Detach();
  sink_->controlHook().Detach();
  sink_->SetCallback(nullptr);
  sink_->SetHost(nullptr);
}

// Puts the object back to its unopened state but keeps the sink and the engine pointer, so the
// host can be created again.
HRESULT WmpHostWindow::Close() {
  engine_->SetPresenterExtension(nullptr);
  // 3 is both bits: the video hook (1) and the control hook (2).
  DetachWindows(3);
  Stop();
  // The registration goes with the graph it names: revoked here, before
  // the block holding its cookie is cleared.
  if (graphCookie_) UnregisterGraphFromRot(std::exchange(graphCookie_, 0u));
  ReleaseGraphInterfaces();
  playlistItemCount_ = 0;
  lastItemFlag_ = 0;
  rate_ = 0.0;
  userValue_ = 0;
  parentWindow_ = nullptr;
  sourceKinds_ = 0;
  attachFlags_ = 0;
  // Must follow the Stop call above, which sets this flag.
  stoppedByHost_ = 0;
  startAction_ = 0;
  // The member is emptied before the window dies. DestroyWindow then sends WM_DESTROY
  // synchronously, so OnDestroy has finished when this line returns.
  if (hostWindow_) DestroyWindow(std::exchange(hostWindow_, nullptr));
  return S_OK;
}

// Takes the player apart in dependency order: events are cut off first, then the playlist is
// cleared, the connection ended, the player closed and the container window destroyed.
LRESULT WmpHostWindow::OnDestroy() {
  RemoveDecoderRemap();
  if (graphCookie_) UnregisterGraphFromRot(std::exchange(graphCookie_, 0u));
  // Comes before the player is closed, so events raised by closing do not reach this object
  // through the sink.
  CutSinkOff();
  if (playlist_) playlist_->clear();
  scanner_.Clear();
  dvdProperty_.Unlock();
  if (connectionPoint_) {
    // The connection has to end while the player still exists; the cookie is the one Advise
    // returned in CreatePlayer.
    connectionPoint_->Unadvise(adviseCookie_);
    connectionPoint_.Reset();
    adviseCookie_ = 0;
  }
  playlist_.Reset();
  if (player_) {
    player_->close();
    player_.Reset();
  }
  // A parent receives WM_DESTROY before its children are destroyed, so the container window still
  // exists here.
  if (controlWindow_) DestroyWindow(std::exchange(controlWindow_, nullptr));
  // Follows the container window's destruction because a class cannot be unregistered while a
  // window of it exists.
  UnregisterClassW(kContainerClass, nullptr);
  UnregisterClassW(kLicensedContainerClass, nullptr);
  return 0;
}

LRESULT WmpHostWindow::OnSize(WPARAM wparam, LPARAM lparam) {
  if (controlWindow_) {
    PostMessageW(controlWindow_, WM_SIZE, wparam, lparam);
    // The new client size is packed in lparam, width in the low word and height in the high one:
    // 0x01E00280 gives 640 by 480.
    MoveWindow(controlWindow_, 0, 0, static_cast<int>(lparam & 0xFFFF), static_cast<int>((lparam >> 16) & 0xFFFF),
               TRUE);
  }
  return 0;
}

// Sets handled to tell HostProcedure whether to return this result or pass the message on to
// default processing.
LRESULT WmpHostWindow::ProcessWindowMessage(UINT message, WPARAM wparam, LPARAM lparam, bool* handled) {
  *handled = true;
  switch (message) {
    case WM_CREATE:
      AtlAxWinInit();
      *handled = false;  // default processing continues
      return 0;
    case WM_DESTROY:
      // Cleared first, so code reached from OnDestroy no longer sees a window that is being
      // destroyed.
      hostWindow_ = nullptr;
      return OnDestroy();
    case WM_SIZE:
      return OnSize(wparam, lparam);
    case WM_ERASEBKGND:
      // Reports the background as erased, so nothing is painted under the container window and
      // resizing does not flicker.
      return 1;
    default:
      *handled = false;
      return 0;
  }
}

// --- decoder remap ---------------------------------------------------------

HRESULT WmpHostWindow::SetPreferredDecoder() {
  if (!remapModule_) {
    const std::string module = EngineModuleFolder() + "/Trelvix.dll";
    remapModule_ = LoadLibraryA(module.c_str());
    if (!remapModule_) return E_FAIL;
  }
  auto add = reinterpret_cast<RemapAddFn>(GetProcAddress(remapModule_, "RMC_RemapAdd"));
  if (!add) return E_FAIL;
  // One byte more than the size passed to the registry read, so the text ends in a zero even when
  // the value fills all 40 bytes.
  char text[41] = {};
  DWORD size = 40;
  // True only when the value was both read and parsed. It is remembered so that RemoveDecoderRemap
  // deletes the preferred class only if it was added.
  preferredKnown_ = RegReadValue(HKEY_LOCAL_MACHINE, kDecoderKey, "PreferredMPEG2VideoDecoderCLSID", text, &size) == 0 &&
                    lumi::GuidFromString(std::string(text, strnlen(text, size)), preferredClass_);
  const FilterClsidEntry* property = FindFilterClsidKey("CLSID_QVDVDPROP");
  // The catalogue's built-in class is the one replaced; without an entry the class is mapped to
  // itself.
  const GUID builtInProperty = property ? property->built_in : CLSID_QVDVDPROP;
  if (preferredKnown_) add(&preferredClass_, &CLSID_QVVSD);
  add(&builtInProperty, &CLSID_QVDVDPROP);
  // Both closed-caption decoder classes lead to the same replacement.
  add(&CLSID_Line21Decoder, &CLSID_QVLINE21);
  add(&CLSID_Line21Decoder2, &CLSID_QVLINE21);
  return S_OK;
}

// Deletes by source class, so it has to work out the same sources as SetPreferredDecoder. If the
// delete function cannot be found, the module stays loaded and the destructor frees it.
HRESULT WmpHostWindow::RemoveDecoderRemap() {
  if (!remapModule_) return E_FAIL;
  auto remove = reinterpret_cast<RemapDeleteFn>(GetProcAddress(remapModule_, "RMC_RemapDelete"));
  if (!remove) return E_FAIL;
  const FilterClsidEntry* property = FindFilterClsidKey("CLSID_QVDVDPROP");
  const GUID builtInProperty = property ? property->built_in : CLSID_QVDVDPROP;
  if (preferredKnown_) remove(&preferredClass_);
  remove(&builtInProperty);
  remove(&CLSID_Line21Decoder);
  remove(&CLSID_Line21Decoder2);
  // The module can go only after the last call through the function pointer taken from it.
  FreeLibrary(std::exchange(remapModule_, nullptr));
  return S_OK;
}

// --- transport and settings -------------------------------------------------

template <class I>
HRESULT WmpHostWindow::PlayerAs(lumi::ComPtr<I>& out) {
  if (!player_) return E_FAIL;
  const HRESULT hr = As(player_.Get(), out);
  if (FAILED(hr)) return PassHResult(hr);
  return out ? S_OK : E_FAIL;
}

HRESULT WmpHostWindow::Controls(lumi::ComPtr<IWMPControls>& out) {
  if (!player_) return E_FAIL;
  const HRESULT hr = player_->get_controls(out.ReleaseAndGetAddressOf());
  if (FAILED(hr)) return PassHResult(hr);
  return out ? S_OK : E_FAIL;
}

HRESULT WmpHostWindow::Controls3(lumi::ComPtr<IWMPControls3>& out) {
  lumi::ComPtr<IWMPControls> controls;
  HRESULT hr = Controls(controls);
  if (FAILED(hr)) return hr;
  hr = As(controls.Get(), out);
  if (FAILED(hr)) return PassHResult(hr);
  return out ? S_OK : E_FAIL;
}

HRESULT WmpHostWindow::Settings(lumi::ComPtr<IWMPSettings>& out) {
  if (!player_) return E_FAIL;
  const HRESULT hr = player_->get_settings(out.ReleaseAndGetAddressOf());
  if (FAILED(hr)) return PassHResult(hr);
  return out ? S_OK : E_FAIL;
}

HRESULT WmpHostWindow::Dvd(lumi::ComPtr<IWMPDVD>& out) {
  lumi::ComPtr<IWMPPlayer3> player3;
  HRESULT hr = PlayerAs(player3);
  if (FAILED(hr)) return hr;
  hr = player3->get_dvd(out.ReleaseAndGetAddressOf());
  if (FAILED(hr)) return PassHResult(hr);
  return out ? S_OK : E_FAIL;
}

// A negative index plays the current item; zero or more picks an item from the player's current
// playlist, which is asked for afresh instead of using playlist_.
HRESULT WmpHostWindow::Play(int32_t playlistIndex) {
  lumi::ComPtr<IWMPControls> controls;
  HRESULT hr = Controls(controls);
  if (FAILED(hr)) return hr;
  if (playlistIndex < 0) {
    hr = controls->play();
  } else {
    lumi::ComPtr<IWMPPlaylist> list;
    hr = player_->get_currentPlaylist(list.ReleaseAndGetAddressOf());
    if (FAILED(hr)) return PassHResult(hr);
    if (!list) return E_FAIL;
    lumi::ComPtr<IWMPMedia> item;
    hr = list->get_item(playlistIndex, item.ReleaseAndGetAddressOf());
    if (FAILED(hr)) return PassHResult(hr);
    hr = controls->playItem(item.Get());
  }
  // Starting playback resets the remembered rate, which is why Resume saves it beforehand.
  if (SUCCEEDED(hr)) rate_ = 1.0;
  return hr;
}

HRESULT WmpHostWindow::Stop() {
  lumi::ComPtr<IWMPControls> controls;
  const HRESULT hr = Controls(controls);
  if (FAILED(hr)) return hr;
  // Set before the stop request, so the mark is in place when the player reports the change. It
  // stays set even if the request fails.
  stoppedByHost_ = 1;
  return controls->stop();
}

HRESULT WmpHostWindow::Pause() {
  lumi::ComPtr<IWMPControls> controls;
  const HRESULT hr = Controls(controls);
  return FAILED(hr) ? hr : controls->pause();
}

// With a remembered rate of 2.0, Play sets rate_ to 1.0 and SetRate then restores 2.0. The result
// is SetRate's alone; a failure in Play is not reported.
HRESULT WmpHostWindow::Resume() {
  if (!player_) return E_FAIL;
  const double remembered = rate_;
  Play(-1);
  return SetRate(remembered);
}

HRESULT WmpHostWindow::SetRate(double rate) {
  if (std::isnan(rate)) return E_INVALIDARG;
  lumi::ComPtr<IWMPSettings> settings;
  HRESULT hr = Settings(settings);
  if (FAILED(hr)) return hr;
  // Zero means no rate has been set, as after Close, and becomes normal speed. This lets Resume
  // pass on the remembered value unchecked.
  if (rate == 0.0) rate = 1.0;
  hr = settings->put_rate(rate);
  if (SUCCEEDED(hr)) rate_ = rate;
  return hr;
}

// Answers from the remembered rate, not from the player, so a change made elsewhere does not show
// here.
HRESULT WmpHostWindow::GetRate(double* rate) {
  if (!rate) return E_INVALIDARG;
  if (!player_) return E_FAIL;
  *rate = rate_;
  return S_OK;
}

HRESULT WmpHostWindow::Step(int32_t frames) {
  if (!player_) return E_FAIL;
  // Only a single frame forward or back is accepted; larger steps are refused before the player is
  // asked.
  if (frames != 1 && frames != -1) return E_INVALIDARG;
  lumi::ComPtr<IWMPControls> controls;
  HRESULT hr = Controls(controls);
  if (FAILED(hr)) return hr;
  lumi::ComPtr<IWMPControls2> controls2;
  hr = As(controls.Get(), controls2);
  if (FAILED(hr)) return PassHResult(hr);
  return controls2->step(frames);
}

// The player answers in seconds and the caller gets units of 100 nanoseconds: 1.5 seconds becomes
// 15000000, with any smaller fraction cut off.
HRESULT WmpHostWindow::GetCurrentPosition(int64_t* position) {
  if (!player_) return E_FAIL;
  if (!position) return E_INVALIDARG;
  lumi::ComPtr<IWMPControls> controls;
  HRESULT hr = Controls(controls);
  if (FAILED(hr)) return hr;
  double seconds = 0.0;
  hr = controls->get_currentPosition(&seconds);
  if (FAILED(hr)) return hr;
  *position = static_cast<int64_t>(seconds * 10000000.0);
  return hr;
}

// Uses the same 100-nanosecond units as GetCurrentPosition. With no current media it fails and
// leaves the output untouched.
HRESULT WmpHostWindow::GetDuration(int64_t* duration) {
  if (!player_) return E_FAIL;
  if (!duration) return E_INVALIDARG;
  lumi::ComPtr<IWMPMedia> media;
  HRESULT hr = player_->get_currentMedia(media.ReleaseAndGetAddressOf());
  if (FAILED(hr)) return PassHResult(hr);
  if (!media) return E_FAIL;
  double seconds = 0.0;
  hr = media->get_duration(&seconds);
  if (FAILED(hr)) return hr;
  *duration = static_cast<int64_t>(seconds * 10000000.0);
  return hr;
}

// Takes seconds, unlike GetCurrentPosition, so a value from there must be divided by 10000000
// first.
HRESULT WmpHostWindow::SetPosition(double seconds) {
  lumi::ComPtr<IWMPControls> controls;
  const HRESULT hr = Controls(controls);
  return FAILED(hr) ? hr : controls->put_currentPosition(seconds);
}

HRESULT WmpHostWindow::SetVolume(float volume) {
  // NaN would pass through the clamp unchanged, and converting it to an integer is undefined.
  if (std::isnan(volume)) return E_INVALIDARG;
  lumi::ComPtr<IWMPSettings> settings;
  const HRESULT hr = Settings(settings);
  if (FAILED(hr)) return hr;
  volume = std::clamp(volume, 0.0f, 1.0f);
  // The player's scale is 0 to 100 and the fraction is cut off: 0.5 gives 50, and 1.5 is clamped
  // and gives 100.
  return settings->put_volume(static_cast<LONG>(volume * 100.0f));
}

HRESULT WmpHostWindow::GetVolume(float* volume) {
  lumi::ComPtr<IWMPSettings> settings;
  HRESULT hr = Settings(settings);
  if (FAILED(hr)) return hr;
  if (!volume) return E_INVALIDARG;
  LONG value = 0;
  hr = settings->get_volume(&value);
  if (SUCCEEDED(hr)) *volume = static_cast<float>(value) * 0.01f;
  return hr;
}

HRESULT WmpHostWindow::SetMute(int32_t flag) {
  lumi::ComPtr<IWMPSettings> settings;
  const HRESULT hr = Settings(settings);
  return FAILED(hr) ? hr : settings->put_mute(static_cast<VARIANT_BOOL>(flag));
}

HRESULT WmpHostWindow::GetMute(int32_t* flag) {
  lumi::ComPtr<IWMPSettings> settings;
  HRESULT hr = Settings(settings);
  if (FAILED(hr)) return hr;
  if (!flag) return E_INVALIDARG;
  VARIANT_BOOL mute = VARIANT_FALSE;
  hr = settings->get_mute(&mute);
  // Passes on the COM boolean as it is, so a muted player gives -1; callers should test for
  // non-zero rather than for 1.
  if (SUCCEEDED(hr)) *flag = mute;
  return hr;
}

// Reduces the player's states to three: 1 while paused, buffering or waiting, 2 while playing or
// scanning, and 0 for everything else, such as the end of the media. A null output still returns
// the player's result.
HRESULT WmpHostWindow::GetPlayState(int32_t* state) {
  if (!player_) return E_FAIL;
  WMPPlayState value = wmppsStopped;
  const HRESULT hr = player_->get_playState(&value);
  if (FAILED(hr)) return hr;
  if (!state) return hr;
  switch (value) {
    case wmppsPaused:
    case wmppsBuffering:
    case wmppsWaiting:
      *state = 1;
      break;
    case wmppsPlaying:
    case wmppsScanForward:
    case wmppsScanReverse:
      *state = 2;
      break;
    default:
      *state = 0;
      break;
  }
  return hr;
}

// Returns S_OK in every case. Without a player the rate is worked out from 1.0 and the state is
// not written, so callers should set it beforehand.
HRESULT WmpHostWindow::GetPlayStateAndRate(int32_t* state, int32_t* rate) {
  // The rate first: it is worked out while the player's answer is awaited.
  if (rate) *rate = RateInTenThousandths(player_ ? rate_ : 1.0);
  if (state && player_) GetPlayState(state);
  return S_OK;
}

HRESULT WmpHostWindow::GetRateCaps(int32_t* forward, int32_t* backward, int32_t* available) {
  lumi::ComPtr<IWMPSettings> settings;
  const HRESULT hr = Settings(settings);
  if (FAILED(hr)) return hr;
  BSTR item = Text(u"Rate");
  VARIANT_BOOL rate = VARIANT_FALSE;
  // A failed query counts as not available, so the caller still gets an answer: forward 2 if the
  // rate can be changed, otherwise 1, and backward 0 in both cases.
  if (FAILED(settings->get_isAvailable(item, &rate))) rate = VARIANT_FALSE;
  SysFreeString(item);
  if (available) *available = rate ? 1 : 0;
  if (forward) *forward = rate ? 2 : 1;
  if (backward) *backward = 0;
  return S_OK;
}

// Either output may be null when only one dimension is wanted. If the height query fails, the
// width has already been written.
HRESULT WmpHostWindow::GetVideoSize(LONG* width, LONG* height) {
  if (!player_) return E_FAIL;
  lumi::ComPtr<IWMPMedia> media;
  HRESULT hr = player_->get_currentMedia(media.ReleaseAndGetAddressOf());
  if (FAILED(hr)) return PassHResult(hr);
  if (!media) return E_FAIL;
  if (width) {
    hr = media->get_imageSourceWidth(width);
    if (FAILED(hr)) return PassHResult(hr);
  }
  if (height) {
    hr = media->get_imageSourceHeight(height);
    if (FAILED(hr)) return PassHResult(hr);
  }
  return hr;
}

HRESULT WmpHostWindow::ShowMenu(int32_t menu) {
  lumi::ComPtr<IWMPDVD> dvd;
  const HRESULT hr = Dvd(dvd);
  if (FAILED(hr)) return hr;
  // Title and chapter requests both open the title menu, and root opens the top menu; any other
  // value does nothing and gives S_FALSE.
  if (menu == DVD_MENU_Title || menu == DVD_MENU_Chapter) return dvd->titleMenu();
  if (menu == DVD_MENU_Root) return dvd->topMenu();
  return S_FALSE;
}

HRESULT WmpHostWindow::GetMenuAvailability(uint32_t* flags) {
  if (!player_) return E_FAIL;
  if (!flags) return E_INVALIDARG;
  lumi::ComPtr<IWMPDVD> dvd;
  const HRESULT hr = Dvd(dvd);
  if (FAILED(hr)) return hr;
  uint32_t value = 0;
  // Each menu has its own bit, so 3 means both are available. A failed query leaves its bit clear
  // instead of failing the call.
  for (const auto& [name, bit] : {std::pair<const char16_t*, uint32_t>{u"titleMenu", 1u}, {u"topMenu", 2u}}) {
    BSTR item = Text(name);
    VARIANT_BOOL on = VARIANT_FALSE;
    if (SUCCEEDED(dvd->get_isAvailable(item, &on)) && on) value |= bit;
    SysFreeString(item);
  }
  *flags = value;
  return S_OK;
}

HRESULT WmpHostWindow::GetAudioLanguageCount(int32_t* count) {
  if (!player_) return E_FAIL;
  if (!count) return E_INVALIDARG;
  lumi::ComPtr<IWMPControls3> controls3;
  HRESULT hr = Controls3(controls3);
  if (FAILED(hr)) return hr;
  LONG value = 0;
  hr = controls3->get_audioLanguageCount(&value);
  if (SUCCEEDED(hr)) *count = value;
  return hr;
}

HRESULT WmpHostWindow::GetAudioLanguageId(int32_t index, LCID* lcid) {
  if (!player_) return E_FAIL;
  if (!lcid) return E_INVALIDARG;
  lumi::ComPtr<IWMPControls3> controls3;
  HRESULT hr = Controls3(controls3);
  if (FAILED(hr)) return hr;
  LONG value = 0;
  // Callers count from 0 and the player from 1, so index 0 asks for language 1.
  hr = controls3->getAudioLanguageID(index + 1, &value);
  if (SUCCEEDED(hr)) *lcid = static_cast<LCID>(value);
  return hr;
}

HRESULT WmpHostWindow::GetAudioLanguageCode(int32_t index, uint16_t* code) {
  LCID lcid = 0;
  const HRESULT hr = GetAudioLanguageId(index, &lcid);
  if (FAILED(hr)) return hr;
  if (code) *code = LcidToIso639(lcid);
  return hr;
}

HRESULT WmpHostWindow::SetAudioLanguage(LCID lcid) {
  lumi::ComPtr<IWMPControls3> controls3;
  HRESULT hr = Controls3(controls3);
  if (FAILED(hr)) return hr;
  return controls3->put_currentAudioLanguage(static_cast<LONG>(lcid));
}

HRESULT WmpHostWindow::SetStretchToFit(int32_t flag) {
  if (!player_) return E_FAIL;
  lumi::ComPtr<IWMPPlayer2> player2;
  if (FAILED(As(player_.Get(), player2)) || !player2) return E_FAIL;
  return player2->put_stretchToFit(flag ? VARIANT_TRUE : VARIANT_FALSE);
}

// Takes over the mode string as OpenMedia does its path, so the caller must not free it.
HRESULT WmpHostWindow::SetUiMode(BSTR mode_in) {
  lumi::BStr mode;
  mode.Attach(mode_in);
  if (!player_) return E_FAIL;
  // Redrawing is off while the controls change, to avoid flicker. It is switched on again below
  // whatever put_uiMode returned, or the container would stay frozen.
  if (controlWindow_) SendMessageW(controlWindow_, WM_SETREDRAW, FALSE, 0);
  const HRESULT hr = player_->put_uiMode(mode.Get());
  if (controlWindow_) {
    SendMessageW(controlWindow_, WM_SETREDRAW, TRUE, 0);
    RedrawWindow(controlWindow_, nullptr, nullptr, RDW_ALLCHILDREN | RDW_INVALIDATE);
  }
  // A new mode may change the layout inside the container, so the stored rectangles are read
  // again.
  UpdateWindowRects();
  return hr;
}

HRESULT WmpHostWindow::GetPlaylistCount(int32_t* count) {
  if (!player_) return E_FAIL;
  if (!playlist_) return E_FAIL;
  if (!count) return E_INVALIDARG;
  LONG value = 0;
  const HRESULT hr = playlist_->get_count(&value);
  if (SUCCEEDED(hr)) *count = value;
  return hr;
}

// The URL string stays the caller's, unlike the path given to OpenMedia. The stored count is
// refreshed only after a successful insert.
HRESULT WmpHostWindow::InsertMedia(int32_t index, BSTR url) {
  lumi::ComPtr<IWMPPlayer4> player4;
  HRESULT hr = PlayerAs(player4);
  if (FAILED(hr)) return hr;
  if (!playlist_) return E_FAIL;
  lumi::ComPtr<IWMPMedia> media;
  hr = player4->newMedia(url, media.ReleaseAndGetAddressOf());
  if (FAILED(hr)) return PassHResult(hr);
  hr = playlist_->insertItem(index, media.Get());
  if (SUCCEEDED(hr)) StorePlaylistCount();
  return hr;
}

HRESULT WmpHostWindow::RemovePlaylistItem(int32_t index) {
  if (!player_) return E_FAIL;
  if (!playlist_) return E_FAIL;
  lumi::ComPtr<IWMPMedia> item;
  // The playlist removes by item, not by position, so the index is turned into its item first.
  HRESULT hr = playlist_->get_item(index, item.ReleaseAndGetAddressOf());
  if (FAILED(hr)) return PassHResult(hr);
  hr = playlist_->removeItem(item.Get());
  if (SUCCEEDED(hr)) StorePlaylistCount();
  return hr;
}

// --- windows and input routing ----------------------------------------------

HRESULT WmpHostWindow::AttachWindows(uint32_t flags) {
  attachFlags_ = flags;
  if (!sink_) return E_FAIL;
  if ((flags & 1) && !sink_->videoHook().window() && controlWindow_) {
    // The video window is the container's first child. If it does not exist yet, the call still
    // returns S_OK without hooking it and has to be repeated later.
    if (HWND video = GetWindow(controlWindow_, GW_CHILD)) sink_->videoHook().Attach(video);
  }
  if ((flags & 2) && !sink_->controlHook().window() && controlWindow_) sink_->controlHook().Attach(controlWindow_);
  return S_OK;
}

HRESULT WmpHostWindow::DetachWindows(uint32_t flags) {
  if (!sink_) return E_FAIL;
  if (flags & 1) sink_->videoHook().Detach();
  if (flags & 2) sink_->controlHook().Detach();
  return S_OK;
}

HRESULT WmpHostWindow::HasVideoWindow(int32_t* flag) {
  if (!controlWindow_ || !IsWindow(controlWindow_)) return E_FAIL;
  if (flag) *flag = GetWindow(controlWindow_, GW_CHILD) ? 1 : 0;
  return S_OK;
}

// Stores screen coordinates. A window that does not exist leaves its old rectangle in place.
HRESULT WmpHostWindow::UpdateWindowRects() {
  if (hostWindow_) GetWindowRect(hostWindow_, &hostRect_);
  if (controlWindow_) {
    if (HWND video = GetWindow(controlWindow_, GW_CHILD)) GetWindowRect(video, &videoRect_);
  }
  return S_OK;
}

// Keyboard input is sent on to the new parent as well. Without a host window nothing is stored,
// though the result is still S_OK.
HRESULT WmpHostWindow::SetParentWindow(HWND window) {
  if (hostWindow_) {
    SetParent(hostWindow_, window);
    parentWindow_ = window;
    if (sink_) sink_->SetKeyTarget(window);
  }
  return S_OK;
}

HRESULT WmpHostWindow::GetParentWindow(HWND* window) {
  if (!window) return E_INVALIDARG;
  *window = parentWindow_;
  return S_OK;
}

HRESULT WmpHostWindow::SetMouseTarget(HWND window) {
  if (sink_) sink_->SetMouseTarget(window);
  return S_OK;
}

// Keeps the window's place in the stacking order and refreshes the stored rectangles after the
// move.
HRESULT WmpHostWindow::SetWindowPosition(LONG x, LONG y, LONG width, LONG height) {
  if (hostWindow_) SetWindowPos(hostWindow_, nullptr, x, y, width, height, SWP_NOZORDER);
  UpdateWindowRects();
  return S_OK;
}

// Answers in screen coordinates and as a size, not as right and bottom edges. With no host window
// all four values are 0.
HRESULT WmpHostWindow::GetWindowPosition(LONG* left, LONG* top, LONG* width, LONG* height) {
  if (!left || !top || !width || !height) return E_INVALIDARG;
  RECT rect{};
  if (hostWindow_) GetWindowRect(hostWindow_, &rect);
  *left = rect.left;
  *top = rect.top;
  *width = rect.right - rect.left;
  *height = rect.bottom - rect.top;
  return S_OK;
}

HRESULT WmpHostWindow::GetWindowStyle(LONG* style) {
  if (style) *style = static_cast<LONG>(GetWindowLongPtrW(hostWindow_, GWL_STYLE));
  return S_OK;
}

HRESULT WmpHostWindow::SetUserValue(int32_t value) {
  userValue_ = value;
  return S_OK;
}

HRESULT WmpHostWindow::GetUserValue(int32_t* value) {
  if (!value) return E_INVALIDARG;
  *value = userValue_;
  return S_OK;
}

// The host window is made hidden; the client's video-window visibility is
// what shows it.
HRESULT WmpHostWindow::ShowHostWindow(int32_t show) {
  if (!hostWindow_) return E_FAIL;
  ShowWindow(hostWindow_, show ? SW_SHOW : SW_HIDE);
  return S_OK;
}

HRESULT WmpHostWindow::HasWindow(int32_t* flag) {
  if (flag) *flag = hostWindow_ ? 1 : 0;
  return S_OK;
}

HRESULT WmpHostWindow::NoOperation(int32_t) { return S_OK; }

// Supplies the create and destroy pair through which a CWmpHost is made and ended, so the concrete
// class stays inside this module.
PartCreator<CWmpHost> MediaPlayerHostCreator() {
  PartCreator<CWmpHost> creator;
  creator.create = [](CMMAPI* engine) -> CWmpHost* {
    if (!engine) return nullptr;
    // Gives null instead of throwing when the memory for the object itself cannot be had, so the
    // caller must check the result.
    return new (std::nothrow) WmpHostWindow(engine);
  };
  // Deleting through the concrete type runs the WmpHostWindow destructor however the base class
  // declares its own.
  creator.destroy = [](CWmpHost* host) { delete static_cast<WmpHostWindow*>(host); };
  return creator;
}
