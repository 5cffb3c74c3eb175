/*
 * Receives the media player's events and turns them into callback notices, host calls and window
 * messages. Invoke checks an event's arguments and calls the matching handler; the handlers keep
 * the last play state, which decides whether a stop counts as the end of playback. When playback
 * starts, two window hooks may be attached to the player's video and control windows, and they
 * pass input on to the client's mouse and key targets. The hooks find their object through a
 * shared map under one lock. The handlers test the callback and host before use, since either may
 * be null.
 */
#include "control/wmp_event_sink.h"

#include <initializer_list>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "control/wmp_host.h"
#include "core/engine_helpers.h"
#include "core/mmapi.h"
#include "media/media.h"

namespace {

// The sink each subclassed window belongs to; windows are used on their
// own thread only, the map is guarded for the hooks of several hosts.
std::mutex& HookLock() {
  // A function-local static is built on first use, so it does not depend on the start-up order of
  // other files. Hold this lock for each access to Hooks().
  static std::mutex lock;
  return lock;
}
std::map<HWND, CWmpEventSink::WindowHook*>& Hooks() {
  static std::map<HWND, CWmpEventSink::WindowHook*> hooks;
  return hooks;
}

// True when the arguments have the published signature's variant kinds,
// given in declaration order (rgvarg[0] is the last parameter).
bool KindsFit(const DISPPARAMS& params, std::initializer_list<VARTYPE> kinds) {
  // The count must match exactly, so an empty list fits only an event without arguments.
  if (params.cArgs != kinds.size()) return false;
  if (params.cArgs && !params.rgvarg) return false;
  // Walks the array backwards while the kinds run forwards. For a mouse event's four kinds, the
  // first is compared with rgvarg[3] and the last with rgvarg[0].
  size_t i = kinds.size();
  for (VARTYPE kind : kinds) {
    if (params.rgvarg[--i].vt != kind) return false;
  }
  return true;
}

// Gives arguments in declaration order: with four of them, index 0 reads rgvarg[3]. There is no
// range test, so call it only after KindsFit has accepted the arguments.
const VARIANT& Arg(const DISPPARAMS& params, size_t index) { return params.rgvarg[params.cArgs - 1 - index]; }

}  // namespace

// --- window hooks ------------------------------------------------------------

CWmpEventSink::WindowHook::~WindowHook() { Detach(); }

// A hook serves one window at a time: it refuses a second until Detach has run. False also means a
// null or dead window, or one that another hook already holds.
bool CWmpEventSink::WindowHook::Attach(HWND window) {
  if (window_ || !window || !IsWindow(window)) return false;
  {
    std::lock_guard<std::mutex> hold(HookLock());
    if (Hooks().count(window)) return false;  // one hook per window
    // Entered before the procedure is installed, so the first hooked message already finds its
    // hook.
    Hooks()[window] = this;
  }
  previous_ = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Procedure)));
  window_ = window;
  return true;
}

// May be called repeatedly; without a window it does nothing.
void CWmpEventSink::WindowHook::Detach() {
  if (!window_) return;
  // The old procedure is put back only while ours is still the installed one. If someone
  // subclassed the window after us, writing here would cut their procedure out of the chain. Ours
  // then stays in that chain and, with its map entry erased, hands messages to DefWindowProcW.
  if (IsWindow(window_) &&
      GetWindowLongPtrW(window_, GWLP_WNDPROC) == reinterpret_cast<LONG_PTR>(&Procedure) && previous_)
    SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous_));
  {
    std::lock_guard<std::mutex> hold(HookLock());
    Hooks().erase(window_);
  }
  window_ = nullptr;
  previous_ = nullptr;
}

LRESULT CWmpEventSink::WindowHook::Procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  WindowHook* hook = nullptr;
  {
    // The lock covers the lookup only. Detach below takes the same non-recursive mutex on this
    // thread, so holding it any longer would lock it twice.
    std::lock_guard<std::mutex> hold(HookLock());
    auto found = Hooks().find(window);
    if (found != Hooks().end()) hook = found->second;
  }
  if (!hook) return DefWindowProcW(window, message, wparam, lparam);
  // Copied now because Detach clears previous_, and WM_NCDESTROY must still reach the old
  // procedure afterwards.
  const WNDPROC previous = hook->previous_;
  if (hook->Handle(message, wparam, lparam)) return 0;
  if (message == WM_NCDESTROY) hook->Detach();  // the window is going: let go of it
  return CallWindowProcW(previous, window, message, wparam, lparam);
}

