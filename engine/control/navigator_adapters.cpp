/*
 * Puts DVD control and information methods in front of three navigators: that of media type 2, the
 * alternative one of media type 3 and the type 3 player. For the first two, a table row expands to
 * a RowCall, which gets the interface on demand, does the row's side work and makes the private
 * call; methods that need more are written out. The type 3 player classes hold a player from
 * construction to destruction and work out times from one five-word record. Positions and
 * durations come out in 100-nanosecond units, or in bytes for the alternative navigator.
 */
#include "control/navigator_adapters.h"

#include <cstring>
#include <type_traits>

#include "control/navigator_rows.h"
#include "core/dvd_time_code.h"
#include "graph/graph_builder.h"
#include "graph/graph_utility.h"
#include "media/media_guids.h"

namespace priv = lumi::priv;
using lumi::control::CallLazy;
using lumi::control::GraphInterface;
using lumi::control::LazyInterface;

namespace {

// One row's call: the interface made sure of, the frame-step flag and the
// window point handled as the row says, then the method with the
// adapter's arguments.
class RowCall {
 public:
  // Keeps a reference to the adapter's lazy interface, so it is meant to live for a single
  // statement, as the row macros use it.
  RowCall(CMMAPI* engine, LazyInterface<IUnknown>& lazy, char behaviour)
      : engine_(engine), lazy_(lazy), behaviour_(behaviour) {}

  // M names the private method. The arguments are copies, which lets Prepare change one without
  // touching the caller's. If the interface is missing the call ends before Prepare, so the
  // frame-step flag stays as it was.
  template <class M, class... A>
  HRESULT Call(A... args) {
    HRESULT hr = S_OK;
    IUnknown* itf = lazy_.Get(&hr);
    if (!itf) return PassHResult(hr);
    // Has to come before the call because it may change the first argument in place.
    Prepare(args...);
    return lumi::CallPrivate<M>(itf, args...);
  }

