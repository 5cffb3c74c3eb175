// The system media player host: present while a source plays through the
// system media player. The engine, the graph utility, the facets and the
// media-player adapter pair call it through this class; the one
// implementation (engine/control) hosts the player's control in a window,
// and tests derive recording fakes. Every operation answers E_NOTIMPL
// until a class overrides it, so a fake states only what it watches.
#pragma once

#include <cstdint>

#include "media/dvd_interfaces.h"
#include "types/bstr.h"
#include "types/guid.h"
#include "types/wintypes.h"
#include "window/window.h"

struct IMMAPICallbackContainer;
struct IUnknown;

class CWmpHost {
 public:
  virtual ~CWmpHost() = default;

  // --- lifecycle, opening and teardown --------------------------------------
  // The engine's video-window step makes the host window first.
  virtual HRESULT CreateHostWindow(const char* /*title*/, HWND /*parent*/, const RECT& /*rect*/, uint32_t /*style*/) {
    return E_NOTIMPL;
  }
  virtual HRESULT CreatePlayer(uint64_t /*sourceKinds*/) { return E_NOTIMPL; }
  virtual HRESULT SetCallback(IMMAPICallbackContainer* /*container*/) { return E_NOTIMPL; }
  // Consumes path on every path.
  virtual HRESULT OpenMedia(BSTR path) {
    SysFreeString(path);
    return E_NOTIMPL;
  }
  virtual HRESULT SetPresenter(IUnknown* /*presenter*/) { return E_NOTIMPL; }
  virtual HRESULT Close() { return E_NOTIMPL; }
  virtual HRESULT SetPreferredDecoder() { return E_NOTIMPL; }
  virtual HRESULT RemoveDecoderRemap() { return E_NOTIMPL; }

  // --- transport and settings -----------------------------------------------
  virtual HRESULT Play(int32_t /*playlistIndex*/) { return E_NOTIMPL; }
  virtual HRESULT Stop() { return E_NOTIMPL; }
  virtual HRESULT Pause() { return E_NOTIMPL; }
  virtual HRESULT Resume() { return E_NOTIMPL; }
  virtual HRESULT SetRate(double /*rate*/) { return E_NOTIMPL; }
  virtual HRESULT GetRate(double* /*rate*/) { return E_NOTIMPL; }
  virtual HRESULT Step(int32_t /*frames*/) { return E_NOTIMPL; }
  // 100 ns units.
  virtual HRESULT GetCurrentPosition(int64_t* /*position*/) { return E_NOTIMPL; }
  virtual HRESULT GetDuration(int64_t* /*duration*/) { return E_NOTIMPL; }
  virtual HRESULT SetPosition(double /*seconds*/) { return E_NOTIMPL; }
  virtual HRESULT SetVolume(float /*volume*/) { return E_NOTIMPL; }
  virtual HRESULT GetVolume(float* /*volume*/) { return E_NOTIMPL; }
  virtual HRESULT SetMute(int32_t /*flag*/) { return E_NOTIMPL; }
  virtual HRESULT GetMute(int32_t* /*flag*/) { return E_NOTIMPL; }
  // 0 stopped, 1 paused, 2 running.
  virtual HRESULT GetPlayState(int32_t* /*state*/) { return E_NOTIMPL; }
  // The engine's 10 ms poll in one call: the state as GetPlayState gives
  // it (left as it was when that fails) and the rate as GetRate gives it
  // (1.0 when that fails) in ten-thousandths, truncated. Always S_OK.
  virtual HRESULT GetPlayStateAndRate(int32_t* state, int32_t* rate) {
    if (state) GetPlayState(state);
    if (rate) {
      double remembered = 1.0;
      GetRate(&remembered);
      *rate = RateInTenThousandths(remembered);
    }
    return S_OK;
  }
  static int32_t RateInTenThousandths(double rate) { return static_cast<int32_t>(rate * 10000.0); }
  virtual HRESULT GetRateCaps(int32_t* /*forward*/, int32_t* /*backward*/, int32_t* /*available*/) { return E_NOTIMPL; }
  virtual HRESULT GetVideoSize(LONG* /*width*/, LONG* /*height*/) { return E_NOTIMPL; }
  virtual HRESULT ShowMenu(int32_t /*menu*/) { return E_NOTIMPL; }
  virtual HRESULT GetMenuAvailability(uint32_t* /*flags*/) { return E_NOTIMPL; }
  virtual HRESULT GetAudioLanguageCount(int32_t* /*count*/) { return E_NOTIMPL; }
  virtual HRESULT GetAudioLanguageId(int32_t /*index*/, LCID* /*lcid*/) { return E_NOTIMPL; }
  virtual HRESULT GetAudioLanguageCode(int32_t /*index*/, uint16_t* /*code*/) { return E_NOTIMPL; }
  virtual HRESULT SetAudioLanguage(LCID /*lcid*/) { return E_NOTIMPL; }
  virtual HRESULT SetStretchToFit(int32_t /*flag*/) { return E_NOTIMPL; }
  // Consumes mode on every path.
  virtual HRESULT SetUiMode(BSTR mode) {
    SysFreeString(mode);
    return E_NOTIMPL;
  }
  virtual HRESULT GetPlaylistCount(int32_t* /*count*/) { return E_NOTIMPL; }
  virtual HRESULT InsertMedia(int32_t /*index*/, BSTR /*url*/) { return E_NOTIMPL; }
  virtual HRESULT RemovePlaylistItem(int32_t /*index*/) { return E_NOTIMPL; }

