// Renderer input descriptions, routing of named output pins and the
// hardware stream decoder put after a pin.
#include <cstring>
#include <string>

#include "graph/dshow_helpers.h"
#include "graph/filter_factory.h"
#include "graph/graph_enumerators.h"
#include "graph/graph_object.h"
#include "types/text.h"

using lumi::ComPtr;

// Reads the format agreed on the first input pin's connection. Without an input pin the result is
// E_UNEXPECTED; a connected type that is no VIDEOINFOHEADER2 gives E_FAIL and leaves the caller's
// header untouched.
HRESULT TGraph::GetInputVideoInfo2(IBaseFilter* filter, VIDEOINFOHEADER2* out) {
  if (!out) return E_POINTER;
  InputPinEnumerator in(filter);
  if (in.end) return E_UNEXPECTED;
  AM_MEDIA_TYPE type = {};
  const HRESULT hr = in.current->ConnectionMediaType(&type);
  if (FAILED(hr)) return hr;
  HRESULT result = E_FAIL;
  // The size is checked as well as the format type, because the copy takes a full header. A longer
  // block is accepted, but what follows the fixed part, such as codec data, is not copied.
  if (type.formattype == FORMAT_VideoInfo2 && type.pbFormat && type.cbFormat >= sizeof(VIDEOINFOHEADER2)) {
    std::memcpy(out, type.pbFormat, sizeof(VIDEOINFOHEADER2));
    result = S_OK;
  }
  FreeMediaType(type);
  return result;
}

namespace {

// The interlaced input's header, or the failure to report.
HRESULT InterlacedHeader(TGraph* graph, IBaseFilter* filter, VIDEOINFOHEADER2& header) {
  const HRESULT hr = graph->GetInputVideoInfo2(filter, &header);
  if (FAILED(hr)) return hr;
  // Progressive input is refused here, so both description getters fail with E_UNEXPECTED for it.
  return (header.dwInterlaceFlags & AMINTERLACE_IsInterlaced) ? S_OK : E_UNEXPECTED;
}

// Frequencies are stored as fractions: only the low 32 bits of the frame
// time are the denominator, so 0 and 2^32 both give 0 (no division here).
template <typename Desc>
void FillCommon(Desc& desc, const VIDEOINFOHEADER2& h) {
  desc.dwSampleWidth = static_cast<DWORD>(h.bmiHeader.biWidth);
  // A negative height marks a top-down picture. Widening to 64 bits before the negation keeps the
  // lowest 32-bit value from overflowing.
  desc.dwSampleHeight = static_cast<DWORD>(h.bmiHeader.biHeight < 0 ? -static_cast<int64_t>(h.bmiHeader.biHeight)
                                                                     : h.bmiHeader.biHeight);
  desc.dwFourCC = h.bmiHeader.biCompression;
  const DWORD frameTime = static_cast<DWORD>(h.AvgTimePerFrame & 0xFFFFFFFF);
  // Frame times count 100 ns units: 400000 gives 10000000/400000 = 25 frames in and
  // 20000000/400000 = 50 fields out per second.
  desc.InputSampleFreq.dwNumerator = 10000000;
  desc.InputSampleFreq.dwDenominator = frameTime;
  desc.OutputFrameFreq.dwNumerator = 20000000;
  desc.OutputFrameFreq.dwDenominator = frameTime;
}

}  // namespace

HRESULT TGraph::GetVmrVideoDesc(VMRVideoDesc* desc, IBaseFilter* filter) {
  if (!desc) return E_POINTER;
  VIDEOINFOHEADER2 h = {};
  const HRESULT hr = InterlacedHeader(this, filter, h);
  if (FAILED(hr)) return hr;
  FillCommon(*desc, h);
  // The masked flag is stored as it is, so a set value reads 2 and not 1; test it for non-zero.
  desc->SingleFieldPerSample = static_cast<BOOL>(h.dwInterlaceFlags & AMINTERLACE_1FieldPerSample);
  return S_OK;
}

