// GraphRoutines: the build routines of the playback builder, its renderer
// and audio chains and the source probes. One object per builder; the
// builder reaches it through GraphBuildRoutines. Every routine starts from
// a clean builder (BuildScope) and either leaves a complete graph with its
// state word or no extra state at all. Every BSTR path handed in is freed.
#pragma once

#include <cstdint>
#include <vector>

#include "graph/graph_build_routines.h"
#include "graph/graph_builder.h"
#include "media/dvd_interfaces.h"
#include "media/media.h"

// The DMO video decoder the graphs wrap, and its DMO category.
inline constexpr GUID kDmoVideoDecoder = {0x2A11BAE2, 0xFE6E, 0x4249, {0x86, 0x4B, 0x9E, 0x9E, 0xD6, 0xE8, 0xDB, 0xC2}};
inline constexpr GUID kDmoVideoCategory = {0x4A69B442, 0x28BE, 0x4991, {0x96, 0x9C, 0xB5, 0x00, 0xAD, 0xF5, 0xD8, 0xA8}};

class GraphRoutines final : public GraphBuildRoutines {
 public:
  explicit GraphRoutines(TQVGraphBuilder* builder);
  GraphRoutines(const GraphRoutines&) = delete;
  GraphRoutines& operator=(const GraphRoutines&) = delete;

  TQVGraphBuilder& b;
  // No writer sets these two; they stay 0 and keep the paths that read
  // them ready.
  int32_t forwardingFlag = 0;
  int32_t line21Option = 0;

  // --- GraphBuildRoutines --------------------------------------------------
  HRESULT BuildNavigatorGraph(uint32_t decoderMask, int32_t discChain) override;
  HRESULT BuildMpeg1Graph(uint32_t decoderMask, int32_t discChain) override;
  HRESULT BuildCdgGraph(BSTR path) override;
  HRESULT BuildMpegFileGraph(BSTR path) override;
  HRESULT BuildFileGraphA(REFCLSID sourceClsid, BSTR path) override;
  HRESULT BuildFileGraphB(BSTR path) override;
  HRESULT BuildFileGraphC(BSTR path) override;
  HRESULT BuildAvcGraph(BSTR path) override;
  HRESULT BuildAsfGraph(BSTR path) override;
  HRESULT BuildStreamGraph(uint32_t low, uint32_t high, BSTR path) override;
  HRESULT BuildBdreGraph() override;
  HRESULT BuildBdromGraph(BSTR path) override;
  HRESULT BuildHdDvdGraph(BSTR path, uint32_t low, uint32_t high) override;
  HRESULT BuildAvchdGraph() override;
  HRESULT BuildVMediaGraph(BSTR path) override;
  HRESULT ApplyDecoderFixes(int32_t mediaType) override;
  HRESULT LoadDecoderAudioState() override { return b.LoadDecoderAudioState(); }
  HRESULT ProbeSourceFormat(BSTR path, uint64_t* mask) override;
  HRESULT ProbeMpegSource(BSTR path, uint32_t* mask) override;
  HRESULT GetDiscInfoForKind(BSTR path, uint64_t* id, uint64_t kind) override;
  HRESULT ProbeByNavigatorRequest(BSTR path, uint64_t* mask) override;

  // --- Video renderers -------------------------------------------------------
  // 0 renderer added, 1 overlay mixer and video renderer added, E_FAIL none.
  HRESULT ChooseVideoRenderer(int32_t streams, int32_t requestedType);
  HRESULT ConfigureVmrMixing(IBaseFilter* renderer, int32_t streams);
  // 0 connected, 1 no decoder, 0x8004027A nothing connected.
  HRESULT ConnectDvdVideoRenderer(IBaseFilter* decoder);
  HRESULT ConnectDigestVideoRenderer(IBaseFilter* decoder);
  HRESULT ConnectEvr(IBaseFilter* decoder);
  HRESULT ConnectVmr(IBaseFilter* decoder, REFCLSID clsid);
  HRESULT ConnectOverlayMixer(IBaseFilter* decoder);
  HRESULT ConnectRendererHelper(IBaseFilter* decoder, bool majorAbove5);

