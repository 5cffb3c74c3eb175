/*
 * Generates the body of each forwarded information slot from one macro applied to the shared slot
 * list.
 */
#include "control/dvd_info_forwarding.h"

#include "core/engine_helpers.h"
#include "media/dvd_interfaces.h"

// The navigator is asked for again on each call, and a null one returns InfoNavigator's own code.
#define LUMI_DVD_INFO_FORWARD(name, parameters, arguments) \
  HRESULT CDvdInfoForwarding::name parameters {            \
    HRESULT hr = S_OK;                                     \
    IDvdInfo2* navigator = InfoNavigator(&hr);             \
    if (!navigator) return PassHResult(hr);                \
    return navigator->name arguments;                      \
  }
LUMI_DVD_INFO_SLOTS(LUMI_DVD_INFO_FORWARD)
#undef LUMI_DVD_INFO_FORWARD
