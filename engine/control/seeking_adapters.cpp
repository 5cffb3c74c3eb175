/*
 * Carries DVD-style control and info calls over to DirectShow seeking, for CD+G and for media
 * files or stream buffers. The control classes turn a time code, fraction or byte offset into a
 * position and seek; the info classes read positions and durations back. The time format is state
 * of the seeking object that both sides use, so an operation sets the format it needs first, or,
 * as in SeekToTime, relies on the duration query having set it. Each class holds one reference to
 * its seeking object from construction to destruction.
 */
#include "control/seeking_adapters.h"

#include <cmath>
#include <cstring>

#include "control/adapter_support.h"
#include "core/command_targets.h"
#include "core/dvd_time_code.h"
#include "core/engine_parts.h"
#include "core/filter_catalogue.h"
#include "graph/graph_builder.h"
#include "graph/graph_ids.h"
#include "graph/private_interfaces.h"
#include "media/media_guids.h"

namespace lumi::control {
namespace {

constexpr DWORD kAbsoluteReturnTime = AM_SEEKING_AbsolutePositioning | AM_SEEKING_ReturnTime;
constexpr int kSourceKindWithoutPosition = 10;
constexpr int kPushStreamSourceKind = 12;

// The stream-format record the audio decoder fills.
constexpr size_t kStreamFormatSize = 124;

// Hands the caller one reference to release, or null when there is no engine or the graph does not
// offer seeking.
IMediaSeeking* GraphSeeking(CMMAPI* engine) {
  IMediaSeeking* seeking = nullptr;
  if (!engine || FAILED(QueryEngineGraph(engine, IID_IMediaSeeking, reinterpret_cast<void**>(&seeking)))) return nullptr;
  return seeking;
}

// The stream buffer interface derives from IMediaSeeking, so the file classes can keep either
// object in the same pointer. Just S_OK counts as found here; other success codes give null.
IMediaSeeking* StreamBufferSeeking(CMMAPI* engine) {
  TQVGraphBuilder* builder = engine ? engine->graphBuilder.get() : nullptr;
  IStreamBufferMediaSeeking* seeking = nullptr;
  if (!builder ||
      builder->FindFilterInterface(IID_IStreamBufferMediaSeeking, reinterpret_cast<void**>(&seeking)) != S_OK)
    return nullptr;
  return seeking;
}

TQVGraphBuilder* BuilderOf(CMMAPI* engine) { return engine ? engine->graphBuilder.get() : nullptr; }

// The whole-millisecond part of `fraction` of a duration, in 100-ns units.
LONGLONG FractionPosition(LONGLONG duration, double fraction) {
  // With a duration of 12,345,678 and a fraction of 0.5, the division gives 1234 ms, half of it is
  // 617, and the result is 6,170,000. Working in milliseconds drops the part below one millisecond
  // both before and after the multiplication.
  return static_cast<LONGLONG>(std::trunc(static_cast<double>(duration / 10000) * fraction)) * 10000;
}

// The subtitle filter's private interface, one reference.
HRESULT SubtitleInterface(CMMAPI* engine, IUnknown** out) {
  return QueryEngineGraph(engine, priv::SubtitleControl::kIid, reinterpret_cast<void**>(out));
}

}  // namespace

HRESULT SetSeekingTimeFormat(IMediaSeeking* seeking, const GUID& wanted) {
  // Leaves early when the format is already active, since a filter graph can refuse a format
  // change while it is not stopped.
  if (seeking->IsUsingTimeFormat(&wanted) == S_OK) return 0;
  HRESULT hr = seeking->IsFormatSupported(&wanted);
  // S_FALSE means "not supported" but is a success code; it becomes a failure so that the callers'
  // FAILED tests catch it.
  if (hr == S_FALSE) return E_ABORT;
  if (FAILED(hr)) return hr;
  hr = seeking->SetTimeFormat(&wanted);
  if (FAILED(hr)) return PassHResult(hr);
  return 0;
}

HRESULT SeekTo(IMediaSeeking* seeking, LONGLONG position) {
  // The position actually reached is written back to this function's own copy, so callers do not
  // see it. The stop position is left as it was.
  return seeking->SetPositions(&position, kAbsoluteReturnTime, nullptr, AM_SEEKING_NoPositioning);
}

HRESULT AudioAttributesFromDecoder(CMMAPI* engine, ULONG stream, DVD_AudioAttributes* attributes) {
  if (!attributes) return E_POINTER;
  if (stream != 0) return E_INVALIDARG;
  IAudioControl* audio = engine ? engine->audioControl.get() : nullptr;
  if (!audio) return E_NOTIMPL;
  uint8_t record[kStreamFormatSize] = {};
  const HRESULT hr = CommandTargetTable().CAudioControl_GetStreamFormat(audio, record);
  if (FAILED(hr)) return PassHResult(hr);
  uint32_t values[3];
  // The first three 32-bit words are used: format code, sampling frequency and channel count.
  // Copying them out avoids reading a byte buffer through a pointer of another type.
  std::memcpy(values, record, sizeof values);
  attributes->AppMode = DVD_AudioMode_None;
  switch (values[0]) {
    case 1: attributes->AudioFormat = DVD_AudioFormat_AC3; break;
    case 2: attributes->AudioFormat = DVD_AudioFormat_MPEG2; break;
    case 3: attributes->AudioFormat = DVD_AudioFormat_LPCM; break;
    case 4: attributes->AudioFormat = DVD_AudioFormat_DTS; break;
    default: attributes->AudioFormat = DVD_AudioFormat_Other; break;
  }
  attributes->Language = 0x7F;
  attributes->dwFrequency = values[1];
  attributes->bNumberOfChannels = static_cast<BYTE>(values[2] & 0xFF);
  return S_OK;
}

}  // namespace lumi::control

