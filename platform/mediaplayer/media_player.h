// The system media player and its control container, as the engine's
// media-player host sees them.
//
// Promises:
// - The container: AtlAxWinInit registers the window classes "AtlAxWin71"
//   and "AtlAxWinLic71" (TRUE; again TRUE once registered). Each window of
//   those classes has a host object (IAxWinHostWindow) that AtlAxGetHost
//   hands out with one reference; CreateControl makes the class named
//   "{clsid}" by CoCreateInstance, hands it the window through
//   IMediaPlayerSite when it answers it, and QueryControl asks the control
//   for an interface (E_FAIL while there is none). WM_SIZE on the window
//   sizes the control's video window (IMediaPlayerSite::OnSiteResized).
//   Destroying the window releases the control.
// - The interfaces are those of the system media player by their published
//   names and ids, IUnknown-based, each with the methods the engine calls
//   in their published order (plus get_URL); WMPPlayState and WMPOpenState
//   keep their published values.
// - The event interfaces: IWMPEvents (every published method, in order)
//   and the _WMPOCXEvents dispatch interface, whose ids are the published
//   dispatch ids listed in WmpEventId.
// - The player control, class CLSID_WindowsMediaPlayer, is registered in
//   process when the library loads (RegisterMediaPlayerClass registers it
//   again after a test replaced it). It does not draw or sound, remaps no
//   decoder, publishes no object in the running object table and keeps a
//   presenter without calling it.
//   - Items: newMedia and put_URL probe the file (lumi::ProbeMediaFile):
//     duration and picture size (0 x 0 without video). A missing file has
//     the error item 0x80070002, an unrecognised file, a network URL or a
//     "wmpdvd://" URL VFW_E_UNSUPPORTED_STREAM (condition 0). Playlists
//     take only items this library made (E_INVALIDARG otherwise).
//   - put_URL makes a playlist of one item and opens it; put_currentPlaylist
//     opens the list's first item. Opening posts OpenStateChange 8,
//     CurrentItemChange, then OpenStateChange 13 and PlayStateChange Ready
//     (10), or for an item in error MediaError and Ready. Nothing starts on
//     its own: play starts the current item (the first of the playlist
//     when none is current). The current item gets the control's own
//     graph (RenderFile), run, paused, stopped and sought with it; a file
//     the graph cannot render becomes an item in error with that failure.
//   - The position is the last seek (or hold) plus the elapsed time of the
//     current clock times the rate while playing, held at the duration. A
//     100 ms timer on the control's event window notices the end while
//     playing: PlayStateChange MediaEnded (8), then the next playlist item
//     opens and plays, or PlayStateChange Stopped (1) at position 0.
//   - stop gives Stopped at position 0 from Playing or Paused; pause holds
//     the position; put_currentPosition (NaN or negative: E_INVALIDARG;
//     past the end: the end) posts PositionChange; step (+1 or -1 only)
//     moves one picture and leaves the item paused; next and previous stay
//     put at the playlist's ends.
//   - Settings are kept and read back: volume 0-100 (50 at first; others
//     E_INVALIDARG), mute, uiMode (the five published modes), rate (finite
//     and above 0). isAvailable("Rate") is true for a playable item with a
//     duration. One audio language per audio stream, each LCID 0.
//   - A video window, a child of the site window, exists while an item with
//     a picture is current, sized with the site.
//   - Events are posted to the control's own message-only window and reach
//     the sinks advised on the IWMPEvents point (by method) and on the
//     _WMPOCXEvents point (Invoke with VT_I4, VT_R8 or VT_DISPATCH
//     arguments) when that window's thread pumps, never inside the call
//     that caused them. Releasing the control drops events not yet fired.
//   - DVD menus are never available (topMenu and titleMenu give
//     VFW_E_DVD_INVALIDDOMAIN); no audio CD drive is known
//     (getByDriveSpecifier gives E_INVALIDARG).
#pragma once

#include "com/dispatch.h"
#include "com/unknown.h"
#include "types/bstr.h"
#include "types/guid.h"
#include "types/wintypes.h"
#include "window/window.h"

#ifndef LUMI_MEDIAPLAYER_API
#define LUMI_MEDIAPLAYER_API __attribute__((visibility("default")))
#endif