  // --- Audio renderers and chains --------------------------------------------
  HRESULT ChooseAudioRenderer(IBaseFilter** renderer, const char* name);
  HRESULT ChooseDefaultAudioRenderer(IBaseFilter** renderer);
  HRESULT PrepareAudioRenderer();
  HRESULT ConnectAudioRendererChain(IBaseFilter* decoder);
  HRESULT ConnectDigestAudioChain(IBaseFilter* decoder);
  HRESULT ConnectBdreAudioRenderer(IBaseFilter* decoder);
  HRESULT ConnectMixerToRenderer(IBaseFilter* mixer);
  HRESULT ConnectPinAudioChain(IPin* pin);
  HRESULT ConnectNavigatorAudio(IBaseFilter* navigator, IBaseFilter* decoder);
  // Command 85: a file graph that lost its audio chain gets a new one.
  HRESULT RebuildAudioChain();
  // A new audio renderer (and output mode) under the running chain, after
  // a speaker-mode change.
  HRESULT ResetAudioOutput(int32_t mode);
  // A speaker-mode change (before the decoder takes it): the audio renderer
  // is replaced, the decoder told the mode; the disc players and the digest
  // graph go through ResetAudioOutput. S_FALSE without a graph or when the
  // output stays as it is.
  HRESULT StopAndDetachAudio(uint32_t mode);

  // --- Navigator chains and shared chain steps --------------------------------
  HRESULT BuildDvdNavigatorChain(uint32_t flags, int32_t mode);
  HRESULT BuildDvdNavigatorChainB(uint32_t flags, int32_t mode);
  // Commands 29 (rebuild) and 35: the DVD navigator's reset on stop around
  // its folder call; with `rebuild` a VMR7 or VMR9 is replaced by a fresh
  // one fed from the same pins. The graph is left stopped.
  HRESULT ConfigureDvdRenderer(BSTR text, int32_t rebuild);
  // Command 260: 1 the network MP4 source in place of the graph's source
  // (`data` its URL), 2 (data 2) the push source's instance dropped, 3 the
  // audio renderer's timer resolution (still E_NOTIMPL); others E_NOTIMPL.
  HRESULT OpenDlnaMp4Source(intptr_t operation, intptr_t data);
  // The DVD decoder's caption output through the line-21 decoder into the
  // overlay mixer (flags bit 0 on) or taken out; 0 or the first failure.
  HRESULT AddClosedCaptionPin(uint32_t flags);
  // Command 130: the navigator's pictures through the overlay path (enable
  // non-zero) or the mixing renderer. S_FALSE for the media types without
  // one (2, 17, 18) and when the navigator reports the state asked for.
  HRESULT RenderOverlay(intptr_t enable);
  // The Zeq audio decoder's property pages owned by the window, its state
  // loaded before and saved after; E_FAIL without the decoder.
  HRESULT ShowAudioDecoderPropertyPage(intptr_t ownerWindow);
  HRESULT ConnectVideoDecoderAndRenderer(IPin* pin, REFCLSID decoderClsid);
  HRESULT BuildSplitterFileChain(BSTR path);
  // GUID_NULL lets the graph choose the source. Frees `path`.
  HRESULT RenderSourceFile(BSTR path, REFCLSID sourceClsid);
  // Moves `current` on to the effect filter's output when it connects.
  HRESULT InsertVideoEffect(CurrentPinRecord& current, int32_t mediaType);
  HRESULT SelectAdvancedVideoPath();
  HRESULT SelectStandardVideoPath();

  // --- File graph steps --------------------------------------------------------
  HRESULT ConnectDemuxOutputs(IBaseFilter* demux);
  HRESULT Render3gppFile(BSTR path);
  HRESULT InsertSubtitleFilter(int32_t decoderClass);
  // The subtitle font sized to the video: a height of 1/18 of the picture
  // (kept when the height is unknown), half as wide.
  void FitSubtitleFont(IUnknown* control);

