// The folder an agent client module starts its agent from: the folder above
// the module's own folder, with the trailing separator of the path's kind
// ("C:\A\B\Lib\x.pyd" -> "C:\A\B\", "/a/b/lib/x.so" -> "/a/b/"); empty when
// the path has fewer than two folders. Not cut to any length.
#pragma once

#include <string>

inline std::string FolderAboveModule(const std::string& module_path) {
  const size_t file = module_path.find_last_of("/\\");
  if (file == std::string::npos || file == 0) return "";
  const size_t folder = module_path.find_last_of("/\\", file - 1);
  if (folder == std::string::npos) return "";
  return module_path.substr(0, folder + 1);
}
