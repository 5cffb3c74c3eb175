// IMediaServerInfo: the media-centre service's interface, as far as the drive
// service module calls it. The service is an outside component; this header
// is all a double needs to build.
#pragma once

#include <cstdint>

#include "com/unknown.h"
#include "types/bstr.h"
#include "PyQuillon/reserved_slots.h"

// {E61E41DB-0E5B-4C3C-9AE0-B50AF32CBB61}, created as a local server.
LUMI_DEFINE_GUID(CLSID_MediaServerInfo, 0xE61E41DB, 0x0E5B, 0x4C3C, 0x9A, 0xE0, 0xB5, 0x0A, 0xF3, 0x2C, 0xBB, 0x61);
// {F4020B2C-CE09-4A2A-ABCB-2CB63D8DDC64}
LUMI_DEFINE_GUID(IID_IMediaServerInfo, 0xF4020B2C, 0xCE09, 0x4A2A, 0xAB, 0xCB, 0x2C, 0xB6, 0x3D, 0x8D, 0xDC, 0x64);

// Slots 0 to 2 are IUnknown's; the module calls slot 104 only.
#define LUMI_MEDIA_SERVER_INFO_RESERVED(X)                                                                  \
  X(3) X(4) X(5) X(6) X(7) X(8) X(9) LUMI_RESERVED_TENS(X, 1) LUMI_RESERVED_TENS(X, 2)                   \
      LUMI_RESERVED_TENS(X, 3) LUMI_RESERVED_TENS(X, 4) LUMI_RESERVED_TENS(X, 5) LUMI_RESERVED_TENS(X, 6) \
          LUMI_RESERVED_TENS(X, 7) LUMI_RESERVED_TENS(X, 8) LUMI_RESERVED_TENS(X, 9) X(100) X(101) X(102) X(103)

struct IMediaServerInfo : IUnknown {
  LUMI_MEDIA_SERVER_INFO_RESERVED(LUMI_RESERVED_SLOT)
  // Slot 104: the AgentDriveType code and the display name of drive `index`.
  // The caller frees the name.
  virtual HRESULT GetDriveInfo(int32_t index, int32_t* type, BSTR* name) = 0;

  static constexpr const GUID& kIid = IID_IMediaServerInfo;
};
