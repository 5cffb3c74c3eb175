/*
 * Gets the presenter from the renderer helper, then sets its mode, source size and source
 * rectangle between BeginUpdate and EndUpdate.
 */
#include "control/renderer_presenter.h"

#include "graph/private_interfaces.h"

namespace control {

HRESULT ResizePresenter(IUnknown* rendererHelper, float x, float y) {
  void* object = nullptr;
  HRESULT hr = lumi::CallPrivate<lumi::priv::RendererHelper::GetPresenter>(rendererHelper, &object);
  if (FAILED(hr)) return hr;
  auto* presenter = static_cast<RendererPresenter*>(object);
  // A call that succeeds without handing out an object is reported as E_POINTER.
  if (!presenter) return E_POINTER;
  if (FAILED(hr = presenter->BeginUpdate())) return hr;
  if (FAILED(hr = presenter->SetMode(0))) return hr;
  if (FAILED(hr = presenter->SetSourceSize(x, y))) return hr;
  if (FAILED(hr = presenter->SetSourceRect(0, 0.0f, 0.0f, x, y))) return hr;
  return presenter->EndUpdate();
}

}  // namespace control
