// IMediaSeeking of the graph: the duration is the longest that any filter
// reports; every other call goes to the newest filter that has seeking
// (E_NOTIMPL when none has).
#include "media/filter_graph.h"

namespace lumi {

// Expands to statements that end in a return, so it must be the whole body of a method, used once.
// A failed lookup becomes E_NOTIMPL whatever its own code was; s keeps the filter referenced
// during the call.
#define LUMI_SEEK(Call)                                      \
  ComPtr<IMediaSeeking> s;                                   \
  if (FAILED(FindFilterInterface(IID_IMediaSeeking, s.OutVoid()))) return E_NOTIMPL; \
  return s->Call

HRESULT FilterGraph::GetCapabilities(DWORD* caps) { LUMI_SEEK(GetCapabilities(caps)); }
HRESULT FilterGraph::CheckCapabilities(DWORD* caps) { LUMI_SEEK(CheckCapabilities(caps)); }
HRESULT FilterGraph::IsFormatSupported(const GUID* format) { LUMI_SEEK(IsFormatSupported(format)); }
HRESULT FilterGraph::QueryPreferredFormat(GUID* format) { LUMI_SEEK(QueryPreferredFormat(format)); }
HRESULT FilterGraph::GetTimeFormat(GUID* format) { LUMI_SEEK(GetTimeFormat(format)); }
HRESULT FilterGraph::IsUsingTimeFormat(const GUID* format) { LUMI_SEEK(IsUsingTimeFormat(format)); }
HRESULT FilterGraph::SetTimeFormat(const GUID* format) { LUMI_SEEK(SetTimeFormat(format)); }
HRESULT FilterGraph::GetStopPosition(LONGLONG* stop) { LUMI_SEEK(GetStopPosition(stop)); }
HRESULT FilterGraph::GetCurrentPosition(LONGLONG* current) { LUMI_SEEK(GetCurrentPosition(current)); }
HRESULT FilterGraph::ConvertTimeFormat(LONGLONG* target, const GUID* target_format, LONGLONG source,
                                       const GUID* source_format) {
  LUMI_SEEK(ConvertTimeFormat(target, target_format, source, source_format));
}
// The pointers go through unchanged, so the chosen filter alone reads and writes the positions.
HRESULT FilterGraph::SetPositions(LONGLONG* current, DWORD current_flags, LONGLONG* stop, DWORD stop_flags) {
  LUMI_SEEK(SetPositions(current, current_flags, stop, stop_flags));
}
HRESULT FilterGraph::GetPositions(LONGLONG* current, LONGLONG* stop) { LUMI_SEEK(GetPositions(current, stop)); }
HRESULT FilterGraph::GetAvailable(LONGLONG* earliest, LONGLONG* latest) {
  LUMI_SEEK(GetAvailable(earliest, latest));
}
HRESULT FilterGraph::SetRate(double rate) { LUMI_SEEK(SetRate(rate)); }
HRESULT FilterGraph::GetRate(double* rate) { LUMI_SEEK(GetRate(rate)); }
HRESULT FilterGraph::GetPreroll(LONGLONG* preroll) { LUMI_SEEK(GetPreroll(preroll)); }
#undef LUMI_SEEK

// Asks the filters one by one and keeps the largest answer: 30000000 and 50000000 give 50000000.
// Filters without seeking, or whose GetDuration fails, are passed over. The result can come from
// another filter than the one that answers GetStopPosition. With no answer at all, *duration is
// left unwritten.
HRESULT FilterGraph::GetDuration(LONGLONG* duration) {
  if (!duration) return E_POINTER;
  bool any = false;
  LONGLONG longest = 0;
  for (auto& f : FiltersOldestFirst()) {
    ComPtr<IMediaSeeking> s;
    LONGLONG d = 0;
    if (SUCCEEDED(f->QueryInterface(IID_IMediaSeeking, s.OutVoid())) && SUCCEEDED(s->GetDuration(&d))) {
      // The any flag lets the first answer count even when it is 0, and tells a zero duration
      // apart from none.
      if (!any || d > longest) longest = d;
      any = true;
    }
  }
  if (!any) return E_NOTIMPL;
  *duration = longest;
  return S_OK;
}

}  // namespace lumi
