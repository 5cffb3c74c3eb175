// Video renderer choice: a renderer put into the graph before intelligent
// connect (ChooseVideoRenderer), or connected after a navigator chain's
// decoder with a fall-back from one renderer kind to the next.
#include "core/dx_settings.h"
#include "core/engine_guids.h"
#include "core/engine_helpers.h"
#include "core/filter_catalogue.h"
#include "core/mmapi.h"
#include "graph/dshow_helpers.h"
#include "graph/graph_enumerators.h"
#include "graph/graph_routines.h"
#include "graph/private_interfaces.h"
#include "media/renderer_interfaces.h"

#include <iterator>
#include <vector>

using lumi::CallPrivate;
using lumi::ComPtr;
namespace priv = lumi::priv;

namespace {

// A type number from the settings or the caller selects the video renderer. ChooseVideoRenderer
// only puts it into the graph, while the DVD and digest routines also connect it to a given
// decoder. These two work through the Connect helpers, which add a candidate, connect it and take
// it out again on failure, so that the next candidate does not meet its leftovers. For VMR and EVR
// candidates the helpers set the stream count before connecting.
constexpr HRESULT kCannotRender = static_cast<HRESULT>(0x8004027A);

// DX_ForceVideoRenderer, else the caller's type, else DX_VideoRendererType.
int32_t ResolveRendererType(int32_t requested) {
  // Zero means "not set" at each level: a forced 5 beats a requested 3, and with nothing set the
  // result is 0, which callers send to their default branch.
  const int32_t forced = GetDXSetting("DX_ForceVideoRenderer", 0);
  if (forced != 0) return forced;
  if (requested != 0) return requested;
  return GetDXSetting("DX_VideoRendererType", 0);
}

void Remove(TGraph& graph, ComPtr<IBaseFilter>& filter) {
  if (!filter) return;
  // Detach passes the reference on with the pointer and leaves the ComPtr empty, so its destructor
  // cannot release the filter a second time.
  IBaseFilter* victim = filter.Detach();
  graph.RemoveFilter(&victim);
}

// A null object gives E_POINTER instead of a crash. Callers here ignore the result, so an object
// without an event sink does not stop the build.
HRESULT NotifySink(IUnknown* object, LONG code, LONG_PTR first, LONG_PTR second) {
  ComPtr<IMediaEventSink> sink;
  HRESULT hr = object ? object->QueryInterface(IID_IMediaEventSink, sink.OutVoid()) : E_POINTER;
  if (FAILED(hr) || !sink) return FAILED(hr) ? hr : E_NOINTERFACE;
  return sink->Notify(code, first, second);
}

// The allocator step works on the filter in place: it may swap the renderer
// for a fresh one.
void AttachAllocator(TQVGraphBuilder& b, ComPtr<IBaseFilter>& renderer, REFCLSID clsid) {
  // The reference moves out and back without a count change, so the caller's ComPtr ends up owning
  // whichever filter the step leaves in raw.
  IBaseFilter* raw = renderer.Detach();
  b.AttachCustomAllocator(&raw, clsid);
  renderer.Attach(raw);
}

}  // namespace

HRESULT HelperInputPin(IUnknown* helper, IBaseFilter* /*helperFilter*/, int32_t stream, ComPtr<IPin>& pin) {
  // The helper's method 7 hands out the input pin of the stream.
  IPin* raw = nullptr;
  const HRESULT hr = CallPrivate<priv::RendererHelper::GetInputPin>(helper, stream, &raw);
  if (FAILED(hr)) return hr;
  // Success without a pin becomes an error, so a caller that sees success can use the pin.
  if (!raw) return VFW_E_NOT_FOUND;
  // Attach takes over the reference handed out by the call and adds none.
  pin.Attach(raw);
  return S_OK;
}