  // --- Blu-ray graphs ---------------------------------------------------------
  // The decoder catalogue's high-definition entries for the rest of the open.
  void PushHdOverrides();
  // The disc navigator of the class added to the graph, with its DVD
  // control; either failure through PassHResult.
  HRESULT AddDiscNavigator(REFCLSID clsid, lumi::ComPtr<IBaseFilter>& navigator, lumi::ComPtr<IDvdControl2>& control);
  HRESULT BdreOutputChain(IBaseFilter* navigator, REFCLSID decoderClsid);
  HRESULT BdOutputChain(IBaseFilter* navigator, REFCLSID primary, REFCLSID secondary, int32_t audioFlag);
  HRESULT ConnectPrimaryVideo(IBaseFilter* navigator, REFCLSID clsid, IBaseFilter* helperFilter);
  HRESULT ConnectSecondaryVideo(IBaseFilter* navigator, REFCLSID clsid, IBaseFilter* helperFilter);
  HRESULT ConnectDiscAudioMixer(IBaseFilter* navigator);
  // The source's interleaved DV through the DV splitter: video into the DV
  // codec and the renderer helper, audio to the graph's audio renderer (a
  // new one when there is none).
  HRESULT ConnectDvStream(IBaseFilter* source);

  // --- HD DVD graphs ----------------------------------------------------------
  // By the layout type the navigator reports: 1 standard content, 2
  // advanced content (then the unused mixer chain goes); another type
  // routes nothing and gives 1.
  HRESULT RouteSourceOutputs(IBaseFilter* navigator, uint32_t low, uint32_t high);
  HRESULT HdDvdStandardOutputChain(IBaseFilter* navigator, uint32_t low, uint32_t high);
  HRESULT HdDvdAdvancedOutputChain(IBaseFilter* navigator);
  // The advanced chain's audio: main, sub and effect streams through the
  // mixer or to renderers of their own.
  void ConnectAdvancedAudio(IBaseFilter* navigator, IBaseFilter* mainAudio);
  // The HD DVD outputs rebuilt for the layout the navigator now reports
  // (after a rate or stream layout change); the navigator is held while
  // the graph is rebuilt.
  HRESULT ApplyPlaybackRateMode(int32_t reselect, int32_t argument);

  // --- Video-media disc graph ---------------------------------------------------
  // The navigator's video through the decoder and a subtitle filter into
  // the overlay mixer or renderer.
  HRESULT ConnectVMediaVideo(IBaseFilter* navigator);

  // --- File graphs by file type -------------------------------------------
  HRESULT RenderUrlSource(BSTR url);
  HRESULT BuildDvrMsGraph(BSTR path);
  HRESULT BuildCdgFileGraph(BSTR path);
  // The decoders of every kind, then intelligent connect (twice at most).
  HRESULT BuildGenericGraph(const lumi::BStr& path);
  // With the MPEG splitter option set: the combined MPEG splitter, else
  // the MPEG-1 and MPEG-2 ones.
  void AddMpegSplitters();
  HRESULT BuildMp4Graph(BSTR path);
  HRESULT BuildAviGraph(BSTR path);
  HRESULT BuildWmvGraph(BSTR path);
  // Where the CVD attempt takes the file from: the source class (GUID_NULL:
  // the file source step) and the splitter after it (null: the source
  // splits itself).
  struct CvdRoute {
    GUID source;
    const GUID* splitter;
    bool audioDecoders;
  };
  // With hardware acceleration on, the file through the CVD decoder; 0
  // when the graph stands, else the failure with the graph emptied.
  HRESULT TryCvdChain(const lumi::BStr& path, const CvdRoute& route);
  // The decoder choice (its result), and when it fails the CVD attempt;
  // `built` when that made the graph.
  HRESULT DecoderChoiceOrCvd(const lumi::BStr& path, const CvdRoute& route, bool& built);
  HRESULT ConnectCvdChain(IBaseFilter* splitter, IBaseFilter* cvd);
  // The H.264 (else system), MPEG-4 (DivX, else ours, else the DMO one)
  // decoders, and the MPEG-2 and VC-1 ones when asked.
  void AddSoftwareVideoDecoders(bool withVsd, bool withVc1);
  // An MPEG-4 decoder the graph does not need is taken out of the video
  // path: 1 when there is none, else 0.
  HRESULT RewireMpeg4Decoder();
  HRESULT AddDmoVideoDecoder(REFCLSID dmoClsid, REFGUID category);

