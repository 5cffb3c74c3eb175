/*
 * Translates media control and information calls into calls on disc navigators found through the
 * engine. A control method checks its arguments, obtains the navigator on demand, clears the
 * frame-step state where playback changes, and returns the navigator's answer. Information methods
 * read into local storage where a value must be checked or converted, so the caller's variable is
 * written after that succeeds. The per-type classes add private interfaces to the shared base
 * pair, and their extension methods are mostly single forwarded calls. A failed lookup is returned
 * to the caller before any navigator method is called.
 */
#include "control/hd_adapters.h"

#include <cstring>
#include <memory>

#include "control/dvd_adapters.h"
#include "media/media_guids.h"

namespace priv = lumi::priv;
using lumi::control::CallLazy;
using lumi::control::GraphInterface;

namespace {

// Flush discards what is still queued for display, and Block makes the command finish before the
// call returns. Frame stepping needs both, as the step must follow the change of speed.
constexpr DWORD kFlushAndBlock = DVD_CMD_FLAG_Flush | DVD_CMD_FLAG_Block;
// Navigator modes the private navigators take and report.
bool IsNavigatorMode(ULONG mode) { return mode <= 2; }

}  // namespace

// Serves as the tail of a method body: it declares hr and navigator and ends in a return, so it
// can appear once per function and argument checks must precede it. The frame-step state is
// cleared after the navigator is found, so a failed lookup leaves it alone. Commas inside call are
// protected by the call's own parentheses.
#define LUMI_HD_CONTROL(clear, call)              \
  HRESULT hr = S_OK;                              \
  IDvdControl2* navigator = Navigator(&hr);       \
  if (!navigator) return PassHResult(hr);         \
  if (clear) ClearFrameStep();                    \
  return navigator->call

// --- base pair -------------------------------------------------------------------

CMediaControlHdBase::CMediaControlHdBase(CMMAPI* engine)
    : CNullMediaControl(engine), navigator_(engine, IID_IDvdControl2) {}

