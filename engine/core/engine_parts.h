// What the engine object calls on its sub-objects, the media-player host,
// the content filter, the bookmark list and the timeline player. Each class
// is declared here with the operations the engine reaches; the code that
// builds a part derives its class from (or completes) this declaration, and
// tests derive recording fakes. A null part is skipped by the engine.
#pragma once

#include <cstdint>

#include "core/decoder_facets.h"
#include "core/event_facet.h"
#include "core/navigation_facet.h"
#include "core/video_facet.h"
#include "media/dvd_interfaces.h"
#include "types/bstr.h"
#include "types/wintypes.h"
#include "window/window.h"

class CMMAPI;
struct IMMAPICallbackContainer;

class CAudioControl {
 public:
  virtual ~CAudioControl() = default;
  // Slot 1: lets go of the bound decoder.
  virtual HRESULT ReleaseDecoder() = 0;
  // Operation 3: the 8-byte capability record.
  virtual HRESULT GetCapabilities(uint8_t record[8]) = 0;
  // Operation 4.
  virtual HRESULT SetChannelMask(uint32_t mask) = 0;
  // Graph construction calls these after it inserted, reconnected or
  // dropped the audio decoder, and reads the option record (three words;
  // bit 0x10 of the second forbids the audio post filter). A control that
  // does not build them answers E_NOTIMPL.
  virtual HRESULT RebindDecoder() { return E_NOTIMPL; }
  virtual HRESULT GetSpeakerMode(int32_t* /*mode*/) { return E_NOTIMPL; }   // operation 3
  virtual HRESULT GetInfoRecord0(uint32_t /*record*/[3]) { return E_NOTIMPL; }  // operation 30
};

class SourceFacet {
 public:
  virtual ~SourceFacet() = default;
  virtual void ReleaseSourceInterfaces() = 0;
};

// The three property facets each drop their one cached interface.
class PropertyFacet {
 public:
  virtual ~PropertyFacet() = default;
  virtual void ReleaseCachedInterface() = 0;
};
class PropertyFacet2 {
 public:
  virtual ~PropertyFacet2() = default;
  virtual void ReleaseCachedInterface() = 0;
};
class PropertyFacet3 {
 public:
  virtual ~PropertyFacet3() = default;
  virtual void ReleaseCachedInterface() = 0;
};

class BookmarkList {
 public:
  virtual ~BookmarkList() = default;
  virtual HRESULT Load() = 0;
  virtual HRESULT Save() = 0;
};

// The content filter of DVDs ("CLEARPLAY_ENABLE"); made per open by the
// creator with the engine, the builder and the drive letter.
class ClearPlayFilter {
 public:
  virtual ~ClearPlayFilter() = default;
  virtual HRESULT Init() = 0;
};