  // --- windows and input routing --------------------------------------------
  virtual HRESULT AttachWindows(uint32_t /*flags*/) { return E_NOTIMPL; }
  virtual HRESULT DetachWindows(uint32_t /*flags*/) { return E_NOTIMPL; }
  virtual HRESULT HasVideoWindow(int32_t* /*flag*/) { return E_NOTIMPL; }
  virtual HRESULT UpdateWindowRects() { return E_NOTIMPL; }
  virtual HRESULT SetParentWindow(HWND /*window*/) { return E_NOTIMPL; }
  virtual HRESULT GetParentWindow(HWND* /*window*/) { return E_NOTIMPL; }
  virtual HRESULT SetMouseTarget(HWND /*window*/) { return E_NOTIMPL; }
  virtual HRESULT SetWindowPosition(LONG /*x*/, LONG /*y*/, LONG /*width*/, LONG /*height*/) { return E_NOTIMPL; }
  virtual HRESULT GetWindowPosition(LONG* /*left*/, LONG* /*top*/, LONG* /*width*/, LONG* /*height*/) {
    return E_NOTIMPL;
  }
  virtual HRESULT GetWindowStyle(LONG* /*style*/) { return E_NOTIMPL; }
  virtual HRESULT SetUserValue(int32_t /*value*/) { return E_NOTIMPL; }
  virtual HRESULT GetUserValue(int32_t* /*value*/) { return E_NOTIMPL; }
  // Shows the host window for a non-zero flag, hides it for 0.
  virtual HRESULT ShowHostWindow(int32_t /*show*/) { return E_NOTIMPL; }
  virtual HRESULT HasWindow(int32_t* /*flag*/) { return E_NOTIMPL; }
  virtual HRESULT NoOperation(int32_t /*value*/) { return E_NOTIMPL; }

  // --- the player's graph ----------------------------------------------------
  virtual HRESULT GetPlayerGraph() { return E_NOTIMPL; }
  virtual HRESULT GetGraphInterface(REFIID /*iid*/, void** /*out*/) { return E_NOTIMPL; }
  virtual HRESULT FetchDvdControl() { return E_NOTIMPL; }
  virtual HRESULT FetchDvdInfo() { return E_NOTIMPL; }
  virtual HRESULT FetchNavigator() { return E_NOTIMPL; }
  virtual HRESULT FetchRendererInterface() { return E_NOTIMPL; }

