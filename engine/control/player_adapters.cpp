/*
 * Translates DVD-style control and information calls into calls on the private players of media
 * types 18 and 33, which are found through the engine's graph. A control adapter and an
 * information adapter each hold their own player reference from construction to destruction. Calls
 * that start or move playback clear the engine's frame-step flag, while stream selection and
 * queries leave it alone. Fraction seeks take the byte length from the engine's information
 * adapter and send a byte target to the player. For type 33, a second interface with 64-bit byte
 * counts is looked up at each use, and several calls fall back to the 32-bit player when it fails.
 */
#include "control/player_adapters.h"

#include <cmath>

#include "control/adapter_support.h"
#include "core/dvd_time_code.h"
#include "media/media_guids.h"

namespace priv = lumi::priv;
using lumi::CallPrivate;
using lumi::control::GraphInterface;

namespace {

// Hands the caller one reference, which the destructor of the adapter that stored it gives back. A
// null engine and a failed query both end as a null player, so a constructor cannot report the
// difference.
IUnknown* Player(CMMAPI* engine, const GUID& iid) {
  IUnknown* player = nullptr;
  if (!engine || FAILED(QueryEngineGraph(engine, iid, reinterpret_cast<void**>(&player)))) return nullptr;
  return player;
}

// The players' frame rate (frames per second x 10000) as a field rate:
// 299,700 gives 60, 250,000 gives 50.
ULONG FieldRateOf(ULONG playerRate) { return (playerRate * 2 + 5000) / 10000; }

// The engine's information adapter's duration in bytes.
HRESULT DurationInBytes(CMMAPI* engine, LONGLONG* bytes) {
  // The adapter stays owned by the engine and is borrowed for this one call. Without an adapter
  // the result is E_NOTIMPL, which the two SeekToTime methods treat like any other failure. The
  // engine must not be null.
  IMediaInfoEx* info = engine->mediaInfo.get();
  return info ? info->GetDuration(bytes, &TIME_FORMAT_BYTE) : E_NOTIMPL;
}

// trunc(ms / duration ms x duration bytes): a duration of 0 ms or a target
// that is not a finite 64-bit count gives no target.
bool ProportionalBytes(uint32_t ms, uint32_t durationMs, double durationBytes, uint64_t* target) {
  // On false the target is left unwritten, so callers have to test the result before they seek.
  if (durationMs == 0) return false;
  // The cast makes the division a floating-point one; between integers every time before the end
  // would give 0. With 90,000 ms of 5,400,000 ms and 4,000,000,000 bytes, the share is 1/60 and
  // the target 66,666,666.
  const double value = std::trunc(static_cast<double>(ms) / durationMs * durationBytes);
  // The upper limit is 2 to the power 64, the first value that no longer fits. The test has to
  // come before the conversion, because converting an out-of-range double to an integer is
  // undefined.
  if (!std::isfinite(value) || value < 0.0 || value >= 18446744073709551616.0) return false;
  *target = static_cast<uint64_t>(value);
  return true;
}

// trunc(bytes x fraction) of a valid fraction.
uint64_t FractionOfBytes(LONGLONG bytes, double fraction) {
  // Both callers check the fraction with IsSeekFraction first. For 1,000,001 bytes and 0.5 the
  // product 500,000.5 is cut to 500,000. A count below zero ends at 0 instead of wrapping to a
  // huge unsigned target.
  const double value = std::trunc(static_cast<double>(bytes) * fraction);
  return value <= 0.0 ? 0 : static_cast<uint64_t>(value);
}

}  // namespace

// --- media type 18 ---------------------------------------------------------------

CMediaControlType18::CMediaControlType18(CMMAPI* engine)
    : CNullMediaControl(engine), player_(Player(engine, priv::Type18Player::kIid)) {}
// Gives back the reference taken by Player. The information adapter holds another one, so the two
// adapters can be destroyed in either order.
CMediaControlType18::~CMediaControlType18() {
  if (player_) player_->Release();
}

