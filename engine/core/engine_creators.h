// One table of creators for the engine's sub-objects, adapter pairs and the
// timeline player. Each entry makes an object for an engine and destroys
// it; an empty entry leaves the engine's field null (every step on a null
// field is skipped, every operation needing it answers E_NOTIMPL). The
// issues that build each object fill their entry; tests fill entries with
// recording fakes.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "types/bstr.h"
#include "types/guid.h"
#include "types/hresult.h"

class CMMAPI;
class IMediaControlEx;
class IMediaInfoEx;
class NavigationFacet;
class VideoFacet;
class IAudioControl;
class DecoderFacet;
class DecoderFacet2;
class DecoderFacet3;
class EventFacet;
class BookmarkList;
class CMMAPIWideApi;
class ExtensionFacet;
class ComponentFacet;
class TAudCaptureGraph;
class SourceFacet;
class BrightnessFacet;
class DiscInfoFacet;
class AudioFacet;
class PropertyFacet;
class PropertyFacet2;
class PropertyFacet3;
class TQVGraphBuilder;
class ClearPlayFilter;
class CWmpHost;
class CPLMPlayer;
struct IPLMPlayer;

// An owned sub-object whose class may live elsewhere: the pointer and the
// routine that destroys it.
template <class T>
class OwnedPart {
 public:
  using Destroy = void (*)(T*);
  OwnedPart() = default;
  OwnedPart(T* object, Destroy destroy) : object_(object), destroy_(destroy) {}
  OwnedPart(const OwnedPart&) = delete;
  OwnedPart& operator=(const OwnedPart&) = delete;
  OwnedPart(OwnedPart&& other) noexcept { *this = std::move(other); }
  OwnedPart& operator=(OwnedPart&& other) noexcept {
    if (this != &other) {
      reset();
      object_ = std::exchange(other.object_, nullptr);
      destroy_ = std::exchange(other.destroy_, nullptr);
    }
    return *this;
  }
  ~OwnedPart() { reset(); }
  void reset() {
    T* object = std::exchange(object_, nullptr);
    if (object && destroy_) destroy_(object);
    destroy_ = nullptr;
  }
  T* get() const { return object_; }
  // The field's own address, for readers that watch it.
  T* const* address() const { return &object_; }
  T* operator->() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  T* object_ = nullptr;
  Destroy destroy_ = nullptr;
};

template <class T>
struct PartCreator {
  T* (*create)(CMMAPI* engine) = nullptr;  // null result: allocation failed
  void (*destroy)(T* object) = nullptr;
  OwnedPart<T> Make(CMMAPI* engine) const {
    if (!create) return {};
    T* object = create(engine);
    return OwnedPart<T>(object, destroy);
  }
};

// The adapter pairs by the classes the open step installs. An entry makes
// both halves; a half it cannot make is null.
enum class AdapterPairKind : int32_t {
  kType1,        // media types 1 and 53
  kType2,
  kType3,
  kType3Alt,     // command 58
  kType17,
  kType18,
  kType33,
  kType34,
  kType34Alt,    // source filter kind 11
  kType49,
  kType50,       // media types 50 and 52
  kType51,
  kMediaPlayer,  // the system media player's pair
  kCount
};

struct AdapterPairCreator {
  std::pair<IMediaControlEx*, IMediaInfoEx*> (*create)(CMMAPI* engine) = nullptr;
};

// The timeline player: the engine owns the object and keeps its interface
// beside it. destroy runs the object's own deleting destructor.
struct TimelinePlayerCreator {
  CPLMPlayer* (*create)(CMMAPI* engine) = nullptr;
  IPLMPlayer* (*playerInterface)(CPLMPlayer* player) = nullptr;
  void (*destroy)(CPLMPlayer* player) = nullptr;
};