using namespace lumi::control;

// --- CD+G ------------------------------------------------------------------------

CMediaControlType17::CMediaControlType17(CMMAPI* engine) : CNullMediaControl(engine), seeking_(GraphSeeking(engine)) {}
// Gives back the reference that GraphSeeking took in the constructor.
CMediaControlType17::~CMediaControlType17() {
  if (seeking_) seeking_->Release();
}

HRESULT CMediaControlType17::PlayAtTime(DVD_HMSF_TIMECODE* time, DWORD, IDvdCmd**) {
  if (!time) return E_POINTER;
  // The format is settled before ClearFrameStep, so a refusal returns with frame stepping
  // undisturbed.
  const HRESULT hr = SetSeekingTimeFormat(seeking_, TIME_FORMAT_MEDIA_TIME);
  if (FAILED(hr)) return hr;
  ClearFrameStep();
  // Frames count as thirtieths of a second: 0:01:02 and 15 frames is 60,000 + 2,000 + 500 = 62,500
  // ms, which becomes 625,000,000 units of 100 ns in the seek.
  const LONGLONG ms = static_cast<LONGLONG>(time->bHours) * 3'600'000 + time->bMinutes * 60'000 +
                      time->bSeconds * 1000 + time->bFrames * 1000 / 30;
  return SeekTo(seeking_, ms * 10000);
}

// Any speed is accepted without effect, in line with the constant 1.0 that
// CMediaInfoType17::GetRate reports.
HRESULT CMediaControlType17::PlayForwards(double, DWORD, IDvdCmd**) { return S_OK; }

HRESULT CMediaControlType17::SeekToPosition(ULONG position, DWORD, IDvdCmd**) {
  // The position is a byte offset, so the seeking object has to leave media time first.
  const HRESULT hr = SetSeekingTimeFormat(seeking_, TIME_FORMAT_BYTE);
  if (FAILED(hr)) return hr;
  ClearFrameStep();
  return SeekTo(seeking_, position);
}

