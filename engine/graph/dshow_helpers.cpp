/*
 * Looks up, connects, saves and dismantles DirectShow filter graphs through plain COM calls, with
 * no state of its own between calls. The connect helpers form layers: a filter-to-filter call
 * walks free outputs, hands each to a pin-to-filter call, and that one tries the free inputs using
 * the graph builder found through the filter, so the filters must already sit in a graph. Local
 * interface pointers are held in ComPtr, while pointers that arrive inside FILTER_INFO or PIN_INFO
 * carry a reference and are released or passed on by hand. Strings are returned as BSTRs that the
 * caller frees.
 */
#include "graph/dshow_helpers.h"

#include <cstring>

#include "com/com_runtime.h"
#include "core/engine_helpers.h"
#include "core/registry_helpers.h"
#include "graph/graph_enumerators.h"
#include "sync/sync.h"
#include "types/format.h"
#include "types/text.h"

using lumi::ComPtr;

// GUID_NULL stands for both a null filter and a filter that does not answer. The failure path
// returns the constant rather than `clsid`, since a failed call may have written to it.
GUID GetFilterClsid(IBaseFilter* filter) {
  GUID clsid = GUID_NULL;
  if (!filter || FAILED(filter->GetClassID(&clsid))) return GUID_NULL;
  return clsid;
}

// An object that is not a filter gives GUID_NULL, the same answer as a filter without a class id.
GUID GetUnknownClsid(IUnknown* object) {
  ComPtr<IBaseFilter> filter;
  if (!object || FAILED(object->QueryInterface(IID_IBaseFilter, filter.OutVoid()))) return GUID_NULL;
  return GetFilterClsid(filter.Get());
}

// ConnectedTo hands out a referenced peer on success; the ComPtr drops it, as just the result code
// matters here.
bool IsPinConnected(IPin* pin) {
  if (!pin) return false;
  ComPtr<IPin> peer;
  return pin->ConnectedTo(peer.ReleaseAndGetAddressOf()) == S_OK;
}

// On failure `*filter` keeps its old value. On success the old pointer is released, so the caller
// must pass in null or a reference it owns, not an uninitialised variable.
HRESULT GetConnectedPeer(IPin* pin, IBaseFilter** filter) {
  if (!pin || !filter) return E_POINTER;
  ComPtr<IPin> peer;
  HRESULT hr = pin->ConnectedTo(peer.ReleaseAndGetAddressOf());
  if (FAILED(hr)) return hr;
  PIN_INFO info{};
  hr = peer->QueryPinInfo(&info);
  if (FAILED(hr)) return hr;
  // QueryPinInfo has already added a reference to `pFilter`; it passes to the caller as it is, so
  // no AddRef follows.
  if (*filter) (*filter)->Release();
  *filter = info.pFilter;
  return S_OK;
}

// A failure gives an empty string, not null, so it looks the same as a filter with no name.
BSTR GetFilterName(IBaseFilter* filter) {
  FILTER_INFO info{};
  if (!filter || FAILED(filter->QueryFilterInfo(&info))) return SysAllocString(u"");
  // QueryFilterInfo adds a reference to the graph; without this release each name lookup would
  // keep the graph alive.
  if (info.pGraph) info.pGraph->Release();
  return SysAllocString(info.achName);
}

// A filter that has not been added to a graph has a null `pGraph` and gives E_FAIL. Whatever
// `*builder` held is overwritten without a release, which is why callers here pass
// ReleaseAndGetAddressOf.
HRESULT GetFilterGraphBuilder(IBaseFilter* filter, IGraphBuilder** builder) {
  if (!filter || !builder) return E_POINTER;
  FILTER_INFO info{};
  if (FAILED(filter->QueryFilterInfo(&info)) || !info.pGraph) return E_FAIL;
  const HRESULT hr = info.pGraph->QueryInterface(IID_IGraphBuilder, reinterpret_cast<void**>(builder));
  info.pGraph->Release();
  return SUCCEEDED(hr) ? S_OK : E_FAIL;
}

