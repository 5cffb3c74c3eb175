/*
 * Joins two filters for a test, looking up the output pin by name and connecting directly so that
 * no intermediate filter is inserted.
 */
#include "graph_test_kit.h"

#include "graph/graph_enumerators.h"

namespace graphtest {


HRESULT Link(IGraphBuilder* graph, IBaseFilter* up, const char16_t* outName, IBaseFilter* down) {
  ComPtr<IPin> out, in;
  HRESULT hr = up->FindPin(outName, out.ReleaseAndGetAddressOf());
  if (FAILED(hr)) return hr;
  InputPinEnumerator e(down);
  if (e.end) return E_FAIL;
  return graph->ConnectDirect(out.Get(), e.current, nullptr);
}

}  // namespace graphtest