HRESULT CMediaControlType17::SeekToTime(double fraction, DWORD, IDvdCmd**) {
  if (!IsSeekFraction(fraction)) return E_INVALIDARG;
  IMediaInfoEx* info = engine()->mediaInfo.get();
  LONGLONG duration = 0;
  // Besides giving the length, a media time query answered by CMediaInfoType17 puts the graph's
  // seeking into media time. The seek below depends on that, because no format is set here.
  const HRESULT hr = info ? info->GetDuration(&duration, &TIME_FORMAT_MEDIA_TIME) : E_NOTIMPL;
  if (FAILED(hr)) return hr;
  ClearFrameStep();
  return SeekTo(seeking_, FractionPosition(duration, fraction));
}

CMediaInfoType17::CMediaInfoType17(CMMAPI* engine) : CNullMediaInfo(engine), seeking_(GraphSeeking(engine)) {}
CMediaInfoType17::~CMediaInfoType17() {
  if (seeking_) seeking_->Release();
}

HRESULT CMediaInfoType17::GetAudioAttributes(ULONG stream, DVD_AudioAttributes* attributes) {
  return AudioAttributesFromDecoder(engine(), stream, attributes);
}

HRESULT CMediaInfoType17::GetCurrentLocation(DVD_PLAYBACK_LOCATION2* location) {
  if (!location) return E_POINTER;
  HRESULT hr = SetSeekingTimeFormat(seeking_, TIME_FORMAT_MEDIA_TIME);
  if (FAILED(hr)) return hr;
  // The position is read from the interface under audioCdSeekingKey, not from seeking_. That
  // lookup can fail by itself, and its result is then returned with the location untouched.
  GraphInterface<IMediaSeeking> cd(engine(), GetGraphIds().audioCdSeekingKey);
  if (FAILED(cd.result())) return cd.result();
  LONGLONG position = 0;
  hr = cd->GetCurrentPosition(&position);
  // Filled before the query's result is looked at, so the caller must test the return value before
  // using the time.
  location->TitleNum = 1;
  location->ChapterNum = 1;
  // Dividing by 10000 turns 100-ns units into milliseconds. The 32-bit cast holds a little over 49
  // days.
  location->TimeCode = MsToHmsf(static_cast<uint32_t>(position / 10000), 30);
  location->TimeCodeFlags = 2;
  return hr;
}

HRESULT CMediaInfoType17::GetTotalTitleTime(DVD_HMSF_TIMECODE* time, ULONG* flags) {
  if (!time || !flags) return E_POINTER;
  HRESULT hr = SetSeekingTimeFormat(seeking_, TIME_FORMAT_MEDIA_TIME);
  if (FAILED(hr)) return hr;
  LONGLONG duration = 0;
  hr = seeking_->GetDuration(&duration);
  *time = MsToHmsf(static_cast<uint32_t>(duration / 10000), 30);
  *flags = 2;
  return hr;
}

HRESULT CMediaInfoType17::GetCurrentPosition(LONGLONG* position, const GUID* format) {
  if (!position || !format) return E_POINTER;
  // The caller's format stays active after the call; the other operations do not assume any
  // particular format on entry.
  const HRESULT hr = SetSeekingTimeFormat(seeking_, *format);
  if (FAILED(hr)) return hr;
  GraphInterface<IMediaSeeking> cd(engine(), GetGraphIds().audioCdSeekingKey);
  if (FAILED(cd.result())) return cd.result();
  return cd->GetCurrentPosition(position);
}

HRESULT CMediaInfoType17::GetDuration(LONGLONG* duration, const GUID* format) {
  if (!duration || !format) return E_POINTER;
  const HRESULT hr = SetSeekingTimeFormat(seeking_, *format);
  if (FAILED(hr)) return hr;
  return seeking_->GetDuration(duration);
}

HRESULT CMediaInfoType17::GetRate(double* rate) {
  if (!rate) return E_POINTER;
  *rate = 1.0;
  return S_OK;
}

