// Information slots 1 to 34 answered by the DVD navigator's IDvdInfo2
// method of the same name, arguments unchanged: the DVD pair and the
// high-definition pairs share them and differ in how they hold the
// navigator.
#pragma once

#include "core/media_adapters.h"

struct IDvdInfo2;

class CDvdInfoForwarding : public CNullMediaInfo {
 public:
  using CNullMediaInfo::CNullMediaInfo;

  HRESULT GetAllGPRMs(GPRMARRAY* registers) override;
  HRESULT GetAllSPRMs(SPRMARRAY* registers) override;
  HRESULT GetAudioAttributes(ULONG stream, DVD_AudioAttributes* attributes) override;
  HRESULT GetAudioLanguage(ULONG stream, LCID* language) override;
  HRESULT GetButtonAtPosition(POINT point, ULONG* button) override;
  HRESULT GetButtonRect(ULONG button, RECT* rect) override;
  HRESULT GetCmdFromEvent(LONG_PTR parameter, IDvdCmd** cmd) override;
  HRESULT GetCurrentAngle(ULONG* available, ULONG* current) override;
  HRESULT GetCurrentAudio(ULONG* available, ULONG* current) override;
  HRESULT GetCurrentButton(ULONG* available, ULONG* current) override;
  HRESULT GetCurrentDomain(DVD_DOMAIN* domain) override;
  HRESULT GetCurrentLocation(DVD_PLAYBACK_LOCATION2* location) override;
  HRESULT GetCurrentSubpicture(ULONG* available, ULONG* current, BOOL* disabled) override;
  HRESULT GetCurrentVideoAttributes(DVD_VideoAttributes* attributes) override;
  HRESULT GetDecoderCaps(DVD_DECODER_CAPS* caps) override;
  HRESULT GetDefaultAudioLanguage(LCID* language, DVD_AUDIO_LANG_EXT* extension) override;
  HRESULT GetDefaultMenuLanguage(LCID* language) override;
  HRESULT GetDefaultSubpictureLanguage(LCID* language, DVD_SUBPICTURE_LANG_EXT* extension) override;
  HRESULT GetDiscID(const char16_t* path, ULONGLONG* id) override;
  HRESULT GetDVDDirectory(char16_t* buffer, ULONG size, ULONG* actual) override;
  HRESULT GetKaraokeAttributes(ULONG stream, DVD_KaraokeAttributes* attributes) override;
  HRESULT GetSubpictureAttributes(ULONG stream, DVD_SubpictureAttributes* attributes) override;
  HRESULT GetCurrentUOPS(ULONG* prohibited) override;
  HRESULT GetDVDVolumeInfo(ULONG* volumes, ULONG* volume, DVD_DISC_SIDE* side, ULONG* titles) override;
  HRESULT GetMenuLanguages(LCID* languages, ULONG max, ULONG* actual) override;
  HRESULT GetNumberOfChapters(ULONG title, ULONG* chapters) override;
  HRESULT GetPlayerParentalLevel(ULONG* level, BYTE country[2]) override;
  HRESULT GetSubpictureLanguage(ULONG stream, LCID* language) override;
  HRESULT GetTitleAttributes(ULONG title, DVD_MenuAttributes* menu, DVD_TitleAttributes* attributes) override;
  HRESULT GetTitleParentalLevels(ULONG title, ULONG* levels) override;
  HRESULT GetTotalTitleTime(DVD_HMSF_TIMECODE* time, ULONG* flags) override;
  HRESULT GetVMGAttributes(DVD_MenuAttributes* attributes) override;
  HRESULT IsAudioStreamEnabled(ULONG stream, BOOL* enabled) override;
  HRESULT IsSubpictureStreamEnabled(ULONG stream, BOOL* enabled) override;

 protected:
  // The navigator for one call (no reference added), or null with the
  // failure in *hr.
  virtual IDvdInfo2* InfoNavigator(HRESULT* hr) = 0;
};
