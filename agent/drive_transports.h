// The NT transports of the drive access layer on Linux.
#pragma once

#include <mutex>

#include "drive_access.h"
#include "drive_device_io.h"

// SG_IO on each optical letter's device node, in place of SCSI pass-through.
class CSptiTransport : public CDriveTransport {
 public:
  CSptiTransport(DriveSlot* slots, std::vector<OpticalDrive> drives);
  ~CSptiTransport() override;
  HRESULT SetUp() override;
  HRESULT Execute(int index, ScsiRequestBlock* request, DWORD timeout_ms) override;

 protected:
  // Opens the slot's node once and keeps it; -1 when it cannot.
  int OpenSlot(int index);
  // One request through SG_IO with the retry rule; the caller holds lock_.
  HRESULT PassThrough(int index, ScsiRequestBlock* request, DWORD timeout_ms);

  DriveSlot* slots_;
  std::vector<OpticalDrive> drives_;
  std::mutex lock_;
};

// The Linux CD-ROM ioctls emulating the commands the layer needs; inquiry
// data from sysfs.
class CIoctlTransport : public CSptiTransport {
 public:
  CIoctlTransport(DriveSlot* slots, std::vector<OpticalDrive> drives);
  HRESULT SetUp() override;
  HRESULT Execute(int index, ScsiRequestBlock* request, DWORD timeout_ms) override;

 private:
  HRESULT Emulate(int fd, int index, ScsiRequestBlock* request, DWORD timeout_ms);
  HRESULT ReadTocEmulated(int fd, ScsiRequestBlock* request);
};
