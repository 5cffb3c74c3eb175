/*
 * Creates filters by class, remembers the modules and instances involved, and adds filters to a
 * graph under a name. A class is made either through COM registration or from a DLL in the
 * engine's folder, which the graph's module list loads once and keeps. The instance cache guards
 * its list with a lock and lets go of removed instances outside it, while the module list has no
 * lock of its own. The naming helpers all end in one function that leaves a filter alone if it
 * already belongs to a graph.
 */
#include "graph/filter_factory.h"

#include <algorithm>
#include <cstring>

#include "com/com_runtime.h"
#include "core/engine_helpers.h"
#include "core/engine_module.h"
#include "core/private_filter_table.h"
#include "graph/graph_enumerators.h"
#include "types/format.h"
#include "types/text.h"

using lumi::ComPtr;

HMODULE LoadedModuleList::Find(BSTR path) {
  // The path is taken over and freed on return, so callers pass a fresh string and must not free
  // it.
  lumi::BStr owned;
  owned.Attach(path);
  const std::u16string wanted = path ? std::u16string(path, SysStringLen(path)) : std::u16string();
  for (int32_t i = 0; i < count_; ++i) {
    if (lumi::EqualsNoCase(paths_[i], wanted)) return handles_[i];
  }
  return nullptr;
}

HMODULE LoadedModuleList::Load(BSTR path) {
  lumi::BStr owned;
  owned.Attach(path);
  if (!path) return nullptr;
  const std::u16string wanted(path, SysStringLen(path));
  for (int32_t i = 0; i < count_; ++i) {
    // Returning the known handle without another LoadLibraryW keeps one load per entry, which the
    // single FreeLibrary in UnloadAll balances. This also works when the list is full.
    if (lumi::EqualsNoCase(paths_[i], wanted)) return handles_[i];
  }
  if (count_ >= kMaxModules) return nullptr;
  HMODULE module = LoadLibraryW(wanted.c_str());
  if (!module) return nullptr;
  paths_[count_] = wanted;
  handles_[count_] = module;
  ++count_;
  return module;
}

void LoadedModuleList::UnloadAll() {
  // A module whose DllCanUnloadNow answers S_FALSE still has live objects:
  // it stays loaded (and listed) rather than being freed under them.
  using CanUnloadNow = HRESULT (*)();
  int32_t kept = 0;
  for (int32_t i = 0; i < count_; ++i) {
    HMODULE module = handles_[i];
    auto can_unload = module ? reinterpret_cast<CanUnloadNow>(GetProcAddress(module, "DllCanUnloadNow")) : nullptr;
    if (can_unload && can_unload() == S_FALSE) {
      // Kept modules are moved down to close gaps. If module 0 is freed and 1 and 2 stay, they end
      // up at 0 and 1 and the count becomes 2.
      if (kept != i) {
        handles_[kept] = module;
        paths_[kept] = std::move(paths_[i]);
      }
      ++kept;
      continue;
    }
    if (module) FreeLibrary(module);
  }
  for (int32_t i = kept; i < kMaxModules; ++i) {
    handles_[i] = nullptr;
    paths_[i].clear();
  }
  count_ = kept;
}