struct IStream;

// --- published values --------------------------------------------------------
enum WMPPlayState : int32_t {
  wmppsUndefined = 0,
  wmppsStopped = 1,
  wmppsPaused = 2,
  wmppsPlaying = 3,
  wmppsScanForward = 4,
  wmppsScanReverse = 5,
  wmppsBuffering = 6,
  wmppsWaiting = 7,
  wmppsMediaEnded = 8,
  wmppsTransitioning = 9,
  wmppsReady = 10,
  wmppsReconnecting = 11,
};

enum WMPOpenState : int32_t {
  wmposUndefined = 0,
  wmposPlaylistChanging = 1,
  wmposMediaChanging = 8,
  wmposMediaOpen = 13,
};

enum WMPPlaylistChangeEventType : int32_t { wmplcUnknown = 0 };

// Dispatch ids of the player's events (IWMPEvents through _WMPOCXEvents).
namespace WmpEventId {
constexpr DISPID kOpenStateChange = 5001;
constexpr DISPID kStatusChange = 5002;
constexpr DISPID kPlayStateChange = 5101;
constexpr DISPID kAudioLanguageChange = 5102;
constexpr DISPID kEndOfStream = 5201;
constexpr DISPID kPositionChange = 5202;
constexpr DISPID kMarkerHit = 5203;
constexpr DISPID kDurationUnitChange = 5204;
constexpr DISPID kScriptCommand = 5301;
constexpr DISPID kDisconnect = 5401;
constexpr DISPID kBuffering = 5402;
constexpr DISPID kNewStream = 5403;
constexpr DISPID kError = 5501;
constexpr DISPID kWarning = 5601;
constexpr DISPID kCdromMediaChange = 5701;
constexpr DISPID kPlaylistChange = 5801;
constexpr DISPID kMediaChange = 5802;
constexpr DISPID kCurrentMediaItemAvailable = 5803;
constexpr DISPID kCurrentPlaylistChange = 5804;
constexpr DISPID kCurrentPlaylistItemAvailable = 5805;
constexpr DISPID kCurrentItemChange = 5806;
constexpr DISPID kMediaCollectionChange = 5807;
constexpr DISPID kMediaCollectionAttributeStringAdded = 5808;
constexpr DISPID kMediaCollectionAttributeStringRemoved = 5809;
constexpr DISPID kPlaylistCollectionChange = 5810;
constexpr DISPID kPlaylistCollectionPlaylistAdded = 5811;
constexpr DISPID kPlaylistCollectionPlaylistRemoved = 5812;
constexpr DISPID kPlaylistCollectionPlaylistSetAsDeleted = 5818;
constexpr DISPID kModeChange = 5819;
constexpr DISPID kMediaCollectionAttributeStringChanged = 5820;
constexpr DISPID kMediaError = 5821;
constexpr DISPID kDomainChange = 5822;
constexpr DISPID kOpenPlaylistSwitch = 5823;
constexpr DISPID kSwitchedToPlayerApplication = 6501;
constexpr DISPID kSwitchedToControl = 6502;
constexpr DISPID kPlayerDockedStateChange = 6503;
constexpr DISPID kPlayerReconnect = 6504;
constexpr DISPID kClick = 6505;
constexpr DISPID kDoubleClick = 6506;
constexpr DISPID kKeyDown = 6507;
constexpr DISPID kKeyPress = 6508;
constexpr DISPID kKeyUp = 6509;
constexpr DISPID kMouseDown = 6510;
constexpr DISPID kMouseMove = 6511;
constexpr DISPID kMouseUp = 6512;
}  // namespace WmpEventId

