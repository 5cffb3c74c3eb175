// Free helpers around filters, pins and graphs: class ids, names, lookups,
// connection, the running-object-table entry, graph files and the
// duration of a media file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "media/media.h"

GUID GetFilterClsid(IBaseFilter* filter);
GUID GetUnknownClsid(IUnknown* object);
bool IsPinConnected(IPin* pin);
HRESULT GetConnectedPeer(IPin* pin, IBaseFilter** filter);
BSTR GetFilterName(IBaseFilter* filter);
HRESULT GetFilterGraphBuilder(IBaseFilter* filter, IGraphBuilder** builder);
HRESULT FindPinMediaTypeBySubtype(IPin* pin, REFGUID subtype, AM_MEDIA_TYPE* type);
HRESULT CreateAndAddFilter(IFilterGraph* graph, REFCLSID clsid, IBaseFilter** filter);
HRESULT AddNewFilter(IFilterGraph* graph, REFCLSID clsid);
// Removes every filter; stops (with the removal's failure) when a filter
// cannot be removed rather than trying it forever.
HRESULT RemoveAllFilters(IFilterGraph* graph);
HRESULT GraphHasFilterWithClsid(IFilterGraph* graph, REFCLSID clsid);
HRESULT GraphFindFilterByClsid(IFilterGraph* graph, REFCLSID clsid, IBaseFilter** filter);
HRESULT GraphHasFilterInterface(IFilterGraph* graph, REFIID iid);
HRESULT GraphFindFilterInterface(IFilterGraph* graph, REFIID iid, void** out);

struct GraphHolder {
  int32_t active = 0;
  uint32_t* cookie = nullptr;
  IFilterGraph* graph = nullptr;
  void Teardown();
};

// 100-ns units; 0 for an empty path or any failure. Frees `path`.
int64_t GetMediaFileDuration(BSTR path);
BSTR GetFilterFriendlyNameBstr(REFCLSID clsid);
BSTR GetFilterModulePath(REFCLSID clsid);
// "FilterGraph %08x pid %08x" (low 32 bits of the graph pointer, process id).
HRESULT RegisterGraphInRot(IUnknown* graph, uint32_t* cookie);
HRESULT UnregisterGraphFromRot(uint32_t cookie);
HRESULT SaveGraphToStorage(IUnknown* graph, const char16_t* path);
HRESULT LoadGraphFromStorage(IUnknown* graph, const char16_t* path);

HRESULT ConnectPinToFilterDirect(IPin* out, IBaseFilter* filter, const AM_MEDIA_TYPE* type);
HRESULT ConnectPinToFilter(IPin* out, IBaseFilter* filter);
// ConnectPinToFilter for each pin in turn, the filter's graph looked up once;
// how many connected.
size_t ConnectPinsToFilter(const std::vector<IPin*>& pins, IBaseFilter* filter);
HRESULT ConnectFiltersDirect(IBaseFilter* upstream, IBaseFilter* downstream, const AM_MEDIA_TYPE* type);
HRESULT ConnectFilters(IBaseFilter* upstream, IBaseFilter* downstream);
HRESULT ConnectOutputPinByName(IBaseFilter* upstream, const char* name, IBaseFilter* downstream);
HRESULT ConnectFirstFreeOutput(IBaseFilter* upstream, IBaseFilter* downstream);
HRESULT DisconnectFilterPins(IBaseFilter* filter);
