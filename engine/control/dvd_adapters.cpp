/*
 * Carries the engine's playback and information calls for a DVD-Video title to the graph's
 * IDvdControl2 and IDvdInfo2. The control and information adapters each look up their interface
 * once, in the constructor, and keep that reference until they are destroyed, so the graph must
 * already hold its navigator when they are made. Their methods call through the pointer without
 * testing it, which makes valid() the precondition for using them. The free functions at the end
 * of each half take the navigator as an argument and do the time conversion, so another adapter
 * can share them.
 */
#include "control/dvd_adapters.h"

#include "control/adapter_support.h"
#include "graph/graph_builder.h"
#include "graph/private_interfaces.h"
#include "media/media_guids.h"

using lumi::control::GraphInterface;

namespace {

// The caller owns the reference it gets back. A null engine and a failed query both give null, and
// that null is what valid() reports.
template <class T>
T* LookUp(CMMAPI* engine, REFIID iid) {
  T* found = nullptr;
  if (!engine || FAILED(QueryEngineGraph(engine, iid, reinterpret_cast<void**>(&found)))) return nullptr;
  return found;
}

constexpr int32_t kVideoMediaDisc = 53;

}  // namespace

// --- control ---------------------------------------------------------------------

CMediaControlType1::CMediaControlType1(CMMAPI* engine)
    : CNullMediaControl(engine), navigator_(LookUp<IDvdControl2>(engine, IID_IDvdControl2)) {}

CMediaControlType1::~CMediaControlType1() {
  // Gives back the one reference LookUp obtained in the constructor.
  if (navigator_) navigator_->Release();
  navigator_ = nullptr;
}

// The point is a by-value copy that the engine rewrites in place, so the caller's point stays as
// it was.
POINT CMediaControlType1::Converted(POINT point) const {
  engine()->GetPositionInfo(&point);  // an unconverted point still goes
  return point;
}

HRESULT CMediaControlType1::ActivateAtPosition(POINT point) { return navigator_->ActivateAtPosition(Converted(point)); }
HRESULT CMediaControlType1::Pause(BOOL pause) {
  // Only a pause value of exactly 1 keeps the frame-step flag; resuming with 0 clears it before
  // playback goes on.
  if (pause != 1) ClearFrameStep();
  return navigator_->Pause(pause);
}
HRESULT CMediaControlType1::PlayAtTime(DVD_HMSF_TIMECODE* time, DWORD flags, IDvdCmd** cmd) {
  // The null test comes before ClearFrameStep, so a rejected call leaves the engine's flag
  // untouched.
  if (!time) return E_POINTER;
  ClearFrameStep();
  return navigator_->PlayAtTime(time, flags, cmd);
}
HRESULT CMediaControlType1::PlayBackwards(double speed, DWORD flags, IDvdCmd** cmd) {
  return navigator_->PlayBackwards(speed, flags, cmd);
}
HRESULT CMediaControlType1::PlayChapter(ULONG chapter, DWORD flags, IDvdCmd** cmd) {
  ClearFrameStep();
  return navigator_->PlayChapter(chapter, flags, cmd);
}
HRESULT CMediaControlType1::PlayForwards(double speed, DWORD flags, IDvdCmd** cmd) {
  ClearFrameStep();
  return navigator_->PlayForwards(speed, flags, cmd);
}
HRESULT CMediaControlType1::PlayNextChapter(DWORD flags, IDvdCmd** cmd) {
  ClearFrameStep();
  return navigator_->PlayNextChapter(flags, cmd);
}
HRESULT CMediaControlType1::PlayPrevChapter(DWORD flags, IDvdCmd** cmd) {
  ClearFrameStep();
  return navigator_->PlayPrevChapter(flags, cmd);
}
HRESULT CMediaControlType1::PlayTitle(ULONG title, DWORD flags, IDvdCmd** cmd) {
  ClearFrameStep();
  return navigator_->PlayTitle(title, flags, cmd);
}
HRESULT CMediaControlType1::ReplayChapter(DWORD flags, IDvdCmd** cmd) {
  ClearFrameStep();
  return navigator_->ReplayChapter(flags, cmd);
}
HRESULT CMediaControlType1::SelectAtPosition(POINT point) { return navigator_->SelectAtPosition(Converted(point)); }
HRESULT CMediaControlType1::SelectAudioStream(ULONG stream, DWORD flags, IDvdCmd** cmd) {
  return navigator_->SelectAudioStream(stream, flags, cmd);
}
HRESULT CMediaControlType1::SelectKaraokeAudioPresentationMode(ULONG mode) {
  return navigator_->SelectKaraokeAudioPresentationMode(mode);
}
HRESULT CMediaControlType1::SelectSubpictureStream(ULONG stream, DWORD flags, IDvdCmd** cmd) {
  return navigator_->SelectSubpictureStream(stream, flags, cmd);
}

