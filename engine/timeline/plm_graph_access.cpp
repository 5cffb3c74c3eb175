/*
 * Goes through the engine to its graph builder on each call, so nothing is cached here and a null
 * engine or missing builder ends the call early. The lookups clear their result first, then answer
 * E_FAIL or pass on the builder's own answer. What FindNavigatorRequest finds is the object
 * NavigatorRequest is then called on.
 */
#include "timeline/plm_graph_access.h"

#include "core/cmmapi.h"
#include "graph/graph_builder.h"
#include "graph/graph_utility.h"
#include "graph/private_interfaces.h"

namespace plm {

namespace priv = lumi::priv;

HRESULT FindNavigatorRequest(CMMAPI* engine, lumi::ComPtr<IUnknown>& out) {
  out.Reset();
  TQVGraphBuilder* builder = engine ? engine->graphBuilder.get() : nullptr;
  if (!builder) return E_FAIL;
  return builder->FindFilterInterface(priv::NavigatorRequest::kIid, out.OutVoid());
}

HRESULT NavigatorRequest(IUnknown* navigator, uint32_t id, void* in, uint32_t in_size, void* out, uint32_t out_size) {
  return lumi::CallPrivate<priv::NavigatorRequest::Request>(navigator, id, in, in_size, out, out_size,
                                                            static_cast<uint32_t*>(nullptr));
}

HRESULT FindSubstituteAudioMixer(CMMAPI* engine, lumi::ComPtr<IUnknown>& out) {
  out.Reset();
  TQVGraphBuilder* builder = engine ? engine->graphBuilder.get() : nullptr;
  if (!builder) return E_FAIL;
  return builder->QueryGraphInterface(priv::SubstituteAudioMixer::kIid, out.OutVoid());
}

HRESULT FindVideoRenderer(CMMAPI* engine, IBaseFilter** out) {
  *out = nullptr;
  TQVGraphBuilder* builder = engine ? engine->graphBuilder.get() : nullptr;
  if (!builder) return E_FAIL;
  return builder->FindVideoRenderer(out);
}

// Returns nothing, so a caller is not told when the event is dropped for want of a builder or its
// utility.
void PostEvent(CMMAPI* engine, int32_t code, intptr_t param1, intptr_t param2) {
  TQVGraphBuilder* builder = engine ? engine->graphBuilder.get() : nullptr;
  if (builder && builder->utility) builder->utility->NotifyGraphEvent(code, param1, param2);
}

}  // namespace plm
