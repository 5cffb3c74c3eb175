// Primary slots with a media-player route: while the open step's host is
// installed the slot goes to the host with the caller's arguments (even
// when a navigator and a graph are held); once Close removed it, the slot
// takes its navigator or graph route, and without those it answers its
// own code.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "quiet_parts.h"
#include "core/cmmapi.h"
#include "core/engine_creators.h"
#include "core/engine_testing.h"
#include "control/wmp_adapters.h"
#include "media/control_interfaces.h"
#include "media/dvd_interfaces.h"
#include "types/hresult.h"
#include "window/window.h"

namespace {

// Runs engine slots against a fake host, navigator and graph that write what they are asked into
// one shared log, then compares that log and the slot's result with a table. The fixture puts the
// fake host and its information half into the creator table before the engine is made, and opening
// a file in media-player mode installs them. The navigator and graph are fixture members lent to
// the engine by reference count. Because the log is shared and ordered, it shows both which part
// answered and in what sequence, so it has to be cleared before the call under test.
std::vector<std::string>& Log() {
  static std::vector<std::string> log;
  return log;
}

// The separator goes in front of an entry once there is text before it, so one entry stands alone
// and an empty log gives "", which is what the routes without any part expect.
std::string Joined() {
  std::string text;
  for (const std::string& entry : Log()) text += (text.empty() ? "" : "|") + entry;
  return text;
}

// Returns nothing, so the fakes use it on the left of a comma: the entry is written first and the
// value on the right becomes the result.
template <class... Args>
void Record(const char* format, Args... args) {
  // snprintf cuts an entry at 159 characters, so an expected text longer than that could not
  // match.
  char line[160];
  std::snprintf(line, sizeof line, format, args...);
  Log().push_back(line);
}

// Returns a string of its own because the buffer is local. Callers pass its c_str() straight to
// Record, which works since the temporary lives until that whole expression ends.
std::string TimeText(const DVD_HMSF_TIMECODE* t) {
  char text[32];
  std::snprintf(text, sizeof text, "%u:%u:%u.%u", t->bHours, t->bMinutes, t->bSeconds, t->bFrames);
  return text;
}

// What the fakes answer: success codes of their own, so a passed-through
// result shows where it came from.
HRESULT g_hostResult = 3;
// Not negative, so it counts as success, and different from the host's 3 and the graph's 0: a
// slot's result alone tells which part answered.
constexpr HRESULT kNavResult = 2;

// Japanese: a packed code the engine makes without asking the locale tables.
constexpr LCID kJapanese = 0x0411;
constexpr int32_t kJa = 0x6A61;

// Host and navigator both fill from here, so slot 50 must give the same six bytes on either route.
// The extension 0x105 does not fit a byte on purpose: the expected record ends in 05, its low
// byte.
void FillSubpicture(DVD_SubpictureAttributes* a) {
  a->Type = static_cast<DVD_SUBPICTURE_TYPE>(1);
  a->CodingMode = static_cast<DVD_SUBPICTURE_CODING>(2);
  a->Language = kJapanese;
  a->LanguageExtension = static_cast<DVD_SUBPICTURE_LANG_EXT>(0x105);
}

// The engine creates and destroys this object through the creator table, and the "-host" entry
// marks the destruction. The set-up calls and Close answer 0 whatever g_hostResult holds, while
// the playback operations answer g_hostResult, so a test can make those fail without disturbing
// the open step.
class RecordingHost : public lumi::test::HostWithoutFacetRoutes {
 public:
  ~RecordingHost() override { Record("-host"); }
  HRESULT Close() override { return Record("host Close"), 0; }
  HRESULT CreateHostWindow(const char* title, HWND parent, const RECT& r, uint32_t style) override {
    Record("host CreateHostWindow %s %p (%d,%d)-(%d,%d) %08x", title, static_cast<void*>(parent), r.left, r.top,
           r.right, r.bottom, style);
    return 0;
  }
  HRESULT CreatePlayer(uint64_t kinds) override {
    return Record("host CreatePlayer %llx", static_cast<unsigned long long>(kinds)), 0;
  }
  HRESULT SetCallback(IMMAPICallbackContainer*) override { return Record("host SetCallback"), 0; }
  HRESULT OpenMedia(BSTR path) override {
    // The text is copied before the string is freed, because this method owns the path it is
    // given; a null path is logged as empty.
    const std::u16string text = path ? path : u"";
    SysFreeString(path);
    // Each 16-bit unit is narrowed to one char, so the log shows the path faithfully for ASCII
    // text alone.
    Record("host OpenMedia %s", std::string(text.begin(), text.end()).c_str());
    return 0;
  }
  HRESULT Play(int32_t from) override { return Record("host Play %d", from), g_hostResult; }
  HRESULT Stop() override { return Record("host Stop"), g_hostResult; }
  HRESULT Pause() override { return Record("host Pause"), g_hostResult; }
  HRESULT Resume() override { return Record("host Resume"), g_hostResult; }
  HRESULT Step(int32_t frames) override { return Record("host Step %d", frames), g_hostResult; }
  HRESULT PlayForwards(double rate, DWORD flags, IDvdCmd** cmd) override {
    // The last word tells whether the caller passed a place for a command object, without touching
    // it. The engine's slots are expected to pass null.
    return Record("host PlayForwards %g f%u %s", rate, flags, cmd ? "cmd" : "null"), g_hostResult;
  }
  HRESULT PlayBackwards(double rate, DWORD flags, IDvdCmd** cmd) override {
    return Record("host PlayBackwards %g f%u %s", rate, flags, cmd ? "cmd" : "null"), g_hostResult;
  }
  HRESULT GetPlayState(int32_t* state) override {
    Record("host GetPlayState");
    if (state) *state = 2;
    return g_hostResult;
  }
  HRESULT GetRate(double* rate) override {
    Record("host GetRate");
    // Speeds at the engine's slots are in ten-thousandths, so this 0.5 comes back as "speed 5000"
    // in slot 4's route.
    if (rate) *rate = 0.5;
    return g_hostResult;
  }
  HRESULT PlayChapterInTitle(ULONG title, ULONG chapter, DWORD flags, IDvdCmd** cmd) override {
    return Record("host PlayChapterInTitle %u %u f%u %s", title, chapter, flags, cmd ? "cmd" : "null"), g_hostResult;
  }
  HRESULT PlayAtTimeInTitle(ULONG title, DVD_HMSF_TIMECODE* time, DWORD flags, IDvdCmd** cmd) override {
    return Record("host PlayAtTimeInTitle %u %s f%u %s", title, TimeText(time).c_str(), flags, cmd ? "cmd" : "null"),
           g_hostResult;
  }
  HRESULT ActivateButton() override { return Record("host ActivateButton"), g_hostResult; }
  HRESULT SelectAngle(ULONG angle, DWORD flags, IDvdCmd** cmd) override {
    return Record("host SelectAngle %u f%u %s", angle, flags, cmd ? "cmd" : "null"), g_hostResult;
  }
  HRESULT ShowMenu(int32_t menu) override { return Record("host ShowMenu %d", menu), g_hostResult; }
  HRESULT SelectSubpictureStream(ULONG stream, DWORD flags, IDvdCmd** cmd) override {
    return Record("host SelectSubpictureStream %u f%u %s", stream, flags, cmd ? "cmd" : "null"), g_hostResult;
  }
  HRESULT SetSubpictureState(BOOL on, DWORD flags, IDvdCmd** cmd) override {
    return Record("host SetSubpictureState %d f%u %s", on, flags, cmd ? "cmd" : "null"), g_hostResult;
  }
  HRESULT GetCaptionInfo(uint32_t*) override { return Record("host GetCaptionInfo"), g_hostResult; }
  HRESULT GetClosedCaptions(uint32_t*) override { return Record("host GetClosedCaptions"), g_hostResult; }
  HRESULT SetClosedCaptions(uint32_t flags) override { return Record("host SetClosedCaptions %u", flags), g_hostResult; }
  HRESULT GetSubpictureAttributes(ULONG stream, DVD_SubpictureAttributes* a) override {
    Record("host GetSubpictureAttributes %u", stream);
    // On a failure the structure stays as the caller left it, as the test of failing results needs
    // a host that delivers nothing.
    if (SUCCEEDED(g_hostResult)) FillSubpicture(a);
    return g_hostResult;
  }
  // The host hands over a finished code, unlike the navigator, which gives a locale. Its value
  // differs from the navigator's 6a61, so the logged code shows its source too.
  HRESULT GetAudioLanguageCode(int32_t stream, uint16_t* code) override {
    Record("host GetAudioLanguageCode %d", stream);
    *code = 0x7A68;
    return g_hostResult;
  }
  HRESULT GetSubpictureLanguageCode(ULONG stream, uint16_t* code) override {
    Record("host GetSubpictureLanguageCode %u", stream);
    *code = 0x6B6F;
    return g_hostResult;
  }
};

// The media-player pair's information half: 50 fields a second, so 25
// frames a second on the host route.
class HostInfo : public CWmpMediaInfo {
 public:
  using CWmpMediaInfo::CWmpMediaInfo;
  HRESULT GetCurrentVideoAttributes(DVD_VideoAttributes* video) override {
    *video = DVD_VideoAttributes{};
    // At 25 frames a second 999 ms is 24.975 frames, cut to 24, where 30 would give 29. Slot 11's
    // expected time therefore proves that this rate was used.
    video->ulFrameRate = 50;
    return 0;
  }
};

// A navigator holding both DVD interfaces; it records what the slots ask.
class RecordingNavigator final : public IDvdControl2, public IDvdInfo2 {
 public:
  // Neither interface can be reached by asking the other, so the fixture sets the engine's two
  // pointers directly.
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return ++refs; }
  // Counts without deleting, since the navigator is a member of the fixture. The one override
  // serves both base interfaces, so references taken through either land in the same count.
  ULONG Release() override { return --refs; }
  // Starts at 1 for the fixture's own hold; TearDown expects to find exactly that again.
  ULONG refs = 1;

