/*
 * Supports seeking by fraction in two steps: ReadTitleTiming gets duration and field rate from the
 * engine's information adapter, then FractionTimeCode scales and rounds them into a time code.
 */
#include "control/adapter_support.h"

#include <cmath>

#include "core/dvd_time_code.h"
#include "media/media_guids.h"

namespace lumi::control {

HRESULT ReadTitleTiming(CMMAPI* engine, TitleTiming* timing) {
  IMediaInfoEx* info = engine ? engine->mediaInfo.get() : nullptr;
  if (!info) return E_NOTIMPL;
  HRESULT hr = info->GetDuration(&timing->duration, &TIME_FORMAT_MEDIA_TIME);
  if (FAILED(hr)) return PassHResult(hr);
  DVD_VideoAttributes video{};
  hr = info->GetCurrentVideoAttributes(&video);
  if (FAILED(hr)) return PassHResult(hr);
  timing->fieldRate = video.ulFrameRate;
  return S_OK;
}

DVD_HMSF_TIMECODE FractionTimeCode(const TitleTiming& timing, double fraction) {
  const int64_t total = timing.duration / 10000;
  const double target = std::trunc(static_cast<double>(total) * fraction + 0.5);
  // Clamped first, since converting an out-of-range double to uint32_t is undefined. A duration of
  // 100000000 is 10000 ms, so fraction 0.25 gives 2500.
  const uint32_t ms = target <= 0.0 ? 0u : target >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(target);
  // Two fields make a frame, so a field rate of 50 becomes 25.
  return MsToHmsf(ms, timing.fieldRate / 2);
}

}  // namespace lumi::control
