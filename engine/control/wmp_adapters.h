// The adapter pair of the media-player path: each request becomes an
// operation of the engine's media-player host, read at the time of the
// call (E_FAIL once the host is gone). Slots the player cannot serve keep
// the shared defaults.
#pragma once

#include "core/engine_creators.h"
#include "core/media_adapters.h"

// A forward declaration is enough here because the header only passes pointers to the host; code
// that calls it needs control/wmp_host.h.
class CWmpHost;

// The command half of the pair. ActivateAtPosition, SeekToPosition, SeekToTime and
// ReturnFromSubmenu answer E_NOTIMPL with or without a host; the other overrides need a live host
// at the moment of the call.
class CWmpMediaControl : public CNullMediaControl {
 public:
  // Throws std::invalid_argument for a null engine.
  explicit CWmpMediaControl(CMMAPI* engine);
  // Constant, because a constructor that cannot get an engine throws and leaves no object to ask.
  // It does not tell whether a host exists.
  bool valid() const { return true; }

  HRESULT ActivateAtPosition(POINT point) override;
  // The time is only read. Its frames are taken at 30 per second, and a null time gives E_POINTER.
  HRESULT PlayAtTime(DVD_HMSF_TIMECODE* time, DWORD flags, IDvdCmd** cmd) override;
  HRESULT PlayBackwards(double speed, DWORD flags, IDvdCmd** cmd) override;
  HRESULT PlayChapter(ULONG chapter, DWORD flags, IDvdCmd** cmd) override;
  HRESULT PlayForwards(double speed, DWORD flags, IDvdCmd** cmd) override;
  HRESULT PlayNextChapter(DWORD flags, IDvdCmd** cmd) override;
  HRESULT PlayPrevChapter(DWORD flags, IDvdCmd** cmd) override;
  HRESULT PlayTitle(ULONG title, DWORD flags, IDvdCmd** cmd) override;
  HRESULT SelectAtPosition(POINT point) override;
  HRESULT SelectAudioStream(ULONG stream, DWORD flags, IDvdCmd** cmd) override;
  HRESULT SelectSubpictureStream(ULONG stream, DWORD flags, IDvdCmd** cmd) override;
  HRESULT SetSubpictureState(BOOL on, DWORD flags, IDvdCmd** cmd) override;
  HRESULT SeekToPosition(ULONG position, DWORD flags, IDvdCmd** cmd) override;
  HRESULT SeekToTime(double fraction, DWORD flags, IDvdCmd** cmd) override;
  HRESULT ActivateButton() override;
  HRESULT PlayChapterInTitle(ULONG title, ULONG chapter, DWORD flags, IDvdCmd** cmd) override;
  HRESULT ReturnFromSubmenu(DWORD flags, IDvdCmd** cmd) override;
  HRESULT SelectAngle(ULONG angle, DWORD flags, IDvdCmd** cmd) override;
  HRESULT SelectDefaultAudioLanguage(LCID language, DVD_AUDIO_LANG_EXT extension) override;
  HRESULT SelectRelativeButton(DVD_RELATIVE_BUTTON button) override;
  HRESULT ShowMenu(DVD_MENU_ID menu, DWORD flags, IDvdCmd** cmd) override;

 private:
  // Null when the engine has no host, so test it on each use.
  CWmpHost* Host() const;
};

// The information half of the pair. Most single-output getters refuse a null pointer with
// E_INVALIDARG before they look for the host, while those with several outputs mostly leave null
// handling to it.
class CWmpMediaInfo : public CNullMediaInfo {
 public:
  // Throws std::invalid_argument for a null engine.
  explicit CWmpMediaInfo(CMMAPI* engine);
  bool valid() const { return true; }
  // Public, unlike the control adapter's, because the free function WmpGetPlaybackRate calls it
  // from outside the class.
  CWmpHost* Host() const;

  HRESULT GetAudioAttributes(ULONG stream, DVD_AudioAttributes* attributes) override;
  HRESULT GetAudioLanguage(ULONG stream, LCID* language) override;
  HRESULT GetCurrentAngle(ULONG* available, ULONG* current) override;
  HRESULT GetCurrentAudio(ULONG* available, ULONG* current) override;
  HRESULT GetCurrentButton(ULONG* available, ULONG* current) override;
  HRESULT GetCurrentDomain(DVD_DOMAIN* domain) override;
  HRESULT GetCurrentLocation(DVD_PLAYBACK_LOCATION2* location) override;
  HRESULT GetCurrentSubpicture(ULONG* available, ULONG* current, BOOL* disabled) override;
  HRESULT GetCurrentVideoAttributes(DVD_VideoAttributes* attributes) override;
  HRESULT GetSubpictureAttributes(ULONG stream, DVD_SubpictureAttributes* attributes) override;
  HRESULT GetCurrentUOPS(ULONG* prohibited) override;
  HRESULT GetDVDVolumeInfo(ULONG* volumes, ULONG* volume, DVD_DISC_SIDE* side, ULONG* titles) override;
  HRESULT GetNumberOfChapters(ULONG title, ULONG* chapters) override;
  HRESULT GetSubpictureLanguage(ULONG stream, LCID* language) override;
  // The time is counted at 30 frames per second; flags is optional.
  HRESULT GetTotalTitleTime(DVD_HMSF_TIMECODE* time, ULONG* flags) override;
  HRESULT IsAudioStreamEnabled(ULONG stream, BOOL* enabled) override;
  HRESULT IsSubpictureStreamEnabled(ULONG stream, BOOL* enabled) override;
  // Asking for TIME_FORMAT_BYTE gives E_INVALIDARG; a null format means 100 ns units. GetDuration
  // follows the same rule.
  HRESULT GetCurrentPosition(LONGLONG* position, const GUID* format) override;
  HRESULT GetDuration(LONGLONG* duration, const GUID* format) override;
  HRESULT GetNavigatorValue(ULONG* value) override;
  HRESULT GetCurrentAudioEx(ULONG* stream) override;
  HRESULT GetCurrentSubpictureEx(ULONG* stream) override;
  // Pass null for a direction that is not wanted; two nulls give E_INVALIDARG.
  HRESULT GetScanSpeedLimits(ULONG* forward, ULONG* backward) override;
};

// The media-player pair's entry of the creator table.
void FillMediaPlayerCreators(EngineCreators& table);
