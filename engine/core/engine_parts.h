// What the engine object calls on its sub-objects, the media-player host,
// the content filter, the bookmark list and the timeline player. Each class
// is declared here with the operations the engine reaches; the code that
// builds a part derives its class from (or completes) this declaration, and
// tests derive recording fakes. A null part is skipped by the engine.
#pragma once

#include <cstdint>

#include "core/decoder_facets.h"
#include "core/event_facet.h"
#include "core/media_player_host.h"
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

// The timeline player's interface: the operations graph construction calls.
struct IPLMPlayer {
  virtual HRESULT GetCurrentLocation(DVD_PLAYBACK_LOCATION2* location) = 0;  // 30
  virtual HRESULT Play(int32_t flag) = 0;                                    // 31
  virtual HRESULT Stop(int32_t wait) = 0;                                    // 34
  virtual HRESULT Seek(uint32_t timeCode) = 0;                               // 35

 protected:
  ~IPLMPlayer() = default;
};

