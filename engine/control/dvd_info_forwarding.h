// Information slots 1 to 34 answered by the DVD navigator's IDvdInfo2
// method of the same name, arguments unchanged: the DVD pair and the
// high-definition pairs share them and differ in how they hold the
// navigator.
#pragma once

#include "core/media_adapters.h"

struct IDvdInfo2;

class CDvdInfoForwarding : public CNullMediaInfo {
 public:
  using CNullMediaInfo::CNullMediaInfo;

  LUMI_DVD_INFO_SLOTS(LUMI_DVD_INFO_OVERRIDE)

 protected:
  // The navigator for one call (no reference added), or null with the
  // failure in *hr.
  virtual IDvdInfo2* InfoNavigator(HRESULT* hr) = 0;
};
