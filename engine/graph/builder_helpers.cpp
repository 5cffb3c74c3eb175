/*
 * Builds and maintains a DirectShow filter graph for playback: it creates the graph, detaches
 * filters, chooses the audio renderer and reads or writes settings that steer decoding. The
 * TGraphUtility setters mostly store values in the builder, and the graph methods act on them
 * later. Surface allocators show this path: a setter copies a record into the builder, and the
 * release methods read its first word to decide whether the renderer still has to be told to let
 * go. Results are HRESULTs, with S_FALSE commonly meaning there was nothing to do.
 */
#include "graph/builder_helpers.h"

#include "com/com_runtime.h"
#include "core/display_probes.h"
#include "core/dx_settings.h"
#include "core/engine_helpers.h"
#include "core/filter_catalogue.h"
#include "display/display.h"
#include "graph/dshow_helpers.h"
#include "graph/graph_builder.h"
#include "graph/graph_ids.h"
#include "graph/graph_process_flags.h"
#include "graph/private_interfaces.h"
#include "graph/vmr_client_allocator.h"
#include "propframe/property_frame.h"
#include "registry/registry.h"
#include "sync/clock.h"

using lumi::ComPtr;

namespace {

}  // namespace

HRESULT CreateFilterGraph(TGraph* graph) {
  if (!graph) return E_POINTER;
  // Both flags are cleared before creation is attempted, so they are reset even when this call
  // fails.
  graph->vetDecoders = 0;
  graph->renderChainFlag = 0;
  IGraphBuilder* created = nullptr;
  HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER,
                                IID_IGraphBuilder, reinterpret_cast<void**>(&created));
  if (FAILED(hr)) return hr;
  // The old graph is released once its replacement exists; a failed creation therefore leaves the
  // previous graph in place. The reference from CoCreateInstance passes to the member.
  if (graph->graphBuilder) graph->graphBuilder->Release();
  graph->graphBuilder = created;
  if (GetDXSetting("DX_ExposeGraph", 0) != 0) RegisterGraphInRot(created, &graph->rotCookie);
  return S_OK;
}

// Takes over the caller's reference: the filter leaves the target graph if one is given, then is
// released and the pointer nulled. A repeated call with the same variable finds null and returns
// S_FALSE.
HRESULT RemoveFilterFrom(TGraph*, IBaseFilter** filter, IFilterGraph* target) {
  if (!filter || !*filter) return S_FALSE;
  if (target) target->RemoveFilter(*filter);
  (*filter)->Release();
  *filter = nullptr;
  return S_OK;
}

HRESULT GetPeerFilter(IPin* pin, ComPtr<IBaseFilter>& filter) {
  if (!pin) return E_INVALIDARG;
  ComPtr<IPin> peer;
  // An unconnected pin fails here, and that error goes back to the caller with the output
  // untouched.
  HRESULT hr = pin->ConnectedTo(peer.ReleaseAndGetAddressOf());
  if (FAILED(hr)) return hr;
  PIN_INFO info = {};
  hr = peer->QueryPinInfo(&info);
  if (FAILED(hr)) return hr;
  // QueryPinInfo returns pFilter with a reference already added, so Attach adopts it; an ordinary
  // assignment would add a second one and leak the filter.
  filter.Attach(info.pFilter);
  return S_OK;
}

bool HasRageTheatreAudio(TGraph* graph) {
  if (!graph || !graph->graphBuilder) return false;
  ComPtr<IBaseFilter> found;
  return SUCCEEDED(graph->graphBuilder->FindFilterByName(u"ATI Rage Theatre Audio", found.ReleaseAndGetAddressOf())) &&
         found;
}

HRESULT ShowFilterPropertyPage(TGraph*, HWND owner, IBaseFilter* filter) {
  if (!filter) return E_INVALIDARG;
  ComPtr<ISpecifyPropertyPages> specify;
  HRESULT hr = filter->QueryInterface(IID_ISpecifyPropertyPages, specify.OutVoid());
  if (FAILED(hr)) return hr;
  FILTER_INFO info = {};
  hr = filter->QueryFilterInfo(&info);
  if (FAILED(hr)) return hr;
  // QueryFilterInfo adds a reference to the graph it reports. Only the name is needed here, so
  // that reference is dropped at once, before the later early return could leak it.
  if (info.pGraph) info.pGraph->Release();
  CAUUID pages = {};
  hr = specify->GetPages(&pages);
  if (FAILED(hr)) return hr;
  IUnknown* object = filter;
  hr = OleCreatePropertyFrame(owner, 0, 0, info.achName, 1, &object, pages.cElems, pages.pElems, 0, 0, nullptr);
  // GetPages allocates the page array for the caller to free, which must happen whether or not the
  // frame opened.
  CoTaskMemFree(pages.pElems);
  return hr;
}

