/*
 * Puts the opens, ioctls and sysfs lookups for a drive's node behind one object that a test can
 * swap. Callers fetch it through CurrentDriveDeviceIo, which gives the installed replacement or
 * else one system object shared by the whole process. The SCSI address and inquiry texts are read
 * from the sysfs folder found by the node's device number, so neither sends a command to the
 * drive.
 */
#include "drive_device_io.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <string>

namespace {

// The sysfs folder of the node's SCSI device: the disk's "device" link
// (a partition's is its parent's).
std::string ScsiDeviceFolder(const std::string& node) {
  struct stat info {};
  // stat follows symbolic links, so a link to the drive's node works as well as the node itself.
  if (stat(node.c_str(), &info) != 0 || !S_ISBLK(info.st_mode)) return "";
  const std::string block =
      "/sys/dev/block/" + std::to_string(major(info.st_rdev)) + ":" + std::to_string(minor(info.st_rdev));
  // A partition has no "device" entry of its own; its sysfs folder lies inside the disk's, so one
  // step up finds the parent's.
  for (const char* link : {"/device", "/../device"}) {
    char* resolved = realpath((block + link).c_str(), nullptr);
    if (resolved) {
      std::string folder = resolved;
      free(resolved);
      return folder;
    }
  }
  return "";
}

std::string ReadAttribute(const std::string& path) {
  std::ifstream in(path);
  std::string text;
  // A file that cannot be opened leaves the text empty.
  std::getline(in, text);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

class SystemDeviceIo : public DriveDeviceIo {
 public:
  int Open(const std::string& node, bool read_write) override {
    return open(node.c_str(), (read_write ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_CLOEXEC);
  }
  int Ioctl(int fd, unsigned long request, void* argument) override { return ioctl(fd, request, argument); }
  void Close(int fd) override { close(fd); }

  bool ScsiAddress(const std::string& node, int* host, int* target, int* lun) override {
    const std::string folder = ScsiDeviceFolder(node);
    if (folder.empty()) return false;
    // The folder's own name is "host:channel:target:lun".
    const std::string name = folder.substr(folder.rfind('/') + 1);
    int h, c, t, l;
    char tail;
    // The extra %c catches trailing characters: "4:0:0:0" converts four fields and passes,
    // "4:0:0:0x" converts five and fails. The outputs are written only after this check.
    if (std::sscanf(name.c_str(), "%d:%d:%d:%d%c", &h, &c, &t, &l, &tail) != 4) return false;
    *host = h;
    *target = t;
    *lun = l;
    return true;
  }

  bool InquiryTexts(const std::string& node, std::string* vendor, std::string* product,
                    std::string* revision) override {
    const std::string folder = ScsiDeviceFolder(node);
    // Only the vendor file decides whether there are texts; a missing model or rev just gives an
    // empty string.
    if (folder.empty() || access((folder + "/vendor").c_str(), R_OK) != 0) return false;
    *vendor = ReadAttribute(folder + "/vendor");
    *product = ReadAttribute(folder + "/model");
    *revision = ReadAttribute(folder + "/rev");
    return true;
  }
};

std::atomic<DriveDeviceIo*>& TestIo() {
  static std::atomic<DriveDeviceIo*> io{nullptr};
  return io;
}

}  // namespace

DriveDeviceIo& CurrentDriveDeviceIo() {
  static SystemDeviceIo system;
  DriveDeviceIo* io = TestIo().load();
  return io ? *io : system;
}

// The pointer is kept, not owned: the object must outlive its use here.
void SetDriveDeviceIoForTesting(DriveDeviceIo* io) { TestIo().store(io); }
