// Slot 40, whose first-version navigator interface the media layer does
// not offer yet: it answers E_NOTIMPL and changes nothing until its route
// exists.
#include "core/cmmapi.h"
#include "types/hresult.h"

HRESULT CMMAPI::SelectParentalCountry(int32_t) { return E_NOTIMPL; }
