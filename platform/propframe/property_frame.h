// Property frames (OleCreatePropertyFrame). Linux has no system property
// sheet, so the frame is drawn by whoever the process installs as its
// frame host (a UI layer, or a test).
//
// Promises:
// - OleCreatePropertyFrame hands the owner window, position, caption, the
//   objects and the page class ids to the installed host and returns its
//   result. Without a host nothing is shown and the result is S_OK (the
//   frame was closed at once).
// - E_POINTER for a null object or page list with a non-zero count.
// - The host is called on the caller's thread; it keeps nothing it is
//   handed beyond the call unless it takes its own references.
#pragma once

#include <string>
#include <vector>

#include "com/unknown.h"
#include "types/guid.h"
#include "window/window.h"

struct PropertyFrameRequest {
  HWND owner = nullptr;
  uint32_t x = 0;
  uint32_t y = 0;
  std::u16string caption;
  std::vector<IUnknown*> objects;  // not referenced
  std::vector<CLSID> pages;
  LCID locale = 0;
};

class PropertyFrameHost {
 public:
  virtual ~PropertyFrameHost() = default;
  // Shows the frame modally; its result is the caller's.
  virtual HRESULT ShowPropertyFrame(const PropertyFrameRequest& request) = 0;
};

// Installs the process's host (null removes it). The caller keeps it alive
// while installed.
LUMI_PLATFORM_API void SetPropertyFrameHost(PropertyFrameHost* host);

LUMI_PLATFORM_API HRESULT OleCreatePropertyFrame(HWND owner, UINT x, UINT y, LPCOLESTR caption, ULONG object_count,
                                                 IUnknown** objects, ULONG page_count, const CLSID* pages, LCID locale,
                                                 DWORD reserved, void* reserved2);