// The first match in the pin's own order wins, and the result is then that of the copy. Without a
// match `*type` is left untouched.
HRESULT FindPinMediaTypeBySubtype(IPin* pin, REFGUID subtype, AM_MEDIA_TYPE* type) {
  if (!pin || !type) return E_POINTER;
  for (MediaTypeEnumerator e(pin); !e.end; e.Next()) {
    if (e.current->subtype == subtype) return CopyMediaType(type, e.current);
  }
  return E_FAIL;
}

// `*filter` is written on success alone, and without releasing an older value. If the graph
// refuses the filter, the ComPtr destroys the new instance on the way out.
HRESULT CreateAndAddFilter(IFilterGraph* graph, REFCLSID clsid, IBaseFilter** filter) {
  if (!graph) return E_INVALIDARG;
  if (!filter) return E_POINTER;
  ComPtr<IBaseFilter> created;
  HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER, IID_IBaseFilter,
                                created.OutVoid());
  if (FAILED(hr)) return PassHResult(hr);
  char16_t name[260] = {};
  // A missing friendly name is no reason to fail: the filter is added with an empty one.
  if (FAILED(GetFilterFriendlyName(clsid, name, 260))) name[0] = 0;
  // AddFilter may succeed with a code other than S_OK, for instance when it had to change a
  // duplicate name; the caller still gets S_OK.
  hr = graph->AddFilter(created.Get(), name);
  if (FAILED(hr)) return PassHResult(hr);
  *filter = created.Detach();
  return S_OK;
}

// The graph holds its own reference to the filter, so dropping the local one on return does not
// destroy it.
HRESULT AddNewFilter(IFilterGraph* graph, REFCLSID clsid) {
  ComPtr<IBaseFilter> filter;
  return CreateAndAddFilter(graph, clsid, filter.ReleaseAndGetAddressOf());
}

HRESULT RemoveAllFilters(IFilterGraph* graph) {
  if (!graph) return S_OK;
  // The enumerator is made anew on each pass because a removal changes the graph and puts an
  // existing enumerator out of sync. Taking the first filter each time empties the graph: with
  // three filters, the fourth pass finds none and returns S_OK.
  for (;;) {
    ComPtr<IEnumFilters> e;
    if (FAILED(graph->EnumFilters(e.ReleaseAndGetAddressOf())) || !e) return S_OK;
    ComPtr<IBaseFilter> first;
    if (e->Next(1, first.ReleaseAndGetAddressOf(), nullptr) != S_OK) return S_OK;
    // A filter that will not leave would come back first every time.
    const HRESULT hr = graph->RemoveFilter(first.Get());
    if (FAILED(hr)) return hr;
  }
}

// With a null `filter` this is a pure existence test. Otherwise the old `*filter` is released
// first, so it must be null or an owned reference, and the found filter gets a reference for the
// caller. The first match wins.
HRESULT GraphFindFilterByClsid(IFilterGraph* graph, REFCLSID clsid, IBaseFilter** filter) {
  for (CFilterEnumerator e(graph); !e.end; e.Next()) {
    if (GetFilterClsid(e.current) == clsid) {
      if (filter) {
        if (*filter) (*filter)->Release();
        *filter = e.current;
        e.current->AddRef();
      }
      return S_OK;
    }
  }
  return VFW_E_NOT_FOUND;
}

HRESULT GraphHasFilterWithClsid(IFilterGraph* graph, REFCLSID clsid) {
  return GraphFindFilterByClsid(graph, clsid, nullptr);
}

