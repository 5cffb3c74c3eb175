// TGraphUtility: the command helper the builder owns. Its operations work
// on the builder's current graph.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "graph/graph_records.h"
#include "media/media.h"

class TQVGraphBuilder;

// The speaker mask of an audio stream (WAVEFORMATEXTENSIBLE bits) from its
// coding type, channel configuration code and low-frequency channel.
uint32_t AudioChannelMask(uint32_t coding, uint32_t configuration, bool lowFrequency);

class TGraphUtility {
 public:
  // Throws std::invalid_argument for a null builder.
  explicit TGraphUtility(TQVGraphBuilder* builder);
  ~TGraphUtility();
  TGraphUtility(const TGraphUtility&) = delete;
  TGraphUtility& operator=(const TGraphUtility&) = delete;

  TQVGraphBuilder* builder;
  char classTag[32] = {};
  std::vector<IPin*> pinsToReconnect;  // one reference each
  int32_t subtitleFilterRemoved = 0;
  // 1 when the last audio output chain removal took the system's MPEG
  // audio decoder out.
  int32_t audioDecoderRemoved = 0;
  std::vector<uint8_t> commandBuffer;

  void ReleaseKeptPins();
  // flag = 1 when a filter of any of the classes is in the graph.
  HRESULT HasAnyFilterOf(const GUID* classes, int32_t count, int32_t* flag);
  // Command 137: types 2 to 7 set an option word of the engine; others
  // E_NOTIMPL.
  HRESULT ConfigurePrivateFilter(int32_t type, int32_t data);

  // Events and playback of the builder's graph. A missing interface (no
  // graph) returns the look-up error and nothing is posted or run.
  HRESULT NotifyGraphEvent(int32_t code, intptr_t param1, intptr_t param2);
  HRESULT RunGraph();
  HRESULT PauseGraph();
  HRESULT StopGraph();
  HRESULT GetDvdDiscValue(uint64_t* id);
  // The current frame into `bitmap`: a BITMAPINFOHEADER and the pixels, with
  // room for width x height 32-bit pixels behind the header. E_INVALIDARG
  // for a size below 1 or a null buffer; E_NOTIMPL on Blu-ray without the
  // decoder's frame grab.
  HRESULT CaptureFrame(int32_t width, int32_t height, uint8_t* bitmap);

  // Navigator requests (request id in the name). Each returns the look-up
  // failure or the navigator's result unchanged.
  HRESULT PlayerRequest2(uint8_t value);
  HRESULT PlayerRequest5(void* data, uint32_t size);
  HRESULT PlayerRequest6(uint32_t* first, uint32_t* answer);
  HRESULT PlayerRequest7();
  HRESULT PlayerRequest8(uint32_t* word);
  HRESULT PlayerRequest9(uint32_t value);
  HRESULT PlayerRequest10();
  HRESULT PlayerRequest15(uint32_t* word);
  HRESULT PlayerRequest16(uint32_t value);
  HRESULT PlayerRequest17(uint32_t value);
  HRESULT PlayerRequest18(uintptr_t value);
  HRESULT PlayerRequest21(uint32_t* first, uint32_t* second);
  HRESULT PlayerRequest22(uint64_t sourceKinds);
  HRESULT PlayerRequest23(uint32_t value);
  // The stream selection of the DVD navigators (4 bytes).
  HRESULT PlayerRequest48(uint32_t value);
  // An HD DVD navigator request carrying one 4-byte word (4103, 4106).
  HRESULT HdNavRequestWord(uint32_t id, uint32_t value);
  HRESULT PlayerRequest25(const char16_t* text);
  HRESULT PlayerRequest26(uint32_t value);
  // Request 33 when flag is non-zero, else 55; answer is 16 bytes.
  HRESULT PlayerRequest13B(void* data, void* answer, int32_t flag);
  HRESULT PlayerRequest34(void* first, void* second);
  // Command 134. Codes 4 to 6 read data as a PlayerRequestPair.
  HRESULT PlayerRequestSet(int32_t code, void* data);
  HRESULT HdNavRequest4100(uint32_t* answer);
  // Stores the value for navigators made later; S_FALSE without one.
  HRESULT HdNavRequest(uint32_t value);
  // data is a PlayerRequestPair {text buffer, character count}.
  HRESULT HdNavCall(int32_t type, void* data);
  HRESULT GetSourceControlA();
  HRESULT GetSourceControlB();
  HRESULT SetSourceControlPhase(int32_t phase);
  HRESULT SetSourcePlayerPhase(int32_t phase);
  // Source, navigator and decoder option commands. Each returns the
  // look-up failure or the filter's answer unchanged; out values stay 0
  // when they fail. Command 151: type 1 only.
  HRESULT ConfigureSourceStreams(int32_t type, int32_t* data);
  // Command 256: codes 1, 3, 4 and 5.
  HRESULT ExecBDCommand(int32_t code, void* data);
  HRESULT SetDecoderOption54(uint32_t value);
  HRESULT GetDecoderStatus(int32_t* flag);
  HRESULT GetCaptureSeeking(int32_t* flag);
  HRESULT FindFilterClsids(int32_t* flag);
  HRESULT SetDecoderOption44(int32_t* value);
  HRESULT SetSubtitleOption();
  // Command 68: 0 unknown, 1 MPEG-4 part 2, 2 H.264, 3 VC-1, 4 the type-49
  // sources' own coding, 5 MPEG-2.
  HRESULT GetVideoCodingKind(int32_t* kind);
  HRESULT NavigatorCall18(const char* text, uint32_t* answer);
  HRESULT NavigatorCall8194(void* data, uint32_t size);
  // Command 135; `data` is handed on whole where the player takes an
  // address, else read as a record of two 32-bit words.
  HRESULT SetSourceOption(int32_t code, void* data);

