// Default adapter pair: nothing is supported until a media type says so.
#include "core/media_adapters.h"

#include "types/hresult.h"

HRESULT CNullMediaControl::ActivateAtPosition(POINT) { return E_NOTIMPL; }
HRESULT CNullMediaControl::Pause(BOOL) { return E_NOTIMPL; }
HRESULT CNullMediaControl::PlayAtTime(DVD_HMSF_TIMECODE*, DWORD, IDvdCmd**) { return E_NOTIMPL; }
HRESULT CNullMediaControl::PlayBackwards(double, DWORD, IDvdCmd**) { return E_NOTIMPL; }
HRESULT CNullMediaControl::PlayChapter(ULONG, DWORD, IDvdCmd**) { return E_NOTIMPL; }
HRESULT CNullMediaControl::PlayForwards(double, DWORD, IDvdCmd**) { return E_NOTIMPL; }
HRESULT CNullMediaControl::PlayNextChapter(DWORD, IDvdCmd**) { return E_NOTIMPL; }
HRESULT CNullMediaControl::PlayPrevChapter(DWORD, IDvdCmd**) { return E_NOTIMPL; }
HRESULT CNullMediaControl::PlayTitle(ULONG, DWORD, IDvdCmd**) { return E_NOTIMPL; }
HRESULT CNullMediaControl::ReplayChapter(DWORD, IDvdCmd**) { return E_NOTIMPL; }
HRESULT CNullMediaControl::SelectAtPosition(POINT) { return E_NOTIMPL; }
HRESULT CNullMediaControl::SelectAudioStream(ULONG, DWORD, IDvdCmd**) { return E_NOTIMPL; }
HRESULT CNullMediaControl::SelectKaraokeAudioPresentationMode(ULONG) { return E_NOTIMPL; }
HRESULT CNullMediaControl::SelectSubpictureStream(ULONG, DWORD, IDvdCmd**) { return E_NOTIMPL; }
HRESULT CNullMediaControl::SetSubpictureState(BOOL, DWORD, IDvdCmd**) { return E_NOTIMPL; }
HRESULT CNullMediaControl::SeekToPosition(ULONG, DWORD, IDvdCmd**) { return E_NOTIMPL; }
HRESULT CNullMediaControl::SeekToTime(double, DWORD, IDvdCmd**) { return E_NOTIMPL; }
HRESULT CNullMediaControl::AcceptParentalLevelChange(BOOL) { return E_NOTIMPL; }
HRESULT CNullMediaControl::ActivateButton() { return E_NOTIMPL; }
HRESULT CNullMediaControl::PlayAtTimeInTitle(ULONG, DVD_HMSF_TIMECODE*, DWORD, IDvdCmd**) { return E_NOTIMPL; }
HRESULT CNullMediaControl::PlayChapterInTitle(ULONG, ULONG, DWORD, IDvdCmd**) { return E_NOTIMPL; }
HRESULT CNullMediaControl::Resume(DWORD, IDvdCmd**) { return E_NOTIMPL; }
HRESULT CNullMediaControl::ReturnFromSubmenu(DWORD, IDvdCmd**) { return E_NOTIMPL; }
HRESULT CNullMediaControl::SelectAndActivateButton(ULONG) { return E_NOTIMPL; }
HRESULT CNullMediaControl::SelectAngle(ULONG, DWORD, IDvdCmd**) { return E_NOTIMPL; }
HRESULT CNullMediaControl::SelectButton(ULONG) { return E_NOTIMPL; }
HRESULT CNullMediaControl::SelectDefaultAudioLanguage(LCID, DVD_AUDIO_LANG_EXT) { return E_NOTIMPL; }
HRESULT CNullMediaControl::SelectDefaultMenuLanguage(LCID) { return E_NOTIMPL; }
HRESULT CNullMediaControl::SelectDefaultSubpictureLanguage(LCID, DVD_SUBPICTURE_LANG_EXT) { return E_NOTIMPL; }
HRESULT CNullMediaControl::SelectParentalCountry(BYTE*) { return E_NOTIMPL; }
HRESULT CNullMediaControl::SelectParentalLevel(ULONG) { return E_NOTIMPL; }
HRESULT CNullMediaControl::SelectRelativeButton(DVD_RELATIVE_BUTTON) { return E_NOTIMPL; }
HRESULT CNullMediaControl::SelectVideoModePreference(ULONG) { return E_NOTIMPL; }
HRESULT CNullMediaControl::ShowMenu(DVD_MENU_ID, DWORD, IDvdCmd**) { return E_NOTIMPL; }
HRESULT CNullMediaControl::StillOff() { return E_NOTIMPL; }
HRESULT CNullMediaControl::PlayChaptersAutoStop(ULONG, ULONG, ULONG, DWORD, IDvdCmd**) { return E_NOTIMPL; }
HRESULT CNullMediaControl::PlayPeriodInTitleAutoStop(ULONG, DVD_HMSF_TIMECODE*, DVD_HMSF_TIMECODE*, DWORD, IDvdCmd**) { return E_NOTIMPL; }
HRESULT CNullMediaControl::SetDVDDirectory(const char16_t*) { return E_NOTIMPL; }
HRESULT CNullMediaControl::SetGPRM(ULONG, WORD, DWORD, IDvdCmd**) { return E_NOTIMPL; }
HRESULT CNullMediaControl::SetOption(DVD_OPTION_FLAG, BOOL) { return E_NOTIMPL; }
HRESULT CNullMediaControl::SetState(IDvdState*, DWORD, IDvdCmd**) { return E_NOTIMPL; }
HRESULT CNullMediaControl::Stop() { return E_NOTIMPL; }
HRESULT CNullMediaControl::PlayAtTimeEx(DVD_HMSF_TIMECODE*, DWORD, IDvdCmd**) { return E_NOTIMPL; }
HRESULT CNullMediaControl::SeekToPosition64(uint64_t, DWORD, IDvdCmd**) { return E_NOTIMPL; }
HRESULT CNullMediaControl::FrameStepForward() { return E_NOTIMPL; }
HRESULT CNullMediaControl::FrameStepBackward() { return E_NOTIMPL; }
HRESULT CNullMediaControl::SetNavigatorMode(ULONG) { return E_NOTIMPL; }

