// Adapter pairs of the maker's two player filters without DVD navigator
// interfaces: media type 18 and media type 33. Absolute seeks in bytes,
// scans, stream selection, and the location and times the players report
// in milliseconds and bytes. Both players report their frame rate as
// frames per second times 10000; the adapters hand out field rates.
#pragma once

#include "core/media_adapters.h"

// Only pointers to IUnknown appear below, so a forward declaration is enough; code that calls
// through player_ needs the complete type.
struct IUnknown;

// Calls without an override here fall through to CNullMediaControl. SelectSubpictureStream,
// PlayAtTimeEx and SeekToPosition64 are among them, though CMediaControlType33 overrides all
// three.
class CMediaControlType18 : public CNullMediaControl {
 public:
  explicit CMediaControlType18(CMMAPI* engine);
  ~CMediaControlType18() override;
  // A constructor cannot return an HRESULT, so a missing player shows only as a null player_.
  // Check this before using the adapter.
  bool valid() const { return player_ != nullptr; }

  HRESULT ActivateAtPosition(POINT point) override;
  HRESULT Pause(BOOL pause) override;
  HRESULT PlayAtTime(DVD_HMSF_TIMECODE* time, DWORD flags, IDvdCmd** cmd) override;
  HRESULT PlayBackwards(double speed, DWORD flags, IDvdCmd** cmd) override;
  HRESULT PlayChapter(ULONG chapter, DWORD flags, IDvdCmd** cmd) override;
  HRESULT PlayForwards(double speed, DWORD flags, IDvdCmd** cmd) override;
  HRESULT PlayNextChapter(DWORD flags, IDvdCmd** cmd) override;
  HRESULT PlayPrevChapter(DWORD flags, IDvdCmd** cmd) override;
  HRESULT PlayTitle(ULONG title, DWORD flags, IDvdCmd** cmd) override;
  HRESULT SelectAtPosition(POINT point) override;
  HRESULT SelectAudioStream(ULONG stream, DWORD flags, IDvdCmd** cmd) override;
  // The byte position is a ULONG, so it reaches no further than 4,294,967,295, one byte short of 4
  // GiB.
  HRESULT SeekToPosition(ULONG position, DWORD flags, IDvdCmd** cmd) override;
  HRESULT SeekToTime(double fraction, DWORD flags, IDvdCmd** cmd) override;
  HRESULT SelectRelativeButton(DVD_RELATIVE_BUTTON button) override;
  HRESULT SetDVDDirectory(const char16_t* path) override;

 private:
  // Typed as plain IUnknown, which keeps the player's own interfaces out of this header. A raw
  // pointer does no counting: the reference must be released exactly once, and a copy of the
  // pointer would need its own AddRef.
  IUnknown* player_ = nullptr;  // one reference
};

class CMediaInfoType18 : public CNullMediaInfo {
 public:
  explicit CMediaInfoType18(CMMAPI* engine);
  ~CMediaInfoType18() override;
  bool valid() const { return player_ != nullptr; }

  HRESULT GetAudioAttributes(ULONG stream, DVD_AudioAttributes* attributes) override;
  HRESULT GetCurrentAngle(ULONG* available, ULONG* current) override;
  HRESULT GetCurrentAudio(ULONG* available, ULONG* current) override;
  HRESULT GetCurrentButton(ULONG* available, ULONG* current) override;
  HRESULT GetCurrentLocation(DVD_PLAYBACK_LOCATION2* location) override;
  HRESULT GetCurrentSubpicture(ULONG* available, ULONG* current, BOOL* disabled) override;
  HRESULT GetCurrentVideoAttributes(DVD_VideoAttributes* attributes) override;
  HRESULT GetCurrentUOPS(ULONG* prohibited) override;
  HRESULT GetDVDVolumeInfo(ULONG* volumes, ULONG* volume, DVD_DISC_SIDE* side, ULONG* titles) override;
  HRESULT GetNumberOfChapters(ULONG title, ULONG* chapters) override;
  // The total goes out as hours, minutes, seconds and frames, so a length of 3,725,000 ms
  // corresponds to 1:02:05 and frame 0.
  HRESULT GetTotalTitleTime(DVD_HMSF_TIMECODE* time, ULONG* flags) override;
  HRESULT GetCurrentPosition(LONGLONG* position, const GUID* format) override;
  HRESULT GetDuration(LONGLONG* duration, const GUID* format) override;
  HRESULT GetRate(double* rate) override;

