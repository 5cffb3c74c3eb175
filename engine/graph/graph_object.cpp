/*
 * Searches the DirectShow filter graph for filters and interfaces, and makes stand-alone filter
 * instances on demand. The searches stop at the first match, and those that take a filter slot
 * release what it held and store the match with a new reference. Stand-alone instances come from
 * the class's own creator if it yields one, else from the general factory, and are then kept in
 * the instance cache, which calls back into its owner graph to make them. The destructor empties
 * that cache before it releases the graph builder.
 */
#include "graph/graph_object.h"

#include <cstring>

#include "core/engine_helpers.h"
#include "core/engine_module.h"
#include "core/filter_catalogue.h"
#include "core/private_filter_table.h"
#include "types/text.h"
#include "graph/dshow_helpers.h"
#include "graph/filter_creators.h"
#include "graph/graph_enumerators.h"
#include "graph/graph_ids.h"

using lumi::ComPtr;

// Only the address of the target is kept, so the target must outlive the entry until RestoreAll
// has written its old value back.
HRESULT ClsidOverrideStack::Push(GUID* target, REFCLSID value) {
  if (count_ >= kMaxEntries) return E_OUTOFMEMORY;
  targets_[count_] = target;
  saved_[count_] = *target;
  ++count_;
  *target = value;
  return S_OK;
}

HRESULT ClsidOverrideStack::RestoreAll() {
  // Newest first matters when one target was pushed twice: with A overwritten by B and then by C,
  // the saved values are A and B, and undoing B first leaves A at the end.
  for (uint32_t i = count_; i-- > 0;) *targets_[i] = saved_[i];
  count_ = 0;
  return S_OK;
}

TGraph::TGraph(GraphEngine* owner) : engine(owner) {
  std::strcpy(classTag, "TGraph");
  // QueryByClsid reaches RunFilterCreator through this pointer; with a null owner it goes straight
  // to CreateFilterInstance.
  instanceCache.owner = this;
  if (engine) mediaPlayerHost = engine->MediaPlayerHostField();
}

TGraph::~TGraph() {
  instanceCache.Clear();
  if (graphBuilder) {
    graphBuilder->Release();
    graphBuilder = nullptr;
  }
}

HRESULT TGraph::RunFilterCreator(REFCLSID clsid, IBaseFilter** filter) {
  if (!filter) return E_POINTER;
  *filter = nullptr;
  FilterCreator creator = CacheCreatorFor(clsid);
  return creator ? creator(this, filter) : S_FALSE;
}

HRESULT FilterInstanceCache::QueryByClsid(REFCLSID clsid, REFIID iid, void** out) {
  if (!out) return E_INVALIDARG;
  if (clsid == GUID_NULL) return REGDB_E_CLASSNOTREG;
  *out = nullptr;
  ComPtr<IUnknown> cached;
  // A cached instance that lacks the interface returns its own failure here; no second instance of
  // the class is made.
  if (Find(clsid, cached.ReleaseAndGetAddressOf()) == S_OK) return cached->QueryInterface(iid, out);

  ComPtr<IBaseFilter> made;
  HRESULT hr = S_FALSE;
  if (owner) hr = owner->RunFilterCreator(clsid, made.ReleaseAndGetAddressOf());
  // The test is on the filter, not on hr, so a creator that failed without making a filter also
  // falls through to the general factory, whose result replaces hr.
  if (!made) hr = CreateFilterInstance(owner, clsid, made.ReleaseAndGetAddressOf());
  if (FAILED(hr)) return hr;
  if (!made) return E_FAIL;
  // The interface is asked for before caching, so an instance that cannot answer it is released
  // and not stored.
  hr = made->QueryInterface(iid, out);
  if (FAILED(hr)) return hr;
  // Another thread may have cached the class meanwhile: keep its node and
  // answer with its instance.
  ComPtr<IUnknown> kept;
  HRESULT add = AddOrKeep(clsid, made.Get(), kept.ReleaseAndGetAddressOf());
  if (FAILED(add)) {
    // Release belongs to IUnknown, which each COM interface starts with, so the cast works
    // whatever iid was.
    static_cast<IUnknown*>(*out)->Release();
    *out = nullptr;
    return add;
  }
  if (add == S_FALSE) {
    static_cast<IUnknown*>(*out)->Release();
    *out = nullptr;
    return kept->QueryInterface(iid, out);
  }
  return S_OK;
}

HRESULT TGraph::FindFilterInterface(REFIID iid, void** out) {
  if (!out || !graphBuilder) return E_INVALIDARG;
  *out = nullptr;
  // Every graph interface request comes through here: the graph manager's
  // own look-up when it has one (no enumerator, no reference to each
  // filter), else a bare walk, which needs no filter names either.
  lumi::ComPtr<IFilterInterfaceLookup> lookup;
  if (SUCCEEDED(graphBuilder->QueryInterface(IID_IFilterInterfaceLookup, lookup.OutVoid())) && lookup)
    return lookup->FindFilterInterface(iid, out) == S_OK ? S_OK : E_NOINTERFACE;
  for (BareFilterWalk e(graphBuilder); e.Next();) {
    if (SUCCEEDED(e.current()->QueryInterface(iid, out)) && *out) return S_OK;
    *out = nullptr;
  }
  return E_NOINTERFACE;
}