// The decision travels to the helper as event 13; the return value is 0 whichever way it goes.
// H.264, or VC-1 with its setting, needs both hardware acceleration and a Windows major version
// above 5, whereas DX_ForcedEVR suffices alone.
HRESULT ShouldForceEvr(TQVGraphBuilder*, int32_t isH264, int32_t isVC1, IUnknown* helper) {
  // Only bit 0 of the setting counts: 3 turns VC-1 on, 2 does not.
  const bool vc1 = isVC1 && (GetDXSetting("DX_VC1ForcedEVR", 0) & 1);
  bool required = (isH264 || vc1) && GetUIUseHVA() && WindowsMajorVersion() > 5;
  if (!required) required = GetDXSetting("DX_ForcedEVR", 0) != 0;
  NotifySink(helper, 13, required ? 1 : 0, 0);
  return 0;
}

// Returns 1 for the overlay pair and 0 for another renderer that was added. No pins are connected
// here.
HRESULT GraphRoutines::ChooseVideoRenderer(int32_t streams, int32_t requestedType) {
  const int32_t type = ResolveRendererType(requestedType);
  if (type == 1) {
    AddUnnamed(CLSID_OverlayMixer);
    AddUnnamed(CLSID_VideoRenderer);
    return 1;
  }
  // Types outside 1, 2, 3 and 5, including 0 and 4, take the class from GetVMRRendererCLSID.
  const GUID clsid = type == 2   ? CLSID_VideoMixingRenderer
                     : type == 3 ? CLSID_VideoMixingRenderer9
                     : type == 5 ? CLSID_EnhancedVideoRenderer
                                 : GetVMRRendererCLSID();
  if (clsid == GUID_NULL) return E_FAIL;
  ComPtr<IBaseFilter> renderer;
  // With a major version of 5 or below, the EVR class goes through the plain path below instead.
  if (clsid == CLSID_EnhancedVideoRenderer && WindowsMajorVersion() > 5) {
    ComPtr<IBaseFilter> helper;
    const HRESULT hr = b.AddEnhancedRenderer(renderer.ReleaseAndGetAddressOf(), helper.ReleaseAndGetAddressOf());
    return FAILED(hr) ? PassHResult(hr) : 0;
  }
  if (FAILED(b.AddFilterByClsid(clsid, renderer.ReleaseAndGetAddressOf(), "")) || !renderer) return E_FAIL;
  ConfigureVmrMixing(renderer.Get(), streams);
  AttachAllocator(b, renderer, clsid);
  // Applied after the allocator step, so that the preferences reach the filter that stays in the
  // graph.
  b.ApplyVmrMixingPrefs(renderer.Get());
  return 0;
}

// Finds out the renderer kind by asking for its configuration interface. A result of 1 means the
// stream count was deliberately left alone.
HRESULT GraphRoutines::ConfigureVmrMixing(IBaseFilter* renderer, int32_t streams) {
  if (!renderer) return E_POINTER;
  const bool mixing = (b.engine && b.engine->GetMixingWord() != 0) || streams >= 2;
  // VMR kinds get at least two streams when one is asked for: 1 becomes 2, while 3 stays 3. The
  // EVR branch passes the number unchanged.
  const DWORD count = static_cast<DWORD>(streams == 1 ? 2 : streams);
  ComPtr<IVMRFilterConfig> vmr7;
  if (SUCCEEDED(renderer->QueryInterface(IID_IVMRFilterConfig, vmr7.OutVoid())) && vmr7) {
    const uint64_t kinds = b.engine ? b.engine->GetOpenKinds() : 0;
    // This test comes before the mixing test, so forced overlay mode for non-disc sources wins
    // even when mixing is wanted.
    if (GetDXSetting("DX_ForceFileOverlayMode", 0) != 0 && !(kinds & SourceKind::kDiscKinds)) return 1;
    // The default of 256 is non-zero, so the count is set even for a single stream unless the
    // setting is explicitly 0.
    if (mixing || GetDXSetting("DX_VMR_SetMixingPrefs", 256) != 0) return vmr7->SetNumberOfStreams(count);
    return 1;
  }
  ComPtr<IVMRFilterConfig9> vmr9;
  if (SUCCEEDED(renderer->QueryInterface(IID_IVMRFilterConfig9, vmr9.OutVoid())) && vmr9) {
    if (mixing || GetDXSetting("DX_VMR_SetMixingPrefs9", 4096) != 0) return vmr9->SetNumberOfStreams(count);
    return 1;
  }
  ComPtr<IEVRFilterConfig> evr;
  if (SUCCEEDED(renderer->QueryInterface(IID_IEVRFilterConfig, evr.OutVoid())) && evr)
    return evr->SetNumberOfStreams(static_cast<DWORD>(streams));
  return E_NOINTERFACE;
}