  HRESULT PlayChapterInTitle(ULONG title, ULONG chapter, DWORD flags, IDvdCmd**) override {
    return Record("nav PlayChapterInTitle %u %u f%u", title, chapter, flags), kNavResult;
  }
  HRESULT PlayAtTimeInTitle(ULONG title, DVD_HMSF_TIMECODE* time, DWORD flags, IDvdCmd**) override {
    return Record("nav PlayAtTimeInTitle %u %s f%u", title, TimeText(time).c_str(), flags), kNavResult;
  }
  HRESULT ActivateButton() override { return Record("nav ActivateButton"), kNavResult; }
  HRESULT SelectAngle(ULONG angle, DWORD flags, IDvdCmd**) override {
    return Record("nav SelectAngle %u f%u", angle, flags), kNavResult;
  }
  HRESULT ShowMenu(DVD_MENU_ID menu, DWORD flags, IDvdCmd**) override {
    return Record("nav ShowMenu %d f%u", static_cast<int>(menu), flags), kNavResult;
  }
  HRESULT GetSubpictureAttributes(ULONG stream, DVD_SubpictureAttributes* a) override {
    Record("nav GetSubpictureAttributes %u", stream);
    FillSubpicture(a);
    return kNavResult;
  }
  // Answers with a locale, which the engine has to turn into the packed code: 0x0411 becomes the
  // 6a61 in slot 61's expected log.
  HRESULT GetAudioLanguage(ULONG stream, LCID* lcid) override {
    Record("nav GetAudioLanguage %u", stream);
    *lcid = kJapanese;
    return kNavResult;
  }
  HRESULT GetSubpictureLanguage(ULONG stream, LCID* lcid) override {
    Record("nav GetSubpictureLanguage %u", stream);
    *lcid = kJapanese;
    return kNavResult;
  }

// The whole signature is one macro argument, because commas inside the parameter list's
// parentheses do not split it. These methods log nothing, so a slot that strays into one is
// noticed by its E_NOTIMPL result.
#define HOSTTEST_NOTIMPL(signature) \
  HRESULT signature override { return E_NOTIMPL; }
  HOSTTEST_NOTIMPL(PlayTitle(ULONG, DWORD, IDvdCmd**))
  HOSTTEST_NOTIMPL(Stop())
  HOSTTEST_NOTIMPL(ReturnFromSubmenu(DWORD, IDvdCmd**))
  HOSTTEST_NOTIMPL(PlayAtTime(DVD_HMSF_TIMECODE*, DWORD, IDvdCmd**))
  HOSTTEST_NOTIMPL(PlayChapter(ULONG, DWORD, IDvdCmd**))
  HOSTTEST_NOTIMPL(PlayPrevChapter(DWORD, IDvdCmd**))
  HOSTTEST_NOTIMPL(ReplayChapter(DWORD, IDvdCmd**))
  HOSTTEST_NOTIMPL(PlayNextChapter(DWORD, IDvdCmd**))
  HOSTTEST_NOTIMPL(PlayForwards(double, DWORD, IDvdCmd**))
  HOSTTEST_NOTIMPL(PlayBackwards(double, DWORD, IDvdCmd**))
  HOSTTEST_NOTIMPL(Resume(DWORD, IDvdCmd**))
  HOSTTEST_NOTIMPL(SelectRelativeButton(DVD_RELATIVE_BUTTON))
  HOSTTEST_NOTIMPL(SelectButton(ULONG))
  HOSTTEST_NOTIMPL(SelectAndActivateButton(ULONG))
  HOSTTEST_NOTIMPL(StillOff())
  HOSTTEST_NOTIMPL(Pause(BOOL))
  HOSTTEST_NOTIMPL(SelectAudioStream(ULONG, DWORD, IDvdCmd**))
  HOSTTEST_NOTIMPL(SelectSubpictureStream(ULONG, DWORD, IDvdCmd**))
  HOSTTEST_NOTIMPL(SetSubpictureState(BOOL, DWORD, IDvdCmd**))
  HOSTTEST_NOTIMPL(SelectParentalLevel(ULONG))
  HOSTTEST_NOTIMPL(SelectParentalCountry(BYTE*))
  HOSTTEST_NOTIMPL(SelectKaraokeAudioPresentationMode(ULONG))
  HOSTTEST_NOTIMPL(SelectVideoModePreference(ULONG))
  HOSTTEST_NOTIMPL(SetDVDDirectory(LPCWSTR))
  HOSTTEST_NOTIMPL(ActivateAtPosition(POINT))
  HOSTTEST_NOTIMPL(SelectAtPosition(POINT))
  HOSTTEST_NOTIMPL(PlayChaptersAutoStop(ULONG, ULONG, ULONG, DWORD, IDvdCmd**))
  HOSTTEST_NOTIMPL(AcceptParentalLevelChange(BOOL))
  HOSTTEST_NOTIMPL(SetOption(DVD_OPTION_FLAG, BOOL))
  HOSTTEST_NOTIMPL(SetState(IDvdState*, DWORD, IDvdCmd**))
  HOSTTEST_NOTIMPL(PlayPeriodInTitleAutoStop(ULONG, DVD_HMSF_TIMECODE*, DVD_HMSF_TIMECODE*, DWORD, IDvdCmd**))
  HOSTTEST_NOTIMPL(SetGPRM(ULONG, WORD, DWORD, IDvdCmd**))
  HOSTTEST_NOTIMPL(SelectDefaultMenuLanguage(LCID))
  HOSTTEST_NOTIMPL(SelectDefaultAudioLanguage(LCID, DVD_AUDIO_LANG_EXT))
  HOSTTEST_NOTIMPL(SelectDefaultSubpictureLanguage(LCID, DVD_SUBPICTURE_LANG_EXT))
  HOSTTEST_NOTIMPL(GetCurrentDomain(DVD_DOMAIN*))
  HOSTTEST_NOTIMPL(GetCurrentLocation(DVD_PLAYBACK_LOCATION2*))
  HOSTTEST_NOTIMPL(GetTotalTitleTime(DVD_HMSF_TIMECODE*, ULONG*))
  HOSTTEST_NOTIMPL(GetCurrentButton(ULONG*, ULONG*))
  HOSTTEST_NOTIMPL(GetCurrentAngle(ULONG*, ULONG*))
  HOSTTEST_NOTIMPL(GetCurrentAudio(ULONG*, ULONG*))
  HOSTTEST_NOTIMPL(GetCurrentSubpicture(ULONG*, ULONG*, BOOL*))
  HOSTTEST_NOTIMPL(GetCurrentUOPS(ULONG*))
  HOSTTEST_NOTIMPL(GetAllSPRMs(SPRMARRAY*))
  HOSTTEST_NOTIMPL(GetAllGPRMs(GPRMARRAY*))
  HOSTTEST_NOTIMPL(GetTitleAttributes(ULONG, DVD_MenuAttributes*, DVD_TitleAttributes*))
  HOSTTEST_NOTIMPL(GetVMGAttributes(DVD_MenuAttributes*))
  HOSTTEST_NOTIMPL(GetCurrentVideoAttributes(DVD_VideoAttributes*))
  HOSTTEST_NOTIMPL(GetAudioAttributes(ULONG, DVD_AudioAttributes*))
  HOSTTEST_NOTIMPL(GetKaraokeAttributes(ULONG, DVD_KaraokeAttributes*))
  HOSTTEST_NOTIMPL(GetDVDVolumeInfo(ULONG*, ULONG*, DVD_DISC_SIDE*, ULONG*))
  HOSTTEST_NOTIMPL(GetDVDTextNumberOfLanguages(ULONG*))
  HOSTTEST_NOTIMPL(GetDVDTextLanguageInfo(ULONG, ULONG*, LCID*, DVD_TextCharSet*))
  HOSTTEST_NOTIMPL(GetDVDTextStringAsNative(ULONG, ULONG, BYTE*, ULONG, ULONG*, DVD_TextStringType*))
  HOSTTEST_NOTIMPL(GetDVDTextStringAsUnicode(ULONG, ULONG, WCHAR*, ULONG, ULONG*, DVD_TextStringType*))
  HOSTTEST_NOTIMPL(GetNumberOfChapters(ULONG, ULONG*))
  HOSTTEST_NOTIMPL(GetTitleParentalLevels(ULONG, ULONG*))
  HOSTTEST_NOTIMPL(GetDVDDirectory(LPWSTR, ULONG, ULONG*))
  HOSTTEST_NOTIMPL(IsAudioStreamEnabled(ULONG, BOOL*))
  HOSTTEST_NOTIMPL(GetDiscID(LPCWSTR, ULONGLONG*))
  HOSTTEST_NOTIMPL(GetState(IDvdState**))
  HOSTTEST_NOTIMPL(GetMenuLanguages(LCID*, ULONG, ULONG*))
  HOSTTEST_NOTIMPL(GetButtonAtPosition(POINT, ULONG*))
  HOSTTEST_NOTIMPL(GetCmdFromEvent(LONG_PTR, IDvdCmd**))
  HOSTTEST_NOTIMPL(GetDefaultMenuLanguage(LCID*))
  HOSTTEST_NOTIMPL(GetDefaultAudioLanguage(LCID*, DVD_AUDIO_LANG_EXT*))
  HOSTTEST_NOTIMPL(GetDefaultSubpictureLanguage(LCID*, DVD_SUBPICTURE_LANG_EXT*))
  HOSTTEST_NOTIMPL(GetDecoderCaps(DVD_DECODER_CAPS*))
  HOSTTEST_NOTIMPL(GetButtonRect(ULONG, RECT*))
  HOSTTEST_NOTIMPL(IsSubpictureStreamEnabled(ULONG, BOOL*))
  HOSTTEST_NOTIMPL(GetPlayerParentalLevel(ULONG*, BYTE*))
#undef HOSTTEST_NOTIMPL
};

