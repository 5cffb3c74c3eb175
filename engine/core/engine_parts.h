// What the engine object calls on its sub-objects, the media-player host,
// the content filter, the bookmark list and the timeline player. Each class
// is declared here with the operations the engine reaches; the code that
// builds a part derives its class from (or completes) this declaration, and
// tests derive recording fakes. A null part is skipped by the engine.
#pragma once

#include <cstdint>

#include "media/dvd_interfaces.h"
#include "types/bstr.h"
#include "types/wintypes.h"
#include "window/window.h"

class CMMAPI;
struct IMMAPICallbackContainer;

// Facets that cache graph interfaces drop them on open and close.
class CachingFacet {
 public:
  virtual ~CachingFacet() = default;
  // Operation 1: forget every cached filter interface.
  virtual void DropCachedInterfaces() = 0;
};

class NavigationFacet : public CachingFacet {
 public:
  // Zoom rectangle in zoom units (the whole picture is 31680 x 28800).
  virtual HRESULT GetZoomRect(int32_t* x, int32_t* y, int32_t* width, int32_t* height) = 0;
  // Lets the navigator's video output adjust a zoomed point.
  virtual HRESULT SendNavigatorCommand(int32_t* x, int32_t* y, int32_t command) = 0;
  virtual HRESULT SetNavigatorProperty(int32_t value) = 0;
  virtual HRESULT SetNavigatorValue(double value) = 0;
  // Operation 26: what the navigator offers for a sub-picture index
  // (2: a second sub-picture stream exists).
  virtual int32_t GetSubpictureCapability(int32_t index) = 0;
  // Operation 27: marks sub-picture index 1 or 2 on or off.
  virtual HRESULT SetSubpictureFlag(int32_t index, int32_t on) = 0;
};

class VideoFacet : public CachingFacet {
 public:
  virtual HRESULT GetWindowPosition(int32_t* left, int32_t* top, int32_t* width, int32_t* height) = 0;
  virtual HRESULT Operation20(int32_t value) = 0;  // at close, with 0
  virtual HRESULT Operation22(int32_t value) = 0;  // after open when the graph has a video window
  // Option pair 35/36 read and write (the MPEG-1 route sets it to 0 around
  // its build).
  virtual int32_t GetOption35() = 0;
  virtual void SetOption36(int32_t value) = 0;
};

class CAudioControl : public CachingFacet {
 public:
  // Operation 3: the 8-byte capability record.
  virtual HRESULT GetCapabilities(uint8_t record[8]) = 0;
  // Operation 4.
  virtual HRESULT SetChannelMask(uint32_t mask) = 0;
  // Graph construction calls these after it inserted, reconnected or
  // dropped the audio decoder, and reads the option record (three words;
  // bit 0x10 of the second forbids the audio post filter). A control that
  // does not build them answers E_NOTIMPL.
  virtual HRESULT RebindDecoder() { return E_NOTIMPL; }
  virtual HRESULT ReleaseDecoder() { return E_NOTIMPL; }
  virtual HRESULT GetSpeakerMode(int32_t* /*mode*/) { return E_NOTIMPL; }   // operation 3
  virtual HRESULT GetInfoRecord0(uint32_t /*record*/[3]) { return E_NOTIMPL; }  // operation 30
};

class DecoderFacet : public CachingFacet {};
class DecoderFacet2 : public CachingFacet {};

class EventFacet : public CachingFacet {
 public:
  virtual HRESULT SetNotifyWindow(HWND window, UINT message, LONG_PTR instance) = 0;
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