// A double-click is swallowed even without a mouse target, so the player's own window never acts
// on it. Other messages go on to the old procedure.
bool CWmpEventSink::VideoWindowHook::Handle(UINT message, WPARAM wparam, LPARAM lparam) {
  if (message != WM_LBUTTONDBLCLK) return false;
  if (sink_->mouseTarget_) SendNotifyMessageW(sink_->mouseTarget_, message, wparam, lparam);
  return true;
}

bool CWmpEventSink::ControlWindowHook::Handle(UINT message, WPARAM wparam, LPARAM lparam) {
  // The range takes in key down, key up and the character messages, with their system forms;
  // WM_UNICHAR lies outside it and is named separately. The target gets a copy, and returning
  // false lets the player handle the key too.
  if ((message >= WM_KEYDOWN && message <= WM_SYSDEADCHAR) || message == WM_UNICHAR) {
    if (sink_->keyTarget_) SendNotifyMessageW(sink_->keyTarget_, message, wparam, lparam);
    return false;
  }
  if (message == WM_MOUSEMOVE || message == WM_LBUTTONDBLCLK) {
    // Mouse messages are copied only when the host answers that there is no video window; a failed
    // query sends nothing.
    int32_t video = 0;
    if (sink_->host_ && SUCCEEDED(sink_->host_->HasVideoWindow(&video)) && !video && sink_->mouseTarget_)
      SendNotifyMessageW(sink_->mouseTarget_, message, wparam, lparam);
  }
  return false;
}

// --- COM ---------------------------------------------------------------------

CWmpEventSink::CWmpEventSink() = default;
CWmpEventSink::~CWmpEventSink() = default;

// IUnknown is answered with the same pointer each time, as COM identity requires. The event
// dispinterface is served through IDispatch, so its events arrive in Invoke.
HRESULT CWmpEventSink::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (iid == IID_IUnknown || iid == IID_IWMPEvents) {
    *out = static_cast<IWMPEvents*>(this);
  } else if (iid == IID_IDispatch || iid == DIID__WMPOCXEvents) {
    *out = static_cast<IDispatch*>(this);
  } else {
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

ULONG CWmpEventSink::AddRef() { return ++references_; }

// The count is copied first because the members are gone after the delete. The object must
// therefore come from new.
ULONG CWmpEventSink::Release() {
  const ULONG left = --references_;
  if (left == 0) delete this;
  return left;
}

HRESULT CWmpEventSink::GetTypeInfoCount(UINT*) { return E_NOTIMPL; }
HRESULT CWmpEventSink::GetTypeInfo(UINT, LCID, ITypeInfo**) { return E_NOTIMPL; }
HRESULT CWmpEventSink::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) { return E_NOTIMPL; }