// The graph's media control: its state follows Run, Pause and Stop.
class RecordingGraph final : public IMediaControl {
 public:
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }
  // The comma chain runs left to right: log, change the state, then answer 0. GetState reports the
  // new state at once, with no transition in between.
  HRESULT Run() override { return Record("graph Run"), state = State_Running, 0; }
  HRESULT Pause() override { return Record("graph Pause"), state = State_Paused, 0; }
  HRESULT Stop() override { return Record("graph Stop"), state = State_Stopped, 0; }
  HRESULT GetState(LONG timeout, OAFilterState* out) override {
    // The timeout is logged because it differs by slot: 250 is the caller's own value passed on by
    // slot 4, while the 1000 and 100 in other routes come from the engine.
    Record("graph GetState %d", timeout);
    *out = state;
    return 0;
  }
  HRESULT RenderFile(BSTR) override { return E_NOTIMPL; }
  HRESULT AddSourceFilter(BSTR, IUnknown**) override { return E_NOTIMPL; }
  HRESULT get_FilterCollection(IUnknown**) override { return E_NOTIMPL; }
  HRESULT get_RegFilterCollection(IUnknown**) override { return E_NOTIMPL; }
  HRESULT StopWhenReady() override { return E_NOTIMPL; }
  ULONG refs = 1;
  OAFilterState state = State_Paused;
};