  // --- Probes -------------------------------------------------------------------
  HRESULT DetectWithFormatDetector(BSTR path, uint64_t* mask);
  HRESULT ProbeByPathInterface(BSTR path, uint32_t* mask);
  HRESULT ProbeMpegStreams(BSTR path, uint32_t* mask);
  HRESULT ProbeAvchdSource(BSTR path, uint64_t* mask);
  // IDvdInfo2::GetDiscID through the navigator of `navigatorClsid`.
  HRESULT GetDiscIdWith(REFCLSID navigatorClsid, BSTR path, uint64_t* id);

  // Filters added with an empty name; the result of the add.
  HRESULT AddUnnamed(REFCLSID clsid) { return b.AddFilterByClsidUnnamed(clsid); }
  // "Add the audio decoders in setting order".
  void AddAudioDecodersInSettingOrder();
  // 2 when hardware acceleration is on, else 1.
  static int32_t StreamsForAcceleration();

 private:
  HRESULT OpenDlnaStream(BSTR url);
  // The renderer helper filter of the graph (added when missing) and its
  // private interface.
  HRESULT RendererHelper(lumi::ComPtr<IBaseFilter>& filter, lumi::ComPtr<IUnknown>& helper);
  // The pin through the universal decoder, else the specific one, into the
  // helper's input `stream`; `decodingMode` (when not 0) is the specific
  // decoder's property 9.
  HRESULT ConnectHelperStream(IPin* pin, REFCLSID clsid, IBaseFilter* helperFilter, int32_t stream,
                              uint32_t decodingMode);
  HRESULT RunNavigatorChain(bool discChain, uint32_t mask, int32_t mode);
  HRESULT NavigatorChainSteps(uint32_t flags, int32_t mode, bool withRequests, lumi::ComPtr<IBaseFilter>& navigator,
                              lumi::ComPtr<IBaseFilter>& video, lumi::ComPtr<IBaseFilter>& audio);
};

// Each step works on its own copy of a path (a callee frees its copy);
// null for a null path or when the copy cannot be made.
inline BSTR CopyOfPath(const lumi::BStr& path) {
  return path.Get() ? SysAllocStringLen(path.Get(), path.Length()) : nullptr;
}

// The format blocks of a network transport stream's "Video" (212 bytes)
// and "Audio" (23 bytes) demultiplexer pins.
std::vector<uint8_t> StreamVideoFormatBlock();
std::vector<uint8_t> StreamAudioFormatBlock();

// Makes a builder for the engine with its build routines installed.
TQVGraphBuilder* MakeBuilderWithRoutines(GraphEngine* engine);

// The renderer helper learns whether it must use the enhanced video
// renderer (notification 13). Installed as the shared EVR-choice step.
HRESULT ShouldForceEvr(TQVGraphBuilder* builder, int32_t isH264, int32_t isVC1, IUnknown* helper);

// Calls the renderer helper's method 7 for `stream` and gives the helper
// filter's input pin of that number.
HRESULT HelperInputPin(IUnknown* helper, IBaseFilter* helperFilter, int32_t stream, lumi::ComPtr<IPin>& pin);

// The Windows major version the engine believes it runs on.
uint32_t WindowsMajorVersion();