LUMI_DEFINE_GUID(CLSID_WindowsMediaPlayer, 0x6BF52A52, 0x394A, 0x11D3, 0xB1, 0x53, 0x00, 0xC0, 0x4F, 0x79, 0xFA, 0xA6);
LUMI_DEFINE_GUID(IID_IWMPEvents, 0x19A6627B, 0xDA9E, 0x47C1, 0xBB, 0x23, 0x00, 0xB5, 0xE6, 0x68, 0x23, 0x6A);
LUMI_DEFINE_GUID(DIID__WMPOCXEvents, 0x6BF52A51, 0x394A, 0x11D3, 0xB1, 0x53, 0x00, 0xC0, 0x4F, 0x79, 0xFA, 0xA6);
LUMI_DEFINE_GUID(IID_IWMPCore, 0xD84CCA99, 0xCCE2, 0x11D2, 0x9E, 0xCC, 0x00, 0x00, 0xF8, 0x08, 0x59, 0x81);
LUMI_DEFINE_GUID(IID_IWMPPlayer, 0x6BF52A4F, 0x394A, 0x11D3, 0xB1, 0x53, 0x00, 0xC0, 0x4F, 0x79, 0xFA, 0xA6);
LUMI_DEFINE_GUID(IID_IWMPPlayer2, 0x0E6B01D1, 0xD407, 0x4C85, 0xBF, 0x5F, 0x1C, 0x01, 0xF6, 0x15, 0x02, 0x80);
LUMI_DEFINE_GUID(IID_IWMPPlayer3, 0x54062B68, 0x052A, 0x4C25, 0xA3, 0x9F, 0x8B, 0x63, 0x34, 0x65, 0x11, 0xD4);
LUMI_DEFINE_GUID(IID_IWMPPlayer4, 0x6C497D62, 0x8919, 0x413C, 0x82, 0xDB, 0xE9, 0x35, 0xFB, 0x3E, 0xC5, 0x84);
LUMI_DEFINE_GUID(IID_IWMPControls, 0x74C09E02, 0xF828, 0x11D2, 0xA7, 0x4B, 0x00, 0xA0, 0xC9, 0x05, 0xF3, 0x6E);
LUMI_DEFINE_GUID(IID_IWMPControls2, 0x6F030D25, 0x0890, 0x480F, 0x97, 0x75, 0x1F, 0x7E, 0x40, 0xAB, 0x5B, 0x8E);
LUMI_DEFINE_GUID(IID_IWMPControls3, 0xA1D1110E, 0xD545, 0x476A, 0x9A, 0x78, 0xAC, 0x3E, 0x4C, 0xB1, 0xE6, 0xBD);
LUMI_DEFINE_GUID(IID_IWMPSettings, 0x9104D1AB, 0x80C9, 0x4FED, 0xAB, 0xF0, 0x2E, 0x64, 0x17, 0xA6, 0xDF, 0x14);
LUMI_DEFINE_GUID(IID_IWMPDVD, 0x8DA61686, 0x4668, 0x4A5C, 0xAE, 0x5D, 0x80, 0x31, 0x93, 0x29, 0x3D, 0xBE);
LUMI_DEFINE_GUID(IID_IWMPPlaylist, 0xD5F0F4F1, 0x130C, 0x11D3, 0xB1, 0x4E, 0x00, 0xC0, 0x4F, 0x79, 0xFA, 0xA6);
LUMI_DEFINE_GUID(IID_IWMPCdromCollection, 0xEE4C8FE2, 0x34B2, 0x11D3, 0xA3, 0xBF, 0x00, 0x60, 0x97, 0xC9, 0xB3, 0x44);
LUMI_DEFINE_GUID(IID_IWMPCdrom, 0xCFAB6E98, 0x8730, 0x11D3, 0xB3, 0x88, 0x00, 0xC0, 0x4F, 0x68, 0x57, 0x4B);
LUMI_DEFINE_GUID(IID_IWMPMedia, 0x94D55E95, 0x3FAC, 0x11D3, 0xB1, 0x55, 0x00, 0xC0, 0x4F, 0x79, 0xFA, 0xA6);
LUMI_DEFINE_GUID(IID_IWMPMedia2, 0xAB7C88BB, 0x143E, 0x4EA4, 0xAC, 0xC3, 0xE4, 0x35, 0x0B, 0x21, 0x06, 0xC3);
LUMI_DEFINE_GUID(IID_IWMPErrorItem, 0x3614C646, 0x3B3B, 0x4DE7, 0xA8, 0x1E, 0x93, 0x0E, 0x3F, 0x21, 0x27, 0xB3);
LUMI_DEFINE_GUID(IID_IWMPErrorItem2, 0xF75CCEC0, 0xC67C, 0x475C, 0x93, 0x1E, 0x87, 0x19, 0x87, 0x0B, 0xEE, 0x7D);
LUMI_DEFINE_GUID(IID_IWMPVideoRenderConfig, 0x6D6CF803, 0x1EC0, 0x4C8D, 0xB3, 0xCA, 0xF1, 0x8E, 0x27, 0x28, 0x20,
                 0x74);
