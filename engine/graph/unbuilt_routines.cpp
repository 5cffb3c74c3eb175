// Routines not built yet answer E_NOTIMPL with nothing changed (their path
// freed), so the open step goes on with the next kind.
#include "graph/graph_routines.h"

namespace {
HRESULT NotBuilt(BSTR path) {
  SysFreeString(path);
  return E_NOTIMPL;
}
}  // namespace

HRESULT GraphRoutines::BuildHdDvdGraph(BSTR path, uint32_t, uint32_t) { return NotBuilt(path); }
HRESULT GraphRoutines::BuildVMediaGraph(BSTR path) { return NotBuilt(path); }
