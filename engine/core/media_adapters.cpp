// Default adapter pair: nothing is supported until a media type says so,
// except the operations every DVD-shaped navigator in the graph answers and
// the navigator protocols that reach the maker's navigators through
// reserved values of IDvdInfo2::GetCurrentUOPS.
#include "core/media_adapters.h"

#include <new>

#include "core/cmmapi.h"
#include "core/engine_helpers.h"
#include "core/filter_catalogue.h"
#include "graph/graph_builder.h"
#include "graph/graph_utility.h"
#include "types/hresult.h"

// Answers the adapter calls that have a default, usually by asking a navigator in the engine's
// graph, and refuses the others with E_NOTIMPL. QueryEngineGraph turns the engine pointer into one
// counted interface, and CallInterface releases that reference when the call ends. Control
// operations go out through LUMI_FORWARD_CONTROL, some of them after frame stepping has been
// ended. The mode and value operations send a number through GetCurrentUOPS and judge the reply by
// whether that number is still there afterwards. The stream queries look up one particular filter
// instead. The item record functions at the end manage names that the record owns.
HRESULT QueryEngineGraph(CMMAPI* engine, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  TQVGraphBuilder* builder = engine ? engine->graphBuilder.get() : nullptr;
  if (!builder) return E_NOTIMPL;
  void* found = nullptr;
  const HRESULT hr = builder->QueryGraphInterface(iid, &found);
  if (FAILED(hr)) return hr;
  // A lookup that succeeds without delivering a pointer becomes a failure here. CallInterface
  // relies on this: a successful result() means that p_ can be dereferenced.
  if (!found) return E_NOINTERFACE;
  *out = found;
  return S_OK;
}

namespace {

// An interface of the engine's graph held for one call.
template <class T>
class CallInterface {
 public:
  // The cast is unchecked, so iid must be the id of T. On failure QueryEngineGraph leaves the
  // pointer null, or does not reach it at all, and the destructor then has nothing to release.
  CallInterface(CMMAPI* engine, REFIID iid) { hr_ = QueryEngineGraph(engine, iid, reinterpret_cast<void**>(&p_)); }
  ~CallInterface() {
    if (p_) p_->Release();
  }
  // A copy would release the same single reference a second time.
  CallInterface(const CallInterface&) = delete;
  CallInterface& operator=(const CallInterface&) = delete;
  HRESULT result() const { return hr_; }
  // Use only after result() has been tested; the pointer is null when the lookup failed.
  T* operator->() const { return p_; }
  T* get() const { return p_; }

 private:
  T* p_ = nullptr;
  HRESULT hr_ = E_FAIL;
};

// Reserved in-values of GetCurrentUOPS that the maker's navigators answer.
constexpr ULONG kValueQuery = 0x80000001u;
constexpr ULONG kModeQuery = 0x80000002u;
// Indexed by the navigator mode, so only modes 0 to 2 may be used as a subscript. Mode 1, for
// example, sends 0x80000004.
constexpr ULONG kModeValues[] = {0x80000003u, 0x80000004u, 0x80000005u};
// Counts the catalogue navigator keeps when it answers the stream queries.
constexpr ULONG kAudioCountMark = 9;
// One more than the 32 subpicture streams a DVD title can have, just as 9 is one more than its 8
// audio streams. A real stream count therefore cannot be mistaken for the mark.
constexpr ULONG kSubpictureCountMark = 33;

}  // namespace

// Expands to several statements that declare a local and return, so it has to be the last thing in
// a braced function body. The caller's semicolon completes the final return. The navigator's
// result is computed before the local's destructor releases the interface, and it is returned as
// it is; only a failed lookup goes through PassHResult.
#define LUMI_FORWARD_CONTROL(call)                                 \
  CallInterface<IDvdControl2> navigator(engine(), IID_IDvdControl2); \
  if (FAILED(navigator.result())) return PassHResult(navigator.result()); \
  return navigator->call

