// The system media player control: media items from the file probe, the
// current item on a graph of its own, the position on the current clock,
// an end timer on its event window, and events posted to that window so
// they reach the advised sinks when its thread pumps, never inside the
// call that caused them.
#include <cmath>
#include <memory>
#include <mutex>
#include <vector>

#include "com/com_runtime.h"
#include "media/media.h"
#include "mediaplayer/media_player.h"
#include "mediaplayer/player_items.h"
#include "sync/clock.h"
#include "types/text.h"

namespace lumi::mediaplayer {
namespace {

constexpr char16_t kEventWindowClass[] = u"LumiMediaPlayerEvents";
constexpr char16_t kVideoWindowClass[] = u"LumiMediaPlayerVideo";
// Private message number, sent by Post and matched by EventWindowProcedure. It lies in the WM_APP
// range, which Windows leaves to applications, so it cannot collide with a system message.
constexpr UINT kFireMessage = WM_APP + 0x51;
constexpr UINT_PTR kEndTimer = 1;
// Period of the check for an item's end. The end is noticed on a tick, so it is acted on up to
// about a tenth of a second late, or later if the thread is slow to pump.
constexpr UINT kEndTimerMs = 100;

// One event waiting on the event window.
struct PendingEvent {
  // The id decides which of the other fields carry data: `value` for the open and play state
  // changes, `from` and `to` for a position change, `item` for an item change or a media error.
  DISPID id = 0;
  LONG value = 0;
  double from = 0.0, to = 0.0;
  // Holds a reference, so the item outlives the wait in the queue even if the player has moved on
  // to another one by the time the event is fired.
  ComPtr<MediaItem> item;
};

// The states that Stop acts on; in any other state it does nothing.
bool IsActive(WMPPlayState state) { return state == wmppsPlaying || state == wmppsPaused; }

}  // namespace

// Play state, position and playlist are guarded by one recursive lock, because public methods call
// one another while holding it. OpenItem makes an item current and builds its graph; StartPlaying,
// Stop, PauseItem and Step then drive that graph. The position is computed from the clock, not
// read from the graph, so a change to state_ or rate_ has to settle base_ and started_ms_ first.
// Notices leave through Post, come back on the event window's thread and reach the sinks through
// Fire, which calls them without the lock.
class MediaPlayerControl final : public CUnknown,
                                 public IWMPPlayer,
                                 public IWMPPlayer2,
                                 public IWMPPlayer3,
                                 public IWMPPlayer4,
                                 public IWMPVideoRenderConfig,
                                 public IConnectionPointContainer,
                                 public IMediaPlayerSite {
 public:
  explicit MediaPlayerControl(IUnknown* outer);
  ~MediaPlayerControl() override;
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override;
  // The constructor cannot return an error, so the class factory asks this before handing the
  // control out. Other methods use playlist_ without a null check and rely on it.
  bool Ready() const { return events_window_ != nullptr && playlist_; }

  // IWMPCore
  HRESULT close() override;
  HRESULT get_URL(BSTR* url) override;
  HRESULT put_URL(BSTR url) override;
  HRESULT get_playState(WMPPlayState* state) override;
  HRESULT get_controls(IWMPControls** controls) override;
  HRESULT get_settings(IWMPSettings** settings) override;
  HRESULT get_currentMedia(IWMPMedia** media) override;
  HRESULT get_currentPlaylist(IWMPPlaylist** playlist) override;
  HRESULT put_currentPlaylist(IWMPPlaylist* playlist) override;
  HRESULT get_cdromCollection(IWMPCdromCollection** collection) override;
  // IWMPPlayer .. IWMPPlayer4
  HRESULT put_enableContextMenu(VARIANT_BOOL enable) override;
  HRESULT put_uiMode(BSTR mode) override;
  HRESULT get_uiMode(BSTR* mode) override;
  HRESULT put_stretchToFit(VARIANT_BOOL stretch) override;
  HRESULT get_dvd(IWMPDVD** dvd) override;
  HRESULT newMedia(BSTR url, IWMPMedia** media) override;
  // IWMPVideoRenderConfig: the presenter is kept, never called.
  HRESULT put_presenterActivate(IMFActivate* activate) override;
  HRESULT get_presenterActivate(IMFActivate** activate) override;
  // IConnectionPointContainer
  HRESULT EnumConnectionPoints(IEnumConnectionPoints** points) override;
  HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** point) override;
  // IMediaPlayerSite
  HRESULT SetSiteWindow(HWND window) override;
  HRESULT OnSiteResized(LONG width, LONG height) override;

 private:
  // The parts handed out by the getters live inside the control and count
  // on it.
  template <typename Interface>
  class Part : public Interface {
   public:
    explicit Part(MediaPlayerControl* owner) : owner_(owner) {}
    // Counting goes straight to the control, so a client holding just the controls or settings
    // object keeps the whole player alive, and the part needs no count of its own.
    ULONG AddRef() override { return owner_->AddRef(); }
    ULONG Release() override { return owner_->Release(); }

   protected:
    // Shared tail of each part's QueryInterface. The result is cleared before the interface is
    // judged, so a refused query leaves null behind, and a reference is added only on success.
    HRESULT Answer(bool known, void** out) {
      if (!out) return E_POINTER;
      *out = nullptr;
      if (!known) return E_NOINTERFACE;
      *out = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    // A plain pointer, not a counted one: the part is a member of its owner, and a counted
    // reference would keep the control alive for ever.
    MediaPlayerControl* owner_;
  };

