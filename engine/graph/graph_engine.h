// The engine as graph construction sees it. CMMAPI implements GraphEngine;
// the graph builder reads the engine's option words and drives playback
// through it, and tests fake it. The other direction (what the engine calls
// on the builder) is TQVGraphBuilder's own public surface plus
// GraphBuildRoutines, the build-routine interface the builder reaches its
// build steps and probes through.
#pragma once

#include <cstdint>

#include "media/media.h"

// The client's graph callback (the engine's public header defines it).
struct IQVGraphCallback2;
class CWmpHost;
class IAudioControl;
class NavigationFacet;
class VideoFacet;
class EventFacet;
class SourceFacet;
class IMediaInfoEx;
struct IPLMPlayer;

class GraphEngine {
 public:
  virtual ~GraphEngine() = default;

  // MediaTypeCode of the open source, 0 when none.
  virtual int32_t GetMediaType() = 0;
  virtual int32_t GetMediaSubtype() = 0;
  // Command 88: sub-picture option (2 after construction and close).
  virtual int32_t GetSubpictureOption() = 0;
  // Command 137 types 3 and 4.
  virtual int32_t GetVideoDecoderOption(int32_t index) = 0;
  // Command 146 / HD DVD adapters: navigator text, empty when unset.
  virtual const char16_t* GetNavigatorText() = 0;
  // Command 137 type 6.
  virtual uint32_t GetFilterSuppressionMask() = 0;
  // Command 137 type 7.
  virtual int32_t GetAudioRendererType() = 0;
  // The engine's current speaker mode word, stored by the audio steps.
  virtual int32_t GetSpeakerMode() = 0;
  virtual void SetSpeakerMode(int32_t mode) = 0;
  // The word the HD DVD build hands its navigator with the request
  // channel.
  virtual int32_t GetHdDvdRequestWord() = 0;
  // Command 149 stores it before it asks the navigator.
  virtual void SetHdDvdRequestWord(int32_t word) = 0;
  // Command 53.
  virtual int32_t GetAudioOutputMode() = 0;
  // Command 89: non-zero keeps the picture's aspect ratio (letterbox).
  virtual int32_t GetAspectRatioMode() = 0;
  // The disc navigators' stream option word (100 after construction),
  // written by command 151.
  virtual int32_t GetSourceStreamWord() = 0;
  virtual void SetSourceStreamWord(int32_t word) = 0;
  // Command 257 code 2: the mute word, and the volume kept while muted
  // (per engine; -10000, silence, is never kept).
  virtual void SetMuteWord(int32_t word) = 0;
  virtual int32_t GetSavedVolume() = 0;
  virtual void SetSavedVolume(int32_t volume) = 0;
  virtual HRESULT Play() = 0;
  // Raised by the audio decoder insertion steps during a build.
  virtual void SetAudioReconfigured(int32_t flag) = 0;
  // Non-null while a file plays through the system media player; the
  // filter factory reads the field through this address.
  virtual const void* const* MediaPlayerHostField() = 0;
  virtual CWmpHost* GetMediaPlayerHost() = 0;
  // Command 354's client object, one reference for the caller; null when
  // none.
  virtual IUnknown* GetPresenterExtension() = 0;
  // Command 354: the engine takes its own reference to the new object and
  // releases the one it held.
  virtual void SetPresenterExtension(IUnknown* extension) = 0;
  // Display adapter description taken at Run; empty when none.
  virtual const char16_t* GetDisplayAdapterDescription() = 0;

  virtual HRESULT GetPlayState(int32_t timeoutMs, int32_t* state, int32_t* speed) = 0;
  // The video facet's current picture as a packed DIB: with a null buffer
  // only *size is set (IBasicVideo::GetCurrentImage's contract).
  virtual HRESULT GetCurrentImage(LONG* size, LONG* buffer) = 0;
  virtual HRESULT Pause() = 0;
  virtual HRESULT Run() = 0;
  // S_OK with one reference the engine does not hand on (the client never
  // frees it), else E_NOINTERFACE with *callback null.
  virtual HRESULT GetGraphCallback2(IQVGraphCallback2** callback) = 0;
  // The file-system manager's extension; the engine keeps its reference
  // and the caller gets none.
  virtual HRESULT QueryExtension(IUnknown** extension) = 0;

  // Words the build routines and probes read.
  virtual int32_t GetMpegSplitterOption() = 0;  // command 80
  virtual int32_t GetMixingWord() = 0;          // command 108
  // 1 while a media file plays (media types 33 and 34; command 137 type 2).
  virtual int32_t GetFilePlaybackWord() = 0;
  // The kinds the current open builds with (given or probed); 0 when closed.
  virtual uint64_t GetOpenKinds() = 0;
  // Command 83's no-audio flag; the audio chains raise it when rendering
  // finds no audio hardware.
  virtual int32_t GetNoAudio() = 0;
  virtual void SetNoAudio(int32_t flag) = 0;
  // The engine's graph-build flag word.
  virtual uint32_t GetGraphBuildFlags() = 0;
  virtual HRESULT SetGraphBuildFlags(uint32_t flags) = 0;
  virtual HRESULT PlayForwards(int32_t speed) = 0;
  // Set while a stream change is pending: the audio rebuild then puts the
  // post filter in.
  virtual int32_t GetAudioPostFilterFlag() = 0;
  // The facets, null when absent.
  virtual IAudioControl* GetAudioControlFacet() = 0;
  virtual NavigationFacet* GetNavigationFacet() = 0;
  virtual VideoFacet* GetVideoFacet() = 0;
  virtual EventFacet* GetEventFacet() = 0;
  // The timeline player the engine holds; null when none (never made here).
  virtual IPLMPlayer* GetTimelinePlayer() = 0;
  // The source facet; null when absent.
  virtual SourceFacet* GetSourceFacet() { return nullptr; }
  // The information adapter of the open media type; null when absent.
  virtual IMediaInfoEx* GetInformationAdapter() { return nullptr; }
};