 private:
  // For methods without arguments. Behaviours U and T look at a first argument, so C is the one
  // that can apply here.
  void Prepare() {
    if (behaviour_ == 'C') engine_->SetFrameStepFlag(0);
  }
  // Just the first argument is looked at; the rest are accepted so that the template fits any row.
  template <class First, class... Rest>
  void Prepare(First& first, Rest&...) {
    if (behaviour_ == 'C') engine_->SetFrameStepFlag(0);
    // The test on the type is made at compile time, so the comparison with 1 is not compiled for
    // other argument types. With U, TRUE leaves the flag alone and any other value clears it.
    if constexpr (std::is_same_v<First, BOOL>) {
      if (behaviour_ == 'U' && first != 1) engine_->SetFrameStepFlag(0);
    }
    if constexpr (std::is_same_v<First, POINT>) {
      // The point goes in by address, so whatever is written to it is what the navigator then
      // receives.
      if (behaviour_ == 'T') engine_->GetPositionInfo(&first);
    }
  }
  CMMAPI* engine_;
  LazyInterface<IUnknown>& lazy_;
  char behaviour_;
};

// Strips the brackets from a row's argument list, which travels in brackets so that its commas do
// not split it into several macro arguments.
#define LUMI_UNPAREN(...) __VA_ARGS__
// The row's letter is pasted onto the macro name to choose the body. P matches no test in Prepare,
// so it is a plain call.
#define LUMI_ROW_BODY_P(iface, name, field, args) return RowCall(engine(), field, 'P').Call<priv::iface::name>(LUMI_UNPAREN args);
#define LUMI_ROW_BODY_C(iface, name, field, args) return RowCall(engine(), field, 'C').Call<priv::iface::name>(LUMI_UNPAREN args);
#define LUMI_ROW_BODY_U(iface, name, field, args) return RowCall(engine(), field, 'U').Call<priv::iface::name>(LUMI_UNPAREN args);
#define LUMI_ROW_BODY_T(iface, name, field, args) return RowCall(engine(), field, 'T').Call<priv::iface::name>(LUMI_UNPAREN args);
// N answers without asking for the interface, so the result is the same with and without a
// navigator.
#define LUMI_ROW_BODY_N(iface, name, field, args) return E_NOTIMPL;

// The reserved rate request through a navigator's text query method.
template <class M>
HRESULT RateThrough(CMMAPI* engine, LazyInterface<IUnknown>& lazy, double* rate) {
  HRESULT hr = S_OK;
  IUnknown* itf = lazy.Get(&hr);
  if (!itf) return PassHResult(hr);
  // The lambda gives the request a uniform text query whatever navigator is behind it; the
  // navigator's extra type pointer is passed as null. It copies the raw pointer, which is good
  // while lazy holds the interface.
  return lumi::control::ReservedRateRequest(
      engine, rate, [itf](ULONG language, ULONG string, BYTE* buffer, ULONG size, ULONG* actual) {
        return lumi::CallPrivate<M>(itf, language, string, buffer, size, actual,
                                    static_cast<DVD_TextStringType*>(nullptr));
      });
}

// Media-time position (current location) or duration (total title time)
// through the navigator's DVD-shaped methods.
template <class Location, class Total>
HRESULT TimeCodeValue(LazyInterface<IUnknown>& lazy, LONGLONG* value, bool position, bool failAsIs) {
  HRESULT hr = S_OK;
  IUnknown* itf = lazy.Get(&hr);
  if (!itf) return PassHResult(hr);
  DVD_HMSF_TIMECODE time{};
  ULONG flags = 0;
  // The two methods return the same facts in different shapes: the location carries time code and
  // flags in a structure, the total time gives them separately. Both end in time and flags, so one
  // conversion serves for both.
  if (position) {
    DVD_PLAYBACK_LOCATION2 location{};
    hr = lumi::CallPrivate<Location>(itf, &location);
    time = location.TimeCode;
    flags = location.TimeCodeFlags;
  } else {
    hr = lumi::CallPrivate<Total>(itf, &time, &flags);
  }
  // The type 2 adapter asks for the failure unchanged, the alternative one sends it through
  // PassHResult. *value is not written in either case.
  if (FAILED(hr)) return failAsIs ? hr : PassHResult(hr);
  *value = lumi::control::TimeCodeToMediaTime(time, flags);
  return S_OK;
}

// 64 bits wide so that the product is too: 4,000,000 sectors make 8,192,000,000 bytes, which would
// not fit in 32 bits.
constexpr uint64_t kSectorBytes = 2048;

}  // namespace

// --- media type 2 ----------------------------------------------------------------

CMediaControlType2::CMediaControlType2(CMMAPI* engine)
    : CNullMediaControl(engine), control_(engine, priv::DecoderCall::kIid) {}

