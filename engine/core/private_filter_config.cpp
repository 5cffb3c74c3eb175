// TGraphUtility::ConfigurePrivateFilter (command 137): types 2 to 7 store
// one of the engine's option words.
#include "core/cmmapi.h"
#include "graph/graph_builder.h"
#include "graph/graph_utility.h"
#include "types/hresult.h"

HRESULT TGraphUtility::ConfigurePrivateFilter(int32_t type, int32_t data) {
  // The cast gives null both for a missing engine and for one that is not a CMMAPI. The builder
  // itself must be set.
  auto* engine = dynamic_cast<CMMAPI*>(builder->engine);
  if (!engine) return E_UNEXPECTED;
  switch (type) {
    case 2: engine->filePlayback = data; break;
    case 3: engine->videoDecoderOptions[0] = data; break;
    case 4: engine->videoDecoderOptions[1] = data; break;
    case 5: engine->mediaPlayerMode = data; break;
    // The cast keeps the bit pattern, so -1 sets every bit of the mask.
    case 6: engine->filterSuppressionMask = static_cast<uint32_t>(data); break;
    case 7: engine->audioRendererType = data; break;
    default: return E_NOTIMPL;
  }
  return S_OK;
}
