// The drive and disc type codes the agent reports on its pipe (requests 3
// and 22) and that the modules turn into script texts. Header only, beside
// the pipe protocol, so that modules and the agent share one definition.
#pragma once

#include <cstdint>

namespace lumi::agentpipe {

// AgentDriveType (int32 on the wire).
enum AgentDriveType : int32_t {
  AgentDrive_Unknown = 0,  // also: no such drive
  AgentDrive_Removable = 1,
  AgentDrive_Fixed = 2,
  AgentDrive_Remote = 3,
  AgentDrive_RamDisk = 4,
  AgentDrive_Optical = 5,
  AgentDrive_UsbDisk = 6,    // a fixed drive on the USB bus
  AgentDrive_Ieee1394 = 7,   // a fixed drive on the 1394 bus
};

// AgentDiscType (int32 on the wire).
enum AgentDiscType : int32_t {
  AgentDisc_NotChecked = 0,  // tray open, or not an optical drive
  AgentDisc_AudioCd = 1,
  AgentDisc_Vcd10 = 2,       // never reported
  AgentDisc_Vcd11 = 3,       // never reported
  AgentDisc_Vcd = 4,         // every VCD version
  AgentDisc_Svcd = 5,
  AgentDisc_DvdVideo = 6,
  AgentDisc_DvdVr = 7,
  AgentDisc_Data = 8,
  AgentDisc_NoMedium = 9,
  AgentDisc_DvdAudio = 10,
  AgentDisc_HdWmv = 11,
  AgentDisc_BdRom = 12,
  AgentDisc_BdRe = 13,
};

}  // namespace lumi::agentpipe
