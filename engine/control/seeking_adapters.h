// Adapter pairs of the sources driven through DirectShow seeking rather
// than a navigator: the CD+G graph (media type 17), media files (34) and
// media files from the Stream Buffer Engine source (34, source kind 11;
// the variant pair over IStreamBufferMediaSeeking). They map the
// DVD-shaped operations onto absolute seeks in media time or bytes and
// rate changes, and answer DVD-style queries (title 1, chapter 1; audio
// attributes from the audio decoder).
//
// The control and the information adapter of a pair hold the same seeking
// object: each sets the time format it needs unless the object already
// uses it, so neither reads or seeks in the other's format.
#pragma once

#include <atomic>

#include "core/media_adapters.h"

struct IMediaSeeking;

namespace lumi::control {

// Sets `wanted` on `seeking` unless it is already in use: S_FALSE from
// IsFormatSupported becomes E_ABORT, other failures pass through.
HRESULT SetSeekingTimeFormat(IMediaSeeking* seeking, const GUID& wanted);
// Absolute seek returning the time (flags 9), no stop position.
HRESULT SeekTo(IMediaSeeking* seeking, LONGLONG position);
// Information slot 3 of the seeking types: the audio decoder's stream
// format as DVD audio attributes.
HRESULT AudioAttributesFromDecoder(CMMAPI* engine, ULONG stream, DVD_AudioAttributes* attributes);

}  // namespace lumi::control

class CMediaControlType17 : public CNullMediaControl {
 public:
  explicit CMediaControlType17(CMMAPI* engine);
  ~CMediaControlType17() override;
  bool valid() const { return seeking_ != nullptr; }

  HRESULT PlayAtTime(DVD_HMSF_TIMECODE* time, DWORD flags, IDvdCmd** cmd) override;
  HRESULT PlayForwards(double speed, DWORD flags, IDvdCmd** cmd) override;
  HRESULT SeekToPosition(ULONG position, DWORD flags, IDvdCmd** cmd) override;
  HRESULT SeekToTime(double fraction, DWORD flags, IDvdCmd** cmd) override;

 private:
  IMediaSeeking* seeking_ = nullptr;  // one reference
};

class CMediaInfoType17 : public CNullMediaInfo {
 public:
  explicit CMediaInfoType17(CMMAPI* engine);
  ~CMediaInfoType17() override;
  bool valid() const { return seeking_ != nullptr; }

  HRESULT GetAudioAttributes(ULONG stream, DVD_AudioAttributes* attributes) override;
  HRESULT GetCurrentLocation(DVD_PLAYBACK_LOCATION2* location) override;
  HRESULT GetTotalTitleTime(DVD_HMSF_TIMECODE* time, ULONG* flags) override;
  HRESULT GetCurrentPosition(LONGLONG* position, const GUID* format) override;
  HRESULT GetDuration(LONGLONG* duration, const GUID* format) override;
  HRESULT GetRate(double* rate) override;
  HRESULT GetScanSpeedLimits(ULONG* forward, ULONG* backward) override;

 private:
  IMediaSeeking* seeking_ = nullptr;  // one reference
};

// Media files: the graph's IMediaSeeking, or with `streamBuffer` the
// IStreamBufferMediaSeeking of the first filter that has it.
class CMediaFileControl : public CNullMediaControl {
 public:
  CMediaFileControl(CMMAPI* engine, bool streamBuffer);
  ~CMediaFileControl() override;
  bool valid() const { return seeking_ != nullptr; }

  HRESULT ActivateAtPosition(POINT point) override;
  HRESULT PlayAtTime(DVD_HMSF_TIMECODE* time, DWORD flags, IDvdCmd** cmd) override;
  HRESULT PlayBackwards(double speed, DWORD flags, IDvdCmd** cmd) override;
  HRESULT PlayChapter(ULONG chapter, DWORD flags, IDvdCmd** cmd) override;
  HRESULT PlayForwards(double speed, DWORD flags, IDvdCmd** cmd) override;
  HRESULT SelectAtPosition(POINT point) override;
  HRESULT SelectAudioStream(ULONG stream, DWORD flags, IDvdCmd** cmd) override;
  HRESULT SelectSubpictureStream(ULONG stream, DWORD flags, IDvdCmd** cmd) override;
  HRESULT SetSubpictureState(BOOL on, DWORD flags, IDvdCmd** cmd) override;
  HRESULT SeekToPosition(ULONG position, DWORD flags, IDvdCmd** cmd) override;
  HRESULT SeekToTime(double fraction, DWORD flags, IDvdCmd** cmd) override;
  HRESULT ActivateButton() override;
  HRESULT ReturnFromSubmenu(DWORD flags, IDvdCmd** cmd) override;
  HRESULT SelectRelativeButton(DVD_RELATIVE_BUTTON button) override;
  HRESULT ShowMenu(DVD_MENU_ID menu, DWORD flags, IDvdCmd** cmd) override;
  HRESULT SeekToPosition64(uint64_t position, DWORD flags, IDvdCmd** cmd) override;

 private:
  HRESULT PlayAtRate(double rate);
  HRESULT ByteSeek(uint64_t position);
  const bool streamBuffer_;
  IMediaSeeking* seeking_ = nullptr;  // one reference
  std::atomic<bool> byteSeekUsable_{true};
};

class CMediaFileInfo : public CNullMediaInfo {
 public:
  CMediaFileInfo(CMMAPI* engine, bool streamBuffer);
  ~CMediaFileInfo() override;
  bool valid() const { return seeking_ != nullptr; }

  HRESULT GetAudioAttributes(ULONG stream, DVD_AudioAttributes* attributes) override;
  HRESULT GetCurrentAudio(ULONG* available, ULONG* current) override;
  HRESULT GetCurrentLocation(DVD_PLAYBACK_LOCATION2* location) override;
  HRESULT GetCurrentSubpicture(ULONG* available, ULONG* current, BOOL* disabled) override;
  HRESULT GetCurrentVideoAttributes(DVD_VideoAttributes* attributes) override;
  HRESULT GetSubpictureLanguage(ULONG stream, LCID* language) override;
  HRESULT GetTotalTitleTime(DVD_HMSF_TIMECODE* time, ULONG* flags) override;
  HRESULT IsSubpictureStreamEnabled(ULONG stream, BOOL* enabled) override;
  HRESULT GetCurrentPosition(LONGLONG* position, const GUID* format) override;
  HRESULT GetDuration(LONGLONG* duration, const GUID* format) override;
  HRESULT GetRate(double* rate) override;
  HRESULT GetScanSpeedLimits(ULONG* forward, ULONG* backward) override;

 private:
  HRESULT FormatQuery(LONGLONG* value, const GUID* format, bool position);
  const bool streamBuffer_;
  IMediaSeeking* seeking_ = nullptr;  // one reference
  std::atomic<bool> byteQueriesUsable_{true};
};

class CMediaControlType34 : public CMediaFileControl {
 public:
  explicit CMediaControlType34(CMMAPI* engine) : CMediaFileControl(engine, false) {}
};
class CMediaInfoType34 : public CMediaFileInfo {
 public:
  explicit CMediaInfoType34(CMMAPI* engine) : CMediaFileInfo(engine, false) {}
};
class CMediaControlType34Alt : public CMediaFileControl {
 public:
  explicit CMediaControlType34Alt(CMMAPI* engine) : CMediaFileControl(engine, true) {}
};
class CMediaInfoType34Alt : public CMediaFileInfo {
 public:
  explicit CMediaInfoType34Alt(CMMAPI* engine) : CMediaFileInfo(engine, true) {}
};
