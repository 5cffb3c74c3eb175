// Forwarded operations whose owners are not built yet: each answers
// E_NOTIMPL and changes nothing until the code of its owner replaces the
// placeholder with a call of its own.
#include "core/forwarded_operations.h"

#include "types/hresult.h"

namespace TGraphOps {
HRESULT RemoveAudioOutputChain(TGraphUtility*) { return E_NOTIMPL; }
HRESULT SetBasicAudio(TAudCaptureGraph*, int32_t) { return E_NOTIMPL; }
}  // namespace TGraphOps

namespace TAudCaptureGraphOps {
HRESULT SetBufferPair(TAudCaptureGraph*, int32_t, int32_t) { return E_NOTIMPL; }
}  // namespace TAudCaptureGraphOps

namespace TQVGraphBuilderOps {
HRESULT ConfigureDvdRenderer(TGraphUtility*, BSTR, int32_t) { return E_NOTIMPL; }
HRESULT RenderOverlay(TGraphUtility*, intptr_t) { return E_NOTIMPL; }
HRESULT RunGraphCommand(TGraphUtility*, intptr_t, intptr_t) { return E_NOTIMPL; }
HRESULT OpenDlnaMp4Source(TGraphUtility*, intptr_t, intptr_t) { return E_NOTIMPL; }
}  // namespace TQVGraphBuilderOps

namespace TGraphUtilityOps {
// Declared by the graph utility, built with the source and navigator option
// commands.
HRESULT ConfigureSourceStreams(TGraphUtility*, intptr_t, intptr_t) { return E_NOTIMPL; }
HRESULT ExecBDCommand(TGraphUtility*, intptr_t, intptr_t) { return E_NOTIMPL; }
HRESULT SetDecoderOption54(TGraphUtility*, uint32_t) { return E_NOTIMPL; }
HRESULT GetDecoderStatus(TGraphUtility*, void*) { return E_NOTIMPL; }
HRESULT ConfigureVmrStreams(TGraphUtility*, void*) { return E_NOTIMPL; }
HRESULT RemoveVideoRenderer(TGraphUtility*, int32_t) { return E_NOTIMPL; }
HRESULT SwitchToVmr7(TGraphUtility*, void*) { return E_NOTIMPL; }
HRESULT GetCaptureSeeking(TGraphUtility*, void*) { return E_NOTIMPL; }
HRESULT FindFilterClsids(TGraphUtility*, void*) { return E_NOTIMPL; }
HRESULT SetDecoderOption44(TGraphUtility*, void*) { return E_NOTIMPL; }
HRESULT SwitchToVmr9(TGraphUtility*, void*) { return E_NOTIMPL; }
HRESULT GetPreferredAspectRatio(TGraphUtility*, int32_t*, int32_t*) { return E_NOTIMPL; }
HRESULT GetVideoCodingKind(TGraphUtility*, void*) { return E_NOTIMPL; }
HRESULT SetRendererOption(TGraphUtility*, intptr_t, intptr_t, intptr_t) { return E_NOTIMPL; }
HRESULT GetVideoFormat(TGraphUtility*, intptr_t, intptr_t) { return E_NOTIMPL; }
HRESULT NavigatorCall18(TGraphUtility*, intptr_t, intptr_t) { return E_NOTIMPL; }
HRESULT GetVideoRendererInfo(TGraphUtility*, void*) { return E_NOTIMPL; }
HRESULT GetFilterPresenceFlags(TGraphUtility*, void*) { return E_NOTIMPL; }
HRESULT NavigatorCall8194(TGraphUtility*, intptr_t, intptr_t) { return E_NOTIMPL; }
HRESULT GetVideoMixerState(TGraphUtility*, void*) { return E_NOTIMPL; }
HRESULT ApplyDisplayMode(TGraphUtility*, intptr_t) { return E_NOTIMPL; }
HRESULT SendRendererEvent(TGraphUtility*, intptr_t, intptr_t) { return E_NOTIMPL; }
HRESULT SetMixerOutputRect(TGraphUtility*, intptr_t) { return E_NOTIMPL; }
HRESULT SetSourceOption(TGraphUtility*, intptr_t, intptr_t) { return E_NOTIMPL; }
HRESULT NotifyGlintor(TGraphUtility*, intptr_t, intptr_t) { return E_NOTIMPL; }
HRESULT SetAudioOutputOption(TGraphUtility*, intptr_t, intptr_t) { return E_NOTIMPL; }
HRESULT ApplyDisplayResolution(TGraphUtility*, intptr_t, intptr_t) { return E_NOTIMPL; }
HRESULT RouteAudioDevices(TGraphUtility*, intptr_t, intptr_t) { return E_NOTIMPL; }
HRESULT SetClockAndAudio(TGraphUtility*, intptr_t, intptr_t) { return E_NOTIMPL; }
HRESULT SetAudioOption258(TGraphUtility*, intptr_t, intptr_t) { return E_NOTIMPL; }
HRESULT SetDeinterlaceOption(TGraphUtility*, intptr_t, intptr_t) { return E_NOTIMPL; }
HRESULT SetFilterMode(TGraphUtility*, int32_t) { return E_NOTIMPL; }
HRESULT RendererCall339(TGraphUtility*, intptr_t) { return E_NOTIMPL; }
HRESULT RendererCall340(TGraphUtility*, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t) { return E_NOTIMPL; }
HRESULT SwitchToEvr(TGraphUtility*, void*) { return E_NOTIMPL; }
HRESULT SetSubtitleOption(TGraphUtility*) { return E_NOTIMPL; }
HRESULT ApplyAspectRatioMode(TGraphUtility*) { return E_NOTIMPL; }
}  // namespace TGraphUtilityOps