// The point arrives by value, so GetPositionInfo can rewrite it in place without changing the
// caller's copy. It has to run before the player sees the point.
HRESULT CMediaControlType18::ActivateAtPosition(POINT point) {
  engine()->GetPositionInfo(&point);
  return CallPrivate<priv::Type18Player::ActivateAtPosition>(player_, point);
}
HRESULT CMediaControlType18::SelectAtPosition(POINT point) {
  engine()->GetPositionInfo(&point);
  return CallPrivate<priv::Type18Player::SelectAtPosition>(player_, point);
}
// The test is against 1, not against zero: Pause(1) keeps a frame step that is under way, while
// Pause(0) and any other value clear it. The player receives the value unchanged.
HRESULT CMediaControlType18::Pause(BOOL pause) {
  if (pause != 1) ClearFrameStep();
  return CallPrivate<priv::Type18Player::Pause>(player_, static_cast<int32_t>(pause));
}
HRESULT CMediaControlType18::PlayAtTime(DVD_HMSF_TIMECODE* time, DWORD flags, IDvdCmd** cmd) {
  // Rejected before the flag is cleared, so a call with a null time changes nothing.
  if (!time) return E_POINTER;
  ClearFrameStep();
  return CallPrivate<priv::Type18Player::PlayAtTime>(player_, time, flags, cmd);
}
HRESULT CMediaControlType18::PlayBackwards(double speed, DWORD flags, IDvdCmd** cmd) {
  // Cleared before the player is asked, so the flag is gone even when the player refuses the scan.
  ClearFrameStep();
  return CallPrivate<priv::Type18Player::ScanBackwards>(player_, speed, flags, cmd);
}
// The player takes the chapter alone. The flags are dropped and cmd is not written, so a caller
// must not expect a command object from this call.
HRESULT CMediaControlType18::PlayChapter(ULONG chapter, DWORD, IDvdCmd**) {
  ClearFrameStep();
  return CallPrivate<priv::Type18Player::PlayChapter>(player_, static_cast<uint32_t>(chapter));
}
HRESULT CMediaControlType18::PlayForwards(double speed, DWORD flags, IDvdCmd** cmd) {
  ClearFrameStep();
  return CallPrivate<priv::Type18Player::ScanForwards>(player_, speed, flags, cmd);
}
HRESULT CMediaControlType18::PlayNextChapter(DWORD, IDvdCmd**) {
  ClearFrameStep();
  // SelectRelativeButton makes the same player call for the right direction, but there the
  // frame-step flag stays.
  return CallPrivate<priv::Type18Player::NextEntry>(player_);
}
HRESULT CMediaControlType18::PlayPrevChapter(DWORD, IDvdCmd**) {
  ClearFrameStep();
  return CallPrivate<priv::Type18Player::PreviousEntry>(player_);
}
// Succeeds for any title number without asking the player; clearing the frame-step flag is the
// whole effect.
HRESULT CMediaControlType18::PlayTitle(ULONG, DWORD, IDvdCmd**) {
  ClearFrameStep();
  return S_OK;
}
HRESULT CMediaControlType18::SelectAudioStream(ULONG stream, DWORD flags, IDvdCmd** cmd) {
  return CallPrivate<priv::Type18Player::SelectAudioStream>(player_, static_cast<uint32_t>(stream), flags, cmd);
}
HRESULT CMediaControlType18::SeekToPosition(ULONG position, DWORD, IDvdCmd**) {
  ClearFrameStep();
  return CallPrivate<priv::Type18Player::SeekToPosition>(player_, static_cast<uint32_t>(position));
}
// The player seeks in 32 bits.
HRESULT CMediaControlType18::SeekToTime(double fraction, DWORD, IDvdCmd**) {
  // The fraction and the length are both checked before the flag is cleared, so a seek that cannot
  // be worked out leaves the frame step as it was.
  if (!lumi::control::IsSeekFraction(fraction)) return E_INVALIDARG;
  LONGLONG bytes = 0;
  const HRESULT hr = DurationInBytes(engine(), &bytes);
  if (FAILED(hr)) return hr;
  ClearFrameStep();
  // A length of 2,000,000,000 bytes and a fraction of 0.25 give position 500,000,000.
  // CMediaInfoType18 reports the length from a 32-bit count, which keeps such targets within the
  // player's range.
  return CallPrivate<priv::Type18Player::SeekToPosition>(player_,
                                                         static_cast<uint32_t>(FractionOfBytes(bytes, fraction)));
}
// The directions move between the player's entries; the frame-step flag
// stays.
HRESULT CMediaControlType18::SelectRelativeButton(DVD_RELATIVE_BUTTON button) {
  switch (button) {
    case DVD_Relative_Upper: return CallPrivate<priv::Type18Player::MoveUp>(player_);
    case DVD_Relative_Lower: return CallPrivate<priv::Type18Player::MoveDown>(player_);
    case DVD_Relative_Left: return CallPrivate<priv::Type18Player::PreviousEntry>(player_);
    case DVD_Relative_Right: return CallPrivate<priv::Type18Player::NextEntry>(player_);
    // Any other button value is accepted without a player call.
    default: return S_OK;
  }
}
HRESULT CMediaControlType18::SetDVDDirectory(const char16_t* path) {
  if (!path) return E_POINTER;
  return CallPrivate<priv::Type18Player::SetDVDDirectory>(player_, path);
}

