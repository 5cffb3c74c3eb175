/*
 * Turns DVD-style control and information calls into calls on the engine's media-player host. Both
 * adapters reach the host through engine() again on each forwarded call, mostly by way of two
 * macros: one answers E_FAIL without a host, the other first refuses a null output pointer. Calls
 * that convert units, reject a format or keep an output untouched on failure are written out by
 * hand. WmpGetPlaybackRate gets the information adapter back from its interface, and
 * FillMediaPlayerCreators enters the pair and the host creator in the engine's table.
 */
#include "control/wmp_adapters.h"

#include <stdexcept>
#include <typeinfo>

#include "control/adapter_creators.h"
#include "control/wmp_host.h"
#include "core/cmmapi.h"
#include "core/dvd_time_code.h"
#include "core/media_player_host.h"
#include "media/media.h"

namespace {

// Runs in the constructors' initializer lists, so a null engine throws before the base class is
// built and no half-made adapter exists.
CMMAPI* Required(CMMAPI* engine) {
  if (!engine) throw std::invalid_argument("media-player adapter without an engine");
  return engine;
}

// The pointer is borrowed from the engine. Use it within one call and do not store it, since the
// next call may find no host.
CWmpHost* HostOf(CMMAPI* engine) { return engine ? engine->mediaPlayerHost.get() : nullptr; }

}  // namespace

// --- control adapter ---------------------------------------------------------

CWmpMediaControl::CWmpMediaControl(CMMAPI* engine) : CNullMediaControl(Required(engine)) {}

CWmpHost* CWmpMediaControl::Host() const { return HostOf(engine()); }

// Expands to the whole body of a method: it reads the host once, then returns the host's own
// result or E_FAIL. The argument is pasted after "host->", so it must be a member call. The
// do/while makes it a single statement that takes a semicolon.
#define WMP_FORWARD(call)               \
  do {                                  \
    CWmpHost* host = Host();            \
    return host ? host->call : E_FAIL;  \
  } while (0)

HRESULT CWmpMediaControl::ActivateAtPosition(POINT) { return E_NOTIMPL; }

// The host is tested before the pointer, so a null time without a host gives E_FAIL, not
// E_POINTER. The flags and the command object play no part in the seek.
HRESULT CWmpMediaControl::PlayAtTime(DVD_HMSF_TIMECODE* time, DWORD, IDvdCmd**) {
  CWmpHost* host = Host();
  if (!host) return E_FAIL;
  if (!time) return E_POINTER;
  // Frames count as thirtieths of a second and are cut to whole milliseconds. 1:02:03 with frame
  // 15 gives 3723 * 1000 + 500 = 3723500 ms, passed on as 3723.5; frame 1 alone gives 33 ms.
  const uint32_t ms = ((time->bHours * 60u + time->bMinutes) * 60u + time->bSeconds) * 1000u + time->bFrames * 1000u / 30u;
  // The seek's own answer: a failed seek is not reported as done.
  return host->SetPosition(static_cast<double>(ms) * 0.001);
}