LUMI_DEFINE_GUID(IID_IMFActivate, 0x7FEE9E9A, 0x4A89, 0x47A6, 0x89, 0x9C, 0xB6, 0xA5, 0x3A, 0x70, 0xFB, 0x67);
LUMI_DEFINE_GUID(IID_IAxWinHostWindow, 0xB6EA2050, 0x048A, 0x11D1, 0x82, 0xB9, 0x00, 0xC0, 0x4F, 0xB9, 0x94, 0x2E);
// The container's own interface towards a control it made.
LUMI_DEFINE_GUID(IID_IMediaPlayerSite, 0x2F4B9C71, 0x6A0D, 0x4E5B, 0x9C, 0x33, 0x5D, 0x81, 0x0A, 0x6E, 0x27, 0xC4);

// --- media items and playlists ---------------------------------------------
struct IWMPErrorItem : IUnknown {
  static constexpr const GUID& kIid = IID_IWMPErrorItem;
  virtual HRESULT get_errorCode(LONG* code) = 0;
  virtual HRESULT get_errorDescription(BSTR* description) = 0;
};
struct IWMPErrorItem2 : IWMPErrorItem {
  static constexpr const GUID& kIid = IID_IWMPErrorItem2;
  virtual HRESULT get_condition(LONG* condition) = 0;
};

struct IWMPMedia : IUnknown {
  static constexpr const GUID& kIid = IID_IWMPMedia;
  virtual HRESULT get_isIdentical(IWMPMedia* other, VARIANT_BOOL* identical) = 0;
  virtual HRESULT get_sourceURL(BSTR* url) = 0;
  virtual HRESULT get_imageSourceWidth(LONG* width) = 0;
  virtual HRESULT get_imageSourceHeight(LONG* height) = 0;
  virtual HRESULT get_duration(double* seconds) = 0;
};
struct IWMPMedia2 : IWMPMedia {
  static constexpr const GUID& kIid = IID_IWMPMedia2;
  virtual HRESULT get_error(IWMPErrorItem** item) = 0;
};

struct IWMPPlaylist : IUnknown {
  static constexpr const GUID& kIid = IID_IWMPPlaylist;
  virtual HRESULT get_count(LONG* count) = 0;
  virtual HRESULT get_item(LONG index, IWMPMedia** item) = 0;
  virtual HRESULT clear() = 0;
  virtual HRESULT insertItem(LONG index, IWMPMedia* item) = 0;
  virtual HRESULT removeItem(IWMPMedia* item) = 0;
};

struct IWMPCdrom : IUnknown {
  static constexpr const GUID& kIid = IID_IWMPCdrom;
  virtual HRESULT get_playlist(IWMPPlaylist** playlist) = 0;
};
struct IWMPCdromCollection : IUnknown {
  static constexpr const GUID& kIid = IID_IWMPCdromCollection;
  virtual HRESULT getByDriveSpecifier(BSTR drive, IWMPCdrom** cdrom) = 0;
};

// --- transport, settings and DVD ---------------------------------------------
struct IWMPControls : IUnknown {
  static constexpr const GUID& kIid = IID_IWMPControls;
  virtual HRESULT play() = 0;
  virtual HRESULT stop() = 0;
  virtual HRESULT pause() = 0;
  virtual HRESULT get_currentPosition(double* seconds) = 0;
  virtual HRESULT put_currentPosition(double seconds) = 0;
  virtual HRESULT next() = 0;
  virtual HRESULT previous() = 0;
  virtual HRESULT playItem(IWMPMedia* item) = 0;
};
struct IWMPControls2 : IWMPControls {
  static constexpr const GUID& kIid = IID_IWMPControls2;
  virtual HRESULT step(LONG frames) = 0;
};
struct IWMPControls3 : IWMPControls2 {
  static constexpr const GUID& kIid = IID_IWMPControls3;
  virtual HRESULT get_audioLanguageCount(LONG* count) = 0;
  virtual HRESULT getAudioLanguageID(LONG index, LONG* lcid) = 0;
  virtual HRESULT put_currentAudioLanguage(LONG lcid) = 0;
  virtual HRESULT get_currentAudioLanguageIndex(LONG* index) = 0;
  virtual HRESULT put_currentAudioLanguageIndex(LONG index) = 0;
};

