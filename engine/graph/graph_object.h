// TGraph: the base of the engine's graph objects. It holds the filter graph,
// the engine it belongs to, stand-alone filter instances made before (or
// without) a graph, the filter modules loaded for the graph and a stack of
// class ids overridden for one build. QueryGraphInterface is the one way
// into the running graph for the engine, the adapters and the facets.
#pragma once

#include <cstdint>
#include <vector>

#include "graph/filter_factory.h"
#include "graph/graph_engine.h"
#include "graph/vmr_video_desc.h"
#include "media/media.h"

// Class ids overwritten for one build, restored in reverse order.
class ClsidOverrideStack {
 public:
  static constexpr uint32_t kMaxEntries = 20;
  // E_OUTOFMEMORY (nothing changed) when 20 entries are held.
  HRESULT Push(GUID* target, REFCLSID value);
  HRESULT RestoreAll();
  uint32_t count() const { return count_; }

 private:
  uint32_t count_ = 0;
  GUID* targets_[kMaxEntries] = {};
  GUID saved_[kMaxEntries] = {};
};

class TGraph : public FilterFactoryGraph {
 public:
  explicit TGraph(GraphEngine* engine);
  virtual ~TGraph();
  TGraph(const TGraph&) = delete;
  TGraph& operator=(const TGraph&) = delete;

  char classTag[32] = {};
  GraphEngine* engine = nullptr;          // not owned
  IGraphBuilder* graphBuilder = nullptr;  // one reference, or null
  ClsidOverrideStack clsidOverrides;
  std::vector<int32_t> mediaTypeCodesOfFailedPin;
  int32_t stateWord = 0;
  uint32_t buildFlags = 0;
  uint32_t rotCookie = 0;
  int32_t vetDecoders = 0;
  int32_t renderChainFlag = 0;

  // Stores an interface (one reference for the caller) into *out.
  HRESULT QueryGraphInterface(REFIID iid, void** out);
  // The interface of the filter handling the named stream ("Main Video",
  // "Main Audio", "Sub Video", "Sub Audio").
  HRESULT FindStreamFilterInterface(REFIID iid, void** out, const char* streamName);
  HRESULT RestoreClsidOverrides() { return clsidOverrides.RestoreAll(); }
  HRESULT ClearFilterInstanceCache() { return instanceCache.Clear(); }
  // Drops the audio effect helper (cached instance, filter) and unloads
  // the graph's modules when the helper's module is among them.
  HRESULT ReleaseEffectModule();

  // The class's own creator (start-up settings of the maker's filters):
  // its result, with *filter set when it made one; S_FALSE and no filter
  // when the class has none.
  virtual HRESULT RunFilterCreator(REFCLSID clsid, IBaseFilter** filter);

  // Graph searches (first match in enumeration order).
  HRESULT FindFilterInterface(REFIID iid, void** out);
  HRESULT HasFilterInterface(REFIID iid);
  HRESULT QueryPinInterface(IBaseFilter* filter, REFIID iid, void** out);
  HRESULT HasFilterWithClsid(REFCLSID clsid);
  HRESULT FindFilterByClsid(REFCLSID clsid, IBaseFilter** out);
  HRESULT FindOverlayMixer(IBaseFilter** slot);
  HRESULT FindVideoRenderer(IBaseFilter** slot);
  int HasVideoWindow();
  HRESULT FindFilterByName(const char16_t* name, IBaseFilter** out);
  HRESULT FindSourceFilter(IBaseFilter** out);
  HRESULT FindAudioCdFilter(IBaseFilter** slot);
  HRESULT FindLine21Filter(IBaseFilter** slot);
  HRESULT FindAudioRenderer(IBaseFilter** slot);
  HRESULT FindRendererHelperFilter(IBaseFilter** slot);
  HRESULT FindAudioDecoderV4Filter(IBaseFilter** slot);
  HRESULT FindAudioDecoderControlFilter(IBaseFilter** slot);
  HRESULT FindInterfaceDownstream(IBaseFilter* filter, REFIID iid, IBaseFilter** out);

  int HasBasicAudio();
  int HasNavigatorControl();
  int HasDecoderControl();
  int HasAudioDecoderV4();
  int HasAudioRendererControl();
  int HasAudioDecoderControl();
  int Has325733F9();
  int Has296EC2E8();
  int HasOwnSplitter();

  static int CountPins(IBaseFilter* filter, PIN_DIRECTION direction);
  static uint32_t CountConnectedPins(IBaseFilter* filter, PIN_DIRECTION direction);
  HRESULT RenderFreeOutputPins(IBaseFilter* filter, int32_t count);