// Takes a reference of its own instead of sharing the control adapter's, so neither adapter
// depends on the other's lifetime.
CMediaInfoType18::CMediaInfoType18(CMMAPI* engine) : CNullMediaInfo(engine), player_(Player(engine, priv::Type18Player::kIid)) {}
CMediaInfoType18::~CMediaInfoType18() {
  if (player_) player_->Release();
}

HRESULT CMediaInfoType18::GetAudioAttributes(ULONG stream, DVD_AudioAttributes* attributes) {
  if (!attributes) return E_POINTER;
  return CallPrivate<priv::Type18Player::GetAudioAttributes>(player_, static_cast<uint32_t>(stream), attributes);
}
// Reports zero angles as a success without asking the player, so callers see an empty choice and
// not an error.
HRESULT CMediaInfoType18::GetCurrentAngle(ULONG* available, ULONG* current) {
  if (!available || !current) return E_POINTER;
  *available = 0;
  *current = 0;
  return S_OK;
}
HRESULT CMediaInfoType18::GetCurrentAudio(ULONG* available, ULONG* current) {
  if (!available || !current) return E_POINTER;
  // The player writes 32-bit values straight into the caller's variables, so the casts rely on
  // ULONG being exactly as wide as uint32_t.
  return CallPrivate<priv::Type18Player::GetCurrentAudio>(player_, reinterpret_cast<uint32_t*>(available),
                                                          reinterpret_cast<uint32_t*>(current));
}
HRESULT CMediaInfoType18::GetCurrentButton(ULONG* available, ULONG* current) {
  // The button comes from the graph's DVD information interface and not from player_, so this
  // query depends on what the graph offers at the moment of the call.
  GraphInterface<IDvdInfo2> info(engine(), IID_IDvdInfo2);
  if (FAILED(info.result())) return PassHResult(info.result());
  const HRESULT hr = info->GetCurrentButton(available, current);
  // Success codes other than S_OK are folded into S_OK, while failures go through PassHResult.
  return FAILED(hr) ? PassHResult(hr) : S_OK;
}
HRESULT CMediaInfoType18::GetCurrentLocation(DVD_PLAYBACK_LOCATION2* location) {
  if (!location) return E_POINTER;
  return CallPrivate<priv::Type18Player::GetCurrentLocation>(player_, location);
}
// Answers without the player: no streams, current stream 0 and subpictures disabled, all reported
// as a success.
HRESULT CMediaInfoType18::GetCurrentSubpicture(ULONG* available, ULONG* current, BOOL* disabled) {
  if (!available || !current || !disabled) return E_POINTER;
  *available = 0;
  *current = 0;
  *disabled = TRUE;
  return S_OK;
}
HRESULT CMediaInfoType18::GetCurrentVideoAttributes(DVD_VideoAttributes* attributes) {
  if (!attributes) return E_POINTER;
  const HRESULT hr = CallPrivate<priv::Type18Player::GetVideoAttributes>(player_, attributes);
  // Replaces the player's rate in place, so callers get fields per second: 239,760 becomes
  // (479,520 + 5,000) / 10,000 = 48. The attributes are meaningful only when the returned result
  // is a success.
  attributes->ulFrameRate = FieldRateOf(attributes->ulFrameRate);
  return hr;
}
HRESULT CMediaInfoType18::GetCurrentUOPS(ULONG* prohibited) {
  if (!prohibited) return E_POINTER;
  return CallPrivate<priv::Type18Player::GetCurrentUOPS>(player_, reinterpret_cast<uint32_t*>(prohibited));
}
HRESULT CMediaInfoType18::GetDVDVolumeInfo(ULONG* volumes, ULONG* volume, DVD_DISC_SIDE* side, ULONG* titles) {
  if (!volumes || !volume || !side || !titles) return E_POINTER;
  *volumes = 1;
  *volume = 0;
  *side = DVD_SIDE_A;
  *titles = 1;
  // The player writes 16-bit values, so they land in locals and are widened afterwards; written
  // directly into a ULONG they would fill just half of it.
  uint16_t count = 0, current = 0;
  const HRESULT hr = CallPrivate<priv::Type18Player::GetVolumes>(player_, &count, &current);
  // On failure the outputs keep the values set above, one volume, volume 0, side A and one title,
  // but the caller still gets the failure code. Side and title count keep those values on success
  // too.
  if (SUCCEEDED(hr)) {
    *volumes = count;
    *volume = current;
  }
  return hr;
}
// The title number is ignored, so each title gets the same chapter count.
HRESULT CMediaInfoType18::GetNumberOfChapters(ULONG, ULONG* chapters) {
  if (!chapters) return E_POINTER;
  return CallPrivate<priv::Type18Player::GetChapterCount>(player_, reinterpret_cast<uint32_t*>(chapters));
}
HRESULT CMediaInfoType18::GetTotalTitleTime(DVD_HMSF_TIMECODE* time, ULONG* flags) {
  if (!time || !flags) return E_POINTER;
  return CallPrivate<priv::Type18Player::GetTotalTime>(player_, time, reinterpret_cast<uint32_t*>(flags));
}
HRESULT CMediaInfoType18::GetCurrentPosition(LONGLONG* position, const GUID* format) {
  // The format is dereferenced next, so both pointers must be checked here.
  if (!position || !format) return E_POINTER;
  if (*format == TIME_FORMAT_MEDIA_TIME) {
    // Media time is derived from the time code of the current location, together with the flags
    // that came with it. On failure the caller's position stays unwritten.
    DVD_PLAYBACK_LOCATION2 location{};
    const HRESULT hr = CallPrivate<priv::Type18Player::GetCurrentLocation>(player_, &location);
    if (FAILED(hr)) return hr;
    *position = lumi::control::TimeCodeToMediaTime(location.TimeCode, location.TimeCodeFlags);
    return hr;
  }
  if (*format == TIME_FORMAT_BYTE) {
    // The player fills 32 bits while the caller's value has 64, so the count goes through a local
    // and is widened.
    uint32_t bytes = 0;
    const HRESULT hr = CallPrivate<priv::Type18Player::GetPositionBytes>(player_, &bytes);
    if (FAILED(hr)) return hr;
    *position = bytes;
    return hr;
  }
  // Formats other than media time and bytes are refused without a player call.
  return E_NOTIMPL;
}
HRESULT CMediaInfoType18::GetDuration(LONGLONG* duration, const GUID* format) {
  if (!duration || !format) return E_POINTER;
  if (*format == TIME_FORMAT_MEDIA_TIME) {
    DVD_HMSF_TIMECODE time{};
    // The flags have to come from the same GetTotalTime call as the time, because the conversion
    // reads the two together.
    uint32_t flags = 0;
    const HRESULT hr = CallPrivate<priv::Type18Player::GetTotalTime>(player_, &time, &flags);
    if (FAILED(hr)) return hr;
    *duration = lumi::control::TimeCodeToMediaTime(time, flags);
    return hr;
  }
  // This branch answers DurationInBytes when this adapter is the engine's, so SeekToTime of the
  // control adapter depends on it.
  if (*format == TIME_FORMAT_BYTE) {
    uint32_t bytes = 0;
    const HRESULT hr = CallPrivate<priv::Type18Player::GetLengthBytes>(player_, &bytes);
    if (FAILED(hr)) return hr;
    *duration = bytes;
    return hr;
  }
  return E_NOTIMPL;
}
HRESULT CMediaInfoType18::GetRate(double* rate) {
  if (!rate) return E_POINTER;
  // The player's method has two byte outputs ahead of the rate. They need somewhere to go and are
  // then dropped.
  uint8_t first = 0, second = 0;
  return CallPrivate<priv::Type18Player::GetRate>(player_, &first, &second, rate);
}

