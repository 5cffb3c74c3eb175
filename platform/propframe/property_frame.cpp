/*
 * Keeps one process-wide host pointer under a mutex and passes each property frame call to it as a
 * filled-in request.
 */
#include "propframe/property_frame.h"

#include <mutex>

namespace {

std::mutex g_lock;
PropertyFrameHost* g_host = nullptr;

}  // namespace

void SetPropertyFrameHost(PropertyFrameHost* host) {
  std::lock_guard<std::mutex> hold(g_lock);
  g_host = host;
}

HRESULT OleCreatePropertyFrame(HWND owner, UINT x, UINT y, LPCOLESTR caption, ULONG object_count, IUnknown** objects,
                               ULONG page_count, const CLSID* pages, LCID locale, DWORD, void*) {
  if ((object_count && !objects) || (page_count && !pages)) return E_POINTER;
  PropertyFrameHost* host = nullptr;
  {
    // Only the pointer is read under the lock; the host runs unlocked, so code inside a modal
    // frame can call SetPropertyFrameHost without deadlock.
    std::lock_guard<std::mutex> hold(g_lock);
    host = g_host;
  }
  if (!host) return S_OK;
  PropertyFrameRequest request;
  request.owner = owner;
  request.x = x;
  request.y = y;
  if (caption) request.caption = caption;
  request.objects.assign(objects, objects + object_count);
  request.pages.assign(pages, pages + page_count);
  request.locale = locale;
  return host->ShowPropertyFrame(request);
}