HRESULT TGraph::HasFilterInterface(REFIID iid) {
  ComPtr<IUnknown> found;
  // The reference found is dropped when this returns, so only the yes or no remains.
  HRESULT hr = FindFilterInterface(iid, found.OutVoid());
  return hr == S_OK ? S_OK : E_NOINTERFACE;
}

HRESULT TGraph::QueryPinInterface(IBaseFilter* filter, REFIID iid, void** out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  if (!filter) return E_NOINTERFACE;
  for (PinEnumerator p(filter); !p.end; p.Next()) {
    if (SUCCEEDED(p.current->QueryInterface(iid, out)) && *out) return S_OK;
    *out = nullptr;
  }
  return E_NOINTERFACE;
}

HRESULT TGraph::HasFilterWithClsid(REFCLSID clsid) { return FindFilterByClsid(clsid, nullptr); }

HRESULT TGraph::FindFilterByClsid(REFCLSID clsid, IBaseFilter** out) {
  for (CFilterEnumerator e(graphBuilder); !e.end; e.Next()) {
    if (GetFilterClsid(e.current) == clsid) {
      // The slot must hold null or an owned reference on entry, because its old content is
      // released; an uninitialised pointer would crash here.
      if (out) {
        if (*out) (*out)->Release();
        *out = e.current;
        e.current->AddRef();
      }
      return S_OK;
    }
  }
  return VFW_E_NOT_FOUND;
}

HRESULT TGraph::FindOverlayMixer(IBaseFilter** slot) {
  const GUID& alt = GetGraphIds().overlayMixerAlt;
  for (CFilterEnumerator e(graphBuilder); !e.end; e.Next()) {
    GUID c = GetFilterClsid(e.current);
    if (c == CLSID_OverlayMixer || c == alt) {
      if (slot) {
        if (*slot) (*slot)->Release();
        *slot = e.current;
        e.current->AddRef();
      }
      return S_OK;
    }
  }
  return E_FAIL;
}

HRESULT TGraph::FindVideoRenderer(IBaseFilter** slot) {
  static const GUID* const kRendererIds[] = {&IID_IEVRFilterConfig, &IID_IBasicVideo, &IID_IVMRSurfaceAllocatorNotify,
                                             &IID_IVMRSurfaceAllocatorNotify9};
  // A renderer answers one of the ids and has inputs but no outputs; the
  // interface question is the cheaper one and is asked first.
  for (BareFilterWalk e(graphBuilder); e.Next();) {
    bool answers = false;
    for (const GUID* id : kRendererIds) {
      ComPtr<IUnknown> probe;
      if (SUCCEEDED(e.current()->QueryInterface(*id, probe.OutVoid())) && probe) {
        answers = true;
        break;
      }
    }
    if (!answers) continue;
    const PinSides sides = FilterPinSides(e.current());
    if (!sides.input || sides.output) continue;
    if (slot) {
      if (*slot) (*slot)->Release();
      *slot = e.current();
      e.current()->AddRef();
    }
    return S_OK;
  }
  return E_FAIL;
}

// The question asked is IBasicVideo, not IVideoWindow.
int TGraph::HasVideoWindow() { return HasFilterInterface(IID_IBasicVideo) == S_OK ? 1 : 0; }

namespace {
// The module-name rule: "Name.dll" and "Name.ax" are "Name.so".
std::u16string MappedModuleName(std::u16string path) {
  for (const char16_t* ext : {u".dll", u".ax"}) {
    const std::u16string e(ext);
    // The size test keeps the subtraction from wrapping on short names. "Foo.AX" has 6 characters,
    // its last 3 match ".ax" without regard to case, and "Foo" becomes "Foo.so".
    if (path.size() >= e.size() && lumi::EqualsNoCase(path.substr(path.size() - e.size()), e)) {
      path.resize(path.size() - e.size());
      return path + u".so";
    }
  }
  return path;
}
}  // namespace

HRESULT TGraph::ReleaseEffectModule() {
  // The cached instance and the graph's filter go before any unloading, since an object that
  // outlived its module would be left without its code.
  instanceCache.Remove(CLSID_QVGLINTOR);
  RemoveFilterByClsid(GraphIdFromText("{75694556-060A-4393-B9DF-96F26630AFC3}"));
  const std::string file = GetPrivateFilterTable().GetFileName(CLSID_QVGLINTOR);
  if (file.empty()) return S_OK;
  const std::u16string path = JoinPath(lumi::Utf8ToUtf16(EngineModuleFolder()), lumi::Utf8ToUtf16(file));
  // The module may be listed under its table name or its mapped name, so both are tried; a hit on
  // either unloads all the graph's modules, not just this one.
  if (loadedModules.Find(SysAllocString(path.c_str())) ||
      loadedModules.Find(SysAllocString(MappedModuleName(path).c_str())))
    loadedModules.UnloadAll();
  return S_OK;
}