// Named arguments are refused because Arg works by position alone. Objects and strings in the
// arguments belong to the caller, so handlers must not release them.
HRESULT CWmpEventSink::Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) {
  if (!params) return E_POINTER;
  if (params->cNamedArgs) return DISP_E_NONAMEDARGS;
  namespace E = WmpEventId;
  const DISPPARAMS& p = *params;
  // An event whose arguments do not fit its published signature calls
  // nothing.
  auto fits = [&](std::initializer_list<VARTYPE> kinds) { return KindsFit(p, kinds); };
  switch (id) {
    case E::kOpenStateChange:
      if (fits({VT_I4})) OpenStateChange(Arg(p, 0).lVal);
      break;
    case E::kPlayStateChange:
      if (fits({VT_I4})) PlayStateChange(Arg(p, 0).lVal);
      break;
    case E::kError:
      if (fits({})) Error();
      break;
    case E::kPositionChange:
      if (fits({VT_R8, VT_R8})) PositionChange(Arg(p, 0).dblVal, Arg(p, 1).dblVal);
      break;
    case E::kMediaChange:
      if (fits({VT_DISPATCH})) MediaChange(Arg(p, 0).pdispVal);
      break;
    case E::kCurrentItemChange:
      if (fits({VT_DISPATCH})) CurrentItemChange(Arg(p, 0).pdispVal);
      break;
    case E::kMediaError:
      if (fits({VT_DISPATCH})) MediaError(Arg(p, 0).pdispVal);
      break;
    case E::kDomainChange:
      if (fits({VT_BSTR})) DomainChange(Arg(p, 0).bstrVal);
      break;
    case E::kKeyDown:
      if (fits({VT_I2, VT_I2})) KeyDown(Arg(p, 0).iVal, Arg(p, 1).iVal);
      break;
    case E::kKeyUp:
      if (fits({VT_I2, VT_I2})) KeyUp(Arg(p, 0).iVal, Arg(p, 1).iVal);
      break;
    case E::kMouseDown:
      if (fits({VT_I2, VT_I2, VT_I4, VT_I4})) MouseDown(Arg(p, 0).iVal, Arg(p, 1).iVal, Arg(p, 2).lVal, Arg(p, 3).lVal);
      break;
    case E::kMouseMove:
      if (fits({VT_I2, VT_I2, VT_I4, VT_I4})) MouseMove(Arg(p, 0).iVal, Arg(p, 1).iVal, Arg(p, 2).lVal, Arg(p, 3).lVal);
      break;
    case E::kMouseUp:
      if (fits({VT_I2, VT_I2, VT_I4, VT_I4})) MouseUp(Arg(p, 0).iVal, Arg(p, 1).iVal, Arg(p, 2).lVal, Arg(p, 3).lVal);
      break;
    default:
      break;  // the other published events do nothing here
  }
  return DISP_E_MEMBERNOTFOUND;
}

// --- events ------------------------------------------------------------------

void CWmpEventSink::OpenStateChange(LONG state) {
  if (!callback_) return;
  callback_->OnOpenStateChange(state);
  if (state == wmposMediaChanging && host_) host_->DetachWindows(3);
  lastOpenState_ = state;
}

// Sends the DVD navigator back to its start: with DVD_ResetOnStop set, the stop resets it and the
// run starts afresh. The option is then cleared so that later stops keep their place. The host
// must not be null; PlayStateChange has tested it.
HRESULT CWmpEventSink::ResetNavigator() {
  HRESULT hr = host_->FetchDvdControl();
  if (FAILED(hr)) return PassHResult(hr);
  IDvdControl2* control = host_->dvdControl();
  if (!control) return E_FAIL;
  hr = control->SetOption(DVD_ResetOnStop, TRUE);
  if (FAILED(hr)) return PassHResult(hr);
  lumi::ComPtr<IMediaControl> media;
  hr = host_->GetGraphInterface(IID_IMediaControl, reinterpret_cast<void**>(media.ReleaseAndGetAddressOf()));
  // A success without an interface is turned into E_FAIL.
  if (FAILED(hr) || !media) return FAILED(hr) ? PassHResult(hr) : E_FAIL;
  hr = media->Stop();
  if (FAILED(hr)) return PassHResult(hr);
  hr = media->Run();
  if (FAILED(hr)) return PassHResult(hr);
  return control->SetOption(DVD_ResetOnStop, FALSE);
}