  class Controls final : public Part<IWMPControls3> {
   public:
    using Part::Part;
    HRESULT QueryInterface(REFIID iid, void** out) override {
      return Answer(iid == IID_IUnknown || iid == IID_IWMPControls || iid == IID_IWMPControls2 || iid == IID_IWMPControls3,
                    out);
    }
    HRESULT play() override { return owner_->Play(); }
    HRESULT stop() override { return owner_->Stop(); }
    HRESULT pause() override { return owner_->PauseItem(); }
    HRESULT get_currentPosition(double* seconds) override { return owner_->GetPosition(seconds); }
    HRESULT put_currentPosition(double seconds) override { return owner_->Seek(seconds); }
    // Next and previous share Move, which takes the direction as +1 or -1 and adds it to the
    // current index.
    HRESULT next() override { return owner_->Move(+1); }
    HRESULT previous() override { return owner_->Move(-1); }
    HRESULT playItem(IWMPMedia* item) override { return owner_->PlayItem(item); }
    HRESULT step(LONG frames) override { return owner_->Step(frames); }
    HRESULT get_audioLanguageCount(LONG* count) override { return owner_->AudioLanguageCount(count); }
    HRESULT getAudioLanguageID(LONG index, LONG* lcid) override { return owner_->AudioLanguageId(index, lcid); }
    HRESULT put_currentAudioLanguage(LONG lcid) override { return owner_->SelectAudioLanguage(lcid); }
    HRESULT get_currentAudioLanguageIndex(LONG* index) override { return owner_->AudioLanguageIndex(index); }
    HRESULT put_currentAudioLanguageIndex(LONG index) override { return owner_->SelectAudioLanguageIndex(index); }
  };

  class Settings final : public Part<IWMPSettings> {
   public:
    using Part::Part;
    HRESULT QueryInterface(REFIID iid, void** out) override {
      return Answer(iid == IID_IUnknown || iid == IID_IWMPSettings, out);
    }
    HRESULT get_isAvailable(BSTR item, VARIANT_BOOL* available) override { return owner_->IsAvailable(item, available); }
    HRESULT put_rate(double rate) override { return owner_->SetRate(rate); }
    HRESULT get_volume(LONG* volume) override { return owner_->GetVolume(volume); }
    HRESULT put_volume(LONG volume) override { return owner_->SetVolume(volume); }
    HRESULT get_mute(VARIANT_BOOL* mute) override { return owner_->GetMute(mute); }
    HRESULT put_mute(VARIANT_BOOL mute) override { return owner_->SetMute(mute); }
  };

  // DVDs are not played here: no menu is ever available.
  class Dvd final : public Part<IWMPDVD> {
   public:
    using Part::Part;
    HRESULT QueryInterface(REFIID iid, void** out) override { return Answer(iid == IID_IUnknown || iid == IID_IWMPDVD, out); }
    HRESULT get_isAvailable(BSTR, VARIANT_BOOL* available) override {
      if (!available) return E_POINTER;
      *available = VARIANT_FALSE;
      return S_OK;
    }
    HRESULT topMenu() override { return VFW_E_DVD_INVALIDDOMAIN; }
    HRESULT titleMenu() override { return VFW_E_DVD_INVALIDDOMAIN; }
  };

  // No audio CD drive is known here.
  class Cdroms final : public Part<IWMPCdromCollection> {
   public:
    using Part::Part;
    HRESULT QueryInterface(REFIID iid, void** out) override {
      return Answer(iid == IID_IUnknown || iid == IID_IWMPCdromCollection, out);
    }
    HRESULT getByDriveSpecifier(BSTR, IWMPCdrom** cdrom) override {
      if (!cdrom) return E_POINTER;
      *cdrom = nullptr;
      return E_INVALIDARG;
    }
  };

  // The control has two of these, one for each event interface. The flag picks the interface that
  // is reported and which field of Sink gets filled; the sinks themselves sit in the control's
  // single list.
  class EventPoint final : public Part<IConnectionPoint> {
   public:
    EventPoint(MediaPlayerControl* owner, bool dispatch) : Part(owner), dispatch_(dispatch) {}
    HRESULT QueryInterface(REFIID iid, void** out) override {
      return Answer(iid == IID_IUnknown || iid == IID_IConnectionPoint, out);
    }
    HRESULT GetConnectionInterface(IID* iid) override {
      if (!iid) return E_POINTER;
      *iid = dispatch_ ? DIID__WMPOCXEvents : IID_IWMPEvents;
      return S_OK;
    }
    HRESULT GetConnectionPointContainer(IConnectionPointContainer** container) override {
      if (!container) return E_POINTER;
      *container = owner_;
      // The container pointer goes out to the caller, who will release it, so it needs a reference
      // of its own.
      owner_->AddRef();
      return S_OK;
    }
    HRESULT Advise(IUnknown* sink, DWORD* cookie) override { return owner_->Advise(dispatch_, sink, cookie); }
    HRESULT Unadvise(DWORD cookie) override { return owner_->Unadvise(cookie); }
    HRESULT EnumConnections(IEnumConnections**) override { return E_NOTIMPL; }

   private:
    bool dispatch_;
  };

  // One advised client. Advise fills exactly one of the two pointers, and Fire relies on that:
  // when `events` is null it calls through `dispatch` without testing it.
  struct Sink {
    DWORD cookie;
    ComPtr<IWMPEvents> events;  // on the IWMPEvents point
    ComPtr<IDispatch> dispatch; // on the _WMPOCXEvents point
  };

  static LRESULT EventWindowProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

  // Transport and settings, under the lock.
  HRESULT Play();
  HRESULT Stop();
  HRESULT PauseItem();
  HRESULT GetPosition(double* seconds);
  HRESULT Seek(double seconds);
  HRESULT Move(int direction);
  HRESULT PlayItem(IWMPMedia* item);
  HRESULT Step(LONG frames);
  HRESULT AudioLanguageCount(LONG* count);
  HRESULT AudioLanguageId(LONG index, LONG* lcid);
  HRESULT SelectAudioLanguage(LONG lcid);
  HRESULT AudioLanguageIndex(LONG* index);
  HRESULT SelectAudioLanguageIndex(LONG index);
  HRESULT IsAvailable(BSTR item, VARIANT_BOOL* available);
  HRESULT SetRate(double rate);
  HRESULT GetVolume(LONG* volume);
  HRESULT SetVolume(LONG volume);
  HRESULT GetMute(VARIANT_BOOL* mute);
  HRESULT SetMute(VARIANT_BOOL mute);
  HRESULT Advise(bool dispatch, IUnknown* sink, DWORD* cookie);
  HRESULT Unadvise(DWORD cookie);

