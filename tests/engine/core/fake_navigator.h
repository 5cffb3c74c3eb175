// A DVD navigator for playback-state tests: IDvdControl2 and IDvdInfo2 on
// one object, whose state objects answer IDvdState, IPersistMemory and
// IPersistStream.
//
// Contract of every navigator stand-in: IPersistMemory::Save writes the
// navigator's own bytes of the 144-byte record (0-35 and 48-143) and leaves
// bytes 36-47 alone; they are the engine's (disc identifier) and the
// client's (flag byte).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "media/device_interfaces.h"
#include "media/dvd_interfaces.h"
#include "media/storage.h"

namespace navtest {

class FakeDvdState final : public IDvdState, public IPersistMemory, public IPersistStream {
 public:
  FakeDvdState(std::string position, ULONG parental_level)
      : position(std::move(position)), parentalLevel(parental_level) {}
  HRESULT QueryInterface(REFIID iid, void** out) override;
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override;
  HRESULT GetDiscID(ULONGLONG* id) override;
  HRESULT GetParentalLevel(ULONG* level) override;
  HRESULT GetClassID(CLSID* clsid) override;
  HRESULT IsDirty() override { return S_FALSE; }
  HRESULT Load(const void* memory, ULONG size) override;
  HRESULT Save(void* memory, BOOL clear_dirty, ULONG size) override;
  HRESULT GetSizeMax(ULONG* size) override;
  HRESULT InitNew() override { return S_OK; }
  HRESULT Load(IStream* stream) override;
  HRESULT Save(IStream* stream, BOOL clear_dirty) override;
  HRESULT GetSizeMax(ULONGLONG* size) override;

  std::string position;  // what the state carries, at most 16 characters
  ULONG parentalLevel;

 private:
  std::atomic<ULONG> refs_{1};
};

class FakeNavigator final : public IDvdControl2, public IDvdInfo2 {
 public:
  HRESULT QueryInterface(REFIID iid, void** out) override;
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override;

  // What the test sets.
  uint64_t discId = 0;
  std::string position = "title1-ch1";  // the current playback position
  ULONG parentalLevel = 8;              // the player's
  ULONG stateParentalLevel = 8;         // that of the states it hands out
  std::vector<std::string> log;         // "SetState <position> <flags>", "SetOption <flag> <value>"