HRESULT CWmpMediaControl::PlayBackwards(double s, DWORD f, IDvdCmd** c) { WMP_FORWARD(PlayBackwards(s, f, c)); }
HRESULT CWmpMediaControl::PlayChapter(ULONG ch, DWORD f, IDvdCmd** c) { WMP_FORWARD(PlayChapter(ch, f, c)); }
HRESULT CWmpMediaControl::PlayForwards(double s, DWORD f, IDvdCmd** c) { WMP_FORWARD(PlayForwards(s, f, c)); }
HRESULT CWmpMediaControl::PlayNextChapter(DWORD f, IDvdCmd** c) { WMP_FORWARD(PlayNextChapter(f, c)); }
HRESULT CWmpMediaControl::PlayPrevChapter(DWORD f, IDvdCmd** c) { WMP_FORWARD(PlayPrevChapter(f, c)); }
HRESULT CWmpMediaControl::PlayTitle(ULONG t, DWORD f, IDvdCmd** c) { WMP_FORWARD(PlayTitle(t, f, c)); }
HRESULT CWmpMediaControl::SelectAtPosition(POINT p) { WMP_FORWARD(SelectAtPosition(p)); }
HRESULT CWmpMediaControl::SelectAudioStream(ULONG s, DWORD f, IDvdCmd** c) { WMP_FORWARD(SelectAudioStream(s, f, c)); }
HRESULT CWmpMediaControl::SelectSubpictureStream(ULONG s, DWORD f, IDvdCmd** c) {
  WMP_FORWARD(SelectSubpictureStream(s, f, c));
}
HRESULT CWmpMediaControl::SetSubpictureState(BOOL on, DWORD f, IDvdCmd** c) { WMP_FORWARD(SetSubpictureState(on, f, c)); }
HRESULT CWmpMediaControl::SeekToPosition(ULONG, DWORD, IDvdCmd**) { return E_NOTIMPL; }
HRESULT CWmpMediaControl::SeekToTime(double, DWORD, IDvdCmd**) { return E_NOTIMPL; }
HRESULT CWmpMediaControl::ActivateButton() { WMP_FORWARD(ActivateButton()); }
HRESULT CWmpMediaControl::PlayChapterInTitle(ULONG t, ULONG ch, DWORD f, IDvdCmd** c) {
  WMP_FORWARD(PlayChapterInTitle(t, ch, f, c));
}
HRESULT CWmpMediaControl::ReturnFromSubmenu(DWORD, IDvdCmd**) { return E_NOTIMPL; }
HRESULT CWmpMediaControl::SelectAngle(ULONG a, DWORD f, IDvdCmd** c) { WMP_FORWARD(SelectAngle(a, f, c)); }
// Only the language reaches the host; the language extension is dropped.
HRESULT CWmpMediaControl::SelectDefaultAudioLanguage(LCID language, DVD_AUDIO_LANG_EXT) {
  WMP_FORWARD(SetAudioLanguage(language));
}
HRESULT CWmpMediaControl::SelectRelativeButton(DVD_RELATIVE_BUTTON b) { WMP_FORWARD(SelectRelativeButton(b)); }
HRESULT CWmpMediaControl::ShowMenu(DVD_MENU_ID menu, DWORD, IDvdCmd**) { WMP_FORWARD(ShowMenu(menu)); }

// --- information adapter -------------------------------------------------------

CWmpMediaInfo::CWmpMediaInfo(CMMAPI* engine) : CNullMediaInfo(Required(engine)) {}

CWmpHost* CWmpMediaInfo::Host() const { return HostOf(engine()); }

// The pointer test comes first, so a null output gives E_INVALIDARG even when the host is gone. It
// relies on WMP_FORWARD for the return, so both macros must stay defined until the last method
// that uses them.
#define WMP_CHECKED(pointer, call)           \
  do {                                       \
    if (!(pointer)) return E_INVALIDARG;     \
    WMP_FORWARD(call);                       \
  } while (0)

