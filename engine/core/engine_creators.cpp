/*
 * Builds the table from which the engine makes its sub-objects. DefaultEngineCreators fills it
 * with create and destroy pairs, some defined here and the rest supplied by other modules, and
 * adds the steps the engine runs on its graph builder. Those steps pass each call on to the
 * builder, its utility object or its routines, and answer E_NOTIMPL or do nothing when the utility
 * or routines object they need is absent. EngineCreatorTable holds the one shared copy, built on
 * first use and open to replacement entry by entry.
 */
#include "core/engine_creators.h"

#include <new>

#include "control/adapter_creators.h"
#include "control/audio_facet_creators.h"
#include "control/bookmark_list.h"
#include "control/content_filter.h"
#include "control/facet_creators.h"
#include "control/wmp_adapters.h"
#include "core/cmmapi.h"
#include "graph/audio_capture_graph.h"
#include "graph/builder_helpers.h"
#include "graph/graph_builder.h"
#include "graph/graph_external_steps.h"
#include "graph/graph_routines.h"
#include "graph/graph_utility.h"
#include "timeline/plm_player_creator.h"

namespace {

// Exceptions stop here and become null, which PartCreator::Make turns into an empty OwnedPart
// whose destroy routine is not called.
TQVGraphBuilder* MakeGraphBuilder(CMMAPI* engine) {
  try {
    return MakeBuilderWithRoutines(static_cast<GraphEngine*>(engine));
  } catch (...) {
    return nullptr;  // the engine goes on without a builder
  }
}
// Deletes here, where the class is fully defined; the header only declares it, and deleting
// through an incomplete type would not run its destructor.
void DeleteGraphBuilder(TQVGraphBuilder* builder) { delete builder; }

TAudCaptureGraph* MakeAudioCaptureGraph(CMMAPI* engine) {
  try {
    return new TAudCaptureGraph(static_cast<GraphEngine*>(engine));
  } catch (...) {
    return nullptr;
  }
}
void DeleteAudioCaptureGraph(TAudCaptureGraph* graph) { delete graph; }

// The graph layer's own steps. Steps of the builder's utility object are
// skipped when the builder has none.
GraphBuilderOps GraphLayerOps() {
  // The lambdas capture nothing, as they must to convert to the plain function pointers of the
  // table. Those that read b->utility or b->routines need a non-null builder.
  GraphBuilderOps ops;
  ops.runGraph = [](TQVGraphBuilder* b) -> int32_t { return b->utility ? b->utility->RunGraph() : E_NOTIMPL; };
  ops.releaseExtras = [](TQVGraphBuilder* b) { b->ReleaseExtras(); };
  ops.resetState = [](TQVGraphBuilder* b) { b->ResetState(); };
  ops.dumpGraphToFile = [](TQVGraphBuilder* b) { b->DumpGraphToFile(); };
  ops.playerRequest22 = [](TQVGraphBuilder* b, uint32_t low, uint32_t high) {
    // The cast comes before the shift because shifting a 32-bit value by 32 is undefined. With
    // high 1 and low 2 the request is 0x100000002.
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
    // dynamic_cast gives null both for a missing routines object and for one of another class, so
    // one test covers the two cases.
    auto* routines = dynamic_cast<GraphRoutines*>(b->routines);
    return routines ? routines->ApplyPlaybackRateMode(reselect, argument) : E_NOTIMPL;
  };
  ops.removeAudioOutputChain = [](TQVGraphBuilder* b) {
    if (b->utility) b->utility->RemoveAudioOutputChain();
  };
  ops.removeRejectedAudioDecoder = [](TQVGraphBuilder* b) {
    if (b->utility) b->utility->RemoveRejectedAudioDecoder();
  };
  ops.resizeVideo = [](TQVGraphBuilder* b) -> HRESULT { return b->utility ? b->utility->ResizeVideo() : E_NOTIMPL; };
  ops.restartRendererHelper = [](TQVGraphBuilder* b) -> HRESULT {
    return b->utility ? b->utility->RestartRendererHelper() : E_NOTIMPL;
  };
  ops.getRendererStreamIndex = [](TQVGraphBuilder* b, int32_t type, int32_t* index) {
    return b->GetRendererStreamIndex(type, index);
  };
  ops.getDeinterlaceOption = [](TQVGraphBuilder* b, BSTR path) {
    // The open step hands its path; the stream filter takes it as its value.
    b->GetDeinterlaceOption(reinterpret_cast<uintptr_t>(path));
    // The step owns the path and frees it once the call is over, so the caller must not use or
    // free it afterwards.
    SysFreeString(path);
  };
  ops.isEffectComponentActive = [](TQVGraphBuilder* b, int32_t* active, int32_t kind) {
    return b->IsEffectComponentActive(active, kind);
  };
  ops.adjustDecoderModeWord = [](TQVGraphBuilder* b, uint32_t* flags) { return b->AdjustDecoderModeWord(flags); };
  ops.handleVideoStreamChange = [](TQVGraphBuilder* b, intptr_t parameter) -> HRESULT {
    return b->utility ? b->utility->HandleVideoStreamChange(parameter) : E_NOTIMPL;
  };
  ops.getDeinterlaceModes = [](TQVGraphBuilder* b, std::vector<GUID>* modes) -> HRESULT {
    return b->utility ? b->utility->GetDeinterlaceModes(modes) : E_NOTIMPL;
  };
  ops.applyAspectRatioMode = [](TQVGraphBuilder* b) {
    if (b->utility) b->utility->ApplyAspectRatioMode();
  };
  ops.reconfigureOnEventA = [](TQVGraphBuilder* b, GUID decoderClass) -> HRESULT {
    return b->utility ? b->utility->ReconfigureOnEventA(decoderClass) : E_NOTIMPL;
  };
  ops.reconfigureOnEventB = [](TQVGraphBuilder* b) -> HRESULT {
    return b->utility ? b->utility->ReconfigureOnEventB() : E_NOTIMPL;
  };
  ops.reconfigureOnEventC = [](TQVGraphBuilder* b, GUID primary, GUID secondary) -> HRESULT {
    return b->utility ? b->utility->ReconfigureOnEventC(primary, secondary) : E_NOTIMPL;
  };
  ops.handleDiscStreamChange = [](TQVGraphBuilder* b, intptr_t parameter) -> HRESULT {
    return b->utility ? b->utility->HandleDiscStreamChange(parameter) : E_NOTIMPL;
  };
  ops.stopAndDetachAudio = [](TQVGraphBuilder* b, uint32_t mode) -> HRESULT {
    auto* routines = dynamic_cast<GraphRoutines*>(b->routines);
    return routines ? routines->StopAndDetachAudio(mode) : E_NOTIMPL;
  };
  ops.showAudioDecoderPropertyPage = [](TQVGraphBuilder* b, intptr_t ownerWindow) -> HRESULT {
    auto* routines = dynamic_cast<GraphRoutines*>(b->routines);
    return routines ? routines->ShowAudioDecoderPropertyPage(ownerWindow) : E_NOTIMPL;
  };
  ops.setCaptionState = [](TQVGraphBuilder* b, uint32_t state) {
    // The entry returns nothing, so a builder without GraphRoutines drops the state silently.
    if (auto* routines = dynamic_cast<GraphRoutines*>(b->routines)) routines->AddClosedCaptionPin(state);
  };
  ops.notifyGraphEvent = [](TQVGraphBuilder* b, int32_t code, intptr_t param) {
    if (b->utility) b->utility->NotifyGraphEvent(code, param, 0);
  };
  return ops;
}

}  // namespace

EngineCreators DefaultEngineCreators() {
  EngineCreators table;
  table.graphBuilder = {&MakeGraphBuilder, &DeleteGraphBuilder};
  table.audioCaptureGraph = {&MakeAudioCaptureGraph, &DeleteAudioCaptureGraph};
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
  table.timelinePlayer = TimelinePlayerCreatorEntry();
  // These three calls act on what ExternalGraphSteps() returns, not on `table`, so calling this
  // function to restore the defaults also installs those steps again.
  InstallNavigationSteps(ExternalGraphSteps());
  InstallForwardFacetSteps(ExternalGraphSteps());
  InstallGraphUtilitySteps(ExternalGraphSteps());
  return table;
}

EngineCreators& EngineCreatorTable() {
  // Built once, on the first call, and returned by reference, so an entry replaced through it is
  // seen by later readers. The language guards only that first construction; later writes to
  // entries take no lock here.
  static EngineCreators table = DefaultEngineCreators();
  return table;
}