HRESULT CMediaInfoType17::GetScanSpeedLimits(ULONG* forward, ULONG* backward) {
  TQVGraphBuilder* builder = BuilderOf(engine());
  // Either pointer may be null. The forward limit is 2 when the graph has an audio decoder control
  // and 1 otherwise, also without a builder.
  if (forward) *forward = builder && builder->HasAudioDecoderControl() ? 2 : 1;
  if (backward) *backward = 0;
  return S_OK;
}

// --- media files -------------------------------------------------------------------

CMediaFileControl::CMediaFileControl(CMMAPI* engine, bool streamBuffer)
    : CNullMediaControl(engine),
      streamBuffer_(streamBuffer),
      seeking_(streamBuffer ? StreamBufferSeeking(engine) : GraphSeeking(engine)) {}
// The reference came from the stream buffer or from the graph, depending on the constructor's
// flag; both are released the same way.
CMediaFileControl::~CMediaFileControl() {
  if (seeking_) seeking_->Release();
}

// Operations a file has no counterpart for, also those the null pair would
// forward to a DVD navigator.
HRESULT CMediaFileControl::ActivateAtPosition(POINT) { return E_NOTIMPL; }
HRESULT CMediaFileControl::PlayChapter(ULONG, DWORD, IDvdCmd**) { return E_NOTIMPL; }
HRESULT CMediaFileControl::SelectAtPosition(POINT) { return E_NOTIMPL; }
HRESULT CMediaFileControl::SelectAudioStream(ULONG, DWORD, IDvdCmd**) { return E_NOTIMPL; }
HRESULT CMediaFileControl::ActivateButton() { return E_NOTIMPL; }
HRESULT CMediaFileControl::ReturnFromSubmenu(DWORD, IDvdCmd**) { return E_NOTIMPL; }
HRESULT CMediaFileControl::SelectRelativeButton(DVD_RELATIVE_BUTTON) { return E_NOTIMPL; }
HRESULT CMediaFileControl::ShowMenu(DVD_MENU_ID, DWORD, IDvdCmd**) { return E_NOTIMPL; }

// The order is preferred format, capabilities, time format, notice to a push-stream source, then
// the seek. A refusal in the first three steps returns before the source or the frame step state
// is touched.
HRESULT CMediaFileControl::PlayAtTime(DVD_HMSF_TIMECODE* time, DWORD, IDvdCmd**) {
  if (!time) return E_POINTER;
  TQVGraphBuilder* builder = BuilderOf(engine());
  if (!streamBuffer_) {
    GUID preferred = GUID_NULL;
    // A source that states a preference for another format is not sought by time. One that cannot
    // state a preference goes on to the next checks.
    if (SUCCEEDED(seeking_->QueryPreferredFormat(&preferred)) && preferred != TIME_FORMAT_MEDIA_TIME) return E_FAIL;
  }
  // A graph with its own splitter is not asked for its capabilities; a stream buffer is asked in
  // any case.
  if (streamBuffer_ || !(builder && builder->HasOwnSplitter())) {
    DWORD caps = AM_SEEKING_CanSeekAbsolute;
    const HRESULT hr = seeking_->CheckCapabilities(&caps);
    if (FAILED(hr)) return PassHResult(hr);
  }
  HRESULT hr = SetSeekingTimeFormat(seeking_, TIME_FORMAT_MEDIA_TIME);
  if (FAILED(hr)) return PassHResult(hr);
  // The cast comes before the multiplication because the product outgrows 32 bits: one hour is
  // 3,600,000 ms, or 36,000,000,000 units.
  const LONGLONG position = static_cast<LONGLONG>(HmsfToMs(*time, 2)) * 10000;
  if (!streamBuffer_ && builder && builder->stateWord == kPushStreamSourceKind) {
    // The push-stream source is told to take the seek (option 4); its
    // answer does not stop the seek.
    IBaseFilter* source = nullptr;
    if (builder->FindSourceFilter(&source) == S_OK && source) {
      IUnknown* option = nullptr;
      if (SUCCEEDED(source->QueryInterface(lumi::priv::SourceOption::kIid, reinterpret_cast<void**>(&option))) &&
          option) {
        PassHResult(lumi::CallPrivate<lumi::priv::SourceOption::SetOption>(option, 4u, 0u));
        option->Release();
      }
    }
    // Placed outside the S_OK test so that a source handed out along with another result code is
    // released too.
    if (source) source->Release();
  }
  ClearFrameStep();
  hr = SeekTo(seeking_, position);
  return streamBuffer_ && FAILED(hr) ? PassHResult(hr) : hr;
}