// Asks the filters themselves, not their pins. `*out` is cleared without a release and receives
// the reference that QueryInterface adds.
HRESULT GraphFindFilterInterface(IFilterGraph* graph, REFIID iid, void** out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  for (CFilterEnumerator e(graph); !e.end; e.Next()) {
    if (SUCCEEDED(e.current->QueryInterface(iid, out)) && *out) return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

// The search needs somewhere to put the interface; the temporary takes it and releases it at once.
HRESULT GraphHasFilterInterface(IFilterGraph* graph, REFIID iid) {
  ComPtr<IUnknown> found;
  return GraphFindFilterInterface(graph, iid, found.OutVoid());
}

// Empties the graph before its table entry goes. Zeroing the caller's cookie keeps a second call
// from revoking it twice; `active` stays set and the graph pointer is not released.
void GraphHolder::Teardown() {
  if (!active) return;
  RemoveAllFilters(graph);
  if (cookie && *cookie) {
    UnregisterGraphFromRot(*cookie);
    *cookie = 0;
  }
}

int64_t GetMediaFileDuration(BSTR path) {
  lumi::BStr owned;
  // Taken over before the first return, so the string is freed on each path out.
  owned.Attach(path);
  if (!path || SysStringLen(path) == 0) return 0;
  ComPtr<IGraphBuilder> graph;
  if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, graph.OutVoid()))) {
    return 0;
  }
  int64_t duration = 0;
  ComPtr<IMediaSeeking> seeking;
  // Rendering builds a whole playback graph just to ask for its length. In the default time format
  // a clip of 90 seconds gives 900000000.
  if (SUCCEEDED(graph->RenderFile(path, nullptr)) && SUCCEEDED(graph.As(seeking))) {
    LONGLONG d = 0;
    if (SUCCEEDED(seeking->GetDuration(&d))) duration = d;
  }
  // The seeking interface is let go before the filters behind it are removed.
  seeking.Reset();
  RemoveAllFilters(graph.Get());
  return duration;
}

BSTR GetFilterFriendlyNameBstr(REFCLSID clsid) {
  char16_t name[1024] = {};
  if (FAILED(GetFilterFriendlyName(clsid, name, 1024))) return SysAllocString(u"");
  return SysAllocString(name);
}

BSTR GetFilterModulePath(REFCLSID clsid) {
  std::string path;
  if (!ReadClassModulePath(clsid, path)) return SysAllocString(u"");
  return SysAllocString(lumi::Utf8ToUtf16(path).c_str());
}

// The flags passed to Register are 0, so the table does not keep the graph alive: the entry has to
// be revoked with the cookie before the graph goes away. The process id is printed in hex too: a
// graph at 0x00a1b2c0 in process 4660 becomes "FilterGraph 00a1b2c0 pid 00001234".
HRESULT RegisterGraphInRot(IUnknown* graph, uint32_t* cookie) {
  if (!graph) return E_INVALIDARG;
  if (!cookie) return E_POINTER;
  ComPtr<IRunningObjectTable> table;
  HRESULT hr = GetRunningObjectTable(0, table.ReleaseAndGetAddressOf());
  if (FAILED(hr)) return hr;
  const std::string name =
      lumi::FormatA("FilterGraph %08x pid %08x", static_cast<uint32_t>(reinterpret_cast<uintptr_t>(graph)),
                    static_cast<uint32_t>(GetCurrentProcessId()));
  ComPtr<IMoniker> moniker;
  hr = CreateItemMoniker(u"!", lumi::Utf8ToUtf16(name).c_str(), moniker.ReleaseAndGetAddressOf());
  if (FAILED(hr)) return hr;
  DWORD registered = 0;
  hr = table->Register(0, graph, moniker.Get(), &registered);
  *cookie = registered;
  return hr;
}

// Cookie 0 means nothing was registered. Revoking is best effort, and the result is S_OK either
// way.
HRESULT UnregisterGraphFromRot(uint32_t cookie) {
  if (!cookie) return S_OK;
  ComPtr<IRunningObjectTable> table;
  if (SUCCEEDED(GetRunningObjectTable(0, table.ReleaseAndGetAddressOf()))) table->Revoke(cookie);
  return S_OK;
}