HRESULT CWmpMediaInfo::GetAudioAttributes(ULONG s, DVD_AudioAttributes* a) { WMP_CHECKED(a, GetAudioAttributes(s, a)); }
HRESULT CWmpMediaInfo::GetAudioLanguage(ULONG s, LCID* l) {
  WMP_CHECKED(l, GetAudioLanguageId(static_cast<int32_t>(s), l));
}
// Uses the plain forward, as the other available/current getters do: null pointers are passed on,
// and the host's answer decides.
HRESULT CWmpMediaInfo::GetCurrentAngle(ULONG* a, ULONG* c) { WMP_FORWARD(GetCurrentAngle(a, c)); }
HRESULT CWmpMediaInfo::GetCurrentAudio(ULONG* a, ULONG* c) { WMP_FORWARD(GetCurrentAudio(a, c)); }
HRESULT CWmpMediaInfo::GetCurrentButton(ULONG* a, ULONG* c) { WMP_FORWARD(GetCurrentButton(a, c)); }
HRESULT CWmpMediaInfo::GetCurrentDomain(DVD_DOMAIN* d) { WMP_CHECKED(d, GetCurrentDomain(d)); }
HRESULT CWmpMediaInfo::GetCurrentLocation(DVD_PLAYBACK_LOCATION2* l) { WMP_CHECKED(l, GetCurrentLocation(l)); }
HRESULT CWmpMediaInfo::GetCurrentSubpicture(ULONG* a, ULONG* c, BOOL* d) { WMP_FORWARD(GetCurrentSubpicture(a, c, d)); }
HRESULT CWmpMediaInfo::GetCurrentVideoAttributes(DVD_VideoAttributes* a) { WMP_CHECKED(a, GetCurrentVideoAttributes(a)); }
HRESULT CWmpMediaInfo::GetSubpictureAttributes(ULONG s, DVD_SubpictureAttributes* a) {
  WMP_CHECKED(a, GetSubpictureAttributes(s, a));
}
HRESULT CWmpMediaInfo::GetCurrentUOPS(ULONG* p) { WMP_FORWARD(GetCurrentUOPS(p)); }
HRESULT CWmpMediaInfo::GetDVDVolumeInfo(ULONG* v, ULONG* n, DVD_DISC_SIDE* s, ULONG* t) {
  WMP_FORWARD(GetDVDVolumeInfo(v, n, s, t));
}
HRESULT CWmpMediaInfo::GetNumberOfChapters(ULONG t, ULONG* c) { WMP_CHECKED(c, GetNumberOfChapters(t, c)); }
HRESULT CWmpMediaInfo::GetSubpictureLanguage(ULONG s, LCID* l) { WMP_CHECKED(l, GetSubpictureLanguage(s, l)); }
HRESULT CWmpMediaInfo::IsAudioStreamEnabled(ULONG s, BOOL* e) { WMP_CHECKED(e, IsAudioStreamEnabled(s, e)); }
HRESULT CWmpMediaInfo::IsSubpictureStreamEnabled(ULONG s, BOOL* e) { WMP_CHECKED(e, IsSubpictureStreamEnabled(s, e)); }

// The flags pointer may be null, the time may not. Both outputs are written whatever the host
// answers, so a caller must look at the result before using them.
HRESULT CWmpMediaInfo::GetTotalTitleTime(DVD_HMSF_TIMECODE* time, ULONG* flags) {
  if (!time) return E_INVALIDARG;
  CWmpHost* host = Host();
  if (!host) return E_FAIL;
  int64_t duration = 0;
  // The host counts in 100 ns units, so dividing by 10000 gives milliseconds: 37235000000 becomes
  // 3723500. Starting from 0 gives the conversion a defined value if the call fails without
  // writing.
  const HRESULT hr = host->GetDuration(&duration);
  *time = MsToHmsf(static_cast<uint32_t>(duration / 10000), 30);
  if (flags) *flags = 2;
  return hr;
}

// A null format is accepted, and a format other than bytes is not told apart: the answer stays in
// 100 ns units.
HRESULT CWmpMediaInfo::GetCurrentPosition(LONGLONG* position, const GUID* format) {
  if (!position) return E_INVALIDARG;
  // Positions are in 100 ns units only; a byte position cannot be given.
  if (format && *format == TIME_FORMAT_BYTE) return E_INVALIDARG;
  WMP_FORWARD(GetCurrentPosition(position));
}

HRESULT CWmpMediaInfo::GetDuration(LONGLONG* duration, const GUID* format) {
  if (!duration) return E_INVALIDARG;
  if (format && *format == TIME_FORMAT_BYTE) return E_INVALIDARG;  // null counts as media time
  WMP_FORWARD(GetDuration(duration));
}