// Shared by both directions; the sign of rate carries the direction. A plain file gets one
// attempt, while a stream buffer has a second one through the graph.
HRESULT CMediaFileControl::PlayAtRate(double rate) {
  HRESULT hr = seeking_->SetRate(rate);
  if (FAILED(hr) && streamBuffer_) {
    // The stream buffer refused: the graph's own seeking, else the
    // navigator property goes back to 0 and the failure stands.
    GraphInterface<IMediaSeeking> graph(engine(), IID_IMediaSeeking);
    // A second attempt that works overwrites hr, so control falls through to ClearFrameStep just
    // as after a first success.
    hr = FAILED(graph.result()) ? graph.result() : graph->SetRate(rate);
    if (FAILED(hr)) {
      if (NavigationFacet* navigation = engine()->navigationFacet.get()) navigation->SetNavigatorProperty(0);
      return hr;
    }
  }
  if (FAILED(hr)) return PassHResult(hr);
  ClearFrameStep();
  return S_OK;
}

// Reverse play is a negative rate: speed 2 asks for -2.0.
HRESULT CMediaFileControl::PlayBackwards(double speed, DWORD, IDvdCmd**) { return PlayAtRate(-speed); }
HRESULT CMediaFileControl::PlayForwards(double speed, DWORD, IDvdCmd**) { return PlayAtRate(speed); }

HRESULT CMediaFileControl::SelectSubpictureStream(ULONG stream, DWORD, IDvdCmd**) {
  if (streamBuffer_) return E_NOTIMPL;
  IUnknown* subtitles = nullptr;
  if (FAILED(SubtitleInterface(engine(), &subtitles))) return E_NOTIMPL;
  uint32_t count = 0, current = 0;
  int32_t off = 0;
  // The result is not needed: if the call leaves count at its initial 0, no stream number passes
  // the range test and the answer is E_NOTIMPL.
  lumi::CallPrivate<lumi::priv::SubtitleControl::GetStream>(subtitles, &count, &current, &off);
  const HRESULT hr =
      stream < count ? lumi::CallPrivate<lumi::priv::SubtitleControl::SelectStream>(subtitles, static_cast<uint32_t>(stream))
                     : E_NOTIMPL;
  subtitles->Release();
  return hr;
}

// Unlike SelectSubpictureStream, this succeeds when the graph has no subtitle interface, and the
// result of SetState is not passed on.
HRESULT CMediaFileControl::SetSubpictureState(BOOL on, DWORD, IDvdCmd**) {
  if (streamBuffer_) return E_NOTIMPL;
  IUnknown* subtitles = nullptr;
  if (SUCCEEDED(SubtitleInterface(engine(), &subtitles))) {
    lumi::CallPrivate<lumi::priv::SubtitleControl::SetState>(subtitles, static_cast<int32_t>(on));
    subtitles->Release();
  }
  return S_OK;
}