// The point is a by-value copy handed to the engine by address, so the engine can adjust it before
// the navigator sees it while the caller's point stays as it was.
HRESULT CMediaControlHdBase::ActivateAtPosition(POINT point) {
  engine()->GetPositionInfo(&point);
  LUMI_HD_CONTROL(false, ActivateAtPosition(point));
}
// Needs the same pass through the engine as ActivateAtPosition, so that selecting and activating
// refer to the same place for the same input point.
HRESULT CMediaControlHdBase::SelectAtPosition(POINT point) {
  engine()->GetPositionInfo(&point);
  LUMI_HD_CONTROL(false, SelectAtPosition(point));
}
// Pausing with exactly 1 keeps the frame-step state, so a pause does not end stepping. Pause(0)
// resumes and clears it, as does a nonzero value other than 1.
HRESULT CMediaControlHdBase::Pause(BOOL pause) { LUMI_HD_CONTROL(pause != 1, Pause(pause)); }
// The time is checked before the lookup, so a null time gives E_POINTER even when there is no
// navigator. cmd is passed on unchecked.
HRESULT CMediaControlHdBase::PlayAtTime(DVD_HMSF_TIMECODE* time, DWORD flags, IDvdCmd** cmd) {
  if (!time) return E_POINTER;
  LUMI_HD_CONTROL(true, PlayAtTime(time, flags, cmd));
}
// The direction is carried by the method and not by the sign of speed: PlayBackwards(2.0) asks for
// double speed in reverse.
HRESULT CMediaControlHdBase::PlayBackwards(double speed, DWORD flags, IDvdCmd** cmd) {
  LUMI_HD_CONTROL(true, PlayBackwards(speed, flags, cmd));
}
HRESULT CMediaControlHdBase::PlayChapter(ULONG chapter, DWORD flags, IDvdCmd** cmd) {
  LUMI_HD_CONTROL(true, PlayChapter(chapter, flags, cmd));
}
HRESULT CMediaControlHdBase::PlayForwards(double speed, DWORD flags, IDvdCmd** cmd) {
  LUMI_HD_CONTROL(true, PlayForwards(speed, flags, cmd));
}
HRESULT CMediaControlHdBase::PlayNextChapter(DWORD flags, IDvdCmd** cmd) { LUMI_HD_CONTROL(true, PlayNextChapter(flags, cmd)); }
HRESULT CMediaControlHdBase::PlayPrevChapter(DWORD flags, IDvdCmd** cmd) { LUMI_HD_CONTROL(true, PlayPrevChapter(flags, cmd)); }
HRESULT CMediaControlHdBase::PlayTitle(ULONG title, DWORD flags, IDvdCmd** cmd) {
  LUMI_HD_CONTROL(true, PlayTitle(title, flags, cmd));
}
HRESULT CMediaControlHdBase::ReplayChapter(DWORD flags, IDvdCmd** cmd) { LUMI_HD_CONTROL(true, ReplayChapter(flags, cmd)); }
// Choosing a stream does not move playback, so the frame-step state is kept; the subpicture, angle
// and karaoke choices below do the same.
HRESULT CMediaControlHdBase::SelectAudioStream(ULONG stream, DWORD flags, IDvdCmd** cmd) {
  LUMI_HD_CONTROL(false, SelectAudioStream(stream, flags, cmd));
}
HRESULT CMediaControlHdBase::SelectKaraokeAudioPresentationMode(ULONG mode) {
  LUMI_HD_CONTROL(false, SelectKaraokeAudioPresentationMode(mode));
}
HRESULT CMediaControlHdBase::SelectSubpictureStream(ULONG stream, DWORD flags, IDvdCmd** cmd) {
  LUMI_HD_CONTROL(false, SelectSubpictureStream(stream, flags, cmd));
}
HRESULT CMediaControlHdBase::SetSubpictureState(BOOL on, DWORD flags, IDvdCmd** cmd) {
  LUMI_HD_CONTROL(false, SetSubpictureState(on, flags, cmd));
}
HRESULT CMediaControlHdBase::PlayAtTimeInTitle(ULONG title, DVD_HMSF_TIMECODE* time, DWORD flags, IDvdCmd** cmd) {
  if (!time) return E_POINTER;
  LUMI_HD_CONTROL(true, PlayAtTimeInTitle(title, time, flags, cmd));
}
HRESULT CMediaControlHdBase::PlayChapterInTitle(ULONG title, ULONG chapter, DWORD flags, IDvdCmd** cmd) {
  LUMI_HD_CONTROL(true, PlayChapterInTitle(title, chapter, flags, cmd));
}
HRESULT CMediaControlHdBase::SelectAngle(ULONG angle, DWORD flags, IDvdCmd** cmd) {
  LUMI_HD_CONTROL(false, SelectAngle(angle, flags, cmd));
}
// Both ends of the period are required; leaving out either one gives E_POINTER before the
// navigator is looked up.
HRESULT CMediaControlHdBase::PlayPeriodInTitleAutoStop(ULONG title, DVD_HMSF_TIMECODE* start, DVD_HMSF_TIMECODE* end,
                                                       DWORD flags, IDvdCmd** cmd) {
  if (!start || !end) return E_POINTER;
  LUMI_HD_CONTROL(true, PlayPeriodInTitleAutoStop(title, start, end, flags, cmd));
}
// A null path is refused here, although IDvdControl2 itself takes null as a request to search for
// a disc.
HRESULT CMediaControlHdBase::SetDVDDirectory(const char16_t* path) {
  if (!path) return E_POINTER;
  LUMI_HD_CONTROL(false, SetDVDDirectory(path));
}
// Stopping ends single-frame stepping as well, hence the clear.
HRESULT CMediaControlHdBase::Stop() { LUMI_HD_CONTROL(true, Stop()); }

HRESULT CMediaControlHdBase::FrameStepForward() { return FrameStep(true); }
HRESULT CMediaControlHdBase::FrameStepBackward() { return FrameStep(false); }

// Single frames are stepped at normal speed in the stepping direction.
HRESULT CMediaControlHdBase::FrameStep(bool forward) {
  // The navigator is obtained first, so a failed lookup returns with neither the frame-step flag
  // nor the mute changed.
  HRESULT hr = S_OK;
  IDvdControl2* navigator = Navigator(&hr);
  if (!navigator) return PassHResult(hr);
  // The flag and the mute are set before any playback command, so they are already in force while
  // the change of speed and the step take place.
  engine()->SetFrameStepFlag(1);
  engine()->MuteForTrick(1);
  // The default of 1.0 stands when the engine has no information adapter of this type: a forward
  // step then sends no play command, a backward step does.
  double rate = 1.0;
  if (auto* info = dynamic_cast<CNullMediaInfo*>(engine()->mediaInfo.get())) info->GetRate(&rate);
  // A play command is sent just when rate or direction differs. At 2.0, a forward step first plays
  // forwards at 1.0; at -1.0, a backward step sends nothing. Reverse is read as a negative rate
  // but requested with a positive speed.
  if (forward && rate != 1.0)
    hr = navigator->PlayForwards(1.0, kFlushAndBlock, nullptr);
  else if (!forward && rate != -1.0)
    hr = navigator->PlayBackwards(1.0, kFlushAndBlock, nullptr);
  // If the change of speed fails, no frame is stepped, since the step would run at the wrong rate
  // or in the wrong direction.
  if (FAILED(hr)) return PassHResult(hr);
  // The step interface belongs to the graph and not to the navigator, so it is looked up
  // separately for this call.
  GraphInterface<IVideoFrameStep> step(engine(), IID_IVideoFrameStep);
  if (FAILED(step.result())) return PassHResult(step.result());
  // One frame is stepped, and the null second argument names no particular filter to do it. The
  // direction was already settled by the play command above.
  return step->Step(1, nullptr);
}