// Returns 0 once a renderer is connected, 1 without a decoder, and kCannotRender when the final
// try fails too.
HRESULT GraphRoutines::ConnectDvdVideoRenderer(IBaseFilter* decoder) {
  if (!decoder) return 1;
  const int32_t type = ResolveRendererType(0);
  if (b.buildFlags & 0x80) AddUnnamed(CLSID_QVLINE21);
  // Asked only once a step needs it: VMR and overlay attempts that connect
  // never do, and the answer costs a look at the OS settings on disk.
  int above5 = -1;
  const auto majorAbove5 = [&above5] {
    if (above5 < 0) above5 = WindowsMajorVersion() > 5 ? 1 : 0;
    return above5 == 1;
  };
  // Each renderer type tries a tail of one list, best renderer first.
  enum Attempt { kHelper, kEvr, kVmr9, kVmr7, kOverlay };
  static constexpr Attempt kAttempts[] = {kHelper, kEvr, kVmr9, kVmr7, kOverlay};
  // Starting at the end skips the loop, so type 0 or an unknown type goes straight to the final
  // try. Type 3 starts at index 2 and tries VMR9, VMR7, then overlay.
  size_t first = std::size(kAttempts);
  switch (type) {
    case 1: first = 4; break;
    case 2: first = 3; break;
    case 3: first = 2; break;
    case 4: first = 0; break;
    case 5: first = 1; break;
    default: break;
  }
  for (size_t i = first; i < std::size(kAttempts); ++i) {
    const Attempt a = kAttempts[i];
    HRESULT hr = E_FAIL;
    switch (a) {
      case kHelper: hr = ConnectRendererHelper(decoder, majorAbove5()); break;
      case kEvr: hr = majorAbove5() ? ConnectEvr(decoder) : E_FAIL; break;
      case kVmr9: hr = ConnectVmr(decoder, CLSID_VideoMixingRenderer9); break;
      case kVmr7: hr = ConnectVmr(decoder, CLSID_VideoMixingRenderer); break;
      case kOverlay: hr = ConnectOverlayMixer(decoder); break;
    }
    if (SUCCEEDED(hr)) return 0;
  }
  // The final try depends on the Windows version alone, so a type 1 whose overlay failed can still
  // end up on EVR.
  const HRESULT last = majorAbove5() ? ConnectEvr(decoder) : ConnectVmr(decoder, CLSID_VideoMixingRenderer9);
  return SUCCEEDED(last) ? 0 : kCannotRender;
}

// Unlike the DVD routine, this passes on the final attempt's own error code. Types other than 3
// and 5 go directly to that attempt.
HRESULT GraphRoutines::ConnectDigestVideoRenderer(IBaseFilter* decoder) {
  const int32_t type = ResolveRendererType(0);
  if (b.buildFlags & 0x80) AddUnnamed(CLSID_QVLINE21);
  const bool above5 = WindowsMajorVersion() > 5;
  if (type == 5 && above5 && SUCCEEDED(ConnectEvr(decoder))) return 0;
  if ((type == 3 || type == 5) && SUCCEEDED(ConnectVmr(decoder, CLSID_VideoMixingRenderer9))) return 0;
  return above5 ? ConnectEvr(decoder) : ConnectVmr(decoder, CLSID_VideoMixingRenderer9);
}

