// TQVGraphBuilder: the engine's playback graph builder. One per engine; it
// outlives every graph it builds. Intelligent connect asks its embedded
// GraphBuilderCallback about each filter; build routines and probes are
// reached through GraphBuildRoutines.
#pragma once

#include <string>

#include "graph/graph_build_routines.h"
#include "graph/graph_builder_callback.h"
#include "graph/graph_object.h"
#include "graph/graph_records.h"
#include "graph/graph_utility.h"

class TQVGraphBuilder : public TGraph {
 public:
  explicit TQVGraphBuilder(GraphEngine* engine);
  ~TQVGraphBuilder() override;

  GraphBuilderCallback callback;
  std::u16string decoderIniPath;  // at most 259 characters
  SurfaceAllocatorSet vmr7Allocator;
  SurfaceAllocatorSet vmr9Allocator;
  PresenterPair presenterPair;
  int32_t audioEffectMode = 0;
  void* userObject = nullptr;             // not owned
  IUnknown* digestSource = nullptr;       // one reference, or null
  TGraphUtility* utility = nullptr;       // owned
  void* forwardFacet = nullptr;           // freed as memory only
  void (*freeForwardFacet)(void*) = nullptr;
  GraphBuildRoutines* routines = nullptr; // not owned; set by the build code

  // The folder part of the decoder state path ("...\Mirelon\Vistamo").
  static std::string DecoderStateFolder();

  // Adds the configured audio renderer (QVADR or the DirectSound renderer);
  // E_NOINTERFACE for any other type.
  HRESULT GetAudioRendererType(IBaseFilter** filter);
  // Engine close: clears the build words, the effect mode, the user
  // object and the audio reconfiguration flags.
  HRESULT ResetState();
};
