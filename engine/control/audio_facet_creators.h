// The engine's entries for the audio control and the audio, property,
// component, extension, source, disc-information and brightness facets,
// and the graph layer's forwarding helper.
#pragma once

#include "control/facet_creators.h"

PartCreator<IAudioControl> AudioControlCreator();
PartCreator<AudioFacet> AudioFacetCreator();
PartCreator<PropertyFacet> PropertyFacetCreator();
PartCreator<PropertyFacet2> PropertyFacet2Creator();
PartCreator<PropertyFacet3> PropertyFacet3Creator();
PartCreator<SourceFacet> SourceFacetCreator();
PartCreator<ExtensionFacet> ExtensionFacetCreator();
PartCreator<ComponentFacet> ComponentFacetCreator();
PartCreator<DiscInfoFacet> DiscInfoFacetCreator();
PartCreator<BrightnessFacet> BrightnessFacetCreator();

// Fills this family's entries of `table`.
void FillAudioAndOtherFacetCreators(EngineCreators& table);

struct GraphExternalSteps;
// Points the channel mixer's step at ForwardFacetA / ForwardFacetB.
void InstallForwardFacetSteps(GraphExternalSteps& steps);
