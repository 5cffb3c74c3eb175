// The system calls the NT transports make on a drive's device node, behind
// one replaceable object so that tests see every request.
#pragma once

#include <string>

class DriveDeviceIo {
 public:
  virtual ~DriveDeviceIo() = default;
  // A file descriptor, or -1; non-blocking, so a drive without a disc opens.
  virtual int Open(const std::string& node, bool read_write) = 0;
  // ioctl's own answer (-1 with errno on failure).
  virtual int Ioctl(int fd, unsigned long request, void* argument) = 0;
  virtual void Close(int fd) = 0;
  // The SCSI host, target and LUN of the node (sysfs); false when unknown.
  virtual bool ScsiAddress(const std::string& node, int* host, int* target, int* lun) = 0;
  // The inquiry texts of the node's SCSI device (sysfs vendor, model, rev);
  // false when it has none.
  virtual bool InquiryTexts(const std::string& node, std::string* vendor, std::string* product,
                            std::string* revision) = 0;
};

DriveDeviceIo& CurrentDriveDeviceIo();
// Null restores the system's.
void SetDriveDeviceIoForTesting(DriveDeviceIo* io);