// --- media type 33 ---------------------------------------------------------------

CMediaControlType33::CMediaControlType33(CMMAPI* engine)
    : CNullMediaControl(engine), player_(Player(engine, priv::Type33Player::kIid)) {}
CMediaControlType33::~CMediaControlType33() {
  if (player_) player_->Release();
}

// The graph's DVD navigator first, then the 64-bit second interface, then
// the player's own 32-bit byte seek.
HRESULT CMediaControlType33::PlayAtTime(DVD_HMSF_TIMECODE* time, DWORD flags, IDvdCmd** cmd) {
  if (!time) return E_POINTER;
  {
    // Any success of the navigator is reported as S_OK. The block ends the life of this interface
    // holder before the next interface is looked up.
    GraphInterface<IDvdControl2> navigator(engine(), IID_IDvdControl2);
    if (SUCCEEDED(navigator.result()) && SUCCEEDED(navigator->PlayAtTime(time, flags, cmd))) return S_OK;
  }
  const HRESULT second = PlayAtTimeEx(time, flags, cmd);
  if (SUCCEEDED(second)) return second;
  // Reached after both earlier ways have failed. From here on the time is turned into a byte
  // target with the player's own 32-bit figures.
  ClearFrameStep();
  uint32_t durationMs = 0, durationBytes = 0;
  const HRESULT hr = CallPrivate<priv::Type33Player::GetDuration>(player_, &durationMs, &durationBytes);
  if (FAILED(hr)) return PassHResult(hr);
  uint64_t target = 0;
  // One hour into 7,200,000 ms and 3,600,000,000 bytes gives 1,800,000,000. A duration of 0 ms
  // gives no target, and the call ends with E_FAIL.
  if (!ProportionalBytes(HmsfToMs(*time, 2), durationMs, durationBytes, &target)) return E_FAIL;
  return CallPrivate<priv::Type33Player::SeekToPosition>(player_, static_cast<uint32_t>(target));
}