// A video-media disc shows its subtitles through a subtitle filter of its
// own beside the navigator's sub-pictures.
HRESULT CMediaControlType1::SetSubpictureState(BOOL on, DWORD flags, IDvdCmd** cmd) {
  if (engine()->mediaType == kVideoMediaDisc) {
    TQVGraphBuilder* builder = engine()->graphBuilder.get();
    IUnknown* subtitles = nullptr;
    // The switch of the subtitle filter is best effort: with no builder or no such filter the step
    // is skipped, and the caller's result comes from the navigator alone.
    if (builder && builder->FindFilterInterface(lumi::priv::SubtitleControl::kIid, reinterpret_cast<void**>(&subtitles)) ==
                       S_OK &&
        subtitles) {
      lumi::CallPrivate<lumi::priv::SubtitleControl::SetState>(subtitles, static_cast<int32_t>(on));
    }
    // Stands outside the test above so that a pointer delivered with a success code other than
    // S_OK is released too.
    if (subtitles) subtitles->Release();
  }
  return navigator_->SetSubpictureState(on, flags, cmd);
}

HRESULT CMediaControlType1::SeekToTime(double fraction, DWORD flags, IDvdCmd** cmd) {
  // DvdNavigatorSeekToTime makes the same test, but it has to pass here first or a rejected
  // fraction would still clear the frame-step flag.
  if (!lumi::control::IsSeekFraction(fraction)) return E_INVALIDARG;
  ClearFrameStep();
  return DvdNavigatorSeekToTime(engine(), navigator_, fraction, flags, cmd);
}

HRESULT CMediaControlType1::SetDVDDirectory(const char16_t* path) {
  if (!path) return E_POINTER;
  return navigator_->SetDVDDirectory(path);
}

HRESULT DvdNavigatorSeekToTime(CMMAPI* engine, IDvdControl2* navigator, double fraction, DWORD flags, IDvdCmd** cmd) {
  if (!lumi::control::IsSeekFraction(fraction)) return E_INVALIDARG;
  lumi::control::TitleTiming timing;
  const HRESULT read = lumi::control::ReadTitleTiming(engine, &timing);
  // Without the title's timing a fraction has no time code, so the seek stops before the navigator
  // is touched.
  if (FAILED(read)) return read;
  DVD_HMSF_TIMECODE time = lumi::control::FractionTimeCode(timing, fraction);
  const HRESULT hr = navigator->PlayAtTime(&time, flags, cmd);
  // Success codes such as S_FALSE are flattened to S_OK; a failure keeps its own code.
  return FAILED(hr) ? PassHResult(hr) : S_OK;
}

// --- information -----------------------------------------------------------------

CMediaInfoType1::CMediaInfoType1(CMMAPI* engine)
    : CDvdInfoForwarding(engine), navigator_(LookUp<IDvdInfo2>(engine, IID_IDvdInfo2)) {}

CMediaInfoType1::~CMediaInfoType1() {
  if (navigator_) navigator_->Release();
  navigator_ = nullptr;
}

// Lends the pointer for one forwarded call, so the receiver must not release it.
IDvdInfo2* CMediaInfoType1::InfoNavigator(HRESULT* hr) {
  *hr = S_OK;
  return navigator_;
}

HRESULT CMediaInfoType1::GetCurrentPosition(LONGLONG* position, const GUID* format) {
  return DvdNavigatorPosition(navigator_, position, format);
}
HRESULT CMediaInfoType1::GetDuration(LONGLONG* duration, const GUID* format) {
  return DvdNavigatorDuration(navigator_, duration, format);
}

HRESULT CMediaInfoType1::GetRate(double* rate) {
  // The shared helper gets a way to read this navigator's text strings without knowing how it is
  // held. The last argument is null because the string's type is not wanted.
  return lumi::control::ReservedRateRequest(
      engine(), rate, [this](ULONG language, ULONG string, BYTE* buffer, ULONG size, ULONG* actual) {
        return navigator_->GetDVDTextStringAsNative(language, string, buffer, size, actual, nullptr);
      });
}

// Writes the position only on success and knows one format, media time, where ten seconds are
// 100,000,000 units. The time code's flags go into the conversion with it because they tell how
// many frames make a second.
HRESULT DvdNavigatorPosition(IDvdInfo2* navigator, LONGLONG* position, const GUID* format) {
  if (!position || !format) return E_POINTER;
  if (*format != TIME_FORMAT_MEDIA_TIME) return E_NOTIMPL;
  DVD_PLAYBACK_LOCATION2 location{};
  const HRESULT hr = navigator->GetCurrentLocation(&location);
  if (FAILED(hr)) return PassHResult(hr);
  *position = lumi::control::TimeCodeToMediaTime(location.TimeCode, location.TimeCodeFlags);
  return S_OK;
}

// Follows the rules of DvdNavigatorPosition, with the total time of the current title in place of
// the playback location.
HRESULT DvdNavigatorDuration(IDvdInfo2* navigator, LONGLONG* duration, const GUID* format) {
  if (!duration || !format) return E_POINTER;
  if (*format != TIME_FORMAT_MEDIA_TIME) return E_NOTIMPL;
  DVD_HMSF_TIMECODE time{};
  ULONG flags = 0;
  const HRESULT hr = navigator->GetTotalTitleTime(&time, &flags);
  if (FAILED(hr)) return PassHResult(hr);
  *duration = lumi::control::TimeCodeToMediaTime(time, flags);
  return S_OK;
}