CMediaInfoHdBase::CMediaInfoHdBase(CMMAPI* engine) : CDvdInfoForwarding(engine), navigator_(engine, IID_IDvdInfo2) {}

// Replaces the inherited answer with the navigator's own state object, which the caller receives
// directly through state.
HRESULT CMediaInfoHdBase::GetState(IDvdState** state) {
  if (!state) return E_POINTER;
  HRESULT hr = S_OK;
  IDvdInfo2* navigator = InfoNavigator(&hr);
  if (!navigator) return PassHResult(hr);
  return navigator->GetState(state);
}

namespace {

// Position (the 64-bit value at offset 8 of a 24-byte record), duration,
// rate and mode of the BD navigators' information interfaces.
template <class PositionMethod>
HRESULT RecordPosition(lumi::control::LazyInterface<IUnknown>& info, LONGLONG* position, const GUID* format) {
  // Null pointers are tested first because the format is dereferenced on the next line. A format
  // other than media time is refused without touching the navigator.
  if (!position || !format) return E_POINTER;
  if (*format != TIME_FORMAT_MEDIA_TIME) return E_NOTIMPL;
  // Zeroed so that the bytes the navigator leaves unwritten have a known value.
  uint8_t record[24] = {};
  const HRESULT hr = CallLazy<PositionMethod>(info, static_cast<void*>(record));
  if (FAILED(hr)) return PassHResult(hr);
  // Copies bytes 8 to 15, and does so after success, so a failed call leaves the caller's position
  // unchanged. memcpy avoids reading a byte array through a 64-bit pointer.
  std::memcpy(position, record + 8, sizeof *position);
  return hr;
}

// Unlike the position, the duration is written by the navigator straight into the caller's
// variable. The cast relies on LONGLONG and int64_t both being 64-bit signed integers.
template <class DurationMethod>
HRESULT NavigatorDuration(lumi::control::LazyInterface<IUnknown>& info, LONGLONG* duration, const GUID* format) {
  if (!duration || !format) return E_POINTER;
  if (*format != TIME_FORMAT_MEDIA_TIME) return E_NOTIMPL;
  return CallLazy<DurationMethod>(info, reinterpret_cast<int64_t*>(duration));
}

// Reads into a local first, so the caller's mode changes just for a value from 0 to 2. A navigator
// reporting 3 gives E_UNEXPECTED and leaves the mode as it was.
template <class ModeMethod>
HRESULT NavigatorMode(lumi::control::LazyInterface<IUnknown>& info, ULONG* mode) {
  if (!mode) return E_POINTER;
  uint32_t value = 0;
  const HRESULT hr = CallLazy<ModeMethod>(info, &value);
  if (FAILED(hr)) return PassHResult(hr);
  if (!IsNavigatorMode(value)) return E_UNEXPECTED;
  *mode = value;
  return S_OK;
}

}  // namespace

// --- BD-RE ---------------------------------------------------------------------------

CMediaControlType49::CMediaControlType49(CMMAPI* engine)
    : CMediaControlHdBase(engine), control_(engine, priv::BdReNavigator::kIid) {}

// The lookup precedes the range check, so without the navigator an invalid mode such as 3 gives
// the lookup's failure; with it, the answer is E_NOTIMPL.
HRESULT CMediaControlType49::SetNavigatorMode(ULONG mode) {
  HRESULT hr = S_OK;
  IUnknown* control = control_.Get(&hr);
  if (!control) return PassHResult(hr);
  if (!IsNavigatorMode(mode)) return E_NOTIMPL;
  return lumi::CallPrivate<priv::BdReNavigator::SetNavigatorMode>(control, static_cast<uint32_t>(mode));
}

