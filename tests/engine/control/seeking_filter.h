// A graph filter with recording seeking (IMediaSeeking, and with
// `streamBuffer` IStreamBufferMediaSeeking too): the graph manager passes
// the adapters' seeking calls to it. Format changes, seeks and rate
// changes are written to `log` ("format time", "format bytes",
// "seek <position> <flags>", "rate <r>", "caps <c>").
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "media/control_interfaces.h"
#include "media/described_filter.h"
#include "media/media_guids.h"

namespace controltest {

// Stands in for a seekable filter whose answers a test sets through public fields and whose
// received calls it reads back from the log. The current time format is the central state: it
// decides whether duration and position come from the time or the byte fields. Seeks are recorded
// but do not move the position, so a test sets that itself. Plain queries leave no log entry,
// which keeps the expected logs down to changes, seeks and capability checks.
class SeekingFilter final : public lumi::DescribedFilter, public IStreamBufferMediaSeeking {
 public:
  SeekingFilter(IUnknown* outer, const CLSID& clsid, bool streamBuffer)
      : DescribedFilter(outer, lumi::FilterDescription{clsid, u"Recording Seeking", {}}), streamBuffer_(streamBuffer) {}
  DECLARE_IUNKNOWN

  std::vector<std::string> log;
  GUID format = TIME_FORMAT_MEDIA_TIME;
  bool bytesSupported = true;        // IsFormatSupported(bytes) S_OK, else S_FALSE
  HRESULT preferredResult = E_NOTIMPL;
  GUID preferred = TIME_FORMAT_MEDIA_TIME;
  HRESULT capsResult = S_OK;
  LONGLONG durationTime = 0, durationBytes = 0, positionTime = 0, positionBytes = 0;
  double rate = 1.0;
  HRESULT rateResult = S_OK;

  HRESULT GetCapabilities(DWORD* caps) override {
    *caps = AM_SEEKING_CanSeekAbsolute;
    return S_OK;
  }
  // Logs the mask asked for and leaves it unchanged; the outcome is capsResult alone.
  HRESULT CheckCapabilities(DWORD* caps) override {
    log.push_back("caps " + std::to_string(*caps));
    return capsResult;
  }
  HRESULT IsFormatSupported(const GUID* f) override {
    if (*f == TIME_FORMAT_MEDIA_TIME) return S_OK;
    if (*f == TIME_FORMAT_BYTE) return bytesSupported ? S_OK : S_FALSE;
    return S_FALSE;
  }
  // The format is written even when preferredResult is a failure, so a caller has to go by the
  // result.
  HRESULT QueryPreferredFormat(GUID* f) override {
    *f = preferred;
    return preferredResult;
  }
  HRESULT GetTimeFormat(GUID* f) override {
    *f = format;
    return S_OK;
  }
  HRESULT IsUsingTimeFormat(const GUID* f) override { return *f == format ? S_OK : S_FALSE; }
  // Does not look at bytesSupported: a caller that skips IsFormatSupported gets bytes accepted.
  // Any format other than bytes is logged as time.
  HRESULT SetTimeFormat(const GUID* f) override {
    log.push_back(*f == TIME_FORMAT_BYTE ? "format bytes" : "format time");
    format = *f;
    return S_OK;
  }
  HRESULT GetDuration(LONGLONG* d) override {
    *d = format == TIME_FORMAT_BYTE ? durationBytes : durationTime;
    return S_OK;
  }
  HRESULT GetStopPosition(LONGLONG*) override { return E_NOTIMPL; }
  HRESULT GetCurrentPosition(LONGLONG* p) override {
    *p = format == TIME_FORMAT_BYTE ? positionBytes : positionTime;
    return S_OK;
  }
  HRESULT ConvertTimeFormat(LONGLONG*, const GUID*, LONGLONG, const GUID*) override { return E_NOTIMPL; }
  HRESULT SetPositions(LONGLONG* current, DWORD flags, LONGLONG* stop, DWORD stopFlags) override {
    // A null current position is logged as -1. A stop pointer or stop flags add " stop", so an
    // unexpected stop position makes the log comparison fail.
    log.push_back("seek " + std::to_string(current ? *current : -1) + " " + std::to_string(flags) +
                  (stop || stopFlags ? " stop" : ""));
    return S_OK;
  }
  HRESULT GetPositions(LONGLONG*, LONGLONG*) override { return E_NOTIMPL; }
  HRESULT GetAvailable(LONGLONG*, LONGLONG*) override { return E_NOTIMPL; }
  HRESULT SetRate(double r) override {
    char b[32];
    // %g drops trailing zeros, so 2.0 is logged as "rate 2" and -2.0 as "rate -2".
    std::snprintf(b, sizeof b, "rate %g", r);
    log.push_back(b);
    // A refused rate is logged but not kept, so GetRate goes on giving the last accepted one.
    if (SUCCEEDED(rateResult)) rate = r;
    return rateResult;
  }
  HRESULT GetRate(double* r) override {
    *r = rate;
    return S_OK;
  }
  HRESULT GetPreroll(LONGLONG*) override { return E_NOTIMPL; }

 protected:
  HRESULT QueryExtraInterface(REFIID iid, void** out) override {
    // One pointer serves both ids because IStreamBufferMediaSeeking derives from IMediaSeeking.
    // Without streamBuffer_ its id goes on to the base class.
    if (iid == IID_IMediaSeeking || (streamBuffer_ && iid == IID_IStreamBufferMediaSeeking)) {
      *out = static_cast<IStreamBufferMediaSeeking*>(this);
      AddRef();
      return S_OK;
    }
    return DescribedFilter::QueryExtraInterface(iid, out);
  }

 private:
  bool streamBuffer_;
};

// The returned pointer owns the filter; `raw` is a view of the same object without a reference,
// valid only while something else holds the filter.
inline lumi::ComPtr<IBaseFilter> MakeSeekingFilter(SeekingFilter** raw, const CLSID& clsid = GUID_NULL,
                                                   bool streamBuffer = false) {
  lumi::ComPtr<IBaseFilter> f;
  lumi::NewComObject<SeekingFilter>(nullptr, IID_IBaseFilter, f.OutVoid(), clsid, streamBuffer);
  *raw = static_cast<SeekingFilter*>(static_cast<lumi::DescribedFilter*>(f.Get()));
  return f;
}

}  // namespace controltest