// Makes one method body for each table row, with the behaviour letter choosing the row macro. slot
// is not used in the body.
#define LUMI_TYPE2_CONTROL_DEFINE(slot, name, behaviour, method, params, args) \
  HRESULT CMediaControlType2::name params { LUMI_ROW_BODY_##behaviour(DecoderCall, name, control_, args) }
LUMI_TYPE2_CONTROL_ROWS(LUMI_TYPE2_CONTROL_DEFINE)
#undef LUMI_TYPE2_CONTROL_DEFINE

CMediaInfoType2::CMediaInfoType2(CMMAPI* engine)
    : CNullMediaInfo(engine), info_(engine, priv::Type2NavigatorInfo::kIid) {}

#define LUMI_TYPE2_INFO_DEFINE(slot, name, behaviour, method, params, args) \
  HRESULT CMediaInfoType2::name params { LUMI_ROW_BODY_##behaviour(Type2NavigatorInfo, name, info_, args) }
LUMI_TYPE2_INFO_ROWS(LUMI_TYPE2_INFO_DEFINE)
#undef LUMI_TYPE2_INFO_DEFINE

HRESULT CMediaInfoType2::GetCurrentPosition(LONGLONG* position, const GUID* format) {
  if (!position || !format) return E_POINTER;
  HRESULT hr = S_OK;
  // The interface is checked before the format, so without a navigator the caller gets its error
  // even for a format that is not supported.
  if (!info_.Get(&hr)) return PassHResult(hr);
  if (*format != TIME_FORMAT_MEDIA_TIME) return E_NOTIMPL;
  return TimeCodeValue<priv::Type2NavigatorInfo::GetCurrentLocation, priv::Type2NavigatorInfo::GetTotalTitleTime>(
      info_, position, true, true);
}
HRESULT CMediaInfoType2::GetDuration(LONGLONG* duration, const GUID* format) {
  if (!duration || !format) return E_POINTER;
  HRESULT hr = S_OK;
  if (!info_.Get(&hr)) return PassHResult(hr);
  if (*format != TIME_FORMAT_MEDIA_TIME) return E_NOTIMPL;
  // Both methods are named in either call; the false picks the total title time instead of the
  // current location.
  return TimeCodeValue<priv::Type2NavigatorInfo::GetCurrentLocation, priv::Type2NavigatorInfo::GetTotalTitleTime>(
      info_, duration, false, true);
}
HRESULT CMediaInfoType2::GetRate(double* rate) {
  return RateThrough<priv::Type2NavigatorInfo::GetDVDTextStringAsNative>(engine(), info_, rate);
}

// --- media type 3, alternative navigator -----------------------------------------

CMediaControlType3Alt::CMediaControlType3Alt(CMMAPI* engine)
    : CNullMediaControl(engine), control_(engine, priv::AltNavigatorControl::kIid) {}

#define LUMI_ALT_CONTROL_DEFINE(slot, name, behaviour, method, params, args) \
  HRESULT CMediaControlType3Alt::name params { LUMI_ROW_BODY_##behaviour(AltNavigatorControl, name, control_, args) }
LUMI_ALT_CONTROL_ROWS(LUMI_ALT_CONTROL_DEFINE)
#undef LUMI_ALT_CONTROL_DEFINE

HRESULT CMediaControlType3Alt::SeekToTime(double fraction, DWORD flags, IDvdCmd** cmd) {
  // Rejected first, before the navigator is looked for or the frame-step flag is touched.
  if (!lumi::control::IsSeekFraction(fraction)) return E_INVALIDARG;
  HRESULT hr = S_OK;
  IUnknown* control = control_.Get(&hr);
  if (!control) return PassHResult(hr);
  lumi::control::TitleTiming timing;
  // The fraction needs the title's timing to become a time code. If it cannot be read, the seek
  // ends with the frame-step flag unchanged.
  hr = lumi::control::ReadTitleTiming(engine(), &timing);
  if (FAILED(hr)) return hr;
  // Cleared before the navigator is asked, so the flag is gone even if the navigator then refuses
  // the seek.
  ClearFrameStep();
  DVD_HMSF_TIMECODE time = lumi::control::FractionTimeCode(timing, fraction);
  hr = lumi::CallPrivate<priv::AltNavigatorControl::PlayAtTime>(control, &time, flags, cmd);
  // Success codes other than S_OK reach the caller unchanged.
  return FAILED(hr) ? PassHResult(hr) : hr;
}

CMediaInfoType3Alt::CMediaInfoType3Alt(CMMAPI* engine)
    : CNullMediaInfo(engine), info_(engine, priv::AltNavigatorInfo::kIid) {}

#define LUMI_ALT_INFO_DEFINE(slot, name, behaviour, method, params, args) \
  HRESULT CMediaInfoType3Alt::name params { LUMI_ROW_BODY_##behaviour(AltNavigatorInfo, name, info_, args) }
LUMI_ALT_INFO_ROWS(LUMI_ALT_INFO_DEFINE)
#undef LUMI_ALT_INFO_DEFINE

namespace {

// Bytes of the alternative navigator: its sector count (player request 8
// for the position, 15 for the length) times 2048.
HRESULT SectorBytes(CMMAPI* engine, bool position, LONGLONG* value) {
  TQVGraphBuilder* builder = engine->graphBuilder.get();
  // The sector count comes from the builder's utility and not from the navigator's info interface,
  // so both objects must exist.
  if (!builder || !builder->utility) return E_NOTIMPL;
  uint32_t sectors = 0;
  // A count of 1000 gives 2,048,000 bytes. After a failure *value is left unwritten.
  const HRESULT hr = position ? builder->utility->PlayerRequest8(&sectors) : builder->utility->PlayerRequest15(&sectors);
  if (FAILED(hr)) return PassHResult(hr);
  *value = static_cast<LONGLONG>(sectors * kSectorBytes);
  return S_OK;
}

}  // namespace

HRESULT CMediaInfoType3Alt::GetCurrentPosition(LONGLONG* position, const GUID* format) {
  if (!position || !format) return E_POINTER;
  HRESULT hr = S_OK;
  if (!info_.Get(&hr)) return PassHResult(hr);
  // Bytes are answered without using the info interface, yet the check above still requires it.
  if (*format == TIME_FORMAT_BYTE) return SectorBytes(engine(), true, position);
  if (*format != TIME_FORMAT_MEDIA_TIME) return E_NOTIMPL;
  return TimeCodeValue<priv::AltNavigatorInfo::GetCurrentLocation, priv::AltNavigatorInfo::GetTotalTitleTime>(
      info_, position, true, false);
}
HRESULT CMediaInfoType3Alt::GetDuration(LONGLONG* duration, const GUID* format) {
  if (!duration || !format) return E_POINTER;
  HRESULT hr = S_OK;
  if (!info_.Get(&hr)) return PassHResult(hr);
  if (*format == TIME_FORMAT_BYTE) return SectorBytes(engine(), false, duration);
  if (*format != TIME_FORMAT_MEDIA_TIME) return E_NOTIMPL;
  return TimeCodeValue<priv::AltNavigatorInfo::GetCurrentLocation, priv::AltNavigatorInfo::GetTotalTitleTime>(
      info_, duration, false, false);
}
HRESULT CMediaInfoType3Alt::GetRate(double* rate) {
  return RateThrough<priv::AltNavigatorInfo::GetDVDTextStringAsNative>(engine(), info_, rate);
}

// --- media type 3 ----------------------------------------------------------------

namespace {

// The reference obtained here belongs to the caller, and each class below releases its own in its
// destructor. A null engine or a failed query gives null.
IUnknown* Type3Player(CMMAPI* engine) {
  IUnknown* player = nullptr;
  if (!engine || FAILED(QueryEngineGraph(engine, priv::Type3Player::kIid, reinterpret_cast<void**>(&player))))
    return nullptr;
  return player;
}

// The graph's IDvdInfo2 for one query; any success is S_OK.
template <class Query>
HRESULT GraphDvdQuery(CMMAPI* engine, Query query) {
  // The interface is held by this local object, so the query must not keep the pointer after it
  // returns.
  GraphInterface<IDvdInfo2> info(engine, IID_IDvdInfo2);
  if (FAILED(info.result())) return PassHResult(info.result());
  const HRESULT hr = query(info.get());
  return FAILED(hr) ? PassHResult(hr) : S_OK;
}

}  // namespace

// The player is taken once, at construction, and not on demand as in the other adapters, so the
// graph has to offer it by then.
CMediaControlType3::CMediaControlType3(CMMAPI* engine) : CNullMediaControl(engine), player_(Type3Player(engine)) {}
CMediaControlType3::~CMediaControlType3() {
  if (player_) player_->Release();
}

// The player takes no flags or command object.
HRESULT CMediaControlType3::PlayAtTime(DVD_HMSF_TIMECODE* time, DWORD, IDvdCmd**) {
  // Tested before the frame-step flag is cleared, so a call without a time changes nothing.
  if (!time) return E_POINTER;
  ClearFrameStep();
  return lumi::CallPrivate<priv::Type3Player::PlayAtTime>(player_, time, 0u);
}
// Leaves the frame-step flag as it is, unlike PlayForwards.
HRESULT CMediaControlType3::PlayBackwards(double speed, DWORD, IDvdCmd**) {
  return lumi::CallPrivate<priv::Type3Player::PlayBackwards>(player_, speed);
}
HRESULT CMediaControlType3::PlayForwards(double speed, DWORD, IDvdCmd**) {
  ClearFrameStep();
  return lumi::CallPrivate<priv::Type3Player::PlayForwards>(player_, speed);
}
HRESULT CMediaControlType3::SelectAudioStream(ULONG stream, DWORD, IDvdCmd**) {
  return lumi::CallPrivate<priv::Type3Player::SelectAudioStream>(player_, static_cast<uint32_t>(stream));
}
// The player sets the stream and its on/off word in one call. The present word is therefore read
// first and sent back with the new stream; if the query writes nothing, TRUE is sent.
HRESULT CMediaControlType3::SelectSubpictureStream(ULONG stream, DWORD, IDvdCmd**) {
  uint32_t available = 0, current = 0;
  int32_t shown = TRUE;
  lumi::CallPrivate<priv::Type3Player::GetCurrentSubpicture>(player_, &available, &current, &shown);
  return lumi::CallPrivate<priv::Type3Player::SelectSubpicture>(player_, static_cast<uint32_t>(stream), shown);
}
// The counterpart of SelectSubpictureStream: here the current stream is read and kept while the
// on/off word changes. If the query writes nothing, stream 0 is sent.
HRESULT CMediaControlType3::SetSubpictureState(BOOL on, DWORD, IDvdCmd**) {
  uint32_t available = 0, current = 0;
  int32_t shown = TRUE;
  lumi::CallPrivate<priv::Type3Player::GetCurrentSubpicture>(player_, &available, &current, &shown);
  return lumi::CallPrivate<priv::Type3Player::SelectSubpicture>(player_, current, static_cast<int32_t>(on));
}
HRESULT CMediaControlType3::SetDVDDirectory(const char16_t* path) {
  if (!path) return E_POINTER;
  return lumi::CallPrivate<priv::Type3Player::SetDVDDirectory>(player_, path);
}

// The frame-step flag is cleared only once the player took the seek.
HRESULT CMediaControlType3::SeekToTime(double fraction, DWORD, IDvdCmd**) {
  if (!lumi::control::IsSeekFraction(fraction)) return E_INVALIDARG;
  lumi::control::TitleTiming timing;
  HRESULT hr = lumi::control::ReadTitleTiming(engine(), &timing);
  if (FAILED(hr)) return hr;
  DVD_HMSF_TIMECODE time = lumi::control::FractionTimeCode(timing, fraction);
  hr = lumi::CallPrivate<priv::Type3Player::PlayAtTime>(player_, &time, 0u);
  // The player's own code is returned, and the frame-step flag still stands because the seek did
  // not happen.
  if (FAILED(hr)) return hr;
  ClearFrameStep();
  return S_OK;
}

// Holds a reference of its own, separate from the control adapter's, so the two can be destroyed
// in either order.
CMediaInfoType3::CMediaInfoType3(CMMAPI* engine) : CNullMediaInfo(engine), player_(Type3Player(engine)) {}
CMediaInfoType3::~CMediaInfoType3() {
  if (player_) player_->Release();
}

// The stream number is ignored, because the player's method has no place for one.
HRESULT CMediaInfoType3::GetAudioAttributes(ULONG, DVD_AudioAttributes* attributes) {
  if (!attributes) return E_POINTER;
  return lumi::CallPrivate<priv::Type3Player::GetAudioAttributes>(player_, attributes);
}
HRESULT CMediaInfoType3::GetCurrentAudio(ULONG* available, ULONG* current) {
  if (!available || !current) return E_POINTER;
  // The casts rely on ULONG being 32 bits wide, as it is on Windows.
  return lumi::CallPrivate<priv::Type3Player::GetCurrentAudio>(player_, reinterpret_cast<uint32_t*>(available),
                                                               reinterpret_cast<uint32_t*>(current));
}
// The button, domain and parental level queries go to the graph's IDvdInfo2 and do not use
// player_. The output pointers are handed on as they come.
HRESULT CMediaInfoType3::GetCurrentButton(ULONG* available, ULONG* current) {
  return GraphDvdQuery(engine(), [&](IDvdInfo2* info) { return info->GetCurrentButton(available, current); });
}
HRESULT CMediaInfoType3::GetCurrentDomain(DVD_DOMAIN* domain) {
  return GraphDvdQuery(engine(), [&](IDvdInfo2* info) { return info->GetCurrentDomain(domain); });
}
HRESULT CMediaInfoType3::GetPlayerParentalLevel(ULONG* level, BYTE country[2]) {
  return GraphDvdQuery(engine(), [&](IDvdInfo2* info) { return info->GetPlayerParentalLevel(level, country); });
}
HRESULT CMediaInfoType3::GetCurrentSubpicture(ULONG* available, ULONG* current, BOOL* disabled) {
  if (!available || !current || !disabled) return E_POINTER;
  return lumi::CallPrivate<priv::Type3Player::GetCurrentSubpicture>(
      player_, reinterpret_cast<uint32_t*>(available), reinterpret_cast<uint32_t*>(current),
      reinterpret_cast<int32_t*>(disabled));
}
HRESULT CMediaInfoType3::GetCurrentVideoAttributes(DVD_VideoAttributes* attributes) {
  if (!attributes) return E_POINTER;
  return lumi::CallPrivate<priv::Type3Player::GetVideoAttributes>(player_, attributes);
}
HRESULT CMediaInfoType3::GetCurrentUOPS(ULONG* prohibited) {
  if (!prohibited) return E_POINTER;
  return lumi::CallPrivate<priv::Type3Player::GetCurrentUOPS>(player_, reinterpret_cast<uint32_t*>(prohibited));
}
HRESULT CMediaInfoType3::GetDVDVolumeInfo(ULONG* volumes, ULONG* volume, DVD_DISC_SIDE* side, ULONG* titles) {
  if (!volumes || !volume || !side || !titles) return E_POINTER;
  // Just the title count comes from the player; one volume, number 0 and side A are fixed answers.
  // The outputs are written even when the player fails, with a title count of 0 if it wrote none.
  uint8_t count = 0;
  const HRESULT hr = lumi::CallPrivate<priv::Type3Player::GetTitleCount>(player_, &count);
  *volumes = 1;
  *volume = 0;
  *side = DVD_SIDE_A;
  *titles = count;
  return hr;
}
// The player counts the chapters of the current title whatever the title asked.
HRESULT CMediaInfoType3::GetNumberOfChapters(ULONG, ULONG* chapters) {
  if (!chapters) return E_POINTER;
  // Starts at 0 because *chapters is written whatever the result, so a failure that writes nothing
  // reports no chapters.
  uint8_t count = 0;
  const HRESULT hr = lumi::CallPrivate<priv::Type3Player::GetChapterCount>(player_, &count);
  *chapters = count;
  return hr;
}

// The array parameter is really a pointer, so the caller must provide room for five words. They
// are cleared first, so words that the player does not fill read as 0.
HRESULT CMediaInfoType3::ReadRecord(uint32_t values[5]) {
  std::memset(values, 0, 5 * sizeof(uint32_t));
  return lumi::CallPrivate<priv::Type3Player::GetRecord>(player_, values);
}

// The rate counts fields, two to a frame. Without video attributes 60 is assumed, so the time code
// methods always have a rate to work with.
ULONG CMediaInfoType3::FieldRate() {
  DVD_VideoAttributes video{};
  return SUCCEEDED(lumi::CallPrivate<priv::Type3Player::GetVideoAttributes>(player_, &video)) ? video.ulFrameRate : 60;
}

// The record's first value holds the title in bits 8-15 and the chapter
// in bits 16-23; the second value is the title's length and the fourth the
// position, in milliseconds.
HRESULT CMediaInfoType3::GetCurrentLocation(DVD_PLAYBACK_LOCATION2* location) {
  if (!location) return E_POINTER;
  const ULONG rate = FieldRate();
  uint32_t values[5];
  const HRESULT hr = ReadRecord(values);
  if (FAILED(hr)) return hr;
  // A first value of 0x00050200 gives title 2 and chapter 5. The shift is done before the mask, so
  // no brackets are needed.
  location->TitleNum = values[0] >> 8 & 0xFF;
  location->ChapterNum = values[0] >> 16 & 0xFF;
  // Half the field rate is the frame rate: 50 gives 25 frames a second and 60 gives 30.
  location->TimeCode = MsToHmsf(values[3], rate / 2);
  // Flag 1 marks a 25-frame time code and 2 a 30-frame one; a rate other than 50 gets the second.
  location->TimeCodeFlags = rate == 50 ? 1 : 2;
  return S_OK;
}
HRESULT CMediaInfoType3::GetTotalTitleTime(DVD_HMSF_TIMECODE* time, ULONG* flags) {
  if (!time || !flags) return E_POINTER;
  // Rate and flags are worked out as in GetCurrentLocation, so position and length of a title use
  // the same frame base.
  const ULONG rate = FieldRate();
  uint32_t values[5];
  const HRESULT hr = ReadRecord(values);
  if (FAILED(hr)) return hr;
  *time = MsToHmsf(values[1], rate / 2);
  *flags = rate == 50 ? 1 : 2;
  return S_OK;
}
HRESULT CMediaInfoType3::GetCurrentPosition(LONGLONG* position, const GUID* format) {
  if (!position || !format) return E_POINTER;
  // Checked before the player is asked, so a format that is not supported costs no call.
  if (*format != TIME_FORMAT_MEDIA_TIME) return E_NOTIMPL;
  uint32_t values[5];
  // Milliseconds become 100-nanosecond units by a factor of 10000: 90,000 ms give 900,000,000. The
  // value is widened to 64 bits first, since 32 bits would overflow after about 429 seconds.
  const HRESULT hr = ReadRecord(values);
  if (FAILED(hr)) return hr;
  *position = static_cast<LONGLONG>(values[3]) * 10000;
  return S_OK;
}
HRESULT CMediaInfoType3::GetDuration(LONGLONG* duration, const GUID* format) {
  if (!duration || !format) return E_POINTER;
  if (*format != TIME_FORMAT_MEDIA_TIME) return E_NOTIMPL;
  uint32_t values[5];
  // Uses the record's second value with the same factor, so that duration and position can be
  // compared directly.
  const HRESULT hr = ReadRecord(values);
  if (FAILED(hr)) return hr;
  *duration = static_cast<LONGLONG>(values[1]) * 10000;
  return S_OK;
}
HRESULT CMediaInfoType3::GetRate(double* rate) {
  if (!rate) return E_POINTER;
  // The player's method also returns two bytes, which are needed for the call and then dropped.
  uint8_t first = 0, second = 0;
  return lumi::CallPrivate<priv::Type3Player::GetRate>(player_, &first, &second, rate);
}