// Uses the second interface alone and has no fallback, which lets PlayAtTime treat a failure here
// as the sign to try the 32-bit player.
HRESULT CMediaControlType33::PlayAtTimeEx(DVD_HMSF_TIMECODE* time, DWORD, IDvdCmd**) {
  if (!time) return E_POINTER;
  GraphInterface<IUnknown> second(engine(), priv::Type33Player2::kIid);
  if (FAILED(second.result())) return PassHResult(second.result());
  uint32_t durationMs = 0;
  uint64_t durationBytes = 0;
  const HRESULT hr = CallPrivate<priv::Type33Player2::GetDuration>(second.get(), &durationMs, &durationBytes);
  if (FAILED(hr)) return PassHResult(hr);
  // Cleared once the interface and its duration are known, so earlier failures leave the frame
  // step alone.
  ClearFrameStep();
  uint64_t target = 0;
  // A double holds whole numbers exactly up to 9,007,199,254,740,992, so larger byte counts are
  // rounded before the share is taken.
  if (!ProportionalBytes(HmsfToMs(*time, 2), durationMs, static_cast<double>(durationBytes), &target)) return E_FAIL;
  return CallPrivate<priv::Type33Player2::SeekToPosition>(second.get(), target);
}

// Without the second interface the call fails and does not retry with 32 bits. SeekToPosition is
// the separate entry for the 32-bit player.
HRESULT CMediaControlType33::SeekToPosition64(uint64_t position, DWORD, IDvdCmd**) {
  GraphInterface<IUnknown> second(engine(), priv::Type33Player2::kIid);
  if (FAILED(second.result())) return PassHResult(second.result());
  ClearFrameStep();
  return CallPrivate<priv::Type33Player2::SeekToPosition>(second.get(), position);
}

