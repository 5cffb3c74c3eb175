// Forwarded operations whose owners are not built yet: each answers
// E_NOTIMPL and changes nothing until the code of its owner replaces the
// placeholder with a call of its own.
#include "core/forwarded_operations.h"

#include "types/hresult.h"

namespace TGraphOps {
HRESULT SetBasicAudio(TAudCaptureGraph*, int32_t) { return E_NOTIMPL; }
}  // namespace TGraphOps

namespace TAudCaptureGraphOps {
HRESULT SetBufferPair(TAudCaptureGraph*, int32_t, int32_t) { return E_NOTIMPL; }
}  // namespace TAudCaptureGraphOps

namespace TQVGraphBuilderOps {
HRESULT ConfigureDvdRenderer(TGraphUtility*, BSTR, int32_t) { return E_NOTIMPL; }
HRESULT RenderOverlay(TGraphUtility*, intptr_t) { return E_NOTIMPL; }
HRESULT OpenDlnaMp4Source(TGraphUtility*, intptr_t, intptr_t) { return E_NOTIMPL; }
}  // namespace TQVGraphBuilderOps

namespace TGraphUtilityOps {
HRESULT SetMixerOutputRect(TGraphUtility*, intptr_t) { return E_NOTIMPL; }
}  // namespace TGraphUtilityOps



