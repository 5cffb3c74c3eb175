// The engine's filter factory: the maker's modules listed with creation
// mode 0 are loaded from the engine's folder and asked through their
// DllGetClassObject; every other class goes through COM activation.
// Modules stay loaded per graph (LoadedModuleList); stand-alone instances
// are kept in the graph's FilterInstanceCache.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "media/media.h"

class LoadedModuleList {
 public:
  static constexpr int32_t kMaxModules = 40;
  LoadedModuleList() = default;
  ~LoadedModuleList() { UnloadAll(); }
  LoadedModuleList(const LoadedModuleList&) = delete;
  LoadedModuleList& operator=(const LoadedModuleList&) = delete;

  // The held handle for the path (case-insensitive), else loads it; null
  // when it cannot be loaded or 40 modules are held. Frees `path`.
  HMODULE Load(BSTR path);
  // The held handle for the path, or null. Frees `path`.
  HMODULE Find(BSTR path);
  void UnloadAll();
  int32_t count() const { return count_; }

 private:
  int32_t count_ = 0;
  std::u16string paths_[kMaxModules];
  HMODULE handles_[kMaxModules] = {};
};

// Created filters by class id, newest first. The lock is never held while a
// filter is created or asked for an interface.
class FilterInstanceCache {
 public:
  ~FilterInstanceCache() { Clear(); }
  HRESULT Add(REFCLSID clsid, IUnknown* instance);
  HRESULT Remove(REFCLSID clsid);
  HRESULT Find(REFCLSID clsid, IUnknown** out);
  HRESULT Clear();

 private:
  struct Node {
    lumi::ComPtr<IUnknown> instance;
    CLSID clsid;
  };
  std::mutex lock_;
  std::vector<Node> nodes_;  // front is newest
};

// What the factory needs of the graph that asks: its module list, and the
// engine's media-player-host field (non-null while a file plays through the
// system media player), which the engine object sets.
struct FilterFactoryGraph {
  LoadedModuleList loadedModules;
  FilterInstanceCache instanceCache;
  const void* const* mediaPlayerHost = nullptr;
};

HRESULT CreateFilterInstance(FilterFactoryGraph* graph, REFCLSID clsid, IBaseFilter** filter);

// Adds the first device of the category whose "FriendlyName" holds
// `name_part` (case-insensitive) as "<friendly name> <suffix>".
HRESULT AddFilterByFriendlyName(IGraphBuilder* graph, REFCLSID category, const char* name_part,
                                IBaseFilter** filter, const char* suffix);

// E_INVALIDARG for a null filter, E_ABORT without a graph, S_FALSE (nothing
// added) when the filter is in a graph already; else IFilterGraph::AddFilter.
HRESULT AddFilterNamed(IGraphBuilder* graph, IBaseFilter* filter, const char* name);
HRESULT AddFilterNamedTo(IBaseFilter* filter, const char* name, IFilterGraph* target);