// Const because the adapter itself does not change; the flag lives in the engine. Without an
// engine this does nothing.
void CNullMediaControl::ClearFrameStep() const {
  if (engine_) engine_->SetFrameStepFlag(0);
}
// The default adapter embeds no extension, so each id yields null.
void* CNullMediaControl::ExtensionInterface(int32_t) { return nullptr; }
void* CNullMediaInfo::ExtensionInterface(int32_t) { return nullptr; }

// The refusals from here to SeekToTime touch neither the engine nor their arguments. An IDvdCmd
// out pointer is not written, so the caller has to initialise it before reading it.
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
// From here to StillOff, each operation calls the IDvdControl2 method of the same name on the
// engine's graph. With no engine or no graph builder, the E_NOTIMPL of QueryEngineGraph goes
// through PassHResult instead.
HRESULT CNullMediaControl::AcceptParentalLevelChange(BOOL accept) {
  LUMI_FORWARD_CONTROL(AcceptParentalLevelChange(accept));
}
HRESULT CNullMediaControl::ActivateButton() {
  LUMI_FORWARD_CONTROL(ActivateButton());
}
HRESULT CNullMediaControl::PlayAtTimeInTitle(ULONG title, DVD_HMSF_TIMECODE* time, DWORD flags, IDvdCmd** cmd) {
  // Has to come before the macro, which returns. The flag is therefore cleared even when no
  // navigator is found or the navigator refuses the request.
  ClearFrameStep();
  LUMI_FORWARD_CONTROL(PlayAtTimeInTitle(title, time, flags, cmd));
}
HRESULT CNullMediaControl::PlayChapterInTitle(ULONG title, ULONG chapter, DWORD flags, IDvdCmd** cmd) {
  ClearFrameStep();
  LUMI_FORWARD_CONTROL(PlayChapterInTitle(title, chapter, flags, cmd));
}
HRESULT CNullMediaControl::Resume(DWORD flags, IDvdCmd** cmd) {
  ClearFrameStep();
  LUMI_FORWARD_CONTROL(Resume(flags, cmd));
}
HRESULT CNullMediaControl::ReturnFromSubmenu(DWORD flags, IDvdCmd** cmd) {
  LUMI_FORWARD_CONTROL(ReturnFromSubmenu(flags, cmd));
}
HRESULT CNullMediaControl::SelectAndActivateButton(ULONG button) {
  LUMI_FORWARD_CONTROL(SelectAndActivateButton(button));
}
HRESULT CNullMediaControl::SelectAngle(ULONG angle, DWORD flags, IDvdCmd** cmd) {
  LUMI_FORWARD_CONTROL(SelectAngle(angle, flags, cmd));
}
HRESULT CNullMediaControl::SelectButton(ULONG button) {
  LUMI_FORWARD_CONTROL(SelectButton(button));
}
HRESULT CNullMediaControl::SelectDefaultAudioLanguage(LCID language, DVD_AUDIO_LANG_EXT extension) {
  LUMI_FORWARD_CONTROL(SelectDefaultAudioLanguage(language, extension));
}
HRESULT CNullMediaControl::SelectDefaultMenuLanguage(LCID language) {
  LUMI_FORWARD_CONTROL(SelectDefaultMenuLanguage(language));
}
HRESULT CNullMediaControl::SelectDefaultSubpictureLanguage(LCID language, DVD_SUBPICTURE_LANG_EXT extension) {
  LUMI_FORWARD_CONTROL(SelectDefaultSubpictureLanguage(language, extension));
}
HRESULT CNullMediaControl::SelectParentalCountry(BYTE* country) {
  LUMI_FORWARD_CONTROL(SelectParentalCountry(country));
}
HRESULT CNullMediaControl::SelectParentalLevel(ULONG level) {
  LUMI_FORWARD_CONTROL(SelectParentalLevel(level));
}
HRESULT CNullMediaControl::SelectRelativeButton(DVD_RELATIVE_BUTTON button) {
  LUMI_FORWARD_CONTROL(SelectRelativeButton(button));
}
HRESULT CNullMediaControl::SelectVideoModePreference(ULONG mode) {
  LUMI_FORWARD_CONTROL(SelectVideoModePreference(mode));
}
HRESULT CNullMediaControl::ShowMenu(DVD_MENU_ID menu, DWORD flags, IDvdCmd** cmd) {
  LUMI_FORWARD_CONTROL(ShowMenu(menu, flags, cmd));
}
HRESULT CNullMediaControl::StillOff() {
  ClearFrameStep();
  LUMI_FORWARD_CONTROL(StillOff());
}
HRESULT CNullMediaControl::PlayChaptersAutoStop(ULONG, ULONG, ULONG, DWORD, IDvdCmd**) { return E_NOTIMPL; }
HRESULT CNullMediaControl::PlayPeriodInTitleAutoStop(ULONG, DVD_HMSF_TIMECODE*, DVD_HMSF_TIMECODE*, DWORD, IDvdCmd**) { return E_NOTIMPL; }
HRESULT CNullMediaControl::SetDVDDirectory(const char16_t*) { return E_NOTIMPL; }
HRESULT CNullMediaControl::SetGPRM(ULONG, WORD, DWORD, IDvdCmd**) { return E_NOTIMPL; }
HRESULT CNullMediaControl::SetOption(DVD_OPTION_FLAG, BOOL) { return E_NOTIMPL; }
HRESULT CNullMediaControl::SetState(IDvdState*, DWORD, IDvdCmd**) { return E_NOTIMPL; }
HRESULT CNullMediaControl::Stop() { return E_NOTIMPL; }
// Through the adapter's own operations, so a type's override runs.
HRESULT CNullMediaControl::PlayAtTimeEx(DVD_HMSF_TIMECODE* time, DWORD flags, IDvdCmd** cmd) {
  // Virtual call: an adapter that overrides only PlayAtTime gets this operation as well.
  return PlayAtTime(time, flags, cmd);
}
// Types whose seek takes 32 bits see the low half of the position.
HRESULT CNullMediaControl::SeekToPosition64(uint64_t position, DWORD flags, IDvdCmd** cmd) {
  // The upper 32 bits are dropped: position 0x100000005 seeks to 5. A type with longer positions
  // has to override this method.
  return SeekToPosition(static_cast<ULONG>(position), flags, cmd);
}
HRESULT CNullMediaControl::FrameStepForward() { return E_NOTIMPL; }
HRESULT CNullMediaControl::FrameStepBackward() { return E_NOTIMPL; }
// Modes 0 to 2 each send their reserved number and mode 4 sends 0; mode 3 and anything above 4 is
// refused before the builder or navigator is asked for anything. The mode counts as accepted when
// the navigator leaves the number as it was. For mode 0, 0x80000003 still in place gives S_OK, and
// any other content gives E_NOTIMPL.
HRESULT CNullMediaControl::SetNavigatorMode(ULONG mode) {
  CallInterface<IDvdInfo2> navigator(engine(), IID_IDvdInfo2);
  if (FAILED(navigator.result())) return PassHResult(navigator.result());
  ULONG inValue = 0;
  switch (mode) {
    case 0: case 1: case 2: inValue = kModeValues[mode]; break;
    case 4: inValue = 0; break;
    default: return E_NOTIMPL;
  }
  // engine() cannot be null here, because QueryEngineGraph fails for a null engine and that
  // failure has already returned.
  TQVGraphBuilder* builder = engine()->graphBuilder.get();
  // Modes 0 to 2 pass FALSE, so leaving mode 4 also withdraws the request made for it.
  if (builder && builder->utility) builder->utility->PlayerRequest23(mode == 4 ? TRUE : FALSE);
  ULONG value = inValue;
  navigator->GetCurrentUOPS(&value);  // only whether the value stays matters
  return value == inValue ? S_OK : E_NOTIMPL;
}

