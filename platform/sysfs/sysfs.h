// The kernel's sysfs tree, as the display and power services read it.
//
// Promises: a tree answers "/sys" until a test puts another folder in its
// place; its root may be read and replaced from any thread. Reads never
// fail loudly: an unreadable file reads as an empty line, an unreadable
// folder as no names.
#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace lumi {

class SysfsTree {
 public:
  std::string Root() const;
  // "" restores "/sys".
  void SetRootForTesting(const std::string& root);

 private:
  mutable std::mutex lock_;
  std::string root_ = "/sys";
};

// The names in a folder, without the hidden ones, in byte order; false when
// the folder cannot be opened.
bool ListSysfsFolder(const std::string& folder, std::vector<std::string>* names);
// The first line of an attribute file, without its line end.
std::string ReadSysfsLine(const std::string& path);

}  // namespace lumi
