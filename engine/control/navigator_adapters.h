// Adapter pairs of the maker's own DVD-family navigators: media type 2
// (a private control and information interface mirroring the DVD
// interfaces), media type 3 (one compact player interface) and media
// type 3 with the alternative-navigator flag (a second pair mirroring the
// DVD interfaces completely). Slot-to-method tables are rows of
// navigator_rows.h.
#pragma once

#include "control/adapter_support.h"
#include "core/media_adapters.h"

class CMediaControlType2 : public CNullMediaControl {
 public:
  explicit CMediaControlType2(CMMAPI* engine);
  bool valid() const { return engine() != nullptr; }
  HRESULT ActivateAtPosition(POINT point) override;  // 1
  HRESULT Pause(BOOL pause) override;  // 2
  HRESULT PlayAtTime(DVD_HMSF_TIMECODE* time, DWORD flags, IDvdCmd** cmd) override;  // 3
  HRESULT PlayBackwards(double speed, DWORD flags, IDvdCmd** cmd) override;  // 4
  HRESULT PlayChapter(ULONG chapter, DWORD flags, IDvdCmd** cmd) override;  // 5
  HRESULT PlayForwards(double speed, DWORD flags, IDvdCmd** cmd) override;  // 6
  HRESULT PlayNextChapter(DWORD flags, IDvdCmd** cmd) override;  // 7
  HRESULT PlayPrevChapter(DWORD flags, IDvdCmd** cmd) override;  // 8
  HRESULT PlayTitle(ULONG title, DWORD flags, IDvdCmd** cmd) override;  // 9
  HRESULT SelectAtPosition(POINT point) override;  // 11
  HRESULT SelectAudioStream(ULONG stream, DWORD flags, IDvdCmd** cmd) override;  // 12
  HRESULT SelectKaraokeAudioPresentationMode(ULONG mode) override;  // 13
  HRESULT SelectSubpictureStream(ULONG stream, DWORD flags, IDvdCmd** cmd) override;  // 14
  HRESULT SetSubpictureState(BOOL on, DWORD flags, IDvdCmd** cmd) override;  // 15
  HRESULT ActivateButton() override;  // 19
  HRESULT PlayAtTimeInTitle(ULONG title, DVD_HMSF_TIMECODE* time, DWORD flags, IDvdCmd** cmd) override;  // 20
  HRESULT PlayChapterInTitle(ULONG title, ULONG chapter, DWORD flags, IDvdCmd** cmd) override;  // 21
  HRESULT Resume(DWORD flags, IDvdCmd** cmd) override;  // 22
  HRESULT ReturnFromSubmenu(DWORD flags, IDvdCmd** cmd) override;  // 23
  HRESULT SelectAndActivateButton(ULONG button) override;  // 24
  HRESULT SelectAngle(ULONG angle, DWORD flags, IDvdCmd** cmd) override;  // 25
  HRESULT SelectButton(ULONG button) override;  // 26
  HRESULT SelectDefaultAudioLanguage(LCID language, DVD_AUDIO_LANG_EXT extension) override;  // 27
  HRESULT SelectDefaultMenuLanguage(LCID language) override;  // 28
  HRESULT SelectDefaultSubpictureLanguage(LCID language, DVD_SUBPICTURE_LANG_EXT extension) override;  // 29
  HRESULT SelectParentalCountry(BYTE country[2]) override;  // 30
  HRESULT SelectParentalLevel(ULONG level) override;  // 31
  HRESULT SelectRelativeButton(DVD_RELATIVE_BUTTON button) override;  // 32
  HRESULT SelectVideoModePreference(ULONG mode) override;  // 33
  HRESULT ShowMenu(DVD_MENU_ID menu, DWORD flags, IDvdCmd** cmd) override;  // 34
  HRESULT StillOff() override;  // 35
  HRESULT SetDVDDirectory(const char16_t* path) override;  // 38

 private:
  lumi::control::LazyInterface<IUnknown> control_;
};