#define LUMI_DVD_INFO_NOT_IMPLEMENTED(name, parameters, arguments) \
  HRESULT CNullMediaInfo::name parameters { return E_NOTIMPL; }
// Defines the 34 queries of the slot list as refusals. The out parameters are not written.
LUMI_DVD_INFO_SLOTS(LUMI_DVD_INFO_NOT_IMPLEMENTED)
#undef LUMI_DVD_INFO_NOT_IMPLEMENTED
HRESULT CNullMediaInfo::GetCurrentPosition(LONGLONG*, const GUID*) { return E_NOTIMPL; }
HRESULT CNullMediaInfo::GetDuration(LONGLONG*, const GUID*) { return E_NOTIMPL; }
// The navigator's answer arrives in the HRESULT, not in the probe. An untouched probe marks that
// HRESULT as the value; a navigator that writes its prohibited-operation flags there changes the
// probe, and the preset 47 stays. The preset is also what the caller finds in *value when the
// navigator lookup fails.
HRESULT CNullMediaInfo::GetNavigatorValue(ULONG* value) {
  if (!value) return E_POINTER;
  *value = 47;
  CallInterface<IDvdInfo2> navigator(engine(), IID_IDvdInfo2);
  if (FAILED(navigator.result())) return PassHResult(navigator.result());
  ULONG probe = kValueQuery;
  const HRESULT hr = navigator->GetCurrentUOPS(&probe);
  if (probe == kValueQuery) *value = static_cast<ULONG>(hr);
  return S_OK;
}
namespace {

// IDvdInfo2 of the catalogue's DVD navigator filter: S_FALSE (nothing held)
// when the graph has no such filter.
HRESULT CatalogueNavigatorInfo(CMMAPI* engine, IDvdInfo2** info) {
  *info = nullptr;
  TQVGraphBuilder* builder = engine ? engine->graphBuilder.get() : nullptr;
  if (!builder) return S_FALSE;
  IBaseFilter* filter = nullptr;
  // S_FALSE is a success code, so callers have to compare with it before they use FAILED.
  // Otherwise they would go on with a null info pointer.
  if (builder->FindFilterByClsid(CLSID_QVNAVX, &filter) != S_OK || !filter) return S_FALSE;
  const HRESULT hr = filter->QueryInterface(IID_IDvdInfo2, reinterpret_cast<void**>(info));
  // The queried interface holds its own reference, so the filter's can go whether or not the query
  // succeeded.
  filter->Release();
  if (FAILED(hr)) return hr;
  return *info ? S_OK : E_NOINTERFACE;
}

}  // namespace