// Graph-layer steps the engine calls on its builder (the builder itself, its
// graph and lookups are called directly). DefaultEngineCreators() fills
// every entry the graph layer provides; an empty entry is skipped, and a
// call needing its result answers E_NOTIMPL. Tests replace entries.
struct GraphBuilderOps {
  int32_t (*runGraph)(TQVGraphBuilder* builder) = nullptr;             // TGraphUtility::RunGraph
  void (*releaseExtras)(TQVGraphBuilder* builder) = nullptr;           // TGraph::ReleaseExtras
  void (*resetState)(TQVGraphBuilder* builder) = nullptr;              // TQVGraphBuilder::ResetState
  void (*removeAudioOutputChain)(TQVGraphBuilder* builder) = nullptr;  // TGraph::RemoveAudioOutputChain
  void (*dumpGraphToFile)(TQVGraphBuilder* builder) = nullptr;         // DumpGraphToFile
  void (*playerRequest22)(TQVGraphBuilder* builder, uint32_t low, uint32_t high) = nullptr;
  void (*getSourceControlA)(TQVGraphBuilder* builder) = nullptr;       // media type 49
  void (*getSourceControlB)(TQVGraphBuilder* builder) = nullptr;       // media types 50 and 52
  void (*removeRejectedAudioDecoder)(TQVGraphBuilder* builder) = nullptr;
  void (*countActiveDisplays)(TQVGraphBuilder* builder, int32_t* count) = nullptr;
  void (*releaseCustomAllocators)(TQVGraphBuilder* builder, int32_t flag) = nullptr;
  void (*getDeinterlaceOption)(TQVGraphBuilder* builder, BSTR path) = nullptr;  // frees path
  void (*applyAspectRatioMode)(TQVGraphBuilder* builder) = nullptr;
  void (*setCaptionState)(TQVGraphBuilder* builder, uint32_t state) = nullptr;          // mobility captions
  void (*notifyGraphEvent)(TQVGraphBuilder* builder, int32_t code, intptr_t param) = nullptr;  // TGraphUtility::NotifyGraphEvent
  // Reconfiguration and stream-change operations the facets call. Empty,
  // each answers E_NOTIMPL; an effect query then counts as "not active" and
  // an adjustment leaves the word as it was.
  HRESULT (*reconfigureOnEventA)(TQVGraphBuilder* builder, GUID decoderClass) = nullptr;
  HRESULT (*reconfigureOnEventB)(TQVGraphBuilder* builder) = nullptr;
  HRESULT (*reconfigureOnEventC)(TQVGraphBuilder* builder, GUID fromClass, GUID toClass) = nullptr;
  HRESULT (*applyPlaybackRateMode)(TQVGraphBuilder* builder, int32_t reselect, int32_t argument) = nullptr;
  HRESULT (*handleDiscStreamChange)(TQVGraphBuilder* builder, intptr_t parameter) = nullptr;
  HRESULT (*handleVideoStreamChange)(TQVGraphBuilder* builder, intptr_t parameter) = nullptr;
  HRESULT (*getDeinterlaceModes)(TQVGraphBuilder* builder, std::vector<GUID>* modes) = nullptr;
  HRESULT (*isEffectComponentActive)(TQVGraphBuilder* builder, int32_t* active, int32_t kind) = nullptr;
  HRESULT (*adjustDecoderModeWord)(TQVGraphBuilder* builder, uint32_t* flags) = nullptr;
  HRESULT (*resizeVideo)(TQVGraphBuilder* builder) = nullptr;
  HRESULT (*restartRendererHelper)(TQVGraphBuilder* builder) = nullptr;
  HRESULT (*getRendererStreamIndex)(TQVGraphBuilder* builder, int32_t type, int32_t* index) = nullptr;
  // What the audio control hands to graph construction: re-plumbing the
  // audio output for a speaker mode (TQVGraphBuilder::StopAndDetachAudio)
  // and the audio decoder's property pages owned by a window
  // (TQVGraphBuilder::ShowAudioDecoderPropertyPage). Empty: E_NOTIMPL.
  HRESULT (*stopAndDetachAudio)(TQVGraphBuilder* builder, uint32_t mode) = nullptr;
  HRESULT (*showAudioDecoderPropertyPage)(TQVGraphBuilder* builder, intptr_t ownerWindow) = nullptr;
};

// The content filter of a DVD open: made with the engine, the builder and
// the source's drive letter (0 when it has none).
struct ContentFilterCreator {
  ClearPlayFilter* (*create)(CMMAPI* engine, TQVGraphBuilder* builder, char driveLetter) = nullptr;
  void (*destroy)(ClearPlayFilter* filter) = nullptr;
};

struct EngineCreators {
  PartCreator<TQVGraphBuilder> graphBuilder;
  PartCreator<NavigationFacet> navigationFacet;
  PartCreator<VideoFacet> videoFacet;
  PartCreator<IAudioControl> audioControl;
  PartCreator<DecoderFacet> decoderFacet;
  PartCreator<DecoderFacet2> decoderFacet2;
  PartCreator<DecoderFacet3> decoderFacet3;
  PartCreator<EventFacet> eventFacet;
  PartCreator<BookmarkList> bookmarkList;
  PartCreator<ExtensionFacet> extensionFacet;
  PartCreator<ComponentFacet> componentFacet;
  PartCreator<TAudCaptureGraph> audioCaptureGraph;
  PartCreator<SourceFacet> sourceFacet;
  PartCreator<BrightnessFacet> brightnessFacet;
  PartCreator<DiscInfoFacet> discInfoFacet;
  PartCreator<AudioFacet> audioFacet;
  PartCreator<PropertyFacet2> propertyFacet2;
  PartCreator<PropertyFacet> propertyFacet;
  PartCreator<PropertyFacet3> propertyFacet3;
  PartCreator<CWmpHost> mediaPlayerHost;
  ContentFilterCreator contentFilter;
  AdapterPairCreator adapterPairs[static_cast<int>(AdapterPairKind::kCount)];
  TimelinePlayerCreator timelinePlayer;
  GraphBuilderOps builderOps;
};

// The process-wide table every engine reads when it makes a part. Filled
// by the code that provides each part; tests replace entries.
EngineCreators& EngineCreatorTable();
// The product's entries: the graph builder, made with the engine as its
// GraphEngine. Tests restore these after replacing entries.
EngineCreators DefaultEngineCreators();