CMediaInfoType49::CMediaInfoType49(CMMAPI* engine)
    : CMediaInfoHdBase(engine), info_(engine, priv::BdReNavigatorInfo::kIid) {}

// BD-RE and BD-ROM share the record reader; just the method tag and the interface holder differ
// between them.
HRESULT CMediaInfoType49::GetCurrentPosition(LONGLONG* position, const GUID* format) {
  return RecordPosition<priv::BdReNavigatorInfo::GetPositionRecord>(info_, position, format);
}
HRESULT CMediaInfoType49::GetDuration(LONGLONG* duration, const GUID* format) {
  return NavigatorDuration<priv::BdReNavigatorInfo::GetDuration>(info_, duration, format);
}
HRESULT CMediaInfoType49::GetRate(double* rate) {
  if (!rate) return E_POINTER;
  return CallLazy<priv::BdReNavigatorInfo::GetRate>(info_, rate);
}
HRESULT CMediaInfoType49::GetNavigatorMode(ULONG* mode) {
  return NavigatorMode<priv::BdReNavigatorInfo::GetMode>(info_, mode);
}
// The cast matters because the extension is a second base class at its own offset in the object.
// The caller must cast the void pointer back to IMediaInfoExt49 and to no other type.
void* CMediaInfoType49::ExtensionInterface(int32_t id) {
  return id == MMIF_INFO_EXT_49 ? static_cast<IMediaInfoExt49*>(this) : nullptr;
}

HRESULT CMediaInfoType49::Reserved0(uintptr_t, uintptr_t, uintptr_t) { return E_NOTIMPL; }
// The count is fixed, so this succeeds without a navigator.
HRESULT CMediaInfoType49::GetItemCount(ULONG* count) {
  if (!count) return E_POINTER;
  *count = 1;
  return S_OK;
}

// The navigator writes at most 256 characters; the extra one keeps the
// name terminated when it fills them all.
constexpr size_t kItemNameLength = 256;

// Shared path of the three item getters. They pass in how to fetch the description and the name;
// this builds a complete record from the two and hands it over at the end, so an earlier failure
// leaves the caller's record untouched.
template <class Describe, class Name>
HRESULT CMediaInfoType49::ReadItem(DiscItemRecord* record, Describe describe, Name name) {
  if (!record) return E_POINTER;
  HRESULT hr = S_OK;
  IUnknown* info = info_.Get(&hr);
  if (!info) return PassHResult(hr);
  // Both the description and the text buffer start zeroed, so whatever the navigator does not fill
  // reads as zero or as the end of the string.
  DiscItemDescription description{};
  hr = describe(info, &description);
  if (FAILED(hr)) return PassHResult(hr);
  char16_t text[kItemNameLength + 1] = {};
  hr = name(info, text);
  if (FAILED(hr)) return PassHResult(hr);
  DiscItemRecord built{};
  // Built in a local record first, since the description and the name come from separate calls and
  // either can fail.
  hr = FillMediaRecord(&built, description, text);
  if (FAILED(hr)) return hr;
  // The local record is cleared whether or not the assignment succeeded, so the assignment's
  // result has to be kept in hr across the clearing.
  hr = AssignDiscItemRecord(record, built);
  ClearDiscItemRecord(&built);
  // Success codes other than S_OK are reduced to S_OK.
  return FAILED(hr) ? hr : S_OK;
}

// Shared path of the three selectors. It describes the item again to learn its id and confirm its
// kind, so a caller's outdated idea of the item is refused before anything is selected.
template <class Describe, class Select>
HRESULT CMediaInfoType49::SelectMatching(int32_t kind, Describe describe, Select select) {
  HRESULT hr = S_OK;
  IUnknown* info = info_.Get(&hr);
  if (!info) return PassHResult(hr);
  DiscItemDescription description{};
  hr = describe(info, &description);
  if (FAILED(hr)) return PassHResult(hr);
  // With a described kind of 2 and a requested kind of 1, the call ends here with E_INVALIDARG and
  // select does not run.
  if (description.kind != kind) return E_INVALIDARG;
  return select(info, description.itemId);
}