HRESULT FilterInstanceCache::Add(REFCLSID clsid, IUnknown* instance) {
  try {
    std::lock_guard<std::mutex> hold(lock_);
    // New entries go to the front, so with duplicates of a class Find and Remove meet the newest
    // first.
    nodes_.insert(nodes_.begin(), Node{ComPtr<IUnknown>(instance), clsid});
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

// Search and insertion share one lock, so two threads can't both store an instance of the same
// class. S_FALSE means that *kept is the earlier instance and the one passed in was not stored;
// either way the caller receives a reference.
HRESULT FilterInstanceCache::AddOrKeep(REFCLSID clsid, IUnknown* instance, IUnknown** kept) {
  try {
    std::lock_guard<std::mutex> hold(lock_);
    for (const auto& n : nodes_) {
      if (n.clsid == clsid) {
        *kept = n.instance.Get();
        (*kept)->AddRef();
        return S_FALSE;
      }
    }
    nodes_.insert(nodes_.begin(), Node{ComPtr<IUnknown>(instance), clsid});
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  *kept = instance;
  instance->AddRef();
  return S_OK;
}

HRESULT FilterInstanceCache::Remove(REFCLSID clsid) {
  ComPtr<IUnknown> released;  // let go outside the lock
  // Declared after `released`, the lock is destroyed first, so a destructor that calls back into
  // the cache can't deadlock.
  std::lock_guard<std::mutex> hold(lock_);
  for (auto it = nodes_.begin(); it != nodes_.end(); ++it) {
    if (it->clsid == clsid) {
      released = std::move(it->instance);
      nodes_.erase(it);
      return S_OK;
    }
  }
  return S_FALSE;
}

HRESULT FilterInstanceCache::Find(REFCLSID clsid, IUnknown** out) {
  ComPtr<IUnknown> found;
  {
    std::lock_guard<std::mutex> hold(lock_);
    for (const auto& n : nodes_) {
      if (n.clsid == clsid) {
        found = n.instance;
        break;
      }
    }
  }
  if (!found) return E_FAIL;
  if (out) {
    // An old pointer in *out is released, so the caller must initialise it to null or to a
    // reference it owns. A null `out` only tests for presence.
    if (*out) (*out)->Release();
    *out = found.Detach();
  }
  return S_OK;
}

HRESULT FilterInstanceCache::Clear() {
  std::vector<Node> gone;
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (!nodes_.empty()) gone.swap(nodes_);  // an empty list keeps its room for the next instance
  }
  return S_OK;  // `gone` releases every instance outside the lock
}

HRESULT CreateFilterInstance(FilterFactoryGraph* graph, REFCLSID clsid, IBaseFilter** filter) {
  if (!filter) return E_POINTER;
  *filter = nullptr;
  if (graph && graph->mediaPlayerHost && *graph->mediaPlayerHost) return E_FAIL;
  const PrivateFilterTable& table = GetPrivateFilterTable();
  // Only classes for which the table answers 1 go through COM; these can be made without a graph,
  // the others need its module list.
  if (table.FindByCLSID(clsid) == 1) {
    return CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER, IID_IBaseFilter,
                            reinterpret_cast<void**>(filter));
  }
  if (!graph) return E_FAIL;
  const std::u16string path =
      JoinPath(lumi::Utf8ToUtf16(EngineModuleFolder()), lumi::Utf8ToUtf16(table.GetFileName(clsid)));
  // Load takes over the new string. The module stays in the list even if a later step here fails.
  HMODULE module = graph->loadedModules.Load(SysAllocString(path.c_str()));
  if (!module) return E_FAIL;
  auto entry = reinterpret_cast<DllGetClassObjectFn>(GetProcAddress(module, "DllGetClassObject"));
  if (!entry) return E_FAIL;
  ComPtr<IClassFactory> factory;
  HRESULT hr = entry(clsid, IID_IClassFactory, factory.OutVoid());
  if (FAILED(hr)) return hr;
  if (!factory) return E_FAIL;
  return factory->CreateInstance(nullptr, IID_IBaseFilter, reinterpret_cast<void**>(filter));
}

HRESULT AddFilterWideNamedTo(IBaseFilter* filter, const char16_t* name, IFilterGraph* target) {
  if (!filter) return E_INVALIDARG;
  if (!target) return E_ABORT;
  FILTER_INFO info{};
  if (SUCCEEDED(filter->QueryFilterInfo(&info)) && info.pGraph) {
    // QueryFilterInfo adds a reference to the graph it reports, which would leak if it were not
    // released.
    info.pGraph->Release();
    return S_FALSE;
  }
  return target->AddFilter(filter, name);
}

HRESULT AddFilterNamedTo(IBaseFilter* filter, const char* name, IFilterGraph* target) {
  const std::u16string wide = name ? lumi::Utf8ToUtf16(name) : std::u16string();
  // A null name stays null instead of becoming an empty string.
  return AddFilterWideNamedTo(filter, name ? wide.c_str() : nullptr, target);
}

HRESULT AddFilterNamed(IGraphBuilder* graph, IBaseFilter* filter, const char* name) {
  if (!filter) return E_INVALIDARG;
  if (!graph) return E_ABORT;
  return AddFilterNamedTo(filter, name, graph);
}

HRESULT AddFilterByFriendlyName(IGraphBuilder* graph, REFCLSID category, const char* name_part,
                                IBaseFilter** filter, const char* suffix) {
  if (!filter) return E_POINTER;
  const std::string part = name_part ? name_part : "";
  ComPtr<IBaseFilter> bound;
  std::string friendly;
  for (MonikerEnumerator e(category); !e.end && !bound; e.Next()) {
    const std::string name = e.ReadProperty(u"FriendlyName");
    // Only positions where the part fits: a part longer than the name
    // matches nowhere.
    if (part.size() > name.size()) continue;
    // A part of 3 characters in a name of 5 is tried at positions 0 to 2. An empty part matches at
    // once, so the first filter that can be bound is taken.
    for (size_t pos = 0; pos + part.size() <= name.size(); ++pos) {
      if (!lumi::EqualsNoCase(std::string_view(name).substr(pos, part.size()), part)) continue;
      if (SUCCEEDED(e.current->BindToObject(nullptr, nullptr, IID_IBaseFilter, bound.OutVoid())) && bound) {
        friendly = name;
      } else {
        // A match that can't be bound does not end the search; the next filter in the category is
        // tried.
        bound.Reset();
      }
      break;
    }
  }
  if (!bound) return E_FAIL;
  std::string label = lumi::FormatA("%s %s", friendly.c_str(), suffix ? suffix : "");
  if (label.size() > 1023) label.resize(1023);
  const HRESULT hr = AddFilterNamed(graph, bound.Get(), label.c_str());
  // *filter is replaced only on success; otherwise the caller's old pointer stays and the bound
  // filter is released.
  if (SUCCEEDED(hr)) {
    if (*filter) (*filter)->Release();
    *filter = bound.Detach();
  }
  return hr;
}