  HRESULT AddFilterByClsid(REFCLSID clsid, IBaseFilter** slot, const char* suffix);
  HRESULT AddFilterByClsidTo(REFCLSID clsid, IBaseFilter** slot, const char* suffix, IFilterGraph* target);
  HRESULT RemoveFilter(IBaseFilter** filter);
  HRESULT RemoveFilterByClsid(REFCLSID clsid);
  HRESULT RemoveDownstreamFilters(IBaseFilter* filter);
  static HRESULT RemoveDanglingFilters(IFilterGraph* graph);
  void PruneUnconnectedFilters();

  HRESULT InsertOverlayMixer();
  HRESULT DecoderCall52();
  int ApplyVmrMixingPrefs(IBaseFilter* renderer);
  int GetSourceFilterKind();

  // Renderer input descriptions and named-pin routing.
  HRESULT GetInputVideoInfo2(IBaseFilter* filter, VIDEOINFOHEADER2* out);
  HRESULT GetVmrVideoDesc(VMRVideoDesc* desc, IBaseFilter* filter);
  HRESULT GetVmr9VideoDesc(VMR9VideoDesc* desc, IBaseFilter* filter);
  HRESULT RouteNamedOutputPin(const char* name, IBaseFilter** source, IBaseFilter** middle, IBaseFilter** downstream,
                              int32_t direct);
  void RouteNamedOutputPinEither(const char* name, IBaseFilter** source, IBaseFilter** firstMiddle,
                                 IBaseFilter** secondMiddle, IBaseFilter** downstream, int32_t direct);
  HRESULT InsertStreamDecoder(IPin** pin);

  // Decoder choice and insertion steps (filters added with empty names).
  HRESULT AddFilterByClsidUnnamed(REFCLSID clsid);
  HRESULT AddFilterByClsidUnnamedKeep(REFCLSID clsid, IBaseFilter** filter);
  HRESULT AddFilterByClsidToUnnamed(REFCLSID clsid, IFilterGraph* graph);
  HRESULT AddSourceWithPath(REFCLSID clsid, BSTR path, IBaseFilter** filter);
  HRESULT AddFileSource(const char16_t* path, IBaseFilter** filter);
  HRESULT RenderSourceIntoGraph(const char16_t* path, const CLSID* clsid, IGraphBuilder* otherGraph);
  HRESULT AddDmoWrapper(REFCLSID dmoClsid, REFGUID dmoCategory, IBaseFilter** filter);
  HRESULT AddHardwareDecoder(IBaseFilter** filter, int32_t mode);
  HRESULT SetDecoderRoutingMode(int32_t mode);
  HRESULT EmptyGraph();
  // Command 16: queue depth of the disc navigators (modes 1, 8, 15).
  HRESULT SetDataQueueMode(int32_t mode);
  HRESULT PlayerRequest60(uint32_t value, int64_t sourceKinds, uint64_t* answer);
  // The navigator request interface: the graph's, else (withCache) the
  // cached stand-alone navigator, made when missing.
  HRESULT QueryNavigatorRequest(bool withCache, lumi::ComPtr<IUnknown>& out);
  // Writes "DX_DumpGraphToFile"'s path (filter list) and path + ".grf"
  // (the saved graph); always S_OK.
  HRESULT DumpGraphToFile();
  // Un-advises the client's allocators from the video renderer (forgetOnly:
  // only forgets them); 1 when there was nothing to release.
  HRESULT ReleaseCustomAllocators(int32_t forgetOnly);
  // The same un-advising for the video renderer the caller already found.
  HRESULT ReleaseCustomAllocatorsOf(IBaseFilter* renderer);
  // Command 87: the HD transcoding decoders for one build.
  HRESULT ApplyAlternativeClsids(uint64_t sourceKindMask);
  // The video renderer's input carrying stream `type` (1 main video, always
  // index 0; 2 line-21 captions; 3 the navigator's captions); index -1 and
  // E_FAIL when none.
  HRESULT GetRendererStreamIndex(int32_t type, int32_t* index);
  // The effect component's state for a kind (1 always; 2 and 3 when the
  // captions or the component show something); it inserts nothing.
  HRESULT IsEffectComponentActive(int32_t* active, int32_t kind);
  // A decoder mode word the high-definition renderer helper cannot take
  // loses 0x10000 and gains 0x100000.
  HRESULT AdjustDecoderModeWord(uint32_t* flags);
  // The open step: the deinterlace value for the stream's filter.
  HRESULT GetDeinterlaceOption(uintptr_t value);

  // The first filter answering `iid` (a filter already in *slot is kept);
  // E_FAIL when none does.
  HRESULT FindFirstWithInterface(REFIID iid, IBaseFilter** slot);
};