HRESULT CMediaControlType33::SeekToTime(double fraction, DWORD, IDvdCmd**) {
  if (!lumi::control::IsSeekFraction(fraction)) return E_INVALIDARG;
  LONGLONG bytes = 0;
  HRESULT hr = DurationInBytes(engine(), &bytes);
  if (FAILED(hr)) return PassHResult(hr);
  ClearFrameStep();
  // Computed once, so the 64-bit attempt and the fallback aim at the same byte.
  const uint64_t target = FractionOfBytes(bytes, fraction);
  GraphInterface<IUnknown> second(engine(), priv::Type33Player2::kIid);
  if (SUCCEEDED(second.result())) {
    hr = CallPrivate<priv::Type33Player2::SeekToPosition>(second.get(), target);
    if (SUCCEEDED(hr)) return hr;
  }
  // Reached when the second interface is absent or refuses the seek. The player takes 32 bits, so
  // this way carries targets below 4,294,967,296.
  return CallPrivate<priv::Type33Player::SeekToPosition>(player_, static_cast<uint32_t>(target));
}

HRESULT CMediaControlType33::PlayBackwards(double speed, DWORD, IDvdCmd**) {
  ClearFrameStep();
  return CallPrivate<priv::Type33Player::ScanBackwards>(player_, speed);
}
HRESULT CMediaControlType33::PlayForwards(double speed, DWORD, IDvdCmd**) {
  ClearFrameStep();
  return CallPrivate<priv::Type33Player::ScanForwards>(player_, speed);
}
HRESULT CMediaControlType33::SelectAudioStream(ULONG stream, DWORD, IDvdCmd**) {
  return CallPrivate<priv::Type33Player::SelectAudioStream>(player_, static_cast<uint32_t>(stream));
}
HRESULT CMediaControlType33::SelectSubpictureStream(ULONG stream, DWORD, IDvdCmd**) {
  // SelectSubpicture needs a state value next to the stream. It is read first and handed back
  // unchanged, so that choosing a stream does not alter it; the two counts are read because the
  // call returns them and are not used.
  uint32_t available = 0, current = 0;
  int32_t shown = TRUE;
  const HRESULT hr = CallPrivate<priv::Type33Player::GetCurrentSubpicture>(player_, &available, &current, &shown);
  // Without the current state nothing is selected.
  if (FAILED(hr)) return PassHResult(hr);
  return CallPrivate<priv::Type33Player::SelectSubpicture>(player_, static_cast<uint32_t>(stream), shown);
}
HRESULT CMediaControlType33::SeekToPosition(ULONG position, DWORD, IDvdCmd**) {
  ClearFrameStep();
  return CallPrivate<priv::Type33Player::SeekToPosition>(player_, static_cast<uint32_t>(position));
}
HRESULT CMediaControlType33::SetDVDDirectory(const char16_t* path) {
  if (!path) return E_POINTER;
  return CallPrivate<priv::Type33Player::SetDVDDirectory>(player_, path);
}