// The preset 0xFFFFFFFF means that no stream is known, and it stays when the filter is absent, the
// query fails or the count mark has been overwritten. With 9 still in available, current is taken
// as the stream. A failed query is reported as S_FALSE, unlike in GetCurrentSubpictureEx, which
// returns the navigator's own result.
HRESULT CNullMediaInfo::GetCurrentAudioEx(ULONG* stream) {
  if (!stream) return E_POINTER;
  *stream = 0xFFFFFFFFu;
  IDvdInfo2* info = nullptr;
  const HRESULT found = CatalogueNavigatorInfo(engine(), &info);
  if (found == S_FALSE) return S_OK;
  if (FAILED(found)) return PassHResult(found);
  ULONG available = kAudioCountMark, current = 1;
  const HRESULT hr = info->GetCurrentAudio(&available, &current);
  info->Release();
  if (FAILED(hr)) return S_FALSE;
  if (available == kAudioCountMark) *stream = current;
  return S_OK;
}

HRESULT CNullMediaInfo::GetCurrentSubpictureEx(ULONG* stream) {
  if (!stream) return E_POINTER;
  *stream = 0xFFFFFFFFu;
  IDvdInfo2* info = nullptr;
  const HRESULT found = CatalogueNavigatorInfo(engine(), &info);
  if (found == S_FALSE) return S_OK;
  if (FAILED(found)) return PassHResult(found);
  ULONG available = kSubpictureCountMark, current = 1;
  BOOL disabled = FALSE;
  const HRESULT hr = info->GetCurrentSubpicture(&available, &current, &disabled);
  info->Release();
  // A failed query or an overwritten mark, such as an available count of 4 in place of 33, leaves
  // 0xFFFFFFFF in *stream.
  if (SUCCEEDED(hr) && available == kSubpictureCountMark) *stream = current;
  return hr;
}
HRESULT CNullMediaInfo::GetDVDTextLanguageInfo(ULONG, ULONG*, LCID*, DVD_TextCharSet*) { return E_NOTIMPL; }
HRESULT CNullMediaInfo::GetDVDTextNumberOfLanguages(ULONG*) { return E_NOTIMPL; }
HRESULT CNullMediaInfo::GetDVDTextStringAsNative(ULONG, ULONG, BYTE*, ULONG, ULONG*, DVD_TextStringType*) { return E_NOTIMPL; }
HRESULT CNullMediaInfo::GetDVDTextStringAsUnicode(ULONG, ULONG, char16_t*, ULONG, ULONG*, DVD_TextStringType*) { return E_NOTIMPL; }
HRESULT CNullMediaInfo::GetState(IDvdState**) { return E_NOTIMPL; }
HRESULT CNullMediaInfo::GetRate(double*) { return E_NOTIMPL; }
// Here too the HRESULT carries the answer, so it is not tested for failure. Unlike
// GetNavigatorValue there is no preset: if the probe was changed, the result is E_NOTIMPL and
// *mode is not written.
HRESULT CNullMediaInfo::GetNavigatorMode(ULONG* mode) {
  if (!mode) return E_POINTER;
  CallInterface<IDvdInfo2> navigator(engine(), IID_IDvdInfo2);
  if (FAILED(navigator.result())) return PassHResult(navigator.result());
  ULONG probe = kModeQuery;
  const HRESULT hr = navigator->GetCurrentUOPS(&probe);
  if (probe != kModeQuery) return E_NOTIMPL;
  *mode = static_cast<ULONG>(hr);
  return S_OK;
}
// Answers 32 both ways when the builder holds a graph, and otherwise 1 forward and 0 backward.
// Either pointer may be null when the caller wants only one limit, and a missing engine counts as
// no graph.
HRESULT CNullMediaInfo::GetScanSpeedLimits(ULONG* forward, ULONG* backward) {
  TQVGraphBuilder* builder = engine() ? engine()->graphBuilder.get() : nullptr;
  const bool graph = builder && builder->graphBuilder;
  if (forward) *forward = graph ? 32 : 1;
  if (backward) *backward = graph ? 32 : 0;
  return S_OK;
}
HRESULT CNullMediaInfo::Reserved48(void*) { return E_NOTIMPL; }