struct IWMPSettings : IUnknown {
  static constexpr const GUID& kIid = IID_IWMPSettings;
  virtual HRESULT get_isAvailable(BSTR item, VARIANT_BOOL* available) = 0;
  virtual HRESULT put_rate(double rate) = 0;
  virtual HRESULT get_volume(LONG* volume) = 0;
  virtual HRESULT put_volume(LONG volume) = 0;
  virtual HRESULT get_mute(VARIANT_BOOL* mute) = 0;
  virtual HRESULT put_mute(VARIANT_BOOL mute) = 0;
};

struct IWMPDVD : IUnknown {
  static constexpr const GUID& kIid = IID_IWMPDVD;
  virtual HRESULT get_isAvailable(BSTR item, VARIANT_BOOL* available) = 0;
  virtual HRESULT topMenu() = 0;
  virtual HRESULT titleMenu() = 0;
};

// --- the player ------------------------------------------------------------
struct IWMPCore : IUnknown {
  static constexpr const GUID& kIid = IID_IWMPCore;
  virtual HRESULT close() = 0;
  virtual HRESULT get_URL(BSTR* url) = 0;
  virtual HRESULT put_URL(BSTR url) = 0;
  virtual HRESULT get_playState(WMPPlayState* state) = 0;
  virtual HRESULT get_controls(IWMPControls** controls) = 0;
  virtual HRESULT get_settings(IWMPSettings** settings) = 0;
  virtual HRESULT get_currentMedia(IWMPMedia** media) = 0;
  virtual HRESULT get_currentPlaylist(IWMPPlaylist** playlist) = 0;
  virtual HRESULT put_currentPlaylist(IWMPPlaylist* playlist) = 0;
  virtual HRESULT get_cdromCollection(IWMPCdromCollection** collection) = 0;
};
struct IWMPPlayer : IWMPCore {
  static constexpr const GUID& kIid = IID_IWMPPlayer;
  virtual HRESULT put_enableContextMenu(VARIANT_BOOL enable) = 0;
  virtual HRESULT put_uiMode(BSTR mode) = 0;
  virtual HRESULT get_uiMode(BSTR* mode) = 0;
};
struct IWMPPlayer2 : IWMPCore {
  static constexpr const GUID& kIid = IID_IWMPPlayer2;
  virtual HRESULT put_stretchToFit(VARIANT_BOOL stretch) = 0;
};
struct IWMPPlayer3 : IWMPCore {
  static constexpr const GUID& kIid = IID_IWMPPlayer3;
  virtual HRESULT get_dvd(IWMPDVD** dvd) = 0;
};
struct IWMPPlayer4 : IWMPCore {
  static constexpr const GUID& kIid = IID_IWMPPlayer4;
  virtual HRESULT newMedia(BSTR url, IWMPMedia** media) = 0;
};

struct IMFActivate : IUnknown {
  static constexpr const GUID& kIid = IID_IMFActivate;
  virtual HRESULT ActivateObject(REFIID iid, void** out) = 0;
  virtual HRESULT ShutdownObject() = 0;
  virtual HRESULT DetachObject() = 0;
};
struct IWMPVideoRenderConfig : IUnknown {
  static constexpr const GUID& kIid = IID_IWMPVideoRenderConfig;
  virtual HRESULT put_presenterActivate(IMFActivate* activate) = 0;
  virtual HRESULT get_presenterActivate(IMFActivate** activate) = 0;
};