// The local copy keeps the caller's value unchanged when the host fails.
HRESULT CWmpMediaInfo::GetNavigatorValue(ULONG* value) {
  if (!value) return E_INVALIDARG;
  CWmpHost* host = Host();
  if (!host) return E_FAIL;
  uint32_t flags = 0;
  const HRESULT hr = host->GetMenuAvailability(&flags);
  if (SUCCEEDED(hr)) *value = flags;
  return hr;
}

// The number stored is the host's count of audio languages, and it is written only on success.
HRESULT CWmpMediaInfo::GetCurrentAudioEx(ULONG* stream) {
  if (!stream) return E_INVALIDARG;
  CWmpHost* host = Host();
  if (!host) return E_FAIL;
  int32_t count = 0;
  const HRESULT hr = host->GetAudioLanguageCount(&count);
  if (SUCCEEDED(hr)) *stream = static_cast<ULONG>(count);
  return hr;
}

// The caller's pointer takes the first slot of the host call, the one GetCurrentSubpicture fills
// with its first output. The other two results are received in locals and dropped.
HRESULT CWmpMediaInfo::GetCurrentSubpictureEx(ULONG* stream) {
  CWmpHost* host = Host();
  if (!host) return E_FAIL;
  ULONG current = 0;
  BOOL disabled = FALSE;
  return host->GetCurrentSubpicture(stream, &current, &disabled);
}

// One of the two pointers may be null, but not both. The host fills locals first, so a failure
// leaves the caller's values alone.
HRESULT CWmpMediaInfo::GetScanSpeedLimits(ULONG* forward, ULONG* backward) {
  if (!forward && !backward) return E_INVALIDARG;
  CWmpHost* host = Host();
  if (!host) return E_FAIL;
  int32_t f = 0, b = 0;
  const HRESULT hr = host->GetRateCaps(&f, &b, nullptr);
  if (SUCCEEDED(hr)) {
    if (forward) *forward = static_cast<ULONG>(f);
    if (backward) *backward = static_cast<ULONG>(b);
  }
  return hr;
}

#undef WMP_CHECKED
#undef WMP_FORWARD

// Either output may be null, but not both. A null interface goes through the cast, comes out null
// and ends in E_FAIL, as does an adapter of another class.
HRESULT WmpGetPlaybackRate(IMediaInfoEx* info, uint32_t, int32_t* state, int32_t* rate) {
  if (!state && !rate) return E_INVALIDARG;
  // The client polls this every 10 ms: the adapter's own class is known
  // by its one type record, without a cast's walk or a name compare; a
  // class derived from it (or a record copied into another module) is
  // still found by the cast.
  CWmpMediaInfo* adapter = info && &typeid(*info) == &typeid(CWmpMediaInfo) ? static_cast<CWmpMediaInfo*>(info)
                                                                            : dynamic_cast<CWmpMediaInfo*>(info);
  CWmpHost* host = adapter ? adapter->Host() : nullptr;
  if (!host) return E_FAIL;
  return host->GetPlayStateAndRate(state, rate);
}

// Sets just the media-player pair and the host creator; the table's other entries are left as they
// are.
void FillMediaPlayerCreators(EngineCreators& table) {
  table.adapterPairs[static_cast<int>(AdapterPairKind::kMediaPlayer)].create =
      [](CMMAPI* engine) -> std::pair<IMediaControlEx*, IMediaInfoEx*> {
    // Nothing thrown while the pair is made, such as the constructors' invalid_argument, leaves
    // the creator. The caller sees two null pointers instead and has to test for them.
    try {
      return MakeAdapterPair<CWmpMediaControl, CWmpMediaInfo>(engine);
    } catch (...) {
      return {nullptr, nullptr};
    }
  };
  table.mediaPlayerHost = MediaPlayerHostCreator();
}
