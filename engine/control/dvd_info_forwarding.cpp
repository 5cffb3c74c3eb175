#include "control/dvd_info_forwarding.h"

#include "core/engine_helpers.h"
#include "media/dvd_interfaces.h"

#define LUMI_FORWARD_INFO(call)                    \
  HRESULT hr = S_OK;                               \
  IDvdInfo2* navigator = InfoNavigator(&hr);       \
  if (!navigator) return PassHResult(hr);          \
  return navigator->call

HRESULT CDvdInfoForwarding::GetAllGPRMs(GPRMARRAY* registers) { LUMI_FORWARD_INFO(GetAllGPRMs(registers)); }
HRESULT CDvdInfoForwarding::GetAllSPRMs(SPRMARRAY* registers) { LUMI_FORWARD_INFO(GetAllSPRMs(registers)); }
HRESULT CDvdInfoForwarding::GetAudioAttributes(ULONG stream, DVD_AudioAttributes* attributes) { LUMI_FORWARD_INFO(GetAudioAttributes(stream, attributes)); }
HRESULT CDvdInfoForwarding::GetAudioLanguage(ULONG stream, LCID* language) { LUMI_FORWARD_INFO(GetAudioLanguage(stream, language)); }
HRESULT CDvdInfoForwarding::GetButtonAtPosition(POINT point, ULONG* button) { LUMI_FORWARD_INFO(GetButtonAtPosition(point, button)); }
HRESULT CDvdInfoForwarding::GetButtonRect(ULONG button, RECT* rect) { LUMI_FORWARD_INFO(GetButtonRect(button, rect)); }
HRESULT CDvdInfoForwarding::GetCmdFromEvent(LONG_PTR parameter, IDvdCmd** cmd) { LUMI_FORWARD_INFO(GetCmdFromEvent(parameter, cmd)); }
HRESULT CDvdInfoForwarding::GetCurrentAngle(ULONG* available, ULONG* current) { LUMI_FORWARD_INFO(GetCurrentAngle(available, current)); }
HRESULT CDvdInfoForwarding::GetCurrentAudio(ULONG* available, ULONG* current) { LUMI_FORWARD_INFO(GetCurrentAudio(available, current)); }
HRESULT CDvdInfoForwarding::GetCurrentButton(ULONG* available, ULONG* current) { LUMI_FORWARD_INFO(GetCurrentButton(available, current)); }
HRESULT CDvdInfoForwarding::GetCurrentDomain(DVD_DOMAIN* domain) { LUMI_FORWARD_INFO(GetCurrentDomain(domain)); }
HRESULT CDvdInfoForwarding::GetCurrentLocation(DVD_PLAYBACK_LOCATION2* location) { LUMI_FORWARD_INFO(GetCurrentLocation(location)); }
HRESULT CDvdInfoForwarding::GetCurrentSubpicture(ULONG* available, ULONG* current, BOOL* disabled) { LUMI_FORWARD_INFO(GetCurrentSubpicture(available, current, disabled)); }
HRESULT CDvdInfoForwarding::GetCurrentVideoAttributes(DVD_VideoAttributes* attributes) { LUMI_FORWARD_INFO(GetCurrentVideoAttributes(attributes)); }
HRESULT CDvdInfoForwarding::GetDecoderCaps(DVD_DECODER_CAPS* caps) { LUMI_FORWARD_INFO(GetDecoderCaps(caps)); }
HRESULT CDvdInfoForwarding::GetDefaultAudioLanguage(LCID* language, DVD_AUDIO_LANG_EXT* extension) { LUMI_FORWARD_INFO(GetDefaultAudioLanguage(language, extension)); }
HRESULT CDvdInfoForwarding::GetDefaultMenuLanguage(LCID* language) { LUMI_FORWARD_INFO(GetDefaultMenuLanguage(language)); }
HRESULT CDvdInfoForwarding::GetDefaultSubpictureLanguage(LCID* language, DVD_SUBPICTURE_LANG_EXT* extension) { LUMI_FORWARD_INFO(GetDefaultSubpictureLanguage(language, extension)); }
HRESULT CDvdInfoForwarding::GetDiscID(const char16_t* path, ULONGLONG* id) { LUMI_FORWARD_INFO(GetDiscID(path, id)); }
HRESULT CDvdInfoForwarding::GetDVDDirectory(char16_t* buffer, ULONG size, ULONG* actual) { LUMI_FORWARD_INFO(GetDVDDirectory(buffer, size, actual)); }
HRESULT CDvdInfoForwarding::GetKaraokeAttributes(ULONG stream, DVD_KaraokeAttributes* attributes) { LUMI_FORWARD_INFO(GetKaraokeAttributes(stream, attributes)); }
HRESULT CDvdInfoForwarding::GetSubpictureAttributes(ULONG stream, DVD_SubpictureAttributes* attributes) { LUMI_FORWARD_INFO(GetSubpictureAttributes(stream, attributes)); }
HRESULT CDvdInfoForwarding::GetCurrentUOPS(ULONG* prohibited) { LUMI_FORWARD_INFO(GetCurrentUOPS(prohibited)); }
HRESULT CDvdInfoForwarding::GetDVDVolumeInfo(ULONG* volumes, ULONG* volume, DVD_DISC_SIDE* side, ULONG* titles) { LUMI_FORWARD_INFO(GetDVDVolumeInfo(volumes, volume, side, titles)); }
HRESULT CDvdInfoForwarding::GetMenuLanguages(LCID* languages, ULONG max, ULONG* actual) { LUMI_FORWARD_INFO(GetMenuLanguages(languages, max, actual)); }
HRESULT CDvdInfoForwarding::GetNumberOfChapters(ULONG title, ULONG* chapters) { LUMI_FORWARD_INFO(GetNumberOfChapters(title, chapters)); }
HRESULT CDvdInfoForwarding::GetPlayerParentalLevel(ULONG* level, BYTE country[2]) { LUMI_FORWARD_INFO(GetPlayerParentalLevel(level, country)); }
HRESULT CDvdInfoForwarding::GetSubpictureLanguage(ULONG stream, LCID* language) { LUMI_FORWARD_INFO(GetSubpictureLanguage(stream, language)); }
HRESULT CDvdInfoForwarding::GetTitleAttributes(ULONG title, DVD_MenuAttributes* menu, DVD_TitleAttributes* attributes) { LUMI_FORWARD_INFO(GetTitleAttributes(title, menu, attributes)); }
HRESULT CDvdInfoForwarding::GetTitleParentalLevels(ULONG title, ULONG* levels) { LUMI_FORWARD_INFO(GetTitleParentalLevels(title, levels)); }
HRESULT CDvdInfoForwarding::GetTotalTitleTime(DVD_HMSF_TIMECODE* time, ULONG* flags) { LUMI_FORWARD_INFO(GetTotalTitleTime(time, flags)); }
HRESULT CDvdInfoForwarding::GetVMGAttributes(DVD_MenuAttributes* attributes) { LUMI_FORWARD_INFO(GetVMGAttributes(attributes)); }
HRESULT CDvdInfoForwarding::IsAudioStreamEnabled(ULONG stream, BOOL* enabled) { LUMI_FORWARD_INFO(IsAudioStreamEnabled(stream, enabled)); }
HRESULT CDvdInfoForwarding::IsSubpictureStreamEnabled(ULONG stream, BOOL* enabled) { LUMI_FORWARD_INFO(IsSubpictureStreamEnabled(stream, enabled)); }