  // Helpers; the lock is held.
  bool Playable() const { return current_ && SUCCEEDED(current_->Error()); }
  double PositionNow() const;
  void HoldPosition();
  int IndexOfCurrent() const;
  void OpenItem(size_t index, bool play);
  void StartPlaying();
  void ChangeState(WMPPlayState state);
  void ReleaseGraph();
  void SeekGraph(double seconds);
  void DriveGraph(HRESULT (IMediaControl::*action)());
  // Hands out a field's value under the lock.
  template <typename T>
  HRESULT Read(T* out, const T& field) const {
    // The null test needs no lock. The field comes in by reference, so it is read after the lock
    // is taken and not when the caller passes it.
    if (!out) return E_POINTER;
    std::lock_guard<std::recursive_mutex> hold(lock_);
    *out = field;
    return S_OK;
  }
  void UpdateVideoWindow();
  void Post(DISPID id, LONG value = 0, const ComPtr<MediaItem>& item = nullptr, double from = 0, double to = 0);
  // On the event window's thread.
  void Fire(const PendingEvent& event);
  void CheckEnd();

  // Recursive because locked methods call other locked ones, as put_URL calls close. It is mutable
  // so that the const Read can take it.
  mutable std::recursive_mutex lock_;
  HWND events_window_ = nullptr;
  HWND site_ = nullptr;
  HWND video_window_ = nullptr;
  ComPtr<PlayerPlaylist> playlist_;
  ComPtr<MediaItem> current_;
  ComPtr<IGraphBuilder> graph_;
  // Undefined means that nothing is open. Changes go through ChangeState, which also posts the
  // event; close sets the field directly and so posts nothing.
  WMPPlayState state_ = wmppsUndefined;
  // Together with started_ms_ and rate_ this gives the position while playing. In other states it
  // is the position by itself, and started_ms_ is ignored.
  double base_ = 0.0;        // position at the last seek, start or hold (seconds)
  uint64_t started_ms_ = 0;  // current clock at that moment
  double rate_ = 1.0;
  LONG volume_ = 50;
  VARIANT_BOOL mute_ = VARIANT_FALSE;
  VARIANT_BOOL contextMenu_ = VARIANT_TRUE;
  VARIANT_BOOL stretch_ = VARIANT_FALSE;
  std::u16string uiMode_ = u"full";
  // Counts from 1, as the language methods do; 0 means that there is no item or that it has no
  // audio stream.
  LONG audioIndex_ = 0;
  ComPtr<IMFActivate> presenter_;
  // Sinks from both connection points, in the order they were advised, which is also the order in
  // which Fire calls them.
  std::vector<Sink> sinks_;
  // Raised before use, so the first cookie is 1, and 0 stays free to mean no connection.
  DWORD nextCookie_ = 0;
  Controls controls_{this};
  Settings settings_{this};
  Dvd dvd_{this};
  Cdroms cdroms_{this};
  EventPoint eventsPoint_{this, false};
  EventPoint dispatchPoint_{this, true};
};

MediaPlayerControl::MediaPlayerControl(IUnknown* outer)
    : CUnknown("WindowsMediaPlayer", outer), playlist_(PlayerPlaylist::Make()) {
  // Window classes belong to the process, not to one control, so they are registered once however
  // many players are created.
  static std::once_flag once;
  std::call_once(once, [] {
    WNDCLASSW events{};
    events.lpfnWndProc = &EventWindowProcedure;
    events.lpszClassName = kEventWindowClass;
    RegisterClassW(&events);
    WNDCLASSW video{};
    video.lpfnWndProc = &DefWindowProcW;
    video.lpszClassName = kVideoWindowClass;
    RegisterClassW(&video);
  });
  // A message-only window: it is not shown and exists to give posted events and the end timer a
  // queue on the creating thread. That thread has to pump messages for either to arrive.
  events_window_ = CreateWindowExW(0, kEventWindowClass, u"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  // Set after creation, so messages sent while the window is being made find no control and fall
  // through to DefWindowProcW.
  if (events_window_) SetWindowLongPtrW(events_window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

MediaPlayerControl::~MediaPlayerControl() {
  // Destroying the event window drops the events still waiting on it.
  if (events_window_) {
    KillTimer(events_window_, kEndTimer);
    // Cleared before the window goes, so the messages that DestroyWindow itself sends do not reach
    // a control that is halfway through its destructor.
    SetWindowLongPtrW(events_window_, GWLP_USERDATA, 0);
    DestroyWindow(events_window_);
  }
  if (video_window_) DestroyWindow(video_window_);
  ReleaseGraph();
}

HRESULT MediaPlayerControl::NonDelegatingQueryInterface(REFIID iid, void** out) {
  // IWMPCore is answered through the IWMPPlayer base. Several bases lead to IWMPCore, so one path
  // has to be named. The controls, settings and other parts are not reachable from here, only
  // through their getters.
  if (iid == IID_IWMPCore || iid == IID_IWMPPlayer) return GetInterface(static_cast<IWMPPlayer*>(this), out);
  if (iid == IID_IWMPPlayer2) return GetInterface(static_cast<IWMPPlayer2*>(this), out);
  if (iid == IID_IWMPPlayer3) return GetInterface(static_cast<IWMPPlayer3*>(this), out);
  if (iid == IID_IWMPPlayer4) return GetInterface(static_cast<IWMPPlayer4*>(this), out);
  if (iid == IID_IWMPVideoRenderConfig) return GetInterface(static_cast<IWMPVideoRenderConfig*>(this), out);
  if (iid == IID_IConnectionPointContainer) return GetInterface(static_cast<IConnectionPointContainer*>(this), out);
  if (iid == IID_IMediaPlayerSite) return GetInterface(static_cast<IMediaPlayerSite*>(this), out);
  return CUnknown::NonDelegatingQueryInterface(iid, out);
}

// --- IWMPCore --------------------------------------------------------------------

HRESULT MediaPlayerControl::close() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  // The timer goes first, then the graph is stopped and dropped, and only then the item. The
  // playlist stays, so a later Play opens its first item again.
  if (events_window_) KillTimer(events_window_, kEndTimer);
  ReleaseGraph();
  current_ = nullptr;
  state_ = wmppsUndefined;
  base_ = 0.0;
  audioIndex_ = 0;
  // Runs after current_ is cleared, which makes it remove the video window.
  UpdateVideoWindow();
  return S_OK;
}

HRESULT MediaPlayerControl::get_URL(BSTR* url) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  return CopyText(current_ ? current_->url() : std::u16string(), url);
}

HRESULT MediaPlayerControl::put_URL(BSTR url) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  // A null or empty address closes the player and counts as success.
  if (!url || !*url) return close();
  ComPtr<PlayerPlaylist> list = PlayerPlaylist::Make();
  ComPtr<MediaItem> item = MediaItem::Make(url);
  // Both objects are made before close is called, so when memory runs out the item that was open
  // stays as it was.
  if (!list || !item) return E_OUTOFMEMORY;
  list->insertItem(0, item.Get());
  close();
  playlist_ = list;
  // Opens without playing: the player ends in Ready and waits for Play, whether or not it was
  // playing before.
  OpenItem(0, false);
  return S_OK;
}

HRESULT MediaPlayerControl::get_playState(WMPPlayState* state) { return Read(state, state_); }

HRESULT MediaPlayerControl::get_controls(IWMPControls** controls) {
  // The part's QueryInterface does the null check and adds the reference, so this getter and the
  // ones like it need neither.
  return controls_.QueryInterface(IID_IWMPControls, reinterpret_cast<void**>(controls));
}
HRESULT MediaPlayerControl::get_settings(IWMPSettings** settings) {
  return settings_.QueryInterface(IID_IWMPSettings, reinterpret_cast<void**>(settings));
}
HRESULT MediaPlayerControl::get_dvd(IWMPDVD** dvd) { return dvd_.QueryInterface(IID_IWMPDVD, reinterpret_cast<void**>(dvd)); }
HRESULT MediaPlayerControl::get_cdromCollection(IWMPCdromCollection** collection) {
  return cdroms_.QueryInterface(IID_IWMPCdromCollection, reinterpret_cast<void**>(collection));
}

HRESULT MediaPlayerControl::get_currentMedia(IWMPMedia** media) {
  if (!media) return E_POINTER;
  *media = nullptr;
  std::lock_guard<std::recursive_mutex> hold(lock_);
  // Having no current item is not an error: the caller gets S_FALSE, which passes SUCCEEDED,
  // together with a null pointer.
  if (!current_) return S_FALSE;
  return current_->QueryInterface(IID_IWMPMedia, reinterpret_cast<void**>(media));
}

HRESULT MediaPlayerControl::get_currentPlaylist(IWMPPlaylist** playlist) {
  if (!playlist) return E_POINTER;
  std::lock_guard<std::recursive_mutex> hold(lock_);
  return playlist_->QueryInterface(IID_IWMPPlaylist, reinterpret_cast<void**>(playlist));
}

HRESULT MediaPlayerControl::put_currentPlaylist(IWMPPlaylist* playlist) {
  // OpenItem works on the player's own playlist class, so an interface that From cannot map back
  // to one is refused before anything is closed.
  PlayerPlaylist* own = PlayerPlaylist::From(playlist);
  if (!own) return E_INVALIDARG;
  std::lock_guard<std::recursive_mutex> hold(lock_);
  ComPtr<PlayerPlaylist> keep(own);
  close();
  playlist_ = keep;
  // An empty list is accepted and becomes the playlist, but nothing is opened and the state stays
  // Undefined.
  if (!own->Items().empty()) OpenItem(0, false);
  return S_OK;
}

// --- IWMPPlayer .. IWMPPlayer4 ----------------------------------------------------

HRESULT MediaPlayerControl::put_enableContextMenu(VARIANT_BOOL enable) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  contextMenu_ = enable ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT MediaPlayerControl::put_uiMode(BSTR mode) {
  if (!mode) return E_POINTER;
  static const char16_t* const kModes[] = {u"invisible", u"none", u"mini", u"full", u"custom"};
  for (const char16_t* known : kModes) {
    // Case is ignored in the comparison, and the spelling from the table is what gets stored, so
    // setting "FULL" reads back as "full".
    if (EqualsNoCase(std::u16string_view(mode), known)) {
      std::lock_guard<std::recursive_mutex> hold(lock_);
      uiMode_ = known;
      return S_OK;
    }
  }
  return E_INVALIDARG;
}

HRESULT MediaPlayerControl::get_uiMode(BSTR* mode) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  return CopyText(uiMode_, mode);
}