// Both parts are compared exactly, so an extra call, a missing one or a changed order fails a
// route even when the result is right.
struct Outcome {
  HRESULT result;
  std::string log;
};

struct Route {
  const char* slot;
  // Takes the base class, so the call goes through the interface a client uses and not through the
  // engine's concrete type.
  std::function<HRESULT(MMAPIBase*)> call;
  Outcome host;   // host installed (navigator and graph held too)
  Outcome other;  // no host: navigator and graph held
  Outcome bare;   // neither
};

// Slot 50's record, logged when the slot succeeds.
HRESULT SubpictureRecord(MMAPIBase* engine, uint32_t stream) {
  uint8_t record[6];
  // A byte the slot leaves unwritten shows as cc in the log, so the 00 bytes of the expected
  // record prove that they were really written.
  std::fill(record, record + 6, 0xCC);
  const HRESULT hr = engine->GetSubpictureAttributes(stream, record);
  if (SUCCEEDED(hr))
    Record("record %02x %02x %02x %02x %02x %02x", record[0], record[1], record[2], record[3], record[4], record[5]);
  return hr;
}

// Takes the slot as a callable so that both language queries share the same logging. The code
// starts at -1, which would print as ffffffff if a successful slot wrote nothing.
template <class Slot>
HRESULT LanguageCode(Slot slot) {
  int32_t code = -1;
  const HRESULT hr = slot(&code);
  if (SUCCEEDED(hr)) Record("code %x", code);
  return hr;
}