// --- item records -------------------------------------------------------------

HRESULT AssignDiscItemRecord(DiscItemRecord* target, const DiscItemRecord& source) {
  if (!target) return E_POINTER;
  // Spares a self-assignment two allocations that could fail.
  if (target == &source) return S_OK;
  BSTR first = nullptr, second = nullptr;
  // A null name stays null and is not an error; only a failed copy of an existing name is.
  // SysAllocString copies up to the first null character.
  if (source.firstName && !(first = SysAllocString(source.firstName))) return E_OUTOFMEMORY;
  if (source.secondName && !(second = SysAllocString(source.secondName))) {
    // The first copy belongs to nobody yet, so it has to be freed here. It may be null, which
    // SysFreeString accepts.
    SysFreeString(first);
    return E_OUTOFMEMORY;
  }
  // Nothing can fail from here on. The old names are freed, so the target must come in
  // initialised, each name either null or a BSTR it owns.
  SysFreeString(target->firstName);
  SysFreeString(target->secondName);
  target->firstHalf = source.firstHalf;
  target->secondHalf = source.secondHalf;
  target->firstName = first;
  target->secondName = second;
  return S_OK;
}

// The two halves keep their values. Because the names are nulled, a second call does nothing and
// the record can serve again as a target of AssignDiscItemRecord.
void ClearDiscItemRecord(DiscItemRecord* record) {
  if (!record) return;
  SysFreeString(record->firstName);
  SysFreeString(record->secondName);
  record->firstName = nullptr;
  record->secondName = nullptr;
}
