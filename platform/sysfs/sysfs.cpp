/*
 * Keeps a replaceable root path behind a mutex, and reads sysfs folders and attribute files
 * through free functions that take full paths and share no state.
 */
#include "sysfs/sysfs.h"

#include <dirent.h>

#include <algorithm>
#include <fstream>

namespace lumi {

std::string SysfsTree::Root() const {
  std::lock_guard<std::mutex> hold(lock_);
  return root_;
}

void SysfsTree::SetRootForTesting(const std::string& root) {
  std::lock_guard<std::mutex> hold(lock_);
  root_ = root.empty() ? "/sys" : root;
}

bool ListSysfsFolder(const std::string& folder, std::vector<std::string>* names) {
  names->clear();
  DIR* dir = opendir(folder.c_str());
  if (!dir) return false;
  while (dirent* e = readdir(dir)) {
    if (e->d_name[0] != '.') names->emplace_back(e->d_name);
  }
  closedir(dir);
  // readdir promises no order, so sorting gives callers the same list on each run.
  std::sort(names->begin(), names->end());
  return true;
}

std::string ReadSysfsLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

}  // namespace lumi