HRESULT PlayState(MMAPIBase* engine) {
  // With -1 as the start, the "state 0 speed 0" expected without any part must have been written
  // by the slot. Its result 1 is a success code, so the values are logged there as well.
  int32_t state = -1, speed = -1;
  const HRESULT hr = engine->GetPlayState(250, &state, &speed);
  if (SUCCEEDED(hr)) Record("state %d speed %d", state, speed);
  return hr;
}

// Builds the table anew at every call, with three outcomes for each slot. Note the crossed names
// on the host side: slot 14 Run arrives as Play with -1, and slot 34 Play arrives as Resume. Slot
// 21 ShowMenu has a step of its own on the other route, running the paused graph before it asks
// the navigator.
std::vector<Route> Routes() {
  // Read when the table is built, so a change to g_hostResult afterwards does not reach rows
  // already made.
  const HRESULT h = g_hostResult;
  // Type 1, coding 2, "ja" as a little-endian word, extension's low byte.
  const std::string record = "record 11 00 61 6a 00 05";
  return {
      {"4 GetPlayState", &PlayState,
       {0, "host GetPlayState|host GetRate|state 2 speed 5000"}, {0, "graph GetState 250|state 1 speed 0"},
       {1, "state 0 speed 0"}},
      {"9 PlayChapterInTitle", [](MMAPIBase* e) { return e->PlayChapterInTitle(3, 7); },
       {h, "host PlayChapterInTitle 3 7 f5 null"}, {kNavResult, "nav PlayChapterInTitle 3 7 f5"}, {E_FAIL, ""}},
      // 1:02:03 and 999 ms: frame 24 at the host pair's 25 frames a second,
      // frame 29 at 30 when the null pair has no video attributes.
      {"11 PlayAtTimeInTitle", [](MMAPIBase* e) { return e->PlayAtTimeInTitle(2, 3723999); },
       {h, "host PlayAtTimeInTitle 2 1:2:3.24 f5 null"}, {kNavResult, "nav PlayAtTimeInTitle 2 1:2:3.29 f5"}, {E_FAIL, ""}},
      {"13 Stop", [](MMAPIBase* e) { return e->Stop(); },
       {h, "host Stop"}, {0, "graph GetState 1000|graph Stop"}, {0, ""}},
      {"14 Run", [](MMAPIBase* e) { return e->Run(); },
       {h, "host Play -1"}, {0, "graph GetState 1000|graph Run"}, {0, ""}},
      {"21 ShowMenu", [](MMAPIBase* e) { return e->ShowMenu(3); },
       {h, "host ShowMenu 3"}, {kNavResult, "graph GetState 1000|graph Run|nav ShowMenu 3 f5"}, {E_FAIL, ""}},
      {"27 ActivateButton", [](MMAPIBase* e) { return e->ActivateButton(); },
       {h, "host ActivateButton"}, {kNavResult, "nav ActivateButton"}, {E_FAIL, ""}},
      {"33 Pause", [](MMAPIBase* e) { return e->Pause(); },
       {h, "host Pause"}, {0, "graph Pause|graph GetState 100"}, {0, ""}},
      {"34 Play", [](MMAPIBase* e) { return e->Play(); },
       {h, "host Resume"}, {0, "graph GetState 1000|graph Run"}, {0, ""}},
      {"38 SelectAngle", [](MMAPIBase* e) { return e->SelectAngle(4); },
       {h, "host SelectAngle 4 f5 null"}, {kNavResult, "nav SelectAngle 4 f5"}, {E_FAIL, ""}},
      {"50 GetSubpictureAttributes", [](MMAPIBase* e) { return SubpictureRecord(e, 6); },
       {h, "host GetSubpictureAttributes 6|" + record}, {kNavResult, "nav GetSubpictureAttributes 6|" + record},
       {E_NOINTERFACE, ""}},
      {"61 GetAudioLanguage",
       [](MMAPIBase* e) { return LanguageCode([e](int32_t* c) { return e->GetAudioLanguage(2, c); }); },
       {h, "host GetAudioLanguageCode 2|code 7a68"}, {kNavResult, "nav GetAudioLanguage 2|code 6a61"}, {E_FAIL, ""}},
      {"62 GetSubpictureLanguage",
       [](MMAPIBase* e) { return LanguageCode([e](int32_t* c) { return e->GetSubpictureLanguage(3, c); }); },
       {h, "host GetSubpictureLanguageCode 3|code 6b6f"}, {kNavResult, "nav GetSubpictureLanguage 3|code 6a61"},
       {E_NOINTERFACE, ""}},
  };
}