// The first argument is ignored; it is there to fit the extension interface.
HRESULT CMediaInfoType49::GetCurrentItem(ULONG, DiscItemRecord* record) {
  return ReadItem(
      record,
      [](IUnknown* i, DiscItemDescription* d) { return lumi::CallPrivate<priv::BdReNavigatorInfo::GetCurrentItem>(i, static_cast<void*>(d)); },
      [](IUnknown* i, char16_t* t) { return lumi::CallPrivate<priv::BdReNavigatorInfo::GetCurrentItemName>(i, t); });
}
// The lambda captures value while the item id arrives from SelectMatching, so the navigator
// receives the caller's value together with the id it has just reported.
HRESULT CMediaInfoType49::SelectCurrentItem(ULONG, ULONG value, int32_t kind) {
  return SelectMatching(
      kind,
      [](IUnknown* i, DiscItemDescription* d) { return lumi::CallPrivate<priv::BdReNavigatorInfo::GetCurrentItem>(i, static_cast<void*>(d)); },
      [value](IUnknown* i, int32_t item) {
        return lumi::CallPrivate<priv::BdReNavigatorInfo::SelectCurrentItem>(i, static_cast<uint32_t>(value), item);
      });
}
// The index is not checked here; whether it exists is left to the navigator's answer. It is
// narrowed once so that the description and the name are asked for with the same number.
HRESULT CMediaInfoType49::GetItem(ULONG index, DiscItemRecord* record) {
  const auto n = static_cast<uint32_t>(index);
  return ReadItem(
      record,
      [n](IUnknown* i, DiscItemDescription* d) { return lumi::CallPrivate<priv::BdReNavigatorInfo::GetItem>(i, n, static_cast<void*>(d)); },
      [n](IUnknown* i, char16_t* t) { return lumi::CallPrivate<priv::BdReNavigatorInfo::GetItemName>(i, n, t); });
}
HRESULT CMediaInfoType49::SelectItem(ULONG index, ULONG value, int32_t kind) {
  const auto n = static_cast<uint32_t>(index);
  return SelectMatching(
      kind,
      [n](IUnknown* i, DiscItemDescription* d) { return lumi::CallPrivate<priv::BdReNavigatorInfo::GetItem>(i, n, static_cast<void*>(d)); },
      [n, value](IUnknown* i, int32_t item) {
        return lumi::CallPrivate<priv::BdReNavigatorInfo::SelectItem>(i, n, static_cast<uint32_t>(value), item);
      });
}
// Both lambdas capture the same pair of indexes, which keeps the name and the description on the
// same subitem.
HRESULT CMediaInfoType49::GetSubItem(ULONG index, ULONG subIndex, DiscItemRecord* record) {
  const auto n = static_cast<uint32_t>(index), s = static_cast<uint32_t>(subIndex);
  return ReadItem(
      record,
      [n, s](IUnknown* i, DiscItemDescription* d) {
        return lumi::CallPrivate<priv::BdReNavigatorInfo::GetSubItem>(i, n, s, static_cast<void*>(d));
      },
      [n, s](IUnknown* i, char16_t* t) { return lumi::CallPrivate<priv::BdReNavigatorInfo::GetSubItemName>(i, n, s, t); });
}
// Describing and selecting must use the same two indexes; otherwise the id passed to the selection
// would belong to a different subitem.
HRESULT CMediaInfoType49::SelectSubItem(ULONG index, ULONG subIndex, ULONG value, int32_t kind) {
  const auto n = static_cast<uint32_t>(index), s = static_cast<uint32_t>(subIndex);
  return SelectMatching(
      kind,
      [n, s](IUnknown* i, DiscItemDescription* d) {
        return lumi::CallPrivate<priv::BdReNavigatorInfo::GetSubItem>(i, n, s, static_cast<void*>(d));
      },
      [n, s, value](IUnknown* i, int32_t item) {
        return lumi::CallPrivate<priv::BdReNavigatorInfo::SelectSubItem>(i, n, s, static_cast<uint32_t>(value), item);
      });
}

// --- BD-ROM and AVCHD ----------------------------------------------------------------

CMediaControlType50::CMediaControlType50(CMMAPI* engine)
    : CMediaControlHdBase(engine), control_(engine, priv::SourcePlayer::kIid) {}

// Follows the BD-RE order, with the lookup before the range check, but speaks to the player
// control interface.
HRESULT CMediaControlType50::SetNavigatorMode(ULONG mode) {
  HRESULT hr = S_OK;
  IUnknown* control = control_.Get(&hr);
  if (!control) return PassHResult(hr);
  if (!IsNavigatorMode(mode)) return E_NOTIMPL;
  return lumi::CallPrivate<priv::SourcePlayer::SetNavigatorMode>(control, static_cast<uint32_t>(mode));
}

CMediaInfoType50::CMediaInfoType50(CMMAPI* engine)
    : CMediaInfoHdBase(engine), info_(engine, priv::PlayerInfo::kIid), control_(engine, priv::SourcePlayer::kIid) {}

