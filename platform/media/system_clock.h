// The system reference clock (CLSID_SystemClock): 100-ns units on the
// process's current clock, so tests run it in virtual time. Advise events
// (HEVENT/HSEMAPHORE values are event HANDLEs) are signalled by one worker
// thread per clock that waits on the current clock.
#pragma once

#include "media/filter_interfaces.h"

namespace lumi {
LUMI_MEDIA_API HRESULT CreateSystemClock(IReferenceClock** out);
}  // namespace lumi