HRESULT MediaPlayerControl::put_stretchToFit(VARIANT_BOOL stretch) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  stretch_ = stretch ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT MediaPlayerControl::newMedia(BSTR url, IWMPMedia** media) {
  if (!media) return E_POINTER;
  *media = nullptr;
  // The item is made apart from the player: it is not put into the playlist and does not become
  // current, so PlayItem refuses it until it is in the list.
  ComPtr<MediaItem> item = MediaItem::Make(url ? url : u"");
  if (!item) return E_OUTOFMEMORY;
  return item->QueryInterface(IID_IWMPMedia, reinterpret_cast<void**>(media));
}

HRESULT MediaPlayerControl::put_presenterActivate(IMFActivate* activate) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  presenter_ = activate;
  return S_OK;
}

HRESULT MediaPlayerControl::get_presenterActivate(IMFActivate** activate) {
  if (!activate) return E_POINTER;
  std::lock_guard<std::recursive_mutex> hold(lock_);
  return presenter_.CopyTo(activate);
}

// --- connection points -------------------------------------------------------------

HRESULT MediaPlayerControl::EnumConnectionPoints(IEnumConnectionPoints** points) {
  if (points) *points = nullptr;
  return E_NOTIMPL;
}

HRESULT MediaPlayerControl::FindConnectionPoint(REFIID iid, IConnectionPoint** point) {
  if (!point) return E_POINTER;
  *point = nullptr;
  // Each interface leads to its own point. Code that asks for the plain interface gets typed
  // calls, code that asks for the dispatch one gets Invoke calls.
  if (iid == IID_IWMPEvents) return eventsPoint_.QueryInterface(IID_IConnectionPoint, reinterpret_cast<void**>(point));
  if (iid == DIID__WMPOCXEvents)
    return dispatchPoint_.QueryInterface(IID_IConnectionPoint, reinterpret_cast<void**>(point));
  return CONNECT_E_NOCONNECTION;
}