HRESULT CMediaFileControl::ByteSeek(uint64_t position) {
  // Cleared below once the byte format is refused; byte seeks then end here without asking the
  // graph again.
  if (!byteSeekUsable_) return E_INVALIDARG;
  if (!streamBuffer_) {
    GUID preferred = GUID_NULL;
    // A preference for another format refuses just this call. The flag stays set, so a later seek
    // asks again.
    if (SUCCEEDED(seeking_->QueryPreferredFormat(&preferred)) && preferred != TIME_FORMAT_BYTE) return E_FAIL;
  }
  DWORD caps = AM_SEEKING_CanSeekAbsolute;
  HRESULT hr = seeking_->CheckCapabilities(&caps);
  if (FAILED(hr)) return PassHResult(hr);
  hr = SetSeekingTimeFormat(seeking_, TIME_FORMAT_BYTE);
  if (FAILED(hr)) {
    byteSeekUsable_ = false;
    return hr;
  }
  ClearFrameStep();
  return SeekTo(seeking_, static_cast<LONGLONG>(position));
}

HRESULT CMediaFileControl::SeekToPosition(ULONG position, DWORD, IDvdCmd**) { return ByteSeek(position); }
// Seeks beyond 4 GiB keep all 64 bits.
HRESULT CMediaFileControl::SeekToPosition64(uint64_t position, DWORD, IDvdCmd**) { return ByteSeek(position); }

HRESULT CMediaFileControl::SeekToTime(double fraction, DWORD, IDvdCmd**) {
  // Rejected before the graph is asked anything, so a bad fraction changes no state.
  if (!IsSeekFraction(fraction)) return E_INVALIDARG;
  DWORD caps = AM_SEEKING_CanSeekAbsolute;
  HRESULT hr = seeking_->CheckCapabilities(&caps);
  if (FAILED(hr)) return PassHResult(hr);
  IMediaInfoEx* info = engine()->mediaInfo.get();
  LONGLONG duration = 0;
  // The length comes from the engine's current info object, not from seeking_; without one the
  // seek is not attempted.
  hr = info ? info->GetDuration(&duration, &TIME_FORMAT_MEDIA_TIME) : E_NOTIMPL;
  if (FAILED(hr)) return hr;
  // The duration was read in media time, so the shared seeking object is
  // in media time for the seek.
  ClearFrameStep();
  return SeekTo(seeking_, FractionPosition(duration, fraction));
}

CMediaFileInfo::CMediaFileInfo(CMMAPI* engine, bool streamBuffer)
    : CNullMediaInfo(engine),
      streamBuffer_(streamBuffer),
      seeking_(streamBuffer ? StreamBufferSeeking(engine) : GraphSeeking(engine)) {}
CMediaFileInfo::~CMediaFileInfo() {
  if (seeking_) seeking_->Release();
}

HRESULT CMediaFileInfo::GetAudioAttributes(ULONG stream, DVD_AudioAttributes* attributes) {
  return AudioAttributesFromDecoder(engine(), stream, attributes);
}

HRESULT CMediaFileInfo::GetCurrentAudio(ULONG*, ULONG*) { return E_NOTIMPL; }

HRESULT CMediaFileInfo::GetCurrentLocation(DVD_PLAYBACK_LOCATION2* location) {
  if (!location) return E_POINTER;
  TQVGraphBuilder* builder = BuilderOf(engine());
  // Sources of this kind are refused before their time format is touched. Stream buffers skip the
  // test.
  if (!streamBuffer_ && builder && builder->GetSourceFilterKind() == kSourceKindWithoutPosition) return E_NOTIMPL;
  HRESULT hr = SetSeekingTimeFormat(seeking_, TIME_FORMAT_MEDIA_TIME);
  if (FAILED(hr)) return PassHResult(hr);
  LONGLONG position = 0;
  hr = seeking_->GetCurrentPosition(&position);
  // On a failed query a stream buffer leaves the record untouched. A plain file fills it anyway
  // and returns the failure, so the result must be tested first.
  if (streamBuffer_ && FAILED(hr)) return PassHResult(hr);
  location->TitleNum = 1;
  location->ChapterNum = 1;
  location->TimeCode = MsToHmsf(static_cast<uint32_t>(position / 10000), 30);
  location->TimeCodeFlags = 2;
  // For a stream buffer, other success codes are folded into S_OK; a plain file's code goes out as
  // it came.
  return streamBuffer_ ? S_OK : hr;
}

