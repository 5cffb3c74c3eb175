// Small helpers the graph utility's command files share: the words of a
// command's record and of a filter's record, and private-interface
// look-ups that return the look-up's failure.
#pragma once

#include <cstdint>
#include <cstring>

#include "core/engine_helpers.h"
#include "core/mmapi.h"
#include "graph/graph_object.h"
#include "graph/private_interfaces.h"

namespace graph_commands {

// A 32-bit field of a filter's record at its byte offset.
inline uint32_t Read32(const void* record, size_t offset) {
  uint32_t word = 0;
  std::memcpy(&word, static_cast<const uint8_t*>(record) + offset, sizeof word);
  return word;
}

// Command records: 8-byte slots, a 32-bit word in the low half.
inline uint32_t SlotWord(const void* data, int index) { return static_cast<uint32_t>(mmapi_block::Word(data, index)); }
inline uintptr_t SlotValue(const void* data, int index) {
  return reinterpret_cast<uintptr_t>(mmapi_block::Pointer(data, index));
}

inline int32_t MediaTypeOf(TGraph* graph) { return graph->engine ? graph->engine->GetMediaType() : 0; }

// A private interface through the graph's look-up.
inline HRESULT GraphPrivate(TGraph* graph, const GUID& iid, lumi::ComPtr<IUnknown>& out) {
  out.Reset();
  const HRESULT hr = graph->QueryGraphInterface(iid, out.OutVoid());
  if (FAILED(hr)) return PassHResult(hr);
  return out ? S_OK : E_NOINTERFACE;
}

// The same from the first filter answering it.
inline HRESULT FilterPrivate(TGraph* graph, const GUID& iid, lumi::ComPtr<IUnknown>& out) {
  out.Reset();
  const HRESULT hr = graph->FindFilterInterface(iid, out.OutVoid());
  if (FAILED(hr)) return PassHResult(hr);
  return out ? S_OK : E_NOINTERFACE;
}

// Lets the HD DVD navigator go (operation 7 with 0) on every way out once
// its hold succeeded; `navigator` stays null until then.
struct HdNavigatorRelease {
  IUnknown* navigator = nullptr;
  HdNavigatorRelease() = default;
  HdNavigatorRelease(const HdNavigatorRelease&) = delete;
  HdNavigatorRelease& operator=(const HdNavigatorRelease&) = delete;
  ~HdNavigatorRelease() {
    if (navigator) lumi::CallPrivate<lumi::priv::HdDvdNavigator::Hold>(navigator, int32_t{0});
  }
};

}  // namespace graph_commands