HRESULT GraphRoutines::ConnectEvr(IBaseFilter* decoder) {
  ComPtr<IBaseFilter> renderer, helper;
  HRESULT hr = b.AddEnhancedRenderer(renderer.ReleaseAndGetAddressOf(), helper.ReleaseAndGetAddressOf());
  if (SUCCEEDED(hr)) {
    ConfigureVmrMixing(renderer.Get(), 3);
    hr = b.ConnectDecoderToRenderer(decoder, renderer.Get());
  }
  // AddEnhancedRenderer yields two filters, and both must go; Remove skips one that was never
  // created.
  if (FAILED(hr)) {
    Remove(b, renderer);
    Remove(b, helper);
  }
  return hr;
}

HRESULT GraphRoutines::ConnectVmr(IBaseFilter* decoder, REFCLSID clsid) {
  ComPtr<IBaseFilter> renderer;
  HRESULT hr = b.AddFilterByClsid(clsid, renderer.ReleaseAndGetAddressOf(), "");
  // Nothing was added yet, so there is nothing to remove.
  if (FAILED(hr)) return hr;
  // The stream count is set while the input pins are still unconnected.
  ConfigureVmrMixing(renderer.Get(), 3);
  AttachAllocator(b, renderer, clsid);
  b.ApplyVmrMixingPrefs(renderer.Get());
  hr = b.ConnectDecoderToRenderer(decoder, renderer.Get());
  if (FAILED(hr)) Remove(b, renderer);
  return hr;
}

// Builds decoder, mixer, renderer in that order, adding the renderer only once the decoder has
// accepted the mixer. Any failure removes both and is reported as E_FAIL.
HRESULT GraphRoutines::ConnectOverlayMixer(IBaseFilter* decoder) {
  ComPtr<IBaseFilter> mixer, renderer;
  HRESULT hr = b.AddFilterByClsid(CLSID_OverlayMixer, mixer.ReleaseAndGetAddressOf(), "");
  if (SUCCEEDED(hr)) hr = b.ConnectDecoderToRenderer(decoder, mixer.Get());
  if (SUCCEEDED(hr)) hr = b.AddFilterByClsid(CLSID_VideoRenderer, renderer.ReleaseAndGetAddressOf(), "");
  if (SUCCEEDED(hr)) hr = ConnectFilters(mixer.Get(), renderer.Get());
  if (SUCCEEDED(hr)) return S_OK;
  Remove(b, mixer);
  Remove(b, renderer);
  return E_FAIL;
}

HRESULT GraphRoutines::ConnectRendererHelper(IBaseFilter* decoder, bool majorAbove5) {
  ComPtr<IBaseFilter> helperFilter;
  HRESULT hr = b.AddFilterByClsid(CLSID_QVGLINTOR, helperFilter.ReleaseAndGetAddressOf(), "");
  if (FAILED(hr)) return hr;
  ComPtr<IUnknown> helper;
  hr = lumi::QueryPrivate(helperFilter.Get(), priv::RendererHelper::kIid, helper);
  if (SUCCEEDED(hr)) {
    // These events go out before Start, and their results do not affect the build.
    NotifySink(helper.Get(), 14, 1, 0);
    NotifySink(helper.Get(), 27, 0, 1);
    NotifySink(helper.Get(), 13, majorAbove5 ? 1 : 0, 0);
    NotifySink(helper.Get(), 22, 0, 3);
    hr = CallPrivate<priv::RendererHelper::Start>(helper.Get(), 0);
  }
  ComPtr<IPin> input;
  // The pin itself is not passed on; a helper without an input for stream 0 fails here, before the
  // connection is tried.
  if (SUCCEEDED(hr)) hr = HelperInputPin(helper.Get(), helperFilter.Get(), 0, input);
  if (SUCCEEDED(hr)) hr = b.ConnectDecoderToRenderer(decoder, helperFilter.Get());
  if (SUCCEEDED(hr)) return S_OK;
  // Must precede the removal; helper is empty if the interface query failed.
  if (helper) CallPrivate<priv::RendererHelper::SetLimit>(helper.Get(), 0u, 1);
  Remove(b, helperFilter);
  return hr;
}
