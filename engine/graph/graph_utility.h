// TGraphUtility: the command helper the builder owns. Its operations work
// on the builder's current graph.
#pragma once

#include <cstdint>
#include <vector>

#include "graph/graph_records.h"
#include "media/media.h"

class TQVGraphBuilder;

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
  // Built with the source and navigator option commands.
  HRESULT ConfigureSourceStreams(int32_t type, int32_t* data);
  HRESULT ExecBDCommand(int32_t code, void* data);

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
};