// Handlers compare the new state with lastPlayState_, so it is updated only at the very end.
void CWmpEventSink::PlayStateChange(LONG state) {
  if (!callback_ || !host_) return;
  callback_->OnPlayStateChange(state);
  switch (state) {
    case wmppsStopped: {
      host_->DetachWindows(3);
      // The range covers paused, playing and both scan states. Playing to stopped reports an end
      // unless the host asked for the stop; media-ended to stopped does not, so the same end is
      // not reported twice.
      const bool wasPlaying = lastPlayState_ >= wmppsPaused && lastPlayState_ <= wmppsScanReverse;
      if (wasPlaying && !host_->stoppedByHost()) callback_->OnPlaybackEnd();
      break;
    }
    case wmppsPlaying: {
      // A stop the host asked for is over once the player plays again: a
      // later end the player makes is reported.
      host_->ClearStoppedByHost();
      // A start action applies to discs only. It is cleared before it is carried out, so a further
      // playing event does not repeat it.
      if (host_->DiscKinds() && host_->startAction() == 2) {
        host_->ClearStartAction();
        host_->RestoreDvdState();
      } else if (host_->DiscKinds() && host_->startAction() == 1) {
        host_->ClearStartAction();
        ResetNavigator();
      }
      host_->UpdateWindowRects();
      const uint32_t flags = host_->attachFlags();
      HWND control = host_->controlWindow();
      // The video window is the control window's first child. If there is none yet, the hook stays
      // free and the next playing event tries again.
      if ((flags & 1) && !videoHook_.window() && control) {
        if (HWND video = GetWindow(control, GW_CHILD)) videoHook_.Attach(video);
      }
      if ((flags & 2) && !controlHook_.window() && control) controlHook_.Attach(control);
      // Applies the host's stored rate again now that the player is running.
      host_->PlayForwards(host_->rate(), 5, nullptr);
      break;
    }
    case wmppsMediaEnded:
      host_->DetachWindows(3);
      // Discs report no end here. In a list of three, the first two items end silently and the
      // third reports, because CurrentItemChange has set the flag; a list of one or none needs no
      // flag.
      if (!host_->DiscKinds() && (host_->lastItemFlag() || host_->playlistItemCount() <= 1)) callback_->OnPlaybackEnd();
      break;
    default:
      break;
  }
  lastPlayState_ = state;
}

// Reported simply as the end of playback; the codes come through MediaError.
void CWmpEventSink::Error() {
  if (callback_) callback_->OnPlaybackEnd();
}

void CWmpEventSink::PositionChange(double, double) {
  if (host_) host_->Play(-1);
}

void CWmpEventSink::MediaChange(IDispatch*) {
  if (callback_) callback_->Notify(4, nullptr, 0);
}

// The notice goes out before the playlist tests, so single items send it too. The rest finds out
// whether the current item is the list's last, for the media-ended case; if a step fails, the flag
// keeps its old value.
void CWmpEventSink::CurrentItemChange(IDispatch*) {
  if (!host_) return;
  if (callback_) callback_->Notify(5, nullptr, 0);
  if (host_->playlistItemCount() <= 1) return;
  IWMPPlaylist* list = host_->playlist();
  IWMPPlayer* player = host_->player();
  if (!list || !player) return;
  lumi::ComPtr<IWMPMedia> last, current;
  // Items count from 0, so a list of three asks for item 2.
  if (FAILED(list->get_item(host_->playlistItemCount() - 1, last.ReleaseAndGetAddressOf())) || !last) return;
  if (FAILED(player->get_currentMedia(current.ReleaseAndGetAddressOf())) || !current) return;
  VARIANT_BOOL identical = VARIANT_FALSE;
  if (FAILED(current->get_isIdentical(last.Get(), &identical))) return;
  host_->SetLastItemFlag(identical ? 1 : 0);
}

// Digs the error out of the item one interface at a time. A step that fails leaves its value at 0,
// and the client is still told.
void CWmpEventSink::MediaError(IDispatch* item) {
  LONG code = 0, condition = 0;
  lumi::BStr url, description;
  lumi::ComPtr<IWMPMedia> media;
  if (item && SUCCEEDED(item->QueryInterface(IID_IWMPMedia, reinterpret_cast<void**>(media.ReleaseAndGetAddressOf()))) &&
      media) {
    media->get_sourceURL(url.Out());
    lumi::ComPtr<IWMPMedia2> media2;
    lumi::ComPtr<IWMPErrorItem> error;
    if (SUCCEEDED(media->QueryInterface(IID_IWMPMedia2, reinterpret_cast<void**>(media2.ReleaseAndGetAddressOf()))) &&
        media2 && SUCCEEDED(media2->get_error(error.ReleaseAndGetAddressOf())) && error) {
      if (SUCCEEDED(error->get_errorCode(&code)) && SUCCEEDED(error->get_errorDescription(description.Out()))) {
        lumi::ComPtr<IWMPErrorItem2> error2;
        if (SUCCEEDED(error->QueryInterface(IID_IWMPErrorItem2, reinterpret_cast<void**>(error2.ReleaseAndGetAddressOf()))) &&
            error2)
          error2->get_condition(&condition);
      }
    }
  }
  if (!callback_) return;
  // This one code sends no notice, though OnMediaError below may still run. The cast is needed
  // because such a code is negative as a LONG.
  if (static_cast<uint32_t>(code) != 0xC00D1165u) {
    // The array lives on this stack frame, so its pointer is good only during the call.
    int32_t data[2] = {code, condition};
    callback_->Notify(3, data, 0);
  }
  if (!host_ || !host_->DiscKinds()) callback_->OnMediaError();
}

