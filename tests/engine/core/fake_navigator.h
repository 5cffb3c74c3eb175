// A DVD navigator for engine tests: IDvdControl2 and IDvdInfo2 on one
// object, whose state objects answer IDvdState, IPersistMemory and
// IPersistStream; the first versions IDvdControl and IDvdInfo too, each call
// written to the log. NavigatorFilter puts it in a graph.
//
// Contract of every navigator stand-in: IPersistMemory::Save writes the
// navigator's own bytes of the 144-byte record (0-35 and 48-143) and leaves
// bytes 36-47 alone; they are the engine's (disc identifier) and the
// client's (flag byte).
//
// The maker's navigators also answer reserved requests that stand-ins keep:
// - GetDVDTextStringAsNative with language index 12345, string 0 and
//   buffer size 0: the buffer is a double that receives the current rate;
//   while paused the size word tells it (rate = 10000 / size; 0 keeps the
//   written rate).
// - GetCurrentUOPS with an in-value: 0x80000001 (navigator value) and
//   0x80000002 (navigator mode) are kept and the answer is the call's
//   result; 0x80000003 to 0x80000005 and 0 set navigator modes 0, 1, 2 and
//   4 and are kept when accepted. A standard navigator overwrites the value
//   with its operation mask.
// - GetCurrentAudio with an available count preset to 9 and
//   GetCurrentSubpicture with 33: the catalogue navigator keeps the count
//   and writes its current stream.
// - Player request 23 carries TRUE before mode 4 and FALSE before modes 0
//   to 2.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "media/described_filter.h"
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

class FakeNavigator;

// The first-version faces: every call is logged as "IDvdControl.<method>
// <arguments>" or "IDvdInfo.<method> <arguments>" (integers in decimal,
// pointers as "ptr" or "null"). Control calls answer the navigator's
// firstControlResult; of the queries only GetCurrentAudioAttributes
// answers, the rest E_NOTIMPL.
class FirstDvdControl final : public IDvdControl {
 public:
  explicit FirstDvdControl(FakeNavigator* navigator) : nav_(navigator) {}
  HRESULT QueryInterface(REFIID iid, void** out) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT TitlePlay(ULONG title) override { return Log("TitlePlay", title); }
  HRESULT ChapterPlay(ULONG title, ULONG chapter) override { return Log("ChapterPlay", title, chapter); }
  HRESULT TimePlay(ULONG title, ULONG time) override { return Log("TimePlay", title, time); }
  HRESULT StopForResume() override { return Log("StopForResume"); }
  HRESULT GoUp() override { return Log("GoUp"); }
  HRESULT TimeSearch(ULONG time) override { return Log("TimeSearch", time); }
  HRESULT ChapterSearch(ULONG chapter) override { return Log("ChapterSearch", chapter); }
  HRESULT PrevPGSearch() override { return Log("PrevPGSearch"); }
  HRESULT TopPGSearch() override { return Log("TopPGSearch"); }
  HRESULT NextPGSearch() override { return Log("NextPGSearch"); }
  HRESULT ForwardScan(double speed) override { return Log("ForwardScan", speed); }
  HRESULT BackwardScan(double speed) override { return Log("BackwardScan", speed); }
  HRESULT MenuCall(DVD_MENU_ID menu) override { return Log("MenuCall", menu); }
  HRESULT Resume() override { return Log("Resume"); }
  HRESULT UpperButtonSelect() override { return Log("UpperButtonSelect"); }
  HRESULT LowerButtonSelect() override { return Log("LowerButtonSelect"); }
  HRESULT LeftButtonSelect() override { return Log("LeftButtonSelect"); }
  HRESULT RightButtonSelect() override { return Log("RightButtonSelect"); }
  HRESULT ButtonActivate() override { return Log("ButtonActivate"); }
  HRESULT ButtonSelectAndActivate(ULONG button) override { return Log("ButtonSelectAndActivate", button); }
  HRESULT StillOff() override { return Log("StillOff"); }
  HRESULT PauseOn() override { return Log("PauseOn"); }
  HRESULT PauseOff() override { return Log("PauseOff"); }
  HRESULT MenuLanguageSelect(LCID language) override { return Log("MenuLanguageSelect", language); }
  HRESULT AudioStreamChange(ULONG stream) override { return Log("AudioStreamChange", stream); }
  HRESULT SubpictureStreamChange(ULONG stream, BOOL display) override {
    return Log("SubpictureStreamChange", stream, display);
  }
  HRESULT AngleChange(ULONG angle) override { return Log("AngleChange", angle); }
  HRESULT ParentalLevelSelect(ULONG level) override { return Log("ParentalLevelSelect", level); }
  HRESULT ParentalCountrySelect(WORD country) override { return Log("ParentalCountrySelect", country); }
  HRESULT KaraokeAudioPresentationModeChange(ULONG mode) override {
    return Log("KaraokeAudioPresentationModeChange", mode);
  }
  HRESULT VideoModePreferrence(ULONG mode) override { return Log("VideoModePreferrence", mode); }
  HRESULT SetRoot(LPCWSTR path) override { return Log("SetRoot", path); }
  HRESULT MouseActivate(POINT point) override { return Log("MouseActivate", point.x, point.y); }
  HRESULT MouseSelect(POINT point) override { return Log("MouseSelect", point.x, point.y); }
  HRESULT ChapterPlayAutoStop(ULONG title, ULONG chapter, ULONG count) override {
    return Log("ChapterPlayAutoStop", title, chapter, count);
  }

