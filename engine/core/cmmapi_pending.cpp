// Primary-interface slots that wait for the dispatcher and the playback
// state work, and slot 40, whose first-version navigator interface the
// media layer does not offer yet: each answers E_NOTIMPL and changes
// nothing until its route exists.
#include "core/cmmapi.h"
#include "types/hresult.h"

HRESULT CMMAPI::SelectParentalCountry(int32_t) { return E_NOTIMPL; }
HRESULT CMMAPI::RestorePlaybackState(uint8_t*) { return E_NOTIMPL; }
HRESULT CMMAPI::SavePlaybackState(uint8_t*) { return E_NOTIMPL; }
HRESULT CMMAPI::SavePlaybackStateAndClose(uint8_t*) { return E_NOTIMPL; }
HRESULT CMMAPI::ApplyDiscStreamSettings() { return E_NOTIMPL; }
HRESULT CMMAPI::GetGraphCallback2(IQVGraphCallback2**) { return E_NOTIMPL; }
HRESULT CMMAPI::GetClearPlayCallback(void**) { return E_NOTIMPL; }