HRESULT CMediaInfoType50::GetCurrentPosition(LONGLONG* position, const GUID* format) {
  return RecordPosition<priv::PlayerInfo::GetPositionRecord>(info_, position, format);
}
HRESULT CMediaInfoType50::GetDuration(LONGLONG* duration, const GUID* format) {
  return NavigatorDuration<priv::PlayerInfo::GetDuration>(info_, duration, format);
}
HRESULT CMediaInfoType50::GetRate(double* rate) {
  if (!rate) return E_POINTER;
  return CallLazy<priv::PlayerInfo::GetRate>(info_, rate);
}
HRESULT CMediaInfoType50::GetNavigatorMode(ULONG* mode) {
  return NavigatorMode<priv::PlayerInfo::GetMode>(info_, mode);
}
// A constant answer that needs no navigator. The HD DVD counterpart reads its value from the disc
// navigator instead.
HRESULT CMediaInfoType50::GetNavigatorValue(ULONG* value) {
  if (!value) return E_POINTER;
  *value = 1;
  return S_OK;
}
// Converts to the extension base before the type is lost in the void pointer, so the caller gets
// that base's method table and not the one of the main adapter.
void* CMediaInfoType50::ExtensionInterface(int32_t id) {
  return id == MMIF_INFO_EXT_BD ? static_cast<IMediaInfoExtBD*>(this) : nullptr;
}

HRESULT CMediaInfoType50::Reserved0(uintptr_t, uintptr_t, uintptr_t) { return E_NOTIMPL; }

// Extension slot → navigator method: info is the player information
// interface, control the player control interface.
#define LUMI_BD_ROWS(X)                                                                                       \
  X(1, info_, PlayerInfo, 33, 1) X(2, control_, SourcePlayer, 27, 2) X(3, info_, PlayerInfo, 29, 2)           \
  X(4, control_, SourcePlayer, 45, 1) X(5, info_, PlayerInfo, 13, 1) X(6, info_, PlayerInfo, 14, 1)           \
  X(7, control_, SourcePlayer, 11, 3) X(8, control_, SourcePlayer, 4, 1) X(9, control_, SourcePlayer, 57, 3)  \
  X(10, control_, SourcePlayer, 58, 3) X(11, control_, SourcePlayer, 59, 2) X(12, control_, SourcePlayer, 9, 3) \
  X(13, control_, SourcePlayer, 10, 3) X(14, control_, SourcePlayer, 12, 3) X(15, control_, SourcePlayer, 13, 3) \
  X(16, control_, SourcePlayer, 14, 3) X(17, control_, SourcePlayer, 15, 3) X(18, control_, SourcePlayer, 16, 3) \
  X(19, info_, PlayerInfo, 10, 1) X(20, info_, PlayerInfo, 11, 2) X(21, info_, PlayerInfo, 12, 2)             \
  X(22, info_, PlayerInfo, 17, 1) X(23, info_, PlayerInfo, 18, 2) X(24, info_, PlayerInfo, 19, 2)             \
  X(25, info_, PlayerInfo, 20, 1) X(26, info_, PlayerInfo, 21, 2) X(27, info_, PlayerInfo, 22, 2)             \
  X(28, info_, PlayerInfo, 23, 1) X(29, info_, PlayerInfo, 24, 2) X(30, info_, PlayerInfo, 25, 2)             \
  X(31, info_, PlayerInfo, 36, 2) X(32, control_, SourcePlayer, 60, 1) X(33, control_, SourcePlayer, 22, 1)   \
  X(34, info_, PlayerInfo, 5, 2) X(35, info_, PlayerInfo, 42, 1)

// The parameter and argument lists are chosen by pasting the row's arity onto these names. An
// arity outside 1 to 3 has no list and would not compile.
#define LUMI_BD_PARAMS_1 uintptr_t a
#define LUMI_BD_PARAMS_2 uintptr_t a, uintptr_t b
#define LUMI_BD_PARAMS_3 uintptr_t a, uintptr_t b, uintptr_t c
#define LUMI_BD_ARGS_1 a
#define LUMI_BD_ARGS_2 a, b
#define LUMI_BD_ARGS_3 a, b, c
// A row turns into one method. X(2, control_, SourcePlayer, 27, 2) becomes Call2(a, b), which
// calls SourcePlayer::Call27 on control_ with a and b. The slot and the navigator's method number
// are unrelated, so the row must state both.
#define LUMI_BD_DEFINE(slot, field, iface, method, arity)                                  \
  HRESULT CMediaInfoType50::Call##slot(LUMI_BD_PARAMS_##arity) {                           \
    return CallLazy<priv::iface::Call##method>(field, LUMI_BD_ARGS_##arity);               \
  }
