// A graph engine with every setting at rest, for the graph benchmarks: the
// open's kinds are a constructor argument (the build routines ask for them).
#pragma once

#include <cstdint>

#include "graph/graph_engine.h"

// Answers a graph's questions to its engine with fixed values, so a benchmark times graph work and
// not engine work. Setters discard their argument and the transport calls report success without
// acting, so nothing changes after construction and repeated runs see the same engine. Graphs and
// builders are handed its address, so declare it before them.
class BenchEngine final : public GraphEngine {
 public:
  // The value is kept as given: BenchEngine(0x1) makes GetOpenKinds return 1 for the object's
  // whole life.
  explicit BenchEngine(uint64_t openKinds = 0) : openKinds_(openKinds) {}
  int32_t GetMediaType() override { return 0; }
  int32_t GetMediaSubtype() override { return 0; }
  int32_t GetSubpictureOption() override { return 2; }
  int32_t GetVideoDecoderOption(int32_t) override { return 0; }
  // An empty literal, not null, so callers can read it as a string and have nothing to free.
  const char16_t* GetNavigatorText() override { return u""; }
  uint32_t GetFilterSuppressionMask() override { return 0; }
  int32_t GetAudioRendererType() override { return 0; }
  int32_t GetSpeakerMode() override { return 0; }
  void SetSpeakerMode(int32_t) override {}
  int32_t GetHdDvdRequestWord() override { return 0; }
  void SetHdDvdRequestWord(int32_t) override {}
  int32_t GetAudioOutputMode() override { return 0; }
  int32_t GetAspectRatioMode() override { return 0; }
  // Stays 100 even after SetSourceStreamWord, which drops its value.
  int32_t GetSourceStreamWord() override { return 100; }
  void SetSourceStreamWord(int32_t) override {}
  void SetMuteWord(int32_t) override {}
  int32_t GetSavedVolume() override { return 0; }
  void SetSavedVolume(int32_t) override {}
  HRESULT Play() override { return 0; }
  void SetAudioReconfigured(int32_t) override {}
  // The returned address is itself never null; it points to a slot holding null, and is valid only
  // while this engine lives.
  const void* const* MediaPlayerHostField() override { return &host_; }
  CWmpHost* GetMediaPlayerHost() override { return nullptr; }
  IUnknown* GetPresenterExtension() override { return nullptr; }
  void SetPresenterExtension(IUnknown*) override {}
  const char16_t* GetDisplayAdapterDescription() override { return u""; }
  // Neither output is written, so a caller must check the result before reading them.
  HRESULT GetPlayState(int32_t, int32_t*, int32_t*) override { return E_NOTIMPL; }
  HRESULT GetCurrentImage(LONG*, LONG*) override { return E_NOTIMPL; }
  HRESULT Pause() override { return S_OK; }
  HRESULT Run() override { return S_OK; }
  // Clears the caller's pointer before failing, so it never holds a stale interface; the argument
  // itself must not be null.
  HRESULT GetGraphCallback2(IQVGraphCallback2** callback) override {
    *callback = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT QueryExtension(IUnknown** out) override {
    *out = nullptr;
    return E_FAIL;
  }
  int32_t GetMpegSplitterOption() override { return 0; }
  int32_t GetMixingWord() override { return 0; }
  int32_t GetFilePlaybackWord() override { return 0; }
  uint64_t GetOpenKinds() override { return openKinds_; }
  int32_t GetNoAudio() override { return 0; }
  void SetNoAudio(int32_t) override {}
  uint32_t GetGraphBuildFlags() override { return 0; }
  HRESULT SetGraphBuildFlags(uint32_t) override { return 0; }
  HRESULT PlayForwards(int32_t) override { return 0; }
  int32_t GetAudioPostFilterFlag() override { return 0; }
  IAudioControl* GetAudioControlFacet() override { return nullptr; }
  NavigationFacet* GetNavigationFacet() override { return nullptr; }
  VideoFacet* GetVideoFacet() override { return nullptr; }
  EventFacet* GetEventFacet() override { return nullptr; }
  IPLMPlayer* GetTimelinePlayer() override { return nullptr; }

 private:
  uint64_t openKinds_;
  const void* host_ = nullptr;
};