HRESULT MediaPlayerControl::Advise(bool dispatch, IUnknown* sink, DWORD* cookie) {
  if (!sink || !cookie) return E_POINTER;
  *cookie = 0;
  Sink entry{};
  if (dispatch) {
    // A scripting sink may know the event interface by its own id or only as plain IDispatch, so
    // the second is tried when the first fails. These queries run the client's code and are made
    // before the lock is taken.
    if (FAILED(sink->QueryInterface(DIID__WMPOCXEvents, entry.dispatch.OutVoid())) &&
        FAILED(sink->QueryInterface(IID_IDispatch, entry.dispatch.OutVoid())))
      return CONNECT_E_CANNOTCONNECT;
  } else if (FAILED(sink->QueryInterface(IID_IWMPEvents, entry.events.OutVoid()))) {
    return CONNECT_E_CANNOTCONNECT;
  }
  std::lock_guard<std::recursive_mutex> hold(lock_);
  // One counter serves both connection points, so a cookie is enough to find a sink in the shared
  // list without knowing which point it came through.
  entry.cookie = ++nextCookie_;
  sinks_.push_back(std::move(entry));
  *cookie = nextCookie_;
  return S_OK;
}

HRESULT MediaPlayerControl::Unadvise(DWORD cookie) {
  // Declared before the lock on purpose. Locals are destroyed in reverse order, so the lock is let
  // go first and the sink's last Release, which may run client code, happens outside it.
  Sink gone{};
  std::lock_guard<std::recursive_mutex> hold(lock_);
  for (auto it = sinks_.begin(); it != sinks_.end(); ++it) {
    if (it->cookie == cookie) {
      gone = std::move(*it);
      sinks_.erase(it);
      return S_OK;
    }
  }
  return CONNECT_E_NOCONNECTION;
}

// --- the site's window ---------------------------------------------------------------

HRESULT MediaPlayerControl::SetSiteWindow(HWND window) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  // The old video window is a child of the old site, so it cannot be carried over. It is
  // destroyed, and UpdateVideoWindow makes a new one if the new site and the current item call for
  // it.
  if (video_window_) DestroyWindow(video_window_);
  video_window_ = nullptr;
  site_ = window;
  UpdateVideoWindow();
  return S_OK;
}

HRESULT MediaPlayerControl::OnSiteResized(LONG width, LONG height) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (video_window_) MoveWindow(video_window_, 0, 0, width, height, TRUE);
  return S_OK;
}

// A video window, a child of the site's, while an item with a picture is
// current.
void MediaPlayerControl::UpdateVideoWindow() {
  // Four conditions have to hold together: a site was given, its window still exists, an item is
  // current, and that item has a picture. If one fails, an existing video window is removed.
  const bool wanted = site_ && IsWindow(site_) && current_ && current_->HasVideo();
  if (!wanted) {
    if (video_window_) DestroyWindow(video_window_);
    video_window_ = nullptr;
    return;
  }
  // A live window is kept from one item to the next. IsWindow is asked as well because a child is
  // destroyed along with its parent, which leaves a stale handle here.
  if (video_window_ && IsWindow(video_window_)) return;
  RECT client{};
  GetClientRect(site_, &client);
  video_window_ = CreateWindowExW(0, kVideoWindowClass, u"", WS_CHILD | WS_VISIBLE, 0, 0, client.right - client.left,
                                  client.bottom - client.top, site_, nullptr, nullptr, nullptr);
}

// --- transport ---------------------------------------------------------------------

double MediaPlayerControl::PositionNow() const {
  // While playing, the clock time since started_ms_ is scaled by the rate and added to base_. With
  // base_ 5.0, 2000 ms gone and a rate of 1.5, the result is 5.0 + 2.0 * 1.5 = 8.0 seconds. A
  // known duration caps it; a duration of 0 means unknown and sets no cap.
  double position = base_;
  if (state_ == wmppsPlaying)
    position += static_cast<double>(CurrentClock().NowMs() - started_ms_) / 1000.0 * rate_;
  const double duration = current_ ? current_->facts().duration : 0.0;
  if (duration > 0.0 && position > duration) position = duration;
  return position;
}

void MediaPlayerControl::HoldPosition() {
  // Folds the time played so far into base_ and restarts the count from now. It has to run while
  // state_ and rate_ still hold their old values, since PositionNow uses both.
  base_ = PositionNow();
  started_ms_ = CurrentClock().NowMs();
}

int MediaPlayerControl::IndexOfCurrent() const {
  // Items are compared by identity, not by address text. If one item stands in the list twice, its
  // first place counts; -1 means that the current item is not in the list.
  const std::vector<ComPtr<MediaItem>> items = playlist_->Items();
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i] == current_) return static_cast<int>(i);
  return -1;
}

void MediaPlayerControl::ReleaseGraph() {
  // Stopped before the reference is dropped, so the filters are not still running when the graph
  // goes away. Harmless with no graph, since DriveGraph then does nothing.
  DriveGraph(&IMediaControl::Stop);
  graph_ = nullptr;
}