 private:
  IUnknown* player_ = nullptr;  // one reference
};

// Unlike in CMediaControlType18, the chapter, title, button and Pause calls have no override here
// and end in the null base.
class CMediaControlType33 : public CNullMediaControl {
 public:
  explicit CMediaControlType33(CMMAPI* engine);
  ~CMediaControlType33() override;
  bool valid() const { return player_ != nullptr; }

  HRESULT PlayAtTime(DVD_HMSF_TIMECODE* time, DWORD flags, IDvdCmd** cmd) override;
  HRESULT PlayBackwards(double speed, DWORD flags, IDvdCmd** cmd) override;
  HRESULT PlayForwards(double speed, DWORD flags, IDvdCmd** cmd) override;
  HRESULT SelectAudioStream(ULONG stream, DWORD flags, IDvdCmd** cmd) override;
  HRESULT SelectSubpictureStream(ULONG stream, DWORD flags, IDvdCmd** cmd) override;
  HRESULT SeekToPosition(ULONG position, DWORD flags, IDvdCmd** cmd) override;
  HRESULT SeekToTime(double fraction, DWORD flags, IDvdCmd** cmd) override;
  HRESULT SetDVDDirectory(const char16_t* path) override;
  HRESULT PlayAtTimeEx(DVD_HMSF_TIMECODE* time, DWORD flags, IDvdCmd** cmd) override;
  // Addresses bytes past the reach of SeekToPosition, whose ULONG would drop the upper half of
  // such an offset: 4,294,967,296 would arrive there as 0.
  HRESULT SeekToPosition64(uint64_t position, DWORD flags, IDvdCmd** cmd) override;

 private:
  IUnknown* player_ = nullptr;  // one reference
};

// Angle, button, volume and chapter count queries are left to CNullMediaInfo.
class CMediaInfoType33 : public CNullMediaInfo {
 public:
  explicit CMediaInfoType33(CMMAPI* engine);
  ~CMediaInfoType33() override;
  bool valid() const { return player_ != nullptr; }

  HRESULT GetAudioAttributes(ULONG stream, DVD_AudioAttributes* attributes) override;
  HRESULT GetCurrentAudio(ULONG* available, ULONG* current) override;
  HRESULT GetCurrentLocation(DVD_PLAYBACK_LOCATION2* location) override;
  HRESULT GetCurrentSubpicture(ULONG* available, ULONG* current, BOOL* disabled) override;
  HRESULT GetCurrentVideoAttributes(DVD_VideoAttributes* attributes) override;
  HRESULT GetCurrentUOPS(ULONG* prohibited) override;
  HRESULT GetTotalTitleTime(DVD_HMSF_TIMECODE* time, ULONG* flags) override;
  HRESULT GetCurrentPosition(LONGLONG* position, const GUID* format) override;
  HRESULT GetDuration(LONGLONG* duration, const GUID* format) override;
  HRESULT GetRate(double* rate) override;

 private:
  // A player value of 250000 stands for 25 frames per second and thus 50 fields, as a frame holds
  // two fields.
  ULONG FieldRate();
  // Takes the arguments of GetCurrentPosition and GetDuration plus a flag that tells the two
  // apart.
  HRESULT TimeQuery(LONGLONG* value, const GUID* format, bool position);
  IUnknown* player_ = nullptr;  // one reference
};
