// Pins of one major type and a filter that refuses to stop, shared by the
// tests that re-wire a graph in use.
#pragma once

#include "graph_test_kit.h"

namespace graphtest {

// A pin offering (output) and taking one type; GUID_NULL parts match any.
inline lumi::PinDescription TypedPin(const char16_t* name, PIN_DIRECTION dir, const GUID& major,
                                     const GUID& subtype = GUID_NULL) {
  const lumi::MediaType type(major, subtype, GUID_NULL);
  lumi::PinDescription p{name, dir, {}, {type}};
  if (dir == PINDIR_OUTPUT) p.offered = {type};
  return p;
}
inline lumi::PinDescription PcmPin(const char16_t* name, PIN_DIRECTION dir) {
  return TypedPin(name, dir, MEDIATYPE_Audio, MEDIASUBTYPE_PCM);
}

// A filter whose Stop is refused, so that the graph's Stop fails.
class StopRefusingFilter final : public lumi::DescribedFilter {
 public:
  using DescribedFilter::DescribedFilter;
  DECLARE_IUNKNOWN
  HRESULT Stop() override { return E_FAIL; }
};

}  // namespace graphtest