  // --- DVD forwarders (the DVD methods' own arguments) -----------------------
  virtual HRESULT PlayTitle(ULONG /*title*/, DWORD /*flags*/, IDvdCmd** /*cmd*/) { return E_NOTIMPL; }
  virtual HRESULT PlayChapter(ULONG /*chapter*/, DWORD /*flags*/, IDvdCmd** /*cmd*/) { return E_NOTIMPL; }
  virtual HRESULT PlayChapterInTitle(ULONG /*title*/, ULONG /*chapter*/, DWORD /*flags*/, IDvdCmd** /*cmd*/) {
    return E_NOTIMPL;
  }
  virtual HRESULT PlayAtTimeInTitle(ULONG /*title*/, DVD_HMSF_TIMECODE* /*time*/, DWORD /*flags*/,
                                    IDvdCmd** /*cmd*/) {
    return E_NOTIMPL;
  }
  virtual HRESULT ActivateButton() { return E_NOTIMPL; }
  virtual HRESULT SelectRelativeButton(DVD_RELATIVE_BUTTON /*relation*/) { return E_NOTIMPL; }
  virtual HRESULT SelectAtPosition(POINT /*point*/) { return E_NOTIMPL; }
  virtual HRESULT SetSubpictureState(BOOL /*on*/, DWORD /*flags*/, IDvdCmd** /*cmd*/) { return E_NOTIMPL; }
  virtual HRESULT GetCurrentDomain(DVD_DOMAIN* /*domain*/) { return E_NOTIMPL; }
  virtual HRESULT GetCurrentButton(ULONG* /*available*/, ULONG* /*current*/) { return E_NOTIMPL; }
  virtual HRESULT GetCurrentAngle(ULONG* /*available*/, ULONG* /*current*/) { return E_NOTIMPL; }
  virtual HRESULT GetCurrentSubpicture(ULONG* /*available*/, ULONG* /*current*/, BOOL* /*disabled*/) {
    return E_NOTIMPL;
  }
  virtual HRESULT GetCurrentUOPS(ULONG* /*prohibited*/) { return E_NOTIMPL; }
  virtual HRESULT GetCurrentVideoAttributes(DVD_VideoAttributes* /*attributes*/) { return E_NOTIMPL; }
  virtual HRESULT GetAudioAttributes(ULONG /*stream*/, DVD_AudioAttributes* /*attributes*/) { return E_NOTIMPL; }
  virtual HRESULT GetSubpictureAttributes(ULONG /*stream*/, DVD_SubpictureAttributes* /*attributes*/) {
    return E_NOTIMPL;
  }
  virtual HRESULT GetSubpictureLanguage(ULONG /*stream*/, LCID* /*lcid*/) { return E_NOTIMPL; }
  virtual HRESULT GetNumberOfChapters(ULONG /*title*/, ULONG* /*chapters*/) { return E_NOTIMPL; }
  virtual HRESULT GetDVDVolumeInfo(ULONG* /*volumes*/, ULONG* /*volume*/, DVD_DISC_SIDE* /*side*/,
                                   ULONG* /*titles*/) {
    return E_NOTIMPL;
  }
  virtual HRESULT IsAudioStreamEnabled(ULONG /*stream*/, BOOL* /*enabled*/) { return E_NOTIMPL; }
  virtual HRESULT IsSubpictureStreamEnabled(ULONG /*stream*/, BOOL* /*enabled*/) { return E_NOTIMPL; }
  virtual HRESULT NavigatorCall8(uintptr_t /*value*/) { return E_NOTIMPL; }
  virtual HRESULT NavigatorCall9(uintptr_t /*value*/) { return E_NOTIMPL; }
  virtual HRESULT QueryVideoOutputState(int32_t* /*flag*/) { return E_NOTIMPL; }

