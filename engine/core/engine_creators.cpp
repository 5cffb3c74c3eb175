#include "core/engine_creators.h"

#include <new>

#include "control/adapter_creators.h"
#include "control/audio_facet_creators.h"
#include "control/bookmark_list.h"
#include "control/content_filter.h"
#include "control/facet_creators.h"
#include "control/wmp_adapters.h"
#include "core/cmmapi.h"
#include "graph/builder_helpers.h"
#include "graph/graph_builder.h"
#include "graph/graph_external_steps.h"
#include "graph/graph_routines.h"
#include "graph/graph_utility.h"

namespace {

TQVGraphBuilder* MakeGraphBuilder(CMMAPI* engine) {
  try {
    return MakeBuilderWithRoutines(static_cast<GraphEngine*>(engine));
  } catch (...) {
    return nullptr;  // the engine goes on without a builder
  }
}
void DeleteGraphBuilder(TQVGraphBuilder* builder) { delete builder; }

// The graph layer's own steps. Steps of the builder's utility object are
// skipped when the builder has none.
GraphBuilderOps GraphLayerOps() {
  GraphBuilderOps ops;
  ops.runGraph = [](TQVGraphBuilder* b) -> int32_t { return b->utility ? b->utility->RunGraph() : E_NOTIMPL; };
  ops.releaseExtras = [](TQVGraphBuilder* b) { b->ReleaseExtras(); };
  ops.resetState = [](TQVGraphBuilder* b) { b->ResetState(); };
  ops.dumpGraphToFile = [](TQVGraphBuilder* b) { b->DumpGraphToFile(); };
  ops.playerRequest22 = [](TQVGraphBuilder* b, uint32_t low, uint32_t high) {
    if (b->utility) b->utility->PlayerRequest22(static_cast<uint64_t>(high) << 32 | low);
  };
  ops.getSourceControlA = [](TQVGraphBuilder* b) {
    if (b->utility) b->utility->GetSourceControlA();
  };
  ops.getSourceControlB = [](TQVGraphBuilder* b) {
    if (b->utility) b->utility->GetSourceControlB();
  };
  ops.countActiveDisplays = [](TQVGraphBuilder* b, int32_t* count) { CountActiveDisplays(b, count); };
  ops.releaseCustomAllocators = [](TQVGraphBuilder* b, int32_t flag) { b->ReleaseCustomAllocators(flag); };
  ops.applyPlaybackRateMode = [](TQVGraphBuilder* b, int32_t reselect, int32_t argument) -> HRESULT {
    auto* routines = dynamic_cast<GraphRoutines*>(b->routines);
    return routines ? routines->ApplyPlaybackRateMode(reselect, argument) : E_NOTIMPL;
  };
  return ops;
}

}  // namespace

EngineCreators DefaultEngineCreators() {
  EngineCreators table;
  table.graphBuilder = {&MakeGraphBuilder, &DeleteGraphBuilder};
  table.builderOps = GraphLayerOps();
  FillAdapterPairCreators(table);
  FillMediaPlayerCreators(table);
  table.navigationFacet = NavigationFacetCreator();
  table.videoFacet = VideoFacetCreator();
  table.decoderFacet = DecoderFacetCreator();
  table.decoderFacet2 = DecoderFacet2Creator();
  table.decoderFacet3 = DecoderFacet3Creator();
  table.eventFacet = EventFacetCreator();
  FillAudioAndOtherFacetCreators(table);
  table.bookmarkList = BookmarkListCreator();
  table.contentFilter = ContentFilterPartCreator();
  InstallNavigationSteps(ExternalGraphSteps());
  InstallForwardFacetSteps(ExternalGraphSteps());
  return table;
}

EngineCreators& EngineCreatorTable() {
  static EngineCreators table = DefaultEngineCreators();
  return table;
}