HRESULT CNullMediaInfo::GetAllGPRMs(GPRMARRAY*) { return E_NOTIMPL; }
HRESULT CNullMediaInfo::GetAllSPRMs(SPRMARRAY*) { return E_NOTIMPL; }
HRESULT CNullMediaInfo::GetAudioAttributes(ULONG, DVD_AudioAttributes*) { return E_NOTIMPL; }
HRESULT CNullMediaInfo::GetAudioLanguage(ULONG, LCID*) { return E_NOTIMPL; }
HRESULT CNullMediaInfo::GetButtonAtPosition(POINT, ULONG*) { return E_NOTIMPL; }
HRESULT CNullMediaInfo::GetButtonRect(ULONG, RECT*) { return E_NOTIMPL; }
HRESULT CNullMediaInfo::GetCmdFromEvent(LONG_PTR, IDvdCmd**) { return E_NOTIMPL; }
HRESULT CNullMediaInfo::GetCurrentAngle(ULONG*, ULONG*) { return E_NOTIMPL; }
HRESULT CNullMediaInfo::GetCurrentAudio(ULONG*, ULONG*) { return E_NOTIMPL; }
HRESULT CNullMediaInfo::GetCurrentButton(ULONG*, ULONG*) { return E_NOTIMPL; }
HRESULT CNullMediaInfo::GetCurrentDomain(DVD_DOMAIN*) { return E_NOTIMPL; }
HRESULT CNullMediaInfo::GetCurrentLocation(DVD_PLAYBACK_LOCATION2*) { return E_NOTIMPL; }
HRESULT CNullMediaInfo::GetCurrentSubpicture(ULONG*, ULONG*, BOOL*) { return E_NOTIMPL; }
HRESULT CNullMediaInfo::GetCurrentVideoAttributes(DVD_VideoAttributes*) { return E_NOTIMPL; }
HRESULT CNullMediaInfo::GetDecoderCaps(DVD_DECODER_CAPS*) { return E_NOTIMPL; }
HRESULT CNullMediaInfo::GetDefaultAudioLanguage(LCID*, DVD_AUDIO_LANG_EXT*) { return E_NOTIMPL; }
HRESULT CNullMediaInfo::GetDefaultMenuLanguage(LCID*) { return E_NOTIMPL; }
HRESULT CNullMediaInfo::GetDefaultSubpictureLanguage(LCID*, DVD_SUBPICTURE_LANG_EXT*) { return E_NOTIMPL; }
HRESULT CNullMediaInfo::GetDiscID(const char16_t*, ULONGLONG*) { return E_NOTIMPL; }
HRESULT CNullMediaInfo::GetDVDDirectory(char16_t*, ULONG, ULONG*) { return E_NOTIMPL; }
HRESULT CNullMediaInfo::GetKaraokeAttributes(ULONG, DVD_KaraokeAttributes*) { return E_NOTIMPL; }
HRESULT CNullMediaInfo::GetSubpictureAttributes(ULONG, DVD_SubpictureAttributes*) { return E_NOTIMPL; }
HRESULT CNullMediaInfo::GetCurrentUOPS(ULONG*) { return E_NOTIMPL; }
HRESULT CNullMediaInfo::GetDVDVolumeInfo(ULONG*, ULONG*, DVD_DISC_SIDE*, ULONG*) { return E_NOTIMPL; }
HRESULT CNullMediaInfo::GetMenuLanguages(LCID*, ULONG, ULONG*) { return E_NOTIMPL; }
HRESULT CNullMediaInfo::GetNumberOfChapters(ULONG, ULONG*) { return E_NOTIMPL; }
HRESULT CNullMediaInfo::GetPlayerParentalLevel(ULONG*, BYTE*) { return E_NOTIMPL; }
HRESULT CNullMediaInfo::GetSubpictureLanguage(ULONG, LCID*) { return E_NOTIMPL; }
HRESULT CNullMediaInfo::GetTitleAttributes(ULONG, DVD_MenuAttributes*, DVD_TitleAttributes*) { return E_NOTIMPL; }
HRESULT CNullMediaInfo::GetTitleParentalLevels(ULONG, ULONG*) { return E_NOTIMPL; }
HRESULT CNullMediaInfo::GetTotalTitleTime(DVD_HMSF_TIMECODE*, ULONG*) { return E_NOTIMPL; }
HRESULT CNullMediaInfo::GetVMGAttributes(DVD_MenuAttributes*) { return E_NOTIMPL; }
HRESULT CNullMediaInfo::IsAudioStreamEnabled(ULONG, BOOL*) { return E_NOTIMPL; }
HRESULT CNullMediaInfo::IsSubpictureStreamEnabled(ULONG, BOOL*) { return E_NOTIMPL; }
HRESULT CNullMediaInfo::GetCurrentPosition(LONGLONG*, const GUID*) { return E_NOTIMPL; }
HRESULT CNullMediaInfo::GetDuration(LONGLONG*, const GUID*) { return E_NOTIMPL; }
HRESULT CNullMediaInfo::GetNavigatorValue(ULONG*) { return E_NOTIMPL; }
HRESULT CNullMediaInfo::GetCurrentAudioEx(ULONG*) { return E_NOTIMPL; }
HRESULT CNullMediaInfo::GetCurrentSubpictureEx(ULONG*) { return E_NOTIMPL; }
HRESULT CNullMediaInfo::GetDVDTextLanguageInfo(ULONG, ULONG*, LCID*, DVD_TextCharSet*) { return E_NOTIMPL; }
HRESULT CNullMediaInfo::GetDVDTextNumberOfLanguages(ULONG*) { return E_NOTIMPL; }
HRESULT CNullMediaInfo::GetDVDTextStringAsNative(ULONG, ULONG, BYTE*, ULONG, ULONG*, DVD_TextStringType*) { return E_NOTIMPL; }
HRESULT CNullMediaInfo::GetDVDTextStringAsUnicode(ULONG, ULONG, char16_t*, ULONG, ULONG*, DVD_TextStringType*) { return E_NOTIMPL; }
HRESULT CNullMediaInfo::GetState(IDvdState**) { return E_NOTIMPL; }
HRESULT CNullMediaInfo::GetRate(double*) { return E_NOTIMPL; }
HRESULT CNullMediaInfo::GetNavigatorMode(ULONG*) { return E_NOTIMPL; }
HRESULT CNullMediaInfo::GetScanSpeedLimits(ULONG*, ULONG*) { return E_NOTIMPL; }
HRESULT CNullMediaInfo::Reserved48(void*) { return E_NOTIMPL; }

