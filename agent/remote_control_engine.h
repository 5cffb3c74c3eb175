// The remote-control engine QVRCEngine3: an outside COM object that reads
// the remote control and posts WM_AGENT_REMOTE_COMMAND (0xC500, wParam the
// command code) to the window it was given. The agent loads it through
// CDllCom (key "QVRCEngine3.dll" of DllPath.ini beside Traylen) and calls
// three slots only.
#pragma once

#include <cstdint>

#include "com/unknown.h"
#include "window/window.h"

// {A75D1033-4676-4BEB-B98F-78F7A9181E06}
LUMI_DEFINE_GUID(CLSID_QVRCEngine, 0xA75D1033, 0x4676, 0x4BEB, 0xB9, 0x8F, 0x78, 0xF7, 0xA9, 0x18, 0x1E, 0x06);
// {DFED6957-62FB-4DF8-8E58-DC3B297CEA95}
LUMI_DEFINE_GUID(IID_IQVRCEngine, 0xDFED6957, 0x62FB, 0x4DF8, 0x8E, 0x58, 0xDC, 0x3B, 0x29, 0x7C, 0xEA, 0x95);

struct IQVRCEngine : IUnknown {
  // Slot 3: starts reading the remote; commands go to `target`.
  virtual HRESULT Start(HWND target, HWND owner) = 0;
  // Slot 4: stops; the engine posts nothing afterwards.
  virtual HRESULT Stop() = 0;
  // Slots 5 to 9: not used by the agent.
  virtual HRESULT Reserved5() = 0;
  virtual HRESULT Reserved6() = 0;
  virtual HRESULT Reserved7() = 0;
  virtual HRESULT Reserved8() = 0;
  virtual HRESULT Reserved9() = 0;
  // Slot 10: the remote control's id ("RC_ID" of Setting_Movie.ini).
  virtual HRESULT SetRemoteId(int32_t id) = 0;

  static constexpr const GUID& kIid = IID_IQVRCEngine;
};