// Maps the player's domain names to 1 to 5. A null or unknown name becomes 0 and is still
// notified.
void CWmpEventSink::DomainChange(BSTR domain) {
  if (!callback_) return;
  if (host_) host_->UpdateWindowRects();
  const std::u16string name = domain ? std::u16string(domain) : std::u16string();
  int32_t value = 0;  // a name outside the five
  if (name == u"firstPlay") value = 1;
  else if (name == u"videoManagerMenu") value = 2;
  else if (name == u"videoTitleSetMenu") value = 3;
  else if (name == u"title") value = 4;
  else if (name == u"stop") value = 5;
  // Back in the first-play domain after the media has ended, the disc is set playing again before
  // the client is told.
  if (value == 1 && lastPlayState_ == wmppsMediaEnded && host_) host_->Play(-1);
  callback_->Notify(2, &value, 0);
}

// Stays silent while the control hook is attached, since that hook already forwards keys and the
// target would get them twice. The unsigned cast keeps a negative key from being sign-extended.
void CWmpEventSink::ForwardKey(UINT message, int16_t key) {
  if (controlHook_.window() || !keyTarget_) return;
  SendNotifyMessageW(keyTarget_, message, static_cast<uint16_t>(key), 0);
}

void CWmpEventSink::KeyDown(int16_t key, int16_t) { ForwardKey(WM_KEYDOWN, key); }
void CWmpEventSink::KeyUp(int16_t key, int16_t) { ForwardKey(WM_KEYUP, key); }

void CWmpEventSink::ForwardMouse(UINT message, int16_t button, int16_t shift, LONG x, LONG y) {
  // The player's button bits match the MK_ values, so left (1) with shift (4) gives 5.
  const WPARAM wparam = static_cast<uint16_t>(button + (shift ? MK_SHIFT : 0));
  // Packs x into the low word and y into the high one: 300 and 200 give 200 * 65536 + 300 =
  // 13107500. The masks keep a negative x from spilling into y.
  const LPARAM lparam = static_cast<LPARAM>((static_cast<uint32_t>(x) & 0xFFFF) | ((static_cast<uint32_t>(y) & 0xFFFF) << 16));
  if (mouseTarget_) SendNotifyMessageW(mouseTarget_, message, wparam, lparam);
}

namespace {

// Takes a single button only; a combination such as 3 gives WM_NULL, which is still sent but does
// nothing in a window.
UINT ButtonMessage(int16_t button, UINT left, UINT right, UINT middle) {
  switch (button) {
    case 1: return left;
    case 2: return right;
    case 16: return middle;
    default: return WM_NULL;
  }
}

}  // namespace

void CWmpEventSink::MouseDown(int16_t button, int16_t shift, LONG x, LONG y) {
  // Refreshed before the click is forwarded; moves and releases skip this.
  if (host_) host_->UpdateWindowRects();
  ForwardMouse(ButtonMessage(button, WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN), button, shift, x, y);
}

void CWmpEventSink::MouseMove(int16_t button, int16_t shift, LONG x, LONG y) {
  ForwardMouse(WM_MOUSEMOVE, button, shift, x, y);
}

void CWmpEventSink::MouseUp(int16_t button, int16_t shift, LONG x, LONG y) {
  ForwardMouse(ButtonMessage(button, WM_LBUTTONUP, WM_RBUTTONUP, WM_MBUTTONUP), button, shift, x, y);
}