void MediaPlayerControl::DriveGraph(HRESULT (IMediaControl::*action)()) {
  ComPtr<IMediaControl> control;
  // The action is a pointer to a member such as Run, Pause or Stop, so one helper covers them.
  // Without a graph, or without the control interface, the call is skipped, and its result is not
  // reported.
  if (graph_ && SUCCEEDED(graph_->QueryInterface(IID_IMediaControl, control.OutVoid()))) (control.Get()->*action)();
}

void MediaPlayerControl::SeekGraph(double seconds) {
  ComPtr<IMediaSeeking> seeking;
  if (!graph_ || FAILED(graph_->QueryInterface(IID_IMediaSeeking, seeking.OutVoid()))) return;
  // DirectShow counts time in units of 100 nanoseconds, ten million to the second, so 2.5 seconds
  // becomes 25000000. The stop position is left alone.
  LONGLONG position = static_cast<LONGLONG>(seconds * 10000000.0);
  seeking->SetPositions(&position, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
}

void MediaPlayerControl::ChangeState(WMPPlayState state) {
  // The state is set before the event is posted, so a sink that asks for the play state sees this
  // change or a later one.
  state_ = state;
  Post(WmpEventId::kPlayStateChange, state);
}

// Makes the playlist's item at `index` current: its own graph, or its
// error when it cannot be played.
void MediaPlayerControl::OpenItem(size_t index, bool play) {
  // A copy of the list, whose references keep the items alive. An index past its end changes
  // nothing, because the test comes before the old graph is released.
  const std::vector<ComPtr<MediaItem>> items = playlist_->Items();
  if (index >= items.size()) return;
  if (events_window_) KillTimer(events_window_, kEndTimer);
  // The old graph goes before the new item is set, so two graphs do not exist side by side.
  ReleaseGraph();
  current_ = items[index];
  base_ = 0.0;
  // The first audio stream is chosen by default, numbered 1; an item with no audio gets 0.
  audioIndex_ = current_->facts().audioStreams > 0 ? 1 : 0;
  // Sinks see a fixed order: media changing, current item, then either media open and the new play
  // state, or a media error followed by Ready.
  Post(WmpEventId::kOpenStateChange, wmposMediaChanging);
  Post(WmpEventId::kCurrentItemChange, 0, current_);
  if (SUCCEEDED(current_->Error())) {
    const HRESULT made = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                          graph_.OutVoid());
    HRESULT rendered = made;
    if (SUCCEEDED(made)) rendered = graph_->RenderFile(current_->url().c_str(), nullptr);
    // FAILED lets DirectShow's partial successes through, such as a file of which just some
    // streams could be rendered; the graph is then kept. On a real failure the code is stored in
    // the item and the graph is dropped.
    if (FAILED(rendered)) {
      current_->SetRenderError(rendered);
      graph_ = nullptr;
    }
  }
  UpdateVideoWindow();
  // The error is asked for a second time because the render step above may just have recorded one.
  // A failed item still becomes current, so Move can go on from its place in the list.
  if (FAILED(current_->Error())) {
    Post(WmpEventId::kMediaError, 0, current_);
    ChangeState(wmppsReady);
    return;
  }
  Post(WmpEventId::kOpenStateChange, wmposMediaOpen);
  if (play)
    StartPlaying();
  else
    ChangeState(wmppsReady);
}

void MediaPlayerControl::StartPlaying() {
  // The caller has set base_ already. The clock is read after Run returns, so the time that Run
  // takes is not counted as played.
  DriveGraph(&IMediaControl::Run);
  started_ms_ = CurrentClock().NowMs();
  if (events_window_) SetTimer(events_window_, kEndTimer, kEndTimerMs, nullptr);
  ChangeState(wmppsPlaying);
}

HRESULT MediaPlayerControl::Play() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (state_ == wmppsPlaying) return S_OK;
  if (!current_) {
    // After close, or with a fresh playlist, Play starts from the first item. An empty playlist is
    // no error and leaves the state as it is.
    if (!playlist_->Items().empty()) OpenItem(0, true);
    return S_OK;
  }
  if (FAILED(current_->Error())) {
    // Trying to play a broken item repeats the error event but still returns S_OK; the caller
    // learns of the failure through its sink.
    Post(WmpEventId::kMediaError, 0, current_);
    return S_OK;
  }
  // Paused and Ready go on from where they are; a stopped item starts over.
  if (state_ == wmppsStopped || state_ == wmppsMediaEnded) base_ = 0.0;
  StartPlaying();
  return S_OK;
}

HRESULT MediaPlayerControl::Stop() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (!IsActive(state_)) return S_OK;
  if (events_window_) KillTimer(events_window_, kEndTimer);
  DriveGraph(&IMediaControl::Stop);
  base_ = 0.0;
  // Stopping a graph does not rewind it, so it is moved back to the start here to match base_.
  SeekGraph(0.0);
  ChangeState(wmppsStopped);
  return S_OK;
}

HRESULT MediaPlayerControl::PauseItem() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (state_ != wmppsPlaying) return S_OK;
  // Has to come before ChangeState: once the state is Paused, PositionNow no longer adds the
  // running time, and the seconds played since the last hold would be lost.
  HoldPosition();
  if (events_window_) KillTimer(events_window_, kEndTimer);
  DriveGraph(&IMediaControl::Pause);
  ChangeState(wmppsPaused);
  return S_OK;
}

HRESULT MediaPlayerControl::GetPosition(double* seconds) {
  if (!seconds) return E_POINTER;
  std::lock_guard<std::recursive_mutex> hold(lock_);
  *seconds = PositionNow();
  return S_OK;
}

HRESULT MediaPlayerControl::Seek(double seconds) {
  // NaN needs its own test because it compares false with everything and would slip past the check
  // for negative values.
  if (std::isnan(seconds) || seconds < 0.0) return E_INVALIDARG;
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (!Playable()) return E_FAIL;
  const double duration = current_->facts().duration;
  // A target past the end is pulled back to the duration, not refused. For an item of 60 seconds,
  // a seek to 75 lands on 60, and the event reports 60 too.
  if (duration > 0.0 && seconds > duration) seconds = duration;
  // Taken before base_ changes, since it is the starting point that the position event reports.
  const double old = PositionNow();
  base_ = seconds;
  started_ms_ = CurrentClock().NowMs();
  SeekGraph(seconds);
  Post(WmpEventId::kPositionChange, 0, nullptr, old, seconds);
  return S_OK;
}

