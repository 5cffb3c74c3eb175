// This family's entries of the engine's creator table.
#include "control/audio_facet_creators.h"

// Each slot of the engine's table is assigned one creator object and nothing more, so a facet
// added to this family needs both its creator function and a line here.
void FillAudioAndOtherFacetCreators(EngineCreators& table) {
  table.audioControl = AudioControlCreator();
  table.audioFacet = AudioFacetCreator();
  table.propertyFacet = PropertyFacetCreator();
  table.propertyFacet2 = PropertyFacet2Creator();
  table.propertyFacet3 = PropertyFacet3Creator();
  table.sourceFacet = SourceFacetCreator();
  table.extensionFacet = ExtensionFacetCreator();
  table.componentFacet = ComponentFacetCreator();
  table.discInfoFacet = DiscInfoFacetCreator();
  table.brightnessFacet = BrightnessFacetCreator();
}