CMediaInfoType33::CMediaInfoType33(CMMAPI* engine) : CNullMediaInfo(engine), player_(Player(engine, priv::Type33Player::kIid)) {}
CMediaInfoType33::~CMediaInfoType33() {
  if (player_) player_->Release();
}

HRESULT CMediaInfoType33::GetAudioAttributes(ULONG stream, DVD_AudioAttributes* attributes) {
  if (!attributes) return E_POINTER;
  return CallPrivate<priv::Type33Player::GetAudioAttributes>(player_, static_cast<uint32_t>(stream), attributes);
}
HRESULT CMediaInfoType33::GetCurrentAudio(ULONG* available, ULONG* current) {
  if (!available || !current) return E_POINTER;
  return CallPrivate<priv::Type33Player::GetCurrentAudio>(player_, reinterpret_cast<uint32_t*>(available),
                                                          reinterpret_cast<uint32_t*>(current));
}
HRESULT CMediaInfoType33::GetCurrentSubpicture(ULONG* available, ULONG* current, BOOL* disabled) {
  if (!available || !current || !disabled) return E_POINTER;
  // All three outputs are the player's own values. The third goes into disabled as it comes,
  // without a conversion.
  return CallPrivate<priv::Type33Player::GetCurrentSubpicture>(player_, reinterpret_cast<uint32_t*>(available),
                                                               reinterpret_cast<uint32_t*>(current),
                                                               reinterpret_cast<int32_t*>(disabled));
}
HRESULT CMediaInfoType33::GetCurrentVideoAttributes(DVD_VideoAttributes* attributes) {
  if (!attributes) return E_POINTER;
  const HRESULT hr = CallPrivate<priv::Type33Player::GetVideoAttributes>(player_, attributes);
  // FieldRate applies the same conversion, so a change to the rounding has to stay in FieldRateOf,
  // where both pick it up.
  attributes->ulFrameRate = FieldRateOf(attributes->ulFrameRate);
  return hr;
}
HRESULT CMediaInfoType33::GetCurrentUOPS(ULONG* prohibited) {
  if (!prohibited) return E_POINTER;
  return CallPrivate<priv::Type33Player::GetCurrentUOPS>(player_, reinterpret_cast<uint32_t*>(prohibited));
}

// Converted as slot 14 converts it, so the location, the title time and
// the video attributes agree; 60 when the player gives none.
ULONG CMediaInfoType33::FieldRate() {
  DVD_VideoAttributes video{};
  if (FAILED(CallPrivate<priv::Type33Player::GetVideoAttributes>(player_, &video))) return 60;
  return FieldRateOf(video.ulFrameRate);
}