// The storage is transacted: the stream reaches the file with the final Commit, so a return before
// it leaves the graph unsaved. STGM_CREATE replaces an existing file.
HRESULT SaveGraphToStorage(IUnknown* graph, const char16_t* path) {
  if (!graph) return E_INVALIDARG;
  ComPtr<IStorage> storage;
  HRESULT hr = StgCreateDocfile(path, STGM_TRANSACTED | STGM_CREATE | STGM_SHARE_EXCLUSIVE | STGM_READWRITE, 0,
                                storage.ReleaseAndGetAddressOf());
  if (FAILED(hr)) return hr;
  ComPtr<IStream> stream;
  hr = storage->CreateStream(u"ActiveMovieGraph", STGM_CREATE | STGM_SHARE_EXCLUSIVE | STGM_WRITE, 0, 0,
                             stream.ReleaseAndGetAddressOf());
  if (FAILED(hr)) return hr;
  ComPtr<IPersistStream> persist;
  hr = graph->QueryInterface(IID_IPersistStream, persist.OutVoid());
  if (FAILED(hr)) return hr;
  hr = persist->Save(stream.Get(), TRUE);
  if (FAILED(hr)) return hr;
  return storage->Commit(STGC_DEFAULT);
}

HRESULT LoadGraphFromStorage(IUnknown* graph, const char16_t* path) {
  if (!graph) return E_INVALIDARG;
  // A file that exists but is not a storage gives S_FALSE, which passes this check; opening it
  // below is what fails.
  HRESULT hr = StgIsStorageFile(path);
  if (FAILED(hr)) return hr;
  ComPtr<IStorage> storage;
  hr = StgOpenStorage(path, nullptr, STGM_TRANSACTED | STGM_SHARE_DENY_WRITE | STGM_READ, nullptr, 0,
                      storage.ReleaseAndGetAddressOf());
  if (FAILED(hr)) return hr;
  ComPtr<IPersistStream> persist;
  hr = graph->QueryInterface(IID_IPersistStream, persist.OutVoid());
  if (FAILED(hr)) return hr;
  ComPtr<IStream> stream;
  // The stream name must match the one SaveGraphToStorage writes.
  hr = storage->OpenStream(u"ActiveMovieGraph", nullptr, STGM_SHARE_EXCLUSIVE | STGM_READ, 0,
                           stream.ReleaseAndGetAddressOf());
  if (FAILED(hr)) return hr;
  return persist->Load(stream.Get());
}

namespace {

// Not the opposite of IsPinConnected: a pin that fails with some other error counts as neither
// free nor connected.
bool IsFree(IPin* pin) {
  ComPtr<IPin> peer;
  return pin->ConnectedTo(peer.ReleaseAndGetAddressOf()) == VFW_E_NOT_CONNECTED;
}

// `connect` on the filter's free inputs in turn until one connects, in the
// filter's graph.
template <typename ConnectOne>
HRESULT ConnectToInputsIn(IGraphBuilder* graph, IBaseFilter* filter, ConnectOne connect) {
  for (BarePinWalk e(filter, PINDIR_INPUT); e.Next();) {
    // Just S_OK ends the walk; with another success code the next free input is tried.
    if (IsFree(e.current()) && connect(graph, e.current()) == S_OK) return S_OK;
  }
  return E_FAIL;
}

template <typename ConnectOne>
HRESULT ConnectToInputs(IPin* out, IBaseFilter* filter, ConnectOne connect) {
  if (!out || !filter) return E_INVALIDARG;
  ComPtr<IGraphBuilder> graph;
  HRESULT hr = GetFilterGraphBuilder(filter, graph.ReleaseAndGetAddressOf());
  if (FAILED(hr)) return hr;
  return ConnectToInputsIn(graph.Get(), filter, connect);
}

}  // namespace

// Null pins are skipped and a refused pin does not stop the rest: of three pins with one null and
// one refused, the result is 1.
size_t ConnectPinsToFilter(const std::vector<IPin*>& pins, IBaseFilter* filter) {
  if (!filter) return 0;
  ComPtr<IGraphBuilder> graph;
  if (FAILED(GetFilterGraphBuilder(filter, graph.ReleaseAndGetAddressOf()))) return 0;
  size_t connected = 0;
  for (IPin* out : pins) {
    if (out && ConnectToInputsIn(graph.Get(), filter, [out](IGraphBuilder* g, IPin* in) { return g->Connect(out, in); }) == S_OK)
      ++connected;
  }
  return connected;
}