// The system media player host: present while a file plays through it.
class CWmpHost {
 public:
  virtual ~CWmpHost() = default;
  virtual HRESULT Close() = 0;
  virtual HRESULT CreateHostWindow(const char* title, HWND parent, const RECT& rect, uint32_t style) = 0;
  virtual HRESULT CreatePlayer(uint32_t kindsLow, uint32_t kindsHigh) = 0;
  virtual void SetCallback(IMMAPICallbackContainer* container) = 0;
  virtual HRESULT OpenMedia(BSTR path) = 0;  // frees path
  virtual HRESULT Play(int32_t from) = 0;
  virtual HRESULT Stop() = 0;
  virtual HRESULT Pause() = 0;
  virtual HRESULT Resume() = 0;
  virtual HRESULT Step(int32_t frames) = 0;
  virtual HRESULT PlayAtRate(double rate) = 0;
  virtual HRESULT GetPlayState(uint32_t timeoutMs, int32_t* state, int32_t* speed) = 0;
  // The DVD-style calls the primary slots hand to the host.
  virtual HRESULT PlayChapterInTitle(uint32_t title, uint32_t chapter) = 0;
  virtual HRESULT PlayAtTimeInTitle(uint32_t title, DVD_HMSF_TIMECODE* time) = 0;
  virtual HRESULT ActivateButton() = 0;
  virtual HRESULT SelectAngle(uint32_t angle) = 0;
  virtual HRESULT ShowMenu(int32_t menu) = 0;
  virtual HRESULT SelectSubpicture(uint32_t stream, int32_t on) = 0;
  virtual HRESULT GetSubpictureAttributes(uint32_t stream, DVD_SubpictureAttributes* attributes) = 0;
  virtual HRESULT GetAudioLanguage(uint32_t stream, int32_t* code) = 0;
  virtual HRESULT GetSubpictureLanguage(uint32_t stream, int32_t* code) = 0;
  virtual HRESULT GetClosedCaptionCaps(uint32_t* caps) = 0;
  virtual HRESULT GetClosedCaptionState(uint32_t* state) = 0;
  virtual HRESULT SetClosedCaptionState(uint32_t state) = 0;
  // What the navigation facet hands to the host while a file plays through
  // the system media player.
  virtual HRESULT NavigatorCall8(uintptr_t value) = 0;
  virtual HRESULT NavigatorCall9(uintptr_t value) = 0;
  virtual HRESULT SetAudioOutputMode(uint32_t mode) = 0;
  virtual HRESULT SetZoomRect(RECT* rect) = 0;
  virtual HRESULT SetPlayerFilterMode(int32_t mode) = 0;
  // The display commands of a graph played through the host; a host that
  // does not build them answers E_NOTIMPL.
  virtual HRESULT GetPlayerFilterFlags(uint32_t* /*flags*/) { return E_NOTIMPL; }
  virtual HRESULT SetPlayerFilterMode2(int32_t /*mode*/) { return E_NOTIMPL; }
  virtual HRESULT ApplyDisplaySetting(intptr_t /*type*/, intptr_t /*data*/) { return E_NOTIMPL; }
  virtual HRESULT SetEffectValue(uintptr_t on, uintptr_t value, uintptr_t b, uintptr_t flags) = 0;
  virtual HRESULT GetVideoEffect(uint8_t* on, int32_t* value) = 0;
  virtual HRESULT SetEffectParams(uintptr_t id, uintptr_t sub, int32_t x, int32_t y, int32_t z) = 0;
  virtual HRESULT SetEffectPreset(uintptr_t id, uintptr_t sub, int32_t preset) = 0;
  virtual HRESULT GetEffectParams(uintptr_t id, uintptr_t sub, int32_t* x, int32_t* y, int32_t* z) = 0;
  virtual HRESULT ProbeEffectParams(uintptr_t id, uintptr_t sub) = 0;
  virtual HRESULT QueryVideoOutputState(int32_t* flag) = 0;
  // What the video facet hands to the host: its window, the player's video
  // size, the user value (the visible flag) and the mouse target (the
  // message drain).
  virtual HRESULT GetWindowStyle(LONG* style) = 0;
  virtual HRESULT SetUserValue(int32_t value) = 0;
  virtual HRESULT GetUserValue(int32_t* value) = 0;
  virtual HRESULT SetParentWindow(HWND window) = 0;
  virtual HRESULT GetParentWindow(HWND* window) = 0;
  virtual HRESULT SetMouseTarget(HWND window) = 0;
  virtual HRESULT SetWindowPosition(LONG x, LONG y, LONG width, LONG height) = 0;
  virtual HRESULT GetWindowPosition(LONG* left, LONG* top, LONG* width, LONG* height) = 0;
  virtual HRESULT GetVideoSize(LONG* width, LONG* height) = 0;
  virtual HRESULT HasVideoWindow(int32_t* flag) = 0;
};

// The timeline player's interface: the operations graph construction calls.
struct IPLMPlayer {
  virtual HRESULT GetCurrentLocation(DVD_PLAYBACK_LOCATION2* location) = 0;  // 30
  virtual HRESULT Play(int32_t flag) = 0;                                    // 31
  virtual HRESULT Stop(int32_t wait) = 0;                                    // 34
  virtual HRESULT Seek(uint32_t timeCode) = 0;                               // 35

 protected:
  ~IPLMPlayer() = default;
};

