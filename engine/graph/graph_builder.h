// TQVGraphBuilder: the engine's playback graph builder. One per engine; it
// outlives every graph it builds. Intelligent connect asks its embedded
// GraphBuilderCallback about each filter; build routines and probes are
// reached through GraphBuildRoutines.
#pragma once

#include <memory>
#include <string>

#include "graph/graph_build_routines.h"
#include "graph/forward_facet.h"
#include "graph/graph_builder_callback.h"
#include "graph/graph_object.h"
#include "graph/graph_records.h"
#include "graph/graph_utility.h"

// The output pin the insertion steps move forward (one reference, or null).
struct CurrentPinRecord {
  IPin* pin = nullptr;
  CurrentPinRecord() = default;
  CurrentPinRecord(const CurrentPinRecord&) = delete;
  CurrentPinRecord& operator=(const CurrentPinRecord&) = delete;
  ~CurrentPinRecord() { Set(nullptr); }
  // Holds `next` (a new reference) in place of the current pin.
  void Set(IPin* next) {
    if (next) next->AddRef();
    if (pin) pin->Release();
    pin = next;
  }
};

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
  int32_t decoderRouting = 0;             // command 64
  void* userObject = nullptr;             // not owned
  IUnknown* digestSource = nullptr;       // one reference, or null
  TGraphUtility* utility = nullptr;       // owned
  // Made by the channel-mixer step; freed by the next one and by
  // ReleaseExtras. Null while no audio chain has one.
  std::unique_ptr<ForwardFacet> forwardFacet;
  GraphBuildRoutines* routines = nullptr; // not owned; set by the build code

  // The folder part of the decoder state path ("...\Mirelon\Vistamo").
  static std::string DecoderStateFolder();

  // Decoder choice and insertion. Insertion steps put a filter after the
  // current pin and move the pin on to the filter's first output: S_OK, or
  // S_FALSE with nothing changed.
  HRESULT AddUnifiedDecoder(REFCLSID secondClsid, IBaseFilter** unified, IBaseFilter** second);
  // Source, MIDI parser and MIDI renderer, connected directly. Frees `path`.
  HRESULT BuildMidiChain(BSTR path);
  HRESULT InsertRegulator(CurrentPinRecord& current);
  HRESULT InsertVideoFix(CurrentPinRecord& current);
  HRESULT InsertVideoFxFilter(CurrentPinRecord& current);
  HRESULT InsertAudioEffectFilter(CurrentPinRecord& current, const AM_MEDIA_TYPE* type);
  HRESULT InsertTimeStretchFilter(CurrentPinRecord& current, const AM_MEDIA_TYPE* type);
  HRESULT InsertSpaFilter(CurrentPinRecord& current, const AM_MEDIA_TYPE* type);
  HRESULT InsertAudioProcessing(uint32_t mask);
  HRESULT InsertAudioChannelMixer(IBaseFilter* audioDecoder);
  // The client's allocator (VMR7, VMR9) or presenter (EVR) for the renderer;
  // a renderer that cannot be set up is replaced by a fresh one (E_FAIL).
  HRESULT AttachCustomAllocator(IBaseFilter** renderer, REFCLSID rendererClsid);
  HRESULT AddEnhancedRenderer(IBaseFilter** renderer, IBaseFilter** helper);
  HRESULT ConnectDecoderToRenderer(IBaseFilter* decoder, IBaseFilter* renderer);
  HRESULT AttachRendererHelper(IBaseFilter* sourceFilter, int32_t forceFlag);
  // Hands out the helper's first input pin (one reference) in *input.
  HRESULT AttachRendererHelperWithCaptions(IPin* pin, IUnknown** helper, IPin** input, uint64_t sourceKinds);
  HRESULT RemoveHbMixerChain();
  HRESULT LoadDecoderAudioState();
  // Run at the start and on failure of every build and at close.
  HRESULT ReleaseExtras();
  void FreeForwardFacet();
  // Adds the configured audio renderer (QVADR or the DirectSound renderer);
  // E_NOINTERFACE for any other type.
  HRESULT GetAudioRendererType(IBaseFilter** filter);
  // Engine close: clears the build words, the effect mode, the user
  // object and the audio reconfiguration flags.
  HRESULT ResetState();
};