  // Commands that store a value in the builder or write a setting.
  HRESULT ReconnectPin(IPin* pin);
  HRESULT SetVmr7Allocator(const SurfaceAllocatorSet* data);
  HRESULT SetVmr9Allocator(const SurfaceAllocatorSet* data);
  HRESULT SetCustomPresenter(const PresenterPair* data);
  HRESULT SetAudioEffectInsertMode(int32_t mode);
  HRESULT SetUserObject(void* object);
  // Command 78: the channel mixer's language mode for LCID 1031 or 1041;
  // E_NOTIMPL while the builder has no forwarding facet.
  HRESULT SetLanguageMode(int32_t lcid);
  // Command 132: the word under HKCU, named by the feature type.
  HRESULT SetFeatureSetting(int32_t type, uint32_t value);
  // Command 354: the engine's presenter extension; nothing without one.
  HRESULT SetEngineExtension(IUnknown* extension);

  // Chain walks of a reconfiguration: every filter downstream of `filter`'s
  // output pins, depth first, is removed (or only disconnected on all its
  // pins). S_OK, also for a filter with nothing downstream.
  HRESULT RemoveDownstreamChain(IBaseFilter* filter);
  HRESULT DisconnectDownstreamChain(IBaseFilter* filter);
  // The filter feeding `filter`'s first input pin (one reference); E_FAIL
  // when that pin is free or there is none.
  HRESULT GetUpstreamFilter(IBaseFilter* filter, IBaseFilter** upstream);
  // Reconfigurations after a media event: the source's output chain is
  // rebuilt while the graph is stopped, between the source control's
  // phases 1 and 2 (A and B the BD-RE navigator's, C the source player's),
  // then the graph runs. A failed rebuild leaves the graph stopped after
  // phase 1. A: the BD-RE chain with the decoder class; B: the DV stream
  // chain; C: the Blu-ray chain with both decoder classes and its audio.
  HRESULT ReconfigureOnEventA(REFGUID decoderClass);
  HRESULT ReconfigureOnEventB();
  HRESULT ReconfigureOnEventC(REFGUID primary, REFGUID secondary);
  // Command 89 and the reconfigurations: the engine's aspect-ratio word on
  // the first aspect-ratio control of the graph (VMR9, EVR, VMR7, overlay
  // mixer); E_NOINTERFACE when none answers.
  HRESULT ApplyAspectRatioMode();

  // Renderer switch. Command 43 removes the renderer keeping the pins that
  // fed it (a subtitle filter in between goes too and comes back after the
  // switch); the high-definition graphs take their helper filter out and
  // keep no pins. The switch adds the new renderer and feeds it from the
  // kept pins: E_UNEXPECTED while a renderer is in the graph or no pins are
  // kept, VFW_E_CANNOT_CONNECT (pins kept) when no input connects. The
  // graph is left stopped.
  HRESULT RemoveVideoRenderer(int32_t keepPins);
  HRESULT SwitchVideoRenderer(REFCLSID clsid);
  // Commands 44, 57 and 353: the client's allocator (or presenter) when
  // given, then the switch.
  HRESULT SwitchToVmr7(const SurfaceAllocatorSet* allocator);
  HRESULT SwitchToVmr9(const SurfaceAllocatorSet* allocator);
  HRESULT SwitchToEvr(const PresenterPair* presenter);
  // Command 101: one bit per decoder class found in the graph.
  HRESULT GetFilterPresenceFlags(uint32_t* flags);
  // The secondary audio renderer of the Blu-ray graphs ("[AR1]" in its
  // name).
  HRESULT GetSecondaryAudioControl(IBasicAudio** audio);

