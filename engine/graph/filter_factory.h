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
  // Frees every module that can be unloaded; a module whose
  // DllCanUnloadNow answers S_FALSE stays loaded and listed.
  void UnloadAll();
  int32_t count() const { return count_; }

 private:
  int32_t count_ = 0;
  std::u16string paths_[kMaxModules];
  HMODULE handles_[kMaxModules] = {};
};

// Created filters by class id, newest first. The lock is never held while a
// filter is created or asked for an interface.
class TGraph;
class FilterInstanceCache {
 public:
  ~FilterInstanceCache() { Clear(); }
  HRESULT Add(REFCLSID clsid, IUnknown* instance);
  // Adds the instance unless a node for the class exists; either way *kept
  // gets (one reference to) the instance the cache holds for the class, so
  // racing creators end with one node.
  HRESULT AddOrKeep(REFCLSID clsid, IUnknown* instance, IUnknown** kept);
  // The cached instance of the class asked for `iid`, created first (by the
  // owner graph's creator for the class, else the filter factory) when none
  // is cached.
  HRESULT QueryByClsid(REFCLSID clsid, REFIID iid, void** out);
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

 public:
  TGraph* owner = nullptr;  // set by the graph that holds the cache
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
// The same with the name already wide (null: no name).
HRESULT AddFilterWideNamedTo(IBaseFilter* filter, const char16_t* name, IFilterGraph* target);