// ConnectDirect puts no filter in between. A null `type` leaves the media type to the two pins.
HRESULT ConnectPinToFilterDirect(IPin* out, IBaseFilter* filter, const AM_MEDIA_TYPE* type) {
  return ConnectToInputs(out, filter,
                         [out, type](IGraphBuilder* g, IPin* in) { return g->ConnectDirect(out, in, type); });
}

// Connect may add intermediate filters, such as a decoder, to the graph when the pins do not match
// directly.
HRESULT ConnectPinToFilter(IPin* out, IBaseFilter* filter) {
  return ConnectToInputs(out, filter, [out](IGraphBuilder* g, IPin* in) { return g->Connect(out, in); });
}

namespace {

// Connects as many outputs as it can and reports S_OK if at least one took. It ends because a
// connected output is no longer free: with two free outputs of which the first connects, the
// second round skips the first, fails on the second and stops.
template <typename ConnectPin>
HRESULT ConnectOutputs(IBaseFilter* upstream, IBaseFilter* downstream, ConnectPin connect) {
  if (!upstream || !downstream) return E_INVALIDARG;
  bool any = false;
  // A bare walk: the outputs are tried by pin, not by name.
  BarePinWalk e(upstream, PINDIR_OUTPUT);
  for (bool more = e.Next(); more; more = e.Next()) {
    if (IsFree(e.current()) && SUCCEEDED(connect(e.current()))) {
      any = true;
      e.Restart();  // start again from the first output
    }
  }
  return any ? S_OK : E_FAIL;
}

}  // namespace

HRESULT ConnectFiltersDirect(IBaseFilter* upstream, IBaseFilter* downstream, const AM_MEDIA_TYPE* type) {
  return ConnectOutputs(upstream, downstream,
                        [&](IPin* out) { return ConnectPinToFilterDirect(out, downstream, type); });
}

HRESULT ConnectFilters(IBaseFilter* upstream, IBaseFilter* downstream) {
  return ConnectOutputs(upstream, downstream, [&](IPin* out) { return ConnectPinToFilter(out, downstream); });
}

// The first free pin with that name, case ignored, decides the result; if it fails to connect,
// later pins of the same name are not tried.
HRESULT ConnectOutputPinByName(IBaseFilter* upstream, const char* name, IBaseFilter* downstream) {
  if (!name || !downstream) return E_POINTER;
  for (OutputPinEnumerator e(upstream); !e.end; e.Next()) {
    if (lumi::EqualsNoCase(e.info.ansiName, name) && IsFree(e.current)) return ConnectPinToFilter(e.current, downstream);
  }
  return E_FAIL;
}

// Unlike ConnectFilters, stops after one connection.
HRESULT ConnectFirstFreeOutput(IBaseFilter* upstream, IBaseFilter* downstream) {
  if (!upstream || !downstream) return E_INVALIDARG;
  for (OutputPinEnumerator e(upstream); !e.end; e.Next()) {
    if (IsFree(e.current) && SUCCEEDED(ConnectPinToFilter(e.current, downstream))) return S_OK;
  }
  return E_FAIL;
}

HRESULT DisconnectFilterPins(IBaseFilter* filter) {
  if (!filter) return E_INVALIDARG;
  FILTER_INFO info{};
  HRESULT hr = filter->QueryFilterInfo(&info);
  if (FAILED(hr)) return hr;
  // A filter outside a graph has nothing to disconnect through, which counts as success.
  if (!info.pGraph) return S_OK;
  for (PinEnumerator e(filter); !e.end; e.Next()) {
    ComPtr<IPin> peer;
    if (e.current->ConnectedTo(peer.ReleaseAndGetAddressOf()) == S_OK) {
      // Disconnect breaks one side of a connection, so both pins need a call. The held reference
      // keeps the peer valid in between, and the results are not looked at, so one failure does
      // not stop the walk.
      info.pGraph->Disconnect(peer.Get());
      info.pGraph->Disconnect(e.current);
    }
  }
  info.pGraph->Release();
  return S_OK;
}
