// Steps of other engine parts that decoder insertion and tear-down call:
// the forwarding facets of the channel mixer, the client-allocator release,
// the navigation facet's status word and navigator property, the EVR choice
// and the utility's downstream removal and disconnection. The parts that build them install
// their entries; an entry left empty answers E_NOTIMPL, and tests install
// fakes. Reset() puts the defaults back.
#pragma once

#include <cstdint>
#include <memory>

#include "graph/forward_facet.h"
#include "media/media.h"

class TGraph;
class TQVGraphBuilder;

struct GraphExternalSteps {
  // ForwardFacetA (variantB false) or ForwardFacetB for the builder.
  std::unique_ptr<ForwardFacet> (*makeForwardFacet)(TQVGraphBuilder* builder, bool variantB) = nullptr;
  HRESULT (*releaseCustomAllocators)(TGraph* graph, int32_t flag) = nullptr;
  // NavigationFacet::DecoderCall6: the status word.
  HRESULT (*decoderCall6)(TQVGraphBuilder* builder, uint32_t* status) = nullptr;
  // NavigationFacet::NavigatorProperty with a 4-byte value.
  HRESULT (*navigatorProperty)(TQVGraphBuilder* builder, uint32_t id, uint32_t value) = nullptr;
  HRESULT (*shouldForceEvr)(TQVGraphBuilder* builder, int32_t first, int32_t second, IUnknown* helper) = nullptr;
  // The utility's removal of everything downstream of a filter.
  HRESULT (*removeDownstream)(TQVGraphBuilder* builder, IBaseFilter* filter) = nullptr;
  // The utility's disconnection (without removal) of everything downstream
  // of a filter.
  HRESULT (*disconnectDownstream)(TQVGraphBuilder* builder, IBaseFilter* filter) = nullptr;

  void Reset() { *this = GraphExternalSteps(); }
};

GraphExternalSteps& ExternalGraphSteps();

// The graph layer's own entries: the utility's downstream removal and the
// client-allocator release.
void InstallGraphUtilitySteps(GraphExternalSteps& steps);
