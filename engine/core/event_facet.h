// The event facet (interface id 9): the client's view of the current
// graph's event queue. Events are reacted to and some codes rewritten into
// the engine's own range before the client sees them.
#pragma once

#include "types/wintypes.h"
#include "window/window.h"

class EventFacet {
 public:
  virtual ~EventFacet() = default;
  // Releases the cached queue interfaces and clears the final-complete flags.
  virtual HRESULT Reset() = 0;
  virtual HRESULT GetEvent(LONG* code, LONG_PTR* param1, LONG_PTR* param2, LONG timeoutMs) = 0;
  virtual HRESULT FreeEventParams(LONG code, LONG_PTR param1, LONG_PTR param2) = 0;
  virtual HRESULT SetNotifyFlags(LONG flags) = 0;
  // Without a graph the pair is kept as the engine's pending notification.
  virtual HRESULT SetNotifyWindow(HWND window, UINT message, LONG_PTR instance) = 0;
};