// Generates the definitions for slots 1 to 35. A new or changed row needs a declaration of the
// same arity in the class, or the definition matches no member.
LUMI_BD_ROWS(LUMI_BD_DEFINE)
#undef LUMI_BD_DEFINE

// --- HD DVD --------------------------------------------------------------------------

CMediaControlType51::CMediaControlType51(CMMAPI* engine)
    : CMediaControlHdBase(engine), hd_(engine, priv::HdDvdNavigator::kIid) {}

// As the DVD pair's, without touching the frame-step flag.
HRESULT CMediaControlType51::SeekToTime(double fraction, DWORD flags, IDvdCmd** cmd) {
  // The fraction is tested before the lookup, so an invalid one gives E_INVALIDARG even without a
  // navigator.
  if (!lumi::control::IsSeekFraction(fraction)) return E_INVALIDARG;
  HRESULT hr = S_OK;
  IDvdControl2* navigator = Navigator(&hr);
  if (!navigator) return PassHResult(hr);
  return DvdNavigatorSeekToTime(engine(), navigator, fraction, flags, cmd);
}

HRESULT CMediaControlType51::SetNavigatorMode(ULONG mode) {
  HRESULT hr = S_OK;
  IUnknown* hd = hd_.Get(&hr);
  if (!hd) return PassHResult(hr);
  // A mode above 2 is E_INVALIDARG here, whereas the Blu-ray adapters answer E_NOTIMPL; callers
  // comparing codes must allow for both.
  if (!IsNavigatorMode(mode)) return E_INVALIDARG;
  return lumi::CallPrivate<priv::HdDvdNavigator::SetNavigatorMode>(hd, static_cast<uint32_t>(mode));
}

void* CMediaControlType51::ExtensionInterface(int32_t id) {
  return id == MMIF_CONTROL_EXT_HDDVD ? static_cast<IMediaControlExtHDDVD*>(this) : nullptr;
}

// The navigator's method takes three arguments but the extension exposes one, so the other two are
// filled with pointer-sized zeros. Command10 and Command11 do the same.
HRESULT CMediaControlType51::Command9(uintptr_t value) {
  return CallLazy<priv::HdDvdNavigator::Command9>(hd_, value, uintptr_t{0}, uintptr_t{0});
}
HRESULT CMediaControlType51::Command10(uintptr_t value) {
  return CallLazy<priv::HdDvdNavigator::Command10>(hd_, value, uintptr_t{0}, uintptr_t{0});
}
HRESULT CMediaControlType51::Command11(uintptr_t value) {
  return CallLazy<priv::HdDvdNavigator::Command11>(hd_, value, uintptr_t{0}, uintptr_t{0});
}

// Directions beyond the four standard ones (5 to 8).
HRESULT CMediaControlType51::SelectBeyond(int32_t direction) {
  // Goes through the standard IDvdControl2 method and not the private interface. The cast is
  // needed because DVD_RELATIVE_BUTTON names just 1 to 4.
  HRESULT hr = S_OK;
  IDvdControl2* navigator = Navigator(&hr);
  if (!navigator) return PassHResult(hr);
  return navigator->SelectRelativeButton(static_cast<DVD_RELATIVE_BUTTON>(direction));
}
HRESULT CMediaControlType51::SelectButton5() { return SelectBeyond(5); }
HRESULT CMediaControlType51::SelectButton6() { return SelectBeyond(6); }
HRESULT CMediaControlType51::SelectButton7() { return SelectBeyond(7); }
HRESULT CMediaControlType51::SelectButton8() { return SelectBeyond(8); }

HRESULT CMediaControlType51::GetPlayerFlag(BOOL* on) {
  if (!on) return E_POINTER;
  // The flag lives on the information interface, while this control adapter keeps the navigator
  // interface, so it is looked up for this call.
  GraphInterface<IUnknown> info(engine(), priv::HdDvdNavigatorInfo::kIid);
  if (FAILED(info.result())) return PassHResult(info.result());
  // The flag is taken from the second word and the first is ignored. It must equal 1 to count as
  // set: words of {1, 2} give FALSE, {0, 1} give TRUE.
  int32_t words[2] = {0, 0};
  const HRESULT hr = lumi::CallPrivate<priv::HdDvdNavigatorInfo::GetPlayerWords>(info.get(), words);
  if (FAILED(hr)) return PassHResult(hr);
  *on = words[1] == 1 ? TRUE : FALSE;
  return S_OK;
}