HRESULT CMediaFileInfo::GetCurrentSubpicture(ULONG* available, ULONG* current, BOOL* disabled) {
  if (streamBuffer_) return E_NOTIMPL;
  if (!available || !current || !disabled) return E_POINTER;
  IUnknown* subtitles = nullptr;
  const HRESULT found = SubtitleInterface(engine(), &subtitles);
  if (FAILED(found)) return PassHResult(found);
  // The casts are sound because ULONG, LCID and BOOL are 32 bits wide on Windows, like the types
  // the private interface takes.
  const HRESULT hr = lumi::CallPrivate<lumi::priv::SubtitleControl::GetStream>(
      subtitles, reinterpret_cast<uint32_t*>(available), reinterpret_cast<uint32_t*>(current),
      reinterpret_cast<int32_t*>(disabled));
  subtitles->Release();
  return hr;
}

HRESULT CMediaFileInfo::GetCurrentVideoAttributes(DVD_VideoAttributes* attributes) {
  if (!attributes) return E_POINTER;
  static_assert(sizeof(DVD_VideoAttributes) == 52, "navigator record 4 is 52 bytes");
  // Cleared before the navigation facet is looked up, so the caller gets zeros and not old
  // contents when there is none.
  std::memset(attributes, 0, sizeof *attributes);
  NavigationFacet* navigation = engine()->navigationFacet.get();
  if (!navigation) return E_NOTIMPL;
  uint32_t returned = 0;
  // The record and the slot for the returned size travel as integers; the slot is not examined
  // afterwards, so the call's result alone tells whether the record is valid.
  return navigation->NavigatorCall19(4, reinterpret_cast<uintptr_t>(attributes), sizeof *attributes,
                                     reinterpret_cast<uintptr_t>(&returned));
}

HRESULT CMediaFileInfo::GetSubpictureLanguage(ULONG stream, LCID* language) {
  if (streamBuffer_) return E_NOTIMPL;
  if (!language) return E_POINTER;
  IUnknown* subtitles = nullptr;
  const HRESULT found = SubtitleInterface(engine(), &subtitles);
  if (FAILED(found)) return PassHResult(found);
  const HRESULT hr = lumi::CallPrivate<lumi::priv::SubtitleControl::GetLanguage>(
      subtitles, static_cast<uint32_t>(stream), reinterpret_cast<int32_t*>(language));
  subtitles->Release();
  return hr;
}

HRESULT CMediaFileInfo::IsSubpictureStreamEnabled(ULONG stream, BOOL* enabled) {
  if (streamBuffer_) return E_NOTIMPL;
  if (!enabled) return E_POINTER;
  IUnknown* subtitles = nullptr;
  const HRESULT found = SubtitleInterface(engine(), &subtitles);
  if (FAILED(found)) return PassHResult(found);
  const HRESULT hr = lumi::CallPrivate<lumi::priv::SubtitleControl::IsStreamEnabled>(
      subtitles, static_cast<uint32_t>(stream), reinterpret_cast<int32_t*>(enabled));
  subtitles->Release();
  return hr;
}

HRESULT CMediaFileInfo::GetTotalTitleTime(DVD_HMSF_TIMECODE* time, ULONG* flags) {
  if (!time || !flags) return E_POINTER;
  HRESULT hr = SetSeekingTimeFormat(seeking_, TIME_FORMAT_MEDIA_TIME);
  if (FAILED(hr)) return PassHResult(hr);
  LONGLONG duration = 0;
  hr = seeking_->GetDuration(&duration);
  // Same split as in GetCurrentLocation: a stream buffer returns before the outputs are written, a
  // plain file writes them and passes the failure on.
  if (streamBuffer_ && FAILED(hr)) return PassHResult(hr);
  *time = MsToHmsf(static_cast<uint32_t>(duration / 10000), 30);
  *flags = 2;
  return streamBuffer_ ? S_OK : hr;
}