HRESULT MediaPlayerControl::Move(int direction) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  // If the current item is not in the list, the index is -1: next then gives 0 and opens the first
  // item, while previous gives -2 and does nothing.
  const int target = IndexOfCurrent() + direction;
  if (target < 0 || static_cast<size_t>(target) >= playlist_->Items().size()) return S_OK;
  // Playing carries over to the new item; from a paused, stopped or ready player the new item
  // opens in Ready.
  OpenItem(static_cast<size_t>(target), state_ == wmppsPlaying);
  return S_OK;
}

HRESULT MediaPlayerControl::PlayItem(IWMPMedia* item) {
  MediaItem* own = MediaItem::From(item);
  std::lock_guard<std::recursive_mutex> hold(lock_);
  const std::vector<ComPtr<MediaItem>> items = playlist_->Items();
  // Only items already in the playlist can be played. The test of `own` inside the loop condition
  // sends an item that From does not know straight to E_INVALIDARG.
  for (size_t i = 0; own && i < items.size(); ++i) {
    if (items[i].Get() == own) {
      OpenItem(i, true);
      return S_OK;
    }
  }
  return E_INVALIDARG;
}

HRESULT MediaPlayerControl::Step(LONG frames) {
  if (frames != 1 && frames != -1) return E_INVALIDARG;
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (!Playable() || !current_->HasVideo()) return E_FAIL;
  if (state_ == wmppsPlaying) {
    // Settles the running position first, because the step below is counted from base_, which is
    // out of date while playing.
    HoldPosition();
    if (events_window_) KillTimer(events_window_, kEndTimer);
  }
  const ItemFacts& facts = current_->facts();
  // With 0.04 seconds a frame, a step back from 1.0 gives 0.96. The result is then held between 0
  // and the duration, when that is known.
  double position = base_ + frames * facts.frameSeconds;
  if (position < 0.0) position = 0.0;
  if (facts.duration > 0.0 && position > facts.duration) position = facts.duration;
  base_ = position;
  SeekGraph(position);
  // A step leaves the player paused whatever state it began in. Further steps while paused post no
  // more state events.
  if (state_ != wmppsPaused) {
    DriveGraph(&IMediaControl::Pause);
    ChangeState(wmppsPaused);
  }
  return S_OK;
}

// --- audio languages: one per audio stream; no language is known, so each
// stream's LCID is 0 (neutral) ---------------------------------------------------------

HRESULT MediaPlayerControl::AudioLanguageCount(LONG* count) {
  if (!count) return E_POINTER;
  std::lock_guard<std::recursive_mutex> hold(lock_);
  *count = current_ ? current_->facts().audioStreams : 0;
  return S_OK;
}

HRESULT MediaPlayerControl::AudioLanguageId(LONG index, LONG* lcid) {
  if (!lcid) return E_POINTER;
  std::lock_guard<std::recursive_mutex> hold(lock_);
  const LONG count = current_ ? current_->facts().audioStreams : 0;
  // Indexes run from 1 to the number of streams, so 0 is refused, and with no current item the
  // count is 0 and each index is refused.
  if (index < 1 || index > count) return E_INVALIDARG;
  *lcid = 0;
  return S_OK;
}

HRESULT MediaPlayerControl::SelectAudioLanguage(LONG lcid) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  // Since each stream reports LCID 0, that is the one value accepted, and it picks the first
  // stream.
  if (lcid != 0 || !current_ || current_->facts().audioStreams == 0) return E_INVALIDARG;
  audioIndex_ = 1;
  return S_OK;
}

HRESULT MediaPlayerControl::AudioLanguageIndex(LONG* index) { return Read(index, audioIndex_); }

HRESULT MediaPlayerControl::SelectAudioLanguageIndex(LONG index) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  const LONG count = current_ ? current_->facts().audioStreams : 0;
  if (index < 1 || index > count) return E_INVALIDARG;
  audioIndex_ = index;
  return S_OK;
}

// --- settings ------------------------------------------------------------------------

