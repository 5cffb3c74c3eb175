// Intelligent connect: Connect, Render, RenderFile and AddSourceFilter.
// The order is fixed (docs/media-graph.md): the direct connection, then the
// filters already in the graph in enumeration order (never the pin's own),
// then registered filters by merit and registration order, to at most
// kMaxConnectDepth inserted filters; what a failed attempt added is removed.
#include <algorithm>
#include <cstring>
#include <fstream>
#include <typeinfo>

#include "com/com_runtime.h"
#include "media/described_filter.h"
#include "media/filter_graph.h"
#include "paths/paths.h"

namespace lumi {

// State of one connect or render operation, passed by reference through the whole recursion. A
// caller notes added.size() before an attempt and hands that mark to RemoveAdded if the attempt
// fails, so added works as an undo stack.
struct FilterGraph::ConnectContext {
  std::vector<ComPtr<IBaseFilter>> added;  // filters this operation added, in order
  std::vector<ComPtr<IPin>> unrendered;    // pins left open in kept chains
  // Plain pointers, valid because a ComPtr in a calling frame holds each filter. Filters listed
  // here are skipped, which keeps a path from looping back into itself.
  std::vector<IBaseFilter*> chain;         // filters on the current path
  bool registry_loaded = false;
  std::vector<RegisteredFilter> registry;
};

namespace {

ComPtr<IBaseFilter> OwnerOf(IPin* pin) {
  PIN_INFO info{};
  ComPtr<IBaseFilter> owner;
  if (SUCCEEDED(pin->QueryPinInfo(&info)) && info.pFilter) {
    owner = info.pFilter;
    // QueryPinInfo hands over a reference in pFilter. The ComPtr has taken its own, so the handed
    // one is released here; without that the filter would leak.
    info.pFilter->Release();
  }
  return owner;
}

std::vector<ComPtr<IPin>> FreePins(IBaseFilter* filter, PIN_DIRECTION wanted) {
  std::vector<ComPtr<IPin>> list;
  ComPtr<IEnumPins> pins;
  if (FAILED(filter->EnumPins(pins.ReleaseAndGetAddressOf())) || !pins) return list;
  IPin* pin = nullptr;
  while (pins->Next(1, &pin, nullptr) == S_OK) {
    PIN_DIRECTION dir;
    ComPtr<IPin> peer;
    // Only VFW_E_NOT_CONNECTED marks a pin as free; a pin that fails in another way is left out.
    if (SUCCEEDED(pin->QueryDirection(&dir)) && dir == wanted &&
        pin->ConnectedTo(peer.ReleaseAndGetAddressOf()) == VFW_E_NOT_CONNECTED) {
      list.emplace_back(pin);
    }
    pin->Release();
  }
  return list;
}

bool IsAsfFile(const std::string& path) {
  static const uint8_t kHeader[16] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                      0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
  std::ifstream in(path, std::ios::binary);
  uint8_t head[16] = {};
  in.read(reinterpret_cast<char*>(head), 16);
  return in.gcount() == 16 && std::memcmp(head, kHeader, 16) == 0;
}

void DisconnectPair(IPin* out, IPin* in) {
  out->Disconnect();
  in->Disconnect();
}

bool IsConnected(IPin* pin) {
  // The exact type match makes the static_cast valid; pins of another class, including ones
  // derived from DescribedPin, are asked through ConnectedTo.
  if (typeid(*pin) == typeid(DescribedPin)) return static_cast<DescribedPin*>(pin)->IsConnected();
  ComPtr<IPin> peer;
  return SUCCEEDED(pin->ConnectedTo(peer.ReleaseAndGetAddressOf())) && peer;
}

}  // namespace

// Removes the newest first until keep entries are left: with a mark of 2 and 4 added, the fourth
// and then the third go.
void FilterGraph::RemoveAdded(ConnectContext& ctx, size_t keep) {
  while (ctx.added.size() > keep) {
    RemoveFilter(ctx.added.back().Get());
    ctx.added.pop_back();
  }
}

// Creates one registered filter and puts it in the graph. A site with IAMGraphBuilderCallback can
// refuse twice: by a failure code from SelectedFilter before creation, or from CreatedFilter
// before the filter is added.
HRESULT FilterGraph::RegistryCandidate(ConnectContext& ctx, const RegisteredFilter& reg,
                                       ComPtr<IBaseFilter>& created) {
  ComPtr<IAMGraphBuilderCallback> callback;
  if (site_) site_->QueryInterface(IID_IAMGraphBuilderCallback, callback.OutVoid());
  if (callback) {
    ComPtr<IMoniker> moniker;
    HRESULT hr = CreateFilterMoniker(reg, moniker.ReleaseAndGetAddressOf());
    if (FAILED(hr)) return hr;
    hr = callback->SelectedFilter(moniker.Get());
    if (FAILED(hr)) return hr;
  }
  HRESULT hr = CoCreateInstance(reg.clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, created.OutVoid());
  if (FAILED(hr)) return hr;
  if (callback) {
    hr = callback->CreatedFilter(created.Get());
    if (FAILED(hr)) {
      created.Reset();
      return hr;
    }
  }
  hr = AddFilter(created.Get(), reg.friendly_name.c_str());
  if (FAILED(hr)) {
    created.Reset();
    return hr;
  }
  ctx.added.push_back(created);
  return S_OK;
}

// Joins out to a free input of filter, then looks for a way from each free output to in. If none
// leads there, the input is disconnected again so that out is free for the next one.
HRESULT FilterGraph::TryFilterForConnect(ConnectContext& ctx, IBaseFilter* filter, IPin* out, IPin* in,
                                         int depth) {
  for (auto& fin : FreePins(filter, PINDIR_INPUT)) {
    if (FAILED(ConnectDirect(out, fin.Get(), nullptr))) continue;
    ctx.chain.push_back(filter);
    // The outputs are listed after the input is connected, so pins a filter creates at that moment
    // are included.
    for (auto& fout : FreePins(filter, PINDIR_OUTPUT)) {
      const size_t mark = ctx.added.size();
      if (SUCCEEDED(ConnectVia(ctx, fout.Get(), in, depth + 1))) {
        ctx.chain.pop_back();
        return S_OK;
      }
      RemoveAdded(ctx, mark);
    }
    ctx.chain.pop_back();
    DisconnectPair(out, fin.Get());
  }
  return VFW_E_CANNOT_CONNECT;
}

HRESULT FilterGraph::ConnectVia(ConnectContext& ctx, IPin* out, IPin* in, int depth) {
  if (SUCCEEDED(ConnectDirect(out, in, nullptr))) return S_OK;
  return SearchForConnect(ctx, out, in, depth);
}

HRESULT FilterGraph::SearchForConnect(ConnectContext& ctx, IPin* out, IPin* in, int depth) {
  // Connect starts at 0 and each filter on the path adds 1. At depth 5 ConnectVia has already
  // tried the direct connection, so up to five intermediate filters are possible, but not a sixth.
  if (depth >= kMaxConnectDepth) return VFW_E_CANNOT_CONNECT;
  ComPtr<IBaseFilter> own = OwnerOf(out);
  ComPtr<IBaseFilter> target = OwnerOf(in);
  auto skip = [&](IBaseFilter* f) {
    return f == own.Get() || f == target.Get() ||
           std::find(ctx.chain.begin(), ctx.chain.end(), f) != ctx.chain.end();
  };
  // Taken as a copy because the attempts below add and remove filters, which could invalidate an
  // iterator over filters_.
  std::vector<ComPtr<IBaseFilter>> present;
  {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    present.reserve(filters_.size());
    for (auto it = filters_.rbegin(); it != filters_.rend(); ++it) present.push_back(it->filter);
  }
  for (auto& f : present) {
    if (skip(f.Get()) || !InGraph(f.Get())) continue;
    if (SUCCEEDED(TryFilterForConnect(ctx, f.Get(), out, in, depth))) return S_OK;
  }
  if (!ctx.registry_loaded) {
    ctx.registry_loaded = true;
    ctx.registry = FiltersInCategory(CLSID_LegacyAmFilterCategory);
  }
  const std::vector<MediaType> types = OfferedTypes(out);
  for (const auto& reg : ctx.registry) {
    if (!RegisteredFilterAccepts(reg, types)) continue;
    const size_t mark = ctx.added.size();
    ComPtr<IBaseFilter> created;
    if (FAILED(RegistryCandidate(ctx, reg, created))) continue;
    if (SUCCEEDED(TryFilterForConnect(ctx, created.Get(), out, in, depth))) return S_OK;
    RemoveAdded(ctx, mark);
  }
  return VFW_E_CANNOT_CONNECT;
}

HRESULT FilterGraph::Connect(IPin* out, IPin* in) {
  if (!out || !in) return E_POINTER;
  std::lock_guard<std::recursive_mutex> hold(lock_);
  HRESULT hr = CheckStopped();
  if (FAILED(hr)) return hr;
  if (!PinInGraph(out) || !PinInGraph(in)) return VFW_E_NOT_IN_GRAPH;
  PIN_DIRECTION d1, d2;
  if (FAILED(out->QueryDirection(&d1)) || FAILED(in->QueryDirection(&d2)) || d1 != PINDIR_OUTPUT ||
      d2 != PINDIR_INPUT) {
    return VFW_E_INVALID_DIRECTION;
  }
  if (IsConnected(out) || IsConnected(in)) return VFW_E_ALREADY_CONNECTED;
  // The direct connection first: the checks ConnectDirect makes were made
  // above, under the same lock, so the pins are asked at once.
  if (SUCCEEDED(ConnectCheckedPins(out, in, nullptr))) return S_OK;
  ConnectContext ctx;
  hr = SearchForConnect(ctx, out, in, 0);
  if (FAILED(hr)) RemoveAdded(ctx, 0);
  return hr;
}

// Success needs one rendered output, not all. With two outputs of which one renders, the filter
// stays and the result is VFW_S_PARTIAL_RENDER; with none, the connection is undone and the next
// input tried.
HRESULT FilterGraph::TryFilterForRender(ConnectContext& ctx, IBaseFilter* filter, IPin* out, int depth) {
  for (auto& fin : FreePins(filter, PINDIR_INPUT)) {
    if (FAILED(ConnectDirect(out, fin.Get(), nullptr))) continue;
    if (!HasPinOfDirection(filter, PINDIR_OUTPUT)) return S_OK;  // a renderer ends the chain
    ctx.chain.push_back(filter);
    const size_t open_mark = ctx.unrendered.size();
    int rendered = 0;
    bool partial = false;
    for (auto& fout : FreePins(filter, PINDIR_OUTPUT)) {
      const size_t mark = ctx.added.size();
      const HRESULT hr = RenderPin(ctx, fout.Get(), depth + 1);
      if (SUCCEEDED(hr)) {
        ++rendered;
        partial |= hr != S_OK;
      } else {
        RemoveAdded(ctx, mark);
        // Remembered so that RenderWithCallbacks can offer the pin to the site once the chain is
        // known to stay.
        ctx.unrendered.push_back(fout);
        partial = true;
      }
    }
    ctx.chain.pop_back();
    if (rendered > 0) return partial ? VFW_S_PARTIAL_RENDER : S_OK;
    // The filter is being given up, so the pins noted since open_mark must not reach the site.
    ctx.unrendered.resize(open_mark);
    DisconnectPair(out, fin.Get());
  }
  return VFW_E_CANNOT_RENDER;
}

HRESULT FilterGraph::RenderPin(ConnectContext& ctx, IPin* out, int depth) {
  // Unlike in SearchForConnect, depth 5 still goes on: the five filters on the path may need a
  // renderer to end them. A sixth filter with outputs fails, since its pins are rendered at depth
  // 6.
  if (depth > kMaxConnectDepth) return VFW_E_CANNOT_RENDER;
  ComPtr<IBaseFilter> own = OwnerOf(out);
  auto skip = [&](IBaseFilter* f) {
    return f == own.Get() || std::find(ctx.chain.begin(), ctx.chain.end(), f) != ctx.chain.end();
  };
  std::vector<ComPtr<IBaseFilter>> present;
  {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    present.reserve(filters_.size());
    for (auto it = filters_.rbegin(); it != filters_.rend(); ++it) present.push_back(it->filter);
  }
  for (auto& f : present) {
    if (skip(f.Get()) || !InGraph(f.Get())) continue;
    const HRESULT hr = TryFilterForRender(ctx, f.Get(), out, depth);
    if (SUCCEEDED(hr)) return hr;
  }
  if (!ctx.registry_loaded) {
    ctx.registry_loaded = true;
    ctx.registry = FiltersInCategory(CLSID_LegacyAmFilterCategory);
  }
  const std::vector<MediaType> types = OfferedTypes(out);
  if (types.empty()) return VFW_E_CANNOT_RENDER;
  // At depth 0 the pin's own filter is not on the path yet; adding it stops the recursion from
  // routing back into it. Every exit from the loop pops it again.
  ctx.chain.push_back(own.Get());
  for (const auto& reg : ctx.registry) {
    if (!RegisteredFilterAccepts(reg, types)) continue;
    const size_t mark = ctx.added.size();
    ComPtr<IBaseFilter> created;
    if (FAILED(RegistryCandidate(ctx, reg, created))) continue;
    const HRESULT hr = TryFilterForRender(ctx, created.Get(), out, depth);
    if (SUCCEEDED(hr)) {
      ctx.chain.pop_back();
      return hr;
    }
    RemoveAdded(ctx, mark);
  }
  ctx.chain.pop_back();
  return VFW_E_CANNOT_RENDER;
}

// S_FALSE stands for no site or no callback interface, so callers compare with S_OK, the one
// answer that allows a retry.
HRESULT FilterGraph::AskUnableToRender(IPin* pin) {
  ComPtr<IAMFilterGraphCallback> callback;
  if (!site_ || FAILED(site_->QueryInterface(IID_IAMFilterGraphCallback, callback.OutVoid())) || !callback) {
    return S_FALSE;
  }
  return callback->UnableToRender(pin);
}

// Renders one pin; a pin that stays unrendered is offered to the site once,
// and S_OK from it earns exactly one more try.
HRESULT FilterGraph::RenderWithCallbacks(IPin* out) {
  ConnectContext ctx;
  HRESULT hr = RenderPin(ctx, out, 0);
  if (FAILED(hr)) {
    // Cleared first, so the site sees the graph without the failed attempt's filters.
    RemoveAdded(ctx, 0);
    if (AskUnableToRender(out) != S_OK) return hr;
    // A fresh context reads the registered filters again, so one the site has just registered can
    // be found.
    ConnectContext retry;
    hr = RenderPin(retry, out, 0);
    if (FAILED(hr)) RemoveAdded(retry, 0);
    return hr;
  }
  bool left_open = false;
  for (auto& pin : ctx.unrendered) {
    if (IsConnected(pin.Get())) continue;
    if (AskUnableToRender(pin.Get()) == S_OK) {
      ConnectContext retry;
      if (SUCCEEDED(RenderPin(retry, pin.Get(), 0))) continue;
      RemoveAdded(retry, 0);
    }
    left_open = true;
  }
  return left_open ? VFW_S_PARTIAL_RENDER : S_OK;
}

HRESULT FilterGraph::Render(IPin* out) {
  if (!out) return E_POINTER;
  std::lock_guard<std::recursive_mutex> hold(lock_);
  HRESULT hr = CheckStopped();
  if (FAILED(hr)) return hr;
  if (!PinInGraph(out)) return VFW_E_NOT_IN_GRAPH;
  PIN_DIRECTION dir;
  if (FAILED(out->QueryDirection(&dir)) || dir != PINDIR_OUTPUT) return VFW_E_INVALID_DIRECTION;
  if (IsConnected(out)) return VFW_E_ALREADY_CONNECTED;
  return RenderWithCallbacks(out);
}

// Loads the file before the filter enters the graph, so a failed load leaves the graph untouched.
// The lock is taken for adding alone; RenderFile already holds it, which the recursive mutex
// allows. On success the caller owns the returned reference.
HRESULT FilterGraph::AddSourceFilter(LPCWSTR file, LPCWSTR filter_name, IBaseFilter** filter) {
  if (!file || !filter) return E_POINTER;
  *filter = nullptr;
  const std::u16string path(file);
  if (path.empty()) return E_INVALIDARG;
  // The test for a URL comes first so that a URL is never opened as a local file by IsAsfFile.
  const bool url = path.find(u"://") != std::u16string::npos;
  // Windows Media files have a source of their own, known by the header
  // object's id at the start of the file.
  const CLSID source_class = url ? CLSID_URLReader : IsAsfFile(ToNativePath(path)) ? CLSID_WMAsfReader
                                                                                      : CLSID_AsyncReader;
  ComPtr<IBaseFilter> source;
  HRESULT hr = CoCreateInstance(source_class, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, source.OutVoid());
  if (FAILED(hr)) return hr;
  ComPtr<IFileSourceFilter> load;
  if (FAILED(source.As(load))) return VFW_E_CANNOT_LOAD_SOURCE_FILTER;
  hr = load->Load(file, nullptr);
  if (FAILED(hr)) return hr;
  std::lock_guard<std::recursive_mutex> hold(lock_);
  hr = AddFilter(source.Get(), filter_name ? filter_name : file);
  if (FAILED(hr)) return hr;
  *filter = source.Detach();
  return hr;
}

// Renders each output of the source separately, so one failing stream does not stop the others.
// Video rendered and audio not gives VFW_S_PARTIAL_RENDER; nothing rendered removes the source.
HRESULT FilterGraph::RenderFile(LPCWSTR file, LPCWSTR) {
  if (!file) return E_POINTER;
  std::lock_guard<std::recursive_mutex> hold(lock_);
  HRESULT hr = CheckStopped();
  if (FAILED(hr)) return hr;
  ComPtr<IBaseFilter> source;
  hr = AddSourceFilter(file, file, source.ReleaseAndGetAddressOf());
  if (FAILED(hr)) return hr;
  int rendered = 0;
  bool partial = false;
  bool any_type = false;
  for (auto& pin : FreePins(source.Get(), PINDIR_OUTPUT)) {
    // Asked before rendering, while the pin is still open. It separates a stream with known types
    // that could not be rendered from a file whose pins offered no type at all.
    any_type |= !OfferedTypes(pin.Get()).empty();
    const HRESULT r = RenderWithCallbacks(pin.Get());
    if (SUCCEEDED(r)) {
      ++rendered;
      partial |= r != S_OK;
    } else {
      partial = true;
    }
  }
  if (rendered == 0) {
    RemoveFilter(source.Get());
    return any_type ? VFW_E_CANNOT_RENDER : VFW_E_UNSUPPORTED_STREAM;
  }
  return partial ? VFW_S_PARTIAL_RENDER : S_OK;
}

}  // namespace lumi
