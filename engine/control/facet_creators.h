// The engine's entries for the facets built here. Each creator makes the
// facet for its engine (null when the constructor throws) and destroys it
// through its own class.
#pragma once

#include <new>

#include "core/engine_creators.h"

PartCreator<NavigationFacet> NavigationFacetCreator();
PartCreator<VideoFacet> VideoFacetCreator();
PartCreator<DecoderFacet> DecoderFacetCreator();
PartCreator<DecoderFacet2> DecoderFacet2Creator();
PartCreator<DecoderFacet3> DecoderFacet3Creator();
PartCreator<EventFacet> EventFacetCreator();

namespace control {

template <class Interface, class Concrete>
PartCreator<Interface> CreatorOf() {
  PartCreator<Interface> creator;
  creator.create = [](CMMAPI* engine) -> Interface* {
    try {
      return new Concrete(engine);
    } catch (...) {
      return nullptr;  // the engine goes on without this facet
    }
  };
  creator.destroy = [](Interface* facet) { delete static_cast<Concrete*>(facet); };
  return creator;
}

}  // namespace control

struct GraphExternalSteps;
// Points the graph layer's navigation steps (the status word and the
// navigator property) at the engine's navigation facet.
void InstallNavigationSteps(GraphExternalSteps& steps);