// The output is 0 both for an unchanged adapter and for an unknown one, so callers need the result
// to tell them apart: S_OK means a comparison was made, S_FALSE that none was possible.
HRESULT CheckDisplayAdapterChanged(TGraph* graph, int32_t* changed) {
  if (!changed) return E_POINTER;
  *changed = 0;
  const char16_t* stored = graph && graph->engine ? graph->engine->GetDisplayAdapterDescription() : nullptr;
  if (!stored || !*stored) return S_FALSE;
  for (int attempt = 0; attempt < 3; ++attempt) {
    DXGI_ADAPTER_DESC desc = {};
    const HRESULT hr = GetDisplayAdapterDescription(&desc);
    if (SUCCEEDED(hr)) {
      *changed = std::u16string(stored) != std::u16string(desc.Description) ? 1 : 0;
      return S_OK;
    }
    // A missing library will not appear between tries, so waiting is pointless. Other failures are
    // retried, and the sleep follows the third one too, blocking the caller for about 1500 ms in
    // the worst case.
    if (hr == CO_E_DLLNOTFOUND) break;
    lumi::CurrentClock().SleepMs(500);
  }
  return S_FALSE;
}

HRESULT CountActiveDisplays(TGraph*, int32_t* count) {
  if (!count) return E_POINTER;
  *count = static_cast<int32_t>(lumi::ActiveDisplayConnectors().size());
  return S_OK;
}

HRESULT GetFeatureSetting(TGraph* graph, int32_t type, int32_t* enabled) {
  if (!enabled) return E_POINTER;
  *enabled = 0;
  // Bit 8 of the engine's suppression mask reports the features as off. It is tested before the
  // type, so even an unknown type gets S_OK here instead of E_NOTIMPL.
  if (graph && graph->engine && (graph->engine->GetFilterSuppressionMask() & 8)) return S_OK;
  const int32_t wenu = GetDXSetting("DX_EnableQVWenu", 0);
  switch (type) {
    case 1:
    case 3:
    case 4:
      *enabled = wenu != 0 ? 1 : 0;
      return S_OK;
    // A setting of 2 enables these types by itself, while another nonzero value also needs bit 2
    // of DX_AdvFeature. With 1 and DX_AdvFeature 6 the result is 1 (6 & 2 is 2); with 1 and 4 it
    // is 0.
    case 33:
    case 34:
      *enabled = wenu != 0 && (wenu == 2 || (GetDXSetting("DX_AdvFeature", 0) & 2)) ? 1 : 0;
      return S_OK;
    default:
      return E_NOTIMPL;
  }
}

int32_t RendererCallback(RendererCallbackRecord* record) {
  if (!record) return -1;
  // The record carries the builder as an untyped value, so whoever fills it must store a
  // TQVGraphBuilder there. A missing digest source or interface is not an error: the values are
  // dropped and 0 is returned.
  auto* builder = reinterpret_cast<TQVGraphBuilder*>(record->builder);
  if (builder && builder->digestSource) {
    ComPtr<IUnknown> digest;
    if (lumi::QueryPrivate(builder->digestSource, lumi::priv::SubstituteAudioMixer::kIid, digest) == S_OK && digest)
      lumi::CallPrivate<lumi::priv::SubstituteAudioMixer::SetValues>(digest.Get(), record->valueA, record->valueB);
  }
  return 0;
}

// ---- Graph and builder operations ----