HRESULT CMediaControlType51::Command15() { return CallLazy<priv::HdDvdNavigator::Command15>(hd_); }

HRESULT CMediaControlType51::SetDiscPath(const char16_t* path) {
  if (!path) return E_POINTER;
  // The engine gets the path before the navigator is looked up, so it has been told even when the
  // call below fails.
  engine()->SetNavigatorText(path);
  return CallLazy<priv::HdDvdNavigator::SetNavigatorText>(hd_, path);
}

HRESULT CMediaControlType51::Command18(uintptr_t value) {
  return CallLazy<priv::HdDvdNavigator::Command18>(hd_, value);
}
HRESULT CMediaControlType51::Command14(uintptr_t a, uintptr_t b, uintptr_t c, uintptr_t d) {
  // The first two arguments are cut to 16 bits, so 0x12345 arrives as 0x2345; the last two keep
  // their full width.
  return CallLazy<priv::HdDvdNavigator::Command14>(hd_, static_cast<uint16_t>(a), static_cast<uint16_t>(b), c, d);
}
HRESULT CMediaControlType51::Command22() { return CallLazy<priv::HdDvdNavigator::Command22>(hd_); }
HRESULT CMediaControlType51::Reserved13(uintptr_t) { return E_NOTIMPL; }

CMediaInfoType51::CMediaInfoType51(CMMAPI* engine)
    : CMediaInfoHdBase(engine), hdInfo_(engine, priv::HdDvdNavigatorInfo::kIid) {}

// Position and duration come from the standard IDvdInfo2 through the helpers shared with DVD,
// unlike the Blu-ray adapters, which read them from a private interface. The pointer and format
// checks are repeated here so that they precede the lookup.
HRESULT CMediaInfoType51::GetCurrentPosition(LONGLONG* position, const GUID* format) {
  if (!position || !format) return E_POINTER;
  if (*format != TIME_FORMAT_MEDIA_TIME) return E_NOTIMPL;
  HRESULT hr = S_OK;
  IDvdInfo2* navigator = InfoNavigator(&hr);
  if (!navigator) return PassHResult(hr);
  return DvdNavigatorPosition(navigator, position, format);
}
HRESULT CMediaInfoType51::GetDuration(LONGLONG* duration, const GUID* format) {
  if (!duration || !format) return E_POINTER;
  if (*format != TIME_FORMAT_MEDIA_TIME) return E_NOTIMPL;
  HRESULT hr = S_OK;
  IDvdInfo2* navigator = InfoNavigator(&hr);
  if (!navigator) return PassHResult(hr);
  return DvdNavigatorDuration(navigator, duration, format);
}
HRESULT CMediaInfoType51::GetNavigatorValue(ULONG* value) {
  if (!value) return E_POINTER;
  // The value is delivered in the low six bits of a byte and the top two are masked off: 0xC5
  // becomes 0x05. On failure the caller's value is not written.
  uint8_t byte = 0;
  const HRESULT hr = CallLazy<priv::HdDvdNavigatorInfo::GetNavigatorByte>(hdInfo_, &byte);
  if (FAILED(hr)) return hr;
  *value = byte & 0x3Fu;
  return S_OK;
}
HRESULT CMediaInfoType51::GetCurrentAudioEx(ULONG* stream) {
  if (!stream) return E_POINTER;
  // The navigator writes directly through the caller's pointer; the cast relies on ULONG being 32
  // bits wide, as it is on Windows. The subpicture query below does likewise.
  return CallLazy<priv::HdDvdNavigatorInfo::GetCurrentAudio>(hdInfo_, reinterpret_cast<uint32_t*>(stream));
}
HRESULT CMediaInfoType51::GetCurrentSubpictureEx(ULONG* stream) {
  if (!stream) return E_POINTER;
  return CallLazy<priv::HdDvdNavigatorInfo::GetCurrentSubpicture>(hdInfo_, reinterpret_cast<uint32_t*>(stream));
}
HRESULT CMediaInfoType51::GetRate(double* rate) {
  if (!rate) return E_POINTER;
  return CallLazy<priv::HdDvdNavigatorInfo::GetRate>(hdInfo_, rate);
}
HRESULT CMediaInfoType51::GetNavigatorMode(ULONG* mode) {
  // Uses the common range check, so a mode above 2 from this navigator is also reported as
  // E_UNEXPECTED.
  return NavigatorMode<priv::HdDvdNavigatorInfo::GetMode>(hdInfo_, mode);
}
