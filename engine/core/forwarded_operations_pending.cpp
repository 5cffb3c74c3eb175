// Forwarded operations whose owners are not built yet: each answers
// E_NOTIMPL and changes nothing until the code of its owner replaces the
// placeholder with a call of its own.
#include "core/forwarded_operations.h"

#include "types/hresult.h"

namespace TGraphUtilityOps {
HRESULT ApplyDisplayResolution(TGraphUtility*, intptr_t, intptr_t) { return E_NOTIMPL; }
}  // namespace TGraphUtilityOps