// Owns the fake navigator and graph, which must outlive the engine's references to them; TearDown
// therefore lets the engine go while these members still exist.
class EngineHostRoutes : public ::testing::Test {
 protected:
  void SetUp() override {
    // Dropping any earlier engine and filling the table come before GetMultiMMAPI, because parts
    // such as the graph builder are already made from the table when the engine is constructed.
    ResetMMAPISingletonForTesting();
    EngineCreators table = DefaultEngineCreators();
    // The second function deletes through CWmpHost*. The base destructor is virtual, so
    // ~RecordingHost runs and "-host" is logged.
    table.mediaPlayerHost = {[](CMMAPI*) -> CWmpHost* { return Record("+host"), new RecordingHost; },
                             [](CWmpHost* host) { delete host; }};
    // Replaces just the create function of the media-player pair. The control half is the null
    // one, so what the pair asks the host comes from the information half.
    table.adapterPairs[static_cast<int>(AdapterPairKind::kMediaPlayer)].create =
        [](CMMAPI* e) -> std::pair<IMediaControlEx*, IMediaInfoEx*> { return {new CNullMediaControl(e), new HostInfo(e)}; };
    EngineCreatorTable() = table;
    // Set afresh for each test, since one of them turns it into a failure code.
    g_hostResult = 3;
    Log().clear();
    engine = EngineFromPrimary(GetMultiMMAPI());
    ASSERT_NE(engine, nullptr);
  }
  void TearDown() override {
    // Must come before the counts are read: the engine may still hold the navigator and graph, and
    // its release is what gives those references back.
    ReleaseMultiMMAPI(engine);
    EngineCreatorTable() = DefaultEngineCreators();
    EXPECT_EQ(navigator.refs, 1u);
    EXPECT_EQ(graph.refs, 1u);
  }