HRESULT TGraph::ApplyAlternativeClsids(uint64_t sourceKindMask) {
  // The mask is compared for equality, not tested bit by bit, so a combination such as 0x30000000
  // is refused. The accepted values are the single bits 28, 29, 32 and 38.
  if (sourceKindMask != 0x10000000ull && sourceKindMask != 0x20000000ull && sourceKindMask != (1ull << 32) &&
      sourceKindMask != (64ull << 32))
    return E_NOTIMPL;
  const std::pair<GUID*, const GUID*> overrides[] = {
      {&CLSID_QVVSD, &CLSID_HDTR_QVVSD},         {&CLSID_QVAUD, &CLSID_HDTR_QVAUD},
      {&CLSID_QVH264DEC, &CLSID_HDTR_QVH264DEC}, {&CLSID_QVVC1DEC, &CLSID_HDTR_QVVC1DEC},
      {&CLSID_QVHBMIXER, &CLSID_QVHBMIXER_HD},   {&CLSID_QVUNIDEC, &CLSID_HDTR_QVUNIDEC},
  };
  // The first failing push ends the loop, with the pairs before it already pushed.
  for (const auto& o : overrides) {
    const HRESULT hr = clsidOverrides.Push(o.first, *o.second);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT TGraph::ReleaseCustomAllocators(int32_t forgetOnly) {
  auto* builder = dynamic_cast<TQVGraphBuilder*>(this);
  if (!builder) return S_FALSE;
  // Forgetting clears just the first word of each record, which marks it as not advised, and makes
  // no call on the renderer or allocators.
  if (forgetOnly) {
    builder->vmr7Allocator.words[0] = 0;
    builder->vmr9Allocator.words[0] = 0;
    builder->presenterPair.words[0] = 0;
    return S_OK;
  }
  ComPtr<IBaseFilter> renderer;
  const HRESULT hr = FindVideoRenderer(renderer.ReleaseAndGetAddressOf());
  if (FAILED(hr)) return PassHResult(hr);
  return ReleaseCustomAllocatorsOf(renderer.Get());
}

HRESULT TGraph::ReleaseCustomAllocatorsOf(IBaseFilter* renderer) {
  auto* builder = dynamic_cast<TQVGraphBuilder*>(this);
  if (!builder) return S_FALSE;
  if (!renderer) return S_FALSE;
  // Nothing advised: no renderer needs asking.
  if (!builder->presenterPair.words[0] && !builder->vmr9Allocator.words[0] && !builder->vmr7Allocator.words[0])
    return S_FALSE;
  HRESULT hr = S_OK;
  CLSID clsid = GUID_NULL;
  // If the class ID cannot be read, clsid stays GUID_NULL, no branch below matches and the records
  // are kept.
  renderer->GetClassID(&clsid);
  if (clsid == CLSID_EnhancedVideoRenderer && builder->presenterPair.words[0]) {
    ComPtr<IMFVideoRenderer> evr;
    hr = renderer->QueryInterface(IID_IMFVideoRenderer, evr.OutVoid());
    if (FAILED(hr)) return PassHResult(hr);
    // Null arguments put the EVR back on its default mixer and presenter. The marker is cleared
    // afterwards, so a failed query above leaves it set for another attempt.
    evr->InitializeRenderer(nullptr, nullptr);
    builder->presenterPair.words[0] = 0;
    return S_OK;
  }
  if (clsid == CLSID_VideoMixingRenderer9 && builder->vmr9Allocator.words[0]) {
    // Here the allocator itself is told to drop its notify interface, unlike the VMR7 branch,
    // which goes through the renderer. The stored word must therefore still point to a live
    // IVMRSurfaceAllocator9.
    reinterpret_cast<IVMRSurfaceAllocator9*>(builder->vmr9Allocator.words[0])->AdviseNotify(nullptr);
    builder->vmr9Allocator.words[0] = 0;
    return S_OK;
  }
  if (clsid == CLSID_VideoMixingRenderer && builder->vmr7Allocator.words[0]) {
    ComPtr<IVMRSurfaceAllocatorNotify> notify;
    hr = renderer->QueryInterface(IID_IVMRSurfaceAllocatorNotify, notify.OutVoid());
    if (FAILED(hr)) return PassHResult(hr);
    notify->AdviseSurfaceAllocator(0, nullptr);
    builder->vmr7Allocator.words[0] = 0;
    return S_OK;
  }
  return S_FALSE;
}

// The first nonzero source wins: the forced setting, then the engine, then the general setting.
// With 0 forced and 2 from the engine, DirectSound is added. A nonzero value other than 1 or 2
// ends in E_NOINTERFACE without trying the later sources.
HRESULT TQVGraphBuilder::GetAudioRendererType(IBaseFilter** filter) {
  int32_t type = GetDXSetting("DX_ForceAudioRenderer", 0);
  if (type == 0 && engine) type = engine->GetAudioRendererType();
  if (type == 0) type = GetDXSetting("DX_AudioRendererType", 0);
  if (type == 1) return AddFilterByClsid(CLSID_QVADR, filter, "");
  if (type == 2) return AddFilterByClsid(CLSID_DSoundRender, filter, "");
  return E_NOINTERFACE;
}

HRESULT TQVGraphBuilder::ResetState() {
  stateWord = 0;
  buildFlags = 0;
  audioEffectMode = 0;
  userObject = nullptr;
  // These flags are not members of the builder; they are reached through ProcessGraphFlags(), so
  // the reset affects other code that reads them.
  ProcessGraphFlags().audioReconfigA = 0;
  ProcessGraphFlags().audioReconfigB = 0;
  ProcessGraphFlags().timelineGraph = 0;
  return S_OK;
}

// ---- Commands that store values ----

HRESULT TGraphUtility::ReconnectPin(IPin* pin) {
  if (!builder->graphBuilder) return E_ABORT;
  return builder->graphBuilder->Reconnect(pin);
}

// Copies the record; a nonzero first word is what later makes ReleaseCustomAllocatorsOf treat the
// allocator as advised.
HRESULT TGraphUtility::SetVmr7Allocator(const SurfaceAllocatorSet* data) {
  if (!data) return E_POINTER;
  builder->vmr7Allocator = *data;
  return S_OK;
}

HRESULT TGraphUtility::SetVmr9Allocator(const SurfaceAllocatorSet* data) {
  if (!data) return E_POINTER;
  builder->vmr9Allocator = *data;
  return S_OK;
}

HRESULT TGraphUtility::SetCustomPresenter(const PresenterPair* data) {
  if (!data) return E_POINTER;
  builder->presenterPair = *data;
  return S_OK;
}

HRESULT TGraphUtility::SetAudioEffectInsertMode(int32_t mode) {
  builder->audioEffectMode = mode;
  return S_OK;
}

HRESULT TGraphUtility::SetUserObject(void* object) {
  builder->userObject = object;
  return S_OK;
}

HRESULT TGraphUtility::SetLanguageMode(int32_t lcid) {
  ForwardFacet* facet = builder->forwardFacet.get();
  if (!facet) return E_NOTIMPL;
  switch (lcid) {
    case 1031:  // German
      return facet->Call1(10, 11);
    case 1041:  // Japanese
      return facet->Call1(10, 10);
    default:
      return E_INVALIDARG;
  }
}

// Writes the value under the current user's settings key. Type 18 with value 2, for example,
// stores DX_AudioRendererType as 2, a name GetAudioRendererType consults last. A type missing from
// the table writes nothing yet returns S_OK, so success does not prove that a value was stored.
HRESULT TGraphUtility::SetFeatureSetting(int32_t type, uint32_t value) {
  static const struct {
    int32_t type;
    const char* name;
  } kNames[] = {{1, "DX_EnableQVWenu"},   {3, "DX_EnableQVVSFix"},         {5, "DX_DigestMode"},
                {6, "DX_AdvFeature"},     {7, "DX_ForceFileOverlayMode"},  {8, "DX_EnableQVRGL"},
                {9, "DX_DRM_WMPSDK"},     {16, "DX_MultiInstance"},        {17, "DX_MobilityFeature"},
                {18, "DX_AudioRendererType"}, {20, "DX_DefaultMSAudec"}};
  for (const auto& n : kNames) {
    if (n.type != type) continue;
    if (!lumi::RegWriteDword(HKEY_CURRENT_USER, GetSettingsRegistryRoot(), n.name, value)) return E_FAIL;
    return S_OK;
  }
  return S_OK;
}

// The extension goes straight to the engine and is not kept in the builder; with no engine
// attached it is ignored and S_OK returned.
HRESULT TGraphUtility::SetEngineExtension(IUnknown* extension) {
  if (builder->engine) builder->engine->SetPresenterExtension(extension);
  return S_OK;
}