 private:
  template <typename... A>
  HRESULT Log(const char* method, A... args);
  FakeNavigator* nav_;
};

class FirstDvdInfo final : public IDvdInfo {
 public:
  explicit FirstDvdInfo(FakeNavigator* navigator) : nav_(navigator) {}
  HRESULT QueryInterface(REFIID iid, void** out) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT GetCurrentDomain(DVD_DOMAIN* domain) override { return Log("GetCurrentDomain", domain); }
  HRESULT GetCurrentLocation(DVD_PLAYBACK_LOCATION* location) override { return Log("GetCurrentLocation", location); }
  HRESULT GetTotalTitleTime(ULONG* time) override { return Log("GetTotalTitleTime", time); }
  HRESULT GetCurrentButton(ULONG* available, ULONG* current) override {
    return Log("GetCurrentButton", available, current);
  }
  HRESULT GetCurrentAngle(ULONG* available, ULONG* current) override {
    return Log("GetCurrentAngle", available, current);
  }
  HRESULT GetCurrentAudio(ULONG* available, ULONG* current) override {
    return Log("GetCurrentAudio", available, current);
  }
  HRESULT GetCurrentSubpicture(ULONG* available, ULONG* current, BOOL* disabled) override {
    return Log("GetCurrentSubpicture", available, current, disabled);
  }
  HRESULT GetCurrentUOPS(ULONG* uops) override { return Log("GetCurrentUOPS", uops); }
  HRESULT GetAllSPRMs(SPRMARRAY* registers) override { return Log("GetAllSPRMs", registers); }
  HRESULT GetAllGPRMs(GPRMARRAY* registers) override { return Log("GetAllGPRMs", registers); }
  HRESULT GetAudioLanguage(ULONG stream, LCID* language) override { return Log("GetAudioLanguage", stream, language); }
  HRESULT GetSubpictureLanguage(ULONG stream, LCID* language) override {
    return Log("GetSubpictureLanguage", stream, language);
  }
  HRESULT GetTitleAttributes(ULONG title, DVD_ATR* attributes) override {
    return Log("GetTitleAttributes", title, attributes);
  }
  HRESULT GetVMGAttributes(DVD_ATR* attributes) override { return Log("GetVMGAttributes", attributes); }
  HRESULT GetCurrentVideoAttributes(DVD_VideoATR* attributes) override {
    return Log("GetCurrentVideoAttributes", attributes);
  }
  HRESULT GetCurrentAudioAttributes(DVD_AudioATR* attributes) override;
  HRESULT GetCurrentSubpictureAttributes(DVD_SubpictureATR* attributes) override {
    return Log("GetCurrentSubpictureAttributes", attributes);
  }
  HRESULT GetCurrentVolumeInfo(ULONG* volumes, ULONG* current, DVD_DISC_SIDE* side, ULONG* titles) override {
    return Log("GetCurrentVolumeInfo", volumes, current, side, titles);
  }
  HRESULT GetDVDTextInfo(BYTE* text, ULONG size, ULONG* actual) override {
    return Log("GetDVDTextInfo", text, size, actual);
  }
  HRESULT GetPlayerParentalLevel(ULONG* level, ULONG* country) override {
    return Log("GetPlayerParentalLevel", level, country);
  }
  HRESULT GetNumberOfChapters(ULONG title, ULONG* count) override { return Log("GetNumberOfChapters", title, count); }
  HRESULT GetTitleParentalLevels(ULONG title, ULONG* levels) override {
    return Log("GetTitleParentalLevels", title, levels);
  }
  HRESULT GetRoot(LPSTR buffer, ULONG size, ULONG* actual) override { return Log("GetRoot", buffer, size, actual); }

 private:
  template <typename... A>
  HRESULT Log(const char* method, A... args);
  FakeNavigator* nav_;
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
  std::vector<std::string> log;         // "SetState <position> <flags>", "SetOption <flag> <value>",
                                        // "IDvdControl.<method> <arguments>", "IDvdInfo.<method> ..."
  // The first versions: answered only while set.
  bool firstVersion = true;
  HRESULT firstControlResult = S_OK;
  BYTE audioAttributes[8] = {};           // what IDvdInfo::GetCurrentAudioAttributes hands out
  HRESULT audioAttributesResult = S_OK;   // and answers (a failure writes nothing)