  // IDvdControl2: SetOption and SetState record; the rest E_NOTIMPL.
  HRESULT SetOption(DVD_OPTION_FLAG flag, BOOL value) override;
  HRESULT SetState(IDvdState* state, DWORD flags, IDvdCmd** cmd) override;
  // IDvdInfo2: GetDiscID, GetState and GetPlayerParentalLevel answer.
  HRESULT GetDiscID(LPCWSTR path, ULONGLONG* id) override;
  HRESULT GetState(IDvdState** state) override;
  HRESULT GetPlayerParentalLevel(ULONG* level, BYTE country[2]) override;

#define NAVTEST_NOTIMPL(signature) \
  HRESULT signature override { return E_NOTIMPL; }
  NAVTEST_NOTIMPL(PlayTitle(ULONG, DWORD, IDvdCmd**))
  NAVTEST_NOTIMPL(PlayChapterInTitle(ULONG, ULONG, DWORD, IDvdCmd**))
  NAVTEST_NOTIMPL(PlayAtTimeInTitle(ULONG, DVD_HMSF_TIMECODE*, DWORD, IDvdCmd**))
  NAVTEST_NOTIMPL(Stop())
  NAVTEST_NOTIMPL(ReturnFromSubmenu(DWORD, IDvdCmd**))
  NAVTEST_NOTIMPL(PlayAtTime(DVD_HMSF_TIMECODE*, DWORD, IDvdCmd**))
  NAVTEST_NOTIMPL(PlayChapter(ULONG, DWORD, IDvdCmd**))
  NAVTEST_NOTIMPL(PlayPrevChapter(DWORD, IDvdCmd**))
  NAVTEST_NOTIMPL(ReplayChapter(DWORD, IDvdCmd**))
  NAVTEST_NOTIMPL(PlayNextChapter(DWORD, IDvdCmd**))
  NAVTEST_NOTIMPL(PlayForwards(double, DWORD, IDvdCmd**))
  NAVTEST_NOTIMPL(PlayBackwards(double, DWORD, IDvdCmd**))
  NAVTEST_NOTIMPL(ShowMenu(DVD_MENU_ID, DWORD, IDvdCmd**))
  NAVTEST_NOTIMPL(Resume(DWORD, IDvdCmd**))
  NAVTEST_NOTIMPL(SelectRelativeButton(DVD_RELATIVE_BUTTON))
  NAVTEST_NOTIMPL(ActivateButton())
  NAVTEST_NOTIMPL(SelectButton(ULONG))
  NAVTEST_NOTIMPL(SelectAndActivateButton(ULONG))
  NAVTEST_NOTIMPL(StillOff())
  NAVTEST_NOTIMPL(Pause(BOOL))
  NAVTEST_NOTIMPL(SelectAudioStream(ULONG, DWORD, IDvdCmd**))
  NAVTEST_NOTIMPL(SelectSubpictureStream(ULONG, DWORD, IDvdCmd**))
  NAVTEST_NOTIMPL(SetSubpictureState(BOOL, DWORD, IDvdCmd**))
  NAVTEST_NOTIMPL(SelectAngle(ULONG, DWORD, IDvdCmd**))
  NAVTEST_NOTIMPL(SelectParentalLevel(ULONG))
  NAVTEST_NOTIMPL(SelectParentalCountry(BYTE*))
  NAVTEST_NOTIMPL(SelectKaraokeAudioPresentationMode(ULONG))
  NAVTEST_NOTIMPL(SelectVideoModePreference(ULONG))
  NAVTEST_NOTIMPL(SetDVDDirectory(LPCWSTR))
  NAVTEST_NOTIMPL(ActivateAtPosition(POINT))
  NAVTEST_NOTIMPL(SelectAtPosition(POINT))
  NAVTEST_NOTIMPL(PlayChaptersAutoStop(ULONG, ULONG, ULONG, DWORD, IDvdCmd**))
  NAVTEST_NOTIMPL(AcceptParentalLevelChange(BOOL))
  NAVTEST_NOTIMPL(PlayPeriodInTitleAutoStop(ULONG, DVD_HMSF_TIMECODE*, DVD_HMSF_TIMECODE*, DWORD, IDvdCmd**))
  NAVTEST_NOTIMPL(SetGPRM(ULONG, WORD, DWORD, IDvdCmd**))
  NAVTEST_NOTIMPL(SelectDefaultMenuLanguage(LCID))
  NAVTEST_NOTIMPL(SelectDefaultAudioLanguage(LCID, DVD_AUDIO_LANG_EXT))
  NAVTEST_NOTIMPL(SelectDefaultSubpictureLanguage(LCID, DVD_SUBPICTURE_LANG_EXT))
  NAVTEST_NOTIMPL(GetCurrentDomain(DVD_DOMAIN*))
  NAVTEST_NOTIMPL(GetCurrentLocation(DVD_PLAYBACK_LOCATION2*))
  NAVTEST_NOTIMPL(GetTotalTitleTime(DVD_HMSF_TIMECODE*, ULONG*))
  NAVTEST_NOTIMPL(GetCurrentButton(ULONG*, ULONG*))
  NAVTEST_NOTIMPL(GetCurrentAngle(ULONG*, ULONG*))
  NAVTEST_NOTIMPL(GetCurrentAudio(ULONG*, ULONG*))
  NAVTEST_NOTIMPL(GetCurrentSubpicture(ULONG*, ULONG*, BOOL*))
  NAVTEST_NOTIMPL(GetCurrentUOPS(ULONG*))
  NAVTEST_NOTIMPL(GetAllSPRMs(SPRMARRAY*))
  NAVTEST_NOTIMPL(GetAllGPRMs(GPRMARRAY*))
  NAVTEST_NOTIMPL(GetAudioLanguage(ULONG, LCID*))
  NAVTEST_NOTIMPL(GetSubpictureLanguage(ULONG, LCID*))
  NAVTEST_NOTIMPL(GetTitleAttributes(ULONG, DVD_MenuAttributes*, DVD_TitleAttributes*))
  NAVTEST_NOTIMPL(GetVMGAttributes(DVD_MenuAttributes*))
  NAVTEST_NOTIMPL(GetCurrentVideoAttributes(DVD_VideoAttributes*))
  NAVTEST_NOTIMPL(GetAudioAttributes(ULONG, DVD_AudioAttributes*))
  NAVTEST_NOTIMPL(GetKaraokeAttributes(ULONG, DVD_KaraokeAttributes*))
  NAVTEST_NOTIMPL(GetSubpictureAttributes(ULONG, DVD_SubpictureAttributes*))
  NAVTEST_NOTIMPL(GetDVDVolumeInfo(ULONG*, ULONG*, DVD_DISC_SIDE*, ULONG*))
  NAVTEST_NOTIMPL(GetDVDTextNumberOfLanguages(ULONG*))
  NAVTEST_NOTIMPL(GetDVDTextLanguageInfo(ULONG, ULONG*, LCID*, DVD_TextCharSet*))
  NAVTEST_NOTIMPL(GetDVDTextStringAsNative(ULONG, ULONG, BYTE*, ULONG, ULONG*, DVD_TextStringType*))
  NAVTEST_NOTIMPL(GetDVDTextStringAsUnicode(ULONG, ULONG, WCHAR*, ULONG, ULONG*, DVD_TextStringType*))
  NAVTEST_NOTIMPL(GetNumberOfChapters(ULONG, ULONG*))
  NAVTEST_NOTIMPL(GetTitleParentalLevels(ULONG, ULONG*))
  NAVTEST_NOTIMPL(GetDVDDirectory(LPWSTR, ULONG, ULONG*))
  NAVTEST_NOTIMPL(IsAudioStreamEnabled(ULONG, BOOL*))
  NAVTEST_NOTIMPL(GetMenuLanguages(LCID*, ULONG, ULONG*))
  NAVTEST_NOTIMPL(GetButtonAtPosition(POINT, ULONG*))
  NAVTEST_NOTIMPL(GetCmdFromEvent(LONG_PTR, IDvdCmd**))
  NAVTEST_NOTIMPL(GetDefaultMenuLanguage(LCID*))
  NAVTEST_NOTIMPL(GetDefaultAudioLanguage(LCID*, DVD_AUDIO_LANG_EXT*))
  NAVTEST_NOTIMPL(GetDefaultSubpictureLanguage(LCID*, DVD_SUBPICTURE_LANG_EXT*))
  NAVTEST_NOTIMPL(GetDecoderCaps(DVD_DECODER_CAPS*))
  NAVTEST_NOTIMPL(GetButtonRect(ULONG, RECT*))
  NAVTEST_NOTIMPL(IsSubpictureStreamEnabled(ULONG, BOOL*))
#undef NAVTEST_NOTIMPL

 private:
  std::atomic<ULONG> refs_{1};
};

}  // namespace navtest