  // The open step's media-player route, as a client asks for it: command
  // 137 type 5's word 1 (always the media player) and a file kind.
  HRESULT OpenInMediaPlayer(const char* path) {
    engine->Close();
    engine->mediaPlayerMode = 1;
    // The same value reappears in hexadecimal as the 20000 of the "host CreatePlayer" entry.
    engine->requestedKinds = 0x20000;
    engine->kindsGiven = 1;
    return engine->Open(path);
  }

  // Gives the engine one reference for each pointer it will later release: the navigator goes from
  // 1 to 3 and the graph from 1 to 2. The pointers are overwritten without a release, so call this
  // on an engine that holds none, as after Close; otherwise TearDown finds the counts too high.
  void HoldNavigatorAndGraph() {
    navigator.AddRef();
    engine->dvdControl = &navigator;
    navigator.AddRef();
    engine->dvdInfo = &navigator;
    graph.AddRef();
    engine->graphMediaControl = &graph;
    graph.state = State_Paused;
  }

  CMMAPI* engine = nullptr;
  RecordingNavigator navigator;
  RecordingGraph graph;
};

TEST_F(EngineHostRoutes, OpenInstallsTheHostAndCloseRemovesIt) {
  ASSERT_EQ(OpenInMediaPlayer("C:\\Movies\\a.mp4"), MMAPI_OPENED_IN_MEDIA_PLAYER);
  // The log fixes the order of the open step: host, window, player, callback, then the file.
  // "(nil)" is how glibc prints a null pointer, here the missing parent window.
  EXPECT_EQ(Joined(),
            "+host|host CreateHostWindow QVVideoWindow (nil) (10,30)-(900,530) 46000000|host CreatePlayer 20000|"
            "host SetCallback|host OpenMedia C:\\Movies\\a.mp4");
  // The cast succeeds only for the fixture's own class, so it proves that opening swapped in the
  // pair from the creator table.
  EXPECT_NE(dynamic_cast<HostInfo*>(engine->mediaInfo.get()), nullptr);
  Log().clear();
  EXPECT_EQ(engine->Close(), 0);
  // The host is told to close before it is destroyed.
  EXPECT_EQ(Joined(), "host Close|-host");
  EXPECT_FALSE(engine->mediaPlayerHost);
}