HRESULT TGraph::GetVmr9VideoDesc(VMR9VideoDesc* desc, IBaseFilter* filter) {
  if (!desc) return E_POINTER;
  VIDEOINFOHEADER2 h = {};
  const HRESULT hr = InterlacedHeader(this, filter, h);
  if (FAILED(hr)) return hr;
  FillCommon(*desc, h);
  const DWORD single = h.dwInterlaceFlags & AMINTERLACE_1FieldPerSample;
  const DWORD oddFirst = (h.dwInterlaceFlags & AMINTERLACE_Field1First) ? 0 : 1;
  // The sum picks among the interlaced formats 3 to 6: bit 1 means single fields, bit 0 odd field
  // first. Interlaced alone gives 3 + (0 | 1) = 4, interleaved odd first; with both other flags
  // set it is 3 + (2 | 0) = 5, single even.
  desc->SampleFormat = static_cast<VMR9_SampleFormat>(3 + (single | oddFirst));
  return S_OK;
}

// The pin name must match exactly, case included. A missing name, source or pin gives S_FALSE,
// which SUCCEEDED accepts, so compare with S_OK to know that a route was made. Without a middle
// filter the pin goes straight to the downstream one.
HRESULT TGraph::RouteNamedOutputPin(const char* name, IBaseFilter** source, IBaseFilter** middle,
                                    IBaseFilter** downstream, int32_t direct) {
  if (!name || !source || !*source) return S_FALSE;
  ComPtr<IPin> pin;
  for (OutputPinEnumerator o(*source); !o.end; o.Next()) {
    if (std::strcmp(o.info.ansiName, name) == 0) {
      pin = o.current;
      break;
    }
  }
  if (!pin) return S_FALSE;
  IBaseFilter* down = downstream ? *downstream : nullptr;
  if (!middle || !*middle) return ConnectPinToFilter(pin.Get(), down);
  const HRESULT hr = ConnectPinToFilter(pin.Get(), *middle);
  if (FAILED(hr)) return hr;
  return direct ? ConnectFiltersDirect(*middle, down, nullptr) : ConnectFilters(*middle, down);
}

void TGraph::RouteNamedOutputPinEither(const char* name, IBaseFilter** source, IBaseFilter** firstMiddle,
                                       IBaseFilter** secondMiddle, IBaseFilter** downstream, int32_t direct) {
  // S_FALSE also ends the attempt here: the second try would look for the same pin on the same
  // source and miss it too.
  if (firstMiddle && *firstMiddle && SUCCEEDED(RouteNamedOutputPin(name, source, firstMiddle, downstream, direct)))
    return;
  RouteNamedOutputPin(name, source, secondMiddle, downstream, direct);
}

// On S_OK the caller's pin is exchanged for the decoder's first output, or null if it has none.
// Every other result leaves the pin as it was.
HRESULT TGraph::InsertStreamDecoder(IPin** pin) {
  if (!pin) return E_POINTER;
  if (FindFilterByName(u"QDecode Source", nullptr) == S_OK) return S_FALSE;
  ComPtr<IBaseFilter> decoder;
  HRESULT hr = AddFilterByFriendlyName(graphBuilder, KSCATEGORY_DATATRANSFORM, "VJTPROS",
                                       decoder.ReleaseAndGetAddressOf(), "");
  if (FAILED(hr)) return hr;
  if (FAILED(ConnectPinToFilter(*pin, decoder.Get()))) {
    // Detach passes the only local reference to RemoveFilter, which releases it; otherwise the
    // ComPtr would release it a second time.
    IBaseFilter* victim = decoder.Detach();
    RemoveFilter(&victim);
    return S_FALSE;
  }
  OutputPinEnumerator out(decoder.Get());
  if (*pin) (*pin)->Release();
  *pin = out.end ? nullptr : out.current;
  if (*pin) (*pin)->AddRef();
  return S_OK;
}