// --- events ---------------------------------------------------------------
struct IWMPEvents : IUnknown {
  static constexpr const GUID& kIid = IID_IWMPEvents;
  virtual void OpenStateChange(LONG state) = 0;
  virtual void PlayStateChange(LONG state) = 0;
  virtual void AudioLanguageChange(LONG lcid) = 0;
  virtual void StatusChange() = 0;
  virtual void ScriptCommand(BSTR type, BSTR param) = 0;
  virtual void NewStream() = 0;
  virtual void Disconnect(LONG result) = 0;
  virtual void Buffering(VARIANT_BOOL start) = 0;
  virtual void Error() = 0;
  virtual void Warning(LONG type, LONG param, BSTR description) = 0;
  virtual void EndOfStream(LONG result) = 0;
  virtual void PositionChange(double oldPosition, double newPosition) = 0;
  virtual void MarkerHit(LONG marker) = 0;
  virtual void DurationUnitChange(LONG unit) = 0;
  virtual void CdromMediaChange(LONG index) = 0;
  virtual void PlaylistChange(IDispatch* playlist, WMPPlaylistChangeEventType change) = 0;
  virtual void CurrentPlaylistChange(WMPPlaylistChangeEventType change) = 0;
  virtual void CurrentPlaylistItemAvailable(BSTR name) = 0;
  virtual void MediaChange(IDispatch* item) = 0;
  virtual void CurrentMediaItemAvailable(BSTR name) = 0;
  virtual void CurrentItemChange(IDispatch* item) = 0;
  virtual void MediaCollectionChange() = 0;
  virtual void MediaCollectionAttributeStringAdded(BSTR attribute, BSTR value) = 0;
  virtual void MediaCollectionAttributeStringRemoved(BSTR attribute, BSTR value) = 0;
  virtual void MediaCollectionAttributeStringChanged(BSTR attribute, BSTR oldValue, BSTR newValue) = 0;
  virtual void PlaylistCollectionChange() = 0;
  virtual void PlaylistCollectionPlaylistAdded(BSTR name) = 0;
  virtual void PlaylistCollectionPlaylistRemoved(BSTR name) = 0;
  virtual void PlaylistCollectionPlaylistSetAsDeleted(BSTR name, VARIANT_BOOL deleted) = 0;
  virtual void ModeChange(BSTR mode, VARIANT_BOOL value) = 0;
  virtual void MediaError(IDispatch* item) = 0;
  virtual void OpenPlaylistSwitch(IDispatch* item) = 0;
  virtual void DomainChange(BSTR domain) = 0;
  virtual void SwitchedToPlayerApplication() = 0;
  virtual void SwitchedToControl() = 0;
  virtual void PlayerDockedStateChange() = 0;
  virtual void PlayerReconnect() = 0;
  virtual void Click(int16_t button, int16_t shift, LONG x, LONG y) = 0;
  virtual void DoubleClick(int16_t button, int16_t shift, LONG x, LONG y) = 0;
  virtual void KeyDown(int16_t key, int16_t shift) = 0;
  virtual void KeyPress(int16_t key) = 0;
  virtual void KeyUp(int16_t key, int16_t shift) = 0;
  virtual void MouseDown(int16_t button, int16_t shift, LONG x, LONG y) = 0;
  virtual void MouseMove(int16_t button, int16_t shift, LONG x, LONG y) = 0;
  virtual void MouseUp(int16_t button, int16_t shift, LONG x, LONG y) = 0;
};

// --- the control container ----------------------------------------------------
struct IAxWinHostWindow : IUnknown {
  static constexpr const GUID& kIid = IID_IAxWinHostWindow;
  virtual HRESULT CreateControl(LPCOLESTR name, HWND window, IStream* stream) = 0;
  virtual HRESULT QueryControl(REFIID iid, void** out) = 0;
};

// What a control made by the container is told about its window.
struct IMediaPlayerSite : IUnknown {
  static constexpr const GUID& kIid = IID_IMediaPlayerSite;
  virtual HRESULT SetSiteWindow(HWND window) = 0;
  virtual HRESULT OnSiteResized(LONG width, LONG height) = 0;
};

LUMI_MEDIAPLAYER_API BOOL AtlAxWinInit();
namespace lumi {
LUMI_MEDIAPLAYER_API void RegisterMediaPlayerClass();
}  // namespace lumi
// One reference to the window's host object; E_FAIL for a window that is
// not a container window.
LUMI_MEDIAPLAYER_API HRESULT AtlAxGetHost(HWND window, IUnknown** host);
