// Block device properties from udev, behind a seam for tests.
#include <libudev.h>
#include <sys/stat.h>

#include <memory>
#include <mutex>
#include <string>

#include "drives/drives.h"

namespace lumi {
namespace {

// A static inside the function is built on first use, so the lock also works when another file's
// static initialiser calls in. It guards the function object that TestQuery returns.
std::mutex& QueryLock() {
  static std::mutex lock;
  return lock;
}

BlockDeviceQuery& TestQuery() {
  static BlockDeviceQuery query;
  return query;
}

struct UdevDeleter {
  void operator()(udev* u) const { udev_unref(u); }
  void operator()(udev_device* d) const { udev_device_unref(d); }
};

// A property the device lacks reads as "", so callers compare without a null check. The text is
// copied because it belongs to the device object.
std::string Property(udev_device* device, const char* name) {
  const char* value = udev_device_get_property_value(device, name);
  return value ? value : "";
}

// stat follows links and the lookup goes by device number, so a link to a node works as well as
// the node. `properties` may be null and is written only on success.
bool QueryUdev(const std::string& device_node, BlockDeviceProperties* properties) {
  struct stat info {};
  if (stat(device_node.c_str(), &info) != 0 || !S_ISBLK(info.st_mode)) return false;
  std::unique_ptr<udev, UdevDeleter> context(udev_new());
  if (!context) return false;
  std::unique_ptr<udev_device, UdevDeleter> device(udev_device_new_from_devnum(context.get(), 'b', info.st_rdev));
  if (!device) return false;
  BlockDeviceProperties found;
  found.cdrom = Property(device.get(), "ID_CDROM") == "1";
  found.bus = Property(device.get(), "ID_BUS");
  found.fs_label = Property(device.get(), "ID_FS_LABEL");
  // A partition's removable flag and node are its disk's; the parent is
  // owned by the child.
  udev_device* disk = device.get();
  // Example: for sdb1 the bus and label above come from the partition, while removable and
  // disk_node are taken from sdb.
  const char* devtype = udev_device_get_devtype(disk);
  if (devtype && std::string(devtype) == "partition") {
    udev_device* parent = udev_device_get_parent_with_subsystem_devtype(disk, "block", "disk");
    if (parent) disk = parent;
  }
  const char* removable = udev_device_get_sysattr_value(disk, "removable");
  found.removable = removable && removable[0] == '1';
  const char* node = udev_device_get_devnode(disk);
  found.disk_node = node ? node : device_node;
  if (properties) *properties = found;
  return true;
}

}  // namespace

bool QueryBlockDevice(const std::string& device_node, BlockDeviceProperties* properties) {
  if (device_node.empty()) return false;
  BlockDeviceQuery query;
  {
    // The function is copied under the lock and called after its release, so a query that itself
    // replaces the query does not deadlock.
    std::lock_guard<std::mutex> hold(QueryLock());
    query = TestQuery();
  }
  if (query) return query(device_node, properties);
  return QueryUdev(device_node, properties);
}

void SetBlockDeviceQueryForTesting(BlockDeviceQuery query) {
  std::lock_guard<std::mutex> hold(QueryLock());
  TestQuery() = std::move(query);
}

}  // namespace lumi
