// What the engine object calls on its sub-objects, the media-player host,
// the content filter, the bookmark list and the timeline player. Each class
// is declared here with the operations the engine reaches; the code that
// builds a part derives its class from (or completes) this declaration, and
// tests derive recording fakes. A null part is skipped by the engine.
#pragma once

#include <cstdint>

#include "core/audio_control.h"
#include "core/audio_facets.h"
#include "core/decoder_facets.h"
#include "core/event_facet.h"
#include "core/mmapi.h"
#include "core/media_player_host.h"
#include "core/navigation_facet.h"
#include "core/source_facet.h"
#include "core/video_facet.h"
#include "media/dvd_interfaces.h"
#include "timeline/plm_player_interface.h"
#include "types/bstr.h"
#include "types/wintypes.h"
#include "window/window.h"

class CMMAPI;
struct IMMAPICallbackContainer;

// The bookmark list the client reaches through interface id 10, with the
// engine's own calls: load after an open, save on close. Each answers 1
// when there is nothing to do.
class BookmarkList : public BookmarkListBase {
 public:
  virtual HRESULT Load() = 0;
  virtual HRESULT Save() = 0;
};

// The content filter of DVDs ("CLEARPLAY_ENABLE"); made per open by the
// creator with the engine, the builder and the drive letter.
class ClearPlayFilter {
 public:
  virtual ~ClearPlayFilter() = default;
  virtual HRESULT Init() = 0;
  // The filter file every later Init opens (process-wide, at most 259
  // characters kept). Null is ignored.
  static void SetFilterFilePath(const char16_t* path);
};