  // Video renderer and display commands. A missing filter or interface
  // gives the look-up's failure (E_NOINTERFACE, E_UNEXPECTED or E_FAIL as
  // each states); a null out word E_POINTER.
  // Command 34: 1 when the renderer runs renderless (the client presents).
  HRESULT ConfigureVmrStreams(int32_t* renderless);
  HRESULT GetPreferredAspectRatio(int32_t* x, int32_t* y);
  HRESULT SetRendererOption(uint32_t a, uint32_t b, uint32_t c);
  // Command 97: the own MPEG splitter's video output: the size, or for the
  // second-version formats the picture aspect ratio.
  HRESULT GetVideoFormat(int32_t* a, int32_t* b);
  // Command 99: 3 VMR9, 5 EVR, 2 VMR7, 1 basic video only.
  HRESULT GetVideoRendererInfo(int32_t* code);
  HRESULT GetVideoMixerState(uint32_t* mask);
  // Command 129: the effect component's display mode (0 to 7 and 17; else
  // E_NOTIMPL), or the media-player host's.
  HRESULT ApplyDisplayMode(int32_t mode);
  // Command 145: the effect component's display resolution, size and
  // display values by type (1 to 9, 16 to 20; else E_NOTIMPL) on a record
  // of 32-bit words, or the media-player host's. A null record gives
  // E_POINTER, a missing component or part its look-up failure.
  HRESULT ApplyDisplayResolution(int32_t type, uint32_t* data);
  // Command 133: the picture in the mixer between letterbox bars (on) or
  // full (off); the bars follow the disc's aspect ratio on this screen,
  // else 0.125 of the height each. E_FAIL without a VMR9 or EVR mixer.
  HRESULT SetMixerOutputRect(int32_t on);
  HRESULT RendererCall339(uintptr_t value);
  HRESULT RendererCall340(uintptr_t flag, uintptr_t first, uintptr_t second, uintptr_t third, uintptr_t fourth);
  // Command 84 and the open step: the audio renderer and the single-output
  // filters above it go; a filter with several outputs or without inputs
  // stays. 1 when there is no audio renderer.
  HRESULT RemoveAudioOutputChain();
  // "DX_RejectedAudioFormat": bit 1 the system's MPEG audio decoder, bit 2
  // the layer-3 decoder, each with everything below it.
  HRESULT RemoveRejectedAudioDecoder();
  // The high-definition graphs after a size change: the helper restarts
  // while the navigator is held (and always let go again).
  HRESULT RestartRendererHelper();
  HRESULT ResizeVideo();

  // Audio output commands. Records are 8-byte slots; codes and types not
  // listed answer E_NOTIMPL, a missing filter its look-up failure.
  // Command 150: types 1 to 9 (4: the "Sub Audio" stream's rate in Hz and
  // channel mask).
  HRESULT RouteAudioDevices(int32_t type, void* data);
  HRESULT SetAudioOutputOption(int32_t type, void* data);
  // Command 257: 1 the disc folder, 2 mute (the volume is kept per engine),
  // 3 the audio clock, 5 the source player's reset.
  HRESULT SetClockAndAudio(int32_t code, void* data);
  HRESULT SetAudioOption258(int32_t code, void* data);
  HRESULT SendRendererEvent(int32_t type, void* data);
  // Command 136: type 1 asks the renderer helper module itself, 2 to 5 its
  // filter's event sink.
  HRESULT NotifyGlintor(int32_t type, void* data);
  // Command 336: the stream's deinterlace value; its answer byte into *out.
  HRESULT SetDeinterlaceOption(uint32_t* out, uint32_t value);

  // Command 337: modes 1 to 7 of the effect component (E_NOTIMPL else); a
  // mode whose interface the component lacks gives that query's failure.
  HRESULT SetFilterMode(int32_t mode);
  // Event 0x8009: with the engine's post-filter flag (parameter 6 only) the
  // post filter and the effect filter join the audio chain below the
  // decoder, without it they leave; 1 when the chain is as wanted already,
  // E_NOTIMPL for media types 49, 50 and 52.
  HRESULT HandleDiscStreamChange(intptr_t parameter);
  // The stream-buffer source's own decoders give way to the system's; 1 for
  // any other source.
  HRESULT HandleVideoStreamChange(intptr_t parameter);
  // The renderer's deinterlace modes for its input picture (at most 30),
  // then GUID_NULL; E_UNEXPECTED for none or too many. Without a graph a
  // probe graph (navigator, video decoder, renderer) is built to ask, and
  // released again on every path.
  HRESULT GetDeinterlaceModes(std::vector<GUID>* list);
  HRESULT CollectDeinterlaceModes(std::vector<GUID>* list);

  // Command 152: type 1 the chapter start times of a DVD title (rebuilt
  // from navigator request 50 when asked) or the Blu-ray and HD DVD
  // players' own answer, 2 the disc information for a kind, 3 request 55,
  // 4 request 60; other types E_NOTIMPL.
  HRESULT RunGraphCommand(int32_t type, void* record);
  // E_FAIL, the table unchanged, for a reply whose count the reply cannot
  // hold or whose durations come without a frame rate.
  HRESULT RebuildChapterTable(uint32_t title, uint16_t value);
  std::vector<ChapterTime> chapterTimeTable;

 private:
  HRESULT VideoFixInterface(lumi::ComPtr<IUnknown>& fix);
  float LetterboxMargin();
  HRESULT Reconfigure(bool sourcePlayer, const std::function<HRESULT(IBaseFilter* source)>& rebuild);
};