// The slots whose host operation carries the DVD call's own flags (5) and
// a null command, and the caption and language slots, by the host's names.
TEST_F(EngineHostRoutes, RenamedRoutesReachTheHostOperations) {
  ASSERT_EQ(OpenInMediaPlayer("C:\\Movies\\a.mp4"), MMAPI_OPENED_IN_MEDIA_PLAYER);
  uint32_t word = 0;
  // The literal 3 is the g_hostResult from SetUp. Speeds are divided by 10000, so 15000 arrives as
  // 1.5, and playing backwards arrives with a negative rate, 20000 as -2. SelectSubpicture makes
  // two host calls and answers 0 instead of passing on their 3. The caption flags 0x10001 are
  // logged in decimal as 65537.
  const struct {
    const char* slot;
    std::function<HRESULT()> call;
    HRESULT result;
    const char* log;
  } cases[] = {
      {"PlayForwards 1.5", [&] { return engine->PlayForwards(15000); }, 3, "host PlayForwards 1.5 f5 null"},
      {"PlayBackwards 2.0", [&] { return engine->PlayBackwards(20000); }, 3, "host PlayBackwards -2 f5 null"},
      {"SelectSubpicture", [&] { return engine->SelectSubpicture(4, 1); }, 0,
       "host SelectSubpictureStream 4 f5 null|host SetSubpictureState 1 f5 null"},
      {"GetClosedCaptionCaps", [&] { return engine->GetClosedCaptionCaps(&word); }, 3, "host GetCaptionInfo"},
      {"GetClosedCaptionState", [&] { return engine->GetClosedCaptionState(&word); }, 3, "host GetClosedCaptions"},
      {"SetClosedCaptionState", [&] { return engine->SetClosedCaptionState(0x10001); }, 3,
       "host SetClosedCaptions 65537"},
  };
  for (const auto& c : cases) {
    Log().clear();
    EXPECT_EQ(c.call(), c.result) << c.slot;
    EXPECT_EQ(Joined(), c.log) << c.slot;
  }
}

// Runs the same table three times: with the host present, with the navigator and graph alone, and
// with nothing held. The first pass holds all three, which shows that the host is preferred and
// not merely the last one left.
TEST_F(EngineHostRoutes, EachSlotTakesTheHostWhileItIsThereElseItsOwnRoute) {
  ASSERT_EQ(OpenInMediaPlayer("C:\\Movies\\a.mp4"), MMAPI_OPENED_IN_MEDIA_PLAYER);
  HoldNavigatorAndGraph();
  for (const Route& route : Routes()) {
    Log().clear();
    EXPECT_EQ(route.call(engine), route.host.result) << route.slot;
    EXPECT_EQ(Joined(), route.host.log) << route.slot;
  }
  EXPECT_EQ(graph.state, State_Paused);  // the graph was never driven

  // Removes the host and also gives back the first pass's navigator and graph references, so both
  // have to be lent again for the second pass.
  engine->Close();
  HoldNavigatorAndGraph();
  for (const Route& route : Routes()) {
    // Slots in the table change the graph's state, so it is set back before each one. Without
    // this, slot 13 would leave the graph stopped for slot 14, and a row's outcome would depend on
    // its place in the table.
    graph.state = State_Paused;
    Log().clear();
    EXPECT_EQ(route.call(engine), route.other.result) << route.slot;
    EXPECT_EQ(Joined(), route.other.log) << route.slot;
  }

  // Takes the navigator and graph away again and nothing is lent this time, so the slots have to
  // answer by themselves.
  engine->Close();
  for (const Route& route : Routes()) {
    Log().clear();
    EXPECT_EQ(route.call(engine), route.bare.result) << route.slot;
    EXPECT_EQ(Joined(), route.bare.log) << route.slot;
  }
}

TEST_F(EngineHostRoutes, HostFailuresPassThroughAndLeaveOutputsAlone) {
  ASSERT_EQ(OpenInMediaPlayer("C:\\Movies\\a.mp4"), MMAPI_OPENED_IN_MEDIA_PLAYER);
  // The top bit makes this a failure; the cast is there because the literal is unsigned while
  // HRESULT is signed. It is set after the open step, so the host is already installed.
  g_hostResult = static_cast<HRESULT>(0x80040311u);
  for (const Route& route : Routes()) {
    // The play-state query is the pair's: it answers S_OK with what the
    // host gave (the adapter tests cover it).
    if (std::string(route.slot) == "4 GetPlayState") continue;
    Log().clear();
    EXPECT_EQ(route.call(engine), g_hostResult) << route.slot;
    // Stops the test here when nothing was logged, because front() on an empty vector is
    // undefined.
    ASSERT_FALSE(Log().empty()) << route.slot;
    // rfind with position 0 can match at the very start alone, so 0 means the first entry begins
    // with "host ".
    EXPECT_EQ(Log().front().rfind("host ", 0), 0u) << route.slot;
  }
  uint8_t record[6];
  std::fill(record, record + 6, 0xCC);
  EXPECT_EQ(engine->GetSubpictureAttributes(1, record), g_hostResult);
  // All six filler bytes must survive: a failing host query may not leave a partly written record
  // behind.
  EXPECT_EQ(std::count(record, record + 6, 0xCC), 6);
}

}  // namespace
