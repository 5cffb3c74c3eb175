// A DVD navigator for adapter tests: IDvdControl2 and IDvdInfo2 on one
// object, every call written to `log` as "<method> <arguments>" (integers
// in decimal, doubles as %g, time codes as h:mm:ss fN, points as x,y,
// other pointers as "ptr" or "null") and answered from `results` (S_OK
// unless a test says otherwise). The queries the adapters read fill their
// outputs from the fields below. NavigatorOnlyFilter puts it in a graph.
//
// The reserved protocols of the maker's navigators, which every stand-in
// keeps, are written beside the test kit's navigator
// (tests/engine/core/fake_navigator.h).
#pragma once

#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

#include "media/described_filter.h"
#include "media/dvd_interfaces.h"
#include "media/media.h"

namespace controltest {

// Stands in for a DVD navigator by turning method calls into text and returning results the test
// picks. A method passes its name and arguments to Log, where overload resolution on Word picks
// the text for each argument by its type; Result then looks the method name up in `results`.
// Queries backed by a field copy it out only when that result is a success, so a failing one
// leaves the caller's outputs untouched. The navigator counts its own references, and
// NavigatorOnlyFilter keeps one of them while it forwards the two DVD interfaces.
inline std::string Word(const char* text) { return text ? text : "null"; }
// Only the presence of a constant UTF-16 string is logged, not its characters. A writable buffer
// does not land here: the template below matches it exactly and prints "ptr".
inline std::string Word(const char16_t* text) { return text ? "text" : "null"; }
inline std::string Word(POINT p) { return std::to_string(p.x) + "," + std::to_string(p.y); }
// One hour, two minutes, three seconds and frame 4 become "1:02:03 f4"; hours and frames are not
// padded.
inline std::string Word(const DVD_HMSF_TIMECODE* t) {
  if (!t) return "null";
  char b[32];
  std::snprintf(b, sizeof b, "%u:%02u:%02u f%u", t->bHours, t->bMinutes, t->bSeconds, t->bFrames);
  return b;
}
// Needed because most methods pass a non-const time code. Without this overload the template would
// be the closer match, and the log would say "ptr" instead of the time.
inline std::string Word(DVD_HMSF_TIMECODE* t) { return Word(static_cast<const DVD_HMSF_TIMECODE*>(t)); }
// Catches what the overloads above do not take exactly. The branches are `if constexpr` because
// the cast to int64_t would not compile for a pointer.
template <typename T>
std::string Word(T value) {
  if constexpr (std::is_pointer_v<T>) {
    return value ? "ptr" : "null";
  } else if constexpr (std::is_floating_point_v<T>) {
    char b[32];
    // %g drops trailing zeros, so a speed of 2.0 is logged as "2" and 0.5 as "0.5".
    std::snprintf(b, sizeof b, "%g", value);
    return b;
  } else {
    // The cast gives enums and the various integer widths one path to to_string: a menu or button
    // enum appears as its number, a BOOL as 1 or 0.
    return std::to_string(static_cast<int64_t>(value));
  }
}

// Must be created with new, since the last Release deletes it. Both interface bases carry their
// own IUnknown, but the single AddRef and Release below override both, so references taken through
// either interface share one count.
class RecordingNavigator final : public IDvdControl2, public IDvdInfo2 {
 public:
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    // IUnknown is answered through the IDvdControl2 base whichever interface is asked, so
    // comparing IUnknown pointers identifies the object, as COM requires.
    if (iid == IID_IUnknown || iid == IID_IDvdControl2) {
      *out = static_cast<IDvdControl2*>(this);
    } else if (iid == IID_IDvdInfo2) {
      *out = static_cast<IDvdInfo2*>(this);
    } else {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    // The new count is kept in a local because refs_ is gone once the object has deleted itself.
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  ULONG references() const { return refs_; }

  std::vector<std::string> log;
  bool record = true;                      // false: answer without writing the log
  // The key is the bare name without arguments, so an entry applies to every call of that method
  // until the test removes it. With results["PlayTitle"] = E_FAIL, PlayTitle(1, 0, nullptr) still
  // logs "PlayTitle 1 0 null" and then returns E_FAIL.
  std::map<std::string, HRESULT> results;  // by method name
  // What the queries hand out.
  DVD_PLAYBACK_LOCATION2 location{};
  DVD_HMSF_TIMECODE totalTime{};
  ULONG totalFlags = 2;
  ULONG fieldRate = 60;   // video attributes' ulFrameRate
  // Copied out as raw bytes by GetDVDTextStringAsNative for language 12345, with rateSize beside
  // it.
  double rate = 1.0;      // the reserved rate request's answer
  ULONG rateSize = 10000; // and its size word
  // GetCurrentUOPS: by default the value stays (a maker's navigator that
  // knows the in-value); set to overwrite it like a standard navigator.
  std::function<HRESULT(ULONG*)> uops;
  ULONG audioCurrent = 2, subpictureCurrent = 3;
  // True leaves *available as the caller passed it in; false makes GetCurrentAudio write 2 and
  // GetCurrentSubpicture write 4.
  bool keepCounts = true;  // the catalogue navigator keeps the marker counts

  HRESULT GetCurrentLocation(DVD_PLAYBACK_LOCATION2* out) override {
    const HRESULT hr = Log("GetCurrentLocation", out);
    // The logged text shows the pointer only. SUCCEEDED also accepts S_FALSE, so a test that picks
    // S_FALSE still gets the location filled in.
    if (SUCCEEDED(hr) && out) *out = location;
    return hr;
  }
  HRESULT GetTotalTitleTime(DVD_HMSF_TIMECODE* time, ULONG* flags) override {
    const HRESULT hr = Log("GetTotalTitleTime", time, flags);
    if (SUCCEEDED(hr)) {
      if (time) *time = totalTime;
      if (flags) *flags = totalFlags;
    }
    return hr;
  }
  HRESULT GetCurrentVideoAttributes(DVD_VideoAttributes* attributes) override {
    const HRESULT hr = Log("GetCurrentVideoAttributes", attributes);
    // Only the frame rate is written; the other attribute fields keep what the caller put there.
    if (SUCCEEDED(hr) && attributes) attributes->ulFrameRate = fieldRate;
    return hr;
  }
  HRESULT GetDVDTextStringAsNative(ULONG language, ULONG string, BYTE* buffer, ULONG max, ULONG* size,
                                   DVD_TextStringType* type) override {
    const HRESULT hr = Log("GetDVDTextStringAsNative", language, string, buffer, max, size, type);
    // Other languages are only logged and answered with the chosen result, leaving buffer and size
    // as they were. The same happens for 12345 when either pointer is null.
    if (SUCCEEDED(hr) && language == 12345 && buffer && size) {
      // memcpy, because a BYTE buffer need not be aligned for a double. max is logged but not
      // consulted, so the caller's buffer must hold sizeof(double) bytes.
      std::memcpy(buffer, &rate, sizeof rate);
      *size = rateSize;
    }
    return hr;
  }
  HRESULT GetCurrentUOPS(ULONG* value) override {
    // Written before the hook runs, so the log keeps the value the caller passed in even if the
    // hook overwrites it. A null pointer is logged as 0.
    if (record) log.push_back("GetCurrentUOPS " + std::to_string(value ? *value : 0));
    // A set hook decides the return value alone; an entry for this method in `results` is then not
    // looked at.
    if (uops) return uops(value);
    return Result("GetCurrentUOPS");
  }
  HRESULT GetCurrentAudio(ULONG* available, ULONG* current) override {
    // The incoming values are passed instead of the pointers, so a test sees what the caller sent:
    // counts of 5 and 0 log "GetCurrentAudio 5 0". They are read before anything is written back.
    const HRESULT hr = Log("GetCurrentAudio", available ? *available : 0, current ? *current : 0);
    if (SUCCEEDED(hr)) {
      if (available && !keepCounts) *available = 2;
      if (current) *current = audioCurrent;
    }
    return hr;
  }
  HRESULT GetCurrentSubpicture(ULONG* available, ULONG* current, BOOL* disabled) override {
    // Unlike the two counts, disabled is logged as "ptr" or "null", and the BOOL it points at is
    // not written.
    const HRESULT hr = Log("GetCurrentSubpicture", available ? *available : 0, current ? *current : 0, disabled);
    if (SUCCEEDED(hr)) {
      if (available && !keepCounts) *available = 4;
      if (current) *current = subpictureCurrent;
    }
    return hr;
  }

  // From here down to the private section each method only logs and returns its chosen result. No
  // output is written, not even on S_OK: a command pointer, count or language keeps its old value,
  // so callers have to initialise theirs before the call.
  HRESULT PlayTitle(ULONG title, DWORD flags, IDvdCmd** cmd) override { return Log("PlayTitle", title, flags, cmd); }
  HRESULT PlayChapterInTitle(ULONG title, ULONG chapter, DWORD flags, IDvdCmd** cmd) override { return Log("PlayChapterInTitle", title, chapter, flags, cmd); }
  HRESULT PlayAtTimeInTitle(ULONG title, DVD_HMSF_TIMECODE* time, DWORD flags, IDvdCmd** cmd) override { return Log("PlayAtTimeInTitle", title, time, flags, cmd); }
  HRESULT Stop() override { return Log("Stop"); }
  HRESULT ReturnFromSubmenu(DWORD flags, IDvdCmd** cmd) override { return Log("ReturnFromSubmenu", flags, cmd); }
  // A start at one minute thirty with no flags and no command logs "PlayAtTime 0:01:30 f0 0 null".
  HRESULT PlayAtTime(DVD_HMSF_TIMECODE* time, DWORD flags, IDvdCmd** cmd) override { return Log("PlayAtTime", time, flags, cmd); }
  HRESULT PlayChapter(ULONG chapter, DWORD flags, IDvdCmd** cmd) override { return Log("PlayChapter", chapter, flags, cmd); }
  HRESULT PlayPrevChapter(DWORD flags, IDvdCmd** cmd) override { return Log("PlayPrevChapter", flags, cmd); }
  HRESULT ReplayChapter(DWORD flags, IDvdCmd** cmd) override { return Log("ReplayChapter", flags, cmd); }
  HRESULT PlayNextChapter(DWORD flags, IDvdCmd** cmd) override { return Log("PlayNextChapter", flags, cmd); }
  HRESULT PlayForwards(double speed, DWORD flags, IDvdCmd** cmd) override { return Log("PlayForwards", speed, flags, cmd); }
  HRESULT PlayBackwards(double speed, DWORD flags, IDvdCmd** cmd) override { return Log("PlayBackwards", speed, flags, cmd); }
  HRESULT ShowMenu(DVD_MENU_ID menu, DWORD flags, IDvdCmd** cmd) override { return Log("ShowMenu", menu, flags, cmd); }
  HRESULT Resume(DWORD flags, IDvdCmd** cmd) override { return Log("Resume", flags, cmd); }
  HRESULT SelectRelativeButton(DVD_RELATIVE_BUTTON button) override { return Log("SelectRelativeButton", button); }
  HRESULT ActivateButton() override { return Log("ActivateButton"); }
  HRESULT SelectButton(ULONG button) override { return Log("SelectButton", button); }
  HRESULT SelectAndActivateButton(ULONG button) override { return Log("SelectAndActivateButton", button); }
  HRESULT StillOff() override { return Log("StillOff"); }
  HRESULT Pause(BOOL state) override { return Log("Pause", state); }
  HRESULT SelectAudioStream(ULONG stream, DWORD flags, IDvdCmd** cmd) override { return Log("SelectAudioStream", stream, flags, cmd); }
  HRESULT SelectSubpictureStream(ULONG stream, DWORD flags, IDvdCmd** cmd) override { return Log("SelectSubpictureStream", stream, flags, cmd); }
  HRESULT SetSubpictureState(BOOL state, DWORD flags, IDvdCmd** cmd) override { return Log("SetSubpictureState", state, flags, cmd); }
  HRESULT SelectAngle(ULONG angle, DWORD flags, IDvdCmd** cmd) override { return Log("SelectAngle", angle, flags, cmd); }
  HRESULT SelectParentalLevel(ULONG level) override { return Log("SelectParentalLevel", level); }
  // An array parameter is really a pointer, so the log shows "ptr" and not the two country bytes.
  HRESULT SelectParentalCountry(BYTE country[2]) override { return Log("SelectParentalCountry", country); }
  HRESULT SelectKaraokeAudioPresentationMode(ULONG mode) override { return Log("SelectKaraokeAudioPresentationMode", mode); }
  HRESULT SelectVideoModePreference(ULONG mode) override { return Log("SelectVideoModePreference", mode); }
  HRESULT SetDVDDirectory(LPCWSTR path) override { return Log("SetDVDDirectory", path); }
  // The point is one word in the log: x 10 and y 20 give "ActivateAtPosition 10,20".
  HRESULT ActivateAtPosition(POINT point) override { return Log("ActivateAtPosition", point); }
  HRESULT SelectAtPosition(POINT point) override { return Log("SelectAtPosition", point); }
  HRESULT PlayChaptersAutoStop(ULONG title, ULONG chapter, ULONG count, DWORD flags, IDvdCmd** cmd) override { return Log("PlayChaptersAutoStop", title, chapter, count, flags, cmd); }
  HRESULT AcceptParentalLevelChange(BOOL accept) override { return Log("AcceptParentalLevelChange", accept); }
  HRESULT SetOption(DVD_OPTION_FLAG flag, BOOL value) override { return Log("SetOption", flag, value); }
  HRESULT SetState(IDvdState* state, DWORD flags, IDvdCmd** cmd) override { return Log("SetState", state, flags, cmd); }
  HRESULT PlayPeriodInTitleAutoStop(ULONG title, DVD_HMSF_TIMECODE* start, DVD_HMSF_TIMECODE* end, DWORD flags, IDvdCmd** cmd) override { return Log("PlayPeriodInTitleAutoStop", title, start, end, flags, cmd); }
  HRESULT SetGPRM(ULONG index, WORD value, DWORD flags, IDvdCmd** cmd) override { return Log("SetGPRM", index, value, flags, cmd); }
  HRESULT SelectDefaultMenuLanguage(LCID language) override { return Log("SelectDefaultMenuLanguage", language); }
  HRESULT SelectDefaultAudioLanguage(LCID language, DVD_AUDIO_LANG_EXT extension) override { return Log("SelectDefaultAudioLanguage", language, extension); }
  HRESULT SelectDefaultSubpictureLanguage(LCID language, DVD_SUBPICTURE_LANG_EXT extension) override { return Log("SelectDefaultSubpictureLanguage", language, extension); }
  HRESULT GetCurrentDomain(DVD_DOMAIN* domain) override { return Log("GetCurrentDomain", domain); }
  HRESULT GetCurrentButton(ULONG* available, ULONG* current) override { return Log("GetCurrentButton", available, current); }
  HRESULT GetCurrentAngle(ULONG* available, ULONG* current) override { return Log("GetCurrentAngle", available, current); }
  HRESULT GetAllSPRMs(SPRMARRAY* registers) override { return Log("GetAllSPRMs", registers); }
  HRESULT GetAllGPRMs(GPRMARRAY* registers) override { return Log("GetAllGPRMs", registers); }
  HRESULT GetAudioLanguage(ULONG stream, LCID* language) override { return Log("GetAudioLanguage", stream, language); }
  HRESULT GetSubpictureLanguage(ULONG stream, LCID* language) override { return Log("GetSubpictureLanguage", stream, language); }
  HRESULT GetTitleAttributes(ULONG title, DVD_MenuAttributes* menu, DVD_TitleAttributes* attributes) override { return Log("GetTitleAttributes", title, menu, attributes); }
  HRESULT GetVMGAttributes(DVD_MenuAttributes* attributes) override { return Log("GetVMGAttributes", attributes); }
  HRESULT GetAudioAttributes(ULONG stream, DVD_AudioAttributes* attributes) override { return Log("GetAudioAttributes", stream, attributes); }
  HRESULT GetKaraokeAttributes(ULONG stream, DVD_KaraokeAttributes* attributes) override { return Log("GetKaraokeAttributes", stream, attributes); }
  HRESULT GetSubpictureAttributes(ULONG stream, DVD_SubpictureAttributes* attributes) override { return Log("GetSubpictureAttributes", stream, attributes); }
  HRESULT GetDVDVolumeInfo(ULONG* volumes, ULONG* current, DVD_DISC_SIDE* side, ULONG* titles) override { return Log("GetDVDVolumeInfo", volumes, current, side, titles); }
  HRESULT GetDVDTextNumberOfLanguages(ULONG* count) override { return Log("GetDVDTextNumberOfLanguages", count); }
  HRESULT GetDVDTextLanguageInfo(ULONG index, ULONG* strings, LCID* language, DVD_TextCharSet* charset) override { return Log("GetDVDTextLanguageInfo", index, strings, language, charset); }
  HRESULT GetDVDTextStringAsUnicode(ULONG language, ULONG string, WCHAR* buffer, ULONG max_size, ULONG* size, DVD_TextStringType* type) override { return Log("GetDVDTextStringAsUnicode", language, string, buffer, max_size, size, type); }
  HRESULT GetPlayerParentalLevel(ULONG* level, BYTE country[2]) override { return Log("GetPlayerParentalLevel", level, country); }
  HRESULT GetNumberOfChapters(ULONG title, ULONG* count) override { return Log("GetNumberOfChapters", title, count); }
  HRESULT GetTitleParentalLevels(ULONG title, ULONG* levels) override { return Log("GetTitleParentalLevels", title, levels); }
  HRESULT GetDVDDirectory(LPWSTR buffer, ULONG max_size, ULONG* size) override { return Log("GetDVDDirectory", buffer, max_size, size); }
  HRESULT IsAudioStreamEnabled(ULONG stream, BOOL* enabled) override { return Log("IsAudioStreamEnabled", stream, enabled); }
  HRESULT GetDiscID(LPCWSTR path, ULONGLONG* id) override { return Log("GetDiscID", path, id); }
  HRESULT GetState(IDvdState** state) override { return Log("GetState", state); }
  HRESULT GetMenuLanguages(LCID* languages, ULONG max_count, ULONG* count) override { return Log("GetMenuLanguages", languages, max_count, count); }
  HRESULT GetButtonAtPosition(POINT point, ULONG* button) override { return Log("GetButtonAtPosition", point, button); }
  // param is an integer type despite its pointer size, so it is logged in decimal and not as
  // "ptr".
  HRESULT GetCmdFromEvent(LONG_PTR param, IDvdCmd** cmd) override { return Log("GetCmdFromEvent", param, cmd); }
  HRESULT GetDefaultMenuLanguage(LCID* language) override { return Log("GetDefaultMenuLanguage", language); }
  HRESULT GetDefaultAudioLanguage(LCID* language, DVD_AUDIO_LANG_EXT* extension) override { return Log("GetDefaultAudioLanguage", language, extension); }
  HRESULT GetDefaultSubpictureLanguage(LCID* language, DVD_SUBPICTURE_LANG_EXT* extension) override { return Log("GetDefaultSubpictureLanguage", language, extension); }
  HRESULT GetDecoderCaps(DVD_DECODER_CAPS* caps) override { return Log("GetDecoderCaps", caps); }
  HRESULT GetButtonRect(ULONG button, RECT* rect) override { return Log("GetButtonRect", button, rect); }
  HRESULT IsSubpictureStreamEnabled(ULONG stream, BOOL* enabled) override { return Log("IsSubpictureStreamEnabled", stream, enabled); }

 private:
  // Private so that the object can be neither placed on the stack nor deleted directly; Release is
  // the way to end it.
  ~RecordingNavigator() = default;
  HRESULT Result(const std::string& method) const {
    // find instead of operator[] keeps the method const and does not add an entry for a name the
    // test never set.
    auto it = results.find(method);
    return it == results.end() ? S_OK : it->second;
  }
  // Arguments are taken by value, and the fold appends them left to right, each after one space.
  // The result is looked up after the entry is stored, so failing calls are logged too. The method
  // string doubles as log text and lookup key, so it must match the name tests use.
  template <typename... A>
  HRESULT Log(const char* method, A... args) {
    // Turning the log off does not turn off chosen failures.
    if (!record) return Result(method);
    std::string entry = method;
    ((entry += " " + Word(args)), ...);
    log.push_back(entry);
    return Result(method);
  }
  // Starts at one, the creator's own reference, which the creator must release.
  std::atomic<ULONG> refs_{1};
};

// A graph filter (no pins) that answers the navigator's DVD interfaces,
// of class `clsid`. Holds one reference on the navigator.
class NavigatorOnlyFilter final : public lumi::DescribedFilter {
 public:
  NavigatorOnlyFilter(IUnknown* outer, RecordingNavigator* navigator, const CLSID& clsid)
      : DescribedFilter(outer, lumi::FilterDescription{clsid, u"Recording DVD Navigator", {}}), navigator_(navigator) {
    // A reference of the filter's own: the test keeps the one from creation and can still read the
    // log after the graph has dropped the filter.
    navigator_->AddRef();
  }
  ~NavigatorOnlyFilter() override { navigator_->Release(); }
  DECLARE_IUNKNOWN

 protected:
  HRESULT QueryExtraInterface(REFIID iid, void** out) override {
    // The pointer handed out belongs to the navigator, not to the filter. Its references count on
    // the navigator, and asking it for IUnknown gives the navigator's identity, so a caller cannot
    // get back to the filter from it.
    if (iid == IID_IDvdControl2 || iid == IID_IDvdInfo2) return navigator_->QueryInterface(iid, out);
    return DescribedFilter::QueryExtraInterface(iid, out);
  }

 private:
  RecordingNavigator* navigator_;
};

}  // namespace controltest
