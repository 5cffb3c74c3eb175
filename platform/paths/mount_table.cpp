// The mount table of /proc/self/mountinfo: which directory a device node is
// mounted on, and which file system holds a path.
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "paths/paths.h"

namespace lumi {
namespace {

struct Mount {
  std::string devnum;  // "major:minor"
  std::string mount_point;
  std::string fs_type;
  std::string source;
};

std::mutex& TableLock() {
  static std::mutex lock;
  return lock;
}

// An empty path stands for the real table. It is returned by reference, so callers hold TableLock
// while they use it.
std::string& TablePath() {
  static std::string path;
  return path;
}

// Fields escape space, tab, newline and backslash as \ooo.
std::string Unescape(const std::string& field) {
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '3' &&
        field[i + 2] >= '0' && field[i + 2] <= '7' && field[i + 3] >= '0' && field[i + 3] <= '7') {
      // Three octal digits make one byte: "\040" gives 0 * 64 + 4 * 8 + 0 = 32, a space. The first
      // digit stops at 3 because \377 is already 255.
      out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
      i += 3;
    } else {
      out += field[i];
    }
  }
  return out;
}

std::vector<Mount> ReadTable() {
  std::string path;
  {
    // The lock is needed only to copy the path; the table is read without it.
    std::lock_guard<std::mutex> hold(TableLock());
    path = TablePath().empty() ? "/proc/self/mountinfo" : TablePath();
  }
  std::vector<Mount> mounts;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    // id parent major:minor root mount-point options [optional...] - fstype source super-options
    std::istringstream fields(line);
    std::string id, parent, devnum, root, mount_point, options, word;
    if (!(fields >> id >> parent >> devnum >> root >> mount_point >> options)) continue;
    // The number of optional fields varies from line to line, so they are skipped up to the lone
    // "-". A line that ends without one is dropped below.
    while (fields >> word && word != "-") {
    }
    Mount mount;
    if (word != "-" || !(fields >> mount.fs_type)) continue;
    fields >> mount.source;
    mount.devnum = devnum;
    mount.mount_point = Unescape(mount_point);
    mount.source = Unescape(mount.source);
    mounts.push_back(mount);
  }
  return mounts;
}

// A path that cannot be resolved, such as one that does not exist, comes back as given.
std::string RealPath(const std::string& path) {
  char* resolved = realpath(path.c_str(), nullptr);
  if (!resolved) return path;
  std::string out = resolved;
  free(resolved);
  return out;
}

}  // namespace

void SetMountInfoPathForTesting(const std::string& path) {
  std::lock_guard<std::mutex> hold(TableLock());
  TablePath() = path;
}

std::string MountPointOfDevice(const std::string& device_node) {
  if (device_node.empty()) return "";
  const std::string real = RealPath(device_node);
  std::string devnum;
  struct stat info {};
  // The device number finds the mount even when the table names the node differently. It comes
  // from st_rdev, the device the node stands for, not st_dev, which holds the node itself. For
  // anything but a block device it stays empty and is not compared.
  if (stat(device_node.c_str(), &info) == 0 && S_ISBLK(info.st_mode))
    devnum = std::to_string(major(info.st_rdev)) + ":" + std::to_string(minor(info.st_rdev));
  for (const Mount& mount : ReadTable()) {
    if (mount.source == device_node || mount.source == real || (!devnum.empty() && mount.devnum == devnum))
      return mount.mount_point;
  }
  return "";
}

// Either output may be null, and both are left untouched on false.
bool MountOfPath(const std::string& path, std::string* fs_type, std::string* mount_point) {
  if (path.empty()) return false;
  const std::string real = RealPath(path);
  const Mount* best = nullptr;
  // Kept in a named local because `best` points into it until the results are copied out.
  const auto mounts = ReadTable();
  for (const Mount& mount : mounts) {
    const std::string& dir = mount.mount_point;
    // The slash test keeps "/mnt/ab" from counting as under "/mnt/a"; "/" holds every path and is
    // tested apart.
    const bool holds = dir == "/" || real == dir || (real.compare(0, dir.size(), dir) == 0 && real.size() > dir.size() &&
                                                     real[dir.size()] == '/');
    // The deepest mount point wins; of equal ones the last mounted.
    if (holds && (!best || dir.size() >= best->mount_point.size())) best = &mount;
  }
  if (!best) return false;
  if (fs_type) *fs_type = best->fs_type;
  if (mount_point) *mount_point = best->mount_point;
  return true;
}

}  // namespace lumi
