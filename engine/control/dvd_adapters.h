// The adapter pair of a DVD-Video source played through a DirectShow DVD
// navigator (media types 1 and 53): almost every operation is the
// navigator's own; the pair adds window-point conversion, the engine's
// frame-step flag, the seek by fraction, positions in 100-ns units, the
// rate query and, for type 53, the subtitle filter's switch.
#pragma once

#include "control/dvd_info_forwarding.h"
#include "core/media_adapters.h"

struct IDvdControl2;
struct IDvdInfo2;

class CMediaControlType1 : public CNullMediaControl {
 public:
  // Holds the graph's IDvdControl2; valid() is false without an engine or
  // a navigator.
  explicit CMediaControlType1(CMMAPI* engine);
  ~CMediaControlType1() override;
  bool valid() const { return navigator_ != nullptr; }

  HRESULT ActivateAtPosition(POINT point) override;
  HRESULT Pause(BOOL pause) override;
  HRESULT PlayAtTime(DVD_HMSF_TIMECODE* time, DWORD flags, IDvdCmd** cmd) override;
  HRESULT PlayBackwards(double speed, DWORD flags, IDvdCmd** cmd) override;
  HRESULT PlayChapter(ULONG chapter, DWORD flags, IDvdCmd** cmd) override;
  HRESULT PlayForwards(double speed, DWORD flags, IDvdCmd** cmd) override;
  HRESULT PlayNextChapter(DWORD flags, IDvdCmd** cmd) override;
  HRESULT PlayPrevChapter(DWORD flags, IDvdCmd** cmd) override;
  HRESULT PlayTitle(ULONG title, DWORD flags, IDvdCmd** cmd) override;
  HRESULT ReplayChapter(DWORD flags, IDvdCmd** cmd) override;
  HRESULT SelectAtPosition(POINT point) override;
  HRESULT SelectAudioStream(ULONG stream, DWORD flags, IDvdCmd** cmd) override;
  HRESULT SelectKaraokeAudioPresentationMode(ULONG mode) override;
  HRESULT SelectSubpictureStream(ULONG stream, DWORD flags, IDvdCmd** cmd) override;
  HRESULT SetSubpictureState(BOOL on, DWORD flags, IDvdCmd** cmd) override;
  HRESULT SeekToTime(double fraction, DWORD flags, IDvdCmd** cmd) override;
  HRESULT SetDVDDirectory(const char16_t* path) override;

 private:
  POINT Converted(POINT point) const;
  IDvdControl2* navigator_ = nullptr;  // one reference
};

class CMediaInfoType1 : public CDvdInfoForwarding {
 public:
  // Holds the graph's IDvdInfo2; valid() is false without an engine or a
  // navigator.
  explicit CMediaInfoType1(CMMAPI* engine);
  ~CMediaInfoType1() override;
  bool valid() const { return navigator_ != nullptr; }

  HRESULT GetCurrentPosition(LONGLONG* position, const GUID* format) override;
  HRESULT GetDuration(LONGLONG* duration, const GUID* format) override;
  HRESULT GetRate(double* rate) override;

 protected:
  IDvdInfo2* InfoNavigator(HRESULT* hr) override;

 private:
  IDvdInfo2* navigator_ = nullptr;  // one reference
};

// Position, duration and rate of a DVD-shaped navigator, shared with the
// HD DVD pair.
HRESULT DvdNavigatorPosition(IDvdInfo2* navigator, LONGLONG* position, const GUID* format);
HRESULT DvdNavigatorDuration(IDvdInfo2* navigator, LONGLONG* duration, const GUID* format);
// The seek by fraction of a DVD-shaped title through PlayAtTime.
HRESULT DvdNavigatorSeekToTime(CMMAPI* engine, IDvdControl2* navigator, double fraction, DWORD flags, IDvdCmd** cmd);
