// CDriveAccess: asks an optical drive, by drive index (0 = A), whether its
// door is open and how many audio tracks its disc's table of contents
// lists. Built for one question and released after it; every command goes
// through the transport the OS identity chooses:
// - the NT family: SG_IO on the letter's device node (CSptiTransport), or,
//   when that cannot be set up, the Linux CD-ROM ioctls emulating the
//   needed commands (CIoctlTransport);
// - the Windows 9x family: the ASPI library, which is never present here
//   (0x80900003);
// - anything else: 0x80900006.
// Optical letters are those of the drive map whose kind is CD-ROM; only
// those with a device node reach a drive.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "paths/paths.h"
#include "scsi_request_block.h"
#include "types/hresult.h"

constexpr int kDriveSlots = 26;

struct DriveSlot {
  int index = 0;
  BYTE adapter = 0xFF;      // 0xFF: not mapped
  BYTE target = 0xFF;       // 0xFF: unknown
  BYTE lun = 0;
  BYTE device_type = 0x1F;  // 0x1F: no device, 5: CD/DVD
  int handle = -1;          // the open device node, kept until the transport ends
  std::string device_node;
  char vendor[9] = {};
  char product[17] = {};
  char revision[5] = {};
};

class CDriveTransport {
 public:
  virtual ~CDriveTransport() = default;
  // Fills the slot table for the drives it can reach; 0 or an error code.
  virtual HRESULT SetUp() = 0;
  // Sends one request to the drive of `index`; 0 or an error code.
  virtual HRESULT Execute(int index, ScsiRequestBlock* request, DWORD timeout_ms) = 0;
};

// An optical letter of the drive map and its device node (may be empty).
struct OpticalDrive {
  int index = 0;
  std::string device_node;
};

struct DriveAccessEnvironment {
  lumi::OsIdentity os;
  std::vector<OpticalDrive> drives;
};
// The OS identity and the drive map's optical letters.
DriveAccessEnvironment CurrentDriveAccessEnvironment();

class CDriveAccess {
 public:
  CDriveAccess();  // the current environment
  explicit CDriveAccess(const DriveAccessEnvironment& environment);
  ~CDriveAccess();
  CDriveAccess(const CDriveAccess&) = delete;
  CDriveAccess& operator=(const CDriveAccess&) = delete;

  // Destroys the transport (closing every device it opened); afterwards
  // every question answers 0x80900007.
  void Release();
  HRESULT CheckSlot(int index) const;
  // 1 open, 0 closed, or an error code.
  HRESULT IsDoorOpen(int index);
  // Fills the 804-byte buffer; the transport's answer.
  HRESULT ReadToc(int index, BYTE* toc);
  // The audio tracks, or an error code with its low 16 bits cleared.
  HRESULT CountAudioTracks(int index);

  HRESULT status() const { return status_; }
  bool emulation() const { return emulation_; }
  const DriveSlot& slot(int index) const { return slots_[index]; }

 private:
  HRESULT CheckRequest(int index) const;

  DriveSlot slots_[kDriveSlots];
  std::unique_ptr<CDriveTransport> transport_;
  DWORD platform_id_ = 0;
  HRESULT status_ = 0;
  bool emulation_ = false;
  BYTE response_[kMechanismStatusBytes] = {};
};

// Each builds a CDriveAccess, asks, and releases it.
bool IsDriveDoorOpen(int index);  // IsDoorOpen answers 1
bool HasAudioTracks(int index);   // CountAudioTracks answers more than 0

// Tests replace the transport choice: the factory gets the slot table and
// its transport is set up as the chosen one would be (an empty function
// restores the choice by OS identity).
using DriveTransportFactory = std::function<std::unique_ptr<CDriveTransport>(DriveSlot* slots)>;
void SetDriveTransportFactoryForTesting(DriveTransportFactory factory);