  // IDvdControl2: SetOption, SetState, SelectSubpictureStream,
  // SetSubpictureState, SelectAudioStream and SelectAngle record
  // ("SelectSubpictureStream <stream> <flags>", "SetSubpictureState <on>
  // <flags>", "SelectAudioStream <stream> <flags>", "SelectAngle <angle>
  // <flags>"); the rest E_NOTIMPL.
  HRESULT SetOption(DVD_OPTION_FLAG flag, BOOL value) override;
  HRESULT SetState(IDvdState* state, DWORD flags, IDvdCmd** cmd) override;
  HRESULT SelectSubpictureStream(ULONG stream, DWORD flags, IDvdCmd** cmd) override;
  HRESULT SetSubpictureState(BOOL on, DWORD flags, IDvdCmd** cmd) override;
  HRESULT SelectAudioStream(ULONG stream, DWORD flags, IDvdCmd** cmd) override;
  HRESULT SelectAngle(ULONG angle, DWORD flags, IDvdCmd** cmd) override;
  // IDvdInfo2: GetDiscID, GetState and GetPlayerParentalLevel answer;
  // GetSubpictureAttributes records "GetSubpictureAttributes <stream>" and
  // hands out subpictureAttributes.
  DVD_SubpictureAttributes subpictureAttributes{};
  // The language queries: stream i speaks audioLanguages[i]
  // (subpictureLanguages[i]); a stream past the list, or one whose language
  // is 0, answers E_FAIL. The disc's default languages answer with their
  // extensions.
  std::vector<LCID> audioLanguages;
  std::vector<LCID> subpictureLanguages;
  LCID defaultAudioLanguage = 0;
  DVD_AUDIO_LANG_EXT defaultAudioExtension = DVD_AUD_EXT_NotSpecified;
  LCID defaultSubpictureLanguage = 0;
  DVD_SUBPICTURE_LANG_EXT defaultSubpictureExtension = DVD_SP_EXT_NotSpecified;
  HRESULT GetAudioLanguage(ULONG stream, LCID* language) override;
  HRESULT GetSubpictureLanguage(ULONG stream, LCID* language) override;
  HRESULT GetDefaultAudioLanguage(LCID* language, DVD_AUDIO_LANG_EXT* extension) override;
  HRESULT GetDefaultSubpictureLanguage(LCID* language, DVD_SUBPICTURE_LANG_EXT* extension) override;
  HRESULT GetDiscID(LPCWSTR path, ULONGLONG* id) override;
  HRESULT GetSubpictureAttributes(ULONG stream, DVD_SubpictureAttributes* attributes) override;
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
  NAVTEST_NOTIMPL(GetTitleAttributes(ULONG, DVD_MenuAttributes*, DVD_TitleAttributes*))
  NAVTEST_NOTIMPL(GetVMGAttributes(DVD_MenuAttributes*))
  NAVTEST_NOTIMPL(GetCurrentVideoAttributes(DVD_VideoAttributes*))
  NAVTEST_NOTIMPL(GetAudioAttributes(ULONG, DVD_AudioAttributes*))
  NAVTEST_NOTIMPL(GetKaraokeAttributes(ULONG, DVD_KaraokeAttributes*))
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
  NAVTEST_NOTIMPL(GetDecoderCaps(DVD_DECODER_CAPS*))
  NAVTEST_NOTIMPL(GetButtonRect(ULONG, RECT*))
  NAVTEST_NOTIMPL(IsSubpictureStreamEnabled(ULONG, BOOL*))
#undef NAVTEST_NOTIMPL

 private:
  std::atomic<ULONG> refs_{1};
  FirstDvdControl firstControl_{this};
  FirstDvdInfo firstInfo_{this};
};

namespace detail {
inline std::string Word(const char* text) { return text; }
template <typename T>
std::string Word(T value) {
  if constexpr (std::is_pointer_v<T>)
    return value ? "ptr" : "null";
  else if constexpr (std::is_floating_point_v<T>)
    return std::to_string(value);
  else
    return std::to_string(static_cast<int64_t>(value));
}
template <typename... A>
std::string Entry(const char* face, const char* method, A... args) {
  std::string entry = std::string(face) + "." + method;
  ((entry += " " + Word(args)), ...);
  return entry;
}
}  // namespace detail

template <typename... A>
HRESULT FirstDvdControl::Log(const char* method, A... args) {
  nav_->log.push_back(detail::Entry("IDvdControl", method, args...));
  return nav_->firstControlResult;
}

template <typename... A>
HRESULT FirstDvdInfo::Log(const char* method, A... args) {
  nav_->log.push_back(detail::Entry("IDvdInfo", method, args...));
  return E_NOTIMPL;
}

// A graph filter (no pins) that answers the navigator's DVD interfaces:
// the graph's lookups find the navigator through it. Holds one reference.
class NavigatorFilter final : public lumi::DescribedFilter {
 public:
  NavigatorFilter(IUnknown* outer, FakeNavigator* navigator);
  ~NavigatorFilter() override;
  DECLARE_IUNKNOWN

 protected:
  HRESULT QueryExtraInterface(REFIID iid, void** out) override;

 private:
  FakeNavigator* navigator_;
};

// A new NavigatorFilter, one reference in `out`.
HRESULT MakeNavigatorFilter(FakeNavigator* navigator, IBaseFilter** out);

}  // namespace navtest