class CMediaInfoType2 : public CNullMediaInfo {
 public:
  explicit CMediaInfoType2(CMMAPI* engine);
  bool valid() const { return true; }
  HRESULT GetAllGPRMs(GPRMARRAY* registers) override;  // 1
  HRESULT GetAllSPRMs(SPRMARRAY* registers) override;  // 2
  HRESULT GetAudioAttributes(ULONG stream, DVD_AudioAttributes* attributes) override;  // 3
  HRESULT GetAudioLanguage(ULONG stream, LCID* language) override;  // 4
  HRESULT GetButtonAtPosition(POINT point, ULONG* button) override;  // 5
  HRESULT GetButtonRect(ULONG button, RECT* rect) override;  // 6
  HRESULT GetCmdFromEvent(LONG_PTR parameter, IDvdCmd** cmd) override;  // 7
  HRESULT GetCurrentAngle(ULONG* available, ULONG* current) override;  // 8
  HRESULT GetCurrentAudio(ULONG* available, ULONG* current) override;  // 9
  HRESULT GetCurrentButton(ULONG* available, ULONG* current) override;  // 10
  HRESULT GetCurrentDomain(DVD_DOMAIN* domain) override;  // 11
  HRESULT GetCurrentLocation(DVD_PLAYBACK_LOCATION2* location) override;  // 12
  HRESULT GetCurrentSubpicture(ULONG* available, ULONG* current, BOOL* disabled) override;  // 13
  HRESULT GetCurrentVideoAttributes(DVD_VideoAttributes* attributes) override;  // 14
  HRESULT GetDecoderCaps(DVD_DECODER_CAPS* caps) override;  // 15
  HRESULT GetDefaultAudioLanguage(LCID* language, DVD_AUDIO_LANG_EXT* extension) override;  // 16
  HRESULT GetDefaultMenuLanguage(LCID* language) override;  // 17
  HRESULT GetDefaultSubpictureLanguage(LCID* language, DVD_SUBPICTURE_LANG_EXT* extension) override;  // 18
  HRESULT GetDiscID(const char16_t* path, ULONGLONG* id) override;  // 19
  HRESULT GetDVDDirectory(char16_t* buffer, ULONG size, ULONG* actual) override;  // 20
  HRESULT GetKaraokeAttributes(ULONG stream, DVD_KaraokeAttributes* attributes) override;  // 21
  HRESULT GetSubpictureAttributes(ULONG stream, DVD_SubpictureAttributes* attributes) override;  // 22
  HRESULT GetCurrentUOPS(ULONG* prohibited) override;  // 23
  HRESULT GetDVDVolumeInfo(ULONG* volumes, ULONG* volume, DVD_DISC_SIDE* side, ULONG* titles) override;  // 24
  HRESULT GetMenuLanguages(LCID* languages, ULONG max, ULONG* actual) override;  // 25
  HRESULT GetNumberOfChapters(ULONG title, ULONG* chapters) override;  // 26
  HRESULT GetPlayerParentalLevel(ULONG* level, BYTE country[2]) override;  // 27
  HRESULT GetSubpictureLanguage(ULONG stream, LCID* language) override;  // 28
  HRESULT GetTitleAttributes(ULONG title, DVD_MenuAttributes* menu, DVD_TitleAttributes* attributes) override;  // 29
  HRESULT GetTitleParentalLevels(ULONG title, ULONG* levels) override;  // 30
  HRESULT GetTotalTitleTime(DVD_HMSF_TIMECODE* time, ULONG* flags) override;  // 31
  HRESULT GetVMGAttributes(DVD_MenuAttributes* attributes) override;  // 32
  HRESULT IsAudioStreamEnabled(ULONG stream, BOOL* enabled) override;  // 33
  HRESULT IsSubpictureStreamEnabled(ULONG stream, BOOL* enabled) override;  // 34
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
  HRESULT ActivateAtPosition(POINT point) override;  // 1
  HRESULT Pause(BOOL pause) override;  // 2
  HRESULT PlayAtTime(DVD_HMSF_TIMECODE* time, DWORD flags, IDvdCmd** cmd) override;  // 3
  HRESULT PlayBackwards(double speed, DWORD flags, IDvdCmd** cmd) override;  // 4
  HRESULT PlayChapter(ULONG chapter, DWORD flags, IDvdCmd** cmd) override;  // 5
  HRESULT PlayForwards(double speed, DWORD flags, IDvdCmd** cmd) override;  // 6
  HRESULT PlayNextChapter(DWORD flags, IDvdCmd** cmd) override;  // 7
  HRESULT PlayPrevChapter(DWORD flags, IDvdCmd** cmd) override;  // 8
  HRESULT PlayTitle(ULONG title, DWORD flags, IDvdCmd** cmd) override;  // 9
  HRESULT ReplayChapter(DWORD flags, IDvdCmd** cmd) override;  // 10
  HRESULT SelectAtPosition(POINT point) override;  // 11
  HRESULT SelectAudioStream(ULONG stream, DWORD flags, IDvdCmd** cmd) override;  // 12
  HRESULT SelectKaraokeAudioPresentationMode(ULONG mode) override;  // 13
  HRESULT SelectSubpictureStream(ULONG stream, DWORD flags, IDvdCmd** cmd) override;  // 14
  HRESULT SetSubpictureState(BOOL on, DWORD flags, IDvdCmd** cmd) override;  // 15
  HRESULT AcceptParentalLevelChange(BOOL accept) override;  // 18
  HRESULT ActivateButton() override;  // 19
  HRESULT PlayAtTimeInTitle(ULONG title, DVD_HMSF_TIMECODE* time, DWORD flags, IDvdCmd** cmd) override;  // 20
  HRESULT PlayChapterInTitle(ULONG title, ULONG chapter, DWORD flags, IDvdCmd** cmd) override;  // 21
  HRESULT Resume(DWORD flags, IDvdCmd** cmd) override;  // 22
  HRESULT ReturnFromSubmenu(DWORD flags, IDvdCmd** cmd) override;  // 23
  HRESULT SelectAndActivateButton(ULONG button) override;  // 24
  HRESULT SelectAngle(ULONG angle, DWORD flags, IDvdCmd** cmd) override;  // 25
  HRESULT SelectButton(ULONG button) override;  // 26
  HRESULT SelectDefaultAudioLanguage(LCID language, DVD_AUDIO_LANG_EXT extension) override;  // 27
  HRESULT SelectDefaultMenuLanguage(LCID language) override;  // 28
  HRESULT SelectDefaultSubpictureLanguage(LCID language, DVD_SUBPICTURE_LANG_EXT extension) override;  // 29
  HRESULT SelectParentalCountry(BYTE country[2]) override;  // 30
  HRESULT SelectParentalLevel(ULONG level) override;  // 31
  HRESULT SelectRelativeButton(DVD_RELATIVE_BUTTON button) override;  // 32
  HRESULT SelectVideoModePreference(ULONG mode) override;  // 33
  HRESULT ShowMenu(DVD_MENU_ID menu, DWORD flags, IDvdCmd** cmd) override;  // 34
  HRESULT StillOff() override;  // 35
  HRESULT PlayChaptersAutoStop(ULONG title, ULONG chapter, ULONG count, DWORD flags, IDvdCmd** cmd) override;  // 36
  HRESULT PlayPeriodInTitleAutoStop(ULONG title, DVD_HMSF_TIMECODE* start, DVD_HMSF_TIMECODE* end, DWORD flags, IDvdCmd** cmd) override;  // 37
  HRESULT SetDVDDirectory(const char16_t* path) override;  // 38
  HRESULT SetGPRM(ULONG index, WORD value, DWORD flags, IDvdCmd** cmd) override;  // 39
  HRESULT SetOption(DVD_OPTION_FLAG flag, BOOL value) override;  // 40
  HRESULT SetState(IDvdState* state, DWORD flags, IDvdCmd** cmd) override;  // 41
  HRESULT Stop() override;  // 42
  HRESULT SeekToTime(double fraction, DWORD flags, IDvdCmd** cmd) override;