HRESULT MediaPlayerControl::IsAvailable(BSTR item, VARIANT_BOOL* available) {
  if (!available) return E_POINTER;
  std::lock_guard<std::recursive_mutex> hold(lock_);
  // The rate is the one setting that can be reported as available, its name matched without regard
  // to case, and then only for a playable item of known length. A null name gives false, not an
  // error.
  const bool rate = item && EqualsNoCase(std::u16string_view(item), u"Rate");
  *available = rate && Playable() && current_->facts().duration > 0.0 ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT MediaPlayerControl::SetRate(double rate) {
  // Zero, negative, infinite and NaN rates are refused, which keeps PositionNow finite and moving
  // forward.
  if (!std::isfinite(rate) || rate <= 0.0) return E_INVALIDARG;
  std::lock_guard<std::recursive_mutex> hold(lock_);
  // Time already played has to be counted at the old rate. After 10 seconds at rate 1, a change to
  // 2 fixes base_ at 10, and 5 seconds later the position is 20; without the hold it would jump to
  // 30.
  HoldPosition();
  rate_ = rate;
  return S_OK;
}

HRESULT MediaPlayerControl::GetVolume(LONG* volume) { return Read(volume, volume_); }

HRESULT MediaPlayerControl::SetVolume(LONG volume) {
  // Values outside 0 to 100 are refused, not clamped, and the old volume stays.
  if (volume < 0 || volume > 100) return E_INVALIDARG;
  std::lock_guard<std::recursive_mutex> hold(lock_);
  volume_ = volume;
  return S_OK;
}

HRESULT MediaPlayerControl::GetMute(VARIANT_BOOL* mute) { return Read(mute, mute_); }

HRESULT MediaPlayerControl::SetMute(VARIANT_BOOL mute) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  // Any nonzero value is stored as VARIANT_TRUE, which is -1, so a caller that passes 1 reads back
  // the proper constant.
  mute_ = mute ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

// --- events --------------------------------------------------------------------------

void MediaPlayerControl::Post(DISPID id, LONG value, const ComPtr<MediaItem>& item, double from, double to) {
  // Can be called with the lock held, as it only queues a copy of the data. Without an event
  // window the event is dropped.
  if (!events_window_) return;
  auto event = std::make_shared<PendingEvent>();
  event->id = id;
  event->value = value;
  event->item = item;
  event->from = from;
  event->to = to;
  PostMessageWithPayload(events_window_, kFireMessage, 0, std::move(event));
}

LRESULT MediaPlayerControl::EventWindowProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* control = reinterpret_cast<MediaPlayerControl*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  // A null pointer means that the window is still being created or its control is being destroyed;
  // such messages get the default handling.
  if (control && (message == kFireMessage || (message == WM_TIMER && wparam == kEndTimer))) {
    // It also outlives the lock inside CheckEnd, so if this turns out to be the last reference,
    // the control is destroyed only after its mutex has been let go.
    ComPtr<IUnknown> keep(control->NonDelegatingUnknown());  // a sink may let go of the control
    if (message == kFireMessage)
      control->Fire(*reinterpret_cast<const PendingEvent*>(lparam));
    else
      control->CheckEnd();
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

// The end timer: an item played to its duration ends, and the next item of
// the playlist plays, or the player stops.
void MediaPlayerControl::CheckEnd() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  // A timer message already queued can still arrive after the timer was killed by a pause or a
  // stop, so the state is checked again here.
  if (state_ != wmppsPlaying || !current_) return;
  const double duration = current_->facts().duration;
  // An item of unknown length is not ended by the timer. PositionNow caps at the duration, so the
  // comparison turns false exactly when the end is reached.
  if (duration <= 0.0 || PositionNow() < duration) return;
  // Killed before the next item opens; StartPlaying sets it again if that item plays.
  KillTimer(events_window_, kEndTimer);
  base_ = duration;
  DriveGraph(&IMediaControl::Stop);
  ChangeState(wmppsMediaEnded);
  const int next = IndexOfCurrent() + 1;
  // The test `next > 0` catches a current item that has left the list: its index of -1 gives 0
  // here, and the player stops where Move would go to the first item.
  if (next > 0 && static_cast<size_t>(next) < playlist_->Items().size()) {
    OpenItem(static_cast<size_t>(next), true);
    return;
  }
  // Reached after the last item. Sinks get MediaEnded and then Stopped, and the position returns
  // to the start.
  base_ = 0.0;
  ChangeState(wmppsStopped);
}

void MediaPlayerControl::Fire(const PendingEvent& event) {
  std::vector<Sink> sinks;
  {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    // Copied under the lock and called without it, so a sink can call back into the player, or
    // advise and unadvise, while this loop runs. The copies hold references that keep each sink
    // alive until the loop ends.
    sinks = sinks_;
  }
  ComPtr<IDispatch> item;
  // Taken once for all sinks. It stays null for events without an item.
  if (event.item) event.item->QueryInterface(IID_IDispatch, item.OutVoid());
  for (const Sink& sink : sinks) {
    if (IWMPEvents* events = sink.events.Get()) {
      switch (event.id) {
        case WmpEventId::kOpenStateChange: events->OpenStateChange(event.value); break;
        case WmpEventId::kPlayStateChange: events->PlayStateChange(event.value); break;
        case WmpEventId::kPositionChange: events->PositionChange(event.from, event.to); break;
        case WmpEventId::kCurrentItemChange: events->CurrentItemChange(item.Get()); break;
        case WmpEventId::kMediaError: events->MediaError(item.Get()); break;
        default: break;
      }
      continue;
    }
    // Dispatch arguments go last parameter first.
    VARIANT args[2];
    VariantInit(&args[0]);
    VariantInit(&args[1]);
    UINT count = 1;
    if (event.id == WmpEventId::kPositionChange) {
      args[1].vt = VT_R8;
      args[1].dblVal = event.from;
      args[0].vt = VT_R8;
      args[0].dblVal = event.to;
      count = 2;
    } else if (event.item) {
      args[0].vt = VT_DISPATCH;
      // Borrowed from `item`, which outlives the loop, so the variant is not cleared afterwards;
      // clearing it would release a reference it does not own.
      args[0].pdispVal = item.Get();
    } else {
      args[0].vt = VT_I4;
      args[0].lVal = event.value;
    }
    DISPPARAMS params{args, nullptr, count, 0};
    sink.dispatch->Invoke(event.id, GUID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
  }
}

}  // namespace lumi::mediaplayer

namespace lumi {

void RegisterMediaPlayerClass() {
  RegisterClassObject(CLSID_WindowsMediaPlayer, [](IUnknown* outer, REFIID iid, void** out) -> HRESULT {
    if (!out) return E_POINTER;
    *out = nullptr;
    // The control is always built as its own outer object, so a caller that wants to aggregate it
    // is turned away before anything is made.
    if (outer) return CLASS_E_NOAGGREGATION;
    auto* control = new (std::nothrow) mediaplayer::MediaPlayerControl(nullptr);
    if (!control) return E_OUTOFMEMORY;
    // Holds the control during the readiness check and the query. When the reference is dropped
    // below, a successful query leaves the caller's own in place, and after a failure the control
    // goes away.
    control->NonDelegatingAddRef();
    HRESULT hr = control->Ready() ? control->NonDelegatingQueryInterface(iid, out) : E_OUTOFMEMORY;
    control->NonDelegatingRelease();
    return hr;
  });
}

namespace {
// The player's class is there as soon as the library is loaded.
const bool g_registered = (RegisterMediaPlayerClass(), true);
}  // namespace

}  // namespace lumi