// Common body of GetCurrentPosition and GetDuration; `position` picks which of the two is read
// once the format is set.
HRESULT CMediaFileInfo::FormatQuery(LONGLONG* value, const GUID* format, bool position) {
  if (!value || !format) return E_POINTER;
  TQVGraphBuilder* builder = BuilderOf(engine());
  // Applies to positions alone: the duration of such a source can still be asked for.
  if (position && builder && builder->GetSourceFilterKind() == kSourceKindWithoutPosition) return E_NOTIMPL;
  const bool bytes = *format == TIME_FORMAT_BYTE;
  if (bytes) {
    if (!byteQueriesUsable_) return E_INVALIDARG;
    GUID preferred = GUID_NULL;
    // A mismatch here leaves byteQueriesUsable_ set, so the preference is asked again on the next
    // byte query.
    if (SUCCEEDED(seeking_->QueryPreferredFormat(&preferred)) && preferred != TIME_FORMAT_BYTE) return E_FAIL;
  }
  const HRESULT hr = SetSeekingTimeFormat(seeking_, *format);
  if (FAILED(hr)) {
    // Remembers the refusal, and later byte queries return E_INVALIDARG at once. A refused time
    // format of another kind does not touch the flag.
    if (bytes) byteQueriesUsable_ = false;
    return hr;
  }
  return position ? seeking_->GetCurrentPosition(value) : seeking_->GetDuration(value);
}

HRESULT CMediaFileInfo::GetCurrentPosition(LONGLONG* position, const GUID* format) {
  return FormatQuery(position, format, true);
}
HRESULT CMediaFileInfo::GetDuration(LONGLONG* duration, const GUID* format) { return FormatQuery(duration, format, false); }

HRESULT CMediaFileInfo::GetRate(double* rate) {
  if (!rate) return E_POINTER;
  const HRESULT hr = seeking_->GetRate(rate);
  // A stream buffer's result is returned unchanged, while a plain file's success codes become
  // S_OK.
  if (streamBuffer_) return hr;
  return FAILED(hr) ? PassHResult(hr) : S_OK;
}

HRESULT CMediaFileInfo::GetScanSpeedLimits(ULONG* forward, ULONG* backward) {
  if (streamBuffer_) return CNullMediaInfo::GetScanSpeedLimits(forward, backward);
  TQVGraphBuilder* builder = BuilderOf(engine());
  // Stays S_FALSE when no limits query runs. When both run, the backward result replaces the
  // forward one.
  HRESULT result = S_FALSE;
  IUnknown* limits = nullptr;
  // The result is not tested; a null `limits` is what tells the steps below that no filter
  // answered.
  if (builder) builder->FindFilterInterface(lumi::priv::ScanLimits::kIid, reinterpret_cast<void**>(&limits));
  if (forward) {
    uint32_t value = 1;
    if (builder && builder->HasOwnSplitter()) {
      if (limits) result = lumi::CallPrivate<lumi::priv::ScanLimits::Query>(limits, 5u, &value);
      // 32 is the floor with the own splitter: a reported 16 becomes 32, a reported 64 stays.
      if (value < 32) value = 32;
    }
    // The order matters: this filter overrides the splitter's figure, and the audio decoder
    // control may then raise it. A reported 16 goes to 32, then to 1, then to 2 when all three
    // apply.
    if (builder && builder->HasFilterWithClsid(CLSID_QV3GPP) == S_OK) value = 1;
    if (builder && builder->HasAudioDecoderControl() && value < 2) value = 2;
    *forward = value;
  }
  if (backward) {
    // Without a limits interface the answer is 0, the same value the CD+G class gives for backward
    // scanning.
    uint32_t value = 0;
    if (limits) result = lumi::CallPrivate<lumi::priv::ScanLimits::Query>(limits, 6u, &value);
    *backward = value;
  }
  if (limits) limits->Release();
  return result;
}