 private:
  lumi::control::LazyInterface<IUnknown> control_;
};

class CMediaInfoType3Alt : public CNullMediaInfo {
 public:
  explicit CMediaInfoType3Alt(CMMAPI* engine);
  bool valid() const { return true; }
  HRESULT GetAllGPRMs(GPRMARRAY* registers) override;  // 1
  HRESULT GetAllSPRMs(SPRMARRAY* registers) override;  // 2
  HRESULT GetAudioAttributes(ULONG stream, DVD_AudioAttributes* attributes) override;  // 3
  HRESULT GetAudioLanguage(ULONG stream, LCID* language) override;  // 4
  HRESULT GetButtonAtPosition(POINT point, ULONG* button) override;  // 5
  HRESULT GetButtonRect(ULONG button, RECT* rect) override;  // 6
  HRESULT GetCmdFromEvent(LONG_PTR parameter, IDvdCmd** cmd) override;  // 7
  HRESULT GetCurrentAngle(ULONG* available, ULONG* current) override;  // 8
  HRESULT GetCurrentAudio(ULONG* available, ULONG* current) override;  // 9
  HRESULT GetCurrentButton(ULONG* available, ULONG* current) override;  // 10
  HRESULT GetCurrentDomain(DVD_DOMAIN* domain) override;  // 11
  HRESULT GetCurrentLocation(DVD_PLAYBACK_LOCATION2* location) override;  // 12
  HRESULT GetCurrentSubpicture(ULONG* available, ULONG* current, BOOL* disabled) override;  // 13
  HRESULT GetCurrentVideoAttributes(DVD_VideoAttributes* attributes) override;  // 14
  HRESULT GetDecoderCaps(DVD_DECODER_CAPS* caps) override;  // 15
  HRESULT GetDefaultAudioLanguage(LCID* language, DVD_AUDIO_LANG_EXT* extension) override;  // 16
  HRESULT GetDefaultMenuLanguage(LCID* language) override;  // 17
  HRESULT GetDefaultSubpictureLanguage(LCID* language, DVD_SUBPICTURE_LANG_EXT* extension) override;  // 18
  HRESULT GetDiscID(const char16_t* path, ULONGLONG* id) override;  // 19
  HRESULT GetDVDDirectory(char16_t* buffer, ULONG size, ULONG* actual) override;  // 20
  HRESULT GetKaraokeAttributes(ULONG stream, DVD_KaraokeAttributes* attributes) override;  // 21
  HRESULT GetSubpictureAttributes(ULONG stream, DVD_SubpictureAttributes* attributes) override;  // 22
  HRESULT GetCurrentUOPS(ULONG* prohibited) override;  // 23
  HRESULT GetDVDVolumeInfo(ULONG* volumes, ULONG* volume, DVD_DISC_SIDE* side, ULONG* titles) override;  // 24
  HRESULT GetMenuLanguages(LCID* languages, ULONG max, ULONG* actual) override;  // 25
  HRESULT GetNumberOfChapters(ULONG title, ULONG* chapters) override;  // 26
  HRESULT GetPlayerParentalLevel(ULONG* level, BYTE country[2]) override;  // 27
  HRESULT GetSubpictureLanguage(ULONG stream, LCID* language) override;  // 28
  HRESULT GetTitleAttributes(ULONG title, DVD_MenuAttributes* menu, DVD_TitleAttributes* attributes) override;  // 29
  HRESULT GetTitleParentalLevels(ULONG title, ULONG* levels) override;  // 30
  HRESULT GetTotalTitleTime(DVD_HMSF_TIMECODE* time, ULONG* flags) override;  // 31
  HRESULT GetVMGAttributes(DVD_MenuAttributes* attributes) override;  // 32
  HRESULT IsAudioStreamEnabled(ULONG stream, BOOL* enabled) override;  // 33
  HRESULT IsSubpictureStreamEnabled(ULONG stream, BOOL* enabled) override;  // 34
  HRESULT GetDVDTextLanguageInfo(ULONG language, ULONG* strings, LCID* lcid, DVD_TextCharSet* charset) override;  // 40
  HRESULT GetDVDTextNumberOfLanguages(ULONG* count) override;  // 41
  HRESULT GetDVDTextStringAsNative(ULONG language, ULONG string, BYTE* buffer, ULONG max, ULONG* actual, DVD_TextStringType* type) override;  // 42
  HRESULT GetDVDTextStringAsUnicode(ULONG language, ULONG string, char16_t* buffer, ULONG max, ULONG* actual, DVD_TextStringType* type) override;  // 43
  HRESULT GetState(IDvdState** state) override;  // 44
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
