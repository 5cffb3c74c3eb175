// TAudCaptureGraph: the engine's second graph, from the first audio capture
// device through the audio effect filter to the default audio renderer.
#pragma once

#include <cstdint>

#include "core/audio_capture.h"
#include "graph/graph_object.h"

class TAudCaptureGraph final : public TGraph, public IAudCaptureGraph {
 public:
  explicit TAudCaptureGraph(GraphEngine* engine);
  ~TAudCaptureGraph() override;

  int32_t bufferCount = 8;
  int32_t bufferSize = 882;  // bytes per capture buffer
  // The effect filter's control, found on first use; one reference.
  IUnknown* captureControl = nullptr;

  // --- IAudCaptureGraph ------------------------------------------------------
  // A failed build leaves no graph: the device search's E_FAIL on a machine
  // without capture device, else the first failing step's result.
  HRESULT BuildGraph() override;
  // Also lets go of the control: it belongs to the graph's effect filter.
  HRESULT ReleaseGraph() override;
  // Without a graph these answer the look-up's VFW_E_DVD_GRAPHNOTREADY.
  HRESULT Run() override;
  HRESULT Pause() override;
  HRESULT Stop() override;
  HRESULT CaptureFilterCall3(int32_t value) override;
  HRESULT CaptureFilterCall4(int32_t value) override;
  HRESULT CaptureFilterCall5(int32_t value) override;
  HRESULT CaptureFilterCall22(int32_t a, int32_t b, int32_t c) override;
  HRESULT CaptureFilterCall23(int32_t a, int32_t b, int32_t c) override;

  // Every output pin of `capture` that negotiates buffers is offered
  // bufferCount buffers of bufferSize bytes; always S_OK.
  HRESULT SuggestCaptureBuffers(IBaseFilter* capture);
  // Command 94: silent (-10000) for a non-zero word, else full volume.
  HRESULT SetBasicAudio(int32_t mute);

 private:
  template <typename M, typename... A>
  HRESULT CallControl(A... values);
  using Control = HRESULT (IMediaControl::*)();
  HRESULT Transport(Control step);
};