  // --- forwarders with a check or a fallback -------------------------------
  virtual HRESULT CheckUserOperation(ULONG /*bits*/) { return E_NOTIMPL; }
  virtual HRESULT SelectSubpictureStream(ULONG /*stream*/, DWORD /*flags*/, IDvdCmd** /*cmd*/) { return E_NOTIMPL; }
  virtual HRESULT SelectAngle(ULONG /*angle*/, DWORD /*flags*/, IDvdCmd** /*cmd*/) { return E_NOTIMPL; }
  virtual HRESULT SelectAudioStream(ULONG /*stream*/, DWORD /*flags*/, IDvdCmd** /*cmd*/) { return E_NOTIMPL; }
  virtual HRESULT PlayNextChapter(DWORD /*flags*/, IDvdCmd** /*cmd*/) { return E_NOTIMPL; }
  virtual HRESULT PlayPrevChapter(DWORD /*flags*/, IDvdCmd** /*cmd*/) { return E_NOTIMPL; }
  virtual HRESULT GetCurrentAudio(ULONG* /*available*/, ULONG* /*current*/) { return E_NOTIMPL; }
  virtual HRESULT GetCurrentLocation(DVD_PLAYBACK_LOCATION2* /*location*/) { return E_NOTIMPL; }
  virtual HRESULT GetSubpictureLanguageCode(ULONG /*stream*/, uint16_t* /*code*/) { return E_NOTIMPL; }
  virtual HRESULT PlayForwards(double /*rate*/, DWORD /*flags*/, IDvdCmd** /*cmd*/) { return E_NOTIMPL; }
  virtual HRESULT PlayBackwards(double /*rate*/, DWORD /*flags*/, IDvdCmd** /*cmd*/) { return E_NOTIMPL; }
  virtual HRESULT SaveDvdState() { return E_NOTIMPL; }
  virtual HRESULT RestoreDvdState() { return E_NOTIMPL; }
  virtual HRESULT SetClosedCaptions(uint32_t /*flags*/) { return E_NOTIMPL; }
  virtual HRESULT GetClosedCaptions(uint32_t* /*flags*/) { return E_NOTIMPL; }
  virtual HRESULT GetCaptionInfo(uint32_t* /*info*/) { return E_NOTIMPL; }
  // Null stands for the whole picture.
  virtual HRESULT SetZoomRect(RECT* /*rect*/) { return E_NOTIMPL; }
  virtual HRESULT SetAudioOutputMode(uint32_t /*mode*/) { return E_NOTIMPL; }

  // --- the maker's components in the player's graph --------------------------
  virtual HRESULT SetPlayerFilterOption(uintptr_t /*a*/, uintptr_t /*b*/) { return E_NOTIMPL; }
  virtual HRESULT SetPlayerFilterMode(int32_t /*mode*/) { return E_NOTIMPL; }
  virtual HRESULT SetPlayerFilterMode2(int32_t /*mode*/) { return E_NOTIMPL; }
  virtual HRESULT GetPlayerFilterFlags(uint32_t* /*flags*/) { return E_NOTIMPL; }
  virtual HRESULT SetEffectValue(uintptr_t /*on*/, uintptr_t /*value*/, uintptr_t /*b*/, uintptr_t /*flags*/) {
    return E_NOTIMPL;
  }
  virtual HRESULT GetVideoEffect(uint8_t* /*on*/, int32_t* /*value*/) { return E_NOTIMPL; }
  virtual HRESULT SetEffectPreset(uintptr_t /*a*/, uintptr_t /*b*/, int32_t /*preset*/) { return E_NOTIMPL; }
  virtual HRESULT SetEffectParams(uintptr_t /*a*/, uintptr_t /*b*/, int32_t /*c*/, int32_t /*d*/, int32_t /*e*/) {
    return E_NOTIMPL;
  }
  virtual HRESULT GetEffectParams(uintptr_t /*a*/, uintptr_t /*b*/, int32_t* /*c*/, int32_t* /*d*/, int32_t* /*e*/) {
    return E_NOTIMPL;
  }
  virtual HRESULT ProbeEffectParams(uintptr_t /*a*/, uintptr_t /*b*/) { return E_NOTIMPL; }
  virtual HRESULT ApplyDisplaySetting(int32_t /*kind*/, uint32_t* /*data*/) { return E_NOTIMPL; }
};

class IMediaInfoEx;

// The engine's play-state query on the media-player path, answered by the
// media-player information adapter: state as GetPlayState gives it, rate as
// the host's remembered rate × 10000 (truncated). E_INVALIDARG when both
// outputs are null; E_FAIL when info is not that adapter or has no host.
HRESULT WmpGetPlaybackRate(IMediaInfoEx* info, uint32_t timeoutMs, int32_t* state, int32_t* rate);
