// Adapter pairs of the maker's own DVD-family navigators: media type 2
// (a private control and information interface mirroring the DVD
// interfaces), media type 3 (one compact player interface) and media
// type 3 with the alternative-navigator flag (a second pair mirroring the
// DVD interfaces completely). Slot-to-method tables are rows of
// navigator_rows.h.
#pragma once

#include "control/adapter_support.h"
#include "control/navigator_rows.h"
#include "core/media_adapters.h"

// Each slot of a row table, declared as the override of its name.
#define LUMI_NAVIGATOR_ROW_OVERRIDE(slot, name, behaviour, method, parameters, arguments) \
  HRESULT name parameters override;

class CMediaControlType2 : public CNullMediaControl {
 public:
  explicit CMediaControlType2(CMMAPI* engine);
  bool valid() const { return engine() != nullptr; }
  LUMI_TYPE2_CONTROL_ROWS(LUMI_NAVIGATOR_ROW_OVERRIDE)

 private:
  lumi::control::LazyInterface<IUnknown> control_;
};

class CMediaInfoType2 : public CNullMediaInfo {
 public:
  explicit CMediaInfoType2(CMMAPI* engine);
  bool valid() const { return true; }
  LUMI_TYPE2_INFO_ROWS(LUMI_NAVIGATOR_ROW_OVERRIDE)
  HRESULT GetCurrentPosition(LONGLONG* position, const GUID* format) override;
  HRESULT GetDuration(LONGLONG* duration, const GUID* format) override;
  HRESULT GetRate(double* rate) override;

 private:
  lumi::control::LazyInterface<IUnknown> info_;
};

class CMediaControlType3Alt : public CNullMediaControl {
 public:
  explicit CMediaControlType3Alt(CMMAPI* engine);
  bool valid() const { return engine() != nullptr; }
  LUMI_ALT_CONTROL_ROWS(LUMI_NAVIGATOR_ROW_OVERRIDE)
  HRESULT SeekToTime(double fraction, DWORD flags, IDvdCmd** cmd) override;

 private:
  lumi::control::LazyInterface<IUnknown> control_;
};

class CMediaInfoType3Alt : public CNullMediaInfo {
 public:
  explicit CMediaInfoType3Alt(CMMAPI* engine);
  bool valid() const { return true; }
  LUMI_ALT_INFO_ROWS(LUMI_NAVIGATOR_ROW_OVERRIDE)
  HRESULT GetCurrentPosition(LONGLONG* position, const GUID* format) override;
  HRESULT GetDuration(LONGLONG* duration, const GUID* format) override;
  HRESULT GetRate(double* rate) override;

 private:
  lumi::control::LazyInterface<IUnknown> info_;
};

// The compact player of media type 3, held from construction.
class CMediaControlType3 : public CNullMediaControl {
 public:
  explicit CMediaControlType3(CMMAPI* engine);
  ~CMediaControlType3() override;
  bool valid() const { return player_ != nullptr; }

  HRESULT PlayAtTime(DVD_HMSF_TIMECODE* time, DWORD flags, IDvdCmd** cmd) override;
  HRESULT PlayBackwards(double speed, DWORD flags, IDvdCmd** cmd) override;
  HRESULT PlayForwards(double speed, DWORD flags, IDvdCmd** cmd) override;
  HRESULT SelectAudioStream(ULONG stream, DWORD flags, IDvdCmd** cmd) override;
  HRESULT SelectSubpictureStream(ULONG stream, DWORD flags, IDvdCmd** cmd) override;
  HRESULT SetSubpictureState(BOOL on, DWORD flags, IDvdCmd** cmd) override;
  HRESULT SeekToTime(double fraction, DWORD flags, IDvdCmd** cmd) override;
  HRESULT SetDVDDirectory(const char16_t* path) override;

 private:
  IUnknown* player_ = nullptr;  // one reference
};

class CMediaInfoType3 : public CNullMediaInfo {
 public:
  explicit CMediaInfoType3(CMMAPI* engine);
  ~CMediaInfoType3() override;
  bool valid() const { return player_ != nullptr; }

  HRESULT GetAudioAttributes(ULONG stream, DVD_AudioAttributes* attributes) override;
  HRESULT GetCurrentAudio(ULONG* available, ULONG* current) override;
  HRESULT GetCurrentButton(ULONG* available, ULONG* current) override;
  HRESULT GetCurrentDomain(DVD_DOMAIN* domain) override;
  HRESULT GetCurrentLocation(DVD_PLAYBACK_LOCATION2* location) override;
  HRESULT GetCurrentSubpicture(ULONG* available, ULONG* current, BOOL* disabled) override;
  HRESULT GetCurrentVideoAttributes(DVD_VideoAttributes* attributes) override;
  HRESULT GetCurrentUOPS(ULONG* prohibited) override;
  HRESULT GetDVDVolumeInfo(ULONG* volumes, ULONG* volume, DVD_DISC_SIDE* side, ULONG* titles) override;
  HRESULT GetNumberOfChapters(ULONG title, ULONG* chapters) override;
  HRESULT GetPlayerParentalLevel(ULONG* level, BYTE country[2]) override;
  HRESULT GetTotalTitleTime(DVD_HMSF_TIMECODE* time, ULONG* flags) override;
  HRESULT GetCurrentPosition(LONGLONG* position, const GUID* format) override;
  HRESULT GetDuration(LONGLONG* duration, const GUID* format) override;
  HRESULT GetRate(double* rate) override;

 private:
  // The player's five-value record and the field rate of its video.
  HRESULT ReadRecord(uint32_t values[5]);
  ULONG FieldRate();
  IUnknown* player_ = nullptr;  // one reference
};