HRESULT CMediaInfoType33::GetCurrentLocation(DVD_PLAYBACK_LOCATION2* location) {
  if (!location) return E_POINTER;
  uint32_t ms = 0, bytes = 0;
  const HRESULT hr = CallPrivate<priv::Type33Player::GetPosition>(player_, &ms, &bytes);
  // Returning here skips the rate query and leaves the caller's location untouched.
  if (FAILED(hr)) return hr;
  const ULONG rate = FieldRate();
  // The player's position call gives a time and a byte count but no title or chapter, so both are
  // fixed at 1.
  location->TitleNum = 1;
  location->ChapterNum = 1;
  // A frame has two fields, so the field rate is halved to get frames per second: 60 gives 30 and
  // 50 gives 25.
  location->TimeCode = MsToHmsf(ms, rate / 2);
  // A field rate of 50 is marked 1 and any other rate 2, so 48 counts 24 frames per second but
  // still carries 2.
  location->TimeCodeFlags = rate == 50 ? 1 : 2;
  return hr;
}
HRESULT CMediaInfoType33::GetTotalTitleTime(DVD_HMSF_TIMECODE* time, ULONG* flags) {
  if (!time || !flags) return E_POINTER;
  uint32_t ms = 0, bytes = 0;
  const HRESULT hr = CallPrivate<priv::Type33Player::GetDuration>(player_, &ms, &bytes);
  if (FAILED(hr)) return hr;
  // Taken from the same source as in GetCurrentLocation, so position and total time count frames
  // alike and can be compared.
  const ULONG rate = FieldRate();
  *time = MsToHmsf(ms, rate / 2);
  *flags = rate == 50 ? 1 : 2;
  return hr;
}

// Serves both GetCurrentPosition and GetDuration; position chooses which pair of time and bytes is
// read.
HRESULT CMediaInfoType33::TimeQuery(LONGLONG* value, const GUID* format, bool position) {
  if (!value || !format) return E_POINTER;
  const bool mediaTime = *format == TIME_FORMAT_MEDIA_TIME;
  // Unknown formats are refused before any interface is looked up, so below this line a format
  // that is not media time means bytes.
  if (!mediaTime && *format != TIME_FORMAT_BYTE) return E_NOTIMPL;
  {
    GraphInterface<IUnknown> second(engine(), priv::Type33Player2::kIid);
    if (SUCCEEDED(second.result())) {
      uint32_t ms = 0;
      uint64_t bytes = 0;
      // One call returns both time and bytes, and the format decides afterwards which of them is
      // used.
      const HRESULT hr = position ? CallPrivate<priv::Type33Player2::GetPosition>(second.get(), &ms, &bytes)
                                  : CallPrivate<priv::Type33Player2::GetDuration>(second.get(), &ms, &bytes);
      // A failure of the second interface is not returned; control falls through to the 32-bit
      // player, whose result then counts.
      if (SUCCEEDED(hr)) {
        *value = mediaTime ? static_cast<LONGLONG>(ms) * 10000 : static_cast<LONGLONG>(bytes);
        return hr;
      }
    }
  }
  uint32_t ms = 0, bytes = 0;
  const HRESULT hr = position ? CallPrivate<priv::Type33Player::GetPosition>(player_, &ms, &bytes)
                              : CallPrivate<priv::Type33Player::GetDuration>(player_, &ms, &bytes);
  // Media time counts units of 100 ns, so 1,500 ms becomes 15,000,000. The widening cast has to
  // come before the multiplication, since a 32-bit product would wrap beyond 429,496 ms, about
  // seven minutes.
  if (FAILED(hr)) return hr;
  *value = mediaTime ? static_cast<LONGLONG>(ms) * 10000 : static_cast<LONGLONG>(bytes);
  return S_OK;
}
HRESULT CMediaInfoType33::GetCurrentPosition(LONGLONG* position, const GUID* format) {
  return TimeQuery(position, format, true);
}
// With TIME_FORMAT_BYTE this supplies the length for fraction seeks, in 64 bits when the second
// interface answers.
HRESULT CMediaInfoType33::GetDuration(LONGLONG* duration, const GUID* format) { return TimeQuery(duration, format, false); }
HRESULT CMediaInfoType33::GetRate(double* rate) {
  if (!rate) return E_POINTER;
  // Takes the player's byte output, which is dropped; the rate goes straight to the caller.
  uint8_t zero = 0;
  return CallPrivate<priv::Type33Player::GetRate>(player_, &zero, rate);
}
